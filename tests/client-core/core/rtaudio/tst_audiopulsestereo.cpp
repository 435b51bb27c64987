/*
 * Runs the audio backend against a private sound server whose default format has two channels, and
 * checks that mono call audio comes out equally on left and right. initTestCase() starts the
 * server and directs this process to it before the test creates a backend. The test then looks at
 * the result twice: in the server's list of streams, and in a recording of the speaker's monitor.
 */
#include <QJsonObject>
#include <QtTest>
#include <memory>

#include "audiotestobjects.h"
#include "core/rtaudio/audioinputoutputinterface.h"
#include "core/rtaudio/rtaudiobackend.h"
#include "monitorrecorder.h"
#include "pulsetestdaemon.h"
#include "tonedetector.h"

// A server whose default sample specification has two channels.
class TestAudioPulseStereo : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void playbackIsStereoWithEqualChannels();

private:
    // The argument is the channel count of the server's default sample specification.
    PulseTestDaemon daemon_{2};
};

void TestAudioPulseStereo::initTestCase() {
    QVERIFY2(daemon_.start(), qPrintable(daemon_.errorString()));
    daemon_.applyToThisProcess();
}

void TestAudioPulseStereo::playbackIsStereoWithEqualChannels() {
    const std::shared_ptr<AudioInputOutputInterface> device = createRtAudioBackend(nullptr);
    // The player is set before activation, so the output stream has a tone to ask for from its
    // start.
    device->setPlayer(std::make_shared<TonePlayer>(700), {});
    device->setActive(true, false);
    QVERIFY(device->getActive());

    const QJsonArray playback =
        daemon_.listOf(QStringLiteral("sink-inputs"), QStringLiteral("Nuvaro"));
    // Exactly one stream has to match before first() is taken, otherwise the format below could
    // belong to some other stream.
    QCOMPARE(playback.size(), 1);
    QCOMPARE(playback.first().toObject().value("sample_specification").toString(),
             QStringLiteral("s16le 2ch 16000Hz"));
    // Capture stays mono.
    const QJsonArray capture =
        daemon_.listOf(QStringLiteral("source-outputs"), QStringLiteral("Nuvaro"));
    QCOMPARE(capture.size(), 1);
    QCOMPARE(capture.first().toObject().value("sample_specification").toString(),
             QStringLiteral("s16le 1ch 16000Hz"));

    // The speaker is a stereo sink: its monitor shows the stream's channels as they are.
    MonitorRecorder speaker(daemon_.server(), QStringLiteral("spk.monitor"), 2);
    QVERIFY2(speaker.start(), qPrintable(speaker.errorString()));
    // Waits for more than 8000 loud samples, which steps over the silence before the tone reaches
    // the speaker. The samples are interleaved, so with both channels loud this is about 4000
    // moments in time.
    QVERIFY(speaker.waitFor(
        [](const QVector<qint16>& s) {
            return std::count_if(s.begin(), s.end(), [](qint16 v) { return qAbs(v) > 1000; }) >
                   8000;
        },
        30000));
    // Recording stops before the device is deactivated, so the end of the stream is not part of
    // what is compared.
    speaker.stop();
    device->setActive(false, false);

    const QVector<qint16> all = speaker.samples();
    const QVector<qint16> left = ToneDetector::channel(all, 0, 2);
    const QVector<qint16> right = ToneDetector::channel(all, 1, 2);
    // Compares the channels sample by sample. Even a delay of one sample or a small difference in
    // level between left and right would fail here.
    QCOMPARE(left, right);
    // 440 and 1000 Hz are there as alternatives that must lose. The margin check then demands that
    // 700 Hz wins clearly and not by chance.
    const ToneDetector::Result heard = ToneDetector::strongest(left, {440, 700, 1000});
    QCOMPARE(heard.frequency, 700.0);
    QVERIFY(heard.margin > 20);
}

QTEST_GUILESS_MAIN(TestAudioPulseStereo)
#include "tst_audiopulsestereo.moc"
