#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QSemaphore>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/utils/tsanannotations.h"

class SafeQThread;

// Runs fn later on receiver's thread, only if receiver still exists then. Never runs it inside
// the call. A null receiver drops fn.
void postCall(QObject* receiver, std::function<void()>&& fn, const std::string& label = {});
void postCallInThread(SafeQThread* thread, std::function<void()>&& fn,
                      const std::string& label = {});
void postWeak(QPointer<QObject> receiver, std::function<void()>&& fn,
              const std::string& label = {});

// Runs fn on receiver's thread and returns once it has run, once the call was dropped (its
// receiver died) or once markEventsVersionUp abandoned the wait.
void postSyncCall(QObject* receiver, std::function<void()>&& fn, const std::string& label = {});
void postSyncCallInThread(SafeQThread* thread, std::function<void()>&& fn,
                          const std::string& label = {});

// Waits, without handling this thread's events, until the running thread has handled what was
// posted to it before, or for limitMs at most; a thread that is not running has nothing to do.
// For owners that go while objects of that thread still go there.
void waitForThreadQueue(SafeQThread* thread, int limitMs = 5000);

// guiReceiver: the receiver lived on the GUI thread when its caller took it; a call from another
// thread then goes without touching the receiver, which the GUI thread may be deleting.
void postPlatformDependentObjectMethod(QPointer<QObject> receiver, std::function<void()>&& fn,
                                       bool guiReceiver = false);
bool livesOnGuiThread(const QObject* object);
// On the desktop a free function runs at once on the calling thread.
void postPlatformDependentFreeFunction(std::function<void()>&& fn);

// Drops every call posted so far and releases every synchronous waiter.
void markEventsVersionUp();
int eventsVersion();

template <typename Receiver, typename Method, typename... Args>
void postMemCall(Receiver* receiver, Method method, Args&&... args) {
    postCall(receiver,
             [receiver, method, tuple = std::make_tuple(std::decay_t<Args>(
                                    std::forward<Args>(args))...)]() mutable {
                 std::apply([&](auto&... a) { (receiver->*method)(a...); }, tuple);
             },
             std::string());
}

template <typename Receiver, typename Method>
void postSyncMemCall(Receiver* receiver, Method method) {
    postSyncCall(receiver, [receiver, method]() { (receiver->*method)(); }, std::string());
}

namespace nuvaro {
namespace detail {
void reportThreadNotRunning();
void reportPossibleDeadlock(const QObject* obj);
// Threads that blocking synchronous callers currently share a wake-up pair for.
int wakeUpPairCount();

struct BlockedInvocationState {
    QSemaphore started;
    QSemaphore finished;
    // 0 pending, 1 started, 2 cancelled: exactly one of "runs" and "cancelled" wins.
    std::atomic<int> phase{0};
};

// Travels inside the queued call and releases the waiter when Qt disposes of the call. Qt still
// writes into the receiver after the slot returns, so a waiter released from inside the slot
// could delete the receiver under it.
struct BlockedInvocationDone {
    explicit BlockedInvocationDone(std::shared_ptr<BlockedInvocationState> s)
        : state(std::move(s)) {}
    BlockedInvocationDone(const BlockedInvocationDone&) = delete;
    BlockedInvocationDone& operator=(const BlockedInvocationDone&) = delete;
    ~BlockedInvocationDone() {
        nuvaro::tsan::release(state.get());
        state->finished.release();
    }
    std::shared_ptr<BlockedInvocationState> state;
};
}  // namespace detail
}  // namespace nuvaro

// Runs f on obj's thread and waits for it; gives up when the run has not started within
// timeoutMs. Returns whether f ran. result may be null (void* null for a void functor).
template <typename F, typename R>
bool invokeBlockedQueuedConnectionWithoutDeadlock(QObject* obj, F&& f, R* result, int timeoutMs) {
    using Ret = std::invoke_result_t<F&>;
    auto runAndStore = [](F& fn, R* out) {
        if constexpr (std::is_void_v<Ret>) {
            fn();
            (void)out;
        } else if constexpr (std::is_assignable_v<R&, Ret>) {
            if (out) {
                *out = fn();
            } else {
                fn();
            }
        } else {
            fn();
            (void)out;
        }
    };
    QThread* target = obj ? obj->thread() : nullptr;
    if (!target || !target->isRunning()) {
        nuvaro::detail::reportThreadNotRunning();
        return false;
    }
    if (target == QThread::currentThread()) {
        runAndStore(f, result);
        return true;
    }
    auto state = std::make_shared<nuvaro::detail::BlockedInvocationState>();
    auto fn = std::make_shared<std::decay_t<F>>(std::forward<F>(f));
    // Qt's queue and semaphores order the two threads; the annotations say so to ThreadSanitizer.
    nuvaro::tsan::release(state.get());
    auto done = std::make_shared<nuvaro::detail::BlockedInvocationDone>(state);
    QMetaObject::invokeMethod(
        obj,
        [state, fn, result, runAndStore, done]() {
            nuvaro::tsan::acquire(state.get());
            int expected = 0;
            if (!state->phase.compare_exchange_strong(expected, 1)) {
                return;
            }
            state->started.release();
            runAndStore(*fn, result);
        },
        Qt::QueuedConnection);
    done.reset();
    if (!state->started.tryAcquire(1, timeoutMs)) {
        int expected = 0;
        if (state->phase.compare_exchange_strong(expected, 2)) {
            nuvaro::detail::reportPossibleDeadlock(obj);
            return false;
        }
        // The run began just as the limit passed: it writes into result, so wait for it.
        state->started.acquire();
    }
    state->finished.acquire();
    nuvaro::tsan::acquire(state.get());
    return true;
}

// Signal connections that are cut together, the most recent first.
class ConnectionsBank {
public:
    ConnectionsBank() = default;
    ConnectionsBank(const ConnectionsBank&) = delete;
    ConnectionsBank& operator=(const ConnectionsBank&) = delete;
    ~ConnectionsBank() { flush(); }

    ConnectionsBank& operator+=(QMetaObject::Connection connection);
    void flush();
    bool isEmpty() const { return connections_.empty(); }

private:
    std::vector<QMetaObject::Connection> connections_;
};
