// Groups the server knows and this device learns of: full info answers, member contacts loaded
// first, refreshes by hashes, chats announced by service messages and the group list.

#include <QSignalSpy>
#include <QtTest>

#include "chatsmodeltestsupport.h"
#include "standin/frontendchats.h"

using namespace nettest;
using namespace chatstest;
using namespace contactstest;
using Role = CoreApi::ChatMemberRole;
using InfoResult = GroupChatServerApiInterface::GroupChatInfoResult;

namespace {

constexpr quint16 kGetGroupChatV4 = 0x0B1B;
constexpr quint16 kAcceptInvite = 0x0B15;
constexpr quint16 kCheckAndGetAnswer = 0x8B33;
// Has an account on the server but is not a contact of a fresh rig. A chat that lists this login
// therefore has to wait for the contact to load, which many steps use to stop the model halfway.
const QString kStranger = QStringLiteral("fern");
// In no group of the other steps, which going online may fetch.
const QString kNewcomer = QStringLiteral("gina");

QByteArray hashOfLogin(const QString& login) {
    return StandinControl::loginHash(login);
}

// Builds a member as the server describes it. Role 0 ends up as Admin in the model and role 1 as
// User; with accepted set to false the member is an invited one who has not joined yet.
GroupChatMemberInfo member(const QString& login, int role, bool accepted = true) {
    GroupChatMemberInfo m;
    m.loginHash = hashOfLogin(login);
    m.role = role;
    m.accepted = accepted;
    return m;
}

// What the delegates of the single-chat opening received, in order.
class OpenAnswers : public QObject {
public:
    // The lambda writes into this object, which therefore has to outlive the last call of the
    // delegate.
    Delegate<CoreApi::OpenSingleChatResult, qint64> delegate() {
        return Delegate<CoreApi::OpenSingleChatResult, qint64>(
            this, [this](CoreApi::OpenSingleChatResult result, qint64 chatId) {
                answers << qMakePair(result, chatId);
            });
    }
    QList<QPair<CoreApi::OpenSingleChatResult, qint64>> answers;
};

// Counts how often a service message's continuation ran.
struct Continuation {
    // The returned function counts in this object, so one Continuation can be handed to several
    // messages and calls is then the total: two notices that are both finished give 2. The object
    // has to outlive the functions it gave out.
    std::function<void()> fn() {
        return [this] { ++calls; };
    }
    int calls = 0;
};

}  // namespace

class TestChatsInfo : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void infoAnswerWaitsForMemberContacts();
    void secondInfoAnswerWhileLoadingIsIgnored();
    void chatOpenedWhileLoadingGetsWhatWaited();
    void failedContactLoad_data();
    void failedContactLoad();
    void notAMemberStoresNothing();
    void infoAnswerShapes_data();
    void infoAnswerShapes();
    void announcedChatIsCreatedOnce_data();
    void announcedChatIsCreatedOnce();
    void readmissionRebuildsMembers();
    void refreshAgreesWithTheServer();
    void refreshNameAvatarAndClosed_data();
    void refreshNameAvatarAndClosed();
    void refreshMembersWaitsForContacts();
    void groupListBringsUnknownGroups();

private:
    // A chat of the stand-in made known to the model through its info answer.
    qint64 fetchChat(ChatsRig& rig, qint64 idOnServer);
    // Answers the next refresh of the chat in place of the stand-in.
    bool answerRefresh(ChatsRig& rig, qint64 chatId, uchar fields,
                       const CheckAndGetChatInfoIfChangedResultParams& params);
    // Plays the contact service: waits until the model has asked for the login and then delivers
    // the result. With the default arguments kStranger loads successfully.
    void loadStranger(ChatsRig& rig, Result result = Result::Success,
                      const QString& login = kStranger);

    // Shared by all steps; initTestCase creates it and cleanupTestCase ends it.
    std::unique_ptr<Standin> standin_;
    DeviceKeys keys_;
};

void TestChatsInfo::initTestCase() {
    // The spies on callbackMyChatRoleChanged record a value of this type, for which it has to be
    // registered.
    qRegisterMetaType<Role>();
    standin_ = std::make_unique<Standin>();
    QVERIFY(standin_->isListening());
    // The stranger and the newcomer get accounts as well, because the server is asked to work with
    // them. What they lack is an entry in the rig's contacts.
    for (const QString& login : {kLogin, kOther, kThird, kStranger, kNewcomer}) {
        QCOMPARE(standin_->control().createAccount(login, kPassword),
                 nuvaro::standin::ControlResult::Ok);
    }
    keys_ = standin_->issueDevice(kLogin, 0x7D);
    QVERIFY(!keys_.certificatePem.isEmpty());
}

// The stand-in's thread stops while the test framework still runs, not after it.
void TestChatsInfo::cleanupTestCase() {
    standin_.reset();
}

// Runs before every row too, so the numbers of received requests start from zero each time. Groups
// already on the server stay there.
void TestChatsInfo::init() {
    standin_->server.clearRequestResults();
    standin_->server.clearLog();
}

// Asks for the info and waits up to five seconds for the chat to appear. The model returns 0 for a
// server id it does not know, and this method passes 0 on when the time is up, so callers check
// the result before using it.
qint64 TestChatsInfo::fetchChat(ChatsRig& rig, qint64 idOnServer) {
    rig.api->requestGetGroupChatInfoV4(idOnServer, idOnServer);
    if (!QTest::qWaitFor([&] { return rig.model->getGroupChatId(idOnServer) != 0; }, 5000)) {
        return 0;
    }
    return rig.model->getGroupChatId(idOnServer);
}

bool TestChatsInfo::answerRefresh(ChatsRig& rig, qint64 chatId, uchar fields,
                                  const CheckAndGetChatInfoIfChangedResultParams& params) {
    standin_->withholdNext(kCheckAndGetAnswer);
    rig.model->requestChatInfoUpdate(chatId);
    if (!standin_->waitWithheld(kCheckAndGetAnswer)) {
        return false;
    }
    // An answer is matched to its request by this number, so it is taken from the latest refresh
    // that the server received.
    const quint64 opaque = standin_->received(0x0B33).last().opaque;
    // Another request's answer changes nothing.
    emit rig.api->callbackCheckAndGetChatInfoIfChangedResult(InfoResult::GroupChatInfoOk,
                                                             opaque + 1, fields, params);
    // Now with the right number. The signal is emitted here directly, so steps whose members are
    // all known can compare the outcome straight after this method returns.
    emit rig.api->callbackCheckAndGetChatInfoIfChangedResult(InfoResult::GroupChatInfoOk, opaque,
                                                             fields, params);
    return true;
}

void TestChatsInfo::loadStranger(ChatsRig& rig, Result result, const QString& login) {
    // Groups of earlier steps that the rig fetches on its own may ask for other contacts.
    const auto asked = [&] {
        // Looks for the hash among all calls and not just the last one, since other contacts may
        // have been asked for before or after it.
        for (const auto& call : rig.contacts.api->calls("userVCard")) {
            if (call.hash == hashOfLogin(login)) return true;
        }
        return false;
    };
    // The answer has to follow the question: delivered before the model has asked, it would find
    // nobody waiting.
    QTRY_VERIFY(asked());
    rig.contacts.api->userVCard(hashOfLogin(login), result, card(login, {login}));
}

// A notice without a description makes the model fetch the group's info, and a member who is not a
// contact yet delays it further. Until that contact has loaded, the chat must not exist, nothing
// may be announced and the messages must not be finished.
void TestChatsInfo::infoAnswerWaitsForMemberContacts() {
    ChatsRig rig(keys_, true);
    QVERIFY(rig.ready);
    // Contacts load only online.
    rig.contacts.setOnline(true);
    const qint64 idOnServer = standin_->server.chats().createGroupChat(
        hashOfLogin(kOther), "Team", {{hashOfLogin(kLogin), "me"}, {hashOfLogin(kStranger), ""}});
    QSignalSpy created(rig.model.get(), &ChatsModelInterface::callbackChatCreated);
    QSignalSpy announced(rig.model.get(), &ChatsModelInterface::callbackGroupChatCreated);
    Continuation done;
    // Two notices without a description: one info request.
    for (int i = 0; i < 2; ++i) {
        emit rig.serviceMessages->callbackCreatedV2(idOnServer, hashOfLogin(kOther),
                                                    ChatInfoParams(), done.fn());
    }
    // Once the contact is asked for, the info answer has been processed. That gives a fixed point
    // at which to look at the half-finished state.
    QTRY_COMPARE(rig.contacts.api->count("userVCard"), 1);
    QCOMPARE(standin_->received(kGetGroupChatV4).size(), 1);
    QCOMPARE(rig.model->getGroupChatId(idOnServer), 0);
    QVERIFY(rig.serviceMessages->groupsCreated.isEmpty());
    QCOMPARE(done.calls, 0);

    loadStranger(rig);
    QTRY_VERIFY(rig.model->getGroupChatId(idOnServer) != 0);
    const qint64 chatId = rig.model->getGroupChatId(idOnServer);
    QCOMPARE(rig.serviceMessages->groupsCreated,
             (QList<QPair<qint64, bool>>{{idOnServer, true}}));
    // One chat is created, but each of the two notices is finished and announced on its own, hence
    // 1, 2 and 2.
    QCOMPARE(created.count(), 1);
    QCOMPARE(done.calls, 2);
    QCOMPARE(announced.count(), 2);
    QCOMPARE(announced.first().at(1).toLongLong(), rig.peer);
    QCOMPARE(rig.model->getChatName(chatId), QStringLiteral("Team"));

    // The creator is admin; the invited stranger pending; the user, invited too, accepted.
    const qint64 stranger = rig.contacts.model->getId(hashOfLogin(kStranger));
    QCOMPARE(rig.role(chatId, rig.peer), int(Role::Admin));
    QCOMPARE(rig.role(chatId, stranger), int(Role::PendingUser));
    QCOMPARE(rig.role(chatId, rig.me), int(Role::User));
    // The user was invited, so the model accepts on the user's behalf, and does so once although
    // two notices came.
    QTRY_COMPARE(standin_->received(kAcceptInvite).size(), 1);
    // Repeats the role checks with what the database holds, so a role that was set in memory alone
    // would be noticed.
    QVERIFY(rig.restart());
    QCOMPARE(rig.role(chatId, rig.me), int(Role::User));
    QCOMPARE(rig.role(chatId, stranger), int(Role::PendingUser));
}

// Two equal answers arrive while the first still waits for a contact. The second must not start
// another load or create the chat twice.
void TestChatsInfo::secondInfoAnswerWhileLoadingIsIgnored() {
    ChatsRig rig(keys_, false);
    QVERIFY(rig.ready);
    // Contacts load only online.
    rig.contacts.setOnline(true);
    QSignalSpy created(rig.model.get(), &ChatsModelInterface::callbackChatCreated);
    GetGroupChatResultParamsV4 params;
    // The length is given because a plain string would end at the zero byte: four letters, the
    // zero and four more letters make 9. The chat name must stop at the zero, so "Pair" is
    // expected.
    params.chatName = QByteArray("Pair\0tail", 9);
    params.members = {member(kOther, 0), member(kStranger, 1)};
    for (int i = 0; i < 2; ++i) {
        emit rig.api->callbackGetGroupChatInfoV4Result(InfoResult::GroupChatInfoOk, 0, 7001,
                                                       params);
    }
    loadStranger(rig);
    QTRY_COMPARE(created.count(), 1);
    // Gives a second creation the chance to happen before the count is compared again.
    QCoreApplication::processEvents();
    QCOMPARE(created.count(), 1);
    QCOMPARE(rig.contacts.api->count("userVCard"), 1);
    QCOMPARE(rig.model->getChatName(rig.model->getGroupChatId(7001)), QStringLiteral("Pair"));
}

// A new device hears of its single chat at the first synchronisation and asks for the chat's
// info, which waits for the peer's contact; the user opens the chat with him meanwhile. The
// changes that waited for the chat (its read mark and unread count) still reach it.
void TestChatsInfo::chatOpenedWhileLoadingGetsWhatWaited() {
    qint64 idOnServer = 0;
    {
        // The service's single chat of the pair, as the first device made it.
        ChatsRig first(keys_, true);
        QVERIFY(first.ready);
        OpenAnswers opened;
        first.model->requestOpenSingleChatV2(first.contacts.addLogin(kStranger), opened.delegate());
        QTRY_COMPARE(opened.answers.size(), 1);
        QCOMPARE(first.model->getChatIdOnServer(opened.answers.first().second, idOnServer), 0);
    }
    ChatsRig rig(keys_, true);
    QVERIFY(rig.ready);
    rig.contacts.setOnline(true);
    // The synchronisation names a chat this device does not know.
    emit rig.serviceMessages->callbackMessageFromUnknownGroupChat(idOnServer);
    // The contact has been asked for and not answered, so the chat's info is now waiting. The
    // user's own opening is placed into this gap.
    QTRY_VERIFY(!rig.contacts.api->calls("userVCard").isEmpty());

    OpenAnswers opened;
    rig.model->requestOpenSingleChatV2(rig.contacts.addLogin(kStranger), opened.delegate());
    QTRY_COMPARE(opened.answers.size(), 1);
    QCOMPARE(opened.answers.first().first, CoreApi::OpenSingleChatResult::Ok);
    const qint64 chatId = opened.answers.first().second;
    // The opening has already tied the server id to the chat, before the waiting info could.
    QCOMPARE(rig.model->getGroupChatId(idOnServer), chatId);
    // The chat exists, yet what waited for it has not been told so. That must happen when the
    // contact arrives, even though no new chat is created then.
    QVERIFY(!rig.serviceMessages->groupsCreated.contains(qMakePair(idOnServer, true)));
    loadStranger(rig);
    // Groups of earlier steps come as well.
    QTRY_VERIFY(rig.serviceMessages->groupsCreated.contains(qMakePair(idOnServer, true)));
    // Still the chat that the user opened: the late info joined it and did not replace it.
    QCOMPARE(rig.model->getGroupChatId(idOnServer), chatId);
}

void TestChatsInfo::failedContactLoad_data() {
    QTest::addColumn<bool>("online");
    QTest::newRow("offline aborts") << false;
    QTest::newRow("online skips the member") << true;
}

// The same failure of a contact has two outcomes. Online, the group is made in spite of it;
// offline, the attempt is dropped as a whole and can be repeated later.
void TestChatsInfo::failedContactLoad() {
    QFETCH(bool, online);
    ChatsRig rig(keys_, false);
    QVERIFY(rig.ready);
    rig.contacts.setOnline(true);
    GetGroupChatResultParamsV4 params;
    params.chatName = "Lost";
    params.members = {member(kOther, 0), member(kLogin, 1), member(kStranger, 1)};
    emit rig.api->callbackGetGroupChatInfoV4Result(InfoResult::GroupChatInfoOk, 0, 7002, params);
    QTRY_COMPARE(rig.contacts.api->count("userVCard"), 1);
    // The core went offline while the contact was asked for.
    rig.contacts.setOnline(online);
    loadStranger(rig, Result::NotFound);
    if (online) {
        // Made anyway, the member with a contact of its own.
        QTRY_VERIFY(rig.model->getGroupChatId(7002) != 0);
        QList<qint64> members;
        QCOMPARE(rig.model->getChatMembersList(rig.model->getGroupChatId(7002), members), 0);
        // All three members are there, the one whose contact failed to load included.
        QCOMPARE(members.size(), 3);
        return;
    }
    // Queued work gets its turn first; otherwise the check for "no chat" could pass merely because
    // it came too early.
    QCoreApplication::processEvents();
    QCOMPARE(rig.model->getGroupChatId(7002), 0);
    // Nothing is left loading: the next answer is not ignored.
    rig.contacts.setOnline(true);
    emit rig.api->callbackGetGroupChatInfoV4Result(InfoResult::GroupChatInfoOk, 0, 7002, params);
    // Made through queued steps: slow on a loaded machine.
    QTRY_VERIFY_WITH_TIMEOUT(rig.model->getGroupChatId(7002) != 0, 20000);
}

// The server does not give the group's info to someone who is not in it. The service messages must
// still be told, with false for "no such chat", so that the message's continuation runs and
// nothing stays waiting.
void TestChatsInfo::notAMemberStoresNothing() {
    ChatsRig rig(keys_, true);
    QVERIFY(rig.ready);
    const qint64 idOnServer = standin_->server.chats().createGroupChat(
        hashOfLogin(kOther), "Closed door", {{hashOfLogin(kThird), ""}});
    Continuation done;
    emit rig.serviceMessages->callbackCreatedV2(idOnServer, hashOfLogin(kOther), ChatInfoParams(),
                                                done.fn());
    QTRY_COMPARE(rig.serviceMessages->groupsCreated.size(), 1);
    QCOMPARE(rig.serviceMessages->groupsCreated.first(), qMakePair(idOnServer, false));
    QCOMPARE(rig.model->getGroupChatId(idOnServer), 0);
    // Nothing waits for the chat any more.
    QCOMPARE(done.calls, 1);
    QCOMPARE(rig.scalar(QStringLiteral("SELECT count(*) FROM Chats")).toInt(), 0);
}

// The accepts column is the number of accepted invitations that the server must receive. A role of
// -1 means that the user is not among the members.
void TestChatsInfo::infoAnswerShapes_data() {
    QTest::addColumn<qint64>("properties");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<int>("myRole");
    QTest::addColumn<int>("memberCount");
    QTest::addColumn<int>("accepts");
    // The stranger is not loaded: the hidden chat keeps no members.
    QTest::newRow("hidden") << qint64(1 << 11) << false << -1 << 0 << 0;
    // The user is not listed in a channel: added as a member, invitation accepted.
    QTest::newRow("channel without the user") << qint64(1 << 1) << true << int(Role::User) << 2
                                              << 1;
}

void TestChatsInfo::infoAnswerShapes() {
    QFETCH(qint64, properties);
    QFETCH(bool, visible);
    QFETCH(int, myRole);
    QFETCH(int, memberCount);
    QFETCH(int, accepts);
    ChatsRig rig(keys_, true);
    QVERIFY(rig.ready);
    QSignalSpy created(rig.model.get(), &ChatsModelInterface::callbackChatCreated);
    GetGroupChatResultParamsV4 params;
    params.chatName = "Shape";
    params.image = "small";
    params.properties = properties;
    params.members = {member(kOther, 0)};
    // Gives the hidden chat a member whose contact is not known. The check below that no contact
    // was asked for would prove nothing without it.
    if (!visible) {
        params.members << member(kStranger, 1);
    }
    const qint64 idOnServer = visible ? 7101 : 7102;
    emit rig.api->callbackGetGroupChatInfoV4Result(InfoResult::GroupChatInfoOk, 0, idOnServer,
                                                   params);
    // Read without waiting: none of the two rows needs a contact to load, so the chat is made
    // while the signal is being handled.
    const qint64 chatId = rig.model->getGroupChatId(idOnServer);
    QVERIFY(chatId != 0);
    QCOMPARE(rig.contacts.api->count("userVCard"), 0);
    QCOMPARE(rig.model->isChatHidden(chatId), !visible);
    QCOMPARE(created.count(), visible ? 1 : 0);
    QCOMPARE(rig.role(chatId, rig.me), myRole);
    QList<qint64> members;
    QCOMPARE(rig.model->getChatMembersList(chatId, members), 0);
    QCOMPARE(members.size(), memberCount);
    // The hidden chat is reported here as well, although callbackChatCreated stays silent for it.
    QCOMPARE(rig.serviceMessages->groupsCreated.size(), 1);
    // When no request is expected, the comparison below would succeed at once. The pause gives an
    // unwanted one time to arrive.
    if (accepts == 0) {
        QTest::qWait(50);
    }
    QTRY_COMPARE(standin_->received(kAcceptInvite).size(), accepts);
}

void TestChatsInfo::announcedChatIsCreatedOnce_data() {
    QTest::addColumn<int>("form");
    QTest::newRow("created") << 0;
    QTest::newRow("created v2") << 1;
    QTest::newRow("you were added") << 2;
}

// Each form of the message is delivered twice. The chat must be created and reported once, while
// the continuation runs for both deliveries.
void TestChatsInfo::announcedChatIsCreatedOnce() {
    QFETCH(int, form);
    ChatsRig rig(keys_, false);
    QVERIFY(rig.ready);
    QSignalSpy created(rig.model.get(), &ChatsModelInterface::callbackChatCreated);
    QSignalSpy announced(rig.model.get(), &ChatsModelInterface::callbackGroupChatCreated);
    // The signal is overloaded, so the wanted signature has to be named; the plain address would
    // be ambiguous.
    QSignalSpy added(rig.model.get(),
                     QOverload<qint64, qint64, qint64, QDateTime, bool>::of(
                         &ChatsModelInterface::callbackMemberToChatAdded));
    // Each row gets its own server id, from 7200 to 7202.
    const qint64 idOnServer = 7200 + form;
    // A fixed moment in the past, so a chat dated with the current time can be told from one that
    // took the date of the message.
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC);
    ChatInfoParams params;
    params.chatName = QStringLiteral("Told");
    params.creationDateTime = date;
    params.members = {member(kOther, 0), member(kLogin, 1)};
    Continuation done;
    for (int i = 0; i < 2; ++i) {
        if (form == 0) {
            emit rig.serviceMessages->callbackCreated(
                idOnServer, hashOfLogin(kOther),
                {{hashOfLogin(kOther), "boss"}, {hashOfLogin(kLogin), "me"}}, params.chatName, {},
                date, 0, {}, {}, done.fn());
        } else if (form == 1) {
            emit rig.serviceMessages->callbackCreatedV2(idOnServer, hashOfLogin(kOther), params,
                                                        done.fn());
        } else {
            emit rig.serviceMessages->callbackYouAdded(idOnServer, hashOfLogin(kOther), params,
                                                       done.fn());
        }
    }
    const qint64 chatId = rig.model->getGroupChatId(idOnServer);
    QVERIFY(chatId != 0);
    QCOMPARE(created.count(), 1);
    // The older form carries no date: the chat is made now.
    QCOMPARE(created.first().at(1).toDateTime() == date, form != 0);
    // The second delivery changes nothing but still has to be finished, or its sender would go on
    // waiting.
    QCOMPARE(done.calls, 2);
    QCOMPARE(rig.role(chatId, rig.peer), int(Role::Admin));
    // The older form names every member but the creator pending: the user accepts at once.
    QCOMPARE(rig.role(chatId, rig.me), int(Role::User));
    QCOMPARE(rig.serviceMessages->groupsCreated.size(), 1);
    QCOMPARE(standin_->received(kGetGroupChatV4).size(), 0);
    // Being added is reported as a new member and not as a created group. The arguments are the
    // chat, the added contact, the one who added it and the date, and the repeated message does
    // not report it again.
    if (form == 2) {
        QCOMPARE(announced.count(), 0);
        QCOMPARE(added.count(), 1);
        QCOMPARE(added.first().at(0).toLongLong(), chatId);
        QCOMPARE(added.first().at(1).toLongLong(), rig.me);
        QCOMPARE(added.first().at(2).toLongLong(), rig.peer);
        QCOMPARE(added.first().at(3).toDateTime(), date);
    } else {
        QCOMPARE(announced.count(), 1);
        QCOMPARE(announced.first().at(0).toLongLong(), chatId);
        QCOMPARE(announced.first().at(1).toLongLong(), rig.peer);
    }
}

// An excluded user is added to the group again. The member list is then rebuilt from the message:
// those it does not name go, the new ones come, and name and avatar are taken over.
void TestChatsInfo::readmissionRebuildsMembers() {
    ChatsRig rig(keys_, false);
    QVERIFY(rig.ready);
    // Contacts load only online.
    rig.contacts.setOnline(true);
    GetGroupChatResultParamsV4 first;
    first.chatName = "Before";
    first.image = "old";
    first.members = {member(kOther, 0), member(kLogin, 1), member(kThird, 1)};
    emit rig.api->callbackGetGroupChatInfoV4Result(InfoResult::GroupChatInfoOk, 0, 7300, first);
    const qint64 chatId = rig.model->getGroupChatId(7300);
    QVERIFY(chatId != 0);
    // Written to the storage behind the model's back; the restart makes the model read it.
    QVERIFY(rig.chatsStorage->updateMemberRole(chatId, rig.me, Role::Excluded));
    QVERIFY(rig.restart());
    QCOMPARE(rig.role(chatId, rig.me), int(Role::Excluded));

    QSignalSpy renamed(rig.model.get(), &ChatsModelInterface::callbackChatNameUpdated);
    QSignalSpy avatar(rig.model.get(), &ChatsModelInterface::callbackChatAvatarUpdated);
    QSignalSpy updated(rig.model.get(), &ChatsModelInterface::callbackChatMembersUpdated);
    QSignalSpy added(rig.model.get(),
                     QOverload<qint64, qint64, qint64, QDateTime, bool>::of(
                         &ChatsModelInterface::callbackMemberToChatAdded));
    ChatInfoParams params;
    params.chatName = QStringLiteral("After");
    params.image = "new";
    params.members = {member(kOther, 0), member(kLogin, 1), member(kStranger, 1)};
    Continuation done;
    emit rig.serviceMessages->callbackYouAdded(7300, hashOfLogin(kOther), params, done.fn());
    // Answered at once; the members wait for the stranger's contact.
    QCOMPARE(done.calls, 1);
    // Nothing about the members changes until all contacts are there, so the user still counts as
    // excluded although the message is already finished.
    QCOMPARE(rig.role(chatId, rig.me), int(Role::Excluded));
    loadStranger(rig);
    QTRY_COMPARE(updated.count(), 1);
    QCOMPARE(rig.role(chatId, rig.me), int(Role::User));
    // This contact was a member before and is missing from the new list, so -1 is expected:
    // removed entirely and not kept with another role.
    QCOMPARE(rig.role(chatId, rig.third), -1);
    QCOMPARE(rig.role(chatId, rig.contacts.model->getId(hashOfLogin(kStranger))), int(Role::User));
    QCOMPARE(renamed.count(), 1);
    QCOMPARE(avatar.count(), 1);
    QCOMPARE(added.count(), 1);
    QCOMPARE(added.first().at(1).toLongLong(), rig.me);
    QCOMPARE(rig.column(chatId, "chatName").toString(), QStringLiteral("After"));
    QCOMPARE(rig.column(chatId, "chatAvatar").toByteArray(), QByteArray("new"));
    QVERIFY(rig.restart());
    QCOMPARE(rig.role(chatId, rig.me), int(Role::User));
    QCOMPARE(rig.role(chatId, rig.third), -1);
}

// The model and the server compare the chat's state and exchange it when it differs. A chat in
// step must cause no change signal, and a stale one must be brought up to date.
void TestChatsInfo::refreshAgreesWithTheServer() {
    ChatsRig rig(keys_, true);
    QVERIFY(rig.ready);
    // The name has letters outside ASCII. It would count as different on every refresh if the two
    // sides did not encode it alike.
    const qint64 idOnServer = standin_->server.chats().createGroupChat(
        hashOfLogin(kOther), "Ünïcode name", {{hashOfLogin(kLogin), ""}, {hashOfLogin(kThird), ""}});
    const qint64 chatId = fetchChat(rig, idOnServer);
    QVERIFY(chatId != 0);
    QSignalSpy renamed(rig.model.get(), &ChatsModelInterface::callbackChatNameUpdated);
    QSignalSpy avatar(rig.model.get(), &ChatsModelInterface::callbackChatAvatarUpdated);
    QSignalSpy removed(rig.model.get(),
                       QOverload<qint64, qint64, qint64, QDateTime, bool>::of(
                           &ChatsModelInterface::callbackMemberFromChatRemoved));

    // In step: the stand-in finds no difference in members, avatar or name.
    rig.model->requestChatInfoUpdate(chatId);
    QTRY_COMPARE(standin_->received(0x0B33).size(), 1);
    // Waits for something that should not happen: an answer with a change would arrive after the
    // request and be counted below.
    QTest::qWait(100);
    QCOMPARE(renamed.count() + avatar.count() + removed.count(), 0);

    // A stale local name is replaced by the server's.
    QVERIFY(rig.chatsStorage->updateChatName(chatId, QStringLiteral("Stale")));
    QVERIFY(rig.restart());
    // The first spy was attached before the restart, so a new one watches the model that is in use
    // now.
    QSignalSpy renamedAgain(rig.model.get(), &ChatsModelInterface::callbackChatNameUpdated);
    rig.model->requestChatInfoUpdate(chatId);
    QTRY_COMPARE(renamedAgain.count(), 1);
    QCOMPARE(rig.model->getChatName(chatId), QStringLiteral("Ünïcode name"));
    QCOMPARE(rig.column(chatId, "chatName").toString(), QStringLiteral("Ünïcode name"));

    // A single chat is never refreshed.
    const qint64 single = rig.model->requestOpenSingleChat(rig.peer);
    rig.model->requestChatInfoUpdate(single);
    QTest::qWait(50);
    // Still the two refreshes of the group; the one for the single chat sent nothing.
    QCOMPARE(standin_->received(0x0B33).size(), 2);
}

void TestChatsInfo::refreshNameAvatarAndClosed_data() {
    QTest::addColumn<int>("fields");
    // The bits tell which fields of an answer count: 0x03 covers name and avatar, 0x04 the members
    // and 0x08 the closing of the group.
    QTest::newRow("name and avatar") << 0x03;
    QTest::newRow("closed") << 0x08;
}

// Both rows deliver the same parameters and differ in the bits alone. What a bit does not announce
// must be left alone even though a value is present.
void TestChatsInfo::refreshNameAvatarAndClosed() {
    QFETCH(int, fields);
    ChatsRig rig(keys_, true);
    QVERIFY(rig.ready);
    const qint64 idOnServer = standin_->server.chats().createGroupChat(
        hashOfLogin(kOther), "Old", {{hashOfLogin(kLogin), ""}, {hashOfLogin(kThird), ""}});
    const qint64 chatId = fetchChat(rig, idOnServer);
    QVERIFY(chatId != 0);
    QSignalSpy renamed(rig.model.get(), &ChatsModelInterface::callbackChatNameUpdated);
    QSignalSpy avatar(rig.model.get(), &ChatsModelInterface::callbackChatAvatarUpdated);
    QSignalSpy closed(rig.model.get(), &ChatsModelInterface::callbackChatClosed);
    QSignalSpy myRole(rig.model.get(), &ChatsModelInterface::callbackMyChatRoleChanged);
    CheckAndGetChatInfoIfChangedResultParams params;
    params.chatName = "New";
    params.smallAvatar = "pic";
    // Ignored unless the members bit is set.
    params.members = {member(kOther, 0)};
    QVERIFY(answerRefresh(rig, chatId, uchar(fields), params));

    const bool both = fields == 0x03;
    QCOMPARE(renamed.count(), both ? 1 : 0);
    QCOMPARE(avatar.count(), both ? 1 : 0);
    QCOMPARE(rig.model->getChatName(chatId), both ? QStringLiteral("New") : QStringLiteral("Old"));
    // In the closed row the picture is delivered but not announced, so the stored avatar stays
    // empty.
    QCOMPARE(rig.column(chatId, "chatAvatar").toByteArray(), both ? QByteArray("pic") : QByteArray());
    // Missing from the delivered list and still a member, because the members bit is not set in
    // either row.
    QCOMPARE(rig.role(chatId, rig.third), int(Role::PendingUser));
    QCOMPARE(closed.count(), both ? 0 : 1);
    // Closing the group excludes the user but keeps the chat and its members. The role is stored,
    // as the restart below shows.
    QCOMPARE(rig.role(chatId, rig.me), both ? int(Role::User) : int(Role::Excluded));
    if (!both) {
        QCOMPARE(myRole.count(), 1);
        QCOMPARE(myRole.first().at(1).value<Role>(), Role::Excluded);
        QVERIFY(rig.restart());
        QCOMPARE(rig.role(chatId, rig.me), int(Role::Excluded));
    }
}

// A refresh of the members works out the difference between the stored list and the delivered one.
// It is applied in one go when the contacts of all new members are known, so removals wait as
// well.
void TestChatsInfo::refreshMembersWaitsForContacts() {
    ChatsRig rig(keys_, true);
    QVERIFY(rig.ready);
    // Contacts load only online.
    rig.contacts.setOnline(true);
    const qint64 idOnServer = standin_->server.chats().createGroupChat(
        hashOfLogin(kOther), "Crew", {{hashOfLogin(kLogin), ""}, {hashOfLogin(kThird), ""}});
    const qint64 chatId = fetchChat(rig, idOnServer);
    QVERIFY(chatId != 0);
    QSignalSpy added(rig.model.get(),
                     QOverload<qint64, qint64, qint64, QDateTime, bool>::of(
                         &ChatsModelInterface::callbackMemberToChatAdded));
    QSignalSpy removed(rig.model.get(),
                       QOverload<qint64, qint64, qint64, QDateTime, bool>::of(
                           &ChatsModelInterface::callbackMemberFromChatRemoved));
    QSignalSpy myRole(rig.model.get(), &ChatsModelInterface::callbackMyChatRoleChanged);

    // Erin is gone, the newcomer new; the creator listed as a plain member keeps admin.
    CheckAndGetChatInfoIfChangedResultParams params;
    GroupChatMemberInfo stranger = member(kNewcomer, 1);
    // Seven bytes: two letters, a zero and four more letters. The description ends at the zero, so
    // "hi" is expected further down.
    stranger.description = QByteArray("hi\0junk", 7);
    params.members = {member(kOther, 1), member(kLogin, 1), stranger};
    QVERIFY(answerRefresh(rig, chatId, 0x04, params));
    // The removal needs no contact, but it is held back together with the addition until the
    // newcomer has loaded.
    QCOMPARE(rig.role(chatId, rig.third), int(Role::PendingUser));
    QCOMPARE(removed.count(), 0);
    loadStranger(rig, Result::Success, kNewcomer);
    QTRY_COMPARE(removed.count(), 1);
    QCOMPARE(removed.first().at(1).toLongLong(), rig.third);
    // The refresh does not say who removed the member, so the id is 0.
    QCOMPARE(removed.first().at(2).toLongLong(), 0);
    QCOMPARE(removed.first().at(4).toBool(), false);
    QCOMPARE(rig.role(chatId, rig.third), -1);
    // The list says role 1 for the creator, who would become a plain user if it were followed to
    // the letter.
    QCOMPARE(rig.role(chatId, rig.peer), int(Role::Admin));
    const qint64 strangerId = rig.contacts.model->getId(hashOfLogin(kNewcomer));
    QCOMPARE(added.count(), 1);
    QCOMPARE(added.first().at(1).toLongLong(), strangerId);
    CoreApi::ChatMemberInfo info;
    QCOMPARE(rig.model->getChatMemberInfo(chatId, strangerId, info), 0);
    QCOMPARE(info.description, QStringLiteral("hi"));
    QCOMPARE(myRole.count(), 0);

    // The user missing from the list: removed and told so.
    params.members = {member(kOther, 0), stranger};
    // The newcomer is a contact by now, so nothing has to load and the result can be compared
    // without waiting.
    QVERIFY(answerRefresh(rig, chatId, 0x04, params));
    // The total of both refreshes: one removal from each.
    QCOMPARE(removed.count(), 2);
    QCOMPARE(removed.last().at(1).toLongLong(), rig.me);
    QCOMPARE(myRole.count(), 1);
    QCOMPARE(myRole.first().at(1).value<Role>(), Role::Excluded);
    QVERIFY(rig.restart());
    // Being left out of the list removes the user's entry, so -1 is read after the restart. This
    // differs from a closed group, where the entry stays with the role Excluded.
    QCOMPARE(rig.role(chatId, rig.me), -1);
    QCOMPARE(rig.role(chatId, strangerId), int(Role::User));
}

// The list names groups that this device has never seen, and each of them has to be fetched and
// stored without a service message.
void TestChatsInfo::groupListBringsUnknownGroups() {
    ChatsRig rig(keys_, true);
    QVERIFY(rig.ready);
    // Groups of earlier steps list the stranger: known here, nothing waits for its contact.
    rig.contacts.addLogin(kStranger);
    // Created on the server directly, so the rig gets no notice of them from this step and has to
    // learn of them from the list.
    const qint64 first = standin_->server.chats().createGroupChat(
        hashOfLogin(kOther), "Listed one", {{hashOfLogin(kLogin), ""}});
    const qint64 second = standin_->server.chats().createGroupChat(
        hashOfLogin(kThird), "Listed two", {{hashOfLogin(kLogin), ""}});
    rig.model->requestGetGroupChatsList();
    // The groups may arrive in either order, so the wait covers both.
    QTRY_VERIFY(rig.model->getGroupChatId(first) != 0 && rig.model->getGroupChatId(second) != 0);
    QCOMPARE(rig.model->getChatName(rig.model->getGroupChatId(second)),
             QStringLiteral("Listed two"));
    // Fetching has to end once the groups are in, or the client would appear busy for good.
    QTRY_VERIFY(!rig.fetching());
}

// Runs the class under a QCoreApplication. The class is declared in this source file, so the moc
// output has to be included after it.
QTEST_GUILESS_MAIN(TestChatsInfo)
#include "tst_chatsinfo.moc"
