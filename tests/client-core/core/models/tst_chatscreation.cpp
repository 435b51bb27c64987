// Creating groups and channels and opening single chats.

#include <QDataStream>
#include <QSignalSpy>
#include <QtTest>

#include "chatsmodeltestsupport.h"
#include "standin/frontendchats.h"

using namespace nettest;
using namespace chatstest;
using OpenResult = CoreApi::OpenSingleChatResult;
using NewResult = CoreApi::NewChatResult;

namespace {

constexpr quint16 kNewSingleChat = 0x0B2E;
constexpr quint16 kNewGroupChatV4 = 0x0B1A;
constexpr quint16 kAcceptInvite = 0x0B15;
// The largest avatar sizes in bytes that still pass. The data rows go one byte over each: 1049077
// for the big avatar and 58101 for the small one, and both expect result 4.
constexpr int kBigLimit = 1049076;
constexpr int kSmallLimit = 58100;

// Events are compared as whole strings, so the trailing space belongs to the expected text. A
// channel and a chat with oneself are counted under the group text, not the single one.
const QString kSingleEvent = QStringLiteral("11 {\"Chat Type\": \"Single Secret\"} ");
const QString kGroupEvent = QStringLiteral("11 {\"Chat Type\": \"Group Secret\"} ");

// What the delegates of the single-chat opening received, in order.
class OpenAnswers : public QObject {
public:
    // The lambda appends through this, so the object has to live as long as the model can still
    // call the delegate. Each call adds an entry, which is how a delegate answered twice shows up
    // as a size of 2.
    Delegate<OpenResult, qint64> delegate() {
        return Delegate<OpenResult, qint64>(this, [this](OpenResult result, qint64 chatId) {
            answers << qMakePair(result, chatId);
        });
    }
    QList<QPair<OpenResult, qint64>> answers;
};


// Reads the second argument of callbackCreateGroupChatV3Result or callbackOpenSingleChatResult;
// the first one is the chat id. The enum is widened to a number so that data rows can hold plain
// integers, with 0 for success.
qint64 resultOf(const QList<QVariant>& emission) {
    return qint64(emission.at(1).value<NewResult>());
}

// Sets the listed positions and leaves the others as a fresh properties object has them. The
// numbers index the flags directly, so each has to lie inside that array.
CoreApi::ChatTypeProperties flags(std::initializer_list<int> set) {
    CoreApi::ChatTypeProperties properties;
    for (const int flag : set) {
        properties.flags[size_t(flag)] = true;
    }
    return properties;
}

}  // namespace

class TestChatsCreation : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    // Qt Test runs the private slots in the order they are declared. A slot whose name ends in
    // _data fills the table for the slot of the same name without the suffix, which then runs once
    // per row.
    void groupRequestChecks_data();
    void groupRequestChecks();
    void channelIsStoredOnceTheServerHasIt();
    void refusedGroupLeavesNothing_data();
    void refusedGroupLeavesNothing();
    void serverSingleChatIsAskedOnce_data();
    void serverSingleChatIsAskedOnce();
    void answerForAnotherChatIsIgnored();
    void localSingleChat();
    void localSingleChatGetsItsServerId();
    void localOpenSharesThePendingServerOpen_data();
    void localOpenSharesThePendingServerOpen();
    void noReservableIdIsAnswered();
    void invitationIsAcceptedUnlessFreeToJoin();

private:
    // Lives from initTestCase to cleanupTestCase, so its accounts and chats carry over from step
    // to step.
    std::unique_ptr<Standin> standin_;
    // Issued once for kLogin and handed to every rig, so each rig is the same device to the
    // server.
    DeviceKeys keys_;
};

// Runs once before the other steps. If a check in here fails, Qt Test runs none of them, so they
// may rely on the server, the accounts and the device keys.
void TestChatsCreation::initTestCase() {
    // QSignalSpy can record an argument of this type once it is registered; resultOf() depends on
    // that.
    qRegisterMetaType<NewResult>();
    standin_ = std::make_unique<Standin>();
    QVERIFY(standin_->isListening());
    // The device is issued for the first of these accounts, so they are created before it. No
    // account is made for "ghost": the refusal cases need a login that the server does not know.
    for (const QString& login : {kLogin, kOther, kThird}) {
        QCOMPARE(standin_->control().createAccount(login, kPassword),
                 nuvaro::standin::ControlResult::Ok);
    }
    keys_ = standin_->issueDevice(kLogin, 0x7C);
    QVERIFY(!keys_.certificatePem.isEmpty());
}

// The stand-in's thread stops while the test framework still runs, not after it.
void TestChatsCreation::cleanupTestCase() {
    standin_.reset();
}

// Runs before each step and before each row of a data-driven step. With the log emptied here, a
// check such as "one request received" counts the current row alone. The chats on the server are
// not cleared.
void TestChatsCreation::init() {
    standin_->server.clearRequestResults();
    standin_->server.clearLog();
}

// The result column holds the numeric value of NewResult: 0 for a created group, 4 for an avatar
// that is too large, 3 for a name that is empty or too long.
void TestChatsCreation::groupRequestChecks_data() {
    QTest::addColumn<int>("big");
    QTest::addColumn<int>("small");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("result");
    const QString fifty(50, QLatin1Char('n'));
    QTest::newRow("both avatars at their limits") << kBigLimit << kSmallLimit << "Team" << 0;
    QTest::newRow("big avatar one over") << kBigLimit + 1 << 0 << "Team" << 4;
    QTest::newRow("small avatar one over") << 0 << kSmallLimit + 1 << "Team" << 4;
    // Both the avatar and the name are wrong here. Result 4 instead of 3 pins the order of the
    // checks: avatar sizes first, then the name.
    QTest::newRow("avatar before name") << kBigLimit + 1 << 0 << "" << 4;
    // The raw text has 53 characters, 50 letters and three of white space. It passes, so the limit
    // applies to the cleaned name and not to what was typed.
    QTest::newRow("50 characters after cleaning") << 0 << 0 << (" \t" + fifty + "\n") << 0;
    QTest::newRow("51 characters") << 0 << 0 << (fifty + "x") << 3;
    // Spaces, a tab, a bell and a carriage return: nothing is left after cleaning, so this counts
    // as an empty name.
    QTest::newRow("empty after cleaning") << 0 << 0 << " \t\a\r " << 3;
}

// Sends one request per row and checks that a rejected one has no effect beyond its answer: no
// chat, no request to the server, no analytics event and nothing left in fetching state.
void TestChatsCreation::groupRequestChecks() {
    QFETCH(int, big);
    QFETCH(int, small);
    QFETCH(QString, name);
    QFETCH(int, result);
    ChatsRig rig(keys_, true);
    QVERIFY(rig.ready);
    QSignalSpy results(rig.model.get(), &ChatsModelInterface::callbackCreateGroupChatV3Result);
    const qint64 id =
        rig.model->requestCreateGroupChatV4({{rig.peer, QStringLiteral("Dale")}}, name,
                                            QByteArray(big, 'b'), QByteArray(small, 's'), {});
    // A rejected request gets a positive id too. The answer carries the same id, so a caller can
    // match the two.
    QVERIFY(id > 0);
    QTRY_COMPARE(results.count(), 1);
    QCOMPARE(results.first().at(0).toLongLong(), id);
    QCOMPARE(resultOf(results.first()), qint64(result));
    QCOMPARE(rig.model->isChatExist(id), result == 0);
    QCOMPARE(standin_->server.joinedRequests(kNewGroupChatV4).size(), result == 0 ? 1 : 0);
    QCOMPARE(rig.analytics->events.size(), result == 0 ? 1 : 0);
    QVERIFY(!rig.fetching());
    if (result == 0) {
        // The expected name goes through the model's own cleaning, since the row with surrounding
        // white space is stored without it.
        QCOMPARE(rig.model->getChatName(id), ChatsModel::clearChatName(name));
        // The stored avatar is the small one. In the first row that means 58100 bytes, not the
        // 1049076 of the big picture.
        QCOMPARE(rig.column(id, "chatAvatar").toByteArray().size(), small);
    }
}

// Follows one channel through its stages: in memory while the request is under way, on the server,
// in the database, and read back after a restart.
void TestChatsCreation::channelIsStoredOnceTheServerHasIt() {
    ChatsRig rig(keys_, true);
    QVERIFY(rig.ready);
    QSignalSpy results(rig.model.get(), &ChatsModelInterface::callbackCreateGroupChatV3Result);
    QSignalSpy created(rig.model.get(), &ChatsModelInterface::callbackChatCreated);
    const CoreApi::ChatTypeProperties channel = flags({0, 1, 2, 3, 4});
    const qint64 id = rig.model->requestCreateGroupChatV4(
        {{rig.peer, QStringLiteral("Dale")}, {rig.third, QStringLiteral("Erin")}},
        QStringLiteral("News"), "big", "small", channel);

    // In memory only while the server has not answered.
    CoreApi::ChatType type = CoreApi::ChatType::Group;
    CoreApi::ChatTypeProperties properties;
    // The getters of the model return 0 for success and write the value into the reference
    // argument, so the return value is checked before the value is used.
    QCOMPARE(rig.model->getChatType(id, type, properties), 0);
    QCOMPARE(type, CoreApi::ChatType::Channel);
    // The creator is admin from the start, while the listed members stay pending.
    QCOMPARE(rig.role(id, rig.me), int(CoreApi::ChatMemberRole::Admin));
    QCOMPARE(rig.role(id, rig.peer), int(CoreApi::ChatMemberRole::PendingUser));
    QCOMPARE(rig.role(id, rig.third), int(CoreApi::ChatMemberRole::PendingUser));
    QVERIFY(rig.column(id, "id").isNull());
    QVERIFY(rig.fetching());
    // The event is recorded when the request is made, before the server has answered.
    QCOMPARE(rig.analytics->events, QStringList{kGroupEvent});

    // Waiting runs the event loop, and this is where the server's answer gets in. The checks above
    // describe the state before it.
    QTRY_COMPARE(results.count(), 1);
    QCOMPARE(resultOf(results.first()), 0);
    // Groups of earlier steps that the server lists on login arrive as well.
    int createdHere = 0;
    for (const QList<QVariant>& emission : created) {
        createdHere += emission.at(0).toLongLong() == id ? 1 : 0;
    }
    QCOMPARE(createdHere, 1);
    QVERIFY(!rig.fetching());

    // The server got the listed members with their descriptions, not the creator.
    const QList<nuvaro::standin::ReceivedCommand> sent =
        standin_->server.joinedRequests(kNewGroupChatV4);
    QCOMPARE(sent.size(), 1);
    QDataStream in(sent.first().payload);
    // The payload has to be read with the stream version it was written in, or the fields could be
    // decoded differently.
    in.setVersion(QDataStream::Qt_5_4);
    // Read in the order of the wire: name, big and small avatar, member count, a hash and a text
    // for each member, the property bits and the creator's own text. The reading below is laid out
    // for exactly two members; with another count the bits would be taken from the wrong place.
    QByteArray name, big, small, first, firstText, second, secondText, creatorText;
    quint32 count = 0;
    qint64 bits = 0;
    in >> name >> big >> small >> count >> first >> firstText >> second >> secondText >> bits >>
        creatorText;
    // A payload that ends too early shows up here and not as an odd value in one of the fields.
    QCOMPARE(in.status(), QDataStream::Ok);
    QCOMPARE(name, QByteArray("News"));
    QCOMPARE(count, 2u);
    QCOMPARE(
        (QList<QByteArray>{first, second}),
        (QList<QByteArray>{StandinControl::loginHash(kOther), StandinControl::loginHash(kThird)}));
    QCOMPARE(firstText, QByteArray("Dale"));
    QCOMPARE(bits, packChatPropertiesIntoBits(channel));
    QVERIFY(creatorText.isEmpty());

    qint64 idOnServer = 0;
    // The local id and the server's id are two separate numbers. The checks below go through the
    // map in both directions, from id to idOnServer and back.
    QCOMPARE(rig.model->getChatIdOnServer(id, idOnServer), 0);
    const auto onServer = standin_->server.chats().chat(idOnServer);
    QVERIFY(onServer);
    QVERIFY(onServer->members.value(StandinControl::loginHash(kLogin)).admin);
    QCOMPARE(rig.model->getGroupChatId(idOnServer), id);

    // Stored under the reserved id with its roles: a restart reads the same chat.
    QCOMPARE(rig.column(id, "idOnServer").toLongLong(), idOnServer);
    QCOMPARE(rig.column(id, "chatAvatar").toByteArray(), QByteArray("small"));
    // After a restart the model has nothing but the database to go by, so the checks that follow
    // prove what was written and not what was still in memory.
    QVERIFY(rig.restart());
    QCOMPARE(rig.model->getChatType(id, type, properties), 0);
    QCOMPARE(type, CoreApi::ChatType::Channel);
    QCOMPARE(properties, channel);
    QCOMPARE(rig.role(id, rig.me), int(CoreApi::ChatMemberRole::Admin));
    QCOMPARE(rig.role(id, rig.peer), int(CoreApi::ChatMemberRole::PendingUser));
    CoreApi::ChatMemberInfo info;
    QCOMPARE(rig.model->getChatMemberInfo(id, rig.third, info), 0);
    QCOMPARE(info.description, QStringLiteral("Erin"));
}

void TestChatsCreation::refusedGroupLeavesNothing_data() {
    QTest::addColumn<bool>("online");
    QTest::addColumn<int>("result");
    // A member the server does not know makes it refuse.
    QTest::newRow("refused") << true << 1;
    QTest::newRow("offline") << false << 2;
}

// The chat is there right after the call, even offline, and goes away again when the failure is
// reported. Its removal is signalled once, and no row is left in the database.
void TestChatsCreation::refusedGroupLeavesNothing() {
    QFETCH(bool, online);
    QFETCH(int, result);
    ChatsRig rig(keys_, online);
    QVERIFY(rig.ready);
    // A contact that this device knows but that has no account on the server.
    const qint64 ghost = rig.contacts.addLogin(QStringLiteral("ghost"));
    QSignalSpy results(rig.model.get(), &ChatsModelInterface::callbackCreateGroupChatV3Result);
    QSignalSpy removed(rig.model.get(), &ChatsModelInterface::chatRemovedInternal);
    const qint64 id = rig.model->requestCreateGroupChatV4({{ghost, QString()}},
                                                          QStringLiteral("Team"), {}, {}, {});
    QVERIFY(rig.model->isChatExist(id));
    QTRY_COMPARE(results.count(), 1);
    QCOMPARE(resultOf(results.first()), qint64(result));
    QVERIFY(!rig.model->isChatExist(id));
    QCOMPARE(removed.count(), 1);
    QVERIFY(rig.column(id, "id").isNull());
    QVERIFY(!rig.fetching());
}

void TestChatsCreation::serverSingleChatIsAskedOnce_data() {
    QTest::addColumn<bool>("oneself");
    QTest::addColumn<int>("type");
    // The packed property bits that the chat must have on the server and in the model alike.
    QTest::addColumn<qint64>("word");
    QTest::newRow("with a contact") << false << int(CoreApi::ChatType::Single) << qint64(0x200);
    QTest::newRow("with oneself") << true << int(CoreApi::ChatType::Private) << qint64(0x600);
}

// Opens the same chat twice before the server has answered, and a third time when it is known. The
// first two share one request and get the same id; the third needs no request.
void TestChatsCreation::serverSingleChatIsAskedOnce() {
    QFETCH(bool, oneself);
    QFETCH(int, type);
    QFETCH(qint64, word);
    ChatsRig rig(keys_, true);
    QVERIFY(rig.ready);
    QCOMPARE(rig.contacts.model->getHash(rig.me), StandinControl::loginHash(kLogin));
    const qint64 contact = oneself ? rig.me : rig.peer;
    OpenAnswers first, second, later;
    rig.model->requestOpenSingleChatV2(contact, first.delegate());
    rig.model->requestOpenSingleChatV2(contact, second.delegate());
    QVERIFY(rig.fetching());
    // The second delegate is the one to wait for: once it has its answer, the first must have been
    // answered already.
    QTRY_COMPARE(second.answers.size(), 1);
    QCOMPARE(first.answers.size(), 1);
    QCOMPARE(first.answers.first().first, OpenResult::Ok);
    const qint64 id = first.answers.first().second;
    QCOMPARE(second.answers.first(), qMakePair(OpenResult::Ok, id));
    QCOMPARE(standin_->received(kNewSingleChat).size(), 1);
    QVERIFY(!rig.fetching());

    qint64 idOnServer = 0;
    QCOMPARE(rig.model->getChatIdOnServer(id, idOnServer), 0);
    const auto onServer = standin_->server.chats().chat(idOnServer);
    QVERIFY(onServer);
    QVERIFY(onServer->single);
    QCOMPARE(onServer->propertiesBits, word);
    // A chat with oneself has a single member on the server, not the same person twice.
    QCOMPARE(onServer->members.size(), oneself ? 1 : 2);

    CoreApi::ChatType chatType = CoreApi::ChatType::Group;
    CoreApi::ChatTypeProperties properties;
    QCOMPARE(rig.model->getChatType(id, chatType, properties), 0);
    QCOMPARE(int(chatType), type);
    QCOMPARE(packChatPropertiesIntoBits(properties), word);
    QCOMPARE(rig.role(id, contact), int(CoreApi::ChatMemberRole::User));
    qint64 found = 0;
    QCOMPARE(rig.model->getSingleChatId(contact, found), 0);
    QCOMPARE(found, id);
    QCOMPARE(rig.column(id, "idOnServer").toLongLong(), idOnServer);
    QCOMPARE(rig.column(id, "type").toInt(), type);
    QCOMPARE(rig.model->getChatFirstMessages(id).firstMessageId, 1);
    // Two openings that shared one request count as one event. The later opening of the known chat
    // adds another, which makes two below.
    QCOMPARE(rig.analytics->events.size(), 1);

    // Known now: answered at once, without the server.
    rig.model->requestOpenSingleChatV2(contact, later.delegate());
    QTRY_COMPARE(later.answers.size(), 1);
    QCOMPARE(later.answers.first(), qMakePair(OpenResult::Ok, id));
    QCOMPARE(standin_->received(kNewSingleChat).size(), 1);
    QCOMPARE(rig.analytics->events.size(), 2);
    QCOMPARE(rig.analytics->events.last(), oneself ? kGroupEvent : kSingleEvent);
}

// An answer is matched to its waiting chat by the local id, so one that carries a different id
// must neither end the wait nor reach the delegate.
void TestChatsCreation::answerForAnotherChatIsIgnored() {
    ChatsRig rig(keys_, true);
    QVERIFY(rig.ready);
    OpenAnswers answers;
    rig.model->requestOpenSingleChatV2(rig.peer, answers.delegate());
    // The reserved id is the highest in use: no waiting chat has a larger one.
    qint64 probe = 0;
    QVERIFY(rig.chatsStorage->reserveNextChatId(probe));
    // Emitted by hand in place of the server, with an error and the made-up server id 5555. Had
    // the model taken it for its own, the delegate would receive a failure.
    emit rig.api->callbackNewSingleChatResult(probe, 5555, NewResult::NetworkError, 0,
                                              QByteArray());
    // Still waiting; the first answer is the server's own.
    QVERIFY(rig.fetching());
    QTRY_COMPARE(answers.answers.size(), 1);
    QCOMPARE(answers.answers.first().first, OpenResult::Ok);
    // The variable is reused: it held the reserved local id and now receives the server id of the
    // opened chat, which must not be the made-up 5555.
    QVERIFY(rig.model->getChatIdOnServer(answers.answers.first().second, probe) == 0);
    QVERIFY(probe != 5555);

    // A refusal answers every waiting delegate with no chat.
    OpenAnswers refused;
    const qint64 ghost = rig.contacts.addLogin(QStringLiteral("ghost"));
    rig.model->requestOpenSingleChatV2(ghost, refused.delegate());
    QTRY_COMPARE(refused.answers.size(), 1);
    QCOMPARE(refused.answers.first(), qMakePair(OpenResult::ServerRefused, qint64(0)));
    qint64 none = 0;
    // A status of 1 means that there is no chat with this contact, so the refusal left nothing
    // behind.
    QCOMPARE(rig.model->getSingleChatId(ghost, none), 1);
    QVERIFY(!rig.fetching());
}

// requestOpenSingleChat works without the server. The rig is offline, and the result is compared
// right after the call with no wait, so the signal has to come before the method returns.
void TestChatsCreation::localSingleChat() {
    ChatsRig rig(keys_, false);
    QVERIFY(rig.ready);
    QSignalSpy results(rig.model.get(), &ChatsModelInterface::callbackOpenSingleChatResult);
    QSignalSpy created(rig.model.get(), &ChatsModelInterface::callbackChatCreated);
    const qint64 id = rig.model->requestOpenSingleChat(rig.peer);
    QVERIFY(id > 0);
    QCOMPARE(results.count(), 1);
    QCOMPARE(results.first().at(0).toLongLong(), id);
    QCOMPARE(resultOf(results.first()), 0);
    QCOMPARE(created.count(), 1);
    QCOMPARE(rig.column(id, "type").toInt(), int(CoreApi::ChatType::Single));
    QCOMPARE(rig.role(id, rig.peer), int(CoreApi::ChatMemberRole::User));

    // Opening it again answers and counts again, and makes nothing.
    QCOMPARE(rig.model->requestOpenSingleChat(rig.peer), id);
    QCOMPARE(results.count(), 2);
    QCOMPARE(results.last().at(0).toLongLong(), id);
    QCOMPARE(created.count(), 1);
    QCOMPARE(rig.analytics->events, (QStringList{kSingleEvent, kSingleEvent}));
    // Counts rows in the database itself, so a second chat would be noticed even if the model hid
    // it.
    QCOMPARE(rig.scalar(QStringLiteral("SELECT count(*) FROM Chats")).toInt(), 1);

    const qint64 self = rig.model->requestOpenSingleChat(rig.me);
    CoreApi::ChatType type = CoreApi::ChatType::Group;
    CoreApi::ChatTypeProperties properties;
    QCOMPARE(rig.model->getChatType(self, type, properties), 0);
    QCOMPARE(type, CoreApi::ChatType::Private);

    // A hash of a contact without a chat opens one.
    bool made = false;
    // This overload takes a hash, creates the chat if there is none and reports that through its
    // second argument. The repeated call below must find the same chat and set the flag to false.
    const qint64 byHash = rig.model->getSingleChatId(rig.contacts.model->getHash(rig.third), made);
    QVERIFY(made);
    QVERIFY(rig.model->isChatExist(byHash));
    QCOMPARE(rig.model->getSingleChatId(rig.contacts.model->getHash(rig.third), made), byHash);
    QVERIFY(!made);

    // A contact the storage cannot take.
    QCOMPARE(rig.model->requestOpenSingleChat(987654), -1);
    QCOMPARE(results.last().at(0).toLongLong(), -1);
    QCOMPARE(resultOf(results.last()), 1);
}

// A chat that was first opened locally has no server id yet. Opening it through the server must
// fill that in on the existing chat, so the delegate gets the local id and no second chat appears.
void TestChatsCreation::localSingleChatGetsItsServerId() {
    ChatsRig rig(keys_, true);
    QVERIFY(rig.ready);
    const qint64 id = rig.model->requestOpenSingleChat(rig.peer);
    OpenAnswers answers;
    rig.model->requestOpenSingleChatV2(rig.peer, answers.delegate());
    QTRY_COMPARE(answers.answers.size(), 1);
    QCOMPARE(answers.answers.first(), qMakePair(OpenResult::Ok, id));
    QCOMPARE(standin_->received(kNewSingleChat).size(), 1);
    qint64 idOnServer = 0;
    QCOMPARE(rig.model->getChatIdOnServer(id, idOnServer), 0);
    QVERIFY(idOnServer != 0);
    QCOMPARE(rig.column(id, "idOnServer").toLongLong(), idOnServer);
    QCOMPARE(rig.model->getGroupChatId(idOnServer), id);
    QCOMPARE(standin_->server.chats().chat(idOnServer)->propertiesBits, qint64(0x200));
    // Groups the server lists on login are stored too; one single chat.
    QCOMPARE(rig.scalar(QStringLiteral("SELECT count(*) FROM Chats WHERE type = 0")).toInt(), 1);
}

void TestChatsCreation::localOpenSharesThePendingServerOpen_data() {
    QTest::addColumn<bool>("known");
    QTest::newRow("the server answers") << true;
    QTest::newRow("the server refuses") << false;
}

// A message of the contact opens the chat locally while the server open is under way: both
// end in one chat, which gets its server id when the server has one.
void TestChatsCreation::localOpenSharesThePendingServerOpen() {
    QFETCH(bool, known);
    ChatsRig rig(keys_, true);
    QVERIFY(rig.ready);
    const qint64 contact = known ? rig.peer : rig.contacts.addLogin(QStringLiteral("ghost"));
    OpenAnswers answers;
    rig.model->requestOpenSingleChatV2(contact, answers.delegate());
    QVERIFY(answers.answers.isEmpty());
    // Made while the delegate still waits. It returns an id at once and does not cancel the
    // request that is under way.
    const qint64 local = rig.model->requestOpenSingleChat(contact);
    QVERIFY(local > 0);
    QCOMPARE(rig.model->requestOpenSingleChat(contact), local);
    QTRY_COMPARE(answers.answers.size(), 1);
    // With a refusal the delegate gets id 0 although the local chat exists. The chat itself stays
    // usable, as the lookup below shows.
    QCOMPARE(answers.answers.first(),
             known ? qMakePair(OpenResult::Ok, local) : qMakePair(OpenResult::ServerRefused, 0ll));
    qint64 found = 0;
    QCOMPARE(rig.model->getSingleChatId(contact, found), 0);
    QCOMPARE(found, local);
    // Joins the members with their chats to count the single chats of this contact: one row,
    // however many ways led to it.
    QCOMPARE(rig.scalar(QStringLiteral("SELECT count(*) FROM ChatUsers JOIN Chats ON Chats.id = "
                                       "ChatUsers.chatId WHERE ChatUsers.contactId = %1 AND "
                                       "Chats.type = 0")
                            .arg(contact))
                 .toInt(),
             1);
    qint64 idOnServer = 0;
    QCOMPARE(rig.model->getChatIdOnServer(local, idOnServer), 0);
    // A refused chat still answers the query with status 0; its server id is simply 0, in the
    // model as in the database.
    QCOMPARE(idOnServer != 0, known);
    QCOMPARE(rig.column(local, "idOnServer").toLongLong(), idOnServer);
}

// When no id can be reserved, both ways of creating a chat must still answer their caller, with a
// failure and id 0, and must leave nothing waiting.
void TestChatsCreation::noReservableIdIsAnswered() {
    ChatsRig rig(keys_, false);
    QVERIFY(rig.ready);
    // A chats table whose counter row is gone has no id to reserve.
    QVERIFY(rig.contacts.sql(QStringLiteral("DELETE FROM sqlite_sequence WHERE name = 'Chats'")));
    OpenAnswers answers;
    rig.model->requestOpenSingleChatV2(rig.peer, answers.delegate());
    QTRY_COMPARE(answers.answers.size(), 1);
    QCOMPARE(answers.answers.first(), qMakePair(OpenResult::StoreFailed, qint64(0)));
    QVERIFY(!rig.fetching());

    QSignalSpy results(rig.model.get(), &ChatsModelInterface::callbackCreateGroupChatV3Result);
    QCOMPARE(rig.model->requestCreateGroupChatV4({}, QStringLiteral("Team"), {}, {}, {}), 0);
    QCOMPARE(results.count(), 1);
    QCOMPARE(results.first().at(0).toLongLong(), 0);
    QCOMPARE(resultOf(results.first()), 1);
    // Lets queued calls run, so that a second answer to the delegate would be seen by the check
    // below.
    QCoreApplication::processEvents();
    QCOMPARE(answers.answers.size(), 1);
}

// Calls the model's method with two records made by hand and looks at what reaches the server: the
// plain group is accepted, while the one with flag 6 set causes no request.
void TestChatsCreation::invitationIsAcceptedUnlessFreeToJoin() {
    ChatsRig rig(keys_, true);
    QVERIFY(rig.ready);
    const qint64 invited = standin_->server.chats().createGroupChat(
        StandinControl::loginHash(kOther), "Invited", {{StandinControl::loginHash(kLogin), ""}});
    auto chat = std::make_shared<_Chat>(500, CoreApi::ChatType::Group);
    chat->idOnServer = invited;
    auto open = std::make_shared<_Chat>(501, CoreApi::ChatType::Group);
    open->idOnServer = invited + 1000;
    open->properties.flags[6] = true;
    // The order matters. The record that must send nothing goes first, so a wrong request from it
    // would be sent ahead of the expected one and raise the count at the end to 2.
    for (const auto& record : {open, chat}) {
        // The method is called by its name, so renaming it is not caught when compiling;
        // invokeMethod returns false instead. The direct connection runs it before the next record
        // is handled.
        QVERIFY(QMetaObject::invokeMethod(rig.model.get(), "acceptGroupChatInvite",
                                          Qt::DirectConnection,
                                          Q_ARG(std::shared_ptr<_Chat>, record)));
    }
    QTRY_VERIFY(standin_->server.chats()
                    .chat(invited)
                    ->members[StandinControl::loginHash(kLogin)]
                    .accepted);
    QCOMPARE(standin_->received(kAcceptInvite).size(), 1);
}

// Supplies a main() with a QCoreApplication and no GUI. The moc output is included below because
// the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestChatsCreation)
#include "tst_chatscreation.moc"
