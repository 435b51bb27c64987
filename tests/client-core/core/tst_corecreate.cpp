/*
 * Drives the process-wide core through its static and instance calls: questions asked before a
 * core exists, creation, then identity, threads, stop, start and logging. Qt Test runs the slots
 * in the order they are declared, and they build on each other through core_ and platform_. The
 * creation test fills core_, the tests after it use that same object, and the start test leaves it
 * running for the logging test and the cleanup. A slot moved or run alone can therefore find no
 * core, or one in another state.
 */
#include <QFile>
#include <QSettings>
#include <QtTest>
#include <future>
#include <memory>

#include "core/apigeneratedinterface.h"
#include "core/containergeneratedinterface.h"
#include "core/controllers/callsgeneratedinterface.h"
#include "core/core.h"
#include "core/utils/corethreadpool.h"
#include "coretesthelpers.h"
#include "stderrcapture.h"
#include "testplatform.h"

using CoreApi::ApiGeneratedInterface;
using CoreApi::OpResult;

class TestCoreCreate : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void noCoreBeforeCreate();
    void eventDuringCreationDoesNotWait();
    void createTwiceReturnsTheSameCore();
    void gettersReturnTheSameObjects();
    void runsOnTheCoreThread();
    void stopOfANeverStartedCore();
    void startedButNotAlive();
    void loggingOperations();

private:
    std::shared_ptr<TestPlatform> platform_;
    std::shared_ptr<ApiGeneratedInterface> core_;

    // Seen by an event that the constructor's own event loop delivered.
    bool eventRan_ = false;
    // These two start out true because the event is expected to see false: if it never ran, the
    // checks would fail instead of passing on an untouched default. The flags below start false
    // for the same reason.
    bool startedSeen_ = true;
    bool aliveSeen_ = true;
    bool otherThreadAnswered_ = false;
    bool delegateRanAtOnce_ = false;
    bool nestedCreateEmpty_ = false;
};

void TestCoreCreate::initTestCase() {
    platform_ = std::make_shared<TestPlatform>();
    QVERIFY(platform_->isValid());
}

void TestCoreCreate::cleanupTestCase() {
    // core_ is still null if creation failed, and not started if the start test failed. The result
    // comes through a delegate, so the wait keeps the event loop turning until it arrives.
    if (core_ && core_->isCoreStarted()) {
        coretest::ResultCatcher catcher;
        core_->stopCore(catcher.delegate());
        QTRY_COMPARE(catcher.results.size(), 1);
    }
}

// Has to stay ahead of every test that creates the core, since the static questions are about the
// whole process.
void TestCoreCreate::noCoreBeforeCreate() {
    QVERIFY(!ApiGeneratedInterface::areCoreStarted());
    QVERIFY(!ApiGeneratedInterface::areCoreAlive());
    // Without a core a delegate is delivered as it was made: this one at once, right here.
    QThread* ranOn = nullptr;
    ApiGeneratedInterface::doOnCoreExecutionThread(
        Delegate<>(std::function<void()>([&ranOn] { ranOn = QThread::currentThread(); })));
    QCOMPARE(ranOn, QThread::currentThread());
}

void TestCoreCreate::eventDuringCreationDoesNotWait() {
    // Making the core starts its threads, which runs this thread's event loop: an event that
    // asks about the core from there must get an answer instead of waiting for the creation
    // below it.
    QMetaObject::invokeMethod(
        this,
        [this] {
            eventRan_ = true;
            startedSeen_ = ApiGeneratedInterface::areCoreStarted();
            aliveSeen_ = ApiGeneratedInterface::areCoreAlive();
            ApiGeneratedInterface::doOnCoreExecutionThread(
                Delegate<>(DirectDelivery, [this] { delegateRanAtOnce_ = true; }));
            // The same question from a second thread, which would get stuck on a lock the creating
            // thread holds even where that thread itself could pass. The answer is fetched only
            // once it is ready, and it must be false.
            auto other = std::async(std::launch::async,
                                    [] { return ApiGeneratedInterface::areCoreStarted(); });
            otherThreadAnswered_ =
                other.wait_for(std::chrono::seconds(20)) == std::future_status::ready &&
                !other.get();
            StderrCapture capture;
            // The order of the operands matters: the nested create has to run, and return an empty
            // pointer, before the captured text is searched for its message.
            nestedCreateEmpty_ =
                !ApiGeneratedInterface::create(std::make_shared<TestPlatform>()) &&
                capture.text().contains("create called while the core is being created");
        },
        Qt::QueuedConnection);

    // Nothing else in this test turns the event loop before the checks, so the queued event can
    // only have run inside this call.
    core_ = ApiGeneratedInterface::create(platform_);
    QVERIFY(core_);
    QVERIFY(eventRan_);
    QVERIFY(!startedSeen_);
    QVERIFY(!aliveSeen_);
    QVERIFY(delegateRanAtOnce_);
    QVERIFY(otherThreadAnswered_);
    QVERIFY(nestedCreateEmpty_);
    QVERIFY(!core_->isCoreStarted());
    QVERIFY(!ApiGeneratedInterface::areCoreStarted());
}

void TestCoreCreate::createTwiceReturnsTheSameCore() {
    auto other = std::make_shared<TestPlatform>();
    const std::shared_ptr<ApiGeneratedInterface> second = ApiGeneratedInterface::create(other);
    QCOMPARE(second.get(), core_.get());
    QVERIFY(dynamic_cast<Core*>(second.get()));
    // The second platform was ignored.
    QCOMPARE(core_->getContainerManager()->getContainerPath(),
             platform_->getApplicationDirectory() + "/container.bin");
}

void TestCoreCreate::gettersReturnTheSameObjects() {
    const auto manager = core_->getContainerManager();
    QVERIFY(manager);
    QCOMPARE(core_->getContainerManager().get(), manager.get());
    const auto voice = core_->audioRecorderAndPlayer();
    QVERIFY(voice);
    QCOMPARE(core_->audioRecorderAndPlayer().get(), voice.get());
    const auto calls = core_->createCallsManager();
    QVERIFY(calls);
    QCOMPARE(core_->createCallsManager().get(), calls.get());
    // No wallet is handed out here, and asking for the other objects has not started the core.
    QVERIFY(!core_->wallet());
    QVERIFY(!core_->isCoreStarted());
}

void TestCoreCreate::runsOnTheCoreThread() {
    QCOMPARE(CoreThreadPool::getCoreThreadId(core_->thread()), CoreThreadPool::CoreExecutionThread);
    // Atomic because the core's thread writes it while this thread polls it. The same kind of
    // delegate ran on the caller's thread before there was a core.
    std::atomic<QThread*> ranOn{nullptr};
    ApiGeneratedInterface::doOnCoreExecutionThread(
        Delegate<>(std::function<void()>([&ranOn] { ranOn = QThread::currentThread(); })));
    QTRY_VERIFY(ranOn.load() != nullptr);
    QCOMPARE(ranOn.load(), core_->thread());

    // A direct delegate still runs at once where it is given.
    QThread* direct = nullptr;
    ApiGeneratedInterface::doOnCoreExecutionThread(
        Delegate<>(DirectDelivery, [&direct] { direct = QThread::currentThread(); }));
    // Compared with no wait in between: a delegate that had been queued would still leave the
    // pointer null here.
    QCOMPARE(direct, QThread::currentThread());
}

void TestCoreCreate::stopOfANeverStartedCore() {
    coretest::ResultCatcher catcher;
    core_->stopCore(catcher.delegate());
    // Stopping with nothing to stop still answers, with exactly one Ok.
    QTRY_COMPARE(catcher.results, (QList<OpResult>{OpResult::Ok}));
    QVERIFY(!core_->isCoreStarted());
}

// Started and alive are separate states: the first becomes true here while the second stays false.
// A true return from the invocation only means that the call was found and queued, hence the wait
// that follows.
void TestCoreCreate::startedButNotAlive() {
    // The application may start the core by name, queued to the core's thread.
    QVERIFY(QMetaObject::invokeMethod(core_.get(), "startCore", Qt::QueuedConnection));
    QTRY_VERIFY(ApiGeneratedInterface::areCoreStarted());
    // No container is open.
    QVERIFY(!ApiGeneratedInterface::areCoreAlive());
    QVERIFY(!core_->getContainerManager()->isContainerOpened());
}

void TestCoreCreate::loggingOperations() {
    const QString logPath = platform_->pathForLogFile();
    // The logging settings are kept in an ini file in the same directory as the log.
    const QString ini = QFileInfo(logPath).absolutePath() + "/logs.ini";

    QCOMPARE(core_->getLoggingCategories().size(), 16);
    QCOMPARE(core_->getLoggingCategories().first(), QStringLiteral("front"));
    QCOMPARE(core_->getLoggingCategories().last(), QStringLiteral("other"));

    core_->setLoggingLevels({1, 0, 2});
    const QList<signed char> levels = core_->getLoggingLevels();
    QCOMPARE(levels.size(), 16);
    // Levels are matched to categories by position. Three were given for sixteen categories, so
    // the first three read 1, 0, 2 and the fourth reads 0.
    QCOMPARE(levels.mid(0, 4), (QList<signed char>{1, 0, 2, 0}));
    QCOMPARE(QSettings(ini, QSettings::IniFormat).value("category_smapi").toInt(), 0);
    QCOMPARE(QSettings(ini, QSettings::IniFormat).value("category_audio").toInt(), 2);

    core_->setLogsCount(50);
    // Asked for 50, the core stores 20: the count is capped.
    QCOMPARE(QSettings(ini, QSettings::IniFormat).value("logsCount").toInt(), 20);

    {
        // The number is appended to the log's path to name an older log. The inner scope closes
        // the file, so its text is written out before the core reads it.
        QFile file(logPath + "3");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("older log\n");
    }
    // The second argument limits the length, counted from the end: of the ten characters in the
    // file, the last four are returned.
    QCOMPARE(core_->getLog(3, 4), QStringLiteral("log\n"));
    // This test made no log with the number 4, and the answer is an empty string.
    QCOMPARE(core_->getLog(4, 100), QString());
}

QTEST_GUILESS_MAIN(TestCoreCreate)
#include "tst_corecreate.moc"
