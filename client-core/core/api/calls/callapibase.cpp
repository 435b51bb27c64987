#include "callapibase.h"

#include <QMutexLocker>
#include <QThread>

#include <algorithm>

#include "core/components/statedispatcherinterface.h"
#include "core/network/frontendconnectioninterface.h"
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
    detachContexts();
}

void CallApiBase::detachContexts() {
    std::vector<CallContextPtr> live;
    {
        QMutexLocker locker(&contextsLock_);
        for (const std::weak_ptr<CallContextInterface>& weak : contexts_) {
            if (CallContextPtr call = weak.lock()) {
                live.push_back(std::move(call));
            }
        }
        contexts_.clear();
    }
    // Qt cuts a connection safely from any thread while both ends exist, as they do here: the
    // contexts are held, and this keeps its connection and its state dispatcher.
    QObject* const peers[] = {frontendConnection_.get(), stateDispatcher_.get(), this};
    for (const CallContextPtr& call : live) {
        for (QObject* peer : peers) {
            if (peer) {
                QObject::disconnect(peer, nullptr, call.get(), nullptr);
                QObject::disconnect(call.get(), nullptr, peer, nullptr);
            }
        }
    }
    // This may have been the last owner of some: those, like every context dropped before,
    // go later on their own thread, while the objects they were connected to still exist.
    live.clear();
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
    if (!call) {
        return;
    }
    {
        QMutexLocker locker(&contextsLock_);
        contexts_.erase(std::remove_if(contexts_.begin(), contexts_.end(),
                                       [](const std::weak_ptr<CallContextInterface>& weak) {
                                           return weak.expired();
                                       }),
                        contexts_.end());
        contexts_.push_back(call);
    }
    if (!stateDispatcher_) {
        return;
    }
    connect(stateDispatcher_.get(), &CoreApi::StateDispatcherInterface::callbackStateChanged,
            call.get(), &CallContextInterface::onStateChanged);
}
