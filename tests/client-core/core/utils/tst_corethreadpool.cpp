/*
 * Tests a pool that runs one named thread per role, along with helpers for work across threads:
 * functions run at thread exit, connections that fire once, and shared pointers that delete an
 * object on its own thread. Each test that needs a pool builds its own, so no thread carries over
 * to the next test. Values from inside a thread are fetched by a synchronous call or left in an
 * atomic that the test polls.
 */
#include "core/utils/corethreadpool.h"
#include "core/utils/postcall.h"
#include "core/utils/shareddeletelater.h"

#include <QtTest>

#include <pthread.h>

class TestCoreThreadPool : public QObject {
    Q_OBJECT
private slots:
    void rolesStartNamedThreads_data();
    void rolesStartNamedThreads();
    void secondAskReturnsSameThread();
    void coreThreadIds();
    void unknownRoleIsRefused();
    void dismissStopsAndForgets();
    void dismissOnOwnThreadDoesNotWaitForItself();
    void onThreadExitRunsEachOnce();
    void connectOnceFiresOnce();
    void sharedDeleteLaterDiesOnItsThreadOrAtOnce_data();
    void sharedDeleteLaterDiesOnItsThreadOrAtOnce();
};

namespace {

// Tells on which thread it was destroyed.
class DeathWitness : public QObject {
public:
    explicit DeathWitness(std::atomic<QThread*>* diedOn) : diedOn_(diedOn) {}
    ~DeathWitness() override { diedOn_->store(QThread::currentThread()); }

private:
    // Atomic because the destructor may run on another thread while the test polls the value. The
    // target has to outlive the witness.
    std::atomic<QThread*>* diedOn_;
};

}  // namespace

void TestCoreThreadPool::rolesStartNamedThreads_data() {
    // Roles are given as plain numbers, which also pins the values of the enum: UserThread3 is
    // 259, so UserThread9 is 259 + 6 = 265.
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("osName");
    // Names over 15 characters are refused by Linux and keep the inherited OS name.
    QTest::newRow("user3") << 259 << "UserThread3" << "UserThread3";
    QTest::newRow("user9") << 265 << "UserThread9" << "UserThread9";
    QTest::newRow("network") << 2 << "NetworkThread" << "NetworkThread";
    // This name has 19 characters, so the empty last column marks that the OS name will not match.
    QTest::newRow("core-exec") << 1 << "CoreExecutionThread" << QString();
}

void TestCoreThreadPool::rolesStartNamedThreads() {
    QFETCH(int, role);
    QFETCH(QString, name);
    QFETCH(QString, osName);
    CoreThreadPool pool;
    auto thread = pool.thread(static_cast<CoreThreadPool::ThreadId>(role));
    QVERIFY(thread);
    QVERIFY(thread->isRunning());
    QCOMPARE(thread->objectName(), name);
    QCOMPARE(QString::fromStdString(thread->name()), name);
    QCOMPARE(int(thread->id()), role);

    QString seen;
    // pthread_self() names the calling thread, so the question must be asked on the pool's thread.
    // The call is synchronous, so seen is written before it is read below.
    postSyncCallInThread(thread.get(), [&seen] {
        char buf[32] = {};
        pthread_getname_np(pthread_self(), buf, sizeof buf);
        seen = QString::fromLatin1(buf);
    });
    if (!osName.isEmpty()) {
        QCOMPARE(seen, osName);
    } else {
        QVERIFY(seen != name);
    }
    thread.reset();
    pool.dismissThreads();
}

void TestCoreThreadPool::secondAskReturnsSameThread() {
    CoreThreadPool pool;
    auto first = pool.thread(CoreThreadPool::CryptoServiceThread);
    QElapsedTimer timer;
    timer.start();
    auto second = pool.thread(CoreThreadPool::CryptoServiceThread);
    QCOMPARE(first.get(), second.get());
    // The second ask finds the running thread: no start wait at all.
    QVERIFY(timer.elapsed() < pool.startTimeoutMs());
}

void TestCoreThreadPool::coreThreadIds() {
    CoreThreadPool pool;
    auto exec = pool.thread(CoreThreadPool::CoreExecutionThread);
    QCOMPARE(CoreThreadPool::getCoreThreadId(exec.get()), CoreThreadPool::CoreExecutionThread);
    QCOMPARE(CoreThreadPool::getCoreThreadId(QThread::currentThread()),
             CoreThreadPool::NonCoreThread);
    QCOMPARE(CoreThreadPool::getCoreThreadId(nullptr), CoreThreadPool::NonCoreThread);
    // A SafeQThread made outside a pool has a name but no role.
    SafeQThread tools("DebugToolsThread");
    QCOMPARE(CoreThreadPool::getCoreThreadId(&tools), CoreThreadPool::NonCoreThread);

    // Starts with a value other than the expected one, so a call that never ran would fail the
    // check.
    CoreThreadPool::ThreadId inside = CoreThreadPool::NonCoreThread;
    postSyncCallInThread(exec.get(),
                         [&] { inside = CoreThreadPool::getCoreThreadId(QThread::currentThread()); });
    QCOMPARE(inside, CoreThreadPool::CoreExecutionThread);
}

void TestCoreThreadPool::unknownRoleIsRefused() {
    CoreThreadPool pool;
    // The cast lets a number without a role past the compiler, so the pool has to refuse it at run
    // time with a null pointer. NonCoreThread is an answer of getCoreThreadId and no role to
    // start.
    QVERIFY(!pool.thread(static_cast<CoreThreadPool::ThreadId>(10)));
    QVERIFY(!pool.thread(CoreThreadPool::NonCoreThread));
}

void TestCoreThreadPool::dismissStopsAndForgets() {
    CoreThreadPool pool;
    pool.dismissThreads();  // empty pool: nothing happens

    auto held = pool.thread(CoreThreadPool::ServerConnectionThread);
    QVERIFY(held->isRunning());
    pool.dismissThreads();
    // Still referenced by "a component", but stopped and waited for.
    QVERIFY(held->isFinished());

    auto fresh = pool.thread(CoreThreadPool::ServerConnectionThread);
    QVERIFY(fresh);
    // held keeps the old thread object alive, so its address cannot be reused and a different
    // pointer proves that a new thread was made.
    QVERIFY(fresh.get() != held.get());
    QVERIFY(fresh->isRunning());
}

void TestCoreThreadPool::dismissOnOwnThreadDoesNotWaitForItself() {
    auto pool = std::make_unique<CoreThreadPool>();
    auto exec = pool->thread(CoreThreadPool::CoreExecutionThread);
    auto other = pool->thread(CoreThreadPool::UIInterchangeThread);
    QThread* execRaw = exec.get();
    exec.reset();
    std::atomic<bool> returned{false};
    // Queued, so that dismissThreads() runs on one of the threads it stops. Waiting for that
    // thread there would never end, and returned would stay false.
    QMetaObject::invokeMethod(
        execRaw,
        [&] {
            pool->dismissThreads();
            returned = true;
        },
        Qt::QueuedConnection);
    QTRY_VERIFY(returned.load());
    // Checked without polling: the threads other than the caller's must have been waited for
    // before dismissThreads() returned.
    QVERIFY(other->isFinished());
}

void TestCoreThreadPool::onThreadExitRunsEachOnce() {
    auto thread = std::make_shared<SafeQThread>("ExitTest");
    thread->start();
    QAtomicInt a = 0, b = 0;
    // Registered from inside the running thread, the functions are kept until it ends; both counts
    // are still zero after this call.
    postSyncCallInThread(thread.get(), [&] {
        thread->onThreadExit([&] { a.fetchAndAddOrdered(1); });
        thread->onThreadExit([&] { b.fetchAndAddOrdered(1); });
    });
    QCOMPARE(int(a), 0);
    thread->quit();
    // Once wait() returns the thread has ended, so the counts are final.
    thread->wait();
    QCOMPARE(int(a), 1);
    QCOMPARE(int(b), 1);

    // From outside, the function runs on the caller once the thread has ended.
    bool ran = false;
    thread->onThreadExit([&] { ran = QThread::currentThread() == qApp->thread(); });
    QVERIFY(ran);
}

void TestCoreThreadPool::connectOnceFiresOnce() {
    QObject timer;
    int fired = 0;
    connectOnce(&timer, &QObject::objectNameChanged, [&] { ++fired; });
    timer.setObjectName("n1");
    // The name has to differ from the first, since setObjectName() emits the signal only on a
    // change. The second signal is then real and must find the connection gone.
    timer.setObjectName("n2");
    QCOMPARE(fired, 1);
}

void TestCoreThreadPool::sharedDeleteLaterDiesOnItsThreadOrAtOnce_data() {
    QTest::addColumn<int>("threadState");
    QTest::newRow("running") << 0;
    // Its event loop will never run the deferred deletion again.
    QTest::newRow("finished") << 1;
    QTest::newRow("destroyed") << 2;
}

void TestCoreThreadPool::sharedDeleteLaterDiesOnItsThreadOrAtOnce() {
    QFETCH(int, threadState);
    auto pool = std::make_unique<CoreThreadPool>();
    std::shared_ptr<CoreThread> thread = pool->thread(CoreThreadPool::CryptoServiceThread);
    QThread* const ownThread = thread.get();
    std::atomic<QThread*> diedOn{nullptr};
    auto object = make_shared_delete_later<DeathWitness>(&diedOn);
    object->moveToThread(ownThread);
    // State 2 passes through here as well: the thread has to finish before it can be destroyed.
    if (threadState >= 1) {
        thread->quit();
        QVERIFY(thread->wait(5000));
    }
    if (threadState == 2) {
        // Both the test's reference and the pool have to go before the thread object is destroyed.
        // ownThread then points to nothing and is not used in this case.
        thread.reset();
        pool.reset();
    }
    object.reset();
    if (threadState == 0) {
        // The deletion runs in the other thread's event loop some time after reset(), so the
        // result is polled.
        QTRY_COMPARE(diedOn.load(), ownThread);
    } else {
        // No event loop is left to do it, so reset() must delete the object on the calling thread
        // before it returns.
        QCOMPARE(diedOn.load(), QThread::currentThread());
    }
}

QTEST_GUILESS_MAIN(TestCoreThreadPool)
#include "tst_corethreadpool.moc"
