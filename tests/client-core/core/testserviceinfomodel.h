#pragma once

#include "core/api/serviceinfomodelinterface.h"

// The PIN and biometric key held in memory. The setters announce changes the way the real
// model does: after the new value is stored, the biometric change carrying the current PIN.
class TestServiceInfoModel : public ServiceInfoModelInterface {
    Q_OBJECT
public:
    TestServiceInfoModel() : ServiceInfoModelInterface(true) {}

    QString pinCode() override { return pin_; }
    bool isPinInstalled() override { return !pin_.isEmpty(); }
    QString getBiometricKey() override { return key_; }
    bool isBiometricKeyInstalled() override { return !key_.isEmpty(); }

    void setPinCode(const QString& pin) {
        const QString old = pin_;
        pin_ = pin;
        emit callbackPincodeChanged(old, pin);
    }
    void setBiometricKey(const QString& key) {
        key_ = key;
        emit callbackBiometricKeyChanged(pin_, key);
    }
    // Values stored in an earlier run: no change is announced.
    void preset(const QString& pin, const QString& key = QString()) {
        pin_ = pin;
        key_ = key;
    }

private:
    QString pin_;
    QString key_;
};
