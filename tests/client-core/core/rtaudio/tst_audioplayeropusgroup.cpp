#include <opus.h>

#include <QtTest>
#include <algorithm>
#include <climits>

#include "callvoicetestobjects.h"
#include "core/rtaudio/audioplayeropusgroup.h"
#include "core/rtaudio/groupsrcdecodercontext.h"
#include "core/rtaudio/opusdecoderstate.h"
#include "core/rtaudio/opusencoderstate.h"

// The group player: records of several speakers deciphered, decoded by each speaker's own decoder
// and summed with clipping, against libopus decoding each speaker alone; its jitter buffer, the
// stopped state and a missing packet.

using namespace callvoice;

namespace {

// One speaker's Opus frames of a continuous tone.
class Speaker {
public:
    Speaker(double frequency, double amplitude)
        : encoder_(16000, 1, OPUS_APPLICATION_VOIP), frequency_(frequency), amplitude_(amplitude) {}

    QByteArray next() {
        const QVector<short> pcm = toneFrame(frequency_, frame_++, amplitude_);
        unsigned char out[256];
        const int size = encoder_.encode(pcm.constData(), 320, out, sizeof out);
        return size > 0 ? QByteArray(reinterpret_cast<const char*>(out), size) : QByteArray();
    }

private:
    OpusEncoderState encoder_;
    double frequency_;
    double amplitude_;
    int frame_ = 0;
};

// A speaker's frames decoded alone, as the reference.
class Reference {
public:
    Reference() : decoder_(16000, 1) {}
    QVector<short> decode(const QByteArray& frame) {
        QVector<short> pcm(960);
        const int n = decoder_.decode(reinterpret_cast<const unsigned char*>(frame.constData()),
                                      frame.size(), pcm.data(), 960);
        pcm.resize(std::max(n, 0));
        return pcm;
    }

private:
    OpusDecoderState decoder_;
};

QByteArray record(quint8 source, quint32 counter, const QByteArray& frame) {
    QByteArray bytes;
    bytes.append(char(source)).append(char(4 + frame.size()));
    for (int shift = 24; shift >= 0; shift -= 8) bytes.append(char(counter >> shift));
    return bytes + frame;
}

// The group player with its decode step reachable, its arrival clock driven by the test, and the
// counter of the first record of every packet it decoded (-1 for a missing one).
class ProbeGroupPlayer : public AudioPlayerOpusGroup {
public:
    bool decode(const char* data, int size, short* out, int maxSamples) {
        return doDecode(data, size, out, maxSamples);
    }

    int clockMs = 0;
    QVector<qint64> decoded;

    // One pull's samples.
    QVector<short> pull() {
        const short* out = needSamples(320, nullptr);
        return QVector<short>(out, out + 320);
    }

protected:
    int currentTimeMs() override { return clockMs; }
    bool doDecode(const char* data, int size, short* out, int maxSamples) override {
        qint64 counter = -1;
        if (data != nullptr && size >= 6) {
            counter = 0;
            for (int i = 2; i < 6; ++i) counter = (counter << 8) | quint8(data[i]);
        }
        decoded.append(counter);
        return AudioPlayerOpusGroup::doDecode(data, size, out, maxSamples);
    }
};

QVector<short> decodeOnce(ProbeGroupPlayer& player, const QByteArray& packet, bool* ok) {
    QVector<short> out(960, short(0x5555));
    *ok = player.decode(packet.constData(), packet.size(), out.data(), 960);
    return out;
}

short clipped(int value) {
    return short(std::clamp(value, int(SHRT_MIN), int(SHRT_MAX)));
}

// Packet n of a stream: one record whose counter is n.
QByteArray numbered(quint32 n) {
    return record(1, n, QByteArray(20, char(n)));
}

}  // namespace

class TestAudioPlayerOpusGroup : public QObject {
    Q_OBJECT
private slots:
    // Two speakers in every packet: each sample is the clipped sum of what each speaker's own
    // decoder makes of its frames; with the voice key the frames are deciphered by their
    // counters first, without it they are decoded as they come.
    void mixesSpeakersThroughTheirOwnDecoders_data() {
        QTest::addColumn<double>("amplitude");
        QTest::addColumn<bool>("enciphered");
        QTest::newRow("quiet, plain") << 6000.0 << false;
        QTest::newRow("quiet, enciphered") << 6000.0 << true;
        QTest::newRow("loud enough to clip, enciphered") << 26000.0 << true;
    }
    void mixesSpeakersThroughTheirOwnDecoders() {
        QFETCH(double, amplitude);
        QFETCH(bool, enciphered);
        ProbeGroupPlayer player;
        if (enciphered) QVERIFY(player.setupVoiceDecryptor(voiceKey(), voiceIv()));
        Speaker low(500, amplitude), high(1400, amplitude);
        Reference lowAlone, highAlone;
        bool clippedOnce = false;
        for (quint32 n = 0; n < 12; ++n) {
            const QByteArray a = low.next(), b = high.next();
            const quint32 counterA = 1000 + n, counterB = 7000000 + n;
            const QByteArray packet =
                record(3, counterA, enciphered ? callvoice::enciphered(a, counterA) : a) +
                record(9, counterB, enciphered ? callvoice::enciphered(b, counterB) : b);
            bool ok = false;
            const QVector<short> out = decodeOnce(player, packet, &ok);
            QVERIFY(ok);
            const QVector<short> refA = lowAlone.decode(a), refB = highAlone.decode(b);
            QCOMPARE(refA.size(), 320);
            QCOMPARE(refB.size(), 320);
            for (int i = 0; i < 320; ++i) {
                const int sum = refA[i] + refB[i];
                clippedOnce = clippedOnce || sum != clipped(sum);
                QCOMPARE(out[i], clipped(sum));
            }
        }
        QCOMPARE(clippedOnce, amplitude > 20000);
        QCOMPARE(player.sourceContext(3)->lastCount(), 320);
        QVERIFY(player.sourceContext(4) == nullptr);
    }

    // A record of length 4 or less is only its two header bytes; one that runs past the packet
    // ends the parse there. A packet without a decodable record is a failed decode.
    void recordsWithoutBodyOrPastTheEnd_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<bool>("decodes");
        QTest::newRow("length 0 first") << QByteArray::fromHex("0500") << QByteArray() << true;
        QTest::newRow("length 3 first") << QByteArray::fromHex("0503") << QByteArray() << true;
        QTest::newRow("length 4 first") << QByteArray::fromHex("0504") << QByteArray() << true;
        QTest::newRow("zero padding after") << QByteArray() << QByteArray(12, '\0') << true;
        QTest::newRow("a record past the end after")
            << QByteArray() << QByteArray::fromHex("07c800000001aabbcc") << true;
        QTest::newRow("only a record past the end")
            << QByteArray::fromHex("07c800000001aabbcc") << QByteArray("skip") << false;
        QTest::newRow("a lone byte") << QByteArray::fromHex("01") << QByteArray("skip") << false;
    }
    void recordsWithoutBodyOrPastTheEnd() {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QFETCH(bool, decodes);
        ProbeGroupPlayer player;
        Speaker speaker(900, 8000);
        Reference alone;
        const QByteArray frame = speaker.next();
        const QByteArray packet =
            before + (after == "skip" ? QByteArray() : record(2, 1, frame) + after);
        bool ok = false;
        const QVector<short> out = decodeOnce(player, packet, &ok);
        QCOMPARE(ok, decodes);
        if (!decodes) {
            QVERIFY(player.sourceContext(7) == nullptr);
            return;
        }
        QCOMPARE(out.mid(0, 320), alone.decode(frame));
        QVERIFY(player.sourceContext(5) == nullptr);
        QVERIFY(player.sourceContext(0) == nullptr);
        QVERIFY(player.sourceContext(7) == nullptr);
    }

    // A missing packet plays silence and flushes every speaker's last frame; a speaker absent from
    // a packet adds nothing to it.
    void missingPacketIsSilenceAndFlushes() {
        ProbeGroupPlayer player;
        Speaker a(500, 8000), b(1400, 8000);
        bool ok = false;
        const QByteArray firstA = a.next();
        decodeOnce(player, record(1, 0, firstA) + record(2, 0, b.next()), &ok);
        QVERIFY(ok);
        QCOMPARE(player.sourceContext(2)->lastCount(), 320);
        QVector<short> out(960, short(0x5555));
        QVERIFY(player.decode(nullptr, 0, out.data(), 960));
        QCOMPARE(out, QVector<short>(960, 0));
        for (quint8 id : {1, 2}) {
            QCOMPARE(player.sourceContext(id)->lastCount(), 0);
            const short* last = player.sourceContext(id)->output();
            QVERIFY(std::all_of(last, last + 960, [](short s) { return s == 0; }));
        }

        // Speaker 1 alone next: its decoder went on from its first frame, speaker 2 adds nothing.
        Reference aAlone;
        aAlone.decode(firstA);
        const QByteArray frame = a.next();
        out = decodeOnce(player, record(1, 1, frame), &ok);
        QVERIFY(ok);
        QCOMPARE(out.mid(0, 320), aAlone.decode(frame));
        QCOMPARE(player.sourceContext(2)->lastCount(), 0);
    }

    // The one-to-one player's jitter buffer with 640-byte slots: 40 packets in order play from
    // 35 on whatever setMinDelay says, a packet of 600 bytes plays, one of 641 is lost.
    void jitterBufferOrdersPackets() {
        ProbeGroupPlayer player;
        player.setMinDelay(true);
        for (int n = 1; n <= 40; ++n) {
            player.clockMs = n * 20;
            // Zero padding reads as empty records.
            QByteArray packet = numbered(quint32(n));
            if (n == 36) packet += QByteArray(600 - packet.size(), '\0');
            if (n == 37) packet += QByteArray(641 - packet.size(), '\0');
            player.addFrameToBuffer(packet.constData(), packet.size(), quint16(n));
        }
        QCOMPARE(player.getDesiredDelay(), 0);
        QCOMPARE(player.getCurrentDelay(), 0);
        QCOMPARE(player.getLostCount(), 0);
        for (int i = 0; i < 4; ++i) player.pull();
        QCOMPARE(player.decoded, (QVector<qint64>{35, 36, -1, 38}));
    }

    // Stopped, arrivals are ignored and pulls find nothing (concealed as silence); started again,
    // the jitter state goes on as it was.
    void stoppedPlayerTakesAndPlaysNothing() {
        ProbeGroupPlayer player;
        const auto arrive = [&](int from, int to) {
            for (int n = from; n <= to; ++n) {
                player.clockMs = n * 20;
                const QByteArray packet = numbered(quint32(n));
                player.addFrameToBuffer(packet.constData(), packet.size(), quint16(n));
            }
        };
        arrive(1, 20);
        player.stop();
        QVERIFY(player.isStopped());
        // Stored, these would have been a jump that starts the fill over.
        arrive(100, 140);
        for (int i = 0; i < 6; ++i) QCOMPARE(player.pull(), QVector<short>(320, 0));
        QCOMPARE(player.decoded, (QVector<qint64>{-1, -1, -1, -1}));
        player.start();
        QVERIFY(!player.isStopped());
        arrive(21, 40);
        player.decoded.clear();
        player.pull();
        player.pull();
        QCOMPARE(player.decoded, (QVector<qint64>{35, 36}));
    }

    // A speaker's decoder refuses while stopped and comes back on start.
    void sourceContextStopsAndStarts() {
        GroupSrcDecoderContext context;
        Speaker speaker(900, 8000);
        context.stop();
        QVERIFY(!context.decode(speaker.next().constData(), 20));
        context.start();
        const QByteArray frame = speaker.next();
        QVERIFY(context.decode(frame.constData(), frame.size()));
        QCOMPARE(context.lastCount(), 320);
        context.flush();
        QCOMPARE(context.lastCount(), 0);
    }
};

QTEST_GUILESS_MAIN(TestAudioPlayerOpusGroup)
#include "tst_audioplayeropusgroup.moc"
