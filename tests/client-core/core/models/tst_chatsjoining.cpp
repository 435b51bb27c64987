// Joining groups and channels by id and key, by URL and as temporary chats, the wait for the
// joined chat, chats and comments behind URLs and the channels to subscribe to, with the stand-in
// as the server.

#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include "chatsmodeltestsupport.h"
#include "core/utils/core_config.h"
#include "standin/frontendchats.h"

using namespace nettest;
using namespace chatstest;
using Role = CoreApi::ChatMemberRole;
using GetChatResult = CoreApi::GetChatResult;
using Api = GroupChatServerApiInterface;

namespace {

constexpr quint16 kJoinToChat = 0x0B2A;
constexpr quint16 kCreateOrJoin = 0x0B32;
constexpr quint16 kCommentsInfo = 0x0B2F;
constexpr quint16 kWhichUrl = 0x0B53;

constexpr quint64 kTimedOut = 0x4000001000000007ull;
constexpr quint64 kServerOther = 0x4000000500000003ull;
constexpr quint64 kAccessDenied = 0x4000000100000014ull;
constexpr quint64 kNotFound = 0x4000000200000037ull;

// The settings group where handled channel links are recorded, one value per link with the link
// itself as the key.
const char* kAutoJoin = "autoJoinChannelsProcessed";

QByteArray hashOf(const QString& login) {
    return StandinControl::loginHash(login);
}

// Chat id and result of each emission.
QList<QPair<qint64, int>> outcomes(const QSignalSpy& spy) {
    // Works only for signals whose first argument is a chat id and whose second is a result. Order
    // and repeats are kept, so comparing the list also checks how many reports came and in what
    // order.
    QList<QPair<qint64, int>> values;
    for (const QList<QVariant>& emission : spy) {
        values << qMakePair(emission.at(0).toLongLong(), emission.at(1).toInt());
    }
    return values;
}

// Finds the running waits by the object name the model gives its timers. Finished timers may still
// be children of the model, hence the isActive() check. The timers belong to the model, so use the
// pointers at once and don't keep them.
QList<QTimer*> activeWaits(ChatsRig& rig) {
    QList<QTimer*> waits;
    for (QTimer* timer : rig.model->findChildren<QTimer*>(QStringLiteral("chatJoinWait"))) {
        if (timer->isActive()) {
            waits << timer;
        }
    }
    return waits;
}

}  // namespace

class TestChatsJoining : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void joinOfAKnownChat_data();
    void joinOfAKnownChat();
    void confirmedJoinsWaitForTheirChat();
    void joinWithoutItsChatTimesOut();
    void refusedJoin_data();
    void refusedJoin();
    void temporaryChatJoinedByKey();
    void temporaryJoinRefusals();
    void createOrJoinByUrl();
    void createOrJoinRefused_data();
    void createOrJoinRefused();
    void chatByUrl();
    void chatByUrlRefused_data();
    void chatByUrlRefused();
    void commentsInfo_data();
    void commentsInfo();
    void channelsToSubscribe();

private:
    // A group of the other account with a join key; the user is not in it.
    QPair<qint64, qint64> joinableGroup();
    // A group stored here with the user in the given role (or a single chat under that server
    // id); the model is restarted to load it.
    qint64 storeChat(ChatsRig& rig, qint64 idOnServer, Role myRole,
                     CoreApi::ChatType type = CoreApi::ChatType::Group);
    // The chat arrives as the chat-info flow makes it.
    qint64 arrive(ChatsRig& rig, qint64 idOnServer, bool temporary = false);

    // Created once in initTestCase() and released in cleanupTestCase(), so it outlives every rig
    // that talks to it.
    std::unique_ptr<Standin> standin_;
    // One device of kLogin, issued once; every rig signs in as that user.
    DeviceKeys keys_;
};

void TestChatsJoining::initTestCase() {
    // Registered before any spy exists, so that QSignalSpy can store arguments of these types.
    qRegisterMetaType<GetChatResult>();
    qRegisterMetaType<CoreApi::ChatByUrlResult>();
    qRegisterMetaType<CoreApi::ChatCommentsInfoByUrlResult>();
    standin_ = std::make_unique<Standin>();
    QVERIFY(standin_->isListening());
    // kLogin is the user under test, kOther creates the groups and kThird is a further member of
    // the joinable ones.
    for (const QString& login : {kLogin, kOther, kThird}) {
        QCOMPARE(standin_->control().createAccount(login, kPassword),
                 nuvaro::standin::ControlResult::Ok);
    }
    keys_ = standin_->issueDevice(kLogin, 0x7D);
    QVERIFY(!keys_.certificatePem.isEmpty());
}

// The stand-in's thread stops while the test framework still runs, not after it.
void TestChatsJoining::cleanupTestCase() {
    standin_.reset();
}

// Runs before every test and every data row. The forced results are cleared first, because
// clearing after the next step would also drop the result set there. The log is emptied last,
// since tests compare absolute request counts.
void TestChatsJoining::init() {
    standin_->server.clearRequestResults();
    // Groups earlier tests left on the stand-in stay unknown: an online rig would otherwise fetch
    // them all on going online.
    standin_->server.setRequestResult(0x0B16, kServerOther);
    standin_->server.clearLog();
}

QPair<qint64, qint64> TestChatsJoining::joinableGroup() {
    const qint64 id = standin_->server.chats().createGroupChat(hashOf(kOther), "Club",
                                                               {{hashOf(kThird), "Erin"}});
    const auto link = standin_->server.chats().chatLink(id);
    return {id, link ? link->second : 0};
}

// Returns the local chat id, or 0 if any step fails, which callers must check. Because the model
// is restarted here, the tests attach their spies only after this call.
qint64 TestChatsJoining::storeChat(ChatsRig& rig, qint64 idOnServer, Role myRole,
                                   CoreApi::ChatType type) {
    qint64 id = 0;
    // The single chat is stored without a server id, so the model has to load it first and is then
    // told the id. A group carries its server id in the stored record from the start.
    if (type == CoreApi::ChatType::Single) {
        if (!rig.chatsStorage->addNewSingleChat(rig.peer, id) || !rig.restart() ||
            !rig.model->updateChatIdOnServer(id, idOnServer)) {
            return 0;
        }
        return id;
    }
    ChatsLocalStorageInterface::ChatInfo info;
    info.type = type;
    info.idOnServer = idOnServer;
    info.chatName = QStringLiteral("Club");
    if (!rig.chatsStorage->addNewGroupChat(info, &id) ||
        !rig.chatsStorage->addMembersToChat(
            id, {{rig.me, myRole, QString()}, {rig.peer, Role::Admin, "Dale"}}) ||
        !rig.restart()) {
        return 0;
    }
    return id;
}

// Hands the chat straight to the model without a server request, so its effects can be checked
// right after the call. Calling it again for a known server id updates that chat and returns the
// same local id, which temporaryChatJoinedByKey() uses to turn a temporary chat into a lasting
// one.
qint64 TestChatsJoining::arrive(ChatsRig& rig, qint64 idOnServer, bool temporary) {
    ChatInfoParams params;
    params.chatName = QStringLiteral("Club");
    GroupChatMemberInfo me;
    me.loginHash = hashOf(kLogin);
    me.accepted = true;
    GroupChatMemberInfo admin;
    admin.loginHash = hashOf(kOther);
    // Role 0 is the administrator; the user's own entry keeps the default role.
    admin.role = 0;
    admin.accepted = true;
    params.members = {me, admin};
    params.temporary = temporary;
    rig.model->createChatV5(idOnServer, params);
    return rig.model->getGroupChatId(idOnServer);
}

// The role column holds Role values: 0 administrator, 1 member, 2 excluded, 3 pending. Only an
// excluded user causes a request. Administrators, members and pending users get result 3 at once,
// and a single chat is ignored without a report.
void TestChatsJoining::joinOfAKnownChat_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("role");
    // -1: nothing reported.
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("requests");
    QTest::newRow("single chat") << "single" << 1 << -1 << 0;
    QTest::newRow("administrator") << "group" << 0 << 3 << 0;
    QTest::newRow("member") << "group" << 1 << 3 << 0;
    QTest::newRow("pending") << "group" << 3 << 3 << 0;
    // The -1 is not read for this row: with a request expected, the test itself looks for result
    // 0.
    QTest::newRow("excluded") << "group" << 2 << -1 << 1;
    QTest::newRow("channel member") << "channel" << 1 << 3 << 0;
}

void TestChatsJoining::joinOfAKnownChat() {
    QFETCH(QString, kind);
    QFETCH(int, role);
    QFETCH(int, result);
    QFETCH(int, requests);
    ChatsRig rig(keys_, true);
    QVERIFY(rig.ready);
    const auto group = joinableGroup();
    const qint64 chatId = storeChat(rig, group.first, Role(role),
                                    kind == "single"    ? CoreApi::ChatType::Single
                                    : kind == "channel" ? CoreApi::ChatType::Channel
                                                        : CoreApi::ChatType::Group);
    QVERIFY(chatId != 0);
    QSignalSpy joined(rig.model.get(), &ChatsModelInterface::callbackJoinToChatResult);
    // The join names the chat by server id and key, while the result carries the local id when the
    // chat is known here.
    rig.model->requestJoinToChat(group.first, group.second, QString(), false);
    if (requests > 0) {
        QTRY_COMPARE(standin_->received(kJoinToChat).size(), requests);
        // Confirmed while the chat is known and lasting: answered at once.
        QTRY_COMPARE(outcomes(joined), (QList<QPair<qint64, int>>{{chatId, 0}}));
        // A confirmed join also leaves its key on the stored chat.
        QCOMPARE(rig.model->getChatById(chatId)->joinKey, group.second);
        return;
    }
    // There is nothing to poll for when no request is expected, so a stray one gets 200 ms to show
    // up.
    QTest::qWait(200);
    QCOMPARE(standin_->received(kJoinToChat).size(), 0);
    if (result < 0) {
        QCOMPARE(joined.size(), 0);
    } else {
        QCOMPARE(outcomes(joined), (QList<QPair<qint64, int>>{{chatId, result}}));
    }
}

// Joins of the same chat are not merged: each confirmed request gets its own wait, and one
// arriving chat answers them all.
void TestChatsJoining::confirmedJoinsWaitForTheirChat() {
    ChatsRig rig(keys_, true);
    QVERIFY(rig.ready);
    const auto group = joinableGroup();
    QSignalSpy joined(rig.model.get(), &ChatsModelInterface::callbackJoinToChatResult);
    rig.model->requestJoinToChat(group.first, group.second, QStringLiteral("ref"), false);
    rig.model->requestJoinToChat(group.first, group.second, QStringLiteral("ref"), false);
    QTRY_COMPARE(activeWaits(rig).size(), 2);
    for (QTimer* wait : activeWaits(rig)) {
        // Milliseconds, so a confirmed join waits 20 seconds for its chat.
        QCOMPARE(wait->interval(), 20000);
        QVERIFY(wait->isSingleShot());
    }
    // The server has confirmed both joins by now, yet nothing may be reported before the chat is
    // here.
    QCOMPARE(joined.size(), 0);
    const qint64 chatId = arrive(rig, group.first);
    QVERIFY(chatId != 0);
    QCOMPARE(outcomes(joined), (QList<QPair<qint64, int>>{{chatId, 0}, {chatId, 0}}));
    QCOMPARE(activeWaits(rig).size(), 0);
}

void TestChatsJoining::joinWithoutItsChatTimesOut() {
    ChatsRig rig(keys_, true);
    QVERIFY(rig.ready);
    const auto group = joinableGroup();
    QSignalSpy joined(rig.model.get(), &ChatsModelInterface::callbackJoinToChatResult);
    rig.model->requestJoinToChat(group.first, group.second, QString(), false);
    QTRY_COMPARE(activeWaits(rig).size(), 1);
    // Fires the timer's signal by name instead of waiting out the 20 seconds. The call is direct
    // within one thread, so the report can be checked on the next line.
    QVERIFY(QMetaObject::invokeMethod(activeWaits(rig).first(), "timeout"));
    // There is no local chat to name, so the server id is reported, with 4, the same result as a
    // timeout answered by the server.
    QCOMPARE(outcomes(joined), (QList<QPair<qint64, int>>{{group.first, 4}}));
    // The wait is over: a late chat reports nothing more.
    QVERIFY(arrive(rig, group.first) != 0);
    QCOMPARE(joined.size(), 1);
}

void TestChatsJoining::refusedJoin_data() {
    QTest::addColumn<quint64>("code");
    QTest::addColumn<int>("result");
    QTest::newRow("timed out") << quint64(kTimedOut) << 4;
    QTest::newRow("other") << quint64(kServerOther) << 5;
}

// A refusal is reported with chat id 0 and starts no timer. In the "timed out" row the list is {0,
// 4} after the answer and {0, 4}, {chatId, 0} once the chat arrives.
void TestChatsJoining::refusedJoin() {
    QFETCH(quint64, code);
    QFETCH(int, result);
    ChatsRig rig(keys_, true);
    QVERIFY(rig.ready);
    const auto group = joinableGroup();
    standin_->server.setRequestResult(kJoinToChat, code);
    QSignalSpy joined(rig.model.get(), &ChatsModelInterface::callbackJoinToChatResult);
    rig.model->requestJoinToChat(group.first, group.second, QString(), false);
    QTRY_COMPARE(outcomes(joined), (QList<QPair<qint64, int>>{{0, result}}));
    QCOMPARE(activeWaits(rig).size(), 0);
    // The refused join still waits for its chat.
    const qint64 chatId = arrive(rig, group.first);
    QCOMPARE(outcomes(joined), (QList<QPair<qint64, int>>{{0, result}, {chatId, 0}}));
}

void TestChatsJoining::temporaryChatJoinedByKey() {
    ChatsRig rig(keys_, true);
    QVERIFY(rig.ready);
    const auto group = joinableGroup();
    // Opened for reading; stored temporary chats go at the next start.
    const qint64 chatId = arrive(rig, group.first, true);
    QVERIFY(chatId != 0);
    QVERIFY(rig.model->getChatById(chatId)->temporary);
    QSignalSpy joined(rig.model.get(), &ChatsModelInterface::callbackJoinToChatResult);
    QSignalSpy temporary(rig.model.get(), &ChatsModelInterface::callbackJoinTemporaryChatResult);
    // Reading it: the join goes out though the user is listed, and waits for the chat.
    rig.model->requestJoinToChat(group.first, group.second, QStringLiteral("site"), true);
    QTRY_COMPARE(activeWaits(rig).size(), 1);
    // The last byte of the join payload is the temporary flag: 1 here, 0 for the lasting join
    // further down.
    QCOMPARE(standin_->received(kJoinToChat).last().payload.right(1), QByteArray(1, '\1'));
    // The chat is already here, so the signal that ends the wait is emitted by hand.
    emit rig.model->callbackGroupChatAdded(chatId);
    QCOMPARE(outcomes(joined), (QList<QPair<qint64, int>>{{chatId, 0}}));
    const auto chat = rig.model->getChatById(chatId);
    // These fields must survive on the chat, because the lasting join below is given only the
    // local id.
    QVERIFY(chat->joinedByKey);
    QCOMPARE(chat->joinKey, group.second);
    QCOMPARE(chat->joinReferrer, QStringLiteral("site"));

    // Made lasting: a join with temporary false, answered as the temporary join.
    rig.model->requestJoinTemporaryChat(chatId);
    QTRY_COMPARE(standin_->received(kJoinToChat).size(), 2);
    QCOMPARE(standin_->received(kJoinToChat).last().payload.right(1), QByteArray(1, '\0'));
    QTRY_COMPARE(activeWaits(rig).size(), 1);
    // The same chat comes again, now as lasting. It must keep its local id and end the wait.
    QCOMPARE(arrive(rig, group.first), chatId);
    // Still the one report from the first join: the lasting join answers only through its own
    // signal.
    QCOMPARE(joined.size(), 1);
    QCOMPARE(outcomes(temporary), (QList<QPair<qint64, int>>{{chatId, 0}}));
}

// Each refusal is decided locally and reported at once: 2 for an unknown chat, 5 for one that is
// already lasting, and 2 for a temporary chat that was never joined by key.
void TestChatsJoining::temporaryJoinRefusals() {
    ChatsRig rig(keys_, true);
    QVERIFY(rig.ready);
    const qint64 lasting = arrive(rig, 9101);
    const qint64 unreached = arrive(rig, 9102, true);
    QVERIFY(lasting != 0 && unreached != 0);
    QSignalSpy temporary(rig.model.get(), &ChatsModelInterface::callbackJoinTemporaryChatResult);
    rig.model->requestJoinTemporaryChat(4242);
    rig.model->requestJoinTemporaryChat(lasting);
    rig.model->requestJoinTemporaryChat(unreached);
    QCOMPARE(outcomes(temporary),
             (QList<QPair<qint64, int>>{{4242, 2}, {lasting, 5}, {unreached, 2}}));
    QTest::qWait(100);
    QCOMPARE(standin_->received(kJoinToChat).size(), 0);
}

void TestChatsJoining::createOrJoinByUrl() {
    ChatsRig rig(keys_, true);
    QVERIFY(rig.ready);
    const QString url = QStringLiteral("https://news.test/story/1");
    QSignalSpy created(rig.model.get(),
                       &ChatsModelInterface::callbackCreateOrJoinNewGroupChatResult);
    // Spies on the API below the model as well, because the server id of the new chat is visible
    // only in that answer.
    QSignalSpy sent(rig.api.get(), &Api::callbackCreateOrJoinNewGroupChatResult);
    rig.model->requestGetOrCreateChatByUrl(url, QStringLiteral("ref"), false);
    QTRY_COMPARE(sent.size(), 1);
    const qint64 idOnServer = sent.first().at(2).toLongLong();
    const auto made = standin_->server.chats().chat(idOnServer);
    QVERIFY(made.has_value());
    QCOMPARE(made->propertiesBits, qint64(0x7D));
    QCOMPARE(made->parentUrl, url.toUtf8());
    // The server has made the chat, but the model holds back its report until the chat arrives,
    // just as for a join by key.
    QCOMPARE(activeWaits(rig).size(), 1);
    QCOMPARE(created.size(), 0);
    const qint64 chatId = arrive(rig, idOnServer);
    QCOMPARE(outcomes(created), (QList<QPair<qint64, int>>{{chatId, 0}}));
    QCOMPARE(activeWaits(rig).size(), 0);
}

// Access denied and a general failure are reported alike, as 4; only "not found" has its own
// result.
void TestChatsJoining::createOrJoinRefused_data() {
    QTest::addColumn<int>("serverResult");
    QTest::addColumn<int>("result");
    QTest::newRow("not found") << int(Api::CreateOrJoinNotFound) << 1;
    QTest::newRow("access denied") << int(Api::CreateOrJoinAccessDenied) << 4;
    QTest::newRow("failed") << int(Api::CreateOrJoinFailed) << 4;
}

void TestChatsJoining::createOrJoinRefused() {
    QFETCH(int, serverResult);
    QFETCH(int, result);
    ChatsRig rig(keys_, true);
    QVERIFY(rig.ready);
    QSignalSpy created(rig.model.get(),
                       &ChatsModelInterface::callbackCreateOrJoinNewGroupChatResult);
    QSignalSpy sent(rig.api.get(), &Api::callbackCreateOrJoinNewGroupChatResult);
    rig.model->requestGetOrCreateChatByUrl(QStringLiteral("https://news.test/x"), QString(), true);
    QTRY_COMPARE(sent.size(), 1);
    const quint64 opaque = sent.first().at(0).toULongLong();
    // Another request's answer changes nothing.
    emit rig.api->callbackCreateOrJoinNewGroupChatResult(
        opaque + 1, Api::CreateOrJoinNewGroupChatResult(serverResult), 77);
    emit rig.api->callbackCreateOrJoinNewGroupChatResult(
        opaque, Api::CreateOrJoinNewGroupChatResult(serverResult), 77);
    // Exactly one report: the answer numbered opaque + 1 is dropped, and the matching one passes
    // its id 77 on unchanged.
    QCOMPARE(outcomes(created), (QList<QPair<qint64, int>>{{77, result}}));
}

void TestChatsJoining::chatByUrl() {
    ChatsRig rig(keys_, true);
    QVERIFY(rig.ready);
    // The user is a member of this group from the start, so looking up its link is enough to bring
    // the chat in without a join.
    const qint64 idOnServer = standin_->server.chats().createGroupChat(hashOf(kOther), "Comments",
                                                                       {{hashOf(kLogin), "Cleo"}});
    const auto link = standin_->server.chats().chatLink(idOnServer);
    QVERIFY(link.has_value());
    QSignalSpy byUrl(rig.model.get(), &ChatsModelInterface::callbackChatByUrlResult);
    rig.model->requestChatByUrl(QString::fromUtf8(link->first));
    QTRY_COMPARE(byUrl.size(), 1);
    // By the time the result is reported the chat must already exist here, as the report carries
    // its local id.
    const qint64 chatId = rig.model->getGroupChatId(idOnServer);
    QVERIFY(chatId != 0);
    QCOMPARE(outcomes(byUrl), (QList<QPair<qint64, int>>{{chatId, 0}}));
}

void TestChatsJoining::chatByUrlRefused_data() {
    QTest::addColumn<int>("serverResult");
    // -1: nothing reported.
    QTest::addColumn<int>("result");
    QTest::newRow("not found") << int(Api::LinkedChatInfoNotFound) << 2;
    QTest::newRow("access denied") << int(Api::LinkedChatInfoAccessDenied) << 3;
    QTest::newRow("failed") << int(Api::LinkedChatInfoFailed) << 3;
    // A value outside the handled results is ignored altogether, not reported as a failure.
    QTest::newRow("unknown value") << 6 << -1;
}

void TestChatsJoining::chatByUrlRefused() {
    QFETCH(int, serverResult);
    QFETCH(int, result);
    ChatsRig rig(keys_, false);
    QVERIFY(rig.ready);
    QSignalSpy byUrl(rig.model.get(), &ChatsModelInterface::callbackChatByUrlResult);
    // The answer is emitted without a request, so this rig needs no server traffic. The 55 must
    // not reach the listener: refusals carry id 0.
    emit rig.api->callbackGetLinkedChatInfoByUrlResult(
        Api::GetLinkedChatInfoByUrlResult(serverResult), 55, ChatInfoParams());
    if (result < 0) {
        QCOMPARE(byUrl.size(), 0);
    } else {
        QCOMPARE(outcomes(byUrl), (QList<QPair<qint64, int>>{{0, result}}));
    }
    // 0 means no chat is known under that server id, so a refused answer has created nothing.
    QCOMPARE(rig.model->getGroupChatId(55), 0);
}

void TestChatsJoining::commentsInfo_data() {
    QTest::addColumn<quint64>("code");
    QTest::addColumn<int>("result");
    QTest::newRow("found") << quint64(0) << 0;
    QTest::newRow("not found") << quint64(kNotFound) << 2;
    QTest::newRow("access denied") << quint64(kAccessDenied) << 3;
    QTest::newRow("other") << quint64(kServerOther) << 4;
}

void TestChatsJoining::commentsInfo() {
    QFETCH(quint64, code);
    QFETCH(int, result);
    ChatsRig rig(keys_, true);
    QVERIFY(rig.ready);
    const qint64 idOnServer = standin_->server.chats().createGroupChat(hashOf(kOther), "Talk", {});
    const QByteArray url = standin_->server.chats().chatLink(idOnServer)->first;
    nuvaro::standin::UrlInfo info;
    info.commentsCount = 7;
    info.lastComments = {{"card-a", "card-b"}};
    standin_->server.chats().setUrlInfo(url, info);
    if (code != 0) {
        standin_->server.setRequestResult(kCommentsInfo, code);
    }
    QSignalSpy comments(rig.model.get(), &ChatsModelInterface::callbackChatCommentsInfoByUrl);
    rig.model->requestChatCommentsInfoByUrl(QString::fromUtf8(url));
    QTRY_COMPARE(comments.size(), 1);
    // The URL comes back in every outcome, which lets a listener match the answer to its question.
    QCOMPARE(comments.first().at(0).toString(), QString::fromUtf8(url));
    QCOMPARE(comments.first().at(1).toInt(), result);
    const auto cards = comments.first().at(3).value<QList<QPair<QByteArray, QByteArray>>>();
    if (result == 0) {
        QCOMPARE(comments.first().at(2).toInt(), 7);
        QCOMPARE(cards, info.lastComments);
    } else {
        QCOMPARE(comments.first().at(2).toInt(), 0);
        QVERIFY(cards.isEmpty());
    }
}

// Five links go in and each takes its own path: recorded is skipped, noKey is ignored, freshUrl is
// joined, memberUrl is recorded without a join, and webUrl is looked up on the server first and
// then joined. That makes two joins and one lookup in total.
void TestChatsJoining::channelsToSubscribe() {
    ChatsRig rig(keys_, true);
    QVERIFY(rig.ready);
    const auto fresh = joinableGroup();
    const auto member = joinableGroup();
    const auto resolved = joinableGroup();
    // A channel the user is in already, and one stored here that the user was excluded from.
    QVERIFY(storeChat(rig, member.first, Role::User) != 0);
    const qint64 excludedChat = storeChat(rig, fresh.first, Role::Excluded);
    QVERIFY(excludedChat != 0);
    const QString prefix = Config::internalUrlPrefix();
    const QString recorded = prefix + QStringLiteral("?chid=1&key=2");
    // Names the same chat as freshUrl, so acting on it would show up as an extra join in the
    // counts below.
    const QString noKey = prefix + QStringLiteral("?chid=%1").arg(fresh.first);
    const QString freshUrl =
        prefix + QStringLiteral("?chid=%1&key=%2").arg(fresh.first).arg(fresh.second);
    const QString memberUrl =
        prefix + QStringLiteral("?chid=%1&key=%2").arg(member.first).arg(member.second);
    // It carries an id and key like the others but lacks the internal prefix, so the model has to
    // ask the server what it is.
    const QString webUrl = QStringLiteral("https://channels.test/c?chid=%1&key=%2")
                               .arg(resolved.first)
                               .arg(resolved.second);
    nuvaro::standin::UrlInfo internal;
    internal.type = 2;
    standin_->server.chats().setUrlInfo(webUrl.toUtf8(), internal);
    // Must be stored before the list arrives, since this record is what makes the model skip the
    // link.
    QVERIFY(rig.contacts.settings->setValue(kAutoJoin, recorded, true));

    // Going online processes the list; here the list comes while online.
    rig.contacts.setOnline(true);
    QSignalSpy joined(rig.model.get(), &ChatsModelInterface::callbackJoinToChatResult);
    emit rig.analytics->callbackChannelsToSubscribeReceived(
        {recorded, noKey, freshUrl, memberUrl, webUrl});
    // The fresh channel is known here and lasting: recorded once confirmed.
    QTRY_VERIFY(rig.contacts.settings->getValue(kAutoJoin, freshUrl).isValid());
    // Needs no polling: the user is already a member, so the link is recorded without waiting for
    // a server answer.
    QVERIFY(rig.contacts.settings->getValue(kAutoJoin, memberUrl).isValid());
    // One lookup for five links: those with the internal prefix are read locally.
    QTRY_COMPARE(standin_->received(kWhichUrl).size(), 1);
    // The web link is resolved to its chat, joined, and waits for it.
    QTRY_COMPARE(standin_->received(kJoinToChat).size(), 2);
    QTRY_COMPARE(activeWaits(rig).size(), 1);
    const qint64 resolvedChat = arrive(rig, resolved.first);
    QCOMPARE(outcomes(joined).last(), qMakePair(resolvedChat, 0));
    // One report for the fresh channel and one for the resolved one; the member link produces
    // none.
    QCOMPARE(joined.size(), 2);

    // A later list repeats nothing already done.
    standin_->server.clearLog();
    emit rig.analytics->callbackChannelsToSubscribeReceived({recorded, freshUrl, memberUrl});
    QTest::qWait(200);
    // All three links are on record by now, the first from the setup and the other two from the
    // first list.
    QCOMPARE(standin_->received(kJoinToChat).size(), 0);
}

// Runs the tests with an event loop but no GUI, which the timers, the network traffic and the QTRY
// checks need. The moc output is included below because the Q_OBJECT class is defined in this
// source file.
QTEST_GUILESS_MAIN(TestChatsJoining)
#include "tst_chatsjoining.moc"
