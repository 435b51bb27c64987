#include <QUdpSocket>
#include <QtTest>

#include "core/network/callcontextcrypto.h"
#include "core/network/relayconnection.h"
#include "grouprelaytestsupport.h"

// The relay tunnel of a group call against the stand-in's group relay, through a proxy that keeps
// what the client writes; the deadline and the UDP test on a manual clock. The channel reader
// alone against the cipher's other end.

using namespace grouprelay;
using Result = RelayConnectionInterface::RelayTunnelResult;

Q_DECLARE_METATYPE(RelayConnectionInterface::RelayTunnelResult)

namespace {

QByteArray hex(const char* text) {
    return QByteArray::fromHex(text);
}

QByteArray clearFrame(quint16 type, const QByteArray& payload) {
    QByteArray frame;
    frame.append(char(type >> 8)).append(char(type & 0xff));
    frame.append(char(payload.size() >> 8)).append(char(payload.size() & 0xff));
    return frame + payload;
}

// The plaintext of an enciphered frame: padded to whole blocks, the length counting the padding.
QByteArray paddedFrame(quint16 type, const QByteArray& payload) {
    QByteArray frame = clearFrame(type, payload);
    const int padded = std::max(16, (frame.size() + 15) / 16 * 16);
    frame.append(QByteArray(padded - frame.size(), '\0'));
    frame[2] = char((padded - 4) >> 8);
    frame[3] = char((padded - 4) & 0xff);
    return frame;
}

}  // namespace

#define OPEN(tunnel, udpBlocked)                                       \
    do {                                                               \
        const QString failure = (tunnel).open(fixture_, (udpBlocked)); \
        QVERIFY2(failure.isEmpty(), qPrintable(failure));              \
    } while (false)

class TestRelayConnection : public QObject {
    Q_OBJECT

    GroupRelayFixture fixture_;

    // A tunnel of alice's through the proxy, with its signals recorded.
    struct Tunnel {
        std::shared_ptr<ManualCallTimerSource> timers = std::make_shared<ManualCallTimerSource>();
        QUdpSocket udp;
        RecordingProxy proxy;
        std::unique_ptr<RelayConnection> relay;
        std::unique_ptr<QSignalSpy> results, errors, data;
        GroupCallServerKeysParams keys;

        // Empty, or what went wrong.
        QString open(GroupRelayFixture& fixture, bool udpBlocked) {
            keys = fixture.serverKeys(0);
            if (keys.loginKey == 0)
                return QStringLiteral("no server keys: result %1, call %2")
                    .arg(keys.resultCode, 0, 16)
                    .arg(keys.groupCallId, 0, 16);
            if (!udp.bind(QHostAddress(QHostAddress::LocalHost), 0) ||
                !proxy.listen(keys.relayPort))
                return QStringLiteral("no sockets");
            relay = std::make_unique<RelayConnection>(&udp, timers);
            results = std::make_unique<QSignalSpy>(
                relay.get(), &RelayConnectionInterface::callbackRelayTunnelEstablishResult);
            errors =
                std::make_unique<QSignalSpy>(relay.get(), &RelayConnectionInterface::callbackError);
            data = std::make_unique<QSignalSpy>(
                relay.get(), &RelayConnectionInterface::callbackRelayEncapsulatedDataReceived);
            RelayConnectionInterface::RelayInitParams params;
            params.callId = keys.groupCallId;
            params.relayAddress = QHostAddress(keys.relayHost);
            params.relayPort = proxy.port();
            params.loginKey = keys.loginKey;
            params.relayKey = keys.key;
            params.isUdpBlocked = udpBlocked;
            relay->loginAndSendTunnelRequest(params);
            return {};
        }
        bool loggedIn() {
            return QTest::qWaitFor([&] { return relay->getTcpPeerPort() != 0; }, 15000);
        }
        QByteArray login() const { return clearFrame(0x0801, u64Bytes(keys.loginKey)); }
        ~Tunnel() { relay.reset(); }
    };

private slots:
    void initTestCase() { QVERIFY(fixture_.start()); }
    void init() { QVERIFY(fixture_.reset()); }

    // The login goes out in clear first; once the relay's enciphered login result names its UDP
    // port, one test datagram is confirmed and UdpEstablished comes once, with both timers
    // stopped. The relay's answers may come cut in two.
    void udpConfirmedEstablishesOnce_data() {
        QTest::addColumn<bool>("splitWrites");
        QTest::newRow("whole writes") << false;
        QTest::newRow("every frame in two writes") << true;
    }
    void udpConfirmedEstablishesOnce() {
        QFETCH(bool, splitWrites);
        fixture_.relay().setSplitWrites(splitWrites);
        Tunnel tunnel;
        OPEN(tunnel, false);
        QCOMPARE(tunnel.relay->getTcpPeerPort(), quint16(0));
        QVERIFY(tunnel.loggedIn());
        QCOMPARE(tunnel.relay->getTcpPeerPort(), fixture_.relay().udpPort());
        QCOMPARE(tunnel.relay->getTcpPeerAddress(), QHostAddress(QHostAddress::LocalHost));
        QCOMPARE(tunnel.proxy.fromClient(), tunnel.login());
        QVERIFY(tunnel.results->isEmpty());

        QVERIFY(fireFirstUdpTest(*tunnel.timers));
        QTRY_COMPARE(tunnel.results->count(), 1);
        QCOMPARE(tunnel.results->at(0).at(0).value<Result>(),
                 RelayConnectionInterface::UdpEstablished);
        QCOMPARE(tunnel.results->at(0).at(1).toULongLong(), tunnel.keys.groupCallId);
        QVERIFY(!tunnel.timers->anyActive());
        QVERIFY(!tunnel.relay->isTcpMode());
        QVERIFY(tunnel.errors->isEmpty());
        // Nothing but the login went over TCP.
        QCOMPARE(tunnel.proxy.fromClient(), tunnel.login());
    }

    // Unconfirmed, the UDP test sends nine datagrams, 300 ms apart, then gives up at the tenth
    // tick: ForceTcp as 4 clear bytes, TCP mode and a NetworkError, and no tunnel result.
    void unansweredUdpTestForcesTcpAndFails() {
        fixture_.relay().setUdpConfirmationsWithheld(true);
        LogCapture log;
        Tunnel tunnel;
        OPEN(tunnel, false);
        QVERIFY(tunnel.loggedIn());
        const qint64 loggedInAt = tunnel.timers->currentMSecsSinceEpoch();
        tunnel.timers->advance(2719);
        QCOMPARE(log.count("Sending datagramm"), 9);
        QVERIFY(tunnel.errors->isEmpty());
        tunnel.timers->advance(1);
        QCOMPARE(tunnel.timers->currentMSecsSinceEpoch() - loggedInAt, 2720);
        QCOMPARE(tunnel.errors->count(), 1);
        QCOMPARE(tunnel.errors->at(0).at(0).value<CoreApi::CalledPartyReturnCode>(),
                 CoreApi::CalledPartyReturnCode::NetworkError);
        QVERIFY(tunnel.relay->isTcpMode());
        QVERIFY(!tunnel.timers->anyActive());
        tunnel.timers->advance(30000);
        QCOMPARE(log.count("Sending datagramm"), 9);
        QTRY_COMPARE(tunnel.proxy.fromClient(), tunnel.login() + hex("08020000"));
        QVERIFY(tunnel.results->isEmpty());
    }

    // UDP known to be blocked: ForceTcp right after the login result, no datagram, TcpEstablished;
    // a voice packet leaves as a clear EncapsulatedData frame and the relay takes it.
    void udpBlockedGoesStraightToTcp() {
        LogCapture log;
        Tunnel tunnel;
        OPEN(tunnel, true);
        QTRY_COMPARE(tunnel.results->count(), 1);
        QCOMPARE(tunnel.results->at(0).at(0).value<Result>(),
                 RelayConnectionInterface::TcpEstablished);
        QVERIFY(tunnel.relay->isTcpMode());
        QVERIFY(!tunnel.timers->anyActive());
        QCOMPARE(log.count("Sending datagramm"), 0);
        QTRY_COMPARE(tunnel.proxy.fromClient(), tunnel.login() + hex("08020000"));

        const int taken = fixture_.relay().groupFramesTaken(tunnel.keys.groupCallId);
        const QByteArray voice = hex("0000002a") + QByteArray(96, 'v');
        tunnel.relay->sendTcpEncapsulatedData(voice);
        QTRY_COMPARE(tunnel.proxy.fromClient(),
                     tunnel.login() + hex("08020000") + hex("08030064") + voice);
        QTRY_COMPARE(fixture_.relay().groupFramesTaken(tunnel.keys.groupCallId), taken + 1);
        QVERIFY(tunnel.errors->isEmpty());
    }

    // A login result with a code other than 0 is only logged: no UDP test, and the deadline
    // reports Timeout 20000 ms after the request.
    void refusedLoginEndsInTimeout() {
        fixture_.relay().setGroupLoginResult(0x4000000300000001LL);
        LogCapture log;
        Tunnel tunnel;
        const qint64 requestedAt = tunnel.timers->currentMSecsSinceEpoch();
        OPEN(tunnel, false);
        QTRY_VERIFY(log.count(QString::number(0x4000000300000001LL)) > 0);
        QCOMPARE(tunnel.relay->getTcpPeerPort(), quint16(0));
        QCOMPARE(tunnel.timers->nextDue(), requestedAt + 20000);
        tunnel.timers->advance(19999);
        QVERIFY(tunnel.results->isEmpty());
        tunnel.timers->advance(1);
        QCOMPARE(tunnel.results->count(), 1);
        QCOMPARE(tunnel.results->at(0).at(0).value<Result>(), RelayConnectionInterface::Timeout);
        QCOMPARE(tunnel.results->at(0).at(1).toULongLong(), tunnel.keys.groupCallId);
        QCOMPARE(log.count("Sending datagramm"), 0);
        QCOMPARE(tunnel.proxy.fromClient(), tunnel.login());
        QVERIFY(tunnel.errors->isEmpty());
    }

    // Bytes that start with four zeros between the relay's frames are dropped whole; the chain
    // goes on and the confirmation that follows still counts.
    void zeroLedChunkIsDropped() {
        Tunnel tunnel;
        LogCapture log;
        OPEN(tunnel, false);
        QVERIFY(tunnel.loggedIn());
        tunnel.proxy.injectToClient(QByteArray(4, '\0') + QByteArray(28, 'z'));
        QTRY_COMPARE(log.count("four zero bytes"), 1);
        QVERIFY(fireFirstUdpTest(*tunnel.timers));
        QTRY_COMPARE(tunnel.results->count(), 1);
        QCOMPARE(tunnel.results->at(0).at(0).value<Result>(),
                 RelayConnectionInterface::UdpEstablished);
    }

    // A relay that goes away is a NetworkError.
    void socketErrorIsNetworkError() {
        Tunnel tunnel;
        QVERIFY(tunnel.udp.bind(QHostAddress(QHostAddress::LocalHost), 0));
        quint16 closedPort = 0;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            closedPort = probe.serverPort();
        }
        tunnel.relay = std::make_unique<RelayConnection>(&tunnel.udp, tunnel.timers);
        QSignalSpy errors(tunnel.relay.get(), &RelayConnectionInterface::callbackError);
        RelayConnectionInterface::RelayInitParams params;
        params.relayAddress = QHostAddress(QHostAddress::LocalHost);
        params.relayPort = closedPort;
        params.relayKey = QByteArray(64, 'k');
        tunnel.relay->loginAndSendTunnelRequest(params);
        QTRY_COMPARE(errors.count(), 1);
        QCOMPARE(errors.at(0).at(0).value<CoreApi::CalledPartyReturnCode>(),
                 CoreApi::CalledPartyReturnCode::NetworkError);
    }

    // The reader of the channel: however the relay's bytes are cut into reads, the same frames
    // come out in order and whole, padding included; partial blocks and frames wait.
    void readerJoinsCutFrames_data() {
        QTest::addColumn<QList<int>>("cuts");
        QTest::newRow("one read") << QList<int>{};
        QTest::newRow("byte by byte") << [] {
            QList<int> cuts;
            for (int i = 1; i < 96; ++i) cuts << i;
            return cuts;
        }();
        QTest::newRow("inside a block") << QList<int>{7, 23};
        QTest::newRow("between blocks, inside a frame") << QList<int>{16, 48};
        QTest::newRow("between frames") << QList<int>{32};
    }
    void readerJoinsCutFrames() {
        QFETCH(QList<int>, cuts);
        const QByteArray key(32, 'k'), toRelay(16, 's'), toClient(16, 'r');
        auto relaySide = CallContextCrypto::newCrypto(key, toClient, toRelay);
        auto clientSide = CallContextCrypto::newCrypto(key, toRelay, toClient);
        QVERIFY(relaySide && clientSide);
        const QByteArray first =
            paddedFrame(0x8801, hex("0000000000000000") + hex("1f90") + u64Bytes(77));
        const QByteArray second = paddedFrame(0x0803, QByteArray(40, 'e'));
        const QByteArray third = paddedFrame(0x0804, {});
        QByteArray wire;
        QVERIFY(relaySide->encrypt(first + second + third, wire));
        QCOMPARE(wire.size(), 32 + 48 + 16);

        RelayChannelReader reader;
        QList<RelayChannelReader::Frame> frames;
        int at = 0;
        for (const int cut : cuts + QList<int>{wire.size()}) {
            frames += reader.take(wire.mid(at, cut - at), *clientSide);
            at = cut;
        }
        QCOMPARE(frames.size(), 3);
        QCOMPARE(frames[0].type, qint16(0x8801));
        QCOMPARE(frames[0].payload, first.mid(4));
        QCOMPARE(frames[1].type, qint16(0x0803));
        QCOMPARE(frames[1].payload, second.mid(4));
        QCOMPARE(frames[2].type, qint16(0x0804));
        QCOMPARE(reader.buffered(), 0);
    }

    // Zero-led reads at a block boundary are dropped; inside a block the bytes are the rest of it.
    void readerDropsZeroLedReadsOnlyAtABoundary() {
        const QByteArray key(32, 'k'), toRelay(16, 's'), toClient(16, 'r');
        auto relaySide = CallContextCrypto::newCrypto(key, toClient, toRelay);
        auto clientSide = CallContextCrypto::newCrypto(key, toRelay, toClient);
        QVERIFY(relaySide && clientSide);
        RelayChannelReader reader;
        QVERIFY(reader.take(QByteArray(32, '\0'), *clientSide).isEmpty());
        QCOMPARE(reader.buffered(), 0);

        // A read that starts with four zeros inside a block is the rest of that block.
        const QByteArray block = QByteArray(8, 'c') + QByteArray(4, '\0') + QByteArray(4, 'd');
        QByteArray plain;
        QVERIFY(CallContextCrypto::newCrypto(key, toRelay, toClient)->decrypt(block, plain));
        const int length = (quint8(plain[2]) << 8) | quint8(plain[3]);
        const int expectedFrames = length <= 12 ? 1 : 0;
        QVERIFY(reader.take(block.left(8), *clientSide).isEmpty());
        QCOMPARE(reader.buffered(), 8);
        QCOMPARE(reader.take(block.mid(8), *clientSide).size(), expectedFrames);
        QCOMPARE(reader.buffered(), expectedFrames == 1 ? 12 - length : 16);
    }
};

QTEST_GUILESS_MAIN(TestRelayConnection)
#include "tst_relayconnection.moc"
