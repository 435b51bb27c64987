#pragma once

#include <memory>

#include "callapibase.h"

class CallContext;
class CallTimerSource;
namespace CoreApi {
class AccountModelInternalInterface;
}

// Places and answers one-to-one voice calls: one call context per call, handed the device's keys
// and the front end's call definitions, and the server told how a call ended when its context
// dies. Keeps no list of calls: whoever hears of a new context owns it. Lives on the core
// execution thread, its contexts on the call-context thread.
class CallApi : public CallApiBase {
    Q_OBJECT
public:
    // Null timers: Qt's, for the contexts' timers.
    CallApi(const std::shared_ptr<CoreThread>& thread,
            const std::shared_ptr<CoreThread>& callContextThread,
            const std::shared_ptr<FrontendConnectionInterface>& frontendConnection,
            const std::shared_ptr<CoreApi::AccountModelInternalInterface>& accountModel,
            const std::shared_ptr<CoreApi::StateDispatcherInterface>& stateDispatcher,
            std::shared_ptr<CallTimerSource> timers = nullptr);
    ~CallApi() override;

public slots:
    void startNewVoiceCall(CallEndPoint callEndPoint) override;
    void accept(CallContextPtr call) override;
    QString getVoiceCallInternalInfo() override;

signals:
    // The front end's stop-ringing notice, passed on.
    void callbackStopRinging(qulonglong callId, qulonglong result);

protected:
    bool doInitialize() override;

private slots:
    void onStartRinging(qulonglong callId, QByteArray loginHash, qulonglong callerDeviceHash);
    void onNewCallContextCreated(CallContextPtr call);
    void onCallDied(CallContextPtr call, CoreApi::CalledPartyReturnCode code);

private:
    std::shared_ptr<CallContext> createCallContext(const CallEndPoint& endPoint, bool incoming);

    std::shared_ptr<CoreApi::AccountModelInternalInterface> accountModel_;
    std::shared_ptr<CallTimerSource> timers_;
};
