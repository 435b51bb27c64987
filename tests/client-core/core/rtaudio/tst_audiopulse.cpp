#include <QJsonObject>
#include <QtTest>
#include <future>
#include <memory>

#include "../coretesthelpers.h"
#include "audiotestobjects.h"
#include "core/rtaudio/audioinputoutputpulse.h"
#include "core/rtaudio/rtaudiobackend.h"
#include "monitorrecorder.h"
#include "pulsetestdaemon.h"
#include "tonedetector.h"

namespace {

// The device's calls run on a thread of their own, as on the core's thread; a call that does
// not come back within the limit fails the test instead of hanging it.
template <typename F>
bool onOtherThread(F function, int limitMs = 20000) {
    std::future<void> done = std::async(std::launch::async, function);
    return done.wait_for(std::chrono::milliseconds(limitMs)) == std::future_status::ready;
}

const QList<double> kTones{440, 700, 1000};

}  // namespace

class TestAudioPulse : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void playerIsHeardOnTheSpeaker();
    void silenceWithoutPlayer();
    void processorGetsMicrophoneFrames();
    void activatingTwiceOpensNothingMore();
    void deviceNamesChooseTheSink_data();
    void deviceNamesChooseTheSink();
    void backlogWithoutProcessorIsDropped();
    // Last: it kills the server.
    void serverDeathLeavesTheDeviceUsable();

private:
    // The name of the server's sink or source with that index.
    QString nameOf(const QString& what, int index) const {
        for (const QJsonValue& entry : daemon_.list(what)) {
            if (entry.toObject().value("index").toInt() == index) {
                return entry.toObject().value("name").toString();
            }
        }
        return QString();
    }

    PulseTestDaemon daemon_{1};
};

void TestAudioPulse::initTestCase() {
    QVERIFY2(daemon_.start(), qPrintable(daemon_.errorString()));
    daemon_.applyToThisProcess();
    QVERIFY2(daemon_.waitForMicrophone(), qPrintable(daemon_.serverOutput()));
}

void TestAudioPulse::playerIsHeardOnTheSpeaker() {
    const std::shared_ptr<AudioInputOutputInterface> device = createRtAudioBackend(nullptr);
    const auto player = std::make_shared<TonePlayer>(700);
    QVERIFY(device->setPlayer(player, {}));
    device->setActive(true, false);
    QVERIFY(device->getActive());

    MonitorRecorder speaker(daemon_.server(), QStringLiteral("spk.monitor"));
    QVERIFY2(speaker.start(), qPrintable(speaker.errorString()));
    // Half a second of sound.
    QVERIFY(speaker.waitFor(
        [](const QVector<qint16>& s) {
            return std::count_if(s.begin(), s.end(), [](qint16 v) { return qAbs(v) > 1000; }) >
                   4000;
        },
        30000));
    const ToneDetector::Result heard = ToneDetector::strongest(speaker.samples(), kTones);
    QCOMPARE(heard.frequency, 700.0);
    QVERIFY2(heard.margin > 20, qPrintable(QString::number(heard.margin)));
    speaker.stop();
    device->setActive(false, false);
    QVERIFY(!device->getActive());
    // Played in whole frames, pulled once for each.
    QVERIFY(player->pulls() > 0);
}

void TestAudioPulse::silenceWithoutPlayer() {
    const std::shared_ptr<AudioInputOutputInterface> device = createRtAudioBackend(nullptr);
    device->setActive(true, false);
    QVERIFY(device->getActive());
    QCOMPARE(daemon_.listOf(QStringLiteral("sink-inputs"), QStringLiteral("Nuvaro")).size(), 1);
    MonitorRecorder speaker(daemon_.server(), QStringLiteral("spk.monitor"));
    QVERIFY2(speaker.start(), qPrintable(speaker.errorString()));
    QVERIFY(speaker.waitForSamples(8000, 30000));
    QCOMPARE(ToneDetector::peak(speaker.samples()), 0);
    device->setActive(false, false);
}

void TestAudioPulse::processorGetsMicrophoneFrames() {
    const std::shared_ptr<AudioInputOutputInterface> device = createRtAudioBackend(nullptr);
    const auto processor = std::make_shared<RecordingProcessor>(true);
    QVERIFY(device->setInputProcessor(processor, {}));
    device->setActive(true, true);
    QVERIFY(device->getActive());
    QTRY_VERIFY_WITH_TIMEOUT(processor->frames() >= 75, 30000);
    device->setActive(false, true);

    const QVector<int> counts = processor->counts();
    QVERIFY(std::all_of(counts.begin(), counts.end(), [](int c) { return c == 320; }));
    const QVector<qint16> samples = processor->samples();
    QCOMPARE(samples.size(), counts.size() * 320);
    // The last second, once the loopback runs.
    const ToneDetector::Result heard =
        ToneDetector::strongest(samples.mid(samples.size() - 16000), kTones);
    QCOMPARE(heard.frequency, 440.0);
    QVERIFY2(heard.margin > 20, qPrintable(QString::number(heard.margin)));
}

void TestAudioPulse::activatingTwiceOpensNothingMore() {
    const std::shared_ptr<AudioInputOutputInterface> device = createRtAudioBackend(nullptr);
    device->setActive(true, false);
    device->setActive(true, true);
    QVERIFY(device->getActive());
    const QJsonArray playback =
        daemon_.listOf(QStringLiteral("sink-inputs"), QStringLiteral("Nuvaro"));
    const QJsonArray capture =
        daemon_.listOf(QStringLiteral("source-outputs"), QStringLiteral("Nuvaro"));
    QCOMPARE(playback.size(), 1);
    QCOMPARE(capture.size(), 1);
    QCOMPARE(playback.first().toObject().value("sample_specification").toString(),
             QStringLiteral("s16le 1ch 16000Hz"));
    QCOMPARE(capture.first().toObject().value("sample_specification").toString(),
             QStringLiteral("s16le 1ch 16000Hz"));
    QCOMPARE(playback.first().toObject().value("properties").toObject().value("media.role"),
             QJsonValue(QStringLiteral("phone")));
    // The environment picks the default devices: the server's own default source is the tone.
    QCOMPARE(nameOf(QStringLiteral("sinks"), playback.first().toObject().value("sink").toInt()),
             QStringLiteral("spk"));
    QCOMPARE(nameOf(QStringLiteral("sources"), capture.first().toObject().value("source").toInt()),
             QStringLiteral("mic.monitor"));

    device->setActive(false, false);
    device->setActive(false, true);
    QVERIFY(!device->getActive());
    // The daemon drops the streams once it has handled their disconnects, on its own time.
    QTRY_COMPARE(daemon_.listOf(QStringLiteral("sink-inputs"), QStringLiteral("Nuvaro")).size(), 0);
    QTRY_COMPARE(daemon_.listOf(QStringLiteral("source-outputs"), QStringLiteral("Nuvaro")).size(),
                 0);
}

void TestAudioPulse::deviceNamesChooseTheSink_data() {
    QTest::addColumn<QString>("configured");
    QTest::addColumn<QString>("expected");
    QTest::newRow("Default") << "Default"
                             << "spk";
    QTest::newRow("default") << "default"
                             << "spk";
    QTest::newRow("unknown") << "nosuchsink"
                             << "spk";
    QTest::newRow("known") << "mic"
                           << "mic";
}

void TestAudioPulse::deviceNamesChooseTheSink() {
    QFETCH(QString, configured);
    QFETCH(QString, expected);

    AudioInputOutputPulse device(configured, QStringLiteral("Default"));
    QVERIFY(device.containsDeviceName(QStringLiteral("spk"), AudioInputOutputPulse::Playback));
    QVERIFY(!device.containsDeviceName(QStringLiteral("SPK"), AudioInputOutputPulse::Playback));
    QVERIFY(
        device.containsDeviceName(QStringLiteral("mic.monitor"), AudioInputOutputPulse::Capture));
    QVERIFY(!device.containsDeviceName(QStringLiteral("spk"), AudioInputOutputPulse::Direction(2)));
    device.setActive(true, false);
    QVERIFY(device.getActive());
    const QJsonArray playback =
        daemon_.listOf(QStringLiteral("sink-inputs"), QStringLiteral("Nuvaro"));
    QCOMPARE(playback.size(), 1);
    QCOMPARE(nameOf(QStringLiteral("sinks"), playback.first().toObject().value("sink").toInt()),
             expected);
    device.setActive(false, false);
}

void TestAudioPulse::backlogWithoutProcessorIsDropped() {
    const std::shared_ptr<AudioInputOutputInterface> device = createRtAudioBackend(nullptr);
    device->setActive(true, false);
    // Three seconds of microphone sound pass while nobody listens.
    MonitorRecorder microphone(daemon_.server(), QStringLiteral("mic.monitor"));
    QVERIFY2(microphone.start(), qPrintable(microphone.errorString()));
    QVERIFY(microphone.waitForSamples(3 * 16000, 60000));
    microphone.stop();

    // The processor leaves after its first frame; the device still hands it the rest of that
    // delivery, and no more.
    const auto processor = std::make_shared<RecordingProcessor>();
    AudioInputOutputInterface* raw = device.get();
    std::atomic<bool> left{false};
    processor->onFrame = [raw, &left] {
        if (!left.exchange(true)) raw->setInputProcessor(nullptr, {});
    };
    QVERIFY(device->setInputProcessor(processor, {}));
    QTRY_VERIFY_WITH_TIMEOUT(left, 30000);
    device->setActive(false, false);
    const int frames = processor->frames();
    QVERIFY2(frames >= 1 && frames <= 12, qPrintable(QString::number(frames)));
    const ToneDetector::Result heard = ToneDetector::strongest(processor->samples(), kTones);
    QCOMPARE(heard.frequency, 440.0);
}

void TestAudioPulse::serverDeathLeavesTheDeviceUsable() {
    const std::shared_ptr<AudioInputOutputInterface> device = createRtAudioBackend(nullptr);
    const auto processor = std::make_shared<RecordingProcessor>();
    const auto player = std::make_shared<TonePlayer>(700);
    device->setInputProcessor(processor, {});
    device->setPlayer(player, {});
    QVERIFY(onOtherThread([&] { device->setActive(true, false); }));
    QVERIFY(device->getActive());
    QTRY_VERIFY_WITH_TIMEOUT(processor->frames() > 5, 30000);

    daemon_.kill();
    coretest::LogCapture log(coretest::LogCapture::AllLines);
    // Nothing notices: the device stays active until it is switched off.
    QVERIFY(device->getActive());
    QVERIFY(onOtherThread([&] { device->setActive(false, false); }));
    QVERIFY(!device->getActive());
    QVERIFY(onOtherThread([&] { device->setActive(true, false); }));
    QVERIFY(!device->getActive());
    QVERIFY2(log.all().contains(QStringLiteral("PULSE\topen: failed to open input/output: ")),
             qPrintable(log.all()));
}

QTEST_GUILESS_MAIN(TestAudioPulse)
#include "tst_audiopulse.moc"
