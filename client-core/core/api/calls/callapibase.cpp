#include "callapibase.h"

#include <QThread>

#include "core/components/statedispatcherinterface.h"
#include "core/utils/corethreadpool.h"
#include "core/utils/postcall.h"

namespace {

// Every context is reached on its own thread, where its sockets and timers live.
void dieOnOwnThread(const CallContextPtr& call, CoreApi::CalledPartyReturnCode code) {
    if (!call) {
        return;
    }
    if (QThread::currentThread() == call->thread()) {
        call->die(code);
        return;
    }
    postCall(
        call.get(), [call, code]() { call->die(code); }, "CallApiBase::die");
}

}  // namespace

CallApiBase::CallApiBase(const std::shared_ptr<CoreThread>& thread,
                         const std::shared_ptr<CoreThread>& callContextThread,
                         const std::shared_ptr<FrontendConnectionInterface>& frontendConnection,
                         const std::shared_ptr<CoreApi::StateDispatcherInterface>& stateDispatcher)
    : CallApiInterface(true),
      frontendConnection_(frontendConnection),
      thread_(thread),
      callContextThread_(callContextThread),
      stateDispatcher_(stateDispatcher) {
    registerCallTypes();
    qRegisterMetaType<CallContextPtr>("CallContextPtr");
    if (thread_) {
        moveToThread(thread_.get());
    }
}

CallApiBase::~CallApiBase() {
    // Contexts dropped before this go later on their own thread, still connected to this api,
    // its connection and its state dispatcher, whose last owners may be going now: they go
    // first.
    waitForThreadQueue(callContextThread_.get());
}

void CallApiBase::reject(CallContextPtr call, CoreApi::CalledPartyReturnCode reason) {
    dieOnOwnThread(call, reason);
}

void CallApiBase::hangup(CallContextPtr call) {
    dieOnOwnThread(call, CoreApi::CalledPartyReturnCode::NoError);
}

bool CallApiBase::doInitialize() {
    connections_ << connect(this, &CallApiInterface::callbackNewCallContextCreated, this,
                            &CallApiBase::onCallbackNewCallContextCreated);
    return CallApiInterface::doInitialize();
}

void CallApiBase::onCallbackNewCallContextCreated(CallContextPtr call) {
    if (!call || !stateDispatcher_) {
        return;
    }
    connect(stateDispatcher_.get(), &CoreApi::StateDispatcherInterface::callbackStateChanged,
            call.get(), &CallContextInterface::onStateChanged);
}
