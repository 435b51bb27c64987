/*
 * Checks the helpers that read a whole voice message: decoded samples, level meter and duration.
 * Each test writes a message into a shared container and reads it back through AudioUtils, which
 * opens and closes the file itself. Expected values follow from packets of 20 ms, which is 320
 * samples at 16 kHz.
 */
#include <QtTest>
#include <cmath>

#include "core/utils/audio_utils.h"
#include "voicemessagetestsupport.h"

using CoreApi::AudioUtils;
using namespace voicetest;

namespace {

// Root mean square, used as a measure of loudness. The sum is kept in double because squares of
// 16-bit samples would soon overflow an int. An empty list gives 0 instead of a division by zero.
// For the samples 3 and 4 the sum is 25 and the result is the root of 12.5, about 3.54.
double rms(const QList<short>& samples) {
    double sum = 0;
    for (short s : samples) {
        sum += double(s) * s;
    }
    return samples.isEmpty() ? 0 : std::sqrt(sum / samples.size());
}

}  // namespace

class TestAudioUtils : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void toneDecodesAtItsInputRate();
    void outputGainIsApplied();
    void durationFromItsComment_data();
    void durationFromItsComment();

private:
    // Created in initTestCase() and shared by all tests, which keep apart by writing under
    // different paths.
    std::unique_ptr<Container> c_;
};

void TestAudioUtils::initTestCase() {
    c_ = std::make_unique<Container>();
    QVERIFY(c_->isCreated());
}

void TestAudioUtils::toneDecodesAtItsInputRate() {
    QVERIFY(writeMessage(c_->file("/voice/tone"), tonePackets(125, 440), [](OggOpusFile& w) {
        w.replaceComment("METER", sampleMeter());
        // Ten digits, because a replacement has to be as long as the value already in the file.
        w.replaceComment("DURATION", "0000002500");
    }));
    const auto file = c_->file("/voice/tone");
    const QList<short> samples = AudioUtils::getPCM(file);
    // 125 packets of 320 samples each.
    QCOMPARE(samples.size(), 40000);
    QCOMPARE(strongestFrequency(samples, kRate), 440);
    QVERIFY(!file->isOpen());
    // Each call opens and closes the file on its own.
    QCOMPARE(AudioUtils::getAudioLevels(file), sampleMeter());
    QCOMPARE(AudioUtils::getDuration(file), qint64(2500));
    QVERIFY(!file->isOpen());
}

void TestAudioUtils::outputGainIsApplied() {
    const QList<QByteArray> packets = tonePackets(50, 300);
    // No comments are rewritten in this file, and the whole second of audio is still decoded.
    QVERIFY(writeMessage(c_->file("/gain/0"), packets));
    QVERIFY(writeMessage(c_->file("/gain/6"), packets, [](OggOpusFile& w) {
        w.setOutputGain(6 * 256);  // Q7.8 dB
        w.replaceComment("DURATION", "0000001000");
    }));
    const QList<short> plain = AudioUtils::getPCM(c_->file("/gain/0"));
    const QList<short> louder = AudioUtils::getPCM(c_->file("/gain/6"));
    QCOMPARE(plain.size(), 16000);
    QCOMPARE(louder.size(), 16000);
    const double ratio = rms(louder) / rms(plain);
    // A gain of 6 * 256 = 1536 stands for 6 dB, which multiplies the amplitude by 10^(6/20), about
    // 1.995. The ratio holds only while the louder tone stays below full scale, since clipping
    // would lower it.
    QVERIFY2(std::abs(ratio - std::pow(10.0, 6.0 / 20)) < 0.05, qPrintable(QString::number(ratio)));
}

void TestAudioUtils::durationFromItsComment_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<qint64>("duration");
    // A stated length is the length of the audio, 60 ms in each file here, whatever it states.
    QTest::newRow("plain") << QByteArray("DURATION") << QByteArray("60") << qint64(60);
    QTest::newRow("padded") << QByteArray("DURATION") << QByteArray("0000000060") << qint64(60);
    QTest::newRow("stated longer") << QByteArray("DURATION") << QByteArray("1500") << qint64(60);
    QTest::newRow("stated shorter") << QByteArray("DURATION") << QByteArray("20") << qint64(60);
    // 5000000000 is more than 2^32 = 4294967296. It still has to count as a number, or the result
    // would be 0 as in the next row.
    QTest::newRow("beyond 32 bits")
        << QByteArray("DURATION") << QByteArray("5000000000") << qint64(60);
    QTest::newRow("not a number") << QByteArray("DURATION") << QByteArray("15s") << qint64(0);
    QTest::newRow("empty") << QByteArray("DURATION") << QByteArray() << qint64(0);
    // Comment names are matched with their case, so this row is treated like a missing DURATION.
    QTest::newRow("other case") << QByteArray("duration") << QByteArray("1500") << qint64(0);
    QTest::newRow("missing") << QByteArray("LENGTH") << QByteArray("1500") << qint64(0);
}

void TestAudioUtils::durationFromItsComment() {
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, value);
    QFETCH(qint64, duration);
    const QString path = QStringLiteral("/duration/%1").arg(QTest::currentDataTag());
    // Three packets of 20 ms make the 60 ms expected above. The comment list is passed explicitly
    // so that DURATION can be absent or unreadable, and METER is empty.
    QVERIFY(writeMessage(c_->file(path), tonePackets(3, 440), {}, {{"METER", ""}, {name, value}}));
    QCOMPARE(AudioUtils::getDuration(c_->file(path)), duration);
    // An empty METER reads as an empty array, whatever the duration comment holds.
    QCOMPARE(AudioUtils::getAudioLevels(c_->file(path)), QByteArray());
}

QTEST_GUILESS_MAIN(TestAudioUtils)
#include "tst_audioutils.moc"
