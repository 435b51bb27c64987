/*
 * Drives recording, playback, pausing, seeking and cancelling of voice messages through one
 * controller, and checks the answers given, the recording and playing bits, and what is installed
 * on the audio device. initTestCase() starts the sound server first and builds the device and the
 * controller on it; the tests share these, and cleanup() resets them in between. Answers turns
 * callbacks into a list of strings that is mostly compared as a whole, so a missing, extra or
 * misplaced answer fails. Tests that need real sound wait for it with waitForSound() or a QTRY
 * macro, which keep this thread's events running. A call is a second pair of objects put on the
 * same device.
 */
#include <QtTest>
#include <algorithm>
#include <memory>

#include "../rtaudio/audiotestobjects.h"
#include "../rtaudio/voicemessagetestsupport.h"
#include "core/components/corestategeneratedinterface.h"
#include "core/components/statedispatcher.h"
#include "core/controllers/audiorecorderandplayercontroller.h"
#include "core/rtaudio/audioinputopusrecorder.h"
#include "core/rtaudio/audioinputoutputinterface.h"
#include "core/rtaudio/audioplayeroggopusfile.h"
#include "core/rtaudio/rtaudiobackend.h"
#include "core/utils/audio_utils.h"
#include "monitorrecorder.h"
#include "pulsetestdaemon.h"
#include "tonedetector.h"

// The voice-message facade over a real container and the PulseAudio device of a private server
// whose microphone carries a 600 Hz sine. The facade lives on the test's thread, so its answers
// arrive during its operations or from this thread's events.

using CoreApi::AudioUtils;
using Result = CoreApi::AudioRecorderAndPlayerResult;
using namespace voicetest;

namespace {

// The candidates the tone detector chooses from: 600 Hz is the microphone and the written
// messages, 1000 Hz the voice of a call. Nothing here plays 440 Hz, so it serves as a wrong answer
// that must lose.
const QList<double> kTones{440, 600, 1000};
// Written once in initTestCase() and played by many tests, so no test may record over it or remove
// it.
const QString kTone = QStringLiteral("/voice/tone.ogg");

// The temporary QDebug is gone at the end of its statement, so its text is complete in `out`
// before the return. nospace() keeps separating blanks out, as the tests compare the text exactly.
QString text(Result result) {
    QString out;
    QDebug(&out).nospace() << result;
    return out;
}

// Every answer in the order it came, as "<callback>:<result>", and the progress values apart.
class Answers {
public:
    // The lambda holds a bare pointer to this object, so an Answers must outlive the callbacks
    // that can still run. A test that returns with one pending relies on cleanup(), which drops it
    // without a call. The name "started" and the result Ok give the entry "started:Ok".
    Delegate<Result> delegate(const QString& name) {
        return Delegate<Result>(DirectDelivery,
                                [this, name](Result result) { log << name + ':' + text(result); });
    }
    // Values are appended in the order they come, which lets a test check that they never go back.
    CoreApi::ProgressChanged progressDelegate() {
        return CoreApi::ProgressChanged(DirectDelivery, [this](float value) { progress << value; });
    }
    // Counts whole entries, name and result together: "stoped:Ok" does not count a
    // "stoped:Interrupted".
    int count(const QString& entry) const { return int(log.count(entry)); }

    QStringList log;
    QList<float> progress;
};

// The facade with its player in reach, to read where a seek put it.
class ControllerProbe : public AudioRecorderAndPlayerController {
public:
    using AudioRecorderAndPlayerController::AudioRecorderAndPlayerController;
    using AudioRecorderAndPlayerController::player_;
    using AudioRecorderAndPlayerController::recorder_;
};

}  // namespace

// The slots run in the order of their declaration on one device and one controller, so what a test
// leaves behind reaches the next one unless cleanup() undoes it.
class TestAudioRecorderAndPlayerController : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void resultsPrintByName_data();
    void resultsPrintByName();
    void recordStopAndPlayBack();
    void cancelRemovesTheFileAndKeepsTheDeviceActive();
    void stopBeforeAnySoundKeepsNothing();
    void secondRecordingKeepsTheFirst();
    void newPlaybackInterruptsTheRunningOne();
    void pauseAndResumeAnswerDuringTheirCalls();
    void seekGoesToTheShareOfTheDuration_data();
    void seekGoesToTheShareOfTheDuration();
    void answersWithNothingRunning();
    void unplayableFilesAnswerGeneralError_data();
    void unplayableFilesAnswerGeneralError();
    void playWhileRecordingAnswersBusyOnce();
    void callRefusesVoiceMessages();
    void endingVoiceMessagesLeavesTheCallAlone();
    void lateCallNoticeLeavesTheNextNoteAlone();
    void stopRecordDuringPlaybackLetsItPlayOn();
    void deinitialisationDuringRecordingRemovesTheFile();
    void deinitialisationSilencesThePlayback();

private:
    // Both bits are read afresh from the dispatcher the controller was given, so a change made
    // inside a controller call shows as soon as that call returns.
    bool recordingBit() const { return state_->getCurrentState()->isRecordingAudioMsgState(); }
    bool playingBit() const { return state_->getCurrentState()->isPlayingAudioMsgState(); }
    bool exists(const QString& path) { return container_.fileSystem()->fileExist(path); }
    // A 600 Hz voice message of `packets` 20 ms packets whose DURATION comment says `duration`
    // (none when empty).
    bool writeTone(const QString& path, int packets, const QByteArray& duration);
    // The three callbacks get fixed names, so a test with two recordings needs an Answers for
    // each, or its own names as in secondRecordingKeepsTheFirst().
    void startRecord(const QString& path, Answers& answers);
    // Until the running recording has sound: one stopped before holds none and is not kept.
    void waitForSound();
    void startPlay(const QString& path, Answers& answers);
    // A call's encoder and player, as the call model installs them.
    // What a call puts on the device: its microphone reader and its 1000 Hz voice.
    struct Call {
        // Shared pointers, because removeCall() must name the very objects that installCall() put
        // on the device.
        std::shared_ptr<RecordingProcessor> processor;
        std::shared_ptr<TonePlayer> player;
    };
    // A call takes the device, as the call code does.
    Call installCall();
    // The call lets the device go again.
    void removeCall(const Call& call) {
        // A failing QVERIFY leaves this helper and not the test that called it; a caller that must
        // not go on has to ask QTest::currentTestFailed().
        QVERIFY(device_->removeInputProcessor(call.processor));
        QVERIFY(device_->removePlayer(call.player));
    }
    // `what` is PulseAudio's name for a kind of stream: "sink-inputs" are the streams being
    // played, "source-outputs" those being recorded.
    int pulseStreams(const QString& what) {
        return daemon_.listOf(what, QStringLiteral("Nuvaro")).size();
    }

    // Declared first and so destroyed last: the server outlives the device and the controller even
    // when cleanupTestCase() has not reset them. The sink named "spk" is what the tests listen to
    // as "spk.monitor".
    PulseTestDaemon daemon_{1, {{"spk", "mic", 600}}};
    Container container_;
    std::shared_ptr<CoreApi::StateDispatcher> state_;
    std::shared_ptr<AudioInputOutputInterface> device_;
    std::shared_ptr<ControllerProbe> controller_;
};

// When a check in here fails, Qt Test skips the test functions, so they can take the server, the
// tone file and the controller for granted.
void TestAudioRecorderAndPlayerController::initTestCase() {
    QVERIFY(container_.isCreated());
    QVERIFY2(daemon_.start(), qPrintable(daemon_.errorString()));
    // Must come before the device is created below, as the setting has to be in place when the
    // backend looks for its server.
    daemon_.applyToThisProcess();
    QVERIFY2(daemon_.waitForMicrophone(), qPrintable(daemon_.serverOutput()));
    // 150 packets of 20 ms are 3000 ms, the same length as the DURATION comment states. The two
    // are passed separately and nothing here compares them.
    QVERIFY(writeTone(kTone, 150, "0000003000"));
    state_ = std::make_shared<CoreApi::StateDispatcher>(nullptr);
    device_ = createRtAudioBackend(nullptr);
    controller_ =
        std::make_shared<ControllerProbe>(nullptr, device_, container_.fileSystem(), state_);
    QVERIFY(controller_->initialize());
}

void TestAudioRecorderAndPlayerController::cleanupTestCase() {
    // The controller was built on the device, so it goes first.
    controller_.reset();
    device_.reset();
}

// Each test leaves the device to the next as it found it, empty and closed, and the facade with
// no callback of the test's: its deinitialisation drops them unanswered.
void TestAudioRecorderAndPlayerController::cleanup() {
    // The deinitialisation tests have already done this themselves, so here it may run a second
    // time in a row, and initialize() must work after it.
    controller_->deinitialize();
    QVERIFY(controller_->initialize());
    // Takes off whatever a test left installed, such as the objects of a call when
    // callRefusesVoiceMessages() ends without removing them.
    device_->setInputProcessor(nullptr, {});
    device_->setPlayer(nullptr, {});
    device_->setActive(false, false);
}

bool TestAudioRecorderAndPlayerController::writeTone(const QString& path, int packets,
                                                     const QByteArray& duration) {
    // The METER comment is always written, DURATION only when given, so the row without a duration
    // differs from the others in that comment and not in its levels.
    Comments comments{{"METER", sampleMeter()}};
    if (!duration.isEmpty()) comments << qMakePair(QByteArray("DURATION"), duration);
    return writeMessage(container_.file(path), tonePackets(packets, 600), {}, comments);
}

void TestAudioRecorderAndPlayerController::startRecord(const QString& path, Answers& answers) {
    controller_->startRecord(path, answers.delegate("started"), answers.delegate("stoped"),
                             answers.delegate("canceled"));
}

void TestAudioRecorderAndPlayerController::waitForSound() {
    // Needs the event loop that QTRY runs while it waits. After 30 seconds without a frame the
    // test is marked failed, but the return is from this helper, and the caller goes on with its
    // next line.
    QTRY_VERIFY_WITH_TIMEOUT(controller_->recorder_->recordedFrames() > 0, 30000);
}

void TestAudioRecorderAndPlayerController::startPlay(const QString& path, Answers& answers) {
    controller_->startPlay(path, answers.delegate("started"), answers.delegate("stoped"),
                           answers.progressDelegate());
}

TestAudioRecorderAndPlayerController::Call TestAudioRecorderAndPlayerController::installCall() {
    // The voice is 1000 Hz so that a speaker recording can tell a call from a voice message, whose
    // tone is 600 Hz.
    const Call call{std::make_shared<RecordingProcessor>(true),
                    std::make_shared<TonePlayer>(1000, true)};
    // QVERIFY contains a plain return, which does not compile in a function with a return value,
    // hence the void lambda. A failure ends the lambda alone, and the call object is still
    // returned.
    [&] {
        QVERIFY(device_->setInputProcessorAndPlayer(call.processor, {}, call.player, {}));
        device_->setActive(true, true);
        QVERIFY(device_->getActive());
    }();
    return call;
}

// The rows tie each number to its name, so reordering the enumerators fails here. The column is an
// int because 6, one past the last named value, has no enumerator to write.
void TestAudioRecorderAndPlayerController::resultsPrintByName_data() {
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("printed");
    QTest::newRow("Ok") << 0 << "Ok";
    QTest::newRow("Busy") << 1 << "Busy";
    QTest::newRow("Interrupted") << 2 << "Interrupted";
    QTest::newRow("GeneralError") << 3 << "GeneralError";
    QTest::newRow("NotStarted") << 4 << "NotStarted";
    QTest::newRow("NotPaused") << 5 << "NotPaused";
    QTest::newRow("unknown") << 6 << "::CoreApi::AudioRecorderAndPlayerResult(<Invalid>)";
}

void TestAudioRecorderAndPlayerController::resultsPrintByName() {
    QFETCH(int, value);
    QFETCH(QString, printed);
    QCOMPARE(text(Result(value)), printed);
}

// One message through its whole life: recorded from the microphone, read back from the file, then
// played and heard at the speaker. The 600 Hz tone has to survive both ways.
void TestAudioRecorderAndPlayerController::recordStopAndPlayBack() {
    const QString path = QStringLiteral("/voice/a.ogg");
    Answers record;
    startRecord(path, record);
    // No event has run since startRecord(), so this also proves that the answer came during the
    // call.
    QCOMPARE(record.log, QStringList{"started:Ok"});
    QVERIFY(recordingBit());
    QVERIFY(device_->getActive());
    // About two seconds of the microphone; the recorder writes on this thread meanwhile.
    QTest::qWait(2000);
    controller_->stopRecord();
    QCOMPARE(record.log, (QStringList{"started:Ok", "stoped:Ok"}));
    QVERIFY(!recordingBit());
    // With no playback using the device, the stop closes it as well as taking the recorder off.
    // Compare cancelRecord(), after which it stays active.
    QVERIFY(!device_->getActive());
    QVERIFY(!device_->isInputSet());

    QVERIFY(AudioUtils::getDuration(container_.file(path)) > 0);
    const QByteArray meter = AudioUtils::getAudioLevels(container_.file(path));
    QCOMPARE(meter.size(), 60);
    // At least one of the 60 levels is not zero, so the meter was measured and is not an empty
    // placeholder.
    QVERIFY(meter.count('\0') < meter.size());
    QCOMPARE(strongestFrequency(AudioUtils::getPCM(container_.file(path)), kRate), 600);

    // Listening starts before the playback, so the beginning of the message is in the samples too.
    MonitorRecorder speaker(daemon_.server(), QStringLiteral("spk.monitor"));
    QVERIFY2(speaker.start(), qPrintable(speaker.errorString()));
    Answers play;
    startPlay(path, play);
    QCOMPARE(play.log, QStringList{"started:Ok"});
    QVERIFY(playingBit());
    // Progress here and in the callback is a share from 0 to 1, while seekPlay() takes a
    // percentage such as 40.
    const CoreApi::CurrentPlayingInfo during = controller_->getCurrentPlayingInfo();
    QCOMPARE(during.fileName, path);
    QVERIFY(during.isPlaying);
    QVERIFY(!during.isPaused);
    QVERIFY(during.progress >= 0 && during.progress <= 1);
    QTRY_VERIFY_WITH_TIMEOUT(!play.progress.isEmpty(), 30000);

    QTRY_COMPARE_WITH_TIMEOUT(play.log, (QStringList{"started:Ok", "stoped:Ok"}), 30000);
    QVERIFY(!playingBit());
    // Equal neighbours pass; a step back fails.
    QVERIFY(std::is_sorted(play.progress.begin(), play.progress.end()));
    // The last report may fall a little before the end, so 0.95 would be about the lowest value
    // accepted. The test does not rely on an exact 1.
    QVERIFY2(qAbs(play.progress.last() - 1.0f) < 0.05f,
             qPrintable(QString::number(play.progress.last())));
    const CoreApi::CurrentPlayingInfo after = controller_->getCurrentPlayingInfo();
    QVERIFY(after.fileName.isEmpty());
    QVERIFY(!after.isPlaying);
    QVERIFY(!after.isPaused);
    QCOMPARE(after.progress, 0.0f);
    // The player's end took it off the device: only the silence of an open stream follows.
    QVERIFY(!device_->isOutputSet());
    // Recording ends before its samples are examined.
    speaker.stop();
    QCOMPARE(ToneDetector::strongest(speaker.samples(), kTones).frequency, 600.0);
    // Its end answered once; a later pause finds nothing playing, a later stop nothing to answer.
    Answers pause;
    controller_->pausePlay(pause.delegate("paused"));
    QCOMPARE(pause.log, QStringList{"paused:NotStarted"});
    controller_->stopPlay();
    QCOMPARE(play.count("stoped:Ok"), 1);
    QCOMPARE(play.log.size(), 2);
}

// Cancelling answers through the cancel callback and leaves the stop callback unused, as the whole
// log shows.
void TestAudioRecorderAndPlayerController::cancelRemovesTheFileAndKeepsTheDeviceActive() {
    const QString path = QStringLiteral("/voice/cancelled.ogg");
    Answers answers;
    startRecord(path, answers);
    QCOMPARE(answers.log, QStringList{"started:Ok"});
    // The file is there as soon as the start has answered, so the later check proves a removal.
    QVERIFY(exists(path));
    controller_->cancelRecord();
    QCOMPARE(answers.log, (QStringList{"started:Ok", "canceled:Ok"}));
    QVERIFY(!exists(path));
    QVERIFY(!recordingBit());
    QVERIFY(!device_->isInputSet());
    QVERIFY(device_->getActive());
}

// The device's first 20 ms of sound cannot have reached the recorder yet: a note kept then
// would have no sound and a length of 0.
void TestAudioRecorderAndPlayerController::stopBeforeAnySoundKeepsNothing() {
    const QString path = QStringLiteral("/voice/at-once.ogg");
    Answers answers;
    startRecord(path, answers);
    controller_->stopRecord();
    // Exactly one answer follows the start, and both outcomes are accepted because the arrival of
    // the first frame is a matter of timing. What is fixed is the pairing: Ok with a file that has
    // a length, GeneralError with no file.
    QCOMPARE(answers.log.size(), 2);
    QCOMPARE(answers.log[0], QStringLiteral("started:Ok"));
    if (answers.log[1] == QStringLiteral("stoped:Ok")) {
        // A frame came in between after all: then it is in the note.
        QVERIFY(AudioUtils::getDuration(container_.file(path)) > 0);
    } else {
        QCOMPARE(answers.log[1], QStringLiteral("stoped:GeneralError"));
        QVERIFY(!exists(path));
    }
    QVERIFY(!recordingBit());
    QVERIFY(!device_->isInputSet());
}

void TestAudioRecorderAndPlayerController::secondRecordingKeepsTheFirst() {
    Answers both;
    controller_->startRecord(QStringLiteral("/voice/first.ogg"), both.delegate("first started"),
                             both.delegate("first stoped"), both.delegate("first canceled"));
    // Without sound the first note would not be kept, and its stop would answer GeneralError in
    // place of the Ok expected below.
    waitForSound();
    controller_->startRecord(QStringLiteral("/voice/second.ogg"), both.delegate("second started"),
                             both.delegate("second stoped"), both.delegate("second canceled"));
    // The order matters: the running note is finished through its own stop callback before the new
    // one reports its start. It counts as stopped and not as canceled.
    QCOMPARE(both.log, (QStringList{"first started:Ok", "first stoped:Ok", "second started:Ok"}));
    QVERIFY(recordingBit());
    // Kept and complete: its comments were written.
    QCOMPARE(AudioUtils::getAudioLevels(container_.file("/voice/first.ogg")).size(), 60);
    // The second note needs sound of its own, for the same reason as the first.
    waitForSound();
    controller_->stopRecord();
    QCOMPARE(both.log.last(), QStringLiteral("second stoped:Ok"));
    QVERIFY(exists("/voice/first.ogg") && exists("/voice/second.ogg"));
}

// A playback pushed out by another ends with Interrupted, while one ended by stopPlay() ends with
// Ok. Both cases appear in the one log.
void TestAudioRecorderAndPlayerController::newPlaybackInterruptsTheRunningOne() {
    Answers both;
    controller_->startPlay(kTone, both.delegate("first started"), both.delegate("first stoped"),
                           both.progressDelegate());
    QTRY_VERIFY_WITH_TIMEOUT(!both.progress.isEmpty(), 30000);
    controller_->startPlay(kTone, both.delegate("second started"), both.delegate("second stoped"),
                           {});
    QCOMPARE(both.log,
             (QStringList{"first started:Ok", "first stoped:Interrupted", "second started:Ok"}));
    // Taken with no events run since the second start. The second playback has no progress
    // callback, so a later growth of this number could only come from the first one's callback.
    const int heard = both.progress.size();
    QVERIFY(playingBit());
    QVERIFY(controller_->getCurrentPlayingInfo().isPlaying);
    // At 16 samples per millisecond, as in the seek test, 3200 samples are 200 ms: time enough for
    // a stray progress report to show.
    QTRY_VERIFY_WITH_TIMEOUT(controller_->player_->playedSamples() > 3200, 30000);
    QCOMPARE(both.progress.size(), heard);
    controller_->stopPlay();
    QCOMPARE(both.log.last(), QStringLiteral("second stoped:Ok"));
    QVERIFY(!playingBit());
    QVERIFY(!device_->isOutputSet());
    QVERIFY(!device_->getActive());
}

// A refused resume must not disturb the playback, and a pause is no end: the playing bit goes off,
// but the stop callback stays unanswered to the last line.
void TestAudioRecorderAndPlayerController::pauseAndResumeAnswerDuringTheirCalls() {
    Answers play;
    startPlay(kTone, play);
    QCOMPARE(play.log, QStringList{"started:Ok"});

    Answers control;
    // Resuming a running playback answers NotPaused; with no playback at all the answer is
    // NotStarted, as answersWithNothingRunning() checks.
    controller_->resumePlay(control.delegate("resumed"));
    QCOMPARE(control.log, QStringList{"resumed:NotPaused"});
    QVERIFY(playingBit());

    controller_->pausePlay(control.delegate("paused"));
    QCOMPARE(control.log.last(), QStringLiteral("paused:Ok"));
    QVERIFY(!playingBit());
    QVERIFY(controller_->getCurrentPlayingInfo().isPaused);

    controller_->resumePlay(control.delegate("resumed"));
    QCOMPARE(control.log.last(), QStringLiteral("resumed:Ok"));
    QVERIFY(playingBit());
    QVERIFY(!controller_->getCurrentPlayingInfo().isPaused);
    QCOMPARE(control.log.size(), 3);
    QCOMPARE(play.log, QStringList{"started:Ok"});
}

void TestAudioRecorderAndPlayerController::seekGoesToTheShareOfTheDuration_data() {
    QTest::addColumn<int>("packets");
    QTest::addColumn<QByteArray>("duration");
    QTest::addColumn<float>("progress");
    QTest::addColumn<int>("expectedMs");

    // 150 packets of 20 ms make 3000 ms, and 40 percent of that is 1200 ms.
    QTest::newRow("40 of 3000 ms") << 150 << QByteArray("0000003000") << 40.0f << 1200;
    QTest::newRow("50 of 12000 ms") << 600 << QByteArray("0000012000") << 50.0f << 6000;
    // The fraction of the percentage counts: 25.5 percent of 1000 ms is 255 ms, where a whole 25
    // would give 250.
    QTest::newRow("25.5 of 1000 ms") << 50 << QByteArray("0000001000") << 25.5f << 255;
    // The sound is 1000 ms long, but without a DURATION comment there is nothing to take 80
    // percent of, and the seek goes to the start.
    QTest::newRow("no duration comment") << 50 << QByteArray() << 80.0f << 0;
}

// The device closed first, so that no pull moves the position between the seek and its reading.
void TestAudioRecorderAndPlayerController::seekGoesToTheShareOfTheDuration() {
    QFETCH(int, packets);
    QFETCH(QByteArray, duration);
    QFETCH(float, progress);
    QFETCH(int, expectedMs);

    // The row's name is part of the path, so each row plays a file of its own.
    const QString path = QStringLiteral("/voice/seek-%1.ogg").arg(QTest::currentDataTag());
    QVERIFY(writeTone(path, packets, duration));
    Answers play;
    startPlay(path, play);
    QCOMPARE(play.log, QStringList{"started:Ok"});
    // The position has to leave 0 before the seek; otherwise the row that expects 0 would pass
    // without a seek.
    QTRY_VERIFY_WITH_TIMEOUT(controller_->player_->playedSamples() > 0, 30000);
    device_->setActive(false, false);
    controller_->seekPlay(progress);
    // The position is counted in samples at 16 per millisecond: 1200 ms are 19200 samples.
    QCOMPARE(controller_->player_->playedSamples(), unsigned(expectedMs * 16));
}

void TestAudioRecorderAndPlayerController::answersWithNothingRunning() {
    Answers answers;
    controller_->pausePlay(answers.delegate("paused"));
    controller_->resumePlay(answers.delegate("resumed"));
    // The loudspeaker request is answered even with nothing playing, unlike pause and resume,
    // which report NotStarted.
    controller_->setPlayLoudSpeaker(true, CoreApi::SpeakerSet(DirectDelivery, [&](bool set) {
                                        answers.log << QStringLiteral("set:%1").arg(set);
                                    }));
    QCOMPARE(answers.log, (QStringList{"paused:NotStarted", "resumed:NotStarted", "set:1"}));
    // No pending callback: the stops answer nothing and clear the bits.
    state_->setPlayingAudioMsgState(true);
    state_->setRecordingAudioMsgState(true);
    // The bits were set by hand just before, so finding them cleared shows that the stops do it
    // even without a recording or playback to end.
    controller_->stopPlay();
    controller_->stopRecord();
    controller_->cancelRecord();
    QVERIFY(!playingBit());
    QVERIFY(!recordingBit());
    QCOMPARE(answers.log.size(), 3);
    const CoreApi::CurrentPlayingInfo info = controller_->getCurrentPlayingInfo();
    QVERIFY(info.fileName.isEmpty() && !info.isPlaying && !info.isPaused && info.progress == 0);
}

void TestAudioRecorderAndPlayerController::unplayableFilesAnswerGeneralError_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("bytes");
    // A file that exists but holds no audio, beside the two rows where there is no file to open.
    QTest::newRow("text") << "/voice/text.ogg" << QByteArray("not a voice message at all");
    QTest::newRow("missing") << "/voice/missing.ogg" << QByteArray();
    QTest::newRow("empty name") << "" << QByteArray();
}

void TestAudioRecorderAndPlayerController::unplayableFilesAnswerGeneralError() {
    QFETCH(QString, path);
    QFETCH(QByteArray, bytes);
    // Empty bytes mean that no file is written, which is what the missing and the nameless rows
    // need.
    if (!bytes.isEmpty()) QVERIFY(container_.put(path, bytes));
    Answers play;
    startPlay(path, play);
    QCOMPARE(play.log, QStringList{"started:GeneralError"});
    QVERIFY(!playingBit());
    QVERIFY(!controller_->getCurrentPlayingInfo().isPlaying);
    // Nothing was kept for the request: a stop answers nothing.
    controller_->stopPlay();
    QCOMPARE(play.log.size(), 1);
    QVERIFY(play.progress.isEmpty());
}

// A running recording refuses a playback, but not the other way round:
// stopRecordDuringPlaybackLetsItPlayOn() starts a recording under a playback and gets Ok.
void TestAudioRecorderAndPlayerController::playWhileRecordingAnswersBusyOnce() {
    Answers record;
    startRecord(QStringLiteral("/voice/busy-device.ogg"), record);
    // Gives the note some sound, so that the stop below can answer Ok.
    waitForSound();
    Answers play;
    startPlay(kTone, play);
    QCOMPARE(play.log, QStringList{"started:Busy"});
    QVERIFY(!playingBit());
    QVERIFY(recordingBit());
    controller_->stopRecord();
    QCOMPARE(record.log, (QStringList{"started:Ok", "stoped:Ok"}));
    QCOMPARE(play.log.size(), 1);
}

void TestAudioRecorderAndPlayerController::callRefusesVoiceMessages() {
    const Call call = installCall();

    const QString path = QStringLiteral("/voice/during-call.ogg");
    Answers record;
    startRecord(path, record);
    QCOMPARE(record.log, QStringList{"started:Busy"});
    // The refusal comes before a file is made, or leaves none behind.
    QVERIFY(!exists(path));
    QVERIFY(!recordingBit());
    Answers play;
    startPlay(kTone, play);
    QCOMPARE(play.log, QStringList{"started:Busy"});
    QVERIFY(!playingBit());

    // Nothing was kept: the stops answer nothing, and the call keeps the device as it was.
    MonitorRecorder speaker(daemon_.server(), QStringLiteral("spk.monitor"));
    QVERIFY2(speaker.start(), qPrintable(speaker.errorString()));
    controller_->stopPlay();
    controller_->stopRecord();
    controller_->cancelRecord();
    QCOMPARE(record.log.size(), 1);
    QCOMPARE(play.log.size(), 1);
    QVERIFY(device_->getActive());
    QVERIFY(device_->isHighPrioritySet());
    QVERIFY(device_->isInputSet() && device_->isOutputSet());
    // One stream each way: the refused requests opened none beside the call's own.
    QCOMPARE(pulseStreams("sink-inputs"), 1);
    QCOMPARE(pulseStreams("source-outputs"), 1);
    // The open streams alone do not prove that sound still flows, so the call's reader must
    // receive more than 10 further frames.
    const int frames = call.processor->frames();
    QTRY_VERIFY_WITH_TIMEOUT(call.processor->frames() > frames + 10, 30000);
    QVERIFY(speaker.waitForSamples(8000, 30000));
    speaker.stop();
    // 1000 Hz is the call's voice. The refused message would have been heard at 600 Hz.
    QCOMPARE(ToneDetector::strongest(speaker.samples(), kTones).frequency, 1000.0);
}

// A call that displaced a running voice message keeps its objects and its open streams when the
// voice message ends.
void TestAudioRecorderAndPlayerController::endingVoiceMessagesLeavesTheCallAlone() {
    // The playback has to start first, since a running recording would refuse it.
    Answers play;
    startPlay(kTone, play);
    Answers record;
    startRecord(QStringLiteral("/voice/displaced.ogg"), record);
    QCOMPARE(play.log, QStringList{"started:Ok"});
    QCOMPARE(record.log, QStringList{"started:Ok"});
    waitForSound();

    const Call call = installCall();
    // Though the call's objects have taken their places on the device, both stops still answer Ok
    // and clear the bits.
    controller_->stopRecord();
    controller_->stopPlay();
    QCOMPARE(record.log, (QStringList{"started:Ok", "stoped:Ok"}));
    QCOMPARE(play.log, (QStringList{"started:Ok", "stoped:Ok"}));
    QVERIFY(!playingBit() && !recordingBit());
    QVERIFY(device_->getActive());
    removeCall(call);
}

// A call takes the device and the note is stopped before the call's notice is handled: the
// notice, handled once the call is gone, ends neither the next note nor the next playback.
void TestAudioRecorderAndPlayerController::lateCallNoticeLeavesTheNextNoteAlone() {
    Answers play;
    startPlay(kTone, play);
    Answers first;
    startRecord(QStringLiteral("/voice/before-call.ogg"), first);
    waitForSound();
    const Call call = installCall();
    // No events run between installCall() and these stops, so the notice of the call is still
    // waiting when the first note ends.
    controller_->stopRecord();
    controller_->stopPlay();
    removeCall(call);
    // The checks in removeCall() return from that helper only. With the call still installed, the
    // starts below would answer Busy and hide the real failure.
    if (QTest::currentTestFailed()) return;

    Answers again;
    startPlay(kTone, again);
    Answers second;
    startRecord(QStringLiteral("/voice/after-call.ogg"), second);
    QCOMPARE(second.log, QStringList{"started:Ok"});
    QCOMPARE(again.log, QStringList{"started:Ok"});
    // Here the late notice gets its turn, with the new note and the new playback running.
    QCoreApplication::processEvents();
    // New sound after the notice shows that the recorder is still fed, beyond its log being
    // unchanged.
    waitForSound();
    QCOMPARE(second.log, QStringList{"started:Ok"});
    QCOMPARE(again.log, QStringList{"started:Ok"});
    QVERIFY(recordingBit() && playingBit());
    controller_->stopRecord();
    controller_->stopPlay();
    QCOMPARE(second.log, (QStringList{"started:Ok", "stoped:Ok"}));
    QCOMPARE(again.log, (QStringList{"started:Ok", "stoped:Ok"}));
}

// A note recorded while another plays: its stop leaves the device to the playback, which goes on
// to its end.
void TestAudioRecorderAndPlayerController::stopRecordDuringPlaybackLetsItPlayOn() {
    Answers play;
    startPlay(kTone, play);
    Answers record;
    startRecord(QStringLiteral("/voice/under-playback.ogg"), record);
    QCOMPARE(play.log, QStringList{"started:Ok"});
    QCOMPARE(record.log, QStringList{"started:Ok"});
    // The player and the recorder share the device, each in its own direction.
    QVERIFY(device_->isOutputSet() && device_->isInputSet());
    waitForSound();
    controller_->stopRecord();
    QCOMPARE(record.log.last(), QStringLiteral("stoped:Ok"));
    // The same stopRecord() that closes an idle device must leave it open here, because the player
    // is still on it.
    QVERIFY(device_->getActive());
    QVERIFY(!device_->isInputSet());
    QVERIFY(playingBit());
    QTRY_COMPARE_WITH_TIMEOUT(play.log, (QStringList{"started:Ok", "stoped:Ok"}), 30000);
    QVERIFY2(qAbs(play.progress.last() - 1.0f) < 0.05f,
             qPrintable(QString::number(play.progress.last())));
    QVERIFY(!playingBit());
    // With nothing left, a stop closes it.
    controller_->stopPlay();
    QVERIFY(!device_->getActive());
}

void TestAudioRecorderAndPlayerController::deinitialisationDuringRecordingRemovesTheFile() {
    const QString path = QStringLiteral("/voice/partial.ogg");
    Answers answers;
    startRecord(path, answers);
    // Makes sure there is a partial file to remove.
    QVERIFY(exists(path));
    controller_->deinitialize();
    QVERIFY(!exists(path));
    QVERIFY(!recordingBit());
    QVERIFY(!device_->isInputSet());
    // Gives a queued answer the chance to arrive, so that the unchanged log below means the
    // callbacks were dropped and not merely delayed.
    QCoreApplication::processEvents();
    QCOMPARE(answers.log, QStringList{"started:Ok"});
}

void TestAudioRecorderAndPlayerController::deinitialisationSilencesThePlayback() {
    Answers play;
    startPlay(kTone, play);
    // Deinitialises in the middle of a playback that has begun to report, not before its first
    // sound.
    QTRY_VERIFY_WITH_TIMEOUT(!play.progress.isEmpty(), 30000);
    controller_->deinitialize();
    QVERIFY(!device_->isOutputSet());
    QVERIFY(!playingBit());
    // The player has let go of its file too, beyond being off the device.
    QVERIFY(controller_->player_->getCurrentPlayingFile().isEmpty());
    QCoreApplication::processEvents();
    QCOMPARE(play.log, QStringList{"started:Ok"});
}

// Supplies a main() with a QCoreApplication: the tests need an event loop but no display.
QTEST_GUILESS_MAIN(TestAudioRecorderAndPlayerController)
#include "tst_audiorecorderandplayercontroller.moc"
