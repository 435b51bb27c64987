#include <sys/resource.h>
#include <unistd.h>

#include <QUdpSocket>
#include <QtTest>
#include <map>

#include "../../network/grouprelaytestsupport.h"
#include "../../rtaudio/callvoicetestobjects.h"
#include "core/api/calls/groupcallaudioprocessor.h"
#include "core/api/calls/groupcallconnection.h"
#include "core/rtaudio/audioinputprocessoropusdirect.h"
#include "core/rtaudio/audioplayeropusgroup.h"
#include "stderrcapture.h"
#include "tonedetector.h"

// Members of a group call made of the call's voice path: encoder, connection, audio processor and
// group player, with the relay parameters the stand-in hands them; the relay mixes on ticks the
// test runs and the players are pulled directly.

using namespace grouprelay;
using callvoice::toneFrame;

namespace {

constexpr int kAlice = 0;
constexpr int kBob = 1;
constexpr int kCarol = 2;

struct Member {
    std::shared_ptr<ManualCallTimerSource> timers = std::make_shared<ManualCallTimerSource>();
    std::shared_ptr<GroupCallConnection> connection;
    AudioInputProcessorOpusDirect encoder;
    std::shared_ptr<AudioPlayerOpusGroup> player = std::make_shared<AudioPlayerOpusGroup>();
    GroupCallAudioProcessor processor;
    GroupCallServerKeysParams keys;
    QList<QByteArray> incoming;
    QList<bool> outcomes;
    // Starts the voice when the tunnel is up, as the call context does.
    bool voiceOnSuccess = true;
    int frame = 0;
    QVector<short> heard;

    Member() {
        connection = std::make_shared<GroupCallConnection>(timers);
        encoder.setSender(connection);
        encoder.setVoiceEncryptor(callvoice::keyedEncryptor());
        player->setupVoiceDecryptor(callvoice::voiceKey(), callvoice::voiceIv());
        processor.setPlayer(player);
        QObject::connect(connection.get(), &GroupCallConnection::callbackIncomingPacket, &processor,
                         &GroupCallAudioProcessor::onIncomingPacket);
        QObject::connect(connection.get(), &GroupCallConnection::callbackIncomingPacket,
                         connection.get(),
                         [this](const QByteArray& packet) { incoming << packet; });
    }
    ~Member() {
        connection->stop();
        encoder.setSender(nullptr);
    }

    std::function<void(bool)> isOk() {
        return [this](bool ok) {
            outcomes << ok;
            if (ok && voiceOnSuccess) connection->startVoice();
        };
    }
    void start(bool udpBlocked = false) { connection->start(keys, udpBlocked, isOk()); }
    void speak(double frequency) {
        QVector<short> pcm = toneFrame(frequency, frame++);
        encoder.processFrame(pcm.data(), 320);
    }
    void pull() {
        const short* out = player->needSamples(320, nullptr);
        heard += QVector<short>(out, out + 320);
    }
    // The last `frames` frames heard.
    QVector<short> lastHeard(int frames) const { return heard.mid(heard.size() - frames * 320); }
};

// The u16 frame number of a relay packet, and the counters and source ids of its records.
struct Packet {
    quint16 number = 0;
    QList<quint32> counters;
    QList<quint8> sources;
    QList<QByteArray> frames;
};

Packet parse(const QByteArray& bytes) {
    Packet p;
    p.number = quint16((quint8(bytes.at(0)) << 8) | quint8(bytes.at(1)));
    for (int at = 2; at + 2 <= bytes.size();) {
        const int length = quint8(bytes.at(at + 1));
        if (length > 4 && at + 2 + length <= bytes.size()) {
            quint32 counter = 0;
            for (int i = 0; i < 4; ++i) counter = (counter << 8) | quint8(bytes.at(at + 2 + i));
            p.sources << quint8(bytes.at(at));
            p.counters << counter;
            p.frames << bytes.mid(at + 6, length - 4);
        }
        at += 2 + length;
    }
    return p;
}

// A player that keeps what reaches its jitter buffer.
class RecordingPlayer : public AudioPlayerOpusGroup {
public:
    struct Arrival {
        QByteArray payload;
        unsigned sequence;
    };
    QList<Arrival> arrivals;

protected:
    void addDataToBuffer(const char* data, int size, unsigned, unsigned sequence) override {
        arrivals.append({QByteArray(data, size), sequence});
    }
};

// The lowest free descriptor: a limit of it leaves no descriptor to open.
rlim_t lowestFreeDescriptor() {
    const int fd = dup(0);
    close(fd);
    return rlim_t(fd);
}

}  // namespace

class TestGroupCallConnection : public QObject {
    Q_OBJECT

    GroupRelayFixture fixture_;
    std::map<int, std::unique_ptr<Member>> members_;

    Member& member(int index) {
        auto& slot = members_[index];
        if (!slot) {
            slot = std::make_unique<Member>();
            slot->keys = fixture_.serverKeys(index);
        }
        return *slot;
    }

    quint64 callId() { return members_.begin()->second->keys.groupCallId; }

    // Starts the member's tunnel and brings it up over UDP (or TCP), voice on.
    bool join(int index, bool udpBlocked = false) {
        Member& m = member(index);
        if (m.keys.loginKey == 0) return false;
        m.start(udpBlocked);
        if (!udpBlocked && !fireFirstUdpTest(*m.timers)) return false;
        return QTest::qWaitFor([&] { return m.outcomes == QList<bool>{true}; }, 15000);
    }

    // One 20 ms tick: the speakers' frames reach the relay, it mixes, every member that hears
    // someone gets its packet, and the listeners' players are pulled once.
    bool tick(const QMap<int, double>& speakers, const QList<int>& listeners) {
        const int taken = fixture_.relay().groupFramesTaken(callId()) + speakers.size();
        QMap<int, int> expected;
        for (auto& entry : members_) {
            bool hearsSomeone = false;
            for (int speaker : speakers.keys()) hearsSomeone |= speaker != entry.first;
            expected[entry.first] = entry.second->incoming.size() + (hearsSomeone ? 1 : 0);
        }
        for (auto it = speakers.cbegin(); it != speakers.cend(); ++it)
            members_[it.key()]->speak(it.value());
        if (!QTest::qWaitFor([&] { return fixture_.relay().groupFramesTaken(callId()) == taken; },
                             15000))
            return false;
        fixture_.relay().tickNow();
        const bool arrived = QTest::qWaitFor(
            [&] {
                for (auto& entry : members_)
                    if (entry.second->incoming.size() < expected[entry.first]) return false;
                return true;
            },
            15000);
        for (int listener : listeners) members_[listener]->pull();
        return arrived;
    }

    // Power of each tone in what the member heard last, relative to the strongest of them.
    static QMap<double, double> tones(const QVector<short>& samples) {
        QMap<double, double> powers;
        double strongest = 0;
        for (double f : {500.0, 900.0, 1400.0}) {
            powers[f] = ToneDetector::power(samples, f);
            strongest = std::max(strongest, powers[f]);
        }
        for (double f : powers.keys()) powers[f] /= strongest;
        return powers;
    }

private slots:
    void initTestCase() { QVERIFY(fixture_.start()); }
    void init() {
        QVERIFY(fixture_.reset());
        fixture_.relay().setManualTick(true);
    }
    void cleanup() { members_.clear(); }

    // Three members with their own tones and the same voice key: each hears the two others mixed
    // and never itself; with one of them silent, only the other.
    void membersHearTheOthersMixed() {
        for (int m : {kAlice, kBob, kCarol}) QVERIFY(join(m));
        const QMap<int, double> all{{kAlice, 500}, {kBob, 900}, {kCarol, 1400}};
        for (int t = 0; t < 80; ++t) QVERIFY(tick(all, {kAlice, kBob}));
        QMap<double, double> alice = tones(members_[kAlice]->lastHeard(30));
        QVERIFY2(alice[900] > 0.2 && alice[1400] > 0.2, qPrintable(QString::number(alice[900])));
        QVERIFY2(alice[500] < 0.01, qPrintable(QString::number(alice[500])));
        const QMap<double, double> bob = tones(members_[kBob]->lastHeard(30));
        QVERIFY(bob[500] > 0.2 && bob[1400] > 0.2);
        QVERIFY(bob[900] < 0.01);

        // Carol falls silent.
        for (int t = 0; t < 80; ++t) QVERIFY(tick({{kAlice, 500}, {kBob, 900}}, {kAlice}));
        alice = tones(members_[kAlice]->lastHeard(30));
        QCOMPARE(alice[900], 1.0);
        QVERIFY2(alice[1400] < 0.01, qPrintable(QString::number(alice[1400])));
        QVERIFY(alice[500] < 0.01);
        // Each packet to alice held bob's record only, his counters one after another.
        const Packet last = parse(members_[kAlice]->incoming.last());
        const Packet before =
            parse(members_[kAlice]->incoming.at(members_[kAlice]->incoming.size() - 2));
        QCOMPARE(last.sources.size(), 1);
        QCOMPARE(last.counters.first(), before.counters.first() + 1);
        QCOMPARE(last.number, quint16(before.number + 1));
    }

    // A member whose UDP is blocked sends its voice encapsulated over TCP and gets the others'
    // back in the relay's enciphered frames; the two still hear each other.
    void blockedUdpMemberTalksOverTcp() {
        QVERIFY(join(kAlice));
        QVERIFY(join(kBob, true));
        for (int t = 0; t < 70; ++t) QVERIFY(tick({{kAlice, 500}, {kBob, 900}}, {kAlice, kBob}));
        const QByteArray bob = hashOf("bob");
        using Path = nuvaro::standin::CallRelay::Path;
        QCOMPARE(fixture_.relay().groupPacketsSent(callId(), bob, Path::Fallback), 70);
        QCOMPARE(fixture_.relay().groupPacketsSent(callId(), bob, Path::Udp), 0);
        QCOMPARE(fixture_.relay().groupPacketsSent(callId(), hashOf("alice"), Path::Udp), 70);
        QVERIFY(tones(members_[kAlice]->lastHeard(30))[900] == 1.0);
        QVERIFY(tones(members_[kAlice]->lastHeard(30))[500] < 0.01);
        QVERIFY(tones(members_[kBob]->lastHeard(30))[500] == 1.0);
        QVERIFY(tones(members_[kBob]->lastHeard(30))[900] < 0.01);
    }

    // Nothing leaves while the voice is stopped: the relay takes only what was sent after
    // startVoice, as [u32 number][packet].
    void voiceLeavesOnlyWhileStarted() {
        Member& alice = member(kAlice);
        alice.voiceOnSuccess = false;
        QVERIFY(join(kAlice));
        QVERIFY(join(kBob));
        QVERIFY(!alice.connection->sendVoicePacket("early", 4));
        alice.connection->startVoice();
        QVERIFY(alice.connection->sendVoicePacket("voice", 5));
        alice.connection->stopVoice();
        QVERIFY(!alice.connection->sendVoicePacket("late", 6));
        QTRY_COMPARE(fixture_.relay().groupFramesTaken(callId()), 1);
        fixture_.relay().tickNow();
        QTRY_COMPARE(members_[kBob]->incoming.size(), 1);
        const Packet packet = parse(members_[kBob]->incoming.first());
        QCOMPARE(packet.counters, QList<quint32>{5});
        QCOMPARE(packet.frames, QList<QByteArray>{"voice"});
        // The encoder's frames are refused as well.
        alice.speak(500);
        alice.connection->startVoice();
        QVERIFY(alice.connection->sendVoicePacket("again", 7));
        QTRY_COMPARE(fixture_.relay().groupFramesTaken(callId()), 2);
        fixture_.relay().tickNow();
        QTRY_COMPARE(members_[kBob]->incoming.size(), 2);
        QCOMPARE(parse(members_[kBob]->incoming.last()).counters, QList<quint32>{7});
    }

    // Packets that reach a member before its tunnel is up wait in the socket and come out in
    // order once it is.
    void earlyDatagramsWaitForTheTunnel() {
        QVERIFY(join(kAlice));
        fixture_.relay().setUdpConfirmationsWithheld(true);
        Member& bob = member(kBob);
        bob.start();
        QVERIFY(fireFirstUdpTest(*bob.timers));
        using Path = nuvaro::standin::CallRelay::Path;
        for (int t = 1; t <= 3; ++t) {
            QVERIFY(members_[kAlice]->connection->sendVoicePacket("a", uint(t)));
            QTRY_COMPARE(fixture_.relay().groupFramesTaken(callId()), t);
            fixture_.relay().tickNow();
            QTRY_COMPARE(fixture_.relay().groupPacketsSent(callId(), hashOf("bob"), Path::Udp), t);
        }
        // Time for them to arrive, which they must not yet be read.
        QTest::qWait(100);
        QVERIFY(bob.incoming.isEmpty());
        QVERIFY(bob.outcomes.isEmpty());
        fixture_.relay().setUdpConfirmationsWithheld(false);
        QVERIFY(bob.timers->fireNext());
        QTRY_COMPARE(bob.outcomes, QList<bool>{true});
        QCOMPARE(bob.incoming.size(), 3);
        for (int i = 0; i < 3; ++i) {
            const Packet packet = parse(bob.incoming[i]);
            QCOMPARE(packet.number, quint16(i));
            QCOMPARE(packet.counters, QList<quint32>{quint32(i + 1)});
        }
    }

    // Only the relay is heard on a member's socket: anyone else's datagram is dropped.
    void datagramsOfStrangersAreDropped() {
        QVERIFY(join(kAlice));
        QVERIFY(join(kBob));
        Member& bob = *members_[kBob];
        QUdpSocket stranger;
        QVERIFY(stranger.bind(QHostAddress(QHostAddress::LocalHost), 0));
        const QByteArray forged = QByteArray::fromHex("0000") + QByteArray::fromHex("0109") +
                                  QByteArray::fromHex("00000001") + QByteArray("forge");
        QCOMPARE(stranger.writeDatagram(forged, QHostAddress(QHostAddress::LocalHost),
                                        bob.connection->udpLocalPort()),
                 qint64(forged.size()));
        QVERIFY(tick({{kAlice, 500}}, {}));
        QVERIFY(tick({{kAlice, 500}}, {}));
        QCOMPARE(bob.incoming.size(), 2);
        QCOMPARE(parse(bob.incoming[0]).number, quint16(0));
        QCOMPARE(parse(bob.incoming[1]).number, quint16(1));
        QVERIFY(!bob.incoming.contains(forged));
    }

    // A second start while one is in effect makes nothing and never answers; after stop a start
    // opens a new tunnel that carries voice again.
    void startsOnceUntilStopped() {
        LogCapture log;
        QVERIFY(join(kAlice));
        QVERIFY(join(kBob));
        Member& alice = *members_[kAlice];
        int secondAnswers = 0;
        alice.connection->start(alice.keys, false, [&](bool) { ++secondAnswers; });
        QVERIFY(!alice.timers->anyActive());
        QVERIFY(tick({{kBob, 900}}, {}));
        QCOMPARE(secondAnswers, 0);
        QCOMPARE(log.count(QStringLiteral(" RelayConnection QAbstractSocket")), 2);

        alice.connection->stop();
        QVERIFY(!alice.connection->sendVoicePacket("stopped", 1));
        alice.outcomes.clear();
        QVERIFY(join(kAlice));
        QCOMPARE(log.count(QStringLiteral(" RelayConnection QAbstractSocket")), 3);
        QVERIFY(tick({{kAlice, 500}}, {}));
        QVERIFY(tick({{kBob, 900}}, {}));
        QCOMPARE(secondAnswers, 0);
    }

    // The audio processor: the first two bytes are the frame number, the rest the payload; two
    // bytes or fewer, a stopped processor or no player, and nothing reaches the player.
    void processorFeedsThePlayer() {
        auto player = std::make_shared<RecordingPlayer>();
        GroupCallAudioProcessor processor;
        processor.onIncomingPacket(QByteArray::fromHex("000701"));
        processor.setPlayer(player);
        processor.onIncomingPacket(QByteArray::fromHex("0007"));
        processor.onIncomingPacket(QByteArray::fromHex("000901"));
        processor.onIncomingPacket(QByteArray::fromHex("000a") + QByteArray(600, 'p'));
        processor.stop();
        processor.onIncomingPacket(QByteArray::fromHex("000b0102"));
        processor.start();
        processor.onIncomingPacket(QByteArray::fromHex("000c0203"));
        QCOMPARE(player->arrivals.size(), 3);
        QCOMPARE(player->arrivals[0].payload, QByteArray::fromHex("01"));
        QCOMPARE(player->arrivals[0].sequence, 9u);
        QCOMPARE(player->arrivals[1].payload.size(), 600);
        QCOMPARE(player->arrivals[1].sequence, 10u);
        QCOMPARE(player->arrivals[2].payload, QByteArray::fromHex("0203"));
        QCOMPARE(player->arrivals[2].sequence, 12u);
    }

    void signalPacketsAreNotSent() {
        GroupCallConnection connection;
        StderrCapture capture;
        QVERIFY(!connection.sendSignalPacket("signal"));
        const QString printed = capture.text();
        QCOMPARE(printed.count(QStringLiteral("[DCHECK ")), 1);
        QVERIFY2(printed.contains(QStringLiteral("UNIMPLEMENTED")), qPrintable(printed));
    }

    // No UDP socket to be had: the start answers false once and opens no tunnel.
    void unboundSocketAnswersFalse() {
        LogCapture log;
        Member& alice = member(kAlice);
        rlimit previous{};
        QCOMPARE(getrlimit(RLIMIT_NOFILE, &previous), 0);
        rlimit tight = previous;
        tight.rlim_cur = lowestFreeDescriptor();
        QCOMPARE(setrlimit(RLIMIT_NOFILE, &tight), 0);
        alice.start();
        QCOMPARE(setrlimit(RLIMIT_NOFILE, &previous), 0);
        QCOMPARE(alice.outcomes, QList<bool>{false});
        QVERIFY(!alice.timers->anyActive());
        QCOMPARE(log.count(QStringLiteral(" RelayConnection QAbstractSocket")), 0);
        alice.connection->startVoice();
        QVERIFY(alice.connection->sendVoicePacket("nowhere", 1));
        // Stopped, it starts afresh.
        alice.connection->stop();
        alice.outcomes.clear();
        QVERIFY(join(kAlice));
    }
};

QTEST_GUILESS_MAIN(TestGroupCallConnection)
#include "tst_groupcallconnection.moc"
