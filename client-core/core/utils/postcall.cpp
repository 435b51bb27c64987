#include "postcall.h"

#include "corethreadpool.h"
#include "logger.h"
#include "safeqthread.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QHash>
#include <QLoggingCategory>
#include <QReadWriteLock>
#include <QSemaphore>

#include <chrono>
#include <condition_variable>
#include <mutex>

Q_LOGGING_CATEGORY(lcPostCall, "c.utils.ut")

namespace {

#ifdef NUVARO_TSAN
void installTsanHooks() { nuvaro::tsan::installQtHooks(); }
Q_CONSTRUCTOR_FUNCTION(installTsanHooks)
#endif

std::atomic<int> sEventsVersion{0};

constexpr QEvent::Type kPostFuncEventType = static_cast<QEvent::Type>(0xfffe);

void postGuarded(QPointer<QObject> guard, std::function<void()>&& fn, const std::string& label,
                 bool guiReceiver);

// Carries a posted function; the function runs when the event is disposed of, which the event
// loop does right after delivery and which also happens when a queued event is thrown away.
class PostFuncEvent : public QEvent {
public:
    PostFuncEvent(std::function<void()>&& fn, const std::string& label)
        : QEvent(kPostFuncEventType),
          label_(QString::fromUtf8(label.data(), int(label.size()))),
          fn_(std::move(fn)) {}

    void setReceiver(QPointer<QObject> guard, QObject* receiver) {
        guard_ = std::move(guard);
        receiver_ = receiver;
        version_ = sEventsVersion.load();
    }
    // Queued on the application object for a receiver of the GUI thread.
    void setAnchor(QObject* anchor) {
        anchored_ = true;
        anchor_ = anchor;
    }

    ~PostFuncEvent() override {
        nuvaro::tsan::acquire(this);
        if (anchored_) {
            // Thrown away with the application object: nothing runs.
            if (anchor_.isNull()) {
                return;
            }
            // The receiver has moved to another thread since: the call goes on to it there.
            if (guard_ && guard_->thread() != QThread::currentThread()) {
                if (fn_ && sEventsVersion.load() == version_) {
                    postGuarded(guard_, std::move(fn_), label_.toStdString(), false);
                }
                return;
            }
        }
        if (!guard_.isNull() && receiver_ && fn_ && sEventsVersion.load() == version_) {
            if (!label_.isEmpty() && lcPostCall().isDebugEnabled()) {
                qCDebug(lcPostCall).noquote() << label_ + QStringLiteral(" post call");
            }
            fn_();
        }
    }

private:
    QString label_;
    std::function<void()> fn_;
    QPointer<QObject> guard_;
    QObject* receiver_ = nullptr;
    bool anchored_ = false;
    QPointer<QObject> anchor_;
    int version_ = 0;
};

struct WakeUpPair {
    std::condition_variable cv;
    std::mutex mutex;
};

// The pairs of the threads that synchronous callers wait for. An entry goes when its thread
// finishes; a waiter or a posted wrapper that still uses the pair keeps it alive.
struct WakeUpPairs {
    QReadWriteLock lock;
    QHash<QThread*, std::shared_ptr<WakeUpPair>> pairs;
};

WakeUpPairs& wakeUpPairs() {
    // Never destroyed: threads may still finish while the process exits.
    static WakeUpPairs* table = new WakeUpPairs;
    return *table;
}

void dropWakeUpPair(QThread* thread) {
    WakeUpPairs& table = wakeUpPairs();
    QWriteLocker write(&table.lock);
    table.pairs.remove(thread);
}

std::shared_ptr<WakeUpPair> wakeUpPairFor(QThread* thread) {
    WakeUpPairs& table = wakeUpPairs();
    {
        QReadLocker read(&table.lock);
        if (auto pair = table.pairs.value(thread)) {
            return pair;
        }
    }
    std::shared_ptr<WakeUpPair> pair;
    {
        QWriteLocker write(&table.lock);
        std::shared_ptr<WakeUpPair>& entry = table.pairs[thread];
        if (entry) {
            return entry;
        }
        entry = std::make_shared<WakeUpPair>();
        pair = entry;
    }
    // Runs on the finishing thread; a thread started again later gets a new pair.
    connectOnce(
        thread, &QThread::finished, thread, [thread]() { dropWakeUpPair(thread); },
        Qt::DirectConnection);
    return pair;
}

struct SyncCallState {
    std::atomic<bool> done{false};
    std::shared_ptr<WakeUpPair> pair;
};

// Lives inside the posted wrapper: when the wrapper is destroyed without having run (its
// receiver died), the waiter is released instead of waiting for ever.
struct SyncCallRelease {
    explicit SyncCallRelease(std::shared_ptr<SyncCallState> s) : state(std::move(s)) {}
    ~SyncCallRelease() {
        if (state->pair) {
            std::lock_guard<std::mutex> lock(state->pair->mutex);
            state->done.store(true, std::memory_order_seq_cst);
            state->pair->cv.notify_all();
        } else {
            state->done.store(true, std::memory_order_seq_cst);
        }
    }
    std::shared_ptr<SyncCallState> state;
};

}  // namespace

int eventsVersion() { return sEventsVersion.load(); }

void markEventsVersionUp() { sEventsVersion.fetch_add(1); }

namespace {

// guard: the caller's own weak pointer when it has one, so that none is made here, on another
// thread, from an object that its thread may be deleting.
void postGuarded(QPointer<QObject> guard, std::function<void()>&& fn, const std::string& label,
                 bool guiReceiver) {
    QObject* const receiver = guard.data();
    auto event = new PostFuncEvent(std::move(fn), label);
    if (!receiver) {
        // Dropped without running: the event has no receiver to run it for.
        delete event;
        return;
    }
    event->setReceiver(std::move(guard), receiver);
    QObject* target = receiver;
    QCoreApplication* const app = QCoreApplication::instance();
    if (guiReceiver && app && QThread::currentThread() != app->thread()) {
        // The GUI thread may be deleting the receiver meanwhile: asked for its thread, or given
        // an event that would outlive it in the queue, it would be used after it is gone. The
        // application object takes the call, and the guard drops it at delivery.
        target = app;
        event->setAnchor(app);
    } else if (!receiver->thread() && app) {
        target = app;
    }
    // Qt's queue hands the event over: it is run, or thrown away, after this.
    nuvaro::tsan::release(event);
    QCoreApplication::postEvent(target, event, Qt::NormalEventPriority);
}

}  // namespace

void postCall(QObject* receiver, std::function<void()>&& fn, const std::string& label) {
    postGuarded(QPointer<QObject>(receiver), std::move(fn), label, false);
}

void postCallInThread(SafeQThread* thread, std::function<void()>&& fn, const std::string& label) {
    postCall(thread ? thread->controlObj() : nullptr, std::move(fn), label);
}

void postWeak(QPointer<QObject> receiver, std::function<void()>&& fn, const std::string& label) {
    postGuarded(std::move(receiver), std::move(fn), label, false);
}

void postSyncCall(QObject* receiver, std::function<void()>&& fn, const std::string& label) {
    const int version = sEventsVersion.load();
    QThread* caller = QThread::currentThread();
    QThread* target = receiver ? receiver->thread() : nullptr;
    if (!receiver || !target || !target->isRunning() || target == caller) {
        fn();
        return;
    }

    auto state = std::make_shared<SyncCallState>();
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(caller);
    const bool isMainThread =
        QCoreApplication::instance() && caller == QCoreApplication::instance()->thread();
    const bool pumping = caller->isRunning() || isMainThread;
    if (pumping && dispatcher &&
        CoreThreadPool::getCoreThreadId(caller) != CoreThreadPool::CoreExecutionThread) {
        // A pair of this call's own: its end wakes the caller at once instead of at the next
        // look for events, which for calls made chunk by chunk was most of their time.
        const auto pair = std::make_shared<WakeUpPair>();
        state->pair = pair;
        auto release = std::make_shared<SyncCallRelease>(state);
        postCall(
            receiver,
            [fn = std::move(fn), release]() {
                fn();
            },
            label);
        release.reset();
        while (!state->done.load(std::memory_order_seq_cst)) {
            if (sEventsVersion.load() != version) {
                return;
            }
            if (dispatcher->hasPendingEvents()) {
                dispatcher->processEvents(QEventLoop::AllEvents);
            } else {
                std::unique_lock<std::mutex> lock(pair->mutex);
                pair->cv.wait_for(lock, std::chrono::microseconds(500), [&state]() {
                    return state->done.load(std::memory_order_seq_cst);
                });
            }
        }
        return;
    }

    const std::shared_ptr<WakeUpPair> pair = wakeUpPairFor(target);
    state->pair = pair;
    auto release = std::make_shared<SyncCallRelease>(state);
    postCall(
        receiver,
        [fn = std::move(fn), release, pair]() {
            std::lock_guard<std::mutex> lock(pair->mutex);
            fn();
            pair->cv.notify_one();
        },
        label);
    release.reset();
    std::unique_lock<std::mutex> lock(pair->mutex);
    while (!state->done.load(std::memory_order_seq_cst) && sEventsVersion.load() == version) {
        pair->cv.wait_until(lock,
                            std::chrono::system_clock::now() + std::chrono::milliseconds(10));
    }
}

void postSyncCallInThread(SafeQThread* thread, std::function<void()>&& fn,
                          const std::string& label) {
    postSyncCall(thread ? thread->controlObj() : nullptr, std::move(fn), label);
}

void waitForThreadQueue(SafeQThread* thread, int limitMs) {
    if (!thread || !thread->isRunning() || QThread::currentThread() == thread) {
        return;
    }
    // Shared: the call may still run after the wait gave up.
    const auto handled = std::make_shared<QSemaphore>();
    postCallInThread(thread, [handled] { handled->release(); });
    handled->tryAcquire(1, limitMs);
}

void postPlatformDependentObjectMethod(QPointer<QObject> receiver, std::function<void()>&& fn,
                                       bool guiReceiver) {
    postGuarded(std::move(receiver), std::move(fn), std::string(), guiReceiver);
}

bool livesOnGuiThread(const QObject* object) {
    const QCoreApplication* app = QCoreApplication::instance();
    return object && app && object->thread() == app->thread();
}

void postPlatformDependentFreeFunction(std::function<void()>&& fn) {
    if (fn) {
        fn();
    }
}

namespace nuvaro {
namespace detail {
void reportThreadNotRunning() { NUVARO_DCHECK(false, "thread is not running"); }
int wakeUpPairCount() {
    WakeUpPairs& table = wakeUpPairs();
    QReadLocker read(&table.lock);
    return table.pairs.size();
}
void reportPossibleDeadlock(const QObject* obj) {
    NUVARO_DCHECK(false, "Possible deadlock found for " << obj->metaObject()->className());
}
}  // namespace detail
}  // namespace nuvaro

ConnectionsBank& ConnectionsBank::operator+=(QMetaObject::Connection connection) {
    connections_.push_back(connection);
    return *this;
}

void ConnectionsBank::flush() {
    while (!connections_.empty()) {
        QObject::disconnect(connections_.back());
        connections_.pop_back();
    }
}
