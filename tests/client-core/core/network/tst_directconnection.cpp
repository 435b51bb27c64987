#include <QSignalSpy>
#include <QUdpSocket>
#include <QtEndian>
#include <QtTest>

#include "core/network/directconnection.h"
#include "manualcalltimersource.h"

// The direct peer link of a one-to-one call on 127.0.0.1: probing, the choice of path, and what
// it carries once a path is chosen.

Q_DECLARE_METATYPE(DirectLinkState)

namespace {

const QHostAddress kLoopback(QHostAddress::LocalHost);

QByteArray codes(const QList<quint16>& values) {
    QByteArray out;
    for (quint16 value : values) {
        char bytes[2];
        qToBigEndian<quint16>(value, bytes);
        out.append(bytes, 2);
    }
    return out;
}

// A socket standing in for the peer, or for a stranger.
class Endpoint {
public:
    Endpoint() { socket_.bind(kLoopback, 0); }
    quint16 port() const { return socket_.localPort(); }
    void send(const QByteArray& bytes, quint16 to) { socket_.writeDatagram(bytes, kLoopback, to); }
    // Every datagram received by now, without waiting.
    QList<QByteArray> drain() {
        QList<QByteArray> out;
        while (socket_.hasPendingDatagrams()) {
            QByteArray datagram(int(qMax<qint64>(socket_.pendingDatagramSize(), 0)), '\0');
            socket_.readDatagram(datagram.data(), datagram.size());
            out << datagram;
        }
        return out;
    }
    // Waits until count datagrams have come.
    bool take(int count, QList<QByteArray>* out, int timeoutMs = 5000) {
        QElapsedTimer clock;
        clock.start();
        while (received_.size() < count && clock.elapsed() < timeoutMs) {
            received_ += drain();
            if (received_.size() < count) socket_.waitForReadyRead(50);
        }
        *out = received_.mid(0, count);
        received_ = received_.mid(count);
        return out->size() == count;
    }

private:
    QUdpSocket socket_;
    QList<QByteArray> received_;
};

}  // namespace

class TestDirectConnection : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QLoggingCategory::setFilterRules(QStringLiteral("c.calls.*=false")); }

    void twoLinksChooseThePublicPathAndCarryDatagrams();
    void withoutPeerProbingStopsAfterItsCycles();
    void probeCodesConfirmPaths_data();
    void probeCodesConfirmPaths();
    void peersTrafficWhileProbingGoesToTheCall();
    void probesBeforeThePeersHostsAreAnsweredLater();
};

// Both links probe each other on 127.0.0.1; each takes the public path, then carries datagrams
// both ways unchanged: a stray probe is forwarded, not answered, and datagrams of 1 byte, over
// 1472 bytes or from any other socket go nowhere.
void TestDirectConnection::twoLinksChooseThePublicPathAndCarryDatagrams() {
    DirectConnection a;
    DirectConnection b;
    QVERIFY(a.initialize());
    QVERIFY(b.initialize());
    a.setOtherPartyInfo(kLoopback, kLoopback, b.localPort());
    b.setOtherPartyInfo(kLoopback, kLoopback, a.localPort());
    QSignalSpy atA(&a, &DirectConnection::callbackIncomingPacket);
    QSignalSpy atB(&b, &DirectConnection::callbackIncomingPacket);
    a.startTest();
    b.startTest();
    QTRY_COMPARE(a.state(), DirectLinkState::PublicEstablished);
    QTRY_COMPARE(b.state(), DirectLinkState::PublicEstablished);
    // Probes and replies still on their way when a side chose its path reach the call as they
    // are; a marker each way is behind all of them.
    a.sendPacketLowestLevel("settled");
    b.sendPacketLowestLevel("settled");
    for (QSignalSpy* spy : {&atA, &atB}) {
        QTRY_VERIFY(!spy->isEmpty() && spy->last().value(0).toByteArray() == "settled");
        for (int i = 0; i + 1 < spy->size(); ++i)
            QCOMPARE(spy->at(i).value(0).toByteArray().size(), 2);
        spy->clear();
    }

    const QByteArray voice = QByteArray("\x80\x05", 2) + QByteArray(200, 'v');
    const QByteArray full(1472, 's');
    a.sendPacketLowestLevel(voice);
    b.sendPacketLowestLevel(full);
    QTRY_COMPARE(atB.size(), 1);
    QTRY_COMPARE(atA.size(), 1);
    QCOMPARE(atB.takeFirst().value(0).toByteArray(), voice);
    QCOMPARE(atA.takeFirst().value(0).toByteArray(), full);

    // A stray probe goes to the call as it is and gets no reply: b sees only a's marker after it.
    b.sendPacketLowestLevel(codes({0x4803}));
    QTRY_COMPARE(atA.size(), 1);
    QCOMPARE(atA.takeFirst().value(0).toByteArray(), codes({0x4803}));
    a.sendPacketLowestLevel("marker");
    QTRY_COMPARE(atB.size(), 1);
    QCOMPARE(atB.takeFirst().value(0).toByteArray(), QByteArray("marker"));

    // Dropped: 1 byte, 1473 bytes (from the peer), anything from a stranger; then a marker.
    Endpoint stranger;
    b.sendPacketLowestLevel("x");
    b.sendPacketLowestLevel(QByteArray(1473, 'o'));
    stranger.send("from a stranger", a.localPort());
    b.sendPacketLowestLevel("marker");
    QTRY_COMPARE(atA.size(), 1);
    QCOMPARE(atA.takeFirst().value(0).toByteArray(), QByteArray("marker"));
}

// With nobody answering, 8 cycles of one public and one local probe leave 400 ms apart, and no
// ninth; nothing is sent while the path is unknown.
void TestDirectConnection::withoutPeerProbingStopsAfterItsCycles() {
    auto clock = std::make_shared<ManualCallTimerSource>();
    Endpoint peer;
    DirectConnection link(clock);
    QVERIFY(link.initialize());
    link.setOtherPartyInfo(kLoopback, kLoopback, peer.port());
    link.startTest();
    link.sendPacketLowestLevel("not yet");
    for (int i = 0; i < 12; ++i) clock->advance(DirectConnection::kProbeIntervalMs);
    QVERIFY(!clock->anyActive());
    QList<QByteArray> probes;
    QVERIFY(peer.take(16, &probes));
    for (int i = 0; i < 16; ++i) QCOMPARE(probes[i], codes({quint16(i % 2 ? 0x4801 : 0x4803)}));
    QCOMPARE(link.probeCycles(), DirectConnection::kProbeCycles + 1);
    QCOMPARE(link.state(), DirectLinkState::Testing);
    // A repeated peer-hosts frame gets no new cycles: the link keeps one budget.
    link.startTest();
    QVERIFY(!peer.take(1, &probes, 200));
}

void TestDirectConnection::probeCodesConfirmPaths_data() {
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<int>("confirmations");
    QTest::addColumn<DirectLinkState>("state");
    QTest::addColumn<QList<QByteArray>>("replies");
    QTest::addColumn<bool>("fromStranger");
    using S = DirectLinkState;
    const QByteArray publicReply = codes({0x4804});
    const QByteArray localReply = codes({0x4802});
    QTest::newRow("public probe and reply in one")
        << codes({0x4803, 0x4804}) << 3 << S::PublicEstablished << QList<QByteArray>{publicReply}
        << false;
    QTest::newRow("local probe and reply") << codes({0x4801, 0x4802}) << 12 << S::LocalEstablished
                                           << QList<QByteArray>{localReply} << false;
    QTest::newRow("both paths: public wins")
        << codes({0x4802, 0x4801, 0x4804, 0x4803}) << 15 << S::PublicEstablished
        << QList<QByteArray>{localReply, publicReply} << false;
    QTest::newRow("a reply alone")
        << codes({0x4804}) << 2 << S::Testing << QList<QByteArray>{} << false;
    QTest::newRow("other codes and an odd byte")
        << codes({0x4803, 0x4805, 0x0001}) + "\x48" << 1 << S::Testing
        << QList<QByteArray>{publicReply} << false;
    // The peer's address at another port: nothing counts and nothing is answered.
    QTest::newRow("both paths from a stranger") << codes({0x4801, 0x4802, 0x4803, 0x4804}) << 0
                                                << S::Testing << QList<QByteArray>{} << true;
}

// Codes are read two bytes at a time to the end; each probe is answered on its own path.
void TestDirectConnection::probeCodesConfirmPaths() {
    QFETCH(QByteArray, datagram);
    QFETCH(int, confirmations);
    QFETCH(DirectLinkState, state);
    QFETCH(QList<QByteArray>, replies);
    QFETCH(bool, fromStranger);
    Endpoint peer;
    Endpoint stranger;
    DirectConnection link(std::make_shared<ManualCallTimerSource>());
    QVERIFY(link.initialize());
    link.setOtherPartyInfo(kLoopback, kLoopback, peer.port());
    link.processIncomingPacket(datagram, kLoopback, fromStranger ? stranger.port() : peer.port());
    QCOMPARE(link.confirmations(), confirmations);
    QCOMPARE(link.state(), state);
    QList<QByteArray> sent;
    if (!replies.isEmpty()) QVERIFY(peer.take(replies.size(), &sent));
    QCOMPARE(sent, replies);
    QVERIFY(!peer.take(1, &sent, 100));
    QVERIFY(stranger.drain().isEmpty());
}

// The peer chose its path first and sends the call's packets on it: while still probing, the
// link passes them to the call instead of reading them as probes, and only from the peer.
void TestDirectConnection::peersTrafficWhileProbingGoesToTheCall() {
    Endpoint peer;
    Endpoint stranger;
    DirectConnection link(std::make_shared<ManualCallTimerSource>());
    QVERIFY(link.initialize());
    link.setOtherPartyInfo(kLoopback, kLoopback, peer.port());
    QSignalSpy forwarded(&link, &DirectConnection::callbackIncomingPacket);
    const QByteArray voice = QByteArray("\x80\x05", 2) + QByteArray(60, 'v');
    stranger.send(voice, link.localPort());
    peer.send(voice, link.localPort());
    QTRY_COMPARE(forwarded.size(), 1);
    QCOMPARE(forwarded.takeFirst().value(0).toByteArray(), voice);
    QCOMPARE(link.state(), DirectLinkState::Testing);
    QCOMPARE(link.confirmations(), 0);
}

// One side learns the other's hosts first and probes a link that does not know where to answer
// yet: the answers follow once it does, and both sides choose a path, although a side that has
// chosen answers no more probes. A stranger's early probes are neither counted nor answered.
void TestDirectConnection::probesBeforeThePeersHostsAreAnsweredLater() {
    DirectConnection early;
    DirectConnection late;
    Endpoint stranger;
    QVERIFY(early.initialize());
    QVERIFY(late.initialize());
    stranger.send(codes({0x4803, 0x4801}), late.localPort());
    early.setOtherPartyInfo(kLoopback, kLoopback, late.localPort());
    early.startTest();
    QTRY_COMPARE(late.earlySenders(), 2);
    QCOMPARE(late.confirmations(), 0);
    late.setOtherPartyInfo(kLoopback, kLoopback, early.localPort());
    QCOMPARE(late.confirmations(), 5);
    late.startTest();
    QTRY_COMPARE(late.state(), DirectLinkState::PublicEstablished);
    QTRY_COMPARE(early.state(), DirectLinkState::PublicEstablished);
    QVERIFY(stranger.drain().isEmpty());
}

QTEST_GUILESS_MAIN(TestDirectConnection)
#include "tst_directconnection.moc"
