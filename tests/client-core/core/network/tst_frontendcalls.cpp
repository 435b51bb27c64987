#include <QtTest>

#include "networktestsupport.h"
#include "standin/frontendcalls.h"
#include "standin/frontendchats.h"

// Lets a QVariant hold a host address, which pushesInPayloadOrder() reads back from the logged
// arguments. It has to stand outside a namespace and before the first use of the type.
Q_DECLARE_METATYPE(QHostAddress)

using namespace nettest;
using nuvaro::standin::FramePlan;
using nuvaro::standin::SessionInfo;

namespace {

const QString kAlice = QStringLiteral("alice");
const QString kBob = QStringLiteral("bob");
const QString kPassword = QStringLiteral("pass phrase");
// The request time-out given to the clients. Tests that wait for a time-out last at least this
// long, and those that must outlast one use three times the value, 1500 ms.
constexpr int kTimeoutMs = 500;

QByteArray hashOf(const QString& login) {
    return nuvaro::standin::StandinControl::loginHash(login);
}

// Call this before logging in, so that no signal of the session goes unrecorded. The names are the
// keys for last() and the log's counts, and a signal not listed here cannot be waited for.
void watchCalls(Client& client) {
    FrontendConnection* c = client.connection.get();
    using I = FrontendConnectionInterface;
    SignalLog& log = client.log;
    log.watch(c, &I::callbackStartCall, "startCall");
    log.watch(c, &I::callbackAcceptCall, "acceptCall");
    log.watch(c, &I::callbackStartRinging, "ringing");
    log.watch(c, &I::callbackStopRinging, "stopRinging");
    log.watch(c, &I::callbackServerCallConfirm, "callConfirm");
    log.watch(c, &I::callbackCheckLoginResult, "checkLogin");
    log.watch(c, &I::callbackStartGroupCallResult, "startGroupCall");
    log.watch(c, &I::callbackGroupCallActiveMembers, "members");
    log.watch(c, &I::callbackGroupCallServerKeys, "serverKeys");
    log.watch(c, &I::callbackRequestGroupCallEncryptionKeyResult, "keyResult");
    log.watch(c, &I::callbackGetGroupCallEncryptionKey, "keyWanted");
    log.watch(c, &I::callbackGroupCallNotify, "groupCallNotify");
    log.watch(c, &I::callbackGroupCallInitiatorNotify, "initiatorNotify");
    log.watch(c, &I::callbackGroupCallMemberConnected, "memberConnected");
}

// Waits until the log holds that many emissions in all, not that many more, and returns the
// latest. A second "startCall" therefore needs times = 2, since 1 is already met by the first. A
// time-out gives an empty list.
QVariantList last(Client& client, const char* name, int times = 1) {
    if (!client.log.waitFor(name, times)) {
        return {};
    }
    return client.log.of(name).last();
}

// An empty list gives a default-constructed value, so a test should compare a field it knows, such
// as the opaque it sent.
CallDefinitionParams definitionOf(const QVariantList& args) {
    return args.value(0).value<CallDefinitionParams>();
}

// Builds a payload the way QDataStream writes it, with big-endian numbers: two qint64 values make
// 16 bytes. The fixed stream version keeps the bytes independent of the Qt release the test is
// built with.
QByteArray payloadOf(const std::function<void(QDataStream&)>& write) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_4);
    write(out);
    return bytes;
}

// A plan that sends the frame zero times. It stays set for its command until it is replaced or
// init() clears the plans, so later answers are held back too.
FramePlan withheld() {
    FramePlan plan;
    plan.repeat = 0;
    return plan;
}

}  // namespace

class TestFrontendCalls : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void refusedBeforeOnline();
    void notSentBelowOnline();
    void startCallAnsweredAfterTimeout();
    void pushesInPayloadOrder();
    void clientCallExtraDataIsCut();
    void keyRequestsShareTheGroupCallId();
    void refusedKeyAnswerEndsTheWait();
    void keyWantedStopsOwnWait();
    void groupCallStartDateFromElapsed();
    void twoAccountsCallEachOther();
    void damagedFramesAreSurvived();

private:
    std::unique_ptr<Client> onlineClient(const QString& login, const DeviceKeys& keys);
    quint64 sessionOf(const QString& login) const;

    std::unique_ptr<Standin> standin_;
    // Issued once and reused, so a login appears as the same device in each test.
    DeviceKeys aliceKeys_;
    DeviceKeys bobKeys_;
};

void TestFrontendCalls::initTestCase() {
    standin_ = std::make_unique<Standin>();
    QVERIFY(standin_->isListening());
    // Both accounts must exist before devices can be issued for them below.
    QCOMPARE(standin_->control().createAccount(kAlice, kPassword),
             nuvaro::standin::ControlResult::Ok);
    QCOMPARE(standin_->control().createAccount(kBob, kPassword),
             nuvaro::standin::ControlResult::Ok);
    aliceKeys_ = standin_->issueDevice(kAlice, 0xA11CE);
    bobKeys_ = standin_->issueDevice(kBob, 0xB0B);
    // Without a certificate no client could come online, so the run stops here and not with a
    // time-out in each test.
    QVERIFY(!aliceKeys_.certificatePem.isEmpty());
    QVERIFY(!bobKeys_.certificatePem.isEmpty());
    // One test places a second call while the first still runs.
    standin_->server.setBusyWhenInCall(false);
}

void TestFrontendCalls::init() {
    // A plan left by one test, such as a withheld 0x8B26, would otherwise hold back the answers of
    // the next.
    standin_->server.clearFramePlans();
    standin_->server.clearLog();
}

// Returns a client that is logged in by certificate, or null if that fails, so each caller checks
// the pointer before using it.
std::unique_ptr<Client> TestFrontendCalls::onlineClient(const QString& login,
                                                        const DeviceKeys& keys) {
    auto client = std::make_unique<Client>(kTimeoutMs);
    watchCalls(*client);
    client->loginByCertificate(login, keys);
    if (!client->waitForConnectionState(ConnState::LoggedInByCertificate) ||
        !client->log.waitFor("contentCert")) {
        return nullptr;
    }
    // Drops what the login itself has logged. Counts start from zero here, so times = 1 in last()
    // means the first emission after coming online.
    client->log.clear();
    return client;
}

// Finds the id that pushFrame() needs. Sessions of the same account in another state are passed
// over, and 0 means that none was found.
quint64 TestFrontendCalls::sessionOf(const QString& login) const {
    for (const SessionInfo& s : standin_->server.sessions()) {
        if (s.loginHash == hashOf(login) && s.state == SessionInfo::State::LoggedInByCertificate) {
            return s.id;
        }
    }
    return 0;
}

// Client state 5: the watched requests answer at once with their local form; nothing leaves.
void TestFrontendCalls::refusedBeforeOnline() {
    Client client(kTimeoutMs);
    watchCalls(client);
    client.loginByPassword(kAlice, kPassword);
    QVERIFY(client.waitForConnectionState(ConnState::LoggedInByPassword));
    // The three requests have differently shaped answers, so each local refusal is checked in its
    // own form below.
    client.run([&client] {
        client.connection->sendStartCall(31, hashOf(kBob));
        client.connection->sendStartGroupCall(32, 1001);
        client.connection->sendGetGroupCallActiveMembers(33, 77);
    });
    const CallDefinitionParams refused = definitionOf(last(client, "startCall"));
    // The refusal repeats the opaque so the caller can match it. The other fields are zero or
    // empty, as no call exists.
    QCOMPARE(refused.opaque, 31ULL);
    QCOMPARE(refused.resultCode, kResultNotOnline);
    QCOMPARE(refused.callId, 0ULL);
    QCOMPARE(refused.loginKey, 0ULL);
    QVERIFY(refused.key.isEmpty() && refused.iv1.isEmpty() && refused.iv2.isEmpty());
    QVERIFY(refused.relayHost.isEmpty());
    QCOMPARE(refused.relayPort, quint16(0));
    // The last argument is -1 and not the requested 1001, so a refused start names no group.
    QCOMPARE(last(client, "startGroupCall"),
             (QVariantList{32ULL, qlonglong(kResultNotOnline), -1LL}));
    const QVariantList members = last(client, "members");
    // This answer has no result code. A refusal shows only as an empty list beside the repeated
    // opaque and call id.
    QCOMPARE(members.value(0).toULongLong(), 33ULL);
    QCOMPARE(members.value(1).toULongLong(), 77ULL);
    QVERIFY(members.value(2).value<QList<QByteArray>>().isEmpty());
    QVERIFY(standin_->received(0x0914).isEmpty());
    QVERIFY(standin_->received(0x0B20).isEmpty());
    QVERIFY(standin_->received(0x0B24).isEmpty());
}

// Encrypted but not logged in (client state 4): the unwatched call frames stay home. A request
// the state allows goes after them, so its answer shows they would have arrived by then.
void TestFrontendCalls::notSentBelowOnline() {
    Client client(kTimeoutMs);
    watchCalls(client);
    client.connectOnly();
    QVERIFY(client.waitForConnectionState(ConnState::Encrypted));
    QCOMPARE(client.clientState(), FrontendConnectionInterface::ClientEncrypted);
    client.run([&client] {
        client.connection->sendCallReject(5);
        client.connection->sendCallBusy(5);
        client.connection->sendGroupCallReject(6);
        // Must stay last: frames on one connection arrive in the order they were sent, so its
        // answer proves that anything sent earlier would be in the server's log by then.
        client.connection->sendCheckLoginV2(7, hashOf(kBob));
    });
    QVERIFY(client.log.waitFor("checkLogin"));
    for (quint16 command : {0x0917, 0x0916, 0x0B30}) {
        // The message shows the command in hex, for example 917, so a failure tells which of the
        // three frames got out.
        QVERIFY2(standin_->received(command).isEmpty(), QByteArray::number(command, 16));
    }
    QCOMPARE(standin_->received(0x08C3).size(), 1);
}

void TestFrontendCalls::startCallAnsweredAfterTimeout() {
    const auto client = onlineClient(kAlice, aliceKeys_);
    QVERIFY(client);
    FramePlan late;
    // 1500 ms against the client's 500 ms: the local time-out is sure to come first and the
    // server's answer after it.
    late.delayMs = kTimeoutMs * 3;
    standin_->server.setFramePlan(0x8914, late);
    // Bob is not online: the stand-in's answer, when it comes, refuses the call.
    client->run([&] { client->connection->sendStartCall(41, hashOf(kBob)); });
    // Waits for both results. They carry the same opaque, 41, so the end of the wait does not make
    // the client drop a late answer.
    QVERIFY(client->log.waitFor("startCall", 2));
    const QList<QVariantList> answers = client->log.of("startCall");
    QCOMPARE(definitionOf(answers.at(0)).opaque, 41ULL);
    QCOMPARE(definitionOf(answers.at(0)).resultCode, kResultTimeout);
    QCOMPARE(definitionOf(answers.at(1)).opaque, 41ULL);
    QCOMPARE(definitionOf(answers.at(1)).resultCode, nuvaro::standin::stopreason::kNoAnswer);
}

void TestFrontendCalls::pushesInPayloadOrder() {
    const auto client = onlineClient(kAlice, aliceKeys_);
    QVERIFY(client);
    const quint64 session = sessionOf(kAlice);
    QVERIFY(session != 0);
    // The payload is call id, a number, address, port and device hash. The signal has another
    // order, so each field gets a distinct value that would show up in the wrong place.
    standin_->server.pushFrame(session, 0x0908, payloadOf([](QDataStream& o) {
        o << qint64(0x51) << qint64(3) << QHostAddress(QStringLiteral("10.1.2.3")) << qint16(4000)
          << qint64(0xDE71CE);
    }));
    standin_->server.pushFrame(session, 0x0912, payloadOf([](QDataStream& o) {
        o << qint64(0x52) << QByteArray("caller") << qint64(0xCA11);
    }));
    standin_->server.pushFrame(session, 0x0913, payloadOf([](QDataStream& o) {
        o << qint64(0x52) << qint64(2);
    }));
    // An empty relay host and port 0 are passed on as they are.
    CallDefinitionParams sent;
    sent.opaque = 0x77;
    sent.callId = 0x53;
    sent.key = "k";
    // No request with opaque 0x77 was sent, so the client must pass on a call definition that it
    // was not waiting for.
    standin_->server.pushFrame(session, 0x8914, payloadOf([&](QDataStream& o) { o << sent; }));

    // The device hash, last on the wire, comes before the address and port.
    const QVariantList confirm = last(*client, "callConfirm");
    QCOMPARE(confirm.mid(0, 3), (QVariantList{0x51ULL, 3ULL, 0xDE71CEULL}));
    QCOMPARE(confirm.value(3).value<QHostAddress>(), QHostAddress(QStringLiteral("10.1.2.3")));
    // The port is written as qint16 and handed out as quint16. For 4000 both read the same.
    QCOMPARE(confirm.value(4).value<quint16>(), quint16(4000));
    QCOMPARE(last(*client, "ringing"), (QVariantList{0x52ULL, QByteArray("caller"), 0xCA11ULL}));
    QCOMPARE(last(*client, "stopRinging"), (QVariantList{0x52ULL, 2ULL}));
    const CallDefinitionParams read = definitionOf(last(*client, "startCall"));
    QCOMPARE(read.opaque, 0x77ULL);
    QCOMPARE(read.callId, 0x53ULL);
    QCOMPARE(read.key, QByteArray("k"));
    QVERIFY(read.relayHost.isEmpty());
    QCOMPARE(read.relayPort, quint16(0));
}

void TestFrontendCalls::clientCallExtraDataIsCut() {
    const auto client = onlineClient(kAlice, aliceKeys_);
    QVERIFY(client);
    // Longer than the 1024 bytes that arrive: the first 1024 are kept and the other 976 are cut
    // off.
    const QByteArray extra(2000, 'x');
    client->run([&] {
        client->connection->sendClientCall(0x61, hashOf(kBob), 0x60, 0xD0, extra);
        // Serves as a marker. It is sent after the client call, so once 0x0905 has arrived the
        // 0x0901 frame must be in the log as well.
        client->connection->sendCallEstablished(0x61);
    });
    QTRY_COMPARE_WITH_TIMEOUT(standin_->received(0x0905).size(), 1, 15000);
    const auto sent = standin_->received(0x0901);
    QCOMPARE(sent.size(), 1);
    QDataStream in(sent.first().payload);
    qint64 callId = 0;
    QByteArray login;
    qint64 oldCallId = 0;
    qint64 oldDevice = 0;
    QByteArray data;
    in >> callId >> login >> oldCallId >> oldDevice >> data;
    QCOMPARE(callId, 0x61LL);
    QCOMPARE(login, hashOf(kBob));
    QCOMPARE(oldCallId, 0x60LL);
    QCOMPARE(oldDevice, 0xD0LL);
    QCOMPARE(data, extra.left(1024));
    // Nothing may follow the extra data, so the five fields read above make up the whole payload.
    QVERIFY(in.atEnd());
}

// The server-keys and key requests wait under the group call id: one at a time.
void TestFrontendCalls::keyRequestsShareTheGroupCallId() {
    const auto client = onlineClient(kAlice, aliceKeys_);
    QVERIFY(client);
    // Keeps the key request waiting, which is the condition for the second request to be refused.
    standin_->server.setFramePlan(0x8B26, withheld());
    // Both requests go out in one step, so the second is made while the first is still waiting
    // under id 77.
    client->run([&] {
        client->connection->sendRequestGroupCallEncryptionKey(77);
        client->connection->sendGetGroupCallServerKeys(77);
    });
    const GroupCallServerKeysParams refused =
        last(*client, "serverKeys").value(0).value<GroupCallServerKeysParams>();
    QCOMPARE(refused.resultCode, kResultNotStarted);
    QCOMPARE(refused.groupCallId, 77ULL);
    QVERIFY(refused.key.isEmpty() && refused.relayHost.isEmpty());
    // The refusal is made by the client alone: the server never receives the server-keys request.
    QCOMPARE(standin_->received(0x0B27).size(), 0);
    // The waiting key request then times out with the id and an empty key.
    QCOMPARE(last(*client, "keyResult"),
             (QVariantList{77ULL, QByteArray(), qlonglong(kResultTimeout)}));
}

// A refusal answers the key request: no time-out follows, and the id is free again at once.
void TestFrontendCalls::refusedKeyAnswerEndsTheWait() {
    const auto client = onlineClient(kAlice, aliceKeys_);
    QVERIFY(client);
    const quint64 session = sessionOf(kAlice);
    standin_->withholdNext(0x8B26);
    client->run([&] { client->connection->sendRequestGroupCallEncryptionKey(55); });
    // Once the server has held back its own answer, the request has surely arrived, and the frame
    // pushed next is the only answer the client gets.
    QVERIFY(standin_->waitWithheld(0x8B26));
    // On the wire the order is result, call id, key, while the signal gives call id, key, result.
    // The key is passed on even though the result is not 0.
    standin_->server.pushFrame(session, 0x8B26, payloadOf([](QDataStream& o) {
        o << qint64(5) << qint64(55) << QByteArray("k");
    }));
    QCOMPARE(last(*client, "keyResult"), (QVariantList{55ULL, QByteArray("k"), 5LL}));
    standin_->server.setFramePlan(0x8B26, withheld());
    client->run([&] { client->connection->sendRequestGroupCallEncryptionKey(55); });
    // Two received requests prove that the id was free. If the first wait were still open, the
    // second request would be refused in the client and the count would stay at 1.
    QTRY_COMPARE_WITH_TIMEOUT(standin_->received(0x0B26).size(), 2, 15000);
    // The second request's own time-out is the only further signal.
    QCOMPARE(last(*client, "keyResult", 2),
             (QVariantList{55ULL, QByteArray(), qlonglong(kResultTimeout)}));
    // A time-out left over from the first request would make this 3.
    QCOMPARE(client->log.count("keyResult"), 2);
}

// A member asks this client for the key of a call whose server keys this client still waits on:
// the wait stops in silence (no cancel, no time-out) and the server's answer still arrives.
void TestFrontendCalls::keyWantedStopsOwnWait() {
    const auto client = onlineClient(kAlice, aliceKeys_);
    QVERIFY(client);
    const quint64 session = sessionOf(kAlice);
    standin_->withholdNext(0x8B27);
    client->run([&] { client->connection->sendGetGroupCallServerKeys(66); });
    QVERIFY(standin_->waitWithheld(0x8B27));
    // The frame names call 66, the same id the client is waiting on. That match is what ends the
    // wait.
    standin_->server.pushFrame(session, 0x0B25, payloadOf([](QDataStream& o) {
        o << qint64(66) << QByteArray("bob") << qint64(0xB0B) << QByteArray("PEM");
    }));
    QCOMPARE(last(*client, "keyWanted"),
             (QVariantList{66ULL, QByteArray("bob"), 0xB0BULL, QByteArray("PEM")}));
    // Three times the request time-out, so a timer that was still running would have fired and
    // been logged by now.
    QTest::qWait(kTimeoutMs * 3);
    QCOMPARE(client->log.count("serverKeys"), 0);

    const QByteArray relayKey(64, '\x5A');
    // The client no longer waits for this answer but must report it all the same, with the key
    // taken over unchanged.
    standin_->server.pushFrame(session, 0x8B27, payloadOf([&](QDataStream& o) {
        o << qint64(0) << qint64(66) << qint64(0x10C) << relayKey
          << QStringLiteral("127.0.0.1") << qint16(4000);
    }));
    const GroupCallServerKeysParams keys =
        last(*client, "serverKeys").value(0).value<GroupCallServerKeysParams>();
    QCOMPARE(keys.resultCode, 0ULL);
    QCOMPARE(keys.groupCallId, 66ULL);
    QCOMPARE(keys.key, relayKey);
    // Still a single signal, so the stopped wait has added none of its own.
    QCOMPARE(client->log.count("serverKeys"), 1);
}

void TestFrontendCalls::groupCallStartDateFromElapsed() {
    const auto client = onlineClient(kAlice, aliceKeys_);
    QVERIFY(client);
    const quint64 session = sessionOf(kAlice);
    // Taken before the push and matched by a second reading after the signal. The start date is
    // worked out somewhere between the two, so only a range can be checked.
    const QDateTime before = QDateTime::currentDateTime();
    standin_->server.pushFrame(session, 0x0B21, payloadOf([](QDataStream& o) {
        // The last number is the seconds the call has already run. With 90, a frame handled at
        // 12:00:00 gives a start of 11:58:30 on the client's own clock.
        o << qint64(88) << qint64(1001) << QByteArray("init") << qint64(90);
    }));
    standin_->server.pushFrame(session, 0x0B29, payloadOf([](QDataStream& o) {
        o << qint64(89) << qint64(1002) << qint64(0);
    }));
    const QVariantList notify = last(*client, "groupCallNotify");
    const QDateTime after = QDateTime::currentDateTime();
    QCOMPARE(notify.value(0).toULongLong(), 88ULL);
    QCOMPARE(notify.value(1).toLongLong(), 1001LL);
    QCOMPARE(notify.value(2).toByteArray(), QByteArray("init"));
    const QDateTime start = notify.value(3).toDateTime();
    QVERIFY(start >= before.addSecs(-90) && start <= after.addSecs(-90));
    const QVariantList own = last(*client, "initiatorNotify");
    QCOMPARE(own.value(0).toULongLong(), 89ULL);
    QVERIFY(own.value(2).toDateTime() >= before && own.value(2).toDateTime() <= after);
}

void TestFrontendCalls::twoAccountsCallEachOther() {
    // Both clients must be online before the first call, as the server answers a call to an absent
    // account with a refusal.
    const auto alice = onlineClient(kAlice, aliceKeys_);
    QVERIFY(alice);
    const auto bob = onlineClient(kBob, bobKeys_);
    QVERIFY(bob);

    // A calls B; B rings with A's hash and device, accepts, and both hold one call.
    alice->run([&] { alice->connection->sendStartCall(1, hashOf(kBob)); });
    const CallDefinitionParams caller = definitionOf(last(*alice, "startCall"));
    QCOMPARE(caller.opaque, 1ULL);
    QCOMPARE(caller.resultCode, 0ULL);
    // The request carried no call id, so the server assigns it. It is the link between what the
    // two clients see from here on.
    QVERIFY(caller.callId != 0);
    const QVariantList ringing = last(*bob, "ringing");
    QCOMPARE(ringing, (QVariantList{caller.callId, hashOf(kAlice), aliceKeys_.deviceHash}));
    bob->run([&] { bob->connection->sendAcceptCall(2, caller.callId); });
    const CallDefinitionParams callee = definitionOf(last(*bob, "acceptCall"));
    QCOMPARE(callee.opaque, 2ULL);
    QCOMPARE(callee.resultCode, 0ULL);
    QCOMPARE(callee.callId, caller.callId);
    // An equal key and relay host are what let the two ends meet in one call. Neither client chose
    // them, since both come with the server's answers.
    QCOMPARE(callee.key, caller.key);
    QCOMPARE(callee.relayHost, caller.relayHost);
    QVERIFY(!callee.relayHost.isEmpty());

    // A second call that B turns down: both stop ringing.
    alice->run([&] { alice->connection->sendStartCall(3, hashOf(kBob)); });
    // Asks for the second "startCall", because the first is still in the log. The first call has
    // not ended, which works only with the busy answer switched off in initTestCase().
    const quint64 second = definitionOf(last(*alice, "startCall", 2)).callId;
    QCOMPARE(last(*bob, "ringing", 2).value(0).toULongLong(), second);
    bob->run([&] { bob->connection->sendCallReject(second); });
    QCOMPARE(last(*bob, "stopRinging").value(0).toULongLong(), second);
    QCOMPARE(last(*alice, "stopRinging").value(0).toULongLong(), second);

    // A group call of a chat of both: B starts it and A learns of it.
    const qint64 group = standin_->server.chats().createGroupChat(hashOf(kBob), "Call",
                                                                  {{hashOf(kAlice), "Alice"}});
    bob->run([&] { bob->connection->sendStartGroupCall(4, group); });
    QCOMPARE(last(*bob, "startGroupCall"), (QVariantList{4ULL, 0LL, qlonglong(group)}));
    // The result of the start names only the group. The id of the group call itself comes with
    // this separate notice.
    const quint64 groupCall = last(*bob, "initiatorNotify").value(0).toULongLong();
    QCOMPARE(last(*alice, "groupCallNotify").value(0).toULongLong(), groupCall);

    // A joins through the server keys, then asks a member for the session key.
    alice->run([&] { alice->connection->sendGetGroupCallServerKeys(groupCall); });
    const GroupCallServerKeysParams keys =
        last(*alice, "serverKeys").value(0).value<GroupCallServerKeysParams>();
    QCOMPARE(keys.resultCode, 0ULL);
    QCOMPARE(keys.groupCallId, groupCall);
    QVERIFY(!keys.key.isEmpty());
    // Asking for the server keys is what joins the call: Alice has sent nothing else, and Bob is
    // told that she is connected.
    QCOMPARE(last(*bob, "memberConnected").value(2).toByteArray(), hashOf(kAlice));
    alice->run([&] { alice->connection->sendGetGroupCallActiveMembers(5, groupCall); });
    // The comparison includes the order: Bob, who started the call, comes before Alice, who joined
    // it.
    QCOMPARE(last(*alice, "members").value(2).value<QList<QByteArray>>(),
             (QList<QByteArray>{hashOf(kBob), hashOf(kAlice)}));

    // The server does not answer this itself but passes it to Bob, so Alice's result comes only
    // after Bob has replied.
    alice->run([&] { alice->connection->sendRequestGroupCallEncryptionKey(groupCall); });
    const QVariantList wanted = last(*bob, "keyWanted");
    QCOMPARE(wanted.value(0).toULongLong(), groupCall);
    QCOMPARE(wanted.value(1).toByteArray(), hashOf(kAlice));
    QCOMPARE(wanted.value(2).toULongLong(), aliceKeys_.deviceHash);
    // Bob receives the asking device's certificate along with the request and so needs no lookup
    // of his own.
    QCOMPARE(wanted.value(3).toByteArray(), aliceKeys_.certificatePem);
    bob->run([&] {
        // The reply names login and device, because an account can have several devices and only
        // one of them asked.
        bob->connection->sendGetGroupCallEncryptionKeyResult(groupCall, hashOf(kAlice),
                                                             aliceKeys_.deviceHash, "for alice");
    });
    QCOMPARE(last(*alice, "keyResult"), (QVariantList{groupCall, QByteArray("for alice"), 0LL}));
}

// Every truncation and seeded mutations of the call, group-call and contact frames: nothing
// crashes and the session keeps answering.
void TestFrontendCalls::damagedFramesAreSurvived() {
    const auto client = onlineClient(kAlice, aliceKeys_);
    QVERIFY(client);
    const quint64 session = sessionOf(kAlice);
    QVERIFY(session != 0);
    CallDefinitionParams definition;
    definition.opaque = 1;
    definition.key = QByteArray(32, 'k');
    definition.relayHost = QStringLiteral("relay");
    ServerCallParams serverCall;
    serverCall.value6 = QHostAddress(QStringLiteral("::1"));
    // Each sample is a well-formed payload of its command, so a damaged copy still gets some way
    // into the reading code before it goes wrong.
    const QList<QPair<quint16, QByteArray>> samples{
        {0x8914, payloadOf([&](QDataStream& o) { o << definition; })},
        {0x0902, payloadOf([&](QDataStream& o) { o << serverCall; })},
        {0x0908, payloadOf([](QDataStream& o) {
             o << qint64(1) << qint64(0) << QHostAddress(QStringLiteral("10.0.0.1")) << qint16(1)
               << qint64(2);
         })},
        {0x8B24, payloadOf([](QDataStream& o) {
             o << qint64(1) << qint64(2) << QList<QByteArray>{"a", "b"};
         })},
        {0x0B25, payloadOf([](QDataStream& o) {
             o << qint64(3) << QByteArray("h") << qint64(4) << QByteArray("pem");
         })},
        {0x8B12, payloadOf([](QDataStream& o) {
             o << quint64(1) << quint64(0) << QList<QByteArray>{"a", "b"};
         })},
        {0x8A22, payloadOf([](QDataStream& o) {
             o << quint64(1) << quint64(0) << qint64(2) << qint8(3) << qint64(4) << qint64(5);
         })},
        {0x8C03, payloadOf([](QDataStream& o) {
             o << qint64(1) << qint8(-1)
               << payloadOf([](QDataStream& p) {
                      p << quint64(0) << quint32(1) << QByteArray("c") << qint64(1) << qint16(0);
                  });
         })},
    };
    // The fixed seed gives the same sequence of mutations on each run, so a failure can be
    // repeated. Adding or reordering samples changes which mutations the later ones get.
    QRandomGenerator random(33);
    for (const auto& sample : samples) {
        // Cuts at each length from 0 up to one byte short of the whole. The 0x8A22 sample has five
        // 8-byte numbers and one single byte, 41 bytes in all, and so gives 41 frames.
        for (int cut = 0; cut < sample.second.size(); ++cut) {
            standin_->server.pushFrame(session, sample.first, sample.second.left(cut));
        }
        // Replaces one random byte and keeps the length, which reaches wrong length fields and
        // values that cutting does not. The new byte can equal the old one, so a few frames may be
        // intact.
        for (int i = 0; i < 300; ++i) {
            QByteArray bytes = sample.second;
            bytes[int(random.bounded(bytes.size()))] = char(random.bounded(256));
            standin_->server.pushFrame(session, sample.first, bytes);
        }
    }
    // Sent after all the damaged frames have been pushed, and found by its own opaque among
    // whatever else the log holds by then.
    client->run([&client] { client->connection->sendStartGroupCall(0x5151, 1); });
    QTRY_VERIFY_WITH_TIMEOUT(client->log.firstArgs("startGroupCall").contains(0x5151), 15000);
}

// A QCoreApplication is enough here, as the tests need an event loop for signals and waits but no
// windows.
QTEST_GUILESS_MAIN(TestFrontendCalls)
#include "tst_frontendcalls.moc"
