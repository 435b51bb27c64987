/*
 * Starts the core against a private sound server, creates and opens a container, then records a
 * voice message, stores it and plays it back, checking at each stage the answers, the state flags
 * and the sound itself. Operations are queued to the core's thread by name, and their results come
 * back as text in one shared list that the test compares after each step. Reads of core objects go
 * through a blocking call on that same thread. The order matters: the sound server must be up
 * before the core exists, and the container must be open before anything is recorded.
 */
#include <QtTest>
#include <memory>

#include "core/apigeneratedinterface.h"
#include "core/components/corestategeneratedinterface.h"
#include "core/containergeneratedinterface.h"
#include "core/controllers/audiorecorderandplayergeneratedinterface.h"
#include "core/controllers/filesgeneratedinterface.h"
#include "core/controllers/statesgeneratedinterface.h"
#include "core/utils/audio_utils.h"
#include "core/utils/postcall.h"
#include "coretesthelpers.h"
#include "monitorrecorder.h"
#include "pulsetestdaemon.h"
#include "testplatform.h"
#include "tonedetector.h"

// A voice message recorded and played through the core as the application reaches it: the one
// core interface, the facades it hands out, operations invoked by name on the core's thread and
// answers posted back to this thread. The microphone of the private PulseAudio server carries a
// 600 Hz sine.

using CoreApi::AudioUtils;
using Result = CoreApi::AudioRecorderAndPlayerResult;

namespace {

const QString kPassword = QStringLiteral("voice-container-pw");
const QString kPath = QStringLiteral("/voice/a.ogg");

}  // namespace

class TestCoreVoiceMessages : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void recordAndPlayThroughTheCore();

private:
    // Blocks until fn has run on the thread of api_. The callers' lambdas capture locals by
    // reference and read them straight afterwards, which works only because the call is
    // synchronous.
    template <typename Fn>
    void onCoreThread(Fn fn) {
        postSyncCall(api_.get(), std::function<void()>(std::move(fn)));
    }
    // Turns a result into text such as "started:Ok" and appends it to answers_. As the callbacks
    // of an operation share one list, comparing the whole list also catches a wrong order, a
    // repeated answer or an unexpected "canceled".
    Delegate<Result> answer(const QString& name) {
        return Delegate<Result>(&receiver_, [this, name](Result result) {
            QString printed;
            QDebug(&printed).nospace() << result;
            answers_ << name + ':' + printed;
        });
    }
    // Bits 10 and 11 of the state word, as the states facade reports them.
    QPair<bool, bool> playingAndRecording() {
        QPair<bool, bool> bits;
        onCoreThread([&] {
            const auto state = api_->getStateDispatcherManager()->getCurrentState();
            bits = {state->isPlayingAudioMsgState(), state->isRecordingAudioMsgState()};
        });
        return bits;
    }

    // Declared before platform_ and api_, so it is destroyed after them and the sound server
    // outlives the core that uses it.
    PulseTestDaemon daemon_{1, {{"spk", "mic", 600}}};
    std::shared_ptr<TestPlatform> platform_;
    std::shared_ptr<CoreApi::ApiGeneratedInterface> api_;
    QObject receiver_;
    QStringList answers_;
    QList<float> progress_;
};

void TestCoreVoiceMessages::initTestCase() {
    if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"))
        QLoggingCategory::setFilterRules(QStringLiteral("c.*.debug=false"));
    QVERIFY2(daemon_.start(), qPrintable(daemon_.errorString()));
    // Has to come before the platform and the core are created, so that whatever sound connection
    // they open already sees the private server.
    daemon_.applyToThisProcess();
    QVERIFY2(daemon_.waitForMicrophone(), qPrintable(daemon_.serverOutput()));
    platform_ = std::make_shared<TestPlatform>();
    QVERIFY(platform_->isValid());
    api_ = CoreApi::ApiGeneratedInterface::create(platform_);
    api_->startCore();
    QTRY_VERIFY_WITH_TIMEOUT(api_->isCoreStarted(), 30000);

    const std::shared_ptr<CoreApi::ContainerGeneratedInterface> container =
        api_->getContainerManager();
    // The answer is delivered to receiver_ on this thread, so it arrives only while the QTRY macro
    // below runs the event loop. Comparing a list instead of a flag also shows a second answer.
    QList<int> created;
    onCoreThread([&] {
        container->createContainer(
            kPassword, 16 * 1024 * 1024,
            CoreApi::ContainerCreationResultDelegate(
                &receiver_, [&created](CoreApi::ContainerCreationResult r) { created << int(r); }),
            {});
    });
    QTRY_COMPARE_WITH_TIMEOUT(created, QList<int>{int(CoreApi::ContainerCreationResult::Success)},
                              30000);
    QList<int> opened;
    onCoreThread([&] {
        container->openContainer(
            kPassword,
            CoreApi::OpenContainerResultDelegate(
                &receiver_, [&opened](CoreApi::OpenContainerResult r) { opened << int(r); }));
    });
    QTRY_COMPARE_WITH_TIMEOUT(opened, QList<int>{int(CoreApi::OpenContainerResult::Ok)}, 30000);
}

void TestCoreVoiceMessages::cleanupTestCase() {
    // api_ is still null when initTestCase failed before creating the core, and cleanupTestCase
    // runs even then.
    if (api_ && api_->isCoreStarted()) {
        coretest::ResultCatcher catcher;
        api_->stopCore(catcher.delegate());
        QTRY_COMPARE_WITH_TIMEOUT(catcher.results.size(), 1, 60000);
    }
}

void TestCoreVoiceMessages::recordAndPlayThroughTheCore() {
    const std::shared_ptr<CoreApi::AudioRecorderAndPlayerGeneratedInterface> voice =
        api_->audioRecorderAndPlayer();
    QVERIFY(voice);
    // Asking twice must give the same object, since the recording and the playback below rely on
    // one shared state.
    QCOMPARE(api_->audioRecorderAndPlayer().get(), voice.get());
    QVERIFY(voice->isInitialized());

    // Q_ARG passes each type by its written name, and invokeMethod returns false if no invokable
    // method matches those names. True means only that the call was queued; the outcome comes
    // through the delegates.
    QVERIFY(QMetaObject::invokeMethod(voice.get(), "startRecord", Qt::QueuedConnection,
                                      Q_ARG(QString, kPath),
                                      Q_ARG(CoreApi::RecordStarted, answer("started")),
                                      Q_ARG(CoreApi::RecordStoped, answer("stoped")),
                                      Q_ARG(CoreApi::RecordCanceled, answer("canceled"))));
    QTRY_COMPARE_WITH_TIMEOUT(answers_, QStringList{"started:Ok"}, 30000);
    QCOMPARE(playingAndRecording(), qMakePair(false, true));
    // About two seconds of the microphone.
    QTest::qWait(2000);
    QVERIFY(QMetaObject::invokeMethod(voice.get(), "stopRecord", Qt::QueuedConnection));
    // The list still holds the first answer, so this expects exactly one start followed by one
    // stop, with no cancel.
    QTRY_COMPARE_WITH_TIMEOUT(answers_, (QStringList{"started:Ok", "stoped:Ok"}), 30000);
    QCOMPARE(playingAndRecording(), qMakePair(false, false));

    const std::shared_ptr<CoreApi::FilesGeneratedInterface> files = api_->createFilesManager();
    qint64 duration = 0;
    QList<short> pcm;
    // The file is looked up and decoded on the core's thread, and the results are handed back
    // through the captured locals.
    onCoreThread([&] {
        duration = AudioUtils::getDuration(files->getFile(kPath));
        pcm = AudioUtils::getPCM(files->getFile(kPath));
    });
    QVERIFY(duration > 0);
    QVERIFY(!pcm.isEmpty());
    // 440 and 1000 Hz are there as rivals: silence or noise would have no reason to favour 600, so
    // this shows that the microphone's tone reached the file.
    QCOMPARE(ToneDetector::strongest(pcm.toVector(), {440, 600, 1000}).frequency, 600.0);

    // Listens to what the "spk" output plays. It starts before playback so that the beginning of
    // the message is captured too.
    MonitorRecorder speaker(daemon_.server(), QStringLiteral("spk.monitor"));
    QVERIFY2(speaker.start(), qPrintable(speaker.errorString()));
    answers_.clear();
    QVERIFY(QMetaObject::invokeMethod(
        voice.get(), "startPlay", Qt::QueuedConnection, Q_ARG(QString, kPath),
        Q_ARG(CoreApi::PlayStarted, answer("started")),
        Q_ARG(CoreApi::PlayStoped, answer("stoped")),
        Q_ARG(CoreApi::ProgressChanged,
              CoreApi::ProgressChanged(&receiver_, [this](float value) { progress_ << value; }))));
    QTRY_COMPARE_WITH_TIMEOUT(answers_, QStringList{"started:Ok"}, 30000);
    QCOMPARE(playingAndRecording(), qMakePair(true, false));
    // No stop was requested, so this second answer means that playback reached the end by itself.
    QTRY_COMPARE_WITH_TIMEOUT(answers_, (QStringList{"started:Ok", "stoped:Ok"}), 30000);
    QCOMPARE(playingAndRecording(), qMakePair(false, false));
    // Checked first because last() needs a non-empty list.
    QVERIFY(!progress_.isEmpty());
    QVERIFY(progress_.last() > 0.95f);
    speaker.stop();
    QCOMPARE(ToneDetector::strongest(speaker.samples(), {440, 600, 1000}).frequency, 600.0);
    // Playback is already over here; the check covers only that the call can be queued by name.
    QVERIFY(QMetaObject::invokeMethod(voice.get(), "stopPlay", Qt::QueuedConnection));
}

QTEST_GUILESS_MAIN(TestCoreVoiceMessages)
#include "tst_corevoicemessages.moc"
