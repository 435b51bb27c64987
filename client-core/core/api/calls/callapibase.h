#pragma once

#include <QMutex>

#include <memory>
#include <vector>

#include "callapiinterface.h"

class CoreThread;
class FrontendConnectionInterface;
namespace CoreApi {
class StateDispatcherInterface;
}

// What both call APIs share: the call types registered for queued signals, rejecting and
// hanging up, every new context connected to the core state word, and every context cut loose
// from the API, its connection and its state dispatcher when the API goes.
class CallApiBase : public CallApiInterface {
    Q_OBJECT
public:
    // Drops queued calls while not initialised; moves itself to thread when there is one.
    CallApiBase(const std::shared_ptr<CoreThread>& thread,
                const std::shared_ptr<CoreThread>& callContextThread,
                const std::shared_ptr<FrontendConnectionInterface>& frontendConnection,
                const std::shared_ptr<CoreApi::StateDispatcherInterface>& stateDispatcher);
    ~CallApiBase() override;

public slots:
    // The context dies with the reason, on its own thread; what the server is told follows
    // from its callbackDied.
    void reject(CallContextPtr call, CoreApi::CalledPartyReturnCode reason) override;
    // The context dies with NoError.
    void hangup(CallContextPtr call) override;

protected:
    bool doInitialize() override;

    std::shared_ptr<FrontendConnectionInterface> frontendConnection_;
    std::shared_ptr<CoreThread> thread_;
    std::shared_ptr<CoreThread> callContextThread_;
    std::shared_ptr<CoreApi::StateDispatcherInterface> stateDispatcher_;

private slots:
    // The state word reaches the context's onStateChanged for as long as both exist.
    void onCallbackNewCallContextCreated(CallContextPtr call);

private:
    // A context may outlive the API, its connection and its state dispatcher (a dead one lives
    // on for its last second), and those may then go on any thread while the context goes on
    // its own: its destructor would reach them as they are destroyed. So the API, as it goes,
    // cuts every connection between them while all of them still exist, and waits for the
    // contexts already let go.
    void detachContexts();

    QMutex contextsLock_;
    std::vector<std::weak_ptr<CallContextInterface>> contexts_;
};
