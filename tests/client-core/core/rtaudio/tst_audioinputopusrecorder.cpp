#include <QtTest>
#include <atomic>
#include <cmath>
#include <thread>

#include "core/rtaudio/audioinputopusrecorder.h"
#include "core/utils/audio_utils.h"
#include "seamaudiodevice.h"
#include "voicemessagetestsupport.h"

using CoreApi::AudioUtils;
using CoreApi::FileOpenMode;
using namespace voicetest;

namespace {

// Samples of a sine of the given amplitude (of full scale), or silence at 0 Hz.
QVector<short> sine(int samples, double frequency, double amplitude, int offset = 0) {
    QVector<short> out(samples);
    for (int i = 0; i < samples; ++i) {
        out[i] = short(
            std::lround(32767 * amplitude * std::sin(2 * M_PI * frequency * (offset + i) / kRate)));
    }
    return out;
}

QByteArray bytesOf(const QVector<short>& samples) {
    return QByteArray(reinterpret_cast<const char*>(samples.constData()), samples.size() * 2);
}

// The levels of the recorder's formula, measured by the test.
QVector<float> frameLevels(const QVector<short>& samples) {
    QVector<float> levels;
    for (int at = 0; at + kFrame <= samples.size(); at += kFrame) {
        long long sum = 0;
        for (int i = 0; i < kFrame; ++i) sum += std::abs(int(samples[at + i]));
        levels << float(sum) / 10485440.0f;
    }
    return levels;
}

struct Recorded {
    QList<QByteArray> packets;  // without the empty end-of-stream packet
    OggOpusFile::Head head;
    QByteArray meter;
    QByteArray duration;
    bool opened = false;
};

Recorded readBack(Container& container, const QString& path) {
    Recorded out;
    OggOpusFile reader(container.file(path));
    out.opened = reader.open(FileOpenMode::Read) == 0;
    if (!out.opened) return out;
    out.head = reader.head();
    out.meter = reader.getComment("METER");
    out.duration = reader.getComment("DURATION");
    QByteArray packet;
    while (reader.readPacket(packet)) {
        if (!packet.isEmpty()) out.packets << packet;
    }
    return out;
}

// Feeds the samples directly, `piece` at a time, as the capture thread would.
void feed(AudioInputOpusRecorder& recorder, QVector<short> samples, int piece) {
    for (int at = 0; at < samples.size(); at += piece) {
        recorder.processFrame(samples.data() + at, qMin(piece, samples.size() - at));
    }
}

// A recorder whose encoder fails once, after a given number of frames.
class FailingRecorder : public AudioInputOpusRecorder {
public:
    explicit FailingRecorder(int goodFrames) : goodFrames_(goodFrames) {}

protected:
    int encodeFrame(const short* frame, unsigned char* out, int maxBytes) override {
        if (frames_++ == goodFrames_) return OPUS_INTERNAL_ERROR;
        return AudioInputOpusRecorder::encodeFrame(frame, out, maxBytes);
    }

private:
    int goodFrames_;
    int frames_ = 0;
};

}  // namespace

class TestAudioInputOpusRecorder : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void toneThroughTheDevice();
    void piecesGiveTheSamePackets_data();
    void piecesGiveTheSamePackets();
    void mutedRecordingKeepsItsLevels();
    void steadyLevelSetsTheGain();
    void meterCoverage_data();
    void meterCoverage();
    void startAndStopRules();
    void encodingErrorKeepsTheGoodPackets();
    void cyclesWhileFeedingAndWriting();

private:
    // Records the samples fed `piece` at a time into a new file and stops.
    Recorded record(const QString& path, const QVector<short>& samples, int piece,
                    bool muted = false) {
        AudioInputOpusRecorder recorder;
        QSignalSpy finished(&recorder, &AudioInputOpusRecorder::finished);
        recorder.setMicMute(muted);
        if (!recorder.start(container_.ownFile(path))) return {};
        feed(recorder, samples, piece);
        recorder.stop(false);
        if (finished.count() != 1 || finished[0] != QVariantList({true, false})) return {};
        return readBack(container_, path);
    }

    Container container_;
};

void TestAudioInputOpusRecorder::initTestCase() {
    QVERIFY(container_.isCreated());
}

void TestAudioInputOpusRecorder::toneThroughTheDevice() {
    const QVector<short> samples = sine(150 * kFrame, 440, 0.5);
    SeamAudioDevice device(bytesOf(samples));
    const auto recorder = std::make_shared<AudioInputOpusRecorder>();
    QSignalSpy finished(recorder.get(), &AudioInputOpusRecorder::finished);
    QVERIFY(recorder->start(container_.ownFile("/voice/tone.opus")));
    QVERIFY(device.setInputProcessor(recorder, {}));
    device.setActive(true, false);
    QTRY_VERIFY_WITH_TIMEOUT(device.inputFinished(), 30000);
    device.setActive(false, false);
    QCOMPARE(device.framesFed(), 150);
    recorder->stop(false);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished[0], QVariantList({true, false}));

    const Recorded file = readBack(container_, "/voice/tone.opus");
    QVERIFY(file.opened);
    QCOMPARE(file.packets.size(), 150);
    QCOMPARE(file.duration, QByteArray("0000003000"));
    QCOMPARE(file.meter.size(), 60);
    for (const char level : file.meter)
        QVERIFY2(quint8(level) >= 120, qPrintable(file.meter.toHex()));
    // The gain that brings the loudest frame to -12 dB, in Q7.8 dB, truncated.
    const QVector<float> levels = frameLevels(samples);
    const float loudest = *std::max_element(levels.begin(), levels.end());
    const float gain = -12.0f - 20.0f * std::log10(loudest);
    QCOMPARE(file.head.outputGain, qint16(gain * 256));
    QVERIFY(file.head.outputGain < 0);
    QCOMPARE(strongestFrequency(AudioUtils::getPCM(container_.file("/voice/tone.opus")), kRate),
             440);
}

void TestAudioInputOpusRecorder::piecesGiveTheSamePackets_data() {
    QTest::addColumn<int>("piece");
    QTest::newRow("100 samples") << 100;
    QTest::newRow("540 samples") << 540;
    QTest::newRow("a whole second") << kRate;
}

void TestAudioInputOpusRecorder::piecesGiveTheSamePackets() {
    QFETCH(int, piece);
    const QVector<short> samples = sine(60 * kFrame, 440, 0.5);
    const Recorded whole = record("/voice/frames.opus", samples, kFrame);
    const Recorded pieces = record("/voice/pieces.opus", samples, piece);
    QCOMPARE(whole.packets.size(), 60);
    QCOMPARE(pieces.packets, whole.packets);
    QCOMPARE(pieces.meter, whole.meter);
    QCOMPARE(pieces.head.outputGain, whole.head.outputGain);
}

void TestAudioInputOpusRecorder::mutedRecordingKeepsItsLevels() {
    const QVector<short> samples = sine(60 * kFrame, 440, 0.5);
    const Recorded loud = record("/voice/loud.opus", samples, kFrame);
    const Recorded muted = record("/voice/muted.opus", samples, kFrame, true);
    const Recorded silent = record("/voice/silent.opus", QVector<short>(60 * kFrame, 0), kFrame);

    QCOMPARE(muted.packets.size(), 60);
    QCOMPARE(muted.packets, silent.packets);
    QVERIFY(muted.packets != loud.packets);
    QCOMPARE(muted.meter, loud.meter);
    QCOMPARE(muted.head.outputGain, loud.head.outputGain);
    const QList<short> decoded = AudioUtils::getPCM(container_.file("/voice/muted.opus"));
    QCOMPARE(decoded.size(), 60 * kFrame);
    QVERIFY(*std::max_element(decoded.begin(), decoded.end()) < 100);

    // Silence: no gain and no levels.
    QCOMPARE(silent.head.outputGain, qint16(0));
    QCOMPARE(silent.meter, zeroMeter());
    QCOMPARE(silent.duration, QByteArray("0000001200"));
}

// Every frame at level 0.25: +0.04 dB, 10 in Q7.8; every level byte the loudest.
void TestAudioInputOpusRecorder::steadyLevelSetsTheGain() {
    const Recorded file = record("/voice/steady.opus", QVector<short>(60 * kFrame, 8192), kFrame);
    QCOMPARE(file.packets.size(), 60);
    QCOMPARE(file.head.outputGain, qint16(10));
    QCOMPARE(file.meter, QByteArray(60, char(127)));
}

void TestAudioInputOpusRecorder::meterCoverage_data() {
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("chunk");
    QTest::newRow("70 frames: one each, 60 to 69 not shown") << 70 << 1;
    QTest::newRow("90 frames: a remainder of 30 rounds down") << 90 << 1;
    QTest::newRow("100 frames: two each, bytes 50 on empty") << 100 << 2;
    QTest::newRow("125 frames: two each, 0 to 119") << 125 << 2;
}

// Frames of the first and of the last shown byte are silent, frames beyond the shown ones
// are the loudest, the rest half as loud: the bytes tell which frames each one covers.
void TestAudioInputOpusRecorder::meterCoverage() {
    QFETCH(int, frames);
    QFETCH(int, chunk);
    const int shownBytes = qMin(60, frames / chunk);
    const int shownFrames = shownBytes * chunk;
    QVector<short> samples;
    for (int f = 0; f < frames; ++f) {
        const bool silent = f < chunk || (f >= shownFrames - chunk && f < shownFrames);
        const double amplitude = silent ? 0 : f >= shownFrames ? 0.5 : 0.25;
        samples += sine(kFrame, 500, amplitude, f * kFrame);
    }
    const Recorded file = record("/voice/meter.opus", samples, kFrame);
    QCOMPARE(file.packets.size(), frames);
    QCOMPARE(file.meter.size(), 60);
    QCOMPARE(int(file.meter[0]), 0);
    QCOMPARE(int(file.meter[shownBytes - 1]), 0);
    for (int i = 1; i < shownBytes - 1; ++i) {
        if (shownFrames == frames) {
            // Every frame shown, so the quieter ones are the loudest.
            QCOMPARE(int(file.meter[i]), 127);
        } else {
            // Half of the loudest frames' level; 127 would mean a loud frame is shown.
            QVERIFY2(file.meter[i] >= 60 && file.meter[i] <= 66, qPrintable(file.meter.toHex()));
        }
    }
    for (int i = shownBytes; i < 60; ++i) QCOMPARE(int(file.meter[i]), 0);
}

void TestAudioInputOpusRecorder::startAndStopRules() {
    AudioInputOpusRecorder recorder;
    QSignalSpy finished(&recorder, &AudioInputOpusRecorder::finished);
    // Never started: no signal.
    recorder.stop(false);
    QCOMPARE(finished.count(), 0);
    QVERIFY(!recorder.isHighPriority());

    QVERIFY(recorder.start(container_.ownFile("/voice/second.opus")));
    QTest::ignoreMessage(QtWarningMsg, "OPUSREC\tRecorder has already been started");
    QVERIFY(!recorder.start(container_.ownFile("/voice/third.opus")));
    // A second of frames: too few to fill the meter.
    feed(recorder, sine(50 * kFrame, 440, 0.5), kFrame);
    QTest::ignoreMessage(QtDebugMsg, "OPUSREC\tNot enough data to fill levels buffer: size=50");
    recorder.stop(false);
    QCOMPARE(finished.count(), 1);
    Recorded file = readBack(container_, "/voice/second.opus");
    QCOMPARE(file.packets.size(), 50);
    QCOMPARE(file.meter, zeroMeter());
    QCOMPARE(file.duration, QByteArray("0000001000"));

    // Started again; cancelled: the headers stay as written at the start.
    QVERIFY(recorder.start(container_.ownFile("/voice/second.opus")));
    feed(recorder, sine(80 * kFrame, 440, 0.5), kFrame);
    recorder.stop(true);
    QCOMPARE(finished.count(), 2);
    QCOMPARE(finished[1], QVariantList({true, true}));
    file = readBack(container_, "/voice/second.opus");
    QCOMPARE(file.packets.size(), 80);
    QCOMPARE(file.meter, zeroMeter());
    QCOMPARE(file.duration, QByteArray("0000000000"));
    QCOMPARE(file.head.outputGain, qint16(0));

    // Destroyed while recording: completed as a stop.
    bool droppedFinished = false;
    {
        AudioInputOpusRecorder dropped;
        QVERIFY(dropped.start(container_.ownFile("/voice/dropped.opus")));
        feed(dropped, sine(75 * kFrame, 440, 0.5), kFrame);
        QObject::connect(&dropped, &AudioInputOpusRecorder::finished, this,
                         [&droppedFinished](bool succeed, bool forCancel) {
                             droppedFinished = succeed && !forCancel;
                         });
    }
    QVERIFY(droppedFinished);
    QCOMPARE(readBack(container_, "/voice/dropped.opus").duration, QByteArray("0000001500"));
}

void TestAudioInputOpusRecorder::encodingErrorKeepsTheGoodPackets() {
    FailingRecorder recorder(40);
    QSignalSpy finished(&recorder, &AudioInputOpusRecorder::finished);
    QVERIFY(recorder.start(container_.ownFile("/voice/failing.opus")));
    feed(recorder, sine(60 * kFrame, 440, 0.5), kFrame);
    // The stop waits for the recorder's thread.
    QCOMPARE(finished.count(), 0);
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(finished[0], QVariantList({false, true}));
    const Recorded file = readBack(container_, "/voice/failing.opus");
    QVERIFY(file.opened);
    QCOMPARE(file.packets.size(), 40);
    QCOMPARE(AudioUtils::getPCM(container_.file("/voice/failing.opus")).size(), 40 * kFrame);
    // Stopped already: nothing more.
    recorder.stop(false);
    QCOMPARE(finished.count(), 1);

    // Stopped by its owner before the stop of the failure runs, and started again: the late
    // stop leaves the new recording alone.
    FailingRecorder again(10);
    QSignalSpy againFinished(&again, &AudioInputOpusRecorder::finished);
    QVERIFY(again.start(container_.ownFile("/voice/failed.opus")));
    feed(again, sine(20 * kFrame, 440, 0.5), kFrame);
    again.stop(false);
    QCOMPARE(againFinished.count(), 1);
    QCOMPARE(againFinished[0], QVariantList({false, false}));
    QCOMPARE(readBack(container_, "/voice/failed.opus").duration, QByteArray("0000000200"));
    QVERIFY(again.start(container_.ownFile("/voice/after.opus")));
    feed(again, sine(5 * kFrame, 440, 0.5), kFrame);
    QCoreApplication::processEvents();
    QCOMPARE(againFinished.count(), 1);
    again.stop(false);
    QCOMPARE(againFinished.count(), 2);
    QCOMPARE(againFinished[1], QVariantList({true, false}));
    QCOMPARE(readBack(container_, "/voice/after.opus").packets.size(), 5);
}

// The capture thread feeds frames without a pause while this thread, the container's, starts
// and stops the recorder and writes other files in between. A capture thread that wrote to the
// container would wait for this thread while this thread waits in the stop for it.
void TestAudioInputOpusRecorder::cyclesWhileFeedingAndWriting() {
    constexpr int kCycles = 200;
    const auto recorder = std::make_shared<AudioInputOpusRecorder>();
    QSignalSpy finished(recorder.get(), &AudioInputOpusRecorder::finished);
    std::atomic<bool> running{true};
    std::atomic<int> fed{0};
    // Small pieces keep each recording short.
    constexpr int kPiece = 16;
    std::thread capture([&] {
        QVector<short> frame = sine(kFrame, 440, 0.5);
        for (int at = 0; running; at = (at + kPiece) % kFrame) {
            recorder->processFrame(frame.data() + at, kPiece);
            ++fed;
            // Once a frame: on a saturated machine each yield can cost a time slice, and the
            // long recordings are 28000 pieces.
            if (at == 0) std::this_thread::yield();
        }
    });
    // A deadlock never ends: a cycle still running after 30 s is one however loaded the machine,
    // and it fails the run instead of hanging it.
    std::atomic<int> cycle{0};
    std::atomic<bool> watching{true};
    std::thread watchdog([&] {
        int seen = -1;
        QElapsedTimer since;
        since.start();
        while (watching) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (cycle != seen) {
                seen = cycle;
                since.restart();
            } else if (since.elapsed() > 30000) {
                qFatal("recorder cycle %d did not end within 30 s", seen);
            }
        }
    });
    // A failed check leaves the loop early: the threads end all the same.
    const auto join = qScopeGuard([&] {
        running = false;
        watching = false;
        if (capture.joinable()) capture.join();
        if (watchdog.joinable()) watchdog.join();
    });
    const QByteArray other(4096, 'x');
    for (int i = 0; i < kCycles; ++i) {
        const QString path = QStringLiteral("/voice/cycle%1.opus").arg(i);
        QVERIFY(recorder->start(container_.ownFile(path)));
        // A few frames while this thread writes another file; every 100th recording fills
        // more than a block of the container, which only then is written to.
        const bool long_ = i % 100 == 0;
        const int target = fed + (long_ ? 1400 : 3) * kFrame / kPiece;
        QVERIFY(container_.put(QStringLiteral("/voice/busy%1.bin").arg(i % 4), other));
        QCoreApplication::processEvents();
        while (fed < target) {
            if (long_) {
                QCoreApplication::processEvents();
            } else {
                std::this_thread::yield();
            }
        }
        recorder->stop(false);
        QCOMPARE(finished.count(), i + 1);
        cycle = i + 1;
    }
    running = false;
    watching = false;
    capture.join();
    watchdog.join();
    for (int i = 0; i < kCycles; ++i) {
        const QString path = QStringLiteral("/voice/cycle%1.opus").arg(i);
        const Recorded file = readBack(container_, path);
        QVERIFY2(file.opened, qPrintable(path));
        QVERIFY2(!file.packets.isEmpty(), qPrintable(path));
        QCOMPARE(file.duration.toInt(), file.packets.size() * 20);
        QCOMPARE(AudioUtils::getPCM(container_.file(path)).size(), file.packets.size() * kFrame);
    }
}

QTEST_GUILESS_MAIN(TestAudioInputOpusRecorder)
#include "tst_audioinputopusrecorder.moc"
