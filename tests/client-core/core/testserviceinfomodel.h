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

    bool setPinCode(const QString& pin) override {
        const QString old = pin_;
        pin_ = pin;
        emit callbackPincodeChanged(old, pin);
        return true;
    }
    bool checkPinCode(const QString& pin) override { return pin == pin_; }
    bool setBiometricKey(const QString& key) override {
        key_ = key;
        emit callbackBiometricKeyChanged(pin_, key);
        return true;
    }

    // Not used by the container manager.
    void requestSaveAppleVoipToken(const QByteArray&, qint64) override {}
    void requestSaveTokenV2(const QByteArray&, CoreApi::PushTokenType) override {}
    void didEnterBackground() override {}
    void didEnterForeground() override {}
    bool getTestMark() override { return false; }
    QString getServerTextMark() override { return QString(); }
    void setIosXCodeVersion(bool) override {}
    void addAnalyticsEvent(CoreApi::AnalyticsEventType, const QString&, const QString&) override {}
    // Values stored in an earlier run: no change is announced.
    void preset(const QString& pin, const QString& key = QString()) {
        pin_ = pin;
        key_ = key;
    }

private:
    QString pin_;
    QString key_;
};
