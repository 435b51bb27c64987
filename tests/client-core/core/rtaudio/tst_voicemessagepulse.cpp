#include <QtTest>
#include <algorithm>
#include <atomic>

#include "core/rtaudio/audioinputopusrecorder.h"
#include "core/rtaudio/audioinputoutputinterface.h"
#include "core/rtaudio/audioinputoutputpulse.h"
#include "core/rtaudio/audioinputprocessorinterface.h"
#include "core/rtaudio/audioplayeroggopusfile.h"
#include "core/rtaudio/rtaudiobackend.h"
#include "core/utils/audio_utils.h"
#include "monitorrecorder.h"
#include "pulsetestdaemon.h"
#include "tonedetector.h"
#include "voicemessagetestsupport.h"

using CoreApi::AudioUtils;
using namespace voicetest;

namespace {

const QList<double> kTones{440, 600, 1000};

// Hands the device's frames on to the recorder, counts them and keeps their samples.
class CountingProcessor : public AudioInputProcessorInterface {
public:
    explicit CountingProcessor(std::shared_ptr<AudioInputProcessorInterface> target)
        : target_(std::move(target)) {}
    void processFrame(float* samples, int count) override { target_->processFrame(samples, count); }
    void processFrame(short* samples, int count) override {
        target_->processFrame(samples, count);
        QMutexLocker locker(&lock_);
        for (int i = 0; i < count; ++i) samples_.append(samples[i]);
        ++frames_;
    }
    void reset() override {}
    int getEncodingBitrate() override { return 0; }
    void setDebugPacketsSendDropLevel(int) override {}
    int frames() const { return frames_; }
    QVector<short> samples() const {
        QMutexLocker locker(&lock_);
        return samples_;
    }

private:
    mutable QMutex lock_;
    QVector<short> samples_;
    std::shared_ptr<AudioInputProcessorInterface> target_;
    std::atomic<int> frames_{0};
};

}  // namespace

// A voice message recorded from the microphone of a private PulseAudio server and played back
// on its speaker.
class TestVoiceMessagePulse : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void recordAndPlayBack();
    void keepsAllOfACoarseSource();

private:
    PulseTestDaemon daemon_{1, {{"spk", "mic", 600}}};
    Container container_;
};

void TestVoiceMessagePulse::initTestCase() {
    QVERIFY(container_.isCreated());
    QVERIFY2(daemon_.start(), qPrintable(daemon_.errorString()));
    daemon_.applyToThisProcess();
    QVERIFY2(daemon_.waitForMicrophone(), qPrintable(daemon_.serverOutput()));
}

void TestVoiceMessagePulse::recordAndPlayBack() {
    const QString path = QStringLiteral("/voice/microphone.opus");
    const std::shared_ptr<AudioInputOutputInterface> device = createRtAudioBackend(nullptr);

    const auto recorder = std::make_shared<AudioInputOpusRecorder>();
    QSignalSpy recorded(recorder.get(), &AudioInputOpusRecorder::finished);
    QVERIFY(recorder->start(container_.ownFile(path)));
    const auto counter = std::make_shared<CountingProcessor>(recorder);
    QVERIFY(device->setInputProcessor(counter, {}));
    device->setActive(true, false);
    // Two seconds of frames; the recorder writes them on this thread meanwhile.
    QTRY_VERIFY_WITH_TIMEOUT(counter->frames() >= 100, 60000);
    device->setActive(false, false);
    QVERIFY(device->setInputProcessor(nullptr, {}));
    recorder->stop(false);
    QCOMPARE(recorded.count(), 1);
    QCOMPARE(recorded[0], QVariantList({true, false}));
    const QList<short> pcm = AudioUtils::getPCM(container_.file(path));
    QVERIFY2(pcm.size() >= kRate, qPrintable(QString::number(pcm.size())));
    // A busy daemon can drop a few of the source's samples, which moves the peak by a step.
    const int tone = strongestFrequency(pcm, kRate);
    QVERIFY2(qAbs(tone - 600) <= 10, qPrintable(QString::number(tone)));
    QVERIFY(AudioUtils::getDuration(container_.file(path)) >= 1000);

    const auto player = std::make_shared<AudioPlayerOggOpusFile>();
    QSignalSpy played(player.get(), &AudioPlayerOggOpusFile::finished);
    QVERIFY(player->start(container_.ownFile(path)));
    MonitorRecorder speaker(daemon_.server(), QStringLiteral("spk.monitor"));
    QVERIFY2(speaker.start(), qPrintable(speaker.errorString()));
    QVERIFY(device->setPlayer(player, {}));
    device->setActive(true, false);
    // Half a second of sound; the player refills on this thread, so its events must run.
    const auto loud = [&speaker] {
        const QVector<qint16> s = speaker.samples();
        return std::count_if(s.begin(), s.end(), [](qint16 v) { return qAbs(v) > 1000; });
    };
    QTRY_VERIFY_WITH_TIMEOUT(loud() > 8000, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(played.count(), 1, 30000);
    QCOMPARE(played[0], QVariantList({true, false}));
    device->setActive(false, false);
    speaker.stop();
    const ToneDetector::Result heard = ToneDetector::strongest(speaker.samples(), kTones);
    QCOMPARE(heard.frequency, 600.0);
}

void TestVoiceMessagePulse::keepsAllOfACoarseSource() {
    // The tone source itself, not the monitor it plays into: it cannot go below its latency of
    // two seconds, so it hands over fragments many times the size of the device's ring.
    const QString path = QStringLiteral("/voice/coarse.opus");
    const auto device = std::make_shared<AudioInputOutputPulse>(QStringLiteral("Default"),
                                                                QStringLiteral("mic_tone"));
    const auto recorder = std::make_shared<AudioInputOpusRecorder>();
    QVERIFY(recorder->start(container_.ownFile(path)));
    const auto counter = std::make_shared<CountingProcessor>(recorder);
    QVERIFY(device->setInputProcessor(counter, {}));
    device->setActive(true, false);
    // Several of the source's fragments.
    QTRY_VERIFY_WITH_TIMEOUT(counter->frames() >= 250, 60000);
    device->setActive(false, false);
    QVERIFY(device->setInputProcessor(nullptr, {}));
    recorder->stop(false);

    // The source repeats itself exactly every three periods of its 600 Hz, 80 samples: audio
    // lost anywhere in between breaks that.
    const QVector<short> heard = counter->samples();
    int broken = 0;
    for (int i = 0; i + 80 < heard.size(); ++i) broken += qAbs(heard[i + 80] - heard[i]) > 2 ? 1 : 0;
    QVERIFY2(broken == 0, qPrintable(QStringLiteral("%1 of %2 samples do not follow the tone")
                                         .arg(broken)
                                         .arg(heard.size())));
    QVERIFY(AudioUtils::getDuration(container_.file(path)) >= 4900);
}

QTEST_GUILESS_MAIN(TestVoiceMessagePulse)
#include "tst_voicemessagepulse.moc"
