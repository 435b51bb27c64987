/*
 * Checks how CoreComponent starts, stops, gates queued calls and manages staged children. The
 * tests call initialize and deinitialize from the test thread, while TestComponent's overrides run
 * on the component's own pool thread and leave counters, thread pointers and journal entries
 * behind. Both calls wait for that thread, so the tests read these marks right after them. Queued
 * calls need an explicit flush before their effect can be checked. The pool is shared by all
 * tests, so a test must not leave one of its threads blocked.
 */
#include "stderrcapture.h"
#include "core/components/corecomponent.h"
#include "core/utils/corethreadpool.h"
#include "core/utils/postcall.h"
#include "core/utils/safeqthread.h"

#include <QtTest>

#include <unistd.h>

#include <atomic>
#include <functional>

namespace {


// Order in which components ran their doDeinitialize, from any thread.
class Journal {
public:
    void add(const QString& entry) {
        QMutexLocker locker(&lock_);
        entries_ << entry;
    }
    // Returns a copy made under the lock, so the caller can compare it while other threads go on
    // adding.
    QStringList entries() {
        QMutexLocker locker(&lock_);
        return entries_;
    }

private:
    QMutex lock_;
    QStringList entries_;
};

class Emitter : public QObject {
    Q_OBJECT
signals:
    void fired();
};

}  // namespace

// The counters and thread pointers are atomic because the component's thread writes them and the
// test thread reads them. onInit and emitter are plain, so they must be set before initialize.
class TestComponent : public CoreComponent {
    Q_OBJECT
public:
    TestComponent(QThread* thread, const QString& name, Journal* journal = nullptr,
                  bool dropQueuedCalls = true)
        : CoreComponent(dropQueuedCalls), journal_(journal) {
        setObjectName(name);
        // Only the thread that an object lives on may move it away, so this happens during
        // construction, while the component still belongs to the creating thread.
        moveToThread(thread);
    }

    // Invokable by name, so that tests can send it as an ordinary queued meta-call. That is the
    // kind of call the gate drops, unlike work sent with postCall.
    Q_INVOKABLE void ping() { ++pings; }

    // Calls the base initialisation from whatever thread the caller is on.
    bool baseInitializeHere() { return CoreComponent::doInitialize(); }

    std::atomic<bool> failInit{false};
    std::atomic<int> initRuns{0};
    std::atomic<int> deinitRuns{0};
    std::atomic<int> pings{0};
    std::atomic<QThread*> initThread{nullptr};
    std::atomic<QThread*> deinitThread{nullptr};
    // Runs inside doInitialize, on the component's thread.
    std::function<void(TestComponent*)> onInit;
    Emitter* emitter = nullptr;
    std::atomic<int> emitterHits{0};

protected:
    // The steps run in a fixed order: count, start children through onInit, connect, then fail or
    // go on to the base class. A failed attempt therefore still counts in initRuns.
    bool doInitialize() override {
        ++initRuns;
        initThread = QThread::currentThread();
        if (onInit) {
            onInit(this);
        }
        if (emitter) {
            // Recorded in connections_ so that the stop cuts it. The direct connection runs the
            // lambda inside the emit, so the test can read the count on its next line.
            connections_ << connect(
                emitter, &Emitter::fired, this, [this] { ++emitterHits; }, Qt::DirectConnection);
        }
        if (failInit) {
            return false;
        }
        return CoreComponent::doInitialize();
    }

    void doDeinitialize() override {
        ++deinitRuns;
        deinitThread = QThread::currentThread();
        if (journal_) {
            // Written before the base call. The order the tests expect, with "parent" last, means
            // that staged children have stopped by the time this override runs.
            journal_->add(objectName());
        }
        CoreComponent::doDeinitialize();
    }

private:
    // Not owned and may be null. The journal has to outlive the component's last stop.
    Journal* journal_;
};

class TestCoreComponent : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void initialisesAndDeinitialisesOnOwnThread();
    void queuedCallsReachFreshComponent();
    void failedInitialisationGatesQueuedCalls_data();
    void failedInitialisationGatesQueuedCalls();
    void stagedChildrenStopInReverse();
    void deinitialisingOneStageLeavesTheRest();
    void failedChildIsNotRegistered();
    void deinitialiseWithoutInitialiseDoesNothing();
    void recordedConnectionsAreCut();
    void reinitialisationIsReported();
    void baseInitialisationOnForeignThreadIsReported();
    void stoppedThreadFailsInitialisation();
    void blockedThreadTimesOutAsDeadlock();

private:
    // Returns once everything queued to component before now has been handled.
    void flush(QObject* component) {
        // The empty call joins the end of the same event queue, and the caller blocks until it has
        // run. It also gets through on a failed component, because postCall work isn't gated.
        postSyncCall(component, [] {});
    }
    // The pool keeps ownership, so the pointer is good until cleanupTestCase.
    QThread* thread(CoreThreadPool::ThreadId id) { return pool_->thread(id).get(); }

    CoreThreadPool* pool_ = nullptr;
};

void TestCoreComponent::initTestCase() {
    pool_ = new CoreThreadPool;
}

void TestCoreComponent::cleanupTestCase() {
    delete pool_;
    pool_ = nullptr;
}

// Both hooks must see the component's thread, although the test thread makes the calls. The second
// start shows that a stop leaves nothing behind that blocks another one.
void TestCoreComponent::initialisesAndDeinitialisesOnOwnThread() {
    QThread* own = thread(CoreThreadPool::UserThread1);
    TestComponent component(own, QStringLiteral("c"));
    QVERIFY(!component.isInitialized());
    QVERIFY(component.initialize());
    QVERIFY(component.isInitialized());
    QCOMPARE(component.initThread.load(), own);
    component.deinitialize();
    QVERIFY(!component.isInitialized());
    QCOMPARE(component.deinitRuns.load(), 1);
    QCOMPARE(component.deinitThread.load(), own);

    // A component can start again after a stop.
    QVERIFY(component.initialize());
    QCOMPARE(component.initRuns.load(), 2);
    component.deinitialize();
}

// The component is never initialised here: the gate isn't closed on a fresh object, even with the
// drop flag at its default of true.
void TestCoreComponent::queuedCallsReachFreshComponent() {
    TestComponent component(thread(CoreThreadPool::UserThread1), QStringLiteral("c"));
    QMetaObject::invokeMethod(&component, "ping", Qt::QueuedConnection);
    QTRY_COMPARE(component.pings.load(), 1);
}

void TestCoreComponent::failedInitialisationGatesQueuedCalls_data() {
    QTest::addColumn<bool>("dropFlag");
    QTest::newRow("drop flag set") << true;
    QTest::newRow("drop flag clear") << false;
}

// Sends one ping after the failed start, one while running and one after the stop. With the flag
// set only the middle one arrives, so the count goes 0, 1, 1; with it clear all three do, giving
// 1, 2, 3.
void TestCoreComponent::failedInitialisationGatesQueuedCalls() {
    QFETCH(bool, dropFlag);
    TestComponent component(thread(CoreThreadPool::UserThread2), QStringLiteral("c"), nullptr,
                            dropFlag);
    component.failInit = true;
    QVERIFY(!component.initialize());
    QVERIFY(!component.isInitialized());

    std::atomic<bool> posted{false};
    QMetaObject::invokeMethod(&component, "ping", Qt::QueuedConnection);
    postCall(&component, [&posted] { posted = true; });
    flush(&component);
    QCOMPARE(component.pings.load(), dropFlag ? 0 : 1);
    QVERIFY(posted.load());  // postCall work is never gated

    // A failed component is not deinitialised.
    component.deinitialize();
    // deinitialize must notice that the start failed and skip the hook.
    QCOMPARE(component.deinitRuns.load(), 0);

    component.failInit = false;
    QVERIFY(component.initialize());
    QMetaObject::invokeMethod(&component, "ping", Qt::QueuedConnection);
    flush(&component);
    QCOMPARE(component.pings.load(), dropFlag ? 1 : 2);

    component.deinitialize();
    QMetaObject::invokeMethod(&component, "ping", Qt::QueuedConnection);
    flush(&component);
    QCOMPARE(component.pings.load(), dropFlag ? 1 : 3);
}

// Children alternate between the parent's thread and another one, so starting and stopping has to
// work both across threads and on the thread that is already running the parent.
void TestCoreComponent::stagedChildrenStopInReverse() {
    Journal journal;
    QThread* parentThread = thread(CoreThreadPool::UserThread3);
    QThread* childThread = thread(CoreThreadPool::UserThread4);
    auto a = std::make_shared<TestComponent>(childThread, QStringLiteral("A"), &journal);
    auto b = std::make_shared<TestComponent>(parentThread, QStringLiteral("B"), &journal);
    auto c = std::make_shared<TestComponent>(childThread, QStringLiteral("C"), &journal);
    auto d = std::make_shared<TestComponent>(parentThread, QStringLiteral("D"), &journal);
    TestComponent parent(parentThread, QStringLiteral("parent"), &journal);
    std::atomic<int> registered{0};
    parent.onInit = [&](TestComponent* self) {
        // Each call returns true on success and adds 1, so four successes give 4.
        registered += self->initializeStagedComponent(0, a);
        registered += self->initializeStagedComponent(0, b);
        registered += self->initializeStagedComponent(1, c);
        registered += self->initializeStagedComponent(1, d);
    };
    QVERIFY(parent.initialize());
    QCOMPARE(registered.load(), 4);
    // The braces copy the four pointers into a temporary list that ends with the loop, so it
    // doesn't disturb the use counts checked below.
    for (const auto& child : {a, b, c, d}) {
        QVERIFY(child->isInitialized());
    }

    parent.deinitialize();
    // The higher stage stops first, and within a stage the last child added goes first: D and C
    // from stage 1, then B and A from stage 0, then the parent.
    QCOMPARE(journal.entries(), QStringList({"D", "C", "B", "A", "parent"}));
    QCOMPARE(a->deinitThread.load(), childThread);
    QCOMPARE(d->deinitThread.load(), parentThread);
    // The parent let go of its children.
    QCOMPARE(a.use_count(), 1L);
    // onInit captured the pointers by reference, so a count of 1 means that the parent has dropped
    // its share.
    QCOMPARE(d.use_count(), 1L);
}

void TestCoreComponent::deinitialisingOneStageLeavesTheRest() {
    Journal journal;
    QThread* own = thread(CoreThreadPool::UserThread3);
    auto a = std::make_shared<TestComponent>(own, QStringLiteral("A"), &journal);
    auto b = std::make_shared<TestComponent>(own, QStringLiteral("B"), &journal);
    auto c = std::make_shared<TestComponent>(own, QStringLiteral("C"), &journal);
    auto d = std::make_shared<TestComponent>(own, QStringLiteral("D"), &journal);
    TestComponent parent(own, QStringLiteral("parent"), &journal);
    parent.onInit = [&](TestComponent* self) {
        self->initializeStagedComponent(0, a);
        self->initializeStagedComponent(0, b);
        self->initializeStagedComponent(1, c);
        self->initializeStagedComponent(1, d);
    };
    QVERIFY(parent.initialize());

    parent.deinitializeStagedComponents(1);
    QCOMPARE(journal.entries(), QStringList({"D", "C"}));
    QVERIFY(parent.isInitialized());
    QVERIFY(a->isInitialized() && b->isInitialized());
    // The stage is empty by now, so stopping it again must add nothing to the journal.
    parent.deinitializeStagedComponents(1);
    QCOMPARE(journal.entries().size(), 2);

    parent.deinitialize();
    // D and C appear once: the parent's own stop handles just the stage that was left.
    QCOMPARE(journal.entries(), QStringList({"D", "C", "B", "A", "parent"}));
}

// The failing child goes first and a good one follows into the same stage, which shows that one
// failure neither ends the parent's start nor spoils the stage.
void TestCoreComponent::failedChildIsNotRegistered() {
    Journal journal;
    QThread* own = thread(CoreThreadPool::UserThread3);
    auto good = std::make_shared<TestComponent>(own, QStringLiteral("good"), &journal);
    auto bad = std::make_shared<TestComponent>(own, QStringLiteral("bad"), &journal);
    bad->failInit = true;
    // Starts as true, so the false checked later must come from the call.
    std::atomic<bool> badResult{true};
    TestComponent parent(own, QStringLiteral("parent"), &journal);
    parent.onInit = [&](TestComponent* self) {
        badResult = self->initializeStagedComponent(0, bad);
        self->initializeStagedComponent(0, good);
    };
    QVERIFY(parent.initialize());
    QVERIFY(!badResult.load());
    QCOMPARE(bad.use_count(), 1L);

    parent.deinitialize();
    QCOMPARE(journal.entries(), QStringList({"good", "parent"}));
    QCOMPARE(bad->deinitRuns.load(), 0);
}

// Without an earlier start there is nothing to undo, so the hook must not run.
void TestCoreComponent::deinitialiseWithoutInitialiseDoesNothing() {
    TestComponent component(thread(CoreThreadPool::UserThread1), QStringLiteral("c"));
    component.deinitialize();
    QCOMPARE(component.deinitRuns.load(), 0);
    // Nothing was installed either: queued calls still arrive.
    QMetaObject::invokeMethod(&component, "ping", Qt::QueuedConnection);
    flush(&component);
    QCOMPARE(component.pings.load(), 1);
}

// The second emit comes after the stop and must leave the count at 1.
void TestCoreComponent::recordedConnectionsAreCut() {
    Emitter emitter;
    TestComponent component(thread(CoreThreadPool::UserThread1), QStringLiteral("c"));
    component.emitter = &emitter;
    QVERIFY(component.initialize());
    emit emitter.fired();
    QCOMPARE(component.emitterHits.load(), 1);
    component.deinitialize();
    emit emitter.fired();
    QCOMPARE(component.emitterHits.load(), 1);
}

void TestCoreComponent::reinitialisationIsReported() {
    TestComponent component(thread(CoreThreadPool::UserThread1), QStringLiteral("c"));
    QVERIFY(component.initialize());
    // Created after the first start, so the captured text belongs to the second one. That one
    // returns true without running the hook again, hence initRuns stays at 1.
    StderrCapture capture;
    QVERIFY(component.initialize());
    QVERIFY(capture.text().contains(QStringLiteral("]: re-initialization here")));
    QCOMPARE(component.initRuns.load(), 1);
    component.deinitialize();
}

// Calls the base initialisation on the test thread while the component lives on a pool thread. The
// mismatch is reported but isn't treated as a failure.
void TestCoreComponent::baseInitialisationOnForeignThreadIsReported() {
    TestComponent component(thread(CoreThreadPool::UserThread1), QStringLiteral("c"));
    StderrCapture capture;
    QVERIFY(component.baseInitializeHere());
    QVERIFY(capture.text().contains(
        QStringLiteral("]: CoreComponent::initialize should be called from own thread")));
    QVERIFY(component.isInitialized());
}

void TestCoreComponent::stoppedThreadFailsInitialisation() {
    // Never started, so a posted start would wait for nothing. It is declared before the component
    // and so outlives it.
    SafeQThread stopped("Stopped");
    TestComponent component(&stopped, QStringLiteral("c"));
    StderrCapture capture;
    QVERIFY(!component.initialize());
    QVERIFY(capture.text().contains(QStringLiteral("]: thread is not running")));
    QCOMPARE(component.initRuns.load(), 0);
    QVERIFY(!component.isInitialized());
}

// Uses a pool thread that no other test here touches, since it stays blocked until the semaphore
// is released.
void TestCoreComponent::blockedThreadTimesOutAsDeadlock() {
    QThread* own = thread(CoreThreadPool::UserThread5);
    TestComponent component(own, QStringLiteral("c"));
    QSemaphore hold;
    // The semaphore starts at 0, so this call holds the thread and the start posted after it can't
    // run.
    postCallInThread(static_cast<SafeQThread*>(own), [&hold] { hold.acquire(); });

    QElapsedTimer timer;
    timer.start();
    StderrCapture capture;
    const bool ok = component.initialize();
    const QString text = capture.text();
    QVERIFY(!ok);
    // The 50 ms allow for timer rounding. The point is that initialize waited for its limit and
    // did not give up early.
    QVERIFY(timer.elapsed() >= CoreComponent::kStartLimitMs - 50);
    QVERIFY2(text.contains(QStringLiteral("]: Possible deadlock found for TestComponent")),
             qPrintable(text));

    // Queued calls sent after the failure are dropped; the abandoned start never runs.
    QMetaObject::invokeMethod(&component, "ping", Qt::QueuedConnection);
    hold.release();
    // Needs the release above, or it would block forever. Once it returns, the abandoned start and
    // the ping have both had their turn, so the zeros below are final.
    flush(&component);
    QCOMPARE(component.initRuns.load(), 0);
    QCOMPARE(component.pings.load(), 0);
    QVERIFY(!component.isInitialized());
}

QTEST_GUILESS_MAIN(TestCoreComponent)
#include "tst_corecomponent.moc"
