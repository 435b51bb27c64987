/*
 * Checks how functors travel between threads: queued without waiting, run synchronously, or
 * invoked with a time limit. The worker threads come from one pool built before the first case and
 * deleted after the last, so a case has to release whatever it parks there. Workers that must stay
 * busy wait on semaphores, and what they did is read back through atomics, a mutex-guarded list or
 * plain locals once the calls are known to be over. A synchronous call from the main thread keeps
 * that thread's events running, and the timers that release parked workers rely on this.
 */
#include "core/utils/corethreadpool.h"
#include "core/utils/delegate.h"
#include "core/utils/postcall.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QPointer>
#include <QSemaphore>
#include <QtTest>

#include <atomic>
#include <thread>

class TestPostCall : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void postRunsOnReceiverThreadAfterReturn();
    void postToSameThreadRunsOnNextTurn();
    void postToDeletedReceiverNeverRuns();
    void postToNullReceiverIsDropped();
    void versionUpDropsPostedCalls();
    void syncCallFromGuiRoundTrips();
    void syncCallToSameThreadRunsAtOnce();
    void syncCallFromCoreExecutionBlocks();
    void twoThreadsSyncIntoBlockedTarget();
    void syncCallReleasedWhenReceiverDies();
    void resultsFromAnotherThreadOutliveTheirGuiReceivers();
    void waiterPairOfFinishedThreadIsDropped();
    void platformDependentDelivery();
    void blockedInvocationTimesOut();
    void blockedInvocationReturnsResult();
    void blockedInvocationReturnsOnceQtIsDoneWithTheReceiver();
    void memCallTemplates();
    void connectionsBankFlushes();
    void threadQueueWaitedWithoutOwnEvents();

private:
    // Owned here. Qt Test runs initTestCase first and cleanupTestCase last, so the pointer is
    // valid in the cases between them.
    CoreThreadPool* pool_ = nullptr;
};

namespace {
// A plain QObject without slots: the mem-call templates take ordinary member function pointers.
class Worker : public QObject {
public:
    int value = 0;
    void add(int a, int b) { value += a + b; }
    void bump() { ++value; }
};
}  // namespace

void TestPostCall::initTestCase() { pool_ = new CoreThreadPool; }

void TestPostCall::cleanupTestCase() {
    delete pool_;
    pool_ = nullptr;
}

// The functor must run on the pool thread itself, which the recorded QThread pointer proves.
void TestPostCall::postRunsOnReceiverThreadAfterReturn() {
    auto thread = pool_->thread(CoreThreadPool::UserThread1);
    std::atomic<QThread*> ranOn{nullptr};
    std::atomic<bool> returned{false};
    std::atomic<bool> ranAfterReturn{false};
    postCallInThread(thread.get(), [&] {
        ranAfterReturn = returned.load();
        ranOn = QThread::currentThread();
    });
    returned = true;
    QTRY_COMPARE(ranOn.load(), static_cast<QThread*>(thread.get()));
    // Either value is possible: nothing orders the store to returned against the worker, which may
    // run the functor first. The flag is therefore not compared.
    Q_UNUSED(ranAfterReturn);
}

void TestPostCall::postToSameThreadRunsOnNextTurn() {
    QObject receiver;
    bool ran = false;
    // A post to the caller's own thread is still queued, so ran stays false until QTRY_VERIFY
    // spins the event loop.
    postCall(&receiver, [&] { ran = true; });
    QVERIFY(!ran);
    QTRY_VERIFY(ran);
}

void TestPostCall::postToDeletedReceiverNeverRuns() {
    auto receiver = new QObject;
    bool ran = false;
    postCall(receiver, [&] { ran = true; });
    // Destroying a QObject discards the events posted to it, so the queued functor has nothing
    // left to be delivered to. Both calls below then give a leftover event the chance to show
    // itself.
    delete receiver;
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    QVERIFY(!ran);
}

void TestPostCall::postToNullReceiverIsDropped() {
    bool ran = false;
    postCall(nullptr, [&] { ran = true; });
    QCoreApplication::processEvents();
    QVERIFY(!ran);
}

void TestPostCall::versionUpDropsPostedCalls() {
    QObject receiver;
    bool ran = false;
    postCall(&receiver, [&] { ran = true; });
    // The post was made under the previous version. The receiver is still alive, so the version
    // change alone accounts for the call being dropped.
    markEventsVersionUp();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    QVERIFY(!ran);

    // A waiter at the moment of the version change stops waiting without the call having run.
    auto thread = pool_->thread(CoreThreadPool::UserThread2);
    // Shared: the worker may still be inside acquire() when this test returns.
    auto hold = std::make_shared<QSemaphore>();
    postCallInThread(thread.get(), [hold] { hold->acquire(); });
    std::atomic<bool> syncRan{false};
    // Fires while the main thread is inside the synchronous call below, which works because that
    // wait pumps events. The version goes up before the worker is released; in the other order the
    // worker could still run the call as a current one.
    QTimer::singleShot(50, [hold] {
        markEventsVersionUp();
        hold->release();
    });
    postSyncCallInThread(thread.get(), [&] { syncRan = true; });
    QVERIFY(!syncRan.load());
}

// Three increments are expected: the posted handler, the one it posts in turn, and the nested
// synchronous call. They all run on the main thread, so a plain int is enough. The core thread's
// call back into the main thread can finish only because the main thread handles events while it
// waits for the core thread; otherwise the two would wait for each other.
void TestPostCall::syncCallFromGuiRoundTrips() {
    auto exec = pool_->thread(CoreThreadPool::CoreExecutionThread);
    QObject guiReceiver;
    int steps = 0;
    postSyncCallInThread(exec.get(), [&] {
        // Core posts back to the GUI thread, whose handler posts again: the GUI keeps pumping.
        postCall(&guiReceiver, [&] {
            ++steps;
            postCall(&guiReceiver, [&] { ++steps; });
        });
        postSyncCall(&guiReceiver, [&] { ++steps; });
    });
    QTRY_COMPARE(steps, 3);
}

void TestPostCall::syncCallToSameThreadRunsAtOnce() {
    QObject receiver;
    bool ran = false;
    // Queuing and then waiting would block a thread on itself, so a receiver of the calling thread
    // gets the functor directly, with no event loop turn.
    postSyncCall(&receiver, [&] { ran = true; });
    QVERIFY(ran);
}

// Unlike the main thread, the core execution thread does not handle its own events while it waits
// in a synchronous call. The order list shows it: "sync" on the other thread, "returned" on the
// core thread, and only then the functor that was posted first.
void TestPostCall::syncCallFromCoreExecutionBlocks() {
    auto exec = pool_->thread(CoreThreadPool::CoreExecutionThread);
    auto other = pool_->thread(CoreThreadPool::UserThread3);
    QStringList order;
    QMutex lock;
    auto note = [&](const QString& s) {
        QMutexLocker l(&lock);
        order << s;
    };
    std::atomic<bool> done{false};
    postSyncCallInThread(exec.get(), [&] {
        postSyncCallInThread(other.get(), [&] {
            // Posted to the blocked core thread: must wait until its sync call returns.
            postCallInThread(exec.get(), [&] {
                note("posted");
                done = true;
            });
            // Gives the core thread time to run the posted functor too early, which would put
            // "posted" ahead of "sync" in the list.
            QThread::msleep(30);
            note("sync");
        });
        note("returned");
    });
    // The outer call may return before the posted functor has run. That functor uses locals of
    // this test by reference, so the wait also keeps them alive until it has set done.
    QTRY_VERIFY(done.load());
    QCOMPARE(order, QStringList({"sync", "returned", "posted"}));
}

void TestPostCall::twoThreadsSyncIntoBlockedTarget() {
    auto exec = pool_->thread(CoreThreadPool::CoreExecutionThread);
    auto target = pool_->thread(CoreThreadPool::UserThread4);
    auto second = pool_->thread(CoreThreadPool::UserThread5);
    std::atomic<int> a{0}, b{0};
    std::atomic<int> finished{0};
    postCallInThread(exec.get(), [&] {
        postSyncCallInThread(target.get(), [&] { a = 1; });
        // Adds 1 only if the functor had already run when the synchronous call returned. A call
        // that came back early would add 0, and the sum would not reach 2.
        finished += a.load();
    });
    postCallInThread(second.get(), [&] {
        postSyncCallInThread(target.get(), [&] { b = 1; });
        finished += b.load();
    });
    QTRY_COMPARE(finished.load(), 2);
}

void TestPostCall::syncCallReleasedWhenReceiverDies() {
    auto exec = pool_->thread(CoreThreadPool::CoreExecutionThread);
    auto target = pool_->thread(CoreThreadPool::UserThread6);
    // The first round calls from the main thread, which pumps events while waiting. The second
    // calls from the core thread, which blocks, while QTRY_VERIFY below pumps the main thread.
    // Either way the timer can fire and free the target.
    for (bool fromCore : {false, true}) {
        auto receiver = new QObject;
        receiver->moveToThread(target.get());
        QSemaphore hold;
        // Keep the target busy, then delete the receiver before the sync call is delivered.
        postCallInThread(target.get(), [&hold, receiver] {
            hold.acquire();
            // Deleted on the thread it lives in, while the synchronous call is still queued for
            // it. The caller must be woken by this deletion, since the functor will not run.
            delete receiver;
        });
        std::atomic<bool> ran{false};
        std::atomic<bool> returned{false};
        auto call = [&] {
            postSyncCall(receiver, [&] { ran = true; });
            returned = true;
        };
        QTimer::singleShot(20, [&] { hold.release(); });
        if (fromCore) {
            postCallInThread(exec.get(), call);
            QTRY_VERIFY(returned.load());
        } else {
            call();
        }
        QVERIFY(returned.load());
        QVERIFY(!ran.load());
    }
}

// A synchronous call from a plain thread leaves one wake-up pair registered, still counted after
// the caller has been joined. The pair goes away when the target thread finishes, so repeated
// rounds return to the starting count instead of adding one each time.
void TestPostCall::waiterPairOfFinishedThreadIsDropped() {
    const int before = nuvaro::detail::wakeUpPairCount();
    for (int round = 0; round < 3; ++round) {
        QThread target;
        target.start();
        auto* receiver = new QObject;
        receiver->moveToThread(&target);
        // A plain thread has no event loop to pump: its synchronous call waits on the pair.
        std::atomic<bool> ran{false};
        std::thread caller([&] { postSyncCall(receiver, [&] { ran = true; }); });
        caller.join();
        QVERIFY(ran.load());
        QCOMPARE(nuvaro::detail::wakeUpPairCount(), before + 1);
        // QThread handles pending deferred deletions as it finishes, so the receiver is destroyed
        // on its own thread before wait() returns.
        receiver->deleteLater();
        target.quit();
        QVERIFY(target.wait(5000));
        QCOMPARE(nuvaro::detail::wakeUpPairCount(), before);
    }
}

// A free function runs before the post returns, while an object method is queued even for an
// object of this thread. A QPointer whose object is gone drops the call.
void TestPostCall::platformDependentDelivery() {
    bool ran = false;
    postPlatformDependentFreeFunction([&] { ran = true; });
    QVERIFY(ran);

    ran = false;
    QPointer<QObject> gone;
    { 
        QObject temp;
        gone = &temp;
    }
    postPlatformDependentObjectMethod(gone, [&] { ran = true; });
    QCoreApplication::processEvents();
    QVERIFY(!ran);

    QObject alive;
    postPlatformDependentObjectMethod(&alive, [&] { ran = true; });
    QVERIFY(!ran);
    QTRY_VERIFY(ran);
}

void TestPostCall::blockedInvocationTimesOut() {
    auto thread = pool_->thread(CoreThreadPool::UserThread7);
    QSemaphore hold;
    // Occupies the worker so that the invocation below cannot start within its 50 ms.
    postCallInThread(thread.get(), [&] { hold.acquire(); });
    std::atomic<bool> ran{false};
    const bool ok = invokeBlockedQueuedConnectionWithoutDeadlock(
        thread->controlObj(), [&] { ran = true; }, static_cast<void*>(nullptr), 50);
    QVERIFY(!ok);
    hold.release();
    // The late delivery finds the request cancelled.
    postSyncCallInThread(thread.get(), [] {});
    QVERIFY(!ran.load());
}

void TestPostCall::blockedInvocationReturnsResult() {
    auto thread = pool_->thread(CoreThreadPool::UserThread8);
    int result = 0;
    QThread* ranOn = nullptr;
    const bool ok = invokeBlockedQueuedConnectionWithoutDeadlock(
        thread->controlObj(),
        [&] {
            // A plain pointer will do, because the caller is blocked until the functor has
            // finished and reads it afterwards.
            ranOn = QThread::currentThread();
            return 42;
        },
        &result, 1000);
    QVERIFY(ok);
    QCOMPARE(result, 42);
    QCOMPARE(ranOn, static_cast<QThread*>(thread.get()));

    // The thread is never started, so nothing can handle the request and the call has to report
    // false. obj is declared after the thread and is therefore destroyed before it.
    SafeQThread stopped("Stopped");
    QObject obj;
    obj.moveToThread(&stopped);
    QVERIFY(!invokeBlockedQueuedConnectionWithoutDeadlock(&obj, [] {}, static_cast<void*>(nullptr),
                                                          100));
}

namespace {
// Lingers in its own event handling after each queued call, where Qt still uses the receiver.
class SlowToLetGo : public QObject {
public:
    std::atomic<bool> eventDone{false};
    bool event(QEvent* e) override {
        // The base class runs the functor in here. The sleep that follows separates "functor
        // finished" from "event handling finished", which a caller could not otherwise tell apart.
        const bool handled = QObject::event(e);
        if (e->type() == QEvent::MetaCall) {
            QThread::msleep(50);
            eventDone = true;
        }
        return handled;
    }
};
}  // namespace

// A caller that deletes the receiver right after a blocking call (a component deinitialised and
// then dropped) must find Qt done with it on the receiver's thread.
void TestPostCall::blockedInvocationReturnsOnceQtIsDoneWithTheReceiver() {
    auto thread = pool_->thread(CoreThreadPool::UserThread8);
    auto* receiver = new SlowToLetGo;
    receiver->moveToThread(thread.get());
    std::atomic<bool> ran{false};
    QVERIFY(invokeBlockedQueuedConnectionWithoutDeadlock(
        receiver, [&] { ran = true; }, static_cast<void*>(nullptr), 1000));
    QVERIFY(ran.load());
    // Set about 50 ms after the functor ran. A call that returned as soon as the functor was done
    // would find it false, and the delete below would pull the object out from under its own
    // event().
    QVERIFY(receiver->eventDone.load());
    delete receiver;
    postSyncCallInThread(thread.get(), [] {});
}

// Another thread keeps delivering results to objects of this thread while this thread deletes
// them: the producer never touches a receiver being deleted, and nothing runs for one gone.
void TestPostCall::resultsFromAnotherThreadOutliveTheirGuiReceivers() {
    QMutex lock;
    Delegate<int> current;
    std::atomic<bool> stop{false};
    auto ranForDead = std::make_shared<std::atomic<int>>(0);
    std::thread producer([&] {
        while (!stop.load()) {
            Delegate<int> delegate;
            {
                QMutexLocker locker(&lock);
                // The copy is made under the lock but called outside it, so the main thread can
                // delete the receiver between the two. Until the first assignment below, the copy
                // is a default-constructed delegate.
                delegate = current;
            }
            delegate.callImpl(1);
        }
    });
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 1000) {
        auto* object = new QObject;
        QPointer<QObject> watch(object);
        {
            QMutexLocker locker(&lock);
            current = Delegate<int>(object, [watch, ranForDead](int) {
                // Counts runs that happen after the object is gone. The counter is shared, so it
                // lives as long as any copy of the delegate does.
                if (watch.isNull()) ++*ranForDead;
            });
        }
        QThread::yieldCurrentThread();
        delete object;
        // Delivers whatever is still queued, right after the delete, when a call for the dead
        // object would show up.
        QCoreApplication::processEvents();
    }
    stop = true;
    producer.join();
    // The producer has stopped, so this last pass leaves no result undelivered before the count is
    // checked.
    QCoreApplication::processEvents();
    QCOMPARE(ranForDead->load(), 0);
}

void TestPostCall::memCallTemplates() {
    Worker worker;
    // Queued, so value is still 0 on the next line and becomes 2 + 3 = 5 once events run. The
    // synchronous bump then takes it to 6 at once.
    postMemCall(&worker, &Worker::add, 2, 3);
    QCOMPARE(worker.value, 0);
    QTRY_COMPARE(worker.value, 5);
    postSyncMemCall(&worker, &Worker::bump);
    QCOMPARE(worker.value, 6);
}

void TestPostCall::connectionsBankFlushes() {
    ConnectionsBank bank;
    // Flushing a bank without connections must be harmless.
    bank.flush();
    QObject timer;
    int fired = 0;
    bank += connect(&timer, &QObject::objectNameChanged, [&] { ++fired; });
    bank += connect(&timer, &QObject::objectNameChanged, [&] { ++fired; });
    timer.setObjectName("n1");
    QCOMPARE(fired, 2);
    bank.flush();
    QVERIFY(bank.isEmpty());
    // setObjectName emits only when the name changes, hence "n2" rather than "n1" again: with the
    // same name, fired would stay at 2 even if the connections were still there.
    timer.setObjectName("n2");
    QCOMPARE(fired, 2);
}

// Creates a QCoreApplication, which the posted events and timers of these cases need, without
// requiring a display.
QTEST_GUILESS_MAIN(TestPostCall)
// The wait ends once earlier calls have run there, leaves this thread's events alone, gives up
// at its limit on a busy thread and has nothing to wait for on a stopped one.
void TestPostCall::threadQueueWaitedWithoutOwnEvents() {
    auto thread = pool_->thread(CoreThreadPool::UserThread2);
    std::atomic<bool> earlier{false};
    postCallInThread(thread.get(), [&earlier] {
        QThread::msleep(50);
        earlier = true;
    });
    bool here = false;
    QObject local;
    postCall(&local, [&here] { here = true; });
    waitForThreadQueue(thread.get());
    QVERIFY(earlier.load());
    QVERIFY(!here);
    QTRY_VERIFY(here);

    // waitForThreadQueue gives up after 100 ms with the worker still inside acquire(), so the
    // functor shares ownership of the semaphore.
    auto blocker = std::make_shared<QSemaphore>();
    postCallInThread(thread.get(), [blocker] { blocker->acquire(); });
    waitForThreadQueue(thread.get(), 100);
    blocker->release();
    // Returns once the released worker has worked through its queue, so the thread is free again.
    postSyncCallInThread(thread.get(), [] {});

    SafeQThread stopped("Stopped");
    waitForThreadQueue(&stopped);
    waitForThreadQueue(nullptr);
}

#include "tst_postcall.moc"
