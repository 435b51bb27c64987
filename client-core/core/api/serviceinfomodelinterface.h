#pragma once

#include <QString>

#include "core/components/corecomponent.h"

// The service-information model as the container manager sees it: the user's PIN and biometric
// key and their changes. Lives on CoreExecutionThread.
class ServiceInfoModelInterface : public CoreComponent {
    Q_OBJECT
public:
    explicit ServiceInfoModelInterface(bool dropQueuedCalls) : CoreComponent(dropQueuedCalls) {}
    ~ServiceInfoModelInterface() override = default;

    // Empty when none is set.
    virtual QString pinCode() = 0;
    virtual bool isPinInstalled() = 0;
    // Empty when none is set.
    virtual QString getBiometricKey() = 0;
    virtual bool isBiometricKeyInstalled() = 0;

signals:
    // Emitted after the new PIN is stored: pinCode() already returns newPin.
    void callbackPincodeChanged(QString oldPin, QString newPin);
    // pin is the PIN held when the key changed, not the previous key.
    void callbackBiometricKeyChanged(QString pin, QString newKey);
};
