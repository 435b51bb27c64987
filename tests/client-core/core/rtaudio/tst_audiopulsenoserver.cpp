/*
 * Points the sound server address at a socket path in a temporary directory where nothing listens,
 * then checks how the audio backend and the voice message controller behave when no device can be
 * opened. Each test builds its own backend after initTestCase() has set the environment. The voice
 * message tests put a controller on top of that backend and collect its callbacks in a list of
 * strings. They then check that the device, the application state and the callback list all agree
 * that nothing started.
 */
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "../coretesthelpers.h"
#include "core/components/corestategeneratedinterface.h"
#include "core/components/statedispatcher.h"
#include "core/controllers/audiorecorderandplayercontroller.h"
#include "core/rtaudio/audioinputoutputinterface.h"
#include "core/rtaudio/audioinputoutputpulse.h"
#include "core/rtaudio/rtaudiobackend.h"
#include "voicemessagetestsupport.h"

using Result = CoreApi::AudioRecorderAndPlayerResult;

// No server where the environment points: the process's connection fails once, and every
// activation after it fails too, leaving the device inactive.
class TestAudioPulseNoServer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void activationFailsAndSaysWhy();
    void voiceMessageRecordingFails();
    void voiceMessagePlaybackFails();

private:
    // Holds the socket and cookie paths. It lives as long as the test object, so the paths stay
    // valid for every test function.
    QTemporaryDir dir_;
};

void TestAudioPulseNoServer::initTestCase() {
    QVERIFY(dir_.isValid());
    // The environment has to be in place before any test creates a backend, because the client
    // library takes its server, devices and cookie from these variables when it connects.
    qputenv("PULSE_SERVER", ("unix:" + dir_.filePath(QStringLiteral("native"))).toUtf8());
    qputenv("PULSE_SINK", "spk");
    qputenv("PULSE_SOURCE", "mic.monitor");
    qputenv("PULSE_COOKIE", dir_.filePath(QStringLiteral("cookie")).toUtf8());
}

void TestAudioPulseNoServer::activationFailsAndSaysWhy() {
    // Capture starts before the backend is created, so a connection failure logged during creation
    // is caught as well as one logged during activation.
    coretest::LogCapture log(coretest::LogCapture::AllLines);
    const std::shared_ptr<AudioInputOutputInterface> device = createRtAudioBackend(nullptr);
    // The second round shows that a failed activation can be repeated: it fails again with its own
    // log line and does not report a device as active.
    for (int attempt = 0; attempt < 2; ++attempt) {
        device->setActive(true, false);
        QVERIFY(!device->getActive());
    }
    const QString lines = log.all();
    QVERIFY2(lines.contains(QStringLiteral("PULSE\tPulseContext: failed to connect to the server")),
             qPrintable(lines));
    // One line for each of the two attempts. A count of 1 would mean that one activation gave up
    // without saying why.
    QCOMPARE(lines.count(QStringLiteral("PULSE\topen: failed to open input/output: no context")),
             2);
    // Nothing to list either.
    auto* pulse = static_cast<AudioInputOutputPulse*>(device.get());
    // The static_cast above does no check at run time, so this part holds only while
    // createRtAudioBackend() returns the Pulse implementation.
    QVERIFY(pulse->getDeviceNames(AudioInputOutputPulse::Playback).isEmpty());
    QVERIFY(!pulse->containsDeviceName(QStringLiteral("spk"), AudioInputOutputPulse::Playback));
    // No server was started for it.
    QVERIFY(!QFileInfo::exists(dir_.filePath(QStringLiteral("native"))));
}

// With nothing to capture from, a recording does not pretend to run: it would send an empty
// note.
void TestAudioPulseNoServer::voiceMessageRecordingFails() {
    voicetest::Container container;
    QVERIFY(container.isCreated());
    const auto state = std::make_shared<CoreApi::StateDispatcher>(nullptr);
    const std::shared_ptr<AudioInputOutputInterface> device = createRtAudioBackend(nullptr);
    AudioRecorderAndPlayerController controller(nullptr, device, container.fileSystem(), state);
    QVERIFY(controller.initialize());
    const QString path = QStringLiteral("/voice/nothing.ogg");
    QStringList answers;
    // Builds one callback per event, each adding "name:result" to the shared list. The name is
    // captured by value because the argument is gone by the time the callback runs; the list is
    // captured by reference so that all three callbacks write to the same one.
    const auto answer = [&answers](const QString& name) {
        return Delegate<Result>(DirectDelivery, [&answers, name](Result result) {
            QString printed;
            // The temporary QDebug writes its buffer out when it is destroyed at the end of this
            // statement, so the string is complete on the next line. nospace() keeps a trailing
            // blank out of the comparison.
            QDebug(&printed).nospace() << result;
            answers << name + ':' + printed;
        });
    };
    controller.startRecord(path, answer("started"), answer("stoped"), answer("canceled"));
    // No event loop runs between the call and this check, so the failure has to be delivered
    // before startRecord() returns. The list also shows that neither the stop nor the cancel
    // callback fired.
    QCOMPARE(answers, QStringList{"started:GeneralError"});
    // A failed start leaves no trace in three places: no file in the container, no input on the
    // device and no recording state.
    QVERIFY(!container.fileSystem()->fileExist(path));
    QVERIFY(!device->isInputSet());
    QVERIFY(!state->getCurrentState()->isRecordingAudioMsgState());
    // Nothing is left running to stop.
    controller.stopRecord();
    // The list is unchanged, so stopping after a failed start gives no second answer.
    QCOMPARE(answers, QStringList{"started:GeneralError"});
    controller.deinitialize();
}

// Nothing would ask the player for sound: a playback said to run would stay "playing" for good.
void TestAudioPulseNoServer::voiceMessagePlaybackFails() {
    voicetest::Container container;
    QVERIFY(container.isCreated());
    const QString path = QStringLiteral("/voice/tone.ogg");
    // A well-formed message of 50 packets of 20 ms, one second of tone, so that the failure below
    // comes from the device and not from the file.
    QVERIFY(voicetest::writeMessage(container.file(path), voicetest::tonePackets(50, 600)));
    const auto state = std::make_shared<CoreApi::StateDispatcher>(nullptr);
    const std::shared_ptr<AudioInputOutputInterface> device = createRtAudioBackend(nullptr);
    AudioRecorderAndPlayerController controller(nullptr, device, container.fileSystem(), state);
    QVERIFY(controller.initialize());
    QStringList answers;
    const auto answer = [&answers](const QString& name) {
        return Delegate<Result>(DirectDelivery, [&answers, name](Result result) {
            QString printed;
            QDebug(&printed).nospace() << result;
            answers << name + ':' + printed;
        });
    };
    controller.startPlay(path, answer("started"), answer("stoped"),
                         CoreApi::ProgressChanged(DirectDelivery, [](float) {}));
    // As with recording, the answer arrives within the call, and it is the start callback that
    // carries the error.
    QCOMPARE(answers, QStringList{"started:GeneralError"});
    // The device, the shared state and the controller's own playing info are checked separately,
    // since a leftover in any one of them would show a playback that does not exist.
    QVERIFY(!device->isOutputSet());
    QVERIFY(!state->getCurrentState()->isPlayingAudioMsgState());
    QVERIFY(!controller.getCurrentPlayingInfo().isPlaying);
    // Nothing is left running to stop: its stop callback was never kept.
    controller.stopPlay();
    QCOMPARE(answers, QStringList{"started:GeneralError"});
    controller.deinitialize();
    // The file is the user's message and stays.
    QVERIFY(container.fileSystem()->fileExist(path));
}

QTEST_GUILESS_MAIN(TestAudioPulseNoServer)
#include "tst_audiopulsenoserver.moc"
