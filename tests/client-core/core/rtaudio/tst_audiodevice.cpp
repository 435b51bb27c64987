/*
 * Checks which processor and player an audio device keeps, how its mutes, activity flag and
 * processing settings react, and what its processing does to samples. Most tests call a bare
 * AudioInputOutputBase directly; the last one runs a SeamAudioDevice on generated PCM and waits
 * for it in the event loop. The table-driven tests describe slot contents as Kind values, which
 * two helpers turn into objects or empty pointers, so that empty and occupied slots go through the
 * same steps.
 */
#include <QtTest>
#include <memory>

#include "audiotestobjects.h"
#include "core/rtaudio/audioiobase.h"
#include "seamaudiodevice.h"
#include "tonedetector.h"

using CoreApi::AudioInputOutputBase;

namespace {

// What occupies a slot before and what is offered.
enum Kind { None, Low, High };

// None becomes an empty pointer, so a row can start from an empty slot or offer nothing; of the
// other two, High alone sets the priority flag.
std::shared_ptr<RecordingProcessor> makeProcessor(Kind kind) {
    return kind == None ? nullptr : std::make_shared<RecordingProcessor>(kind == High);
}

std::shared_ptr<TonePlayer> makePlayer(Kind kind) {
    return kind == None ? nullptr : std::make_shared<TonePlayer>(0, kind == High);
}

// The size is given in samples, not frames, at two bytes each: 3360 samples make 6720 bytes. The
// phase starts at zero on each call.
QByteArray tonePcm(double frequency, int samples) {
    QByteArray pcm(samples * 2, '\0');
    auto* data = reinterpret_cast<qint16*>(pcm.data());
    for (int i = 0; i < samples; ++i) {
        data[i] = qint16(std::lround(6000 * std::sin(2.0 * M_PI * frequency * i / 16000)));
    }
    return pcm;
}

}  // namespace

// Each test function builds its own device, so nothing carries over between tests or between rows
// of a table.
class TestAudioDevice : public QObject {
    Q_OBJECT
private slots:
    void priorityRule_data();
    void priorityRule();
    void bothAtOnce_data();
    void bothAtOnce();
    void removeTakesBackOnlyTheGivenObject_data();
    void removeTakesBackOnlyTheGivenObject();
    void micMuteReachesTheInstalledProcessor();
    void loudSpeakerChangesNothing();
    void chainSettersFollowTheirRules();
    void chainPassesSilenceThrough();
    void chainOffLeavesSamplesUnchanged();
    void seamDeviceFeedsAndPulls();
};

void TestAudioDevice::priorityRule_data() {
    // Kind travels as int, which QTest can store and print without the enum being declared as a
    // meta type.
    QTest::addColumn<int>("installed");
    QTest::addColumn<int>("offered");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<bool>("callbackCalled");

    const char* names[] = {"none", "low", "high"};
    for (int installed : {None, Low, High}) {
        for (int offered : {None, Low, High}) {
            // Of the nine pairs, low over high is the one refused. Equal priorities replace each
            // other, and offering nothing clears even a high object.
            const bool refused = installed == High && offered == Low;
            // The callback hands back a replaced object, so it is expected when one object takes
            // another's place. "low then high" is accepted with a call; "none then low" and "high
            // then none" are accepted without one.
            const bool called = !refused && installed != None && offered != None;
            QTest::addRow("%s then %s", names[installed], names[offered])
                << installed << offered << !refused << called;
        }
    }
}

// The same rule holds for both slots.
void TestAudioDevice::priorityRule() {
    QFETCH(int, installed);
    QFETCH(int, offered);
    QFETCH(bool, accepted);
    QFETCH(bool, callbackCalled);

    AudioInputOutputBase device;
    const auto firstProcessor = makeProcessor(Kind(installed));
    const auto firstPlayer = makePlayer(Kind(installed));
    // The slots are still empty here, so this install has to succeed for any Kind, an empty
    // pointer included. The braces pass an empty callback.
    QVERIFY(device.setInputProcessor(firstProcessor, {}));
    QVERIFY(device.setPlayer(firstPlayer, {}));

    std::shared_ptr<AudioInputProcessorInterface> replacedProcessor;
    int processorCalls = 0;
    const auto newProcessor = makeProcessor(Kind(offered));
    QCOMPARE(device.setInputProcessor(newProcessor,
                                      [&](std::shared_ptr<AudioInputProcessorInterface> old) {
                                          ++processorCalls;
                                          replacedProcessor = old;
                                      }),
             accepted);
    QCOMPARE(processorCalls, callbackCalled ? 1 : 0);
    if (callbackCalled) QCOMPARE(replacedProcessor, firstProcessor);
    // Once accepted, the slot mirrors the offered pointer, so offering nothing leaves it empty.
    // Once refused, it still holds the first object.
    QCOMPARE(device.isInputSet(), accepted ? bool(newProcessor) : bool(firstProcessor));

    std::shared_ptr<AudioPlayerInterface> replacedPlayer;
    int playerCalls = 0;
    const auto newPlayer = makePlayer(Kind(offered));
    QCOMPARE(device.setPlayer(newPlayer,
                              [&](std::shared_ptr<AudioPlayerInterface> old) {
                                  ++playerCalls;
                                  replacedPlayer = old;
                              }),
             accepted);
    QCOMPARE(playerCalls, callbackCalled ? 1 : 0);
    if (callbackCalled)
        QCOMPARE(replacedPlayer, std::shared_ptr<AudioPlayerInterface>(firstPlayer));
    QCOMPARE(device.isOutputSet(), accepted ? bool(newPlayer) : bool(firstPlayer));
}

void TestAudioDevice::removeTakesBackOnlyTheGivenObject_data() {
    QTest::addColumn<int>("installed");
    QTest::addColumn<bool>("askForInstalled");
    QTest::addColumn<bool>("highPrioritySet");

    QTest::newRow("own voice message") << int(Low) << true << false;
    QTest::newRow("a call displaced it") << int(High) << false << true;
    // The object asked for has the same priority as the installed one but is a different instance,
    // so removal has to go by identity, not by priority.
    QTest::newRow("another voice message") << int(Low) << false << false;
    QTest::newRow("own call") << int(High) << true << true;
    QTest::newRow("empty slot") << int(None) << false << false;
}

// An owner takes back its own processor and player, never the objects that displaced them.
void TestAudioDevice::removeTakesBackOnlyTheGivenObject() {
    QFETCH(int, installed);
    QFETCH(bool, askForInstalled);
    QFETCH(bool, highPrioritySet);

    AudioInputOutputBase device;
    const auto processor = makeProcessor(Kind(installed));
    const auto player = makePlayer(Kind(installed));
    QVERIFY(device.setInputProcessor(processor, {}));
    QVERIFY(device.setPlayer(player, {}));
    QCOMPARE(device.isHighPrioritySet(), highPrioritySet);

    // Without askForInstalled, a new low object that was never installed plays the owner who lost
    // the slot, or never had it.
    const auto ownProcessor = askForInstalled ? processor : makeProcessor(Low);
    const auto ownPlayer = askForInstalled ? player : makePlayer(Low);
    QCOMPARE(device.removeInputProcessor(ownProcessor), askForInstalled);
    QCOMPARE(device.removePlayer(ownPlayer), askForInstalled);
    // A matching request empties the slot. Any other request leaves it as it was, which in the
    // "empty slot" row means still empty.
    QCOMPARE(device.isInputSet(), !askForInstalled && installed != None);
    QCOMPARE(device.isOutputSet(), !askForInstalled && installed != None);
    QCOMPARE(device.isHighPrioritySet(), highPrioritySet && !askForInstalled);
    // An empty pointer names nothing held.
    QVERIFY(!device.removeInputProcessor(nullptr));
    // After a removal, as in the "own call" row, the slot is empty too. A bare pointer comparison
    // would match null with null there and report a removal.
    QVERIFY(!device.removePlayer(nullptr));
}

void TestAudioDevice::bothAtOnce_data() {
    QTest::addColumn<int>("installed");
    QTest::addColumn<int>("processor");
    QTest::addColumn<int>("player");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("call pair over a voice message") << int(Low) << int(High) << int(High) << true;
    // Equal priority is no obstacle: a new call pair may replace the pair of another call.
    QTest::newRow("call pair over a call") << int(High) << int(High) << int(High) << true;
    QTest::newRow("call pair into empty slots") << int(None) << int(High) << int(High) << true;
    // Each row from here on spoils one half of the pair, and that has to refuse the whole pair
    // even though the other half is high.
    QTest::newRow("low player") << int(None) << int(High) << int(Low) << false;
    QTest::newRow("low processor") << int(Low) << int(Low) << int(High) << false;
    QTest::newRow("no player") << int(Low) << int(High) << int(None) << false;
    QTest::newRow("no processor") << int(None) << int(None) << int(High) << false;
}

void TestAudioDevice::bothAtOnce() {
    QFETCH(int, installed);
    QFETCH(int, processor);
    QFETCH(int, player);
    QFETCH(bool, accepted);

    AudioInputOutputBase device;
    const auto oldProcessor = makeProcessor(Kind(installed));
    const auto oldPlayer = makePlayer(Kind(installed));
    device.setInputProcessor(oldProcessor, {});
    device.setPlayer(oldPlayer, {});

    // Lists rather than single pointers, so a callback that runs twice or hands over an empty
    // pointer shows up in the size.
    QList<std::shared_ptr<AudioInputProcessorInterface>> processorsReplaced;
    QList<std::shared_ptr<AudioPlayerInterface>> playersReplaced;
    const auto newProcessor = makeProcessor(Kind(processor));
    const auto newPlayer = makePlayer(Kind(player));
    QCOMPARE(device.setInputProcessorAndPlayer(
                 newProcessor,
                 [&](std::shared_ptr<AudioInputProcessorInterface> p) { processorsReplaced << p; },
                 newPlayer, [&](std::shared_ptr<AudioPlayerInterface> p) { playersReplaced << p; }),
             accepted);
    if (!accepted) {
        // Nothing installed, nothing told.
        QVERIFY(processorsReplaced.isEmpty() && playersReplaced.isEmpty());
        // In rows that start empty, such as "low player", installing just the acceptable half
        // would turn one of these two flags true.
        QCOMPARE(device.isInputSet(), bool(oldProcessor));
        QCOMPARE(device.isOutputSet(), bool(oldPlayer));
        // The old objects still hold their slots: clearing them hands them back to nobody.
        return;
    }
    // Filling an empty slot replaces nothing, so the callback stays silent there, as with the
    // single setters.
    QCOMPARE(processorsReplaced.size(), oldProcessor ? 1 : 0);
    QCOMPARE(playersReplaced.size(), oldPlayer ? 1 : 0);
    if (oldProcessor) QCOMPARE(processorsReplaced.first(), oldProcessor);
    if (oldPlayer)
        QCOMPARE(playersReplaced.first(), std::shared_ptr<AudioPlayerInterface>(oldPlayer));
    // The call pair now refuses a voice message.
    QVERIFY(!device.setInputProcessor(makeProcessor(Low), {}));
    QVERIFY(!device.setPlayer(makePlayer(Low), {}));
    // Clearing always works and tells nobody.
    bool told = false;
    // An empty pointer gets past the high pair that has just refused low objects. The pair is
    // dropped without being handed to the callback.
    QVERIFY(device.setInputProcessor(nullptr, [&](auto) { told = true; }));
    QVERIFY(device.setPlayer(nullptr, [&](auto) { told = true; }));
    QVERIFY(!told);
    QVERIFY(!device.isInputSet() && !device.isOutputSet());
}

void TestAudioDevice::micMuteReachesTheInstalledProcessor() {
    AudioInputOutputBase device;
    const auto first = std::make_shared<RecordingProcessor>();
    device.setInputProcessor(first, {});
    device.setMicMuted(true);
    QVERIFY(first->micMuted());
    // A processor installed later is not told; whoever installs it sets the mute again.
    const auto second = std::make_shared<RecordingProcessor>();
    device.setInputProcessor(second, {});
    QVERIFY(!second->micMuted());

    // The temporary mute mutes the microphone and the player, and gives the mute back.
    const auto player = std::make_shared<TonePlayer>();
    device.setPlayer(player, {});
    // Start from an unmuted microphone, so that ending the temporary mute has an unmuted state to
    // return to.
    device.setMicMuted(false);
    device.setTmpMuteMode(true);
    QVERIFY(second->micMuted());
    QVERIFY(player->tmpMuted);
    device.setTmpMuteMode(false);
    QVERIFY(!second->micMuted());
    QVERIFY(!player->tmpMuted);
}

void TestAudioDevice::loudSpeakerChangesNothing() {
    AudioInputOutputBase device;
    device.setLoudSpeaker(true);
    QVERIFY(!device.getLoudSpeaker());
    QCOMPARE(device.audioPathDelay(), 1280);
    QVERIFY(!device.getActive());
    // The two arguments differ in both calls, which shows that getActive() follows the first one.
    device.setActive(true, false);
    QVERIFY(device.getActive());
    device.setActive(false, true);
    QVERIFY(!device.getActive());
}

void TestAudioDevice::chainSettersFollowTheirRules() {
    AudioInputOutputBase device;
    // This is a snapshot, not a live view, so it is read again after setters before their effect
    // is checked.
    AudioInputOutputBase::ProcessingSettings s = device.processingSettings();
    // Built and configured, but off.
    QVERIFY(!s.processingEnabled && !s.echoEnabled && !s.gainControlEnabled &&
            !s.noiseSuppressionEnabled);
    QCOMPARE(s.echoSuppressionMode, 1);
    QVERIFY(s.echoDelayLogging);
    QCOMPARE(s.gainTargetLevelDbfs, 3);
    QCOMPARE(s.gainCompressionDb, 9);
    QVERIFY(s.gainLimiter);
    QVERIFY(s.gainAdaptiveDigital);
    QVERIFY(s.hasNoiseSuppressor);

    // The last argument turns the limiter off: passing true here makes gainLimiter false.
    device.setAGCParams(true, 6, 12, true);
    s = device.processingSettings();
    QVERIFY(s.gainControlEnabled && s.processingEnabled);
    QCOMPARE(s.gainTargetLevelDbfs, 6);
    QCOMPARE(s.gainCompressionDb, 12);
    QVERIFY(!s.gainLimiter);
    // On again: the first levels stay.
    device.setAGCParams(true, 9, 20, false);
    s = device.processingSettings();
    QCOMPARE(s.gainTargetLevelDbfs, 6);
    QCOMPARE(s.gainCompressionDb, 12);
    // The limiter is kept as well: false in the second call would ask for it to be on, yet it
    // stays off.
    QVERIFY(!s.gainLimiter);

    device.setEchoParams(true, 2, false, false);
    QCOMPARE(device.processingSettings().echoSuppressionMode, 2);
    // Switching echo off keeps its mode; processing stays on while another stage is.
    device.setEchoParams(false, 0, true, true);
    s = device.processingSettings();
    QVERIFY(!s.echoEnabled);
    QCOMPARE(s.echoSuppressionMode, 2);
    // Gain control, on since the first setAGCParams() call, is the stage that keeps processing
    // enabled here.
    QVERIFY(s.processingEnabled);

    // Noise suppression goes on before gain control goes off, so one stage is enabled at every
    // step and processing must not drop out in between.
    device.setDenoiseEnabled(true);
    device.setAGCParams(false, 0, 0, false);
    s = device.processingSettings();
    QVERIFY(s.noiseSuppressionEnabled && !s.gainControlEnabled && s.processingEnabled);
    device.setDenoiseEnabled(false);
    // Echo and gain control are already off, so this removes the last stage and the overall flag
    // has to go with it.
    QVERIFY(!device.processingSettings().processingEnabled);
}

void TestAudioDevice::chainPassesSilenceThrough() {
    AudioInputOutputBase device;
    device.setActive(true, true);
    device.setEchoParams(true, 1, true, true);
    device.setAGCParams(true, 3, 9, false);
    device.setDenoiseEnabled(true);
    QVERIFY(device.processingSettings().processingEnabled);

    const short zeros[160] = {};
    const float floatZeros[160] = {};
    // A half is 160 samples, 10 ms at 16000 Hz. Many passes give the stages time to adapt, and
    // their output must stay exactly zero throughout.
    for (int half = 0; half < 200; ++half) {
        // Half of the time with a far-end half to cancel.
        if (half % 2 == 0) device.updateEchoBuffer(zeros, 160);
        // Ten samples beyond the half act as a guard. The fill value is not zero, so an output
        // that was never written fails the silence check as well.
        short out[170];
        std::fill(std::begin(out), std::end(out), short(0x5555));
        device.preprocess(zeros, out);
        for (int i = 0; i < 160; ++i) QCOMPARE(int(out[i]), 0);
        // Exactly 160 samples are written.
        for (int i = 160; i < 170; ++i) QCOMPARE(out[i], short(0x5555));

        // The float overload goes through the same checks on the same device, with 7.0 as its
        // guard value.
        float floats[170];
        std::fill(std::begin(floats), std::end(floats), 7.0f);
        device.preprocess(floatZeros, floats);
        for (int i = 0; i < 160; ++i) QCOMPARE(floats[i], 0.0f);
        for (int i = 160; i < 170; ++i) QCOMPARE(floats[i], 7.0f);
    }
}

void TestAudioDevice::chainOffLeavesSamplesUnchanged() {
    AudioInputOutputBase device;
    short in[160];
    // The ramp runs from -32768 at index 0 to 32263 at index 159. Index 1 is then set to 32767, so
    // both ends of the 16-bit range are covered.
    for (int i = 0; i < 160; ++i) in[i] = short(i * 409 - 32768);
    in[1] = 32767;
    short out[160];
    device.preprocess(in, out);
    for (int i = 0; i < 160; ++i) QCOMPARE(out[i], in[i]);
}

void TestAudioDevice::seamDeviceFeedsAndPulls() {
    // 10.5 frames of 440 Hz: the last frame is padded with silence.
    const QByteArray pcm = tonePcm(440, 3360);
    SeamAudioDevice device(pcm);
    const auto processor = std::make_shared<RecordingProcessor>();
    // The player's 700 Hz differs from the 440 Hz input, so microphone samples leaking into the
    // output could be told apart.
    const auto player = std::make_shared<TonePlayer>(700);
    // Both objects are in place before the device is activated, so the first frame and the first
    // pull already find them.
    device.setInputProcessor(processor, {});
    device.setPlayer(player, {});
    device.setActive(true, false);
    QTRY_VERIFY(device.inputFinished());
    // 3200 samples are ten pulls of 320, enough to judge the tone.
    QTRY_VERIFY(device.played().size() >= 3200);
    device.setActive(false, false);
    // Read after the device is stopped, so the count can serve both for the size check and as the
    // reference for the idle check at the end.
    const int pulls = player->pulls();
    QCOMPARE(device.played().size(), pulls * 320);

    // 3360 samples are 10.5 frames of 320, which makes eleven full-sized calls and 3520 samples in
    // all.
    QCOMPARE(processor->counts(), QVector<int>(11, 320));
    const QVector<qint16> fed = processor->samples();
    // The comparison covers the length of the input alone; the 160 samples of padding behind it
    // are checked next.
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(fed.constData()), pcm.size()), pcm);
    QVERIFY(std::all_of(fed.begin() + 3360, fed.end(), [](qint16 s) { return s == 0; }));
    // 440 Hz stands for the input and 1000 Hz is in neither signal, so 700 Hz has to win against
    // both.
    const ToneDetector::Result heard = ToneDetector::strongest(device.played(), {440, 700, 1000});
    QCOMPARE(heard.frequency, 700.0);
    QVERIFY(heard.margin > 100);

    // Inactive: no more frames.
    device.setInput(pcm);
    // That nothing happens can only be shown by waiting: 100 ms is the length of five frames, and
    // the new input would give an active device something to feed.
    QTest::qWait(100);
    QCOMPARE(processor->frames(), 11);
    QCOMPARE(player->pulls(), pulls);
}

// The main function without a GUI still creates a core application, whose event loop the QTRY
// checks and qWait() run.
QTEST_GUILESS_MAIN(TestAudioDevice)
#include "tst_audiodevice.moc"
