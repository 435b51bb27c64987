#pragma once

#include <QByteArray>
#include <QString>

#include "core/api/serviceinfoapiinterface.h"
#include "core/components/corecomponent.h"

namespace CoreApi {

// Why the server wants the user to sign in again.
enum class ReauthorizeReason : int {
    CertificatesExpired = 0,
    DeviceSessionRemovedByMe = 1,
    UnknownError = 2,
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::ReauthorizeReason)

// The service-information model: the user's PIN and biometric key, push tokens, background and
// foreground, and the service events of the server. Lives on CoreExecutionThread.
class ServiceInfoModelInterface : public CoreComponent {
    Q_OBJECT
public:
    explicit ServiceInfoModelInterface(bool dropQueuedCalls) : CoreComponent(dropQueuedCalls) {}
    ~ServiceInfoModelInterface() override = default;

public slots:
    virtual void requestSaveAppleVoipToken(const QByteArray& token, qint64 salt) = 0;
    // Remembers the token and uploads it whenever the core is online.
    virtual void requestSaveTokenV2(const QByteArray& token, CoreApi::PushTokenType type) = 0;
    virtual void didEnterBackground() = 0;
    virtual void didEnterForeground() = 0;
    // Empty when none is set.
    virtual QString pinCode() = 0;
    virtual bool setPinCode(const QString& newPin) = 0;
    virtual bool checkPinCode(const QString& pin) = 0;
    virtual bool isPinInstalled() = 0;
    virtual bool setBiometricKey(const QString& newKey) = 0;
    virtual bool isBiometricKeyInstalled() = 0;
    // Empty when none is set.
    virtual QString getBiometricKey() = 0;
    virtual bool getTestMark() = 0;
    virtual QString getServerTextMark() = 0;
    virtual void setIosXCodeVersion(bool xcodeVersion) = 0;
    virtual void addAnalyticsEvent(CoreApi::AnalyticsEventType type, const QString& properties,
                                   const QString& userProperties) = 0;

signals:
    void callbackSaveAppleVoipTokenResult(qulonglong opaqueData, qulonglong resultCode);
    void callbackFirewallWarning();
    void callbackClientVersionNotSupported();
    void callbackDeviceDeletedByUser();
    void callbackNeedRepeatAuthorization(CoreApi::ReauthorizeReason reason);
    void callbackConnectionPreempted(QByteArray otherDeviceName);
    // Emitted after the new PIN is stored: pinCode() already returns newPin.
    void callbackPincodeChanged(QString oldPin, QString newPin);
    // pin is the PIN held when the key changed, not the previous key.
    void callbackBiometricKeyChanged(QString pin, QString newKey);
};
