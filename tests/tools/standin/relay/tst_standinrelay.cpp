#include <QDataStream>
#include <QMutex>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <vector>

#include "rawfrontendclient.h"
#include "rawrelayclient.h"
#include "standin/frontendchats.h"
#include "standin/frontendcodes.h"
#include "standin/frontendserver.h"
#include "standin/relay/callrelay.h"
#include "standin/standincontrol.h"
#include "testdevice.h"

// The stand-in's call relay, spoken to in raw bytes: two sides of a one-to-one call log in with
// the keys of their call definitions and get their media carried; group members get each tick's
// voice mixed into one packet; the front end answers call starts with the stop-ringing codes
// clients read.

using namespace nuvaro::standin;

namespace {

constexpr quint16 kLoginResultFrame = 0x8801;
constexpr quint16 kForceTcp = 0x0802;
constexpr quint16 kEncapsulatedData = 0x0803;
constexpr quint16 kUdpKeyReceived = 0x0804;
constexpr quint16 kTcpKeyReceived = 0x0805;
constexpr quint16 kKeepAlive = 0x0815;
constexpr quint16 kStopRinging = 0x0913;
constexpr quint16 kReadyForCall = 0x4006;
constexpr quint16 kBye = 0x4011;
constexpr quint16 kReconnect = 0x4012;
constexpr quint16 kEstablished = 0x4013;
constexpr quint16 kOwnHosts = 0x4014;
constexpr quint16 kDirectCallHosts = 0x4015;
constexpr quint16 kForceTcpResult = 0x8802;

constexpr quint16 kStartRinging = 0x0912;
constexpr quint16 kStartCall = 0x0914;
constexpr quint16 kAcceptCall = 0x0915;
constexpr quint16 kCallBusy = 0x0916;
constexpr quint16 kCallReject = 0x0917;
constexpr quint16 kCallClientError = 0x0918;
constexpr quint16 kStartGroupCall = 0x0B20;
constexpr quint16 kGroupCallNotify = 0x0B21;
constexpr quint16 kActiveMembers = 0x0B24;
constexpr quint16 kMemberDisconnected = 0x0B23;
constexpr quint16 kKeyWanted = 0x0B25;
constexpr quint16 kRequestKey = 0x0B26;
constexpr quint16 kServerKeys = 0x0B27;
constexpr quint16 kGroupCallEnd = 0x0B28;
constexpr quint16 kInitiatorNotify = 0x0B29;
constexpr quint16 kAnswer = 0x8000;

constexpr quint64 kBusyCode = 0x400000030000000Full;
constexpr quint64 kRejectedCode = 0x4000000700000010ull;
constexpr quint64 kClientErrorCode = 0x4000000300000011ull;
constexpr quint64 kNoAnswerCode = 0x400000030000000Eull;
constexpr quint64 kElsewhereCode = 0x4000000300000008ull;

QMutex logMutex;
QStringList logLines;

void collectLog(QtMsgType, const QMessageLogContext&, const QString& line) {
    QMutexLocker lock(&logMutex);
    logLines << line;
}

QDataStream& reading(QDataStream& in) {
    in.setVersion(QDataStream::Qt_5_4);
    return in;
}

struct Definition {
    qint64 opaque = 0;
    qint64 result = -1;
    qint64 callId = 0;
    qint64 loginKey = 0;
    QByteArray key, iv1, iv2;
    QString host;
    qint16 port = 0;
};

Definition readDefinition(const QByteArray& payload) {
    Definition d;
    QDataStream in(payload);
    reading(in) >> d.opaque >> d.result >> d.callId >> d.loginKey >> d.key >> d.iv1 >> d.iv2 >>
        d.host >> d.port;
    return d;
}

struct LoginAnswer {
    qint64 result = -1;
    quint16 udpPort = 0;
    quint64 udpKey = 0;
    quint64 reconnectKey = 0;
};

LoginAnswer readLoginAnswer(const QByteArray& payload) {
    LoginAnswer a;
    QDataStream in(payload);
    qint16 port = 0;
    qint64 udpKey = 0, reconnectKey = 0;
    reading(in) >> a.result >> port >> udpKey >> reconnectKey;
    a.udpPort = quint16(port);
    a.udpKey = quint64(udpKey);
    a.reconnectKey = quint64(reconnectKey);
    return a;
}

QByteArray bytesIn(const QByteArray& payload) {
    QDataStream in(payload);
    QByteArray bytes;
    in >> bytes;
    return bytes;
}

QByteArray u64Bytes(quint64 value) {
    QByteArray bytes;
    for (int shift = 56; shift >= 0; shift -= 8) bytes.append(char(value >> shift));
    return bytes;
}

QPair<qint64, qint64> twoI64(const QByteArray& payload) {
    QDataStream in(payload);
    qint64 a = 0, b = 0;
    reading(in) >> a >> b;
    return {a, b};
}

// A group packet as the group player reads it.
struct Record {
    quint8 source = 0;
    quint32 number = 0;
    QByteArray frame;
};

QList<Record> readPacket(const QByteArray& packet, quint16* sequence) {
    QList<Record> records;
    *sequence = quint16((quint8(packet.at(0)) << 8) | quint8(packet.at(1)));
    for (int at = 2; at + 2 <= packet.size();) {
        const int length = quint8(packet.at(at + 1));
        Record r;
        r.source = quint8(packet.at(at));
        for (int i = 0; i < 4; ++i) r.number = (r.number << 8) | quint8(packet.at(at + 2 + i));
        r.frame = packet.mid(at + 6, length - 4);
        records << r;
        at += 2 + length;
    }
    return records;
}

}  // namespace

class TestStandinRelay : public QObject {
    Q_OBJECT

    struct Device {
        QString login;
        std::unique_ptr<TestDevice> device;
        quint64 serial = 0;
        QByteArray certificatePem;
    };

    std::unique_ptr<FrontendServer> server_;
    Device alice_, bob_, bob2_, carol_;
    // Every key the relay and the definitions handed out, to look for in the log.
    QList<quint64> keys_;

    bool addDevice(Device* d, const QString& login, quint64 hash) {
        d->login = login;
        d->device = std::make_unique<TestDevice>(hash, "dev");
        const IssuedCertificate issued = server_->control().issueDeviceCertificate(
            login, d->device->requestPem(), QDateTime::currentDateTimeUtc().addDays(30));
        d->serial = issued.serial;
        d->certificatePem = issued.certificatePem;
        return issued.result == ControlResult::Ok;
    }

    std::unique_ptr<RawFrontendClient> online(const Device& d) {
        auto client = std::make_unique<RawFrontendClient>(server_->rootCertificatePem());
        RawFrame frame;
        if (!client->connectTo(server_->port()) || !client->takeFrame(cmd::kNonce, &frame))
            return nullptr;
        QByteArray nonce;
        QDataStream in(frame.payload);
        in >> nonce;
        client->sendFrame(cmd::kCertificateLogin, certificateLoginPayload(loginHashOf(d.login),
                                                          d.device->deviceHash(), "dev", d.serial,
                                                          d.device->sign(nonce), 8, {}));
        if (!client->takeFrame(cmd::kLoginResult, &frame) || resultOf(frame.payload) != 0) return nullptr;
        return client;
    }

    static Definition answerOf(RawFrontendClient& client, quint16 command) {
        RawFrame frame;
        if (!client.takeFrame(command | kAnswer, &frame)) return {};
        return readDefinition(frame.payload);
    }

    // Alice calls bob and bob accepts: both definitions.
    bool placeCall(RawFrontendClient& alice, RawFrontendClient& bob, Definition* caller,
                   Definition* callee, bool accept = true) {
        alice.sendFrame(kStartCall,
                        payloadOf([](QDataStream& o) { o << quint64(11) << loginHashOf("bob"); }));
        *caller = answerOf(alice, kStartCall);
        RawFrame ringing;
        if (caller->result != 0 || !bob.takeFrame(kStartRinging, &ringing)) return false;
        keys_ << quint64(caller->loginKey);
        if (!accept) return true;
        const qint64 id = caller->callId;
        bob.sendFrame(kAcceptCall, payloadOf([id](QDataStream& o) { o << quint64(12) << id; }));
        *callee = answerOf(bob, kAcceptCall);
        keys_ << quint64(callee->loginKey);
        return callee->result == 0;
    }

    std::unique_ptr<RawRelayClient> relaySide(const Definition& d, LoginAnswer* answer,
                                              quint64 loginKey = 0) {
        auto side = std::make_unique<RawRelayClient>(d.key, d.iv1, d.iv2);
        if (!side->connectTo(quint16(d.port)) || !side->bindUdp()) return nullptr;
        side->login(loginKey != 0 ? loginKey : quint64(d.loginKey));
        RelayTestFrame frame;
        if (!side->take(kLoginResultFrame, &frame)) return nullptr;
        *answer = readLoginAnswer(frame.payload);
        keys_ << answer->udpKey << answer->reconnectKey;
        return answer->result == 0 ? std::move(side) : nullptr;
    }

    // Logged in and UDP confirmed.
    std::unique_ptr<RawRelayClient> mediaSide(const Definition& d, LoginAnswer* answer) {
        auto side = relaySide(d, answer);
        if (!side) return nullptr;
        side->sendDatagram(u64Bytes(answer->udpKey), answer->udpPort);
        RelayTestFrame frame;
        return side->take(kUdpKeyReceived, &frame) ? std::move(side) : nullptr;
    }

    // A call of alice to bob with both sides on the relay, UDP confirmed, ReadyForCall taken.
    struct LiveCall {
        std::unique_ptr<RawFrontendClient> alice, bob;
        Definition caller, callee;
        LoginAnswer a, b;
        std::unique_ptr<RawRelayClient> callerSide, calleeSide;
        QByteArray callerReadyPem, calleeReadyPem;
    };
    bool liveCall(LiveCall* call) {
        call->alice = online(alice_);
        call->bob = online(bob_);
        if (!call->alice || !call->bob ||
            !placeCall(*call->alice, *call->bob, &call->caller, &call->callee))
            return false;
        call->callerSide = mediaSide(call->caller, &call->a);
        call->calleeSide = mediaSide(call->callee, &call->b);
        RelayTestFrame ready, ready2;
        if (!call->callerSide || !call->calleeSide ||
            !call->callerSide->take(kReadyForCall, &ready) ||
            !call->calleeSide->take(kReadyForCall, &ready2))
            return false;
        call->callerReadyPem = bytesIn(ready.payload);
        call->calleeReadyPem = bytesIn(ready2.payload);
        return true;
    }

private slots:
    void initTestCase() {
        qInstallMessageHandler(collectLog);
        server_ = std::make_unique<FrontendServer>();
        QVERIFY2(server_->listen(), qPrintable(server_->errorString()));
        for (const char* login : {"alice", "bob", "carol"})
            QCOMPARE(server_->control().createAccount(login, "pw"), ControlResult::Ok);
        QVERIFY(addDevice(&alice_, "alice", 0xA1));
        QVERIFY(addDevice(&bob_, "bob", 0xB1));
        QVERIFY(addDevice(&bob2_, "bob", 0xB2));
        QVERIFY(addDevice(&carol_, "carol", 0xC1));
    }

    void init() {
        server_->relay().setUdpConfirmationsWithheld(false);
        server_->relay().setSplitWrites(false);
        server_->relay().clearReadyForCallCertificates();
        server_->relay().setManualTick(false);
        server_->relay().setRingTime(60000);
        server_->relay().setReconnectWait(30000);
        server_->relay().setDatagramFault(CallRelay::DatagramFault::None, 0);
        server_->setBusyWhenInCall(true);
    }

    void cleanupTestCase() {
        server_.reset();
        qInstallMessageHandler(nullptr);
        QMutexLocker lock(&logMutex);
        const QString all = logLines.join(QLatin1Char('\n'));
        for (quint64 key : qAsConst(keys_)) {
            QVERIFY(!all.contains(QString::number(key)));
            QVERIFY(!all.contains(QString::number(qint64(key))));
            QVERIFY(!all.contains(QString::number(key, 16), Qt::CaseInsensitive));
        }
    }

    // Both sides log in with their own keys, confirm UDP, learn of each other and hear each
    // other unchanged; a hang-up reaches the other side as StopRinging (call id, 0).
    void oneToOneCallCarriesMediaBothWays_data() {
        QTest::addColumn<bool>("splitWrites");
        QTest::newRow("whole writes") << false;
        QTest::newRow("every frame in two writes") << true;
    }
    void oneToOneCallCarriesMediaBothWays() {
        QFETCH(bool, splitWrites);
        server_->relay().setSplitWrites(splitWrites);
        auto alice = online(alice_);
        auto bob = online(bob_);
        QVERIFY(alice && bob);
        Definition caller, callee;
        QVERIFY(placeCall(*alice, *bob, &caller, &callee));
        QCOMPARE(caller.host, QStringLiteral("127.0.0.1"));
        QCOMPARE(quint16(caller.port), server_->relay().port());
        QCOMPARE(callee.port, caller.port);
        QCOMPARE(callee.key, caller.key);
        QVERIFY(callee.loginKey != caller.loginKey);

        LoginAnswer a, b;
        auto callerSide = mediaSide(caller, &a);
        QVERIFY(callerSide);
        // Alone on the relay, the caller hears of no peer yet.
        QVERIFY(!callerSide->has(kReadyForCall));
        auto calleeSide = mediaSide(callee, &b);
        QVERIFY(calleeSide);
        QCOMPARE(a.udpPort, server_->relay().udpPort());
        QVERIFY(a.udpKey != b.udpKey && a.reconnectKey != b.reconnectKey);

        RelayTestFrame ready;
        QVERIFY(callerSide->take(kReadyForCall, &ready));
        QCOMPARE(bytesIn(ready.payload), bob_.certificatePem);
        QVERIFY(calleeSide->take(kReadyForCall, &ready));
        QCOMPARE(bytesIn(ready.payload), alice_.certificatePem);

        // Keep-alives are ignored; packets cross as they are, both ways.
        callerSide->send(kKeepAlive);
        callerSide->sendDatagram(QByteArray(1, '\0'), a.udpPort);
        const QByteArray voice = QByteArray("\x80\x05", 2) + QByteArray(160, 'v');
        const QByteArray signal = QByteArray("\x01\x02 signal", 9);
        callerSide->sendDatagram(voice, a.udpPort);
        QByteArray got;
        QVERIFY(calleeSide->takeDatagram(&got));
        QCOMPARE(got, voice);
        calleeSide->sendDatagram(signal, b.udpPort);
        QVERIFY(callerSide->takeDatagram(&got));
        QCOMPARE(got, signal);
        const quint64 id = quint64(caller.callId);
        QTRY_COMPARE(server_->relay().forwarded(id, CallSide::Callee, CallRelay::Path::Udp), 1);
        QTRY_COMPARE(server_->relay().forwarded(id, CallSide::Caller, CallRelay::Path::Udp), 1);

        callerSide->send(kBye);
        RelayTestFrame stop;
        QVERIFY(calleeSide->take(kStopRinging, &stop));
        QCOMPARE(twoI64(stop.payload), qMakePair(caller.callId, qint64(0)));
        QVERIFY(calleeSide->waitClosed());
    }

    // With UDP confirmations withheld, the caller asks for the fallback: its key is confirmed and
    // packets cross between its fallback connection and the callee's UDP.
    void fallbackCarriesMediaWhenUdpIsWithheld() {
        auto alice = online(alice_);
        auto bob = online(bob_);
        QVERIFY(alice && bob);
        Definition caller, callee;
        QVERIFY(placeCall(*alice, *bob, &caller, &callee));
        LoginAnswer b;
        auto calleeSide = mediaSide(callee, &b);
        QVERIFY(calleeSide);
        server_->relay().setUdpConfirmationsWithheld(true);
        LoginAnswer a;
        auto callerSide = relaySide(caller, &a);
        QVERIFY(callerSide);
        callerSide->sendDatagram(u64Bytes(a.udpKey), a.udpPort);
        callerSide->send(kForceTcp);
        RelayTestFrame result;
        QVERIFY(callerSide->take(kForceTcpResult, &result));
        QVERIFY(!callerSide->has(kUdpKeyReceived));
        QDataStream in(result.payload);
        qint64 code = -1, fallbackKey = 0;
        qint16 port = 0;
        reading(in) >> code >> port >> fallbackKey;
        QCOMPARE(code, 0LL);
        keys_ << quint64(fallbackKey);
        QVERIFY(callerSide->connectFallback(quint16(port), quint64(fallbackKey)));
        QVERIFY(callerSide->take(kTcpKeyReceived, &result));

        const QByteArray up = QByteArray("\x80\x07", 2) + QByteArray(100, 'u');
        callerSide->sendFallback(up);
        QByteArray got;
        QVERIFY(calleeSide->takeDatagram(&got));
        QCOMPARE(got, up);
        const QByteArray down = QByteArray("\x80\x09", 2) + QByteArray(90, 'd');
        calleeSide->sendDatagram(down, b.udpPort);
        QVERIFY(callerSide->takeFallback(&got));
        QCOMPARE(got, down);
        const quint64 id = quint64(caller.callId);
        QTRY_COMPARE(server_->relay().forwarded(id, CallSide::Caller, CallRelay::Path::Fallback), 1);
        QTRY_COMPARE(server_->relay().forwarded(id, CallSide::Caller, CallRelay::Path::Udp), 0);
        QTRY_COMPARE(server_->relay().forwarded(id, CallSide::Callee, CallRelay::Path::Udp), 1);
        callerSide->send(kBye);
        QVERIFY(calleeSide->take(kStopRinging, &result));
    }

    // A connection that does not open with a known login is closed without a word.
    void refusedLogins_data() {
        QTest::addColumn<QByteArray>("opening");
        QTest::newRow("unknown key") << (QByteArray("\x08\x01\x00\x08", 4) + u64Bytes(0x1234));
        QTest::newRow("not a login frame")
            << (QByteArray("\x08\x02\x00\x08", 4) + u64Bytes(0x1234));
        QTest::newRow("login of another length")
            << (QByteArray("\x08\x01\x00\x07", 4) + u64Bytes(0x1234));
    }
    void refusedLogins() {
        QFETCH(QByteArray, opening);
        RawRelayClient side(QByteArray(32, 'k'), QByteArray(16, 'i'), QByteArray(16, 'j'));
        QVERIFY(side.connectTo(server_->relay().port()));
        side.writeRaw(opening);
        QVERIFY(side.waitClosed());
        QVERIFY(side.rawReceived().isEmpty());
    }

    // Only the caller is on the relay, so the callee's side has no keys yet: a login, a UDP key
    // datagram and a fallback connection that say 0 take nothing of it.
    void unsetKeysMatchNothing() {
        auto alice = online(alice_);
        auto bob = online(bob_);
        QVERIFY(alice && bob);
        Definition caller, callee;
        QVERIFY(placeCall(*alice, *bob, &caller, &callee));
        LoginAnswer a;
        auto callerSide = mediaSide(caller, &a);
        QVERIFY(callerSide);
        const quint64 id = quint64(caller.callId);

        RawRelayClient intruder(caller.key, caller.iv1, caller.iv2);
        QVERIFY(intruder.connectTo(server_->relay().port()) && intruder.bindUdp());
        intruder.login(0);
        QVERIFY(intruder.waitClosed());
        QVERIFY(intruder.rawReceived().isEmpty());

        // The caller's own key after the zeros: once it is confirmed, the zeros were read.
        intruder.sendDatagram(u64Bytes(0), server_->relay().udpPort());
        callerSide->sendDatagram(u64Bytes(a.udpKey), a.udpPort);
        RelayTestFrame frame;
        QVERIFY(callerSide->take(kUdpKeyReceived, &frame));
        QCOMPARE(server_->relay().sideUdpPort(id, CallSide::Callee), quint16(0));

        QTcpSocket fallback;
        fallback.connectToHost(QHostAddress::LocalHost, server_->relay().fallbackPort());
        QVERIFY(fallback.waitForConnected(5000));
        fallback.write(u64Bytes(0));
        QVERIFY(fallback.waitForDisconnected(5000));
        QVERIFY(!callerSide->has(kTcpKeyReceived));
        // The call ends, so that the next tests' calls find nobody busy.
        callerSide->send(kBye);
        RawFrame stop;
        QVERIFY(bob->takeFrame(kStopRinging, &stop));
    }

    // After its channel drops, a side that logs in again with its reconnect key is told the call
    // is established; OwnHosts of one side reach the other as DirectCallHosts on the loopback.
    void reconnectAndDirectHosts() {
        LiveCall call;
        QVERIFY(liveCall(&call));
        const Definition& caller = call.caller;
        const LoginAnswer& a = call.a;
        auto& callerSide = call.callerSide;
        auto& calleeSide = call.calleeSide;
        RelayTestFrame frame;

        // The callee waits for the caller meanwhile, and hears when the call goes on.
        server_->relay().dropChannel(quint64(caller.callId), CallSide::Caller);
        QVERIFY(callerSide->waitClosed());
        QVERIFY(calleeSide->take(kReconnect, &frame));
        LoginAnswer again;
        auto back = relaySide(caller, &again, a.reconnectKey);
        QVERIFY(back);
        QCOMPARE(again.reconnectKey, a.reconnectKey);
        QVERIFY(back->take(kEstablished, &frame));
        QVERIFY(!back->has(kReadyForCall));
        QVERIFY(calleeSide->take(kEstablished, &frame));

        back->send(kOwnHosts, payloadOf([](QDataStream& o) {
            o << QHostAddress(QStringLiteral("192.168.7.9")) << QHostAddress(QHostAddress::Any)
              << quint16(40123);
        }));
        QVERIFY(calleeSide->take(kDirectCallHosts, &frame));
        QDataStream in(frame.payload);
        QHostAddress first, second;
        quint16 port = 0;
        reading(in) >> first >> second >> port;
        QCOMPARE(first, QHostAddress(QHostAddress::LocalHost));
        QCOMPARE(second, QHostAddress(QHostAddress::LocalHost));
        QCOMPARE(port, quint16(40123));

        // A frame that does not read closes that connection only.
        back->send(kOwnHosts, QByteArray("\x07", 1));
        QVERIFY(back->waitClosed());
        calleeSide->send(kKeepAlive);
        calleeSide->send(kBye);
        QVERIFY(calleeSide->waitClosed());
    }

    // A side whose connection ends without a Bye (its program stopped) leaves the other side
    // waiting for it, not talking into a call nobody hears, and the call ends as hung up when
    // it does not come back.
    void sideGoneWithoutBye() {
        server_->relay().setReconnectWait(300);
        LiveCall call;
        QVERIFY(liveCall(&call));
        RelayTestFrame frame;
        call.calleeSide->socket().abort();
        QVERIFY(call.callerSide->take(kReconnect, &frame));
        QVERIFY(call.callerSide->take(kStopRinging, &frame));
        QCOMPARE(twoI64(frame.payload), qMakePair(call.caller.callId, qint64(0)));
        QVERIFY(!call.callerSide->has(kEstablished));
        QVERIFY(call.callerSide->waitClosed());
    }

    // Forwarded datagrams dropped, doubled or swapped by the knob.
    void datagramFaults_data() {
        QTest::addColumn<int>("fault");
        QTest::addColumn<QByteArrayList>("arriving");
        QTest::newRow("drop") << int(CallRelay::DatagramFault::Drop) << QByteArrayList{"p2", "p3"};
        QTest::newRow("duplicate") << int(CallRelay::DatagramFault::Duplicate)
                                   << QByteArrayList{"p1", "p1", "p2", "p3"};
        QTest::newRow("swap") << int(CallRelay::DatagramFault::Swap)
                              << QByteArrayList{"p2", "p1", "p3"};
    }
    void datagramFaults() {
        QFETCH(int, fault);
        QFETCH(QByteArrayList, arriving);
        LiveCall call;
        QVERIFY(liveCall(&call));
        server_->relay().setDatagramFault(CallRelay::DatagramFault(fault), 1);
        for (const char* packet : {"p1", "p2", "p3"})
            call.callerSide->sendDatagram(QByteArray("\x80\x01", 2) + packet, call.a.udpPort);
        for (const QByteArray& expected : arriving) {
            QByteArray got;
            QVERIFY(call.calleeSide->takeDatagram(&got));
            QCOMPARE(got.mid(2), expected);
        }
        call.callerSide->send(kBye);
        QVERIFY(call.calleeSide->waitClosed());
        QByteArray extra;
        QVERIFY(!call.calleeSide->takeDatagram(&extra, 100));
    }

    // ReadyForCall may hand a side a certificate of another account; frames may be injected.
    void readyForCallCertificateAndInjectedFrames() {
        server_->relay().setReadyForCallCertificate(CallSide::Caller, carol_.certificatePem);
        LiveCall call;
        QVERIFY(liveCall(&call));
        QCOMPARE(call.callerReadyPem, carol_.certificatePem);
        QCOMPARE(call.calleeReadyPem, alice_.certificatePem);
        server_->relay().inject(quint64(call.caller.callId), CallSide::Callee, 0x4012, {});
        RelayTestFrame frame;
        QVERIFY(call.calleeSide->take(0x4012, &frame));
        QCOMPARE(frame.payload, QByteArray(12, '\0'));
        call.calleeSide->send(kBye);
        QVERIFY(call.callerSide->take(kStopRinging, &frame));
    }

    // A caller that hangs up before the answer: the callee hears of it through the front end.
    void callersByeBeforeTheAnswer() {
        auto alice = online(alice_);
        auto bob = online(bob_);
        QVERIFY(alice && bob);
        Definition caller, callee;
        QVERIFY(placeCall(*alice, *bob, &caller, &callee, false));
        LoginAnswer a;
        auto callerSide = relaySide(caller, &a);
        QVERIFY(callerSide);
        callerSide->send(kBye);
        RawFrame stop;
        QVERIFY(bob->takeFrame(kStopRinging, &stop));
        QCOMPARE(twoI64(stop.payload), qMakePair(caller.callId, qint64(0)));
    }

    // How the front end ends a call that does not go ahead, in the codes clients read, on the
    // front end and on the relay.
    void stopRingingCodes_data() {
        QTest::addColumn<int>("command");
        QTest::addColumn<quint64>("code");
        QTest::newRow("busy") << int(kCallBusy) << kBusyCode;
        QTest::newRow("rejected") << int(kCallReject) << kRejectedCode;
        QTest::newRow("client error") << int(kCallClientError) << kClientErrorCode;
        QTest::newRow("no answer in the ring time") << 0 << kNoAnswerCode;
    }
    void stopRingingCodes() {
        QFETCH(int, command);
        QFETCH(quint64, code);
        if (command == 0) server_->relay().setRingTime(200);
        auto alice = online(alice_);
        auto bob = online(bob_);
        QVERIFY(alice && bob);
        Definition caller, callee;
        QVERIFY(placeCall(*alice, *bob, &caller, &callee, false));
        const qint64 id = caller.callId;
        if (command != 0)
            bob->sendFrame(quint16(command), payloadOf([id](QDataStream& o) { o << id; }));
        for (RawFrontendClient* party : {alice.get(), bob.get()}) {
            RawFrame stop;
            QVERIFY(party->takeFrame(kStopRinging, &stop));
            QCOMPARE(twoI64(stop.payload), qMakePair(id, qint64(code)));
        }
        // The caller reaches the relay only after the end, as when the callee answers busy at
        // once: its login is answered with the same code before the channel closes, not with a
        // closed connection that reads as a network failure.
        RawRelayClient late(caller.key, caller.iv1, caller.iv2);
        QVERIFY(late.connectTo(quint16(caller.port)));
        late.login(quint64(caller.loginKey));
        RelayTestFrame stop;
        QVERIFY(late.take(kStopRinging, &stop));
        QCOMPARE(twoI64(stop.payload), qMakePair(id, qint64(code)));
        QVERIFY(late.waitClosed());
        // Told once: the same login again finds nothing.
        RawRelayClient again(caller.key, caller.iv1, caller.iv2);
        QVERIFY(again.connectTo(quint16(caller.port)));
        again.login(quint64(caller.loginKey));
        QVERIFY(again.waitClosed());
        QVERIFY(again.rawReceived().isEmpty());
    }

    // The callee's other device stops ringing with the code that ends it silently.
    void answeredOnAnotherDevice() {
        auto alice = online(alice_);
        auto bob = online(bob_);
        auto bob2 = online(bob2_);
        QVERIFY(alice && bob && bob2);
        Definition caller, callee;
        QVERIFY(placeCall(*alice, *bob, &caller, &callee));
        RawFrame frame;
        QVERIFY(bob2->takeFrame(kStopRinging, &frame));
        QCOMPARE(twoI64(frame.payload), qMakePair(caller.callId, qint64(kElsewhereCode)));
        QVERIFY(!bob->takeFrame(kStopRinging, &frame, 200));
        bob->sendFrame(kCallClientError,
                       payloadOf([&](QDataStream& o) { o << qint64(caller.callId); }));
        QVERIFY(alice->takeFrame(kStopRinging, &frame));
    }

    // Starts that make no call: to an account in a call (busy, unless the knob lets it ring) and
    // one that crosses the callee's unanswered call to the caller.
    void refusedStarts() {
        auto alice = online(alice_);
        auto bob = online(bob_);
        auto carol = online(carol_);
        QVERIFY(alice && bob && carol);
        Definition caller, callee;
        QVERIFY(placeCall(*alice, *bob, &caller, &callee, false));
        const auto start = [](RawFrontendClient& from, const char* to) {
            from.sendFrame(kStartCall,
                           payloadOf([to](QDataStream& o) { o << quint64(21) << loginHashOf(to); }));
            return answerOf(from, kStartCall);
        };
        const Definition crossing = start(*bob, "alice");
        QCOMPARE(quint64(crossing.result), kElsewhereCode);
        QCOMPARE(crossing.callId, 0LL);
        const Definition busy = start(*carol, "bob");
        QCOMPARE(quint64(busy.result), kBusyCode);
        QVERIFY(busy.key.isEmpty());
        server_->setBusyWhenInCall(false);
        const Definition rings = start(*carol, "bob");
        QCOMPARE(rings.result, 0LL);
        server_->setNextCallResult(kStartCall, 0x4000000C00000077ull);
        QCOMPARE(quint64(start(*carol, "alice").result), 0x4000000C00000077ull);
        QCOMPARE(start(*carol, "alice").result, 0LL);
        // Nobody to ring: unanswered, which the caller shows as "No answer", not as its own
        // network failing.
        QCOMPARE(quint64(start(*alice, "dave").result), kNoAnswerCode);
        for (const Definition& d : {caller, rings})
            alice->sendFrame(kCallClientError, payloadOf([&](QDataStream& o) { o << d.callId; }));
    }

    // Three members: a member's numbered frames reach the two others as records of its source
    // id, one packet per tick, each receiver's sequence rising by one; two speakers in one tick
    // share a packet, two frames of one speaker go in two; a member that forced TCP gets
    // enciphered EncapsulatedData; leaving members are told to the group, the last one ends the
    // call.
    void groupCallMixesVoicePerTick() {
        server_->relay().setManualTick(true);
        auto alice = online(alice_);
        auto bob = online(bob_);
        auto carol = online(carol_);
        QVERIFY(alice && bob && carol);
        const qint64 group = server_->chats().createGroupChat(
            loginHashOf("alice"), "Crew", {{loginHashOf("bob"), "B"}, {loginHashOf("carol"), "C"}});
        alice->sendFrame(kStartGroupCall,
                         payloadOf([&](QDataStream& o) { o << qint64(31) << group; }));
        RawFrame frame;
        QVERIFY(alice->takeFrame(kInitiatorNotify, &frame));
        const qint64 callId = twoI64(frame.payload).first;

        struct Member {
            std::unique_ptr<RawRelayClient> relay;
            quint16 udpPort = 0;
            QByteArray key;
        };
        std::vector<Member> members;
        QList<quint64> loginKeys;
        for (RawFrontendClient* client : {alice.get(), bob.get(), carol.get()}) {
            client->sendFrame(kServerKeys, payloadOf([&](QDataStream& o) { o << callId; }));
            QVERIFY(client->takeFrame(kServerKeys | kAnswer, &frame));
            QDataStream in(frame.payload);
            qint64 result = -1, id = 0, loginKey = 0;
            QByteArray key;
            QString host;
            qint16 port = 0;
            reading(in) >> result >> id >> loginKey >> key >> host >> port;
            QCOMPARE(result, 0LL);
            QCOMPARE(key.size(), 64);
            QCOMPARE(quint16(port), server_->relay().port());
            QVERIFY(!loginKeys.contains(quint64(loginKey)));
            loginKeys << quint64(loginKey);
            keys_ << quint64(loginKey);
            // The member enciphers with bytes 48-63 and deciphers with bytes 32-47.
            Member m;
            m.key = key;
            m.relay = std::make_unique<RawRelayClient>(key.left(32), key.mid(48, 16),
                                                       key.mid(32, 16));
            QVERIFY(m.relay->connectTo(quint16(port)) && m.relay->bindUdp());
            m.relay->login(quint64(loginKey));
            RelayTestFrame answer;
            QVERIFY(m.relay->take(kLoginResultFrame, &answer));
            QDataStream login(answer.payload);
            qint16 udpPort = 0;
            qint64 peerKey = 0;
            reading(login) >> result >> udpPort >> peerKey;
            QCOMPARE(result, 0LL);
            keys_ << quint64(peerKey);
            m.udpPort = quint16(udpPort);
            m.relay->sendDatagram(u64Bytes(quint64(peerKey)), m.udpPort);
            QVERIFY(m.relay->take(kUdpKeyReceived, &answer));
            members.push_back(std::move(m));
        }
        const auto voice = [](quint32 number, const QByteArray& frame) {
            QByteArray bytes;
            for (int shift = 24; shift >= 0; shift -= 8) bytes.append(char(number >> shift));
            return bytes + frame;
        };
        const auto tickWith = [&](int taken) {
            QTRY_COMPARE(server_->relay().groupFramesTaken(quint64(callId)), taken);
            server_->relay().tickNow();
        };

        // Alice speaks twice, a tick each; an oversized frame is dropped.
        members[0].relay->sendDatagram(voice(7, "first"), members[0].udpPort);
        members[0].relay->sendDatagram(voice(8, QByteArray(252, 'x')), members[0].udpPort);
        tickWith(1);
        QList<quint8> sources;
        for (int i : {1, 2}) {
            QByteArray packet;
            QVERIFY(members[i].relay->takeDatagram(&packet));
            quint16 sequence = 99;
            const QList<Record> records = readPacket(packet, &sequence);
            QCOMPARE(sequence, quint16(0));
            QCOMPARE(records.size(), 1);
            QCOMPARE(records[0].number, 7u);
            QCOMPARE(records[0].frame, QByteArray("first"));
            sources << records[0].source;
        }
        QCOMPARE(sources[0], sources[1]);
        members[0].relay->sendDatagram(voice(9, QByteArray(251, 'y')), members[0].udpPort);
        tickWith(2);
        QByteArray packet;
        QVERIFY(members[1].relay->takeDatagram(&packet));
        quint16 sequence = 0;
        QList<Record> records = readPacket(packet, &sequence);
        QCOMPARE(sequence, quint16(1));
        QCOMPARE(records.size(), 1);
        QCOMPARE(records[0].frame.size(), 251);
        QVERIFY(members[2].relay->takeDatagram(&packet));

        // Carol goes over TCP; alice and bob speak in one tick.
        members[2].relay->sendClear(kForceTcp);
        members[0].relay->sendDatagram(voice(10, "a"), members[0].udpPort);
        members[1].relay->sendClear(kEncapsulatedData, voice(20, "b"));
        tickWith(4);
        RelayTestFrame encapsulated;
        QVERIFY(members[2].relay->take(kEncapsulatedData, &encapsulated));
        records = readPacket(encapsulated.payload.left(2 + 7 + 7), &sequence);
        QCOMPARE(sequence, quint16(2));
        QCOMPARE(records.size(), 2);
        QCOMPARE(records[0].source, sources[0]);
        QCOMPARE(records[0].frame, QByteArray("a"));
        QCOMPARE(records[1].number, 20u);
        QVERIFY(records[1].source != sources[0]);
        QVERIFY(members[1].relay->takeDatagram(&packet));
        QCOMPARE(readPacket(packet, &sequence).size(), 1);  // alice's only, never its own
        QTRY_COMPARE(server_->relay().groupPacketsSent(quint64(callId), loginHashOf("carol"),
                                                   CallRelay::Path::Fallback),
                 1);

        // Two frames of alice within one tick: a packet holds one of them, the next the other.
        members[0].relay->sendDatagram(voice(11, "c"), members[0].udpPort);
        members[0].relay->sendDatagram(voice(12, "d"), members[0].udpPort);
        tickWith(6);
        for (const quint32 number : {11u, 12u}) {
            if (number == 12u) server_->relay().tickNow();
            QVERIFY(members[1].relay->takeDatagram(&packet));
            records = readPacket(packet, &sequence);
            QCOMPARE(records.size(), 1);
            QCOMPARE(records[0].number, number);
        }

        // Leaving: a Bye, a closed connection, and the last member's Bye ends the call.
        members[0].relay->send(kBye);
        QVERIFY(bob->takeFrame(kMemberDisconnected, &frame));
        QDataStream gone(frame.payload);
        qint64 goneCall = 0, goneGroup = 0;
        QByteArray goneHash;
        reading(gone) >> goneCall >> goneGroup >> goneHash;
        QCOMPARE(goneCall, callId);
        QCOMPARE(goneGroup, group);
        QCOMPARE(goneHash, loginHashOf("alice"));
        QVERIFY(carol->takeFrame(kMemberDisconnected, &frame));
        // A closed connection is a member away: back within the wait, it is still in the call;
        // away past it, it has left.
        server_->relay().setReconnectWait(600);
        members[1].relay->socket().abort();
        QVERIFY(!carol->takeFrame(kMemberDisconnected, &frame, 300));
        const QByteArray& bobKey = members[1].key;
        members[1].relay = std::make_unique<RawRelayClient>(bobKey.left(32), bobKey.mid(48, 16),
                                                            bobKey.mid(32, 16));
        QVERIFY(members[1].relay->connectTo(server_->relay().port()));
        members[1].relay->login(loginKeys[1]);
        RelayTestFrame again;
        QVERIFY(members[1].relay->take(kLoginResultFrame, &again));
        QVERIFY(!carol->takeFrame(kMemberDisconnected, &frame, 800));
        QCOMPARE(server_->calls().groupCall(quint64(callId))->members,
                 (QList<QByteArray>{loginHashOf("bob"), loginHashOf("carol")}));
        members[1].relay->socket().abort();
        QVERIFY(carol->takeFrame(kMemberDisconnected, &frame));
        QDataStream left(frame.payload);
        reading(left) >> goneCall >> goneGroup >> goneHash;
        QCOMPARE(goneHash, loginHashOf("bob"));
        QVERIFY(!carol->takeFrame(kGroupCallEnd, &frame, 100));
        members[2].relay->send(kBye);
        QVERIFY(carol->takeFrame(kGroupCallEnd, &frame));
        QCOMPARE(twoI64(frame.payload), qMakePair(callId, group));
        QVERIFY(members[2].relay->waitClosed());
    }

    // A member who comes online while a group call of its chat runs is told of it as those online
    // at its start were, with the time it has run; a device of an account already in the call
    // is not.
    void lateMemberHearsOfRunningGroupCall() {
        auto alice = online(alice_);
        auto bob = online(bob_);
        QVERIFY(alice && bob);
        const qint64 group = server_->chats().createGroupChat(
            loginHashOf("alice"), "Late", {{loginHashOf("bob"), "B"}, {loginHashOf("carol"), "C"}});
        alice->sendFrame(kStartGroupCall,
                         payloadOf([&](QDataStream& o) { o << qint64(51) << group; }));
        RawFrame frame;
        QVERIFY(alice->takeFrame(kInitiatorNotify, &frame));
        const qint64 callId = twoI64(frame.payload).first;
        bob->sendFrame(kServerKeys, payloadOf([&](QDataStream& o) { o << callId; }));
        QVERIFY(bob->takeFrame(kServerKeys | kAnswer, &frame));

        // The notices of this call a device got up to the answer of its members request.
        const auto noticesOf = [&](RawFrontendClient& client) {
            client.sendFrame(kActiveMembers,
                             payloadOf([&](QDataStream& o) { o << qint64(52) << callId; }));
            RawFrame answer;
            QList<QByteArray> notices;
            if (!client.takeFrame(kActiveMembers | kAnswer, &answer)) return notices;
            for (const RawFrame& f : client.frames()) {
                if (f.command != kGroupCallNotify) continue;
                QDataStream in(f.payload);
                qint64 id = 0, groupId = 0, elapsed = -1;
                QByteArray initiator;
                reading(in) >> id >> groupId >> initiator >> elapsed;
                if (id == callId)
                    notices << QByteArray::number(groupId) + ' ' + initiator.toHex() + ' ' +
                                   QByteArray::number(elapsed >= 0);
            }
            return notices;
        };
        auto carol = online(carol_);
        QVERIFY(carol);
        QCOMPARE(noticesOf(*carol), QList<QByteArray>{QByteArray::number(group) + ' ' +
                                                      loginHashOf("alice").toHex() + " 1"});
        auto bob2 = online(bob2_);
        QVERIFY(bob2);
        QCOMPARE(noticesOf(*bob2), QList<QByteArray>());
    }

    // The program serves the relay at the port asked for and says where.
    void programPrintsTheRelayAddress() {
        QTemporaryDir data;
        QVERIFY(data.isValid());
        // A free port found here can be taken by another program before the stand-in binds it:
        // then it says so and ends, and another port is tried.
        for (int attempt = 0; attempt < 5; ++attempt) {
            quint16 port = 0;
            {
                QTcpServer probe;
                QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
                port = probe.serverPort();
            }
            QProcess program;
            program.setProcessChannelMode(QProcess::MergedChannels);
            program.start(QStringLiteral(NUVARO_STANDIN_PROGRAM),
                          {"--listen", "127.0.0.1:0", "--relay",
                           QStringLiteral("127.0.0.1:%1").arg(port), "--data", data.path()});
            QVERIFY(program.waitForStarted());
            const QByteArray expected = "call relay at 127.0.0.1:" + QByteArray::number(port);
            QByteArray printed;
            QTRY_VERIFY_WITH_TIMEOUT((printed += program.readAll()).contains(expected) ||
                                         program.state() == QProcess::NotRunning,
                                     15000);
            printed += program.readAll();
            if (!printed.contains(expected)) {
                QVERIFY2(printed.contains("the call relay could not listen"), printed.constData());
                continue;
            }
            QTcpSocket relay;
            relay.connectToHost(QHostAddress::LocalHost, port);
            QVERIFY(relay.waitForConnected(5000));
            program.terminate();
            QVERIFY(program.waitForFinished(10000));
            return;
        }
        QFAIL("every port tried was taken before the stand-in bound it");
    }

    // A key holder is asked with the requester's message-key certificate, or with the one a knob
    // hands it; the next key request answered with a set result goes to no holder.
    void keyRequestCarriesMessageKeyCertificate() {
        quint64 requestId = 0;
        QCOMPARE(server_->control().storeCertificateRequests(
                     loginHashOf("bob"), bob_.device->deviceHash(), bob_.device->requestPem(),
                     bob_.device->rsaRequestPem(), &requestId),
                 0ull);
        const StandinControl::IssuedPair pair = server_->control().issueRequestedCertificates(
            loginHashOf("bob"), bob_.device->deviceHash(), requestId);
        QCOMPARE(pair.result, 0ull);
        auto alice = online(alice_);
        auto bob = online(bob_);
        QVERIFY(alice && bob);
        const qint64 group = server_->chats().createGroupChat(loginHashOf("alice"), "Keys",
                                                              {{loginHashOf("bob"), "B"}});
        alice->sendFrame(kStartGroupCall,
                         payloadOf([&](QDataStream& o) { o << qint64(41) << group; }));
        RawFrame frame;
        QVERIFY(alice->takeFrame(kInitiatorNotify, &frame));
        const qint64 callId = twoI64(frame.payload).first;
        const auto askedWith = [&](const QByteArray& expected) {
            bob->sendFrame(kRequestKey, payloadOf([&](QDataStream& o) { o << callId; }));
            RawFrame asked;
            if (!alice->takeFrame(kKeyWanted, &asked)) return false;
            QDataStream in(asked.payload);
            qint64 id = 0, device = 0;
            QByteArray hash, pem;
            reading(in) >> id >> hash >> device >> pem;
            return id == callId && hash == loginHashOf("bob") &&
                   quint64(device) == bob_.device->deviceHash() && pem == expected;
        };
        QVERIFY(askedWith(pair.encryptionCertificatePem));
        server_->setKeyRequestCertificate(carol_.certificatePem);
        QVERIFY(askedWith(carol_.certificatePem));
        server_->setKeyRequestCertificate({});

        server_->setNextCallResult(kRequestKey, 0x4000000C00000042ull);
        bob->sendFrame(kRequestKey, payloadOf([&](QDataStream& o) { o << callId; }));
        QVERIFY(bob->takeFrame(kRequestKey | kAnswer, &frame));
        QCOMPARE(twoI64(frame.payload), qMakePair(qint64(0x4000000C00000042ull), callId));
        QVERIFY(!alice->takeFrame(kKeyWanted, &frame, 100));
    }
};

QTEST_GUILESS_MAIN(TestStandinRelay)
#include "tst_standinrelay.moc"
