/*
 * Defines the contract through which the application reaches service functions and hears of
 * service events. Commands and queries are pure virtual, the moves between foreground and
 * background answer through a delegate, and events leave as signals. The constructor registers the
 * types that have to cross threads in queued calls.
 */
#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>

#include "core/api/serviceinfomodelinterface.h"
#include "core/components/corecomponent.h"
#include "core/controllers/delegatemetatypes.h"

namespace CoreApi {

// The fixed int type lets an implementation hold the status in an atomic integer and cast it back
// without loss.
enum class OnlineStatus : int {
    Offline = 0,
    Online = 1,
};

using DidEnterBackgroundResultDelegate = Delegate<bool>;
using DidEnterForegroundResultDelegate = Delegate<bool>;

}  // namespace CoreApi

// The macro specialises a template of the global namespace, so CoreApi is closed before it and
// reopened after it.
Q_DECLARE_METATYPE(CoreApi::OnlineStatus)

namespace CoreApi {

// Service information for the application: online status, foreground and background, push
// token, analytics, PIN and biometric key, test and server marks, and the service events.
class ServiceInfoGeneratedInterface : public CoreComponent {
    Q_OBJECT
public:
    explicit ServiceInfoGeneratedInterface(bool dropQueuedCalls) : CoreComponent(dropQueuedCalls) {
        qRegisterMetaType<CoreApi::OnlineStatus>();
        // The background and foreground aliases both name Delegate<bool>, so this registers the
        // type behind either of them.
        qRegisterMetaType<CoreApi::DidEnterBackgroundResultDelegate>();
    }
    ~ServiceInfoGeneratedInterface() override = default;

    virtual void setPushToken(const QString& token, CoreApi::PushTokenType type) = 0;
    // Any thread may call it.
    virtual CoreApi::OnlineStatus getAccountOnlineStatus() = 0;
    virtual bool setPinCode(const QString& pin) = 0;
    virtual bool checkPinCode(const QString& pin) = 0;
    virtual bool isPinInstalled() = 0;
    virtual bool setBiometricKey(const QString& key) = 0;
    virtual bool isBiometricKeyInstalled() = 0;
    virtual bool getTestMark() = 0;
    virtual QString getServerTextMark() = 0;
    virtual void setIosXCodeVersion(bool xcodeVersion) = 0;
    virtual void setRootSslCertificates(const QList<QByteArray>& certificates) = 0;

public slots:
    // The delegate carries the outcome: true once the move was passed on, false when it was
    // refused.
    virtual void didEnterBackground(CoreApi::DidEnterBackgroundResultDelegate delegate) = 0;
    virtual void didEnterForeground(CoreApi::DidEnterForegroundResultDelegate delegate) = 0;
    virtual void addAnalyticsEvent(CoreApi::AnalyticsEventType type, const QString& properties) = 0;

signals:
    void callbackFirewallWarning();
    // Meant for changes: the current value comes from getAccountOnlineStatus, which a late
    // subscriber has to ask for.
    void callbackOnlineStatusChanged(CoreApi::OnlineStatus status);
    void callbackConnectionPreempted(QByteArray otherDeviceName);
    void callbackClientVersionNotSupported();
    void callbackDeviceDeletedByUser();
    void callbackNeedRepeatAuthorization(CoreApi::ReauthorizeReason reason);
};

}  // namespace CoreApi
