/*
 * Plays small Ogg Opus files, built from synthetic tones, and checks that AudioPlayerOggOpusFile
 * hands on their decoded samples complete and in order, with the expected length, progress and end
 * reports. Packets are encoded here, written into a shared container, then played either through a
 * SeamAudioDevice or by calling needSamples straight from the test. The reference is
 * AudioUtils::getPCM on the same file, compared once silent frames are taken out. Refills run from
 * the event loop, so it has to turn between pulls or the player runs dry.
 */
#include <QtTest>
#include <cmath>
#include <thread>

#include "core/rtaudio/audioplayeroggopusfile.h"
#include "core/utils/audio_utils.h"
#include "seamaudiodevice.h"
#include "tonedetector.h"
#include "voicemessagetestsupport.h"

using CoreApi::AudioUtils;
using namespace voicetest;

namespace {

// 3 s: 440 Hz, then 880 Hz from 1.5 s, encoded as the recorder does.
QList<QByteArray> twoTonePackets() {
    int error = 0;
    OpusEncoder* encoder = opus_encoder_create(kRate, 1, OPUS_APPLICATION_VOIP, &error);
    QList<QByteArray> packets;
    // A missing encoder gives an empty list and a failed encode a shorter one. initTestCase
    // notices both, as it asks for exactly 150 packets.
    if (encoder == nullptr) return packets;
    opus_encoder_ctl(encoder, OPUS_SET_BITRATE(40000));
    short frame[kFrame];
    unsigned char out[4000];
    for (int n = 0; n < 150; ++n) {
        const double frequency = n < 75 ? 440 : 880;
        for (int i = 0; i < kFrame; ++i) {
            // The sample index counts from the start of the file, not of the frame, so the sine
            // runs on across packets. The change of tone is smooth too: at 1.5 s, 440 Hz has made
            // 660 whole cycles and 880 Hz 1320, so both are at phase zero.
            frame[i] = short(16383 * std::sin(2 * M_PI * frequency * (n * kFrame + i) / kRate));
        }
        const int size = opus_encode(encoder, frame, kFrame, out, sizeof(out));
        if (size <= 0) break;
        packets << QByteArray(reinterpret_cast<const char*>(out), size);
    }
    opus_encoder_destroy(encoder);
    return packets;
}

// Result of a run of needSamples calls. The two counts are independent: idleFrames follows the
// flag the player sets, silentFrames the samples themselves, so a frame that is silent because a
// refill is still queued need not be idle.
struct Pulled {
    QVector<qint16> samples;
    int idleFrames = 0;
    int silentFrames = 0;
};

// Pulls frames as the device does, letting the player's queued refills run between them.
Pulled pull(AudioPlayerOggOpusFile& player, int frames) {
    Pulled out;
    for (int n = 0; n < frames; ++n) {
        bool idle = false;
        const short* samples = player.needSamples(kFrame, &idle);
        bool silent = true;
        for (int i = 0; i < kFrame; ++i) {
            // Copied before the event loop turns and before the next needSamples call, so the test
            // does not depend on how long the returned pointer stays valid.
            out.samples << samples[i];
            silent = silent && samples[i] == 0;
        }
        out.idleFrames += idle ? 1 : 0;
        out.silentFrames += silent ? 1 : 0;
        QCoreApplication::processEvents();
    }
    return out;
}

// The frames that carry sound: what a player gave between its refills.
QVector<qint16> withoutSilentFrames(const QVector<qint16>& samples) {
    QVector<qint16> out;
    // Works on whole frames: one nonzero sample keeps all kFrame samples, and a tail shorter than
    // kFrame is left out. A gap of whole frames therefore vanishes from a comparison, while zeros
    // put inside a sounding frame stay and make it fail. This suits tones, which have no silent
    // frames of their own.
    for (int at = 0; at + kFrame <= samples.size(); at += kFrame) {
        const auto begin = samples.begin() + at;
        if (std::any_of(begin, begin + kFrame, [](qint16 s) { return s != 0; })) {
            out += samples.mid(at, kFrame);
        }
    }
    return out;
}

QVector<qint16> toVector(const QList<short>& samples) {
    return QVector<qint16>(samples.begin(), samples.end());
}

const QList<double> kTones{440, 880};

}  // namespace

class TestAudioPlayerOggOpusFile : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before the other slots and skips them if it fails, so they can rely on the
    // two-tone file being there.
    void initTestCase();
    void playsTheWholeFileThroughTheDevice();
    void seekCarriesOnFromTheTarget();
    void stopDuringPlayback();
    void pauseGivesSilenceAndResumes();
    void fileWithoutComments();
    void statedLengthIsTheAudios_data();
    void statedLengthIsTheAudios();
    void damagedFilesEndInFailure_data();
    void damagedFilesEndInFailure();
    void startRefusesWhatDoesNotPlay();
    void packetsLargerThanTheRing();

private:
    Container container_;
    // Written once in initTestCase and only read afterwards. Tests that need other contents write
    // to paths of their own.
    const QString tones_ = QStringLiteral("/voice/tones.opus");
};

void TestAudioPlayerOggOpusFile::initTestCase() {
    QVERIFY(container_.isCreated());
    const QList<QByteArray> packets = twoTonePackets();
    // 150 packets of 20 ms make the 3 s stated in DURATION, which is in milliseconds.
    QCOMPARE(packets.size(), 150);
    QVERIFY(writeMessage(container_.file(tones_), packets, {},
                         {{"METER", sampleMeter()}, {"DURATION", "0000003000"}}));
}

// Every decoded sample reaches the device, the first 120 ms and the last included.
void TestAudioPlayerOggOpusFile::playsTheWholeFileThroughTheDevice() {
    SeamAudioDevice device;
    const auto player = std::make_shared<AudioPlayerOggOpusFile>();
    // Both spies are attached before start, so no signal of the run can be missed.
    QSignalSpy finished(player.get(), &AudioPlayerOggOpusFile::finished);
    QSignalSpy progress(player.get(), &AudioPlayerOggOpusFile::progressChanged);
    QVERIFY(!player->isHighPriority());
    QVERIFY(player->start(container_.ownFile(tones_)));
    QCOMPARE(player->getDuration(), 3000);
    QCOMPARE(player->getMeterResult(), sampleMeter());
    QCOMPARE(player->getCurrentPlayingFile(), tones_);
    QVERIFY(device.setPlayer(player, {}));
    device.setActive(true, false);
    // The wait also turns the event loop, which the player's refills need.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
    // A few pulls more: they end nothing again.
    const int pulled = device.played().size();
    QTRY_VERIFY_WITH_TIMEOUT(device.played().size() >= pulled + 5 * kFrame, 30000);
    device.setActive(false, false);
    QCOMPARE(finished.count(), 1);
    // The first value is success, false for the damaged files below. The second is false when
    // playback ends by itself and true in the tests that call stop.
    QCOMPARE(finished[0], QVariantList({true, false}));

    const QVector<qint16> expected = toVector(AudioUtils::getPCM(container_.file(tones_)));
    QCOMPARE(expected.size(), 150 * kFrame);
    QCOMPARE(withoutSilentFrames(device.played()), expected);
    // 150 frames of 320 samples, which is 3 s at 16 kHz. Silent frames given while waiting for a
    // refill or after the end are not counted.
    QCOMPARE(player->playedSamples(), 48000u);
    // One report for each sounding frame. Starting from 0, each has to be greater than the one
    // before, so a repeated value fails as well as a falling one.
    QCOMPARE(progress.count(), 150);
    QCOMPARE(progress.last().at(0).toFloat(), 1.0f);
    QCOMPARE(player->getProgress(), 1.0f);
    float previous = 0;
    for (const QVariantList& value : progress) {
        QVERIFY(value.at(0).toFloat() > previous);
        previous = value.at(0).toFloat();
    }
    // The end clears the file name and the meter, while the progress stays at 1.
    QCOMPARE(player->getCurrentPlayingFile(), QString());
    QCOMPARE(player->getMeterResult(), QByteArray());
}

void TestAudioPlayerOggOpusFile::seekCarriesOnFromTheTarget() {
    AudioPlayerOggOpusFile player;
    QVERIFY(player.start(container_.ownFile(tones_)));
    // 20 frames are 400 ms, well inside the 440 Hz half.
    const Pulled start = pull(player, 20);
    QCOMPARE(ToneDetector::strongest(start.samples, kTones).frequency, 440.0);

    QVERIFY(player.seek(1500));
    // The position moves with the seek itself, before a frame is pulled: 1500 ms at 16 samples per
    // millisecond is 24000.
    QCOMPARE(player.playedSamples(), 24000u);
    // The audio decoded before the seek is dropped: the refill starts at the target.
    const Pulled after = pull(player, 12);
    // Up to two of the 12 frames may be silent while the queued refill is awaited, which leaves at
    // least the 10 sounding frames asked for below.
    QVERIFY(after.silentFrames <= 2);
    const QVector<qint16> heard = withoutSilentFrames(after.samples);
    QVERIFY(heard.size() >= 10 * kFrame);
    // The first sounding frame is tested by itself, because a short leftover of 440 Hz would be
    // outweighed in the longer stretch.
    QCOMPARE(ToneDetector::strongest(heard.mid(0, kFrame), kTones).frequency, 880.0);
    QCOMPARE(ToneDetector::strongest(heard, kTones).frequency, 880.0);
    QCOMPARE(player.playedSamples(), 24000u + unsigned(heard.size()));

    // Targets beyond the 3000 ms of audio and before its start are refused.
    QVERIFY(!player.seek(3500));
    QVERIFY(!player.seek(-1));
    // Back to the start: 440 Hz again.
    QVERIFY(player.seek(0));
    QCOMPARE(player.playedSamples(), 0u);
    const QVector<qint16> again = withoutSilentFrames(pull(player, 12).samples);
    QCOMPARE(ToneDetector::strongest(again, kTones).frequency, 440.0);
}

void TestAudioPlayerOggOpusFile::stopDuringPlayback() {
    AudioPlayerOggOpusFile player;
    QSignalSpy finished(&player, &AudioPlayerOggOpusFile::finished);
    QVERIFY(player.start(container_.ownFile(tones_)));
    pull(player, 10);
    player.stop(true);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished[0], QVariantList({true, true}));
    const Pulled after = pull(player, 3);
    QCOMPARE(after.idleFrames, 3);
    QCOMPARE(after.silentFrames, 3);
    // A stop with nothing playing reports no second end.
    player.stop(true);
    QCOMPARE(finished.count(), 1);

    // From another thread the stop is carried out on the player's own.
    QVERIFY(player.start(container_.ownFile(tones_)));
    pull(player, 5);
    std::thread([&player] { player.stop(true); }).join();
    // Joining the thread does not turn this thread's event loop, so the stop is still queued and
    // the count unchanged. The QTRY_COMPARE that follows turns the loop and lets it through.
    QCOMPARE(finished.count(), 1);
    QTRY_COMPARE(finished.count(), 2);
    QCOMPARE(finished[1], QVariantList({true, true}));
}

void TestAudioPlayerOggOpusFile::pauseGivesSilenceAndResumes() {
    AudioPlayerOggOpusFile player;
    QSignalSpy paused(&player, &AudioPlayerOggOpusFile::paused);
    // Not playing: nothing to pause.
    player.pause();
    QCOMPARE(paused.count(), 0);

    QVERIFY(player.start(container_.ownFile(tones_)));
    const Pulled first = pull(player, 51);
    player.pause();
    QVERIFY(player.isPaused());
    QCOMPARE(paused.count(), 1);
    QCOMPARE(paused[0], QVariantList({true}));
    const Pulled during = pull(player, 10);
    QCOMPARE(during.idleFrames, 10);
    QCOMPARE(during.silentFrames, 10);
    // Pausing twice, like resuming twice below, sends no further signal.
    player.pause();
    QCOMPARE(paused.count(), 1);

    player.resume();
    QVERIFY(!player.isPaused());
    QCOMPARE(paused.count(), 2);
    QCOMPARE(paused[1], QVariantList({false}));
    player.resume();
    QCOMPARE(paused.count(), 2);
    const Pulled rest = pull(player, 20);
    // At most 71 of the 150 frames have been pulled by now, so the end of the file cannot be what
    // makes a frame idle.
    QCOMPARE(rest.idleFrames, 0);
    // Nothing was lost or repeated across the pause.
    const QVector<qint16> heard = withoutSilentFrames(first.samples + rest.samples);
    const QVector<qint16> expected = toVector(AudioUtils::getPCM(container_.file(tones_)));
    QCOMPARE(heard, expected.mid(0, heard.size()));
    // The ten frames of silence given during the pause do not advance the position.
    QCOMPARE(player.playedSamples(), unsigned(heard.size()));
}

void TestAudioPlayerOggOpusFile::fileWithoutComments() {
    const QString path = QStringLiteral("/voice/bare.opus");
    QVERIFY(writeMessage(container_.file(path), twoTonePackets().mid(0, 30), {}, {}));
    AudioPlayerOggOpusFile player;
    QSignalSpy finished(&player, &AudioPlayerOggOpusFile::finished);
    QVERIFY(player.start(container_.ownFile(path)));
    QCOMPARE(player.getDuration(), 0);
    QCOMPARE(player.getMeterResult(), QByteArray());
    // With no DURATION comment the length is 0, so even a seek of 1 ms lies past it. Progress
    // stays at 0 for the same file, yet it plays to a normal end.
    QVERIFY(!player.seek(1));
    QVERIFY(!player.seek(1000));
    const Pulled all = pull(player, 40);
    QCOMPARE(player.getProgress(), 0.0f);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished[0], QVariantList({true, false}));
    QCOMPARE(withoutSilentFrames(all.samples).size(), 30 * kFrame);
}

void TestAudioPlayerOggOpusFile::statedLengthIsTheAudios_data() {
    QTest::addColumn<QByteArray>("stated");
    QTest::newRow("stated shorter") << QByteArray("0000001000");
    QTest::newRow("stated longer") << QByteArray("0000009000");
    QTest::newRow("stated as the recorder left it unfinished") << QByteArray("0000000000");
}

// Another person's file may state any length for its 3 s of audio. The length and the progress
// follow the audio: before, a file stating 1 s played to a progress of 3, which the row showed
// as "00:03 / 00:01", and could not be sought past its first second.
void TestAudioPlayerOggOpusFile::statedLengthIsTheAudios() {
    QFETCH(QByteArray, stated);
    // The row's tag goes into the name, so each row has a file of its own.
    const QString path = QStringLiteral("/voice/stated-%1.opus").arg(QTest::currentDataTag());
    QVERIFY(writeMessage(container_.file(path), twoTonePackets(), {},
                         {{"METER", sampleMeter()}, {"DURATION", stated}}));
    QCOMPARE(AudioUtils::getDuration(container_.file(path)), qint64(3000));
    SeamAudioDevice device;
    const auto player = std::make_shared<AudioPlayerOggOpusFile>();
    QSignalSpy finished(player.get(), &AudioPlayerOggOpusFile::finished);
    QSignalSpy progress(player.get(), &AudioPlayerOggOpusFile::progressChanged);
    QVERIFY(player->start(container_.ownFile(path)));
    QCOMPARE(player->getDuration(), 3000);
    // 3500 is refused even where the file states 9000, and 2000 is accepted even where it states
    // 1000.
    QVERIFY(!player->seek(3500));
    QVERIFY(player->seek(2000));
    QVERIFY(device.setPlayer(player, {}));
    device.setActive(true, false);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
    device.setActive(false, false);
    QVERIFY(!progress.isEmpty());
    for (const QVariantList& value : progress) QVERIFY(value.at(0).toFloat() <= 1.0f);
    QCOMPARE(progress.last().at(0).toFloat(), 1.0f);
    // The seek to 2000 ms sets the position to 32000, and the last second adds 16000.
    QCOMPARE(player->playedSamples(), 48000u);
}

void TestAudioPlayerOggOpusFile::damagedFilesEndInFailure_data() {
    QTest::addColumn<QString>("damage");
    QTest::newRow("cut in the middle of its audio pages") << "cut";
    QTest::newRow("a packet that does not decode") << "bad packet";
}

// Played up to the last whole packet, then a failure.
void TestAudioPlayerOggOpusFile::damagedFilesEndInFailure() {
    QFETCH(QString, damage);
    const QString path = QStringLiteral("/voice/damaged.opus");
    QList<QByteArray> packets = twoTonePackets();
    int goodFrames = 0;
    if (damage == "cut") {
        QVERIFY(writeMessage(container_.file(path), packets));
        const QByteArray whole = container_.bytes(path);
        const QList<PageInfo> pages = pagesOf(whole);
        QVERIFY(pages.size() >= 5);
        // Pages 0 and 1 are the headers.
        const int cut = (pages[3].offset + pages[4].offset) / 2;
        QVERIFY(container_.put(path, whole.left(cut)));
        // How many frames survive depends on how the packets were laid out in pages, so the count
        // is taken from the cut file itself.
        goodFrames = AudioUtils::getPCM(container_.file(path)).size() / kFrame;
        QVERIFY(goodFrames > 0 && goodFrames < 150);
    } else {
        // Packets 0 to 39 stay good and the bad one takes index 40. The good packets after it must
        // not be heard.
        goodFrames = 40;
        // A code 3 packet of no frames.
        packets.insert(goodFrames, QByteArray::fromHex("4b00"));
        QVERIFY(writeMessage(container_.file(path), packets));
    }
    const QVector<qint16> expected =
        toVector(AudioUtils::getPCM(container_.file(path))).mid(0, goodFrames * kFrame);

    AudioPlayerOggOpusFile player;
    QSignalSpy finished(&player, &AudioPlayerOggOpusFile::finished);
    QVERIFY(player.start(container_.ownFile(path)));
    // The 20 extra pulls leave room for silent frames between refills and for the failure to be
    // reported.
    const Pulled all = pull(player, goodFrames + 20);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished[0], QVariantList({false, false}));
    QCOMPARE(withoutSilentFrames(all.samples), expected);
}

void TestAudioPlayerOggOpusFile::startRefusesWhatDoesNotPlay() {
    AudioPlayerOggOpusFile player;
    QSignalSpy finished(&player, &AudioPlayerOggOpusFile::finished);
    // Missing.
    QVERIFY(!player.start(container_.ownFile("/voice/missing.opus")));
    // Headers of no channel: no decoder fits.
    const QString noChannels = QStringLiteral("/voice/nochannels.opus");
    QVERIFY(container_.put(noChannels, OggBuilder()
                                           .packet(1, opusHead(0))
                                           .flush(1)
                                           .packet(1, opusTags({"DURATION=0000000020"}))
                                           .flush(1)
                                           .packet(1, sizedPackets(1, 20)[0], 960)
                                           .flush(1)
                                           .bytes()));
    QVERIFY(!player.start(container_.ownFile(noChannels)));
    QCOMPARE(player.getCurrentPlayingFile(), QString());
    bool idle = false;
    player.needSamples(kFrame, &idle);
    QVERIFY(idle);
    // Neither refused start began a playback, so this stop has nothing to end and no finished
    // signal is sent.
    player.stop(false);
    QCOMPARE(finished.count(), 0);
}

// 120 ms packets at 48 kHz decode to more than the ring holds: they go in as room is made.
void TestAudioPlayerOggOpusFile::packetsLargerThanTheRing() {
    constexpr int kRate48 = 48000;
    // 120 ms at 48 kHz. One packet feeds 18 pulls of 320 samples, against 6 if it were decoded at
    // 16 kHz.
    constexpr int kLong = 5760;
    int error = 0;
    OpusEncoder* encoder = opus_encoder_create(kRate48, 1, OPUS_APPLICATION_AUDIO, &error);
    QVERIFY(encoder != nullptr);
    QList<QByteArray> packets;
    QVector<short> frame(kLong);
    unsigned char out[4000];
    for (int n = 0; n < 8; ++n) {
        for (int i = 0; i < kLong; ++i) {
            frame[i] = short(12000 * std::sin(2 * M_PI * 600 * (n * kLong + i) / kRate48));
        }
        const int size = opus_encode(encoder, frame.constData(), kLong, out, sizeof(out));
        QVERIFY(size > 0);
        packets << QByteArray(reinterpret_cast<const char*>(out), size);
    }
    opus_encoder_destroy(encoder);
    const QString path = QStringLiteral("/voice/wide.opus");
    {
        // The writer lives in a block of its own, so it is destroyed before the file is read back.
        OggOpusFile writer(container_.file(path));
        writer.initOpusLogicalStream(kRate48, 1);
        writer.addComment("DURATION", "0000000960");
        QCOMPARE(writer.open(CoreApi::FileOpenMode::Write), 0);
        for (const QByteArray& packet : packets) writer.writePacket(packet, kLong);
    }
    const QVector<qint16> expected = toVector(AudioUtils::getPCM(container_.file(path)));
    QCOMPARE(expected.size(), 8 * kLong);

    AudioPlayerOggOpusFile player;
    QSignalSpy finished(&player, &AudioPlayerOggOpusFile::finished);
    QVERIFY(player.start(container_.ownFile(path)));
    // 46080 samples are 144 frames, with ten pulls to spare.
    const Pulled all = pull(player, 8 * kLong / kFrame + 10);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished[0], QVariantList({true, false}));
    QCOMPARE(withoutSilentFrames(all.samples), expected);
    QCOMPARE(player.getProgress(), 1.0f);
}

// Sets up a QCoreApplication without a GUI, which gives processEvents and the QTRY macros an event
// loop to turn.
QTEST_GUILESS_MAIN(TestAudioPlayerOggOpusFile)
#include "tst_audioplayeroggopusfile.moc"
