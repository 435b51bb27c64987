/*
 * Checks that requests to AudioDeviceRepository to record, play, pause, resume and seek are
 * answered by the matching signals, and that the core really did the work. A core with a container
 * is set up once, while init() and cleanup() give each step a repository of its own and an idle
 * player. The first step records the file that the later playback steps use, so it has to run
 * before them. Signals are awaited by polling spies; the state of files and player is read through
 * synchronous calls onto the threads that own it.
 */
#include <QSignalSpy>
#include <QtTest>
#include <memory>

#include "core/apigeneratedinterface.h"
#include "core/containergeneratedinterface.h"
#include "core/controllers/filesgeneratedinterface.h"
#include "core/utils/postcall.h"
#include "pulsetestdaemon.h"
#include "repositories/audiodevicerepository.h"
#include "testplatform.h"

// The audio device repository over a real core with an open container, recording from and
// playing to a null sink of a private PulseAudio server: each answer as the repository's signal
// on the GUI thread with the labels of its request.

using Result = CoreApi::AudioRecorderAndPlayerResult;

namespace {

const QString kPassword = QStringLiteral("voice-container-pw");
// Recorded by the first step and left in place, as the playback steps all use it.
const QString kKept = QStringLiteral("/voice/kept.ogg");
const QString kCanceled = QStringLiteral("/voice/canceled.ogg");
constexpr int kWait = 30000;

// The arguments in the order of the playback signals. The numbers stay qint64 and the result keeps
// its enum type, so the variants can be compared with those a spy recorded.
QList<QVariant> play(qint64 chat, qint64 message, const QString& file, Result result) {
    return {chat, message, file, QVariant::fromValue(result)};
}

}  // namespace

class TestAudioDeviceRepository : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    // Has to stay first: without its recording the steps from playToTheEnd on have nothing to
    // play.
    void recordAndStop();
    void cancelEndsAsStoppedAndRemovesTheFile();
    void playToTheEnd();
    void pauseAndResumeAnswerWithTheirOwnLabels();
    void aSecondPlayInterruptsTheFirst();
    void seekGoesToThePercentage();
    void aDeletedRepositoryEmitsNothing();

private:
    template <typename Fn>
    void onCoreThread(Fn fn) {
        // The call returns after fn has run, which is why callers may capture locals by reference
        // and read them on the next line.
        postSyncCall(api_.get(), std::function<void()>(std::move(fn)));
    }
    bool exists(const QString& path) {
        bool found = false;
        onCoreThread([&] { found = api_->createFilesManager()->fileExist(path); });
        return found;
    }
    // Asked on the player's own thread, which changes it.
    CoreApi::CurrentPlayingInfo playingInfo() {
        auto player = api_->audioRecorderAndPlayer();
        CoreApi::CurrentPlayingInfo info;
        postSyncCall(player.get(),
                     std::function<void()>([&] { info = player->getCurrentPlayingInfo(); }));
        return info;
    }
    bool playing() { return playingInfo().isPlaying; }
    // Every progress value of the current playback, and whether any came off the GUI thread.
    void watchProgress() {
        // Values of an earlier playback would break the check for rising progress.
        progress_.clear();
        // The connection ends with the repository, and init() makes a new one for each step, so
        // watchers do not pile up.
        connect(repository_.get(), &IAudioDeviceRepository::playProgressChanged, this,
                [this](qint64, qint64, QString, float p) {
                    offThread_ |= QThread::currentThread() != qApp->thread();
                    progress_ << p;
                });
    }

    // Declared first and so destroyed last: the audio server outlives the core and the repository
    // that use it.
    PulseTestDaemon daemon_{1, {{"spk", "mic", 600}}};
    std::shared_ptr<TestPlatform> platform_;
    std::shared_ptr<CoreApi::ApiGeneratedInterface> api_;
    // Declared after api_, so it is destroyed before it if the cleanup has not released it
    // already.
    std::unique_ptr<AudioDeviceRepository> repository_;
    QList<float> progress_;
    bool offThread_ = false;
};

void TestAudioDeviceRepository::initTestCase() {
    // Silences debug output of the categories that begin with "c.", unless the environment brings
    // rules of its own.
    if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"))
        QLoggingCategory::setFilterRules(QStringLiteral("c.*.debug=false"));
    QVERIFY2(daemon_.start(), qPrintable(daemon_.errorString()));
    // Has to come before the core is created, so that its audio goes to the private server and not
    // to the one of the desktop.
    daemon_.applyToThisProcess();
    QVERIFY2(daemon_.waitForMicrophone(), qPrintable(daemon_.serverOutput()));
    platform_ = std::make_shared<TestPlatform>();
    QVERIFY(platform_->isValid());
    api_ = CoreApi::ApiGeneratedInterface::create(platform_);
    api_->startCore();
    // startCore() returns before the core is up, so the container calls have to wait for this.
    QTRY_VERIFY_WITH_TIMEOUT(api_->isCoreStarted(), kWait);
    const auto container = api_->getContainerManager();
    // Collects every answer instead of setting a flag, so a different code fails the comparison
    // and shows up in its message.
    QList<int> created;
    onCoreThread([&] {
        container->createContainer(
            kPassword, 16 * 1024 * 1024,
            CoreApi::ContainerCreationResultDelegate(
                this, [&created](CoreApi::ContainerCreationResult r) { created << int(r); }),
            {});
    });
    QTRY_COMPARE_WITH_TIMEOUT(created, QList<int>{int(CoreApi::ContainerCreationResult::Success)},
                              kWait);
    QList<int> opened;
    // Opening needs the finished container, so it is asked for after the success of the creation
    // was seen.
    onCoreThread([&] {
        container->openContainer(
            kPassword, CoreApi::OpenContainerResultDelegate(
                           this, [&opened](CoreApi::OpenContainerResult r) { opened << int(r); }));
    });
    QTRY_COMPARE_WITH_TIMEOUT(opened, QList<int>{int(CoreApi::OpenContainerResult::Ok)}, kWait);
}

void TestAudioDeviceRepository::cleanupTestCase() {
    repository_.reset();
    // This also runs when initTestCase failed, and then there may be no api or no started core to
    // stop.
    if (api_ && api_->isCoreStarted()) {
        bool stopped = false;
        // The generic lambda takes whatever the delegate passes, as only the fact of the answer
        // matters here.
        api_->stopCore(CoreApi::OpResultDelegate(this, [&stopped](auto...) { stopped = true; }));
        QTRY_VERIFY_WITH_TIMEOUT(stopped, 60000);
    }
}

void TestAudioDeviceRepository::init() {
    // A new repository for each step: labels or connections of the step before cannot reach this
    // one.
    repository_ = std::make_unique<AudioDeviceRepository>(api_, nullptr);
    offThread_ = false;
}

void TestAudioDeviceRepository::cleanup() {
    repository_->requestStopPlay();
    // The stop is answered later, so the idle player is awaited; otherwise the next step could
    // begin with this step's playback still running.
    QTRY_VERIFY_WITH_TIMEOUT(!playing(), kWait);
    QVERIFY(!offThread_);
    repository_.reset();
}

void TestAudioDeviceRepository::recordAndStop() {
    QCOMPARE(repository_->objectName(), QStringLiteral("AudioDeviceRepository"));
    QSignalSpy started(repository_.get(), &IAudioDeviceRepository::recordStarted);
    QSignalSpy stopped(repository_.get(), &IAudioDeviceRepository::recordStopped);
    repository_->requestStartRecord(kKept);
    QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, kWait);
    QCOMPARE(started.first(), (QList<QVariant>{kKept, QVariant::fromValue(Result::Ok)}));
    // Two seconds to play back in the later steps.
    QTest::qWait(2000);
    // The stop request names no file; the answer has to carry the path given at the start.
    repository_->requestStopRecord();
    QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, kWait);
    QCOMPARE(stopped.first(), (QList<QVariant>{kKept, QVariant::fromValue(Result::Ok)}));
    // The signal alone would not prove that anything was written, so the file is looked up in the
    // core as well.
    QVERIFY(exists(kKept));
}

void TestAudioDeviceRepository::cancelEndsAsStoppedAndRemovesTheFile() {
    QSignalSpy started(repository_.get(), &IAudioDeviceRepository::recordStarted);
    QSignalSpy stopped(repository_.get(), &IAudioDeviceRepository::recordStopped);
    QSignalSpy canceled(repository_.get(), &IAudioDeviceRepository::recordCanceled);
    repository_->requestStartRecord(kCanceled);
    QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, kWait);
    // Lets the recording run for a moment, so that the cancel meets one in progress.
    QTest::qWait(300);
    repository_->requestCancelRecord();
    // A cancel is answered by recordStopped with the path of the recording. Whoever listens for
    // recordCanceled alone would wait in vain.
    QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, kWait);
    QCOMPARE(stopped.first().at(0).toString(), kCanceled);
    QVERIFY(!exists(kCanceled));
    // Gives a late recordCanceled time to arrive before its absence is checked.
    QTest::qWait(100);
    QVERIFY(canceled.isEmpty());
}

void TestAudioDeviceRepository::playToTheEnd() {
    watchProgress();
    QSignalSpy started(repository_.get(), &IAudioDeviceRepository::playStarted);
    QSignalSpy stopped(repository_.get(), &IAudioDeviceRepository::playStopped);
    repository_->requestStartPlay(3, 7, kKept);
    QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, kWait);
    QCOMPARE(started.first(), play(3, 7, kKept, Result::Ok));
    // No stop is requested here: the signal comes when the file has been played to its end, and
    // its result is Ok and not Interrupted.
    QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, kWait);
    QCOMPARE(stopped.first(), play(3, 7, kKept, Result::Ok));
    QVERIFY(progress_.size() > 1);
    // Equal neighbours count as sorted, so 0.5, 0.5 would pass here; the next line demands a real
    // rise from the first value to the last.
    QVERIFY(std::is_sorted(progress_.begin(), progress_.end()));
    QVERIFY(progress_.first() < progress_.last());
}

// The labels name the answer only: what plays (chat 3, message 7) is what pauses.
void TestAudioDeviceRepository::pauseAndResumeAnswerWithTheirOwnLabels() {
    QSignalSpy started(repository_.get(), &IAudioDeviceRepository::playStarted);
    QSignalSpy paused(repository_.get(), &IAudioDeviceRepository::playPaused);
    QSignalSpy resumed(repository_.get(), &IAudioDeviceRepository::playResumed);
    repository_->requestStartPlay(3, 7, kKept);
    // The pause has to meet a running playback, so the start is awaited first.
    QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, kWait);
    repository_->requestPausePlay(1, 2, QStringLiteral("x"));
    QTRY_COMPARE_WITH_TIMEOUT(paused.count(), 1, kWait);
    QCOMPARE(paused.first(), play(1, 2, QStringLiteral("x"), Result::Ok));
    // The signal just echoes the labels 1, 2 and "x", so the player is asked whether it really
    // paused.
    QVERIFY(playingInfo().isPaused);
    repository_->requestResumePlay(4, 5, QStringLiteral("y"));
    QTRY_COMPARE_WITH_TIMEOUT(resumed.count(), 1, kWait);
    QCOMPARE(resumed.first(), play(4, 5, QStringLiteral("y"), Result::Ok));
}

void TestAudioDeviceRepository::aSecondPlayInterruptsTheFirst() {
    QSignalSpy started(repository_.get(), &IAudioDeviceRepository::playStarted);
    QSignalSpy stopped(repository_.get(), &IAudioDeviceRepository::playStopped);
    repository_->requestStartPlay(3, 7, kKept);
    QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, kWait);
    // The same file on purpose: chat and message alone tell the two playbacks apart in the
    // answers.
    repository_->requestStartPlay(4, 8, kKept);
    QTRY_COMPARE_WITH_TIMEOUT(started.count(), 2, kWait);
    QTRY_VERIFY_WITH_TIMEOUT(!stopped.isEmpty(), kWait);
    // The interrupted playback is reported with its own labels 3 and 7, not with those of the
    // request that displaced it.
    QCOMPARE(stopped.first(), play(3, 7, kKept, Result::Interrupted));
    QCOMPARE(started.at(1), play(4, 8, kKept, Result::Ok));
}

// A seek to 50 made at the start goes on from half of the file.
void TestAudioDeviceRepository::seekGoesToThePercentage() {
    watchProgress();
    QSignalSpy started(repository_.get(), &IAudioDeviceRepository::playStarted);
    QSignalSpy stopped(repository_.get(), &IAudioDeviceRepository::playStopped);
    repository_->requestStartPlay(3, 7, kKept);
    QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, kWait);
    repository_->requestSeekPlay(50);
    // Waits for the end of the playback, so progress_ holds the values from before and after the
    // seek.
    QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, kWait);
    QVERIFY(!progress_.isEmpty());
    // The seek may come before the first value is reported, or after a few.
    const auto nearHalf = [](float p) { return p >= 0.45f && p < 0.7f; };
    // Two ways to pass: the first value is already near half, such as 0.52, or a value below 0.4
    // is followed by one near half, such as 0.05 and then 0.52. Steady progress from 0.42 to 0.47
    // does not count as a jump.
    bool jumped = nearHalf(progress_.first());
    for (int i = 1; i < progress_.size(); ++i)
        jumped |= progress_.at(i - 1) < 0.4f && nearHalf(progress_.at(i));
    QVERIFY(jumped);
}

void TestAudioDeviceRepository::aDeletedRepositoryEmitsNothing() {
    int answers = 0;
    const auto count = [&answers] { ++answers; };
    // The two signals share one signature and so fit into one list; the progress signal has
    // another and is connected separately.
    for (auto signal : {&IAudioDeviceRepository::playStarted, &IAudioDeviceRepository::playStopped})
        connect(repository_.get(), signal, this, count);
    connect(repository_.get(), &IAudioDeviceRepository::playProgressChanged, this, count);
    repository_->requestStartPlay(3, 7, kKept);
    // At least one answer first, which proves that the connections work before silence is tested.
    QTRY_VERIFY_WITH_TIMEOUT(answers > 0, kWait);
    repository_.reset();
    // Taken after the deletion, so any further count must come from a signal emitted later.
    const int before = answers;
    // The playback goes on to its end; its answers find no repository.
    QTRY_VERIFY_WITH_TIMEOUT(!playing(), kWait);
    QTest::qWait(100);
    QCOMPARE(answers, before);
    // cleanup() calls requestStopPlay() on the repository and would otherwise dereference a null
    // pointer.
    repository_ = std::make_unique<AudioDeviceRepository>(api_, nullptr);
}

QTEST_MAIN(TestAudioDeviceRepository)
#include "tst_audiodevicerepository.moc"
