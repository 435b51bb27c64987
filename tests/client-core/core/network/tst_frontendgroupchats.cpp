#include <QtTest>

#include "networktestsupport.h"
#include "standin/frontendchats.h"

using namespace nettest;
using nuvaro::standin::ChatService;
using nuvaro::standin::SessionInfo;

namespace {

const QString kAlice = QStringLiteral("alice");
const QString kBob = QStringLiteral("bob");
const QString kPassword = QStringLiteral("pass phrase");

QByteArray hashOf(const QString& login) {
    return nuvaro::standin::StandinControl::loginHash(login);
}

void watchChats(Client& client) {
    FrontendConnection* c = client.connection.get();
    using I = FrontendConnectionInterface;
    SignalLog& log = client.log;
    log.watch(c, &I::callbackNewSingleChatResult, "singleChat");
    log.watch(c, &I::callbackUpdateGroupChatNameResult, "rename");
    log.watch(c, &I::callbackAddNewGroupChatUserResult, "addUser");
    log.watch(c, &I::callbackExcludeGroupChatUserResult, "excludeUser");
    log.watch(c, &I::callbackSetGroupChatAdminResult, "admin");
    log.watch(c, &I::callbackUpdateGroupChatMembersResult, "members");
    log.watch(c, &I::callbackSetGroupChatMuteResult, "mute");
    log.watch(c, &I::callbackAcceptGroupChatInviteResult, "accept");
    log.watch(c, &I::callbackUnsubscribeGroupChatResult, "unsubscribe");
    log.watch(c, &I::callbackCloseGroupChatResult, "close");
    log.watch(c, &I::callbackDeleteGroupChatResult, "delete");
    log.watch(c, &I::callbackDeleteChatForAllResult, "deleteForAll");
    log.watch(c, &I::callbackScreenshotTakenResult, "screenshot");
    log.watch(c, &I::callbackGetUserGroupChatsResult, "groupChats");
}

// The last emission of a signal, waited for.
QVariantList last(Client& client, const char* name, int times = 1) {
    if (!client.log.waitFor(name, times)) {
        return {};
    }
    return client.log.of(name).last();
}

QByteArray payloadOf(const std::function<void(QDataStream&)>& write) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_4);
    write(out);
    return bytes;
}

}  // namespace

class TestFrontendGroupChats : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void refusedWhileLoggedInByPassword();
    void answerFieldsAreReadInWireOrder_data();
    void answerFieldsAreReadInWireOrder();
    void memberListTooLongForOneFrame();
    void twoAccountsShareChats();
    void damagedFramesAreSurvived();

private:
    std::unique_ptr<Client> onlineClient(const QString& login, const DeviceKeys& keys);
    quint64 sessionOf(const QString& login) const;

    std::unique_ptr<Standin> standin_;
    DeviceKeys aliceKeys_;
    DeviceKeys bobKeys_;
};

void TestFrontendGroupChats::initTestCase() {
    standin_ = std::make_unique<Standin>();
    QVERIFY(standin_->isListening());
    QCOMPARE(standin_->control().createAccount(kAlice, kPassword),
             nuvaro::standin::ControlResult::Ok);
    QCOMPARE(standin_->control().createAccount(kBob, kPassword),
             nuvaro::standin::ControlResult::Ok);
    aliceKeys_ = standin_->issueDevice(kAlice, 0xA11CE);
    bobKeys_ = standin_->issueDevice(kBob, 0xB0B);
    QVERIFY(!aliceKeys_.certificatePem.isEmpty());
    QVERIFY(!bobKeys_.certificatePem.isEmpty());
}

void TestFrontendGroupChats::init() {
    standin_->server.clearFramePlans();
    standin_->server.clearLog();
}

std::unique_ptr<Client> TestFrontendGroupChats::onlineClient(const QString& login,
                                                             const DeviceKeys& keys) {
    auto client = std::make_unique<Client>();
    watchChats(*client);
    client->loginByCertificate(login, keys);
    if (!client->waitForConnectionState(ConnState::LoggedInByCertificate) ||
        !client->log.waitFor("contentCert")) {
        return nullptr;
    }
    client->log.clear();
    return client;
}

quint64 TestFrontendGroupChats::sessionOf(const QString& login) const {
    for (const SessionInfo& s : standin_->server.sessions()) {
        if (s.loginHash == hashOf(login) && s.state == SessionInfo::State::LoggedInByCertificate) {
            return s.id;
        }
    }
    return 0;
}

void TestFrontendGroupChats::refusedWhileLoggedInByPassword() {
    Client client;
    watchChats(client);
    client.loginByPassword(kAlice, kPassword);
    QVERIFY(client.waitForConnectionState(ConnState::LoggedInByPassword));
    QCOMPARE(client.clientState(), FrontendConnectionInterface::ClientLoggedInByPassword);
    client.run([&client] {
        client.connection->sendUpdateGroupName(7, 1001, "name");
        client.connection->sendNewSingleChat(8, hashOf(kBob), 0);
    });
    QCOMPARE(last(client, "rename"), (QVariantList{7ULL, kResultNotOnline}));
    const QVariantList single = last(client, "singleChat");
    QCOMPARE(single.value(1).toULongLong(), kResultNotOnline);
    QCOMPARE(single.value(2).toLongLong(), 0LL);
    QCOMPARE(single.value(3).toLongLong(), 0LL);
    QVERIFY(single.value(4).toByteArray().isEmpty());
    QVERIFY(standin_->received(0x0B10).isEmpty());
    QVERIFY(standin_->received(0x0B2E).isEmpty());
}

void TestFrontendGroupChats::answerFieldsAreReadInWireOrder_data() {
    QTest::addColumn<quint16>("command");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("signal");
    QTest::addColumn<QVariantList>("expected");

    QTest::newRow("accept: group id before the result")
        << quint16(0x8B15) << payloadOf([](QDataStream& o) { o << quint64(42) << qint64(77)
                                                               << quint64(0); })
        << QByteArray("accept") << QVariantList{42ULL, 0LL, 77LL};
    QTest::newRow("members: the word before the result is skipped")
        << quint16(0x8B05) << payloadOf([](QDataStream& o) { o << quint64(42) << qint64(5)
                                                               << quint64(0); })
        << QByteArray("members") << QVariantList{42ULL, 0LL};
    QTest::newRow("single chat: result, id, horizon, service horizon")
        << quint16(0x8B2E) << payloadOf([](QDataStream& o) {
               o << quint64(42) << quint64(0) << qint64(1005) << qint64(9) << QByteArray("sh");
           })
        << QByteArray("singleChat") << QVariantList{42ULL, 0ULL, 1005LL, 9LL, QByteArray("sh")};
    QTest::newRow("server error passed on")
        << quint16(0x8B17) << payloadOf([](QDataStream& o) { o << quint64(42)
                                                               << quint64(0x4000000B00000003); })
        << QByteArray("mute") << QVariantList{42ULL, 0x4000000B00000003LL};
    QTest::newRow("group chats in answer order")
        << quint16(0x8B16) << payloadOf([](QDataStream& o) {
               o << quint64(42) << quint64(0) << QList<quint64>{30, 10, 20};
           })
        << QByteArray("groupChats")
        << QVariantList{42ULL, 0ULL, QVariant::fromValue(QList<quint64>{30, 10, 20})};
    QTest::newRow("group chats: count beyond the bytes gives no list")
        << quint16(0x8B16) << payloadOf([](QDataStream& o) {
               o << quint64(42) << quint64(0) << quint32(1000000) << quint64(1);
           })
        << QByteArray("groupChats") << QVariantList{42ULL, 0ULL, QVariant::fromValue(QList<quint64>())};
}

// Answers pushed by the server with no request waiting still reach the caller.
void TestFrontendGroupChats::answerFieldsAreReadInWireOrder() {
    QFETCH(quint16, command);
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, signal);
    QFETCH(QVariantList, expected);
    const auto client = onlineClient(kAlice, aliceKeys_);
    QVERIFY(client);
    const quint64 session = sessionOf(kAlice);
    QVERIFY(session != 0);
    standin_->server.pushFrame(session, command, payload);
    const QVariantList args = last(*client, signal.constData());
    QCOMPARE(args.size(), expected.size());
    for (int i = 0; i < args.size(); ++i) {
        if (expected.at(i).userType() == qMetaTypeId<QList<quint64>>()) {
            QCOMPARE(args.at(i).value<QList<quint64>>(), expected.at(i).value<QList<quint64>>());
        } else {
            QCOMPARE(args.at(i), expected.at(i));
        }
    }
}

void TestFrontendGroupChats::memberListTooLongForOneFrame() {
    const auto client = onlineClient(kAlice, aliceKeys_);
    QVERIFY(client);
    QList<QPair<QByteArray, QByteArray>> add;
    for (int i = 0; i < 700; ++i) {
        add.append({QByteArray(32, 'h'), QByteArray(64, 'd')});
    }
    client->run([&client, add] {
        client->connection->sendUpdateGroupChatMembers(9, 1001, add, {});
    });
    QCOMPARE(last(*client, "members"), (QVariantList{9ULL, qlonglong(kResultTooLarge)}));
    // The session goes on: the next request is answered.
    client->run([&client] { client->connection->sendGetUserGroupChats(10); });
    QCOMPARE(last(*client, "groupChats").value(1).toULongLong(), 0ULL);
    QVERIFY(standin_->received(0x0B05).isEmpty());
}

void TestFrontendGroupChats::twoAccountsShareChats() {
    const auto alice = onlineClient(kAlice, aliceKeys_);
    QVERIFY(alice);
    const auto bob = onlineClient(kBob, bobKeys_);
    QVERIFY(bob);

    // One single chat per pair, whoever asks.
    alice->run([&] { alice->connection->sendNewSingleChat(1, hashOf(kBob), 0); });
    const QVariantList first = last(*alice, "singleChat");
    QCOMPARE(first.value(1).toULongLong(), 0ULL);
    const qint64 singleId = first.value(2).toLongLong();
    QVERIFY(singleId != 0);
    bob->run([&] { bob->connection->sendNewSingleChat(2, hashOf(kAlice), 0); });
    QCOMPARE(last(*bob, "singleChat").value(2).toLongLong(), singleId);

    const qint64 group = standin_->server.chats().createGroupChat(
        hashOf(kAlice), "Team", {{hashOf(kBob), "Bob"}});
    bob->run([&] { bob->connection->sendGetUserGroupChats(3); });
    QCOMPARE(last(*bob, "groupChats").value(2).value<QList<quint64>>(),
             QList<quint64>{quint64(group)});

    // Bob is invited, not an administrator: his rename is refused with the server's code.
    bob->run([&] { bob->connection->sendUpdateGroupName(4, group, "Mine"); });
    QCOMPARE(last(*bob, "rename").value(1).toULongLong(), nuvaro::standin::chatresult::kNotAdmin);
    // A role change by him gets the service's insufficient-rights answer.
    bob->run([&] { bob->connection->sendSetGroupChatAdmin(41, group, hashOf(kBob), true); });
    QCOMPARE(last(*bob, "admin").value(1).toULongLong(),
             nuvaro::standin::chatresult::kInsufficientRights);
    bob->run([&] {
        bob->connection->sendAcceptGroupChatInvite(5, group);
        bob->connection->sendSetGroupChatMute(6, group, true);
    });
    QCOMPARE(last(*bob, "accept"), (QVariantList{5ULL, 0LL, qlonglong(group)}));
    QCOMPARE(last(*bob, "mute"), (QVariantList{6ULL, 0LL}));

    alice->run([&] {
        alice->connection->sendUpdateGroupName(7, group, "Team 2");
        alice->connection->sendSetGroupChatAdmin(8, group, hashOf(kBob), true);
        alice->connection->sendScreenshotTaken(9, group, hashOf(kAlice));
    });
    QCOMPARE(last(*alice, "rename"), (QVariantList{7ULL, 0ULL}));
    QCOMPARE(last(*alice, "admin"), (QVariantList{8ULL, 0LL}));
    QCOMPARE(last(*alice, "screenshot"), (QVariantList{9ULL, 0ULL}));
    const auto chat = standin_->server.chats().chat(group);
    QVERIFY(chat);
    QCOMPARE(chat->name, QByteArray("Team 2"));
    const auto member = chat->members.value(hashOf(kBob));
    QVERIFY(member.admin && member.accepted && member.muted);

    // Closed: it leaves Bob's list.
    alice->run([&] { alice->connection->sendCloseGroupChat(10, group); });
    QCOMPARE(last(*alice, "close"), (QVariantList{10ULL, 0LL}));
    bob->run([&] { bob->connection->sendGetUserGroupChats(11); });
    QVERIFY(last(*bob, "groupChats", 2).value(2).value<QList<quint64>>().isEmpty());
}

// Every truncation and seeded mutations of the chat answers (client side) and requests (stand-in
// side): nothing crashes and the session keeps answering.
void TestFrontendGroupChats::damagedFramesAreSurvived() {
    const auto client = onlineClient(kAlice, aliceKeys_);
    QVERIFY(client);
    const quint64 session = sessionOf(kAlice);
    QVERIFY(session != 0);
    const QList<QPair<quint16, QByteArray>> samples{
        {0x8B2E, payloadOf([](QDataStream& o) {
             o << quint64(1) << quint64(0) << qint64(5) << qint64(6) << QByteArray("horizon");
         })},
        {0x8B16, payloadOf([](QDataStream& o) {
             o << quint64(1) << quint64(0) << QList<quint64>{1, 2, 3};
         })},
        {0x8B15, payloadOf([](QDataStream& o) { o << quint64(1) << qint64(2) << quint64(0); })},
        {0x8B05, payloadOf([](QDataStream& o) { o << quint64(1) << qint64(2) << quint64(0); })},
    };
    QRandomGenerator random(31);
    int pushed = 0;
    for (const auto& sample : samples) {
        for (int cut = 0; cut < sample.second.size(); ++cut) {
            standin_->server.pushFrame(session, sample.first, sample.second.left(cut));
            ++pushed;
        }
        for (int i = 0; i < 200; ++i) {
            QByteArray bytes = sample.second;
            bytes[int(random.bounded(bytes.size()))] = char(random.bounded(256));
            standin_->server.pushFrame(session, sample.first, bytes);
            ++pushed;
        }
    }
    client->run([&client] { client->connection->sendGetUserGroupChats(0x5151); });
    QTRY_VERIFY_WITH_TIMEOUT(client->log.firstArgs("groupChats").contains(0x5151), 15000);

    ChatService& chats = standin_->server.chats();
    const QByteArray alice = hashOf(kAlice);
    const qint64 group = chats.createGroupChat(alice, "Fuzz", {{hashOf(kBob), "Bob"}});
    const QList<QPair<quint16, QByteArray>> requests{
        {0x0B2E, payloadOf([](QDataStream& o) { o << quint64(1) << hashOf(kBob) << qint64(0); })},
        {0x0B05, payloadOf([group](QDataStream& o) {
             o << quint64(1) << group
               << QList<QPair<QByteArray, QByteArray>>{{hashOf(kBob), "Bob"}}
               << QList<QByteArray>{QByteArray("x")};
         })},
        {0x0B1C, payloadOf([group](QDataStream& o) {
             o << quint64(1) << group << hashOf(kBob) << QByteArray("Bob");
         })},
        {0x0B17, payloadOf([group](QDataStream& o) { o << quint64(1) << group << true; })},
    };
    for (const auto& request : requests) {
        for (int cut = 0; cut < request.second.size(); ++cut) {
            QVERIFY(chats.answer(alice, request.first, request.second.left(cut)));
        }
        for (int i = 0; i < 1000; ++i) {
            QByteArray bytes = request.second;
            bytes[int(random.bounded(bytes.size()))] = char(random.bounded(256));
            QVERIFY(chats.answer(alice, request.first, bytes));
        }
    }
}

QTEST_GUILESS_MAIN(TestFrontendGroupChats)
#include "tst_frontendgroupchats.moc"
