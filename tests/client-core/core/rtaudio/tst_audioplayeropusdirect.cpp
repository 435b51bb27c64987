#include <QtTest>
#include <climits>

#include "callvoicetestobjects.h"
#include "core/rtaudio/crosszoneframenumberwatcher.h"
#include "core/rtaudio/msecresolutiontimer.h"

using namespace callvoice;

namespace {

using Arrivals = QMap<int, QVector<int>>;

// Frame f arrives at tick f (20 ms apart) unless the schedule moves it.
Arrivals steady(int frames, const QVector<int>& missing = {}) {
    Arrivals arrivals;
    for (int f = 0; f < frames; ++f) {
        if (!missing.contains(f)) arrivals[f].append(f);
    }
    return arrivals;
}

void arrive(ProbePlayer& player, int frame, int payloadSize = 40) {
    const QByteArray packet = enciphered(framePayload(frame, payloadSize), uint(frame));
    player.addFrameToBuffer(packet.constData(), packet.size(), quint16(frame & 0x7FFF));
}

// Runs `ticks` ticks of 20 ms: the tick's arrivals, then (from `firstPull` on) one pull. The
// results of the pulls, as ProbePlayer::pull gives them.
QVector<int> run(ProbePlayer& player, const Arrivals& arrivals, int ticks, int firstPull,
                 const QMap<int, int>& payloadSizes = {}) {
    QVector<int> pulls;
    for (int tick = 0; tick < ticks; ++tick) {
        player.clockMs = tick * 20;
        for (int frame : arrivals.value(tick)) arrive(player, frame, payloadSizes.value(frame, 40));
        if (tick >= firstPull) pulls.append(player.pull());
    }
    return pulls;
}

// The pulls from the one that played `frame` up to the next decoded frame.
QVector<int> around(const QVector<int>& pulls, int frame) {
    const int at = pulls.indexOf(frame);
    if (at < 0) return {};
    QVector<int> result{frame};
    for (int i = at + 1; i < pulls.size(); ++i) {
        result.append(pulls[i]);
        if (pulls[i] >= 0) break;
    }
    return result;
}

QVector<int> decodedFrames(const QVector<int>& pulls) {
    QVector<int> frames;
    for (int pull : pulls) {
        if (pull >= 0) frames.append(pull);
    }
    return frames;
}

constexpr int C = ProbePlayer::kConcealed;
constexpr int S = ProbePlayer::kNotDecoded;

}  // namespace

class TestAudioPlayerOpusDirect : public QObject {
    Q_OBJECT
private slots:
    void frameNumbersUnwrap_data();
    void frameNumbersUnwrap();
    void timerDifferencesCrossTheWrap();
    void firstFillPlaysFromTheDelayBehindTheNewest();
    void lateFramesPlayInOrder();
    void missingFramesAreConcealedThenSilent_data();
    void missingFramesAreConcealedThenSilent();
    void jumpAheadStartsANewFill();
    void slowArrivalRaisesTheDelayUntilItsSlotIsReused();
    void minimumDelayRaisesTheFloor();
    void oversizedPayloadsPlayAsLossesAndSpareTheirNeighbours();
    void lossWindowCountsMissedPulls();
    void qualityHintsComeOncePer500Frames();
    void neverFedPlayerConcealsFourThenIsSilent();
    void temporaryMuteSilencesWhileTheBufferMoves();
    void undecodablePayloadCountsAsFound();
    void foreignPacketsMoveNothing_data();
    void foreignPacketsMoveNothing();
};

void TestAudioPlayerOpusDirect::frameNumbersUnwrap_data() {
    QTest::addColumn<bool>("sixteenBit");
    QTest::addColumn<QVector<int>>("wire");
    QTest::addColumn<QVector<qint64>>("expected");

    // Counters as a sender runs them; the wire carries their low bits.
    const auto counter = [](qint64 from, qint64 to, qint64 zone, QVector<int>* wire,
                            QVector<qint64>* expected) {
        for (qint64 n = from; n <= to; ++n) {
            wire->append(int(n % zone));
            expected->append(n);
        }
    };
    {
        QVector<int> wire;
        QVector<qint64> expected;
        counter(0, 2 * 32768 + 1, 32768, &wire, &expected);
        QTest::newRow("two wraps run on") << false << wire << expected;
    }
    {
        QVector<int> wire;
        QVector<qint64> expected;
        counter(32700, 32766, 32768, &wire, &expected);
        wire << 0 << 32767 << 1 << 2;
        expected << 32768 << 32767 << 32769 << 32770;
        counter(32771, 32790, 32768, &wire, &expected);
        QTest::newRow("late frame across the wrap keeps its zone") << false << wire << expected;
    }
    {
        QVector<int> wire;
        QVector<qint64> expected;
        counter(32700, 32760, 32768, &wire, &expected);
        for (int late : {32500, 32400, 32759}) {
            wire << late;
            expected << late;
        }
        counter(32761, 32800, 32768, &wire, &expected);
        QTest::newRow("frames far behind before the wrap") << false << wire << expected;
    }
    {
        // Numbers above the arming band do not arm it: without arming nothing changes zone.
        QVector<int> wire{32760, 32761, 32767, 0, 1};
        QVector<qint64> expected{32760, 32761, 32767, 0, 1};
        QTest::newRow("unarmed watcher keeps zone 0") << false << wire << expected;
    }
    {
        QVector<int> wire;
        QVector<qint64> expected;
        counter(65400, 65535 + 40, 65536, &wire, &expected);
        wire << 65535;
        expected << 65535;
        wire << 41;
        expected << 65536 + 41;
        QTest::newRow("16-bit counter wraps") << true << wire << expected;
    }
}

void TestAudioPlayerOpusDirect::frameNumbersUnwrap() {
    QFETCH(bool, sixteenBit);
    QFETCH(QVector<int>, wire);
    QFETCH(QVector<qint64>, expected);
    CrossZoneFrameNumberWatcher watcher15;
    CrossZoneFrameNumberWatcher16bit watcher16;
    watcher15.reset();
    watcher16.reset();
    for (int i = 0; i < wire.size(); ++i) {
        const unsigned result = sixteenBit ? watcher16.computeFrameNumber32(quint16(wire[i]))
                                           : watcher15.computeFrameNumber32(quint16(wire[i]));
        QCOMPARE(qint64(result), expected[i]);
    }
    // After a reset the numbers are zone 0 again until the watcher arms anew.
    watcher15.reset();
    QCOMPARE(watcher15.computeFrameNumber32(5), 5u);
    QVERIFY(!watcher15.isArmed());
}

void TestAudioPlayerOpusDirect::timerDifferencesCrossTheWrap() {
    QCOMPARE(MsecResolutionTimer::difference(INT_MIN + 5, INT_MAX - 4), 10);
    QCOMPARE(MsecResolutionTimer::difference(INT_MAX - 4, INT_MIN + 5), -10);
    QCOMPARE(MsecResolutionTimer::difference(100, 120), -20);
    QCOMPARE(MsecResolutionTimer::difference(-1, -1), 0);
    MsecResolutionTimer timer;
    QVERIFY(timer.elapsed() >= 0);
}

// Frames 1 to 40 in quick succession: playing starts at frame 35 with the delay of 6.
void TestAudioPlayerOpusDirect::firstFillPlaysFromTheDelayBehindTheNewest() {
    ProbePlayer player(true);
    for (int frame = 1; frame <= 31; ++frame) arrive(player, frame);
    QCOMPARE(player.pull(), C);
    arrive(player, 32);
    QCOMPARE(player.getCurrentDelay(), 0);
    for (int frame = 33; frame <= 40; ++frame) arrive(player, frame);
    QCOMPARE(player.getDesiredDelay(), 6);
    QCOMPARE(player.pull(), 35);
    QCOMPARE(player.pull(), 36);
    QCOMPARE(player.pull(), 37);
    QCOMPARE(player.getCurrentDelay(), 3);
}

// Every 10th frame arrives 3 frames late: what plays is in order and no pull is lost. (The
// buffer runs short while a frame is late, so holds and skips still come now and then.)
void TestAudioPlayerOpusDirect::lateFramesPlayInOrder() {
    ProbePlayer player(true);
    player.reset();
    Arrivals arrivals = steady(300);
    for (int frame = 10; frame < 290; frame += 10) {
        arrivals[frame].removeAll(frame);
        arrivals[frame + 3].append(frame);
    }
    const QVector<int> pulls = run(player, arrivals, 300, 40);
    const QVector<int> frames = decodedFrames(pulls);
    QVERIFY2(std::adjacent_find(frames.begin(), frames.end(), std::greater_equal<int>()) ==
                 frames.end(),
             "frames played out of order or twice");
    int latePlayed = 0;
    for (int frame = 50; frame < 290; frame += 10) latePlayed += frames.contains(frame) ? 1 : 0;
    QVERIFY(latePlayed >= 20);
    QVERIFY(frames.size() > 240);
    QCOMPARE(player.getLostCount(), 0);
}

void TestAudioPlayerOpusDirect::missingFramesAreConcealedThenSilent_data() {
    QTest::addColumn<QVector<int>>("missing");
    QTest::addColumn<QVector<int>>("expected");
    QTest::newRow("four missing") << QVector<int>{50, 51, 52, 53}
                                  << QVector<int>{49, C, C, C, C, 54};
    QTest::newRow("six missing") << QVector<int>{50, 51, 52, 53, 54, 55}
                                 << QVector<int>{49, C, C, C, C, S, S, 56};
}

void TestAudioPlayerOpusDirect::missingFramesAreConcealedThenSilent() {
    QFETCH(QVector<int>, missing);
    QFETCH(QVector<int>, expected);
    ProbePlayer player(true);
    const QVector<int> pulls = run(player, steady(120, missing), 120, 40);
    QCOMPARE(around(pulls, 49), expected);
}

// A jump of 45, once three frames in a row agree on it, drops its first frame and fills anew
// from the next one.
void TestAudioPlayerOpusDirect::jumpAheadStartsANewFill() {
    ProbePlayer player(true);
    Arrivals arrivals;
    for (int tick = 0; tick < 300; ++tick) arrivals[tick].append(tick <= 100 ? tick : tick + 44);
    const QVector<int> pulls = run(player, arrivals, 104, 40);
    QCOMPARE(player.getCurrentDelay(), 0);
    QVERIFY(decodedFrames(pulls).contains(90));
    QVector<int> later;
    for (int tick = 104; tick < 300; ++tick) {
        player.clockMs = tick * 20;
        for (int frame : arrivals.value(tick)) arrive(player, frame);
        later.append(player.pull());
    }
    const QVector<int> frames = decodedFrames(later);
    QVERIFY(!frames.contains(145));
    QVERIFY(!frames.isEmpty());
    QVERIFY(frames.first() > 146);
    // The new fill takes 32 arrivals before anything plays.
    // Two of its arrivals came with the jump, before these pulls.
    const int firstPlayed = later.indexOf(frames.first());
    QVERIFY2(firstPlayed >= 29, qPrintable(QString::number(firstPlayed)));
    QVERIFY(std::is_sorted(frames.begin(), frames.end()));
}

// One frame 400 ms after its predecessor, then a burst: the delay is 20 frames until that
// frame's slot is written again 1000 frames later.
void TestAudioPlayerOpusDirect::slowArrivalRaisesTheDelayUntilItsSlotIsReused() {
    ProbePlayer player(true);
    for (int frame = 0; frame < 100; ++frame) {
        player.clockMs = frame * 20;
        arrive(player, frame);
    }
    QCOMPARE(player.getDesiredDelay(), 6);
    int clock = 99 * 20 + 400;
    for (int frame = 100; frame < 120; ++frame) {
        player.clockMs = clock;
        arrive(player, frame);
    }
    QCOMPARE(player.getDesiredDelay(), 20);
    for (int frame = 120; frame < 1100; ++frame) {
        clock += 20;
        player.clockMs = clock;
        arrive(player, frame);
        player.pull();
    }
    QCOMPARE(player.getDesiredDelay(), 20);
    player.clockMs = clock + 20;
    arrive(player, 1100);
    QCOMPARE(player.getDesiredDelay(), 6);
}

void TestAudioPlayerOpusDirect::minimumDelayRaisesTheFloor() {
    ProbePlayer player(true);
    run(player, steady(40), 40, 1000);
    QCOMPARE(player.getDesiredDelay(), 6);
    player.setMinDelay(true);
    player.clockMs += 20;
    arrive(player, 40);
    QCOMPARE(player.getDesiredDelay(), 10);
    player.setMinDelay(false);
    player.clockMs += 20;
    arrive(player, 41);
    QCOMPARE(player.getDesiredDelay(), 6);
}

// Payloads longer than a slot are lost without touching the slots beside them.
void TestAudioPlayerOpusDirect::oversizedPayloadsPlayAsLossesAndSpareTheirNeighbours() {
    ProbePlayer player(true);
    const QMap<int, int> sizes{{59, 256}, {60, 300}, {61, 256}, {69, 256}, {70, 1470}, {71, 256}};
    const QVector<int> pulls = run(player, steady(120), 120, 40, sizes);
    QCOMPARE(around(pulls, 59), (QVector<int>{59, C, 61}));
    QCOMPARE(around(pulls, 69), (QVector<int>{69, C, 71}));
    for (int frame : {59, 61, 69, 71}) {
        QVERIFY(player.decodedPayloads.contains(framePayload(frame, 256)));
    }
    for (const QByteArray& payload : player.decodedPayloads) {
        QVERIFY(payload.size() <= AudioPlayerOpusDirect::kSlotPayloadBytes);
    }
}

void TestAudioPlayerOpusDirect::lossWindowCountsMissedPulls() {
    ProbePlayer player(true);
    for (int i = 0; i < 10; ++i) player.pull();
    QVERIFY(player.getLostCount() >= 502);
    player.reset();
    QCOMPARE(player.getLostCount(), 0);
    for (int i = 0; i < 10; ++i) player.pull();
    QCOMPARE(player.getLostCount(), 10);
}

void TestAudioPlayerOpusDirect::qualityHintsComeOncePer500Frames() {
    ProbePlayer clean(true);
    run(clean, steady(600), 600, 40);
    QCOMPARE(clean.getLostCount(), 0);
    QVERIFY(!clean.isNeedDecreaseQuality());
    QVERIFY(clean.isNeedIncreaseQuality());
    QVERIFY(!clean.isNeedIncreaseQuality());

    ProbePlayer lossy(true);
    for (int i = 0; i < 10; ++i) lossy.pull();
    run(lossy, steady(520), 520, 1000);
    QVERIFY(!lossy.isNeedIncreaseQuality());
    QVERIFY(lossy.isNeedDecreaseQuality());
    QVERIFY(!lossy.isNeedDecreaseQuality());
    for (int frame = 520; frame < 1030; ++frame) arrive(lossy, frame);
    QVERIFY(lossy.isNeedDecreaseQuality());
}

void TestAudioPlayerOpusDirect::neverFedPlayerConcealsFourThenIsSilent() {
    ProbePlayer player(true);
    QVector<int> pulls;
    QVector<short> samples;
    for (int i = 0; i < 8; ++i) pulls.append(player.pull(&samples));
    QCOMPARE(pulls, (QVector<int>{C, C, C, C, S, S, S, S}));
    QCOMPARE(samples, QVector<short>(320, 0));
    QCOMPARE(player.getMissCount(), 8);
    QCOMPARE(player.getBitrate(), 0);
}

void TestAudioPlayerOpusDirect::temporaryMuteSilencesWhileTheBufferMoves() {
    ProbePlayer player(true);
    run(player, steady(60), 60, 40);
    player.setTmpMuteMode(true);
    QVector<int> played;
    QVector<short> samples;
    for (int frame = 60; frame < 70; ++frame) {
        player.clockMs = frame * 20;
        arrive(player, frame);
        played.append(player.pull(&samples));
        QCOMPARE(samples, QVector<short>(320, 0));
    }
    const QVector<int> frames = decodedFrames(played);
    QVERIFY(frames.size() >= 9);
    player.setTmpMuteMode(false);
    player.clockMs = 70 * 20;
    arrive(player, 70);
    QVERIFY(player.pull(&samples) > frames.last());
    QCOMPARE(samples, QVector<short>(320, 1000));
}

// Bytes that are no Opus packet still count as a found frame: the warning, no miss, its size in
// the bitrate.
void TestAudioPlayerOpusDirect::undecodablePayloadCountsAsFound() {
    ProbePlayer player(false);
    player.failDecode = true;
    for (int frame = 0; frame < 40; ++frame) {
        player.clockMs = frame * 20;
        arrive(player, frame, 5);
    }
    QTest::ignoreMessage(QtWarningMsg, "Opus could not decode data");
    player.pull();
    QCOMPARE(player.getMissCount(), 0);
    QCOMPARE(player.getBitrate(), 5 * 400);
    QCOMPARE(player.decodedPayloads.size(), 1);
    QCOMPARE(player.decodedPayloads.first().size(), 5);
}

// A packet slipped into the stream: `wire` on the wire, enciphered for `number` (the frame it
// claims), or random bytes when number is -1.
struct Foreign {
    int before;  // arrives just before this genuine frame
    int wire;
    qint64 number;
};
Q_DECLARE_METATYPE(QVector<Foreign>)

void TestAudioPlayerOpusDirect::foreignPacketsMoveNothing_data() {
    QTest::addColumn<int>("first");
    QTest::addColumn<QVector<Foreign>>("foreign");
    QTest::addColumn<int>("dropped");
    {
        // Numbers of the arming band, as if the counter were about to wrap.
        QVector<Foreign> start;
        for (int i = 0; i < 11; ++i) start.append({0, 32001 + i, -1});
        QTest::newRow("11 random packets at the start") << 0 << start << 11;
    }
    // The watcher armed, two frames that decipher well for numbers 16000 and
    // 32000 ahead: trusted, they would pull the stream a zone on.
    QTest::newRow("2 valid frames far ahead mid-stream")
        << 32000
        << QVector<Foreign>{{32400, (32400 + 16000) & 0x7FFF, 32400 + 16000},
                            {32400, (32400 + 32000) & 0x7FFF, 32400 + 32000}}
        << 2;
    // Three genuine frames of 500 frames ago, played again in a row.
    QTest::newRow("3 frames replayed from long ago")
        << 0 << QVector<Foreign>{{550, 50, 50}, {550, 51, 51}, {550, 52, 52}} << 3;
}

// Foreign datagrams among a steady stream of 600 frames: every frame played is a genuine one,
// in order, the stream plays on to its end, and the foreign ones are counted, none decoded.
void TestAudioPlayerOpusDirect::foreignPacketsMoveNothing() {
    QFETCH(int, first);
    QFETCH(QVector<Foreign>, foreign);
    QFETCH(int, dropped);
    ProbePlayer player(true);
    QVector<int> pulls;
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("voice packets dropped as forged, replayed"));
    for (int tick = 0; tick < 600; ++tick) {
        const int frame = first + tick;
        player.clockMs = tick * 20;
        for (const Foreign& f : foreign) {
            if (f.before != frame) continue;
            const QByteArray packet =
                f.number < 0 ? QByteArray(40, char(0xA5 ^ f.wire))
                             : enciphered(framePayload(qint32(f.number)), uint(f.number));
            player.addFrameToBuffer(packet.constData(), packet.size(), quint16(f.wire));
        }
        arrive(player, frame);
        if (tick >= 40) pulls.append(player.pull());
    }
    const QVector<int> frames = decodedFrames(pulls);
    QVERIFY(frames.size() > 500);
    QVERIFY(std::is_sorted(frames.begin(), frames.end()));
    QVERIFY(frames.first() >= first && frames.last() >= first + 590);
    QCOMPARE(QSet<int>(frames.begin(), frames.end()).size(), frames.size());
    QCOMPARE(player.droppedCount(), dropped);
}

QTEST_GUILESS_MAIN(TestAudioPlayerOpusDirect)
#include "tst_audioplayeropusdirect.moc"
