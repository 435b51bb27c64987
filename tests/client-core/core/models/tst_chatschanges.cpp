// Changes to chats made elsewhere, as service messages bring them, and the notices the chats
// model sends out.

#include <QSignalSpy>
#include <QtTest>

#include "chatsmodeltestsupport.h"
#include "standin/frontendchats.h"

using namespace nettest;
using namespace chatstest;
using Role = CoreApi::ChatMemberRole;
using Result = contactstest::Result;

namespace {

constexpr quint16 kGetGroupChatV4 = 0x0B1B;
constexpr quint16 kNewSingleChat = 0x0B2E;
constexpr quint16 kAcceptInvite = 0x0B15;
constexpr quint16 kGroupActivity = 0x0B08;
constexpr quint16 kScreenshotTaken = 0x0C0C;
constexpr quint64 kRefused = 0x4000000B00000007ull;

// One fixed moment for the notices. The handlers in Events drop the date, so no expected line
// depends on it.
const QDateTime kWhen = QDateTime::fromMSecsSinceEpoch(1700000000000);

QByteArray hashOf(const QString& login) {
    return StandinControl::loginHash(login);
}

// Builds one log entry, so a whole sequence of signals can be compared as a list of strings:
// line("added", {7, 2, 3, true}) gives "added 7 2 3 1". A bool turns into 0 or 1 by itself, while
// enum values are cast to qint64 by the caller.
QString line(const char* name, std::initializer_list<qint64> values) {
    QStringList parts{QLatin1String(name)};
    for (const qint64 value : values) {
        parts << QString::number(value);
    }
    return parts.join(QLatin1Char(' '));
}

// The model's change signals, in the order they came.
class Events : public QObject {
public:
    // The connections belong to the model given here, so an Events is made after addGroup, which
    // restarts the rig. With this as the context object they end when the Events is destroyed. A
    // signal that a test does not expect also lands in the log, so comparing the full log proves
    // its absence too.
    explicit Events(ChatsModel* model) {
        using I = ChatsModelInterface;
        using Date = QDateTime;
        connect(model,
                QOverload<qint64, qint64, qint64, Date, bool>::of(&I::callbackMemberToChatAdded),
                this, [this](qint64 chat, qint64 id, qint64 by, Date, bool fake) {
                    // The last number is the signal's bool. The tests expect 1 when a notice about
                    // adding brought the change and 0 when it follows from a change of rights.
                    log << line("added", {chat, id, by, fake});
                });
        connect(
            model,
            QOverload<qint64, qint64, qint64, Date, bool>::of(&I::callbackMemberFromChatRemoved),
            this, [this](qint64 chat, qint64 id, qint64 by, Date, bool fake) {
                // As with "added", the last number tells a removal notice (1) from a removal that
                // follows from a change of rights (0).
                log << line("removed", {chat, id, by, fake});
            });
        connect(model, &I::callbackMemberFromChatLeaved, this,
                [this](qint64 chat, qint64 id, Date) {
                    log << line("left", {chat, id});
                });
        connect(model, &I::callbackMemberJoined, this, [this](qint64 chat, qint64 id, Date) {
            log << line("joined", {chat, id});
        });
        connect(model, &I::callbackMyChatRoleChanged, this, [this](qint64 chat, Role role) {
            // Roles are logged as numbers: 0 is Admin, 1 is User, 2 is what an excluded user holds
            // and 3 is PendingUser. The data tables and the stored rows use the same numbers.
            log << line("myRole", {chat, qint64(role)});
        });
        connect(model, &I::callbackSetChatAdmin, this,
                [this](qint64 chat, qint64 id, qint64 by, Role role, Date) {
                    log << line("admin", {chat, id, by, qint64(role)});
                });
        connect(model, &I::callbackChatNameUpdated, this, [this](qint64 chat, qint64 by, Date) {
            log << line("name", {chat, by});
        });
        connect(model, &I::callbackChatAvatarUpdated, this, [this](qint64 chat, qint64 by, Date) {
            log << line("avatar", {chat, by});
        });
        connect(model, &I::callbackKickedFromChat, this, [this](qint64 chat, qint64 by, Date) {
            log << line("kicked", {chat, by});
        });
        connect(model, &I::callbackChatClosed, this, [this](qint64 chat, qint64 by, Date) {
            log << line("closed", {chat, by});
        });
        connect(model, &I::callbackChatDeletedOnOtherDevice, this,
                [this](qint64 chat) { log << line("deleted", {chat}); });
        connect(model, &I::callbackChatCreated, this,
                [this](qint64 chat, Date) { log << line("created", {chat}); });
        connect(model, &I::callbackGroupChatAdded, this,
                [this](qint64 chat) { log << line("groupAdded", {chat}); });
        connect(model, &I::callbackChatActivityStatusChanged, this,
                [this](qint64 chat, qint64 id, CoreApi::ChatActivity activity) {
                    log << line("activity", {chat, id, qint64(activity)});
                });
        connect(model, &I::callbackChatScreenshotTakenResult, this,
                [this](qint64 chat, CoreApi::ChatScreenshonTakenResult result) {
                    log << line("screenshot", {chat, qint64(result)});
                });
        connect(model, &ChatsModel::callbackUserJoinedMessengerServiceMessageRecieved, this,
                [this](qlonglong chat) { log << line("joinedMessenger", {chat}); });
    }
    // The callback handed over with a notice. It writes to the same log as the signals, so the
    // tests check its place among them and not just that it ran. It captures this, so it may be
    // called only while the Events object lives.
    std::function<void()> onSuccess() {
        return [this] { log << QStringLiteral("success"); };
    }
    QStringList log;
};

// A stored group with these members (contact id, role), in a model started again over it.
qint64 addGroup(ChatsRig& rig, qint64 idOnServer, const QList<QPair<qint64, Role>>& members,
                std::initializer_list<int> flags = {}) {
    // Writes straight to the storage and then restarts, since the running model would not learn of
    // rows written behind its back. Returns 0 when a step fails, which callers catch with chat >
    // 0.
    ChatsLocalStorageInterface::ChatInfo info;
    info.idOnServer = idOnServer;
    info.chatName = QStringLiteral("Team");
    info.chatAvatar = "small";
    for (const int flag : flags) {
        // Each entry of flags is an index into the properties, not a mask: {2} sets flags[2]
        // alone.
        info.properties.flags[size_t(flag)] = true;
    }
    qint64 id = 0;
    if (!rig.chatsStorage->addNewGroupChat(info, &id)) {
        return 0;
    }
    QList<ChatsLocalStorageInterface::MemberInfo> rows;
    for (const auto& member : members) {
        // Each stored member gets the description "was", so a test can tell a row that was left
        // alone from one that a notice has rewritten.
        rows.append({member.first, member.second, QStringLiteral("was")});
    }
    if (!rig.chatsStorage->addMembersToChat(id, rows) || !rig.restart()) {
        return 0;
    }
    return id;
}

// The stored role of the member, -1 when there is no row.
int storedRole(ChatsRig& rig, qint64 chatId, qint64 contactId) {
    // Reads the table past the model, so that a change made only in memory is noticed.
    const QVariant role =
        rig.scalar(QStringLiteral("SELECT role FROM ChatUsers WHERE chatId = %1 AND contactId = %2")
                       .arg(chatId)
                       .arg(contactId));
    // An invalid QVariant would turn into 0, which is the role Admin, so a missing row needs a
    // value of its own.
    return role.isValid() ? role.toInt() : -1;
}

// A missing row and an empty description both give an empty string here; storedRole tells the two
// apart.
QString storedDescription(ChatsRig& rig, qint64 chatId, qint64 contactId) {
    return rig
        .scalar(QStringLiteral("SELECT description FROM ChatUsers WHERE chatId = %1 AND "
                               "contactId = %2")
                    .arg(chatId)
                    .arg(contactId))
        .toString();
}

}  // namespace

// Each test builds its own ChatsRig, prepares chats in its storage, emits a signal as the messages
// side would, and then compares three things: the Events log, what the model answers and what the
// tables hold.
class TestChatsChanges : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void memberAdded_data();
    void memberAdded();
    void memberAddedToUnknownGroupAsksForIt();
    void memberRemovedOrLeft_data();
    void memberRemovedOrLeft();
    void memberJoined_data();
    void memberJoined();
    void nameAndAvatar();
    void excludedOrClosed_data();
    void excludedOrClosed();
    void rightsInOrdinaryGroup_data();
    void rightsInOrdinaryGroup();
    void demotedAdminKeepsOnlyAdmins();
    void madeAdminTakesListedRoles();
    void memberSeesAdminDemoted();
    void contactLoading_data();
    void contactLoading();
    void deletedElsewhere_data();
    void deletedElsewhere();
    void deviceBotChatIsMadeOnce();
    void joinedMessenger_data();
    void joinedMessenger();
    void groupActivity();
    void unknownGroupIsAskedForOnce();
    void systemChat();
    void importedHorizons();
    void callNotices();
    void activityGoesToGroupMembers();
    void screenshotNotice_data();
    void screenshotNotice();

private:
    std::unique_ptr<Standin> standin_;
    DeviceKeys keys_;
};

void TestChatsChanges::initTestCase() {
    // Registering lets Qt carry these types by name in queued connections.
    qRegisterMetaType<Role>();
    qRegisterMetaType<CoreApi::ChatScreenshonTakenResult>();
    standin_ = std::make_unique<Standin>();
    QVERIFY(standin_->isListening());
    for (const QString& login : {kLogin, kOther, kThird}) {
        QCOMPARE(standin_->control().createAccount(login, kPassword),
                 nuvaro::standin::ControlResult::Ok);
    }
    // The device is issued once for kLogin, and each rig is built with these keys. That is why
    // kLogin is "the user" throughout the tests, while kOther and kThird are the people around
    // them.
    keys_ = standin_->issueDevice(kLogin, 0x7D);
    QVERIFY(!keys_.certificatePem.isEmpty());
}

// The stand-in's thread stops while the test framework still runs, not after it.
void TestChatsChanges::cleanupTestCase() {
    standin_.reset();
}

void TestChatsChanges::init() {
    // Clearing comes first because it would also wipe the refusal set below. It drops results set
    // by an earlier test, such as the refusal in joinedMessenger. The log is emptied so that
    // received() counts from zero in each test and each data row.
    standin_->server.clearRequestResults();
    // Groups earlier tests left on the stand-in stay unknown: an online rig would otherwise fetch
    // them all on going online.
    standin_->server.setRequestResult(0x0B16, kRefused);
    standin_->server.clearLog();
}

// Who is added by whom, with the added one's role before (-1: no member).
void TestChatsChanges::memberAdded_data() {
    QTest::addColumn<QString>("added");
    QTest::addColumn<QString>("initiator");
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("after");
    QTest::addColumn<QString>("description");
    // True where the added one is the user: only then does the client have an invitation to accept
    // on the server.
    QTest::addColumn<bool>("accepted");
    // Whoever adds themselves becomes a User (1) at once, while someone added by another starts as
    // pending (3).
    QTest::newRow("added by themselves") << kOther << kOther << -1 << 1 << "new" << false;
    QTest::newRow("added by another") << kOther << kThird << -1 << 3 << "new" << false;
    QTest::newRow("excluded one comes back") << kOther << kThird << 2 << 3 << "new" << false;
    // A notice about someone who is already a member keeps both role 1 and the old description
    // "was". The test still expects the "added" line for it.
    QTest::newRow("member already") << kOther << kThird << 1 << 1 << "was" << false;
    // The user ends as User (1) and not as pending, because the client accepts the invitation by
    // itself.
    QTest::newRow("the user added by another") << kLogin << kOther << -1 << 1 << "new" << true;
    QTest::newRow("the user was pending") << kLogin << kOther << 3 << 1 << "new" << true;
}

void TestChatsChanges::memberAdded() {
    QFETCH(QString, added);
    QFETCH(QString, initiator);
    QFETCH(int, before);
    QFETCH(int, after);
    QFETCH(QString, description);
    QFETCH(bool, accepted);
    ChatsRig rig(keys_, true);
    QVERIFY(rig.ready);
    const qint64 onServer = standin_->server.chats().createGroupChat(
        hashOf(kOther), "Team", {{hashOf(kLogin), ""}, {hashOf(kThird), ""}});
    const qint64 addedId = rig.contacts.model->getIdAndName(hashOf(added)).first;
    const qint64 initiatorId = rig.contacts.model->getIdAndName(hashOf(initiator)).first;
    QList<QPair<qint64, Role>> members{{rig.third, Role::Admin}};
    // The user gets a row here only when someone else is being added. When the user is the one
    // added, the row depends on before alone, so that -1 really means no membership.
    if (addedId != rig.me) {
        members << qMakePair(rig.me, Role::User);
    }
    if (before >= 0) {
        members << qMakePair(addedId, Role(before));
    }
    const qint64 chat = addGroup(rig, onServer, members);
    QVERIFY(chat > 0);
    Events events(rig.model.get());

    emit rig.serviceMessages->callbackUserAdded(onServer, hashOf(initiator), hashOf(added),
                                                QStringLiteral("new"), kWhen, events.onSuccess(),
                                                false);
    // The order is part of the check. With chat 5, the user as contact 1 and the initiator as
    // contact 2, the log must read "myRole 5 1", "success", "added 5 1 2 1".
    QStringList expected;
    if (accepted) {
        expected << line("myRole", {chat, 1});
    }
    expected << "success" << line("added", {chat, addedId, initiatorId, 1});
    QCOMPARE(events.log, expected);
    // The model and the table are checked separately: the first shows what is in use now, the
    // second what a restart would bring back.
    QCOMPARE(rig.role(chat, addedId), after);
    QCOMPARE(storedRole(rig, chat, addedId), after);
    QCOMPARE(storedDescription(rig, chat, addedId), description);
    if (accepted) {
        QTRY_COMPARE(standin_->received(kAcceptInvite).size(), 1);
    } else {
        // Lets events that are already queued run before the absence of a request is checked.
        QCoreApplication::processEvents();
        QCOMPARE(standin_->received(kAcceptInvite).size(), 0);
    }
}

void TestChatsChanges::memberAddedToUnknownGroupAsksForIt() {
    ChatsRig rig(keys_, true);
    QVERIFY(rig.ready);
    Events events(rig.model.get());
    // No chat with server id 4040 exists in the rig. The model has to ask for the group first, and
    // the success callback must not run meanwhile, so the log stays empty.
    emit rig.serviceMessages->callbackUserAdded(4040, hashOf(kOther), hashOf(kThird), QString(),
                                                kWhen, events.onSuccess(), false);
    // Nothing shows until the group's description has made the chat.
    QTRY_COMPARE(standin_->received(kGetGroupChatV4).size(), 1);
    QVERIFY(events.log.isEmpty());
    QVERIFY(!rig.model->getChatByIdOnServer(4040));
}

// Removed by an administrator or left on their own, with the row already gone when the storage
// refuses to delete.
void TestChatsChanges::memberRemovedOrLeft_data() {
    QTest::addColumn<bool>("left");
    QTest::addColumn<QString>("who");
    QTest::addColumn<bool>("member");
    QTest::addColumn<bool>("storageRefuses");
    QTest::newRow("member removed") << false << kOther << true << false;
    QTest::newRow("user removed") << false << kLogin << true << false;
    // With member false there is no row to remove, so neither a signal nor a stored change is
    // expected.
    QTest::newRow("no member removed") << false << kOther << false << false;
    QTest::newRow("member left") << true << kOther << true << false;
    QTest::newRow("no member left") << true << kOther << false << false;
    QTest::newRow("user left elsewhere") << true << kLogin << true << false;
    // The storage refuses the deletion, so the chat has to stay whole in the model and in the
    // table, and no "deleted" line may appear.
    QTest::newRow("user left, deletion refused") << true << kLogin << true << true;
}

void TestChatsChanges::memberRemovedOrLeft() {
    QFETCH(bool, left);
    QFETCH(QString, who);
    QFETCH(bool, member);
    QFETCH(bool, storageRefuses);
    ChatsRig rig(keys_, false);
    QVERIFY(rig.ready);
    const qint64 whoId = rig.contacts.model->getIdAndName(hashOf(who)).first;
    QList<QPair<qint64, Role>> members{{rig.third, Role::Admin}};
    if (member && whoId != rig.me) {
        members << qMakePair(whoId, Role::User);
    }
    // The user is a member in every row where someone else goes, and otherwise only if the row
    // says so. The contact of kOther is handled just above, so nobody is listed twice.
    if (whoId != rig.me || member) {
        members << qMakePair(rig.me, Role::User);
    }
    const qint64 chat = addGroup(rig, 71, members);
    QVERIFY(chat > 0);
    if (storageRefuses) {
        // A trigger that aborts the DELETE makes the storage fail at exactly this step, while
        // reads and other writes go on working.
        QVERIFY(rig.contacts.sql(QStringLiteral(
            "CREATE TRIGGER keep BEFORE DELETE ON Chats BEGIN SELECT RAISE(ABORT, 'kept'); END")));
    }
    Events events(rig.model.get());
    if (left) {
        emit rig.serviceMessages->callbackLeaved(71, hashOf(who), kWhen);
    } else {
        emit rig.serviceMessages->callbackUserRemoved(71, hashOf(kThird), hashOf(who), kWhen);
    }

    QStringList expected;
    // When the user has left on another device the whole chat goes, instead of one member row. The
    // signal, the model and the table must agree: all three show the deletion, or none does when
    // the storage refused.
    if (left && whoId == rig.me) {
        if (!storageRefuses) {
            expected << line("deleted", {chat});
        }
        QCOMPARE(events.log, expected);
        QCOMPARE(rig.model->isChatExist(chat), storageRefuses);
        QCOMPARE(rig.column(chat, "id").isValid(), storageRefuses);
        return;
    }
    if (member) {
        expected << (left ? line("left", {chat, whoId})
                          : line("removed", {chat, whoId, rig.third, 1}));
        // The user's own removal is told as role 2, yet no member row remains: both role lookups
        // below give -1. excludedOrClosed is the counterpart, where the row stays and holds the 2.
        if (whoId == rig.me) {
            expected << line("myRole", {chat, 2});
        }
    }
    QCOMPARE(events.log, expected);
    QCOMPARE(rig.role(chat, whoId), -1);
    QCOMPARE(storedRole(rig, chat, whoId), -1);
    // The administrator was not named as the one going, so their role 0 has to survive.
    QCOMPARE(rig.role(chat, rig.third), 0);
}

void TestChatsChanges::memberJoined_data() {
    QTest::addColumn<QString>("who");
    QTest::addColumn<int>("before");
    QTest::newRow("pending member") << kOther << 3;
    QTest::newRow("the user") << kLogin << 3;
    // Someone joining a chat open to all was no member before; the row keeps them after a restart.
    QTest::newRow("no member before") << kOther << -1;
}

void TestChatsChanges::memberJoined() {
    QFETCH(QString, who);
    QFETCH(int, before);
    ChatsRig rig(keys_, false);
    QVERIFY(rig.ready);
    const qint64 whoId = rig.contacts.model->getIdAndName(hashOf(who)).first;
    QList<QPair<qint64, Role>> members{{rig.third, Role::Admin}};
    if (whoId != rig.me) {
        members << qMakePair(rig.me, Role::User);
    }
    // A before of -1 adds no row, so the notice itself has to create one.
    if (before >= 0) {
        members << qMakePair(whoId, Role(before));
    }
    const qint64 chat = addGroup(rig, 72, members);
    QVERIFY(chat > 0);
    Events events(rig.model.get());
    emit rig.serviceMessages->callbackUserJoined(72, hashOf(who), kWhen);
    QStringList expected;
    // For the user a change of the own role is reported ahead of "joined"; for others "joined"
    // comes alone.
    if (whoId == rig.me) {
        expected << line("myRole", {chat, 1});
    }
    expected << line("joined", {chat, whoId});
    QCOMPARE(events.log, expected);
    CoreApi::ChatMemberInfo info;
    // The member lookup returns 0 when it finds the member. The lookups in deletedElsewhere return
    // 1 for something that is not there.
    QCOMPARE(rig.model->getChatMemberInfo(chat, whoId, info), 0);
    QCOMPARE(int(info.role), 1);
    // Joining changes the role but not the description: an existing row keeps "was", and a newly
    // made one has none.
    QCOMPARE(info.description, before >= 0 ? QStringLiteral("was") : QString());
    // The restart makes the model read the row again, so role 1 here proves that joining was
    // stored.
    QVERIFY(rig.restart());
    QCOMPARE(rig.role(chat, whoId), 1);
}

void TestChatsChanges::nameAndAvatar() {
    ChatsRig rig(keys_, false);
    QVERIFY(rig.ready);
    const qint64 chat = addGroup(rig, 73, {{rig.me, Role::Admin}, {rig.peer, Role::User}});
    QVERIFY(chat > 0);
    // addGroup fills only the small avatar. The big one is written separately, and a second
    // restart is needed for the model to load it.
    QVERIFY(rig.chatsStorage->updateChatBigAvatar(chat, "big"));
    QVERIFY(rig.restart());
    Events events(rig.model.get());

    // Taken as it comes, untrimmed.
    const QString name = QStringLiteral(" New\tname ");
    emit rig.serviceMessages->callbackNameChanged(73, hashOf(kOther), name, kWhen);
    // Server id 999 belongs to no chat, so this must leave the log without an entry.
    emit rig.serviceMessages->callbackNameChanged(999, hashOf(kOther), name, kWhen);
    QCOMPARE(rig.model->getChatName(chat), name);
    QCOMPARE(rig.column(chat, "chatName").toString(), name);

    // The same avatar changes nothing stored.
    emit rig.serviceMessages->callbackAvatarChanged(73, hashOf(kOther), "small", kWhen);
    // The big avatar belongs to the small one it came with. Since "small" was sent again, "big"
    // still fits and is kept, although the signal goes out all the same.
    QCOMPARE(rig.column(chat, "chatBigAvatar").toByteArray(), QByteArray("big"));
    emit rig.serviceMessages->callbackAvatarChanged(73, hashOf(kOther), "other", kWhen);
    emit rig.serviceMessages->callbackAvatarChanged(999, hashOf(kOther), "other", kWhen);
    // Two avatar lines for three notices: one for the repeated "small", one for "other" and none
    // for the unknown group.
    QCOMPARE(events.log,
             (QStringList{line("name", {chat, rig.peer}), line("avatar", {chat, rig.peer}),
                          line("avatar", {chat, rig.peer})}));
    QCOMPARE(rig.column(chat, "chatAvatar").toByteArray(), QByteArray("other"));
    // A new small avatar makes the stored big one outdated, so it is emptied in the table and in
    // the loaded chat. Otherwise the old picture would still show at full size.
    QVERIFY(rig.column(chat, "chatBigAvatar").toByteArray().isEmpty());
    QVERIFY(rig.model->getChatById(chat)->chatBigAvatar.isEmpty());
}

void TestChatsChanges::excludedOrClosed_data() {
    QTest::addColumn<bool>("closed");
    QTest::newRow("excluded") << false;
    QTest::newRow("closed") << true;
}

void TestChatsChanges::excludedOrClosed() {
    QFETCH(bool, closed);
    ChatsRig rig(keys_, false);
    QVERIFY(rig.ready);
    const qint64 chat = addGroup(rig, 74, {{rig.me, Role::User}, {rig.peer, Role::Admin}});
    QVERIFY(chat > 0);
    QVERIFY(!rig.model->isExcludedFromChat(chat));
    Events events(rig.model.get());
    if (closed) {
        emit rig.serviceMessages->callbackClosed(74, hashOf(kOther), kWhen);
    } else {
        emit rig.serviceMessages->callbackExcluded(74, hashOf(kOther), kWhen);
    }
    // Both notices set the user's role to 2 first and then name their cause, so a listener of the
    // second signal already finds the user excluded.
    QCOMPARE(events.log, (QStringList{line("myRole", {chat, 2}),
                                      line(closed ? "closed" : "kicked", {chat, rig.peer})}));
    QCOMPARE(storedRole(rig, chat, rig.me), 2);
    // Only the role of the row changes. The chat stays in the list with the row in place, unlike a
    // chat that the user has left elsewhere.
    QCOMPARE(storedDescription(rig, chat, rig.me), QStringLiteral("was"));
    QVERIFY(rig.model->isChatExist(chat));
    QVERIFY(rig.model->isExcludedFromChat(chat));
}

void TestChatsChanges::rightsInOrdinaryGroup_data() {
    QTest::addColumn<QString>("member");
    QTest::addColumn<int>("role");
    QTest::newRow("member made admin") << kOther << 0;
    QTest::newRow("user unassigned") << kLogin << 1;
    // kThird has no row in this group. The notice then counts as handled, with "success" alone in
    // the log, and must not create a member.
    QTest::newRow("no member") << kThird << 0;
}

void TestChatsChanges::rightsInOrdinaryGroup() {
    QFETCH(QString, member);
    QFETCH(int, role);
    ChatsRig rig(keys_, false);
    QVERIFY(rig.ready);
    // No flags are set here. Groups with flags[2] set treat the same notice differently, as the
    // three tests after this one show.
    const qint64 chat = addGroup(rig, 75, {{rig.me, Role::Admin}, {rig.peer, Role::User}});
    QVERIFY(chat > 0);
    const qint64 memberId = rig.contacts.model->getIdAndName(hashOf(member)).first;
    Events events(rig.model.get());
    emit rig.serviceMessages->callbackSetRights(75, hashOf(kOther), hashOf(member), Role(role),
                                                kWhen, events.onSuccess(), {});
    QStringList expected;
    if (memberId != rig.third) {
        // For the user, "myRole" comes before the "admin" line that each change of a member's
        // rights brings.
        if (memberId == rig.me) {
            expected << line("myRole", {chat, role});
        }
        expected << line("admin", {chat, memberId, rig.peer, role});
    }
    expected << "success";
    QCOMPARE(events.log, expected);
    QCOMPARE(storedRole(rig, chat, memberId), memberId == rig.third ? -1 : role);
    QCOMPARE(rig.role(chat, memberId), memberId == rig.third ? -1 : role);
}

void TestChatsChanges::demotedAdminKeepsOnlyAdmins() {
    ChatsRig rig(keys_, false);
    QVERIFY(rig.ready);
    // With flags[2] set, a user who is not an administrator sees only the administrators. Losing
    // the role therefore takes the other members out of the user's view.
    const qint64 chat = addGroup(
        rig, 76, {{rig.me, Role::Admin}, {rig.peer, Role::Admin}, {rig.third, Role::PendingUser}},
        {2});
    const qint64 fay = rig.contacts.addLogin(QStringLiteral("fay"));
    // This row is added after addGroup has already restarted the rig, so one more restart is
    // needed for the model to know fay.
    QVERIFY(rig.chatsStorage->addMembersToChat(chat, {{fay, Role::User, QString()}}));
    QVERIFY(rig.restart());
    Events events(rig.model.get());
    emit rig.serviceMessages->callbackSetRights(76, hashOf(kOther), hashOf(kLogin), Role::User,
                                                kWhen, events.onSuccess(), {});
    // The size is checked first because a failed QCOMPARE leaves the function, so the iterators
    // below never run past the end of a shorter log.
    QCOMPARE(events.log.size(), 6);
    // The two members who are not administrators go first. They may go in either order, so they
    // are compared as a set, while the remaining four lines have a fixed order.
    QCOMPARE(QSet<QString>(events.log.begin(), events.log.begin() + 2),
             (QSet<QString>{line("removed", {chat, rig.third, rig.peer, 0}),
                            line("removed", {chat, fay, rig.peer, 0})}));
    QCOMPARE(events.log.mid(2), (QStringList{line("admin", {chat, rig.me, rig.peer, 1}),
                                             line("removed", {chat, rig.me, rig.peer, 0}),
                                             line("myRole", {chat, 1}), "success"}));
    QCOMPARE(storedRole(rig, chat, rig.third), -1);
    QCOMPARE(storedRole(rig, chat, fay), -1);
    QCOMPARE(storedRole(rig, chat, rig.peer), 0);
    // The user's own row stays in the table with role 1, although a "removed" line was sent for
    // them and the member list below holds the other administrator alone.
    QCOMPARE(storedRole(rig, chat, rig.me), 1);
    QList<qint64> members;
    QCOMPARE(rig.model->getChatMembersList(chat, members), 0);
    QCOMPARE(members, QList<qint64>{rig.peer});
}

void TestChatsChanges::madeAdminTakesListedRoles() {
    ChatsRig rig(keys_, false);
    QVERIFY(rig.ready);
    const qint64 chat = addGroup(rig, 77, {{rig.me, Role::User}, {rig.peer, Role::Admin}}, {2});
    // fay and gil become known contacts but get no row in the group. Their hashes can be resolved
    // without loading, and their rows can come only from the list in the notice.
    const qint64 fay = rig.contacts.addLogin(QStringLiteral("fay"));
    const qint64 gil = rig.contacts.addLogin(QStringLiteral("gil"));
    Events events(rig.model.get());
    emit rig.serviceMessages->callbackSetRights(77, hashOf(kOther), hashOf(kLogin), Role::Admin,
                                                kWhen, events.onSuccess(),
                                                {{hashOf(kThird), 1},
                                                 {hashOf(QStringLiteral("fay")), 2},
                                                 {hashOf(QStringLiteral("gil")), 0}});
    // The listed members bring no lines of their own. Only the user, who now counts among the
    // visible members, is reported as added, with 0 as the last number.
    QCOMPARE(events.log,
             (QStringList{line("myRole", {chat, 0}), line("added", {chat, rig.me, rig.peer, 0}),
                          line("admin", {chat, rig.me, rig.peer, 0}), "success"}));
    QCOMPARE(storedRole(rig, chat, rig.me), 0);
    QCOMPARE(storedRole(rig, chat, rig.third), 0);
    QCOMPARE(storedRole(rig, chat, fay), 1);
    QCOMPARE(storedRole(rig, chat, gil), 3);
    QCOMPARE(rig.role(chat, gil), 3);
}

void TestChatsChanges::memberSeesAdminDemoted() {
    ChatsRig rig(keys_, false);
    QVERIFY(rig.ready);
    // The user is an ordinary member here, so the administrators are the only others they see. An
    // administrator who loses the role drops out of view and the row is deleted, whereas in an
    // ordinary group it would stay with role 1.
    const qint64 chat = addGroup(
        rig, 78, {{rig.me, Role::User}, {rig.peer, Role::Admin}, {rig.third, Role::Admin}}, {2});
    Events events(rig.model.get());
    emit rig.serviceMessages->callbackSetRights(78, hashOf(kOther), hashOf(kThird), Role::User,
                                                kWhen, events.onSuccess(), {});
    QCOMPARE(events.log, (QStringList{line("admin", {chat, rig.third, rig.peer, 1}),
                                      line("removed", {chat, rig.third, rig.peer, 0}), "success"}));
    QCOMPARE(storedRole(rig, chat, rig.third), -1);
    QCOMPARE(rig.role(chat, rig.third), -1);
}

// A contact not known yet is loaded first. A load that fails while logged in is tried again a
// few times; offline the notice is given up at once.
void TestChatsChanges::contactLoading_data() {
    QTest::addColumn<bool>("online");
    QTest::addColumn<int>("failures");
    QTest::addColumn<int>("requests");
    QTest::addColumn<bool>("applied");
    QTest::newRow("loaded") << true << 0 << 1 << true;
    // Four loads are the first one and three retries. Here three fail and the fourth succeeds; in
    // the next row the fourth fails too and no fifth may follow.
    QTest::newRow("loaded on the last retry") << true << 3 << 4 << true;
    QTest::newRow("never loads") << true << 4 << 4 << false;
    QTest::newRow("offline") << false << 1 << 1 << false;
}

void TestChatsChanges::contactLoading() {
    QFETCH(bool, online);
    QFETCH(int, failures);
    QFETCH(int, requests);
    QFETCH(bool, applied);
    ChatsRig rig(keys_, online);
    QVERIFY(rig.ready);
    // The contacts side is online in each row. The offline row differs in how the rig was built,
    // and it still expects one load before the notice is dropped.
    rig.contacts.setOnline(true);
    const qint64 chat = addGroup(rig, 79, {{rig.me, Role::User}, {rig.peer, Role::Admin}}, {2});
    QVERIFY(chat > 0);
    // Forgets calls made while the rig was set up, so that count() starts from zero.
    rig.contacts.api->clear();
    Events events(rig.model.get());
    const QString gus = QStringLiteral("gus");
    // The initiator is unknown; the member made administrator is the user.
    emit rig.serviceMessages->callbackSetRights(79, hashOf(gus), hashOf(kLogin), Role::Admin, kWhen,
                                                events.onSuccess(), {});
    // Each pass waits for the next load, checks that nothing was applied early and then answers
    // it. With failures 3 and requests 4, passes 0 to 2 answer with an error and pass 3 with the
    // card.
    for (int i = 0; i < requests; ++i) {
        QTRY_COMPARE(rig.contacts.api->count("userVCard"), i + 1);
        QCOMPARE(events.log, QStringList());
        if (i < failures) {
            rig.contacts.api->userVCard(hashOf(gus), Result::NetworkError);
        } else {
            rig.contacts.api->userVCard(hashOf(gus), Result::Success,
                                        contactstest::card(gus, {gus}));
        }
    }
    if (applied) {
        // The same four lines as in madeAdminTakesListedRoles. The id of the initiator is looked
        // up only now, since the contact did not exist before the load.
        QTRY_COMPARE(events.log.size(), 4);
        const qint64 gusId = rig.contacts.model->getIdAndName(hashOf(gus)).first;
        QCOMPARE(events.log.last(), QStringLiteral("success"));
        QCOMPARE(events.log.at(1), line("added", {chat, rig.me, gusId, 0}));
        QCOMPARE(rig.role(chat, rig.me), 0);
    } else {
        // Given up: no more loads, nothing applied.
        QTest::qWait(300);
        // The wait gives a further retry time to show itself before the count is taken as final.
        QCOMPARE(rig.contacts.api->count("userVCard"), requests);
        QVERIFY(events.log.isEmpty());
        QCOMPARE(rig.role(chat, rig.me), 1);
    }
}

void TestChatsChanges::deletedElsewhere_data() {
    QTest::addColumn<bool>("single");
    QTest::newRow("group") << false;
    QTest::newRow("single chat") << true;
}

void TestChatsChanges::deletedElsewhere() {
    QFETCH(bool, single);
    ChatsRig rig(keys_, false);
    QVERIFY(rig.ready);
    qint64 chat = addGroup(rig, 80, {{rig.me, Role::Admin}});
    if (single) {
        // The id of the group is overwritten on purpose, so from here on chat means the single
        // chat. The group with server id 80 stays in the storage beside it.
        QVERIFY(rig.chatsStorage->addNewSingleChat(rig.peer, chat));
        QVERIFY(rig.restart());
    }
    Events events(rig.model.get());
    if (single) {
        // The user has no single chat with kThird, so this notice must delete nothing. The call
        // with 999 does the same for groups.
        emit rig.serviceMessages->callbackSingleChatMessagesDeletedByServiceMessage(hashOf(kThird));
        emit rig.serviceMessages->callbackSingleChatMessagesDeletedByServiceMessage(hashOf(kOther));
    } else {
        emit rig.serviceMessages->callbackGroupChatDeletedByServiceMessage(999);
        emit rig.serviceMessages->callbackGroupChatDeletedByServiceMessage(80);
    }
    QCOMPARE(events.log, QStringList{line("deleted", {chat})});
    QVERIFY(!rig.model->isChatExist(chat));
    QVERIFY(!rig.column(chat, "id").isValid());
    qint64 found = 0;
    // Both lookups return 1 when they find nothing, so the chat must be gone from the index by
    // contact or by server id as well as from the list.
    QCOMPARE(single ? rig.model->getSingleChatId(rig.peer, found) : rig.model->getChatId(80, found),
             1);
}

void TestChatsChanges::deviceBotChatIsMadeOnce() {
    ChatsRig rig(keys_, false);
    QVERIFY(rig.ready);
    // A first chat lets the bot's id be reserved.
    QVERIFY(addGroup(rig, 81, {{rig.me, Role::Admin}}) > 0);
    qint64 botChat = 0;
    // The id is handed out before the chat exists. The created chat must use this same id, which
    // the "created" line below confirms.
    QCOMPARE(rig.model->getDeviceBotChatId(botChat), 0);
    const QByteArray bot = hashOf(QStringLiteral("device bot"));
    QVERIFY(!rig.model->isDeviceBot(bot));
    Events events(rig.model.get());
    emit rig.serviceMessages->callbackNewDeviceAuthorized(bot, events.onSuccess());
    emit rig.serviceMessages->callbackNewDeviceAuthorized(bot, events.onSuccess());
    // The second notice finds the chat in place: it only runs its callback, so "success" appears
    // twice but "created" and "groupAdded" once.
    QCOMPARE(events.log, (QStringList{line("created", {botChat}), line("groupAdded", {botChat}),
                                      "success", "success"}));
    const qint64 botId = rig.contacts.model->getIdAndName(bot).first;
    QCOMPARE(rig.contacts.model->getIdAndName(bot).second, QStringLiteral("Device Bot"));
    // Starts as Group so that a call which failed to write the type would be noticed.
    CoreApi::ChatType type = CoreApi::ChatType::Group;
    CoreApi::ChatTypeProperties properties;
    QCOMPARE(rig.model->getChatType(botChat, type, properties), 0);
    QCOMPARE(type, CoreApi::ChatType::Single);
    for (int flag = 0; flag < 12; ++flag) {
        // Goes through 12 flags, so one set by mistake fails just like one that is missing: 0, 1,
        // 9 and 11 must be on and the other eight off.
        QCOMPARE(properties.flags[size_t(flag)], flag == 0 || flag == 1 || flag == 9 || flag == 11);
    }
    QVERIFY(rig.model->isChatLocal(botChat));
    // One event for two notices: the repeated notice is not counted again.
    QCOMPARE(rig.analytics->events.size(), 1);
    QVERIFY(rig.restart());
    qint64 found = 0;
    // After the restart the chat is found through the bot's contact, so both the id and the link
    // to the contact were stored.
    QCOMPARE(rig.model->getSingleChatId(botId, found), 0);
    QCOMPARE(found, botChat);
    // Its later notices are known by the contact of that chat, and only by it.
    QVERIFY(rig.model->isDeviceBot(bot));
    QVERIFY(!rig.model->isDeviceBot(rig.contacts.model->getMyHash()));
    QVERIFY(!rig.model->isDeviceBot(hashOf(QStringLiteral("someone"))));
}

void TestChatsChanges::joinedMessenger_data() {
    QTest::addColumn<bool>("refused");
    QTest::newRow("single chat opened") << false;
    QTest::newRow("server refuses") << true;
}

void TestChatsChanges::joinedMessenger() {
    QFETCH(bool, refused);
    ChatsRig rig(keys_, true);
    QVERIFY(rig.ready);
    if (refused) {
        // The refusal is set for this one request code, so the rest of the rig works as usual.
        // init() clears it before the next row.
        standin_->server.setRequestResult(kNewSingleChat, kRefused);
    }
    Events events(rig.model.get());
    emit rig.serviceMessages->callbackUserJoinedMessengerServiceMessageRecieved(hashOf(kOther),
                                                                                events.onSuccess());
    QTRY_COMPARE(standin_->received(kNewSingleChat).size(), 1);
    if (refused) {
        // Waits until the answer has been dealt with, then lets queued events run, so an empty log
        // means that nothing was reported and not that it was checked too early. The callback must
        // not run either.
        QTRY_VERIFY(!rig.fetching());
        QCoreApplication::processEvents();
        QVERIFY(events.log.isEmpty());
        return;
    }
    QTRY_COMPARE(events.log.size(), 2);
    qint64 chat = 0;
    // The signal carries the local chat id, so by then the new chat has to be known under the
    // contact.
    QCOMPARE(rig.model->getSingleChatId(rig.peer, chat), 0);
    QCOMPARE(events.log, (QStringList{line("joinedMessenger", {chat}), "success"}));
}

void TestChatsChanges::groupActivity() {
    ChatsRig rig(keys_, false);
    QVERIFY(rig.ready);
    const qint64 chat = addGroup(rig, 82, {{rig.me, Role::Admin}, {rig.peer, Role::User}});
    Events events(rig.model.get());
    const auto typing = CoreApi::ChatActivity(3);
    // This comes from the server interface, not as a service message. Only the first call names
    // both a known group and one of its members; the other two must be dropped without a signal.
    emit rig.api->callbackGroupChatActivityStatusNotify(82, hashOf(kOther), typing);
    emit rig.api->callbackGroupChatActivityStatusNotify(82, hashOf(kThird), typing);
    emit rig.api->callbackGroupChatActivityStatusNotify(999, hashOf(kOther), typing);
    QCOMPARE(events.log, QStringList{line("activity", {chat, rig.peer, 3})});
}

void TestChatsChanges::unknownGroupIsAskedForOnce() {
    ChatsRig rig(keys_, true);
    QVERIFY(rig.ready);
    int answers = 0;
    // Counts the answers as they arrive. Using the model as the context object ends the connection
    // along with it.
    QObject::connect(rig.api.get(), &GroupChatServerApiInterface::callbackGetGroupChatInfoV4Result,
                     rig.model.get(), [&answers] { ++answers; });
    // Messages of a group already asked for wait for that one answer.
    emit rig.serviceMessages->callbackMessageFromUnknownGroupChat(5050);
    emit rig.serviceMessages->callbackMessageFromUnknownGroupChat(5050);
    emit rig.serviceMessages->callbackMessageFromUnknownGroupChat(5050);
    emit rig.serviceMessages->callbackMessageFromUnknownGroupChat(6060);
    QTRY_COMPARE(answers, 2);
    // Four messages from two groups cost two requests: the repeated ones for 5050 share the
    // request already under way.
    QCOMPARE(standin_->received(kGetGroupChatV4).size(), 2);
    // Neither group has the user: the next message asks again.
    emit rig.serviceMessages->callbackMessageFromUnknownGroupChat(5050);
    QTRY_COMPARE(answers, 3);
    // The messages side hears that none of them will exist.
    for (const auto& created : rig.serviceMessages->groupsCreated) QVERIFY(!created.second);
}

void TestChatsChanges::systemChat() {
    ChatsRig rig(keys_, false);
    QVERIFY(rig.ready);
    // Makes the storage refuse the new row, so the first message cannot create the chat.
    QVERIFY(rig.contacts.sql(QStringLiteral(
        "CREATE TRIGGER refuse BEFORE INSERT ON Chats BEGIN SELECT RAISE(ABORT, 'full'); END")));
    emit rig.serviceMessages->callbackMessageFromUnknownGroupChat(0);
    QVERIFY(!rig.model->getChatByIdOnServer(0));
    // The messages side must not be told of a chat that was not stored.
    QVERIFY(rig.serviceMessages->groupsCreated.isEmpty());

    // The next message tries again.
    QVERIFY(rig.contacts.sql(QStringLiteral("DROP TRIGGER refuse")));
    // Two messages in a row: the first creates the chat and the second has to find it, which the
    // row count of 1 confirms.
    emit rig.serviceMessages->callbackMessageFromUnknownGroupChat(0);
    emit rig.serviceMessages->callbackMessageFromUnknownGroupChat(0);
    const ChatsModel::ChatPtr system = rig.model->getChatByIdOnServer(0);
    QVERIFY(system);
    QCOMPARE(rig.scalar(QStringLiteral("SELECT COUNT(*) FROM Chats")).toInt(), 1);
    QCOMPARE(rig.column(system->id, "chatName").toString(), QStringLiteral("%system%"));
    QCOMPARE(rig.column(system->id, "hidden").toInt(), 1);
    QCOMPARE(system->type, CoreApi::ChatType::Group);
    QVERIFY(system->hidden);
    QVERIFY(system->properties.flags[11]);
    // In no list.
    QVERIFY(!rig.model->isChatExist(system->id));
    // Each message is answered with true, including the second one, which created nothing.
    QCOMPARE(rig.serviceMessages->groupsCreated,
             (QList<QPair<qint64, bool>>{{0, true}, {0, true}}));

    // After a restart the stored chat is found under server id 0 again, still in no list, and
    // the next message makes no second one.
    QVERIFY(rig.restart());
    const ChatsModel::ChatPtr again = rig.model->getChatByIdOnServer(0);
    QVERIFY(again);
    QCOMPARE(again->id, system->id);
    QVERIFY(!rig.model->isChatExist(system->id));
    emit rig.serviceMessages->callbackMessageFromUnknownGroupChat(0);
    QCOMPARE(rig.scalar(QStringLiteral("SELECT COUNT(*) FROM Chats")).toInt(), 1);
}

void TestChatsChanges::importedHorizons() {
    ChatsRig rig(keys_, false);
    QVERIFY(rig.ready);
    const qint64 chat = addGroup(rig, 83, {{rig.me, Role::Admin}});
    // The second entry names a chat that does not exist. It must be passed over without disturbing
    // the first one, so asking for that chat later gives message id 0.
    emit rig.chatsStorage->callbackChatFirstMessagesUpdatedViaImport(
        {{chat, 42, QStringLiteral("svc-7")}, {chat + 100, 9, QStringLiteral("none")}});
    const ChatInfoInterface::ChatFirstMessagesInfoInt first = rig.model->getChatFirstMessages(chat);
    QCOMPARE(first.chatId, chat);
    QCOMPARE(first.firstMessageId, 42);
    QCOMPARE(first.firstServiceMessage, QStringLiteral("svc-7"));
    QCOMPARE(rig.model->getChatFirstMessages(chat + 100).firstMessageId, 0);
}

void TestChatsChanges::callNotices() {
    ChatsRig rig(keys_, false);
    QVERIFY(rig.ready);
    const qint64 chat = addGroup(rig, 84, {{rig.me, Role::Admin}});
    // A value that no sending would return, so the test can see that failed calls leave the output
    // untouched.
    qint64 messageId = -5;
    QCOMPARE(rig.model->sendChatCallService(chat + 100, QStringLiteral("call"), true, messageId),
             1);
    QCOMPARE(rig.model->sendConferenceCallStarted(chat + 100, messageId), 1);
    QCOMPARE(messageId, -5);
    QVERIFY(rig.serviceMessages->voiceCalls.isEmpty());
    QVERIFY(rig.serviceMessages->conferenceCalls.isEmpty());

    QCOMPARE(rig.model->sendChatCallService(chat, QStringLiteral("call"), false, messageId), 0);
    // The ids run on from 1000 to 1001 across both kinds of notice, which shows that each
    // successful call writes its own id into messageId.
    QCOMPARE(messageId, 1000);
    QCOMPARE(rig.serviceMessages->voiceCalls.size(), 1);
    QCOMPARE(rig.serviceMessages->voiceCalls.first().chatId, chat);
    QCOMPARE(rig.serviceMessages->voiceCalls.first().text, QStringLiteral("call"));
    QCOMPARE(rig.serviceMessages->voiceCalls.first().flag, false);
    QCOMPARE(rig.model->sendConferenceCallStarted(chat, messageId), 0);
    QCOMPARE(messageId, 1001);
    QCOMPARE(rig.serviceMessages->conferenceCalls, QList<qint64>{chat});
}

void TestChatsChanges::activityGoesToGroupMembers() {
    ChatsRig rig(keys_, true);
    QVERIFY(rig.ready);
    const qint64 group = addGroup(rig, 85, {{rig.me, Role::Admin}, {rig.peer, Role::User}});
    const qint64 channel = addGroup(rig, 86, {{rig.me, Role::Admin}, {rig.peer, Role::User}});
    QVERIFY(
        rig.contacts.sql(QStringLiteral("UPDATE Chats SET type = 3 WHERE id = %1").arg(channel)));
    qint64 single = 0;
    QVERIFY(rig.chatsStorage->addNewSingleChat(rig.peer, single));
    QVERIFY(rig.restart());
    const auto typing = CoreApi::ChatActivity(2);
    QCOMPARE(rig.model->sendChatActivityStatus(single, typing), 0);
    QCOMPARE(rig.model->sendChatActivityStatus(channel, typing), 0);
    QCOMPARE(rig.model->sendChatActivityStatus(group + 100, typing), 0);
    QCOMPARE(rig.model->sendChatActivityStatus(group, typing), 0);
    QTRY_COMPARE(standin_->received(kGroupActivity).size(), 1);
    const QByteArray payload = standin_->received(kGroupActivity).first().payload;
    // The request lists the members by hash, and the user's own hash is among them.
    QVERIFY(payload.contains(hashOf(kOther)));
    QVERIFY(payload.contains(hashOf(kLogin)));
}

// Screenshots are told in chats the server knows unless the chat keeps them silent.
void TestChatsChanges::screenshotNotice_data() {
    QTest::addColumn<bool>("silent");
    QTest::addColumn<bool>("onServer");
    QTest::addColumn<int>("sent");
    QTest::addColumn<int>("result");
    QTest::newRow("told") << false << true << 1 << 0;
    // Where nothing is sent the test returns before comparing a result, so the -1 only fills the
    // column.
    QTest::newRow("silent chat") << true << true << 0 << -1;
    QTest::newRow("not on the server yet") << false << false << 0 << -1;
}

void TestChatsChanges::screenshotNotice() {
    QFETCH(bool, silent);
    QFETCH(bool, onServer);
    QFETCH(int, sent);
    QFETCH(int, result);
    ChatsRig rig(keys_, true);
    QVERIFY(rig.ready);
    // A server id of 0 makes the group one that the server has not got yet.
    const qint64 serverId = onServer ? standin_->server.chats().createGroupChat(
                                           hashOf(kLogin), "Shots", {{hashOf(kOther), ""}})
                                     : 0;
    const qint64 chat =
        addGroup(rig, serverId, {{rig.me, Role::Admin}, {rig.peer, Role::User}},
                 silent ? std::initializer_list<int>{3} : std::initializer_list<int>{});
    QVERIFY(chat > 0);
    Events events(rig.model.get());
    // An unknown chat must send nothing, so the counts below belong to the second call alone.
    rig.model->sendChatScreenshotTaken(chat + 100);
    rig.model->sendChatScreenshotTaken(chat);
    if (sent == 0) {
        // Nothing announces that a request was not sent, so the test leaves time for one to arrive
        // before it checks.
        QTest::qWait(200);
        QCOMPARE(standin_->received(kScreenshotTaken).size(), 0);
        QVERIFY(events.log.isEmpty());
        return;
    }
    QTRY_COMPARE(events.log, QStringList{line("screenshot", {chat, result})});
    QCOMPARE(standin_->received(kScreenshotTaken).size(), 1);
    // The server must also have noted who took the screenshot, which shows that the request named
    // the right group.
    QVERIFY(standin_->server.chats().chat(serverId)->screenshotsBy.contains(hashOf(kLogin)));
}

// Runs the tests under a QCoreApplication, whose event loop the QTRY checks need, without any
// windows. The class is declared in a .cpp file, so its moc output has to be included below.
QTEST_GUILESS_MAIN(TestChatsChanges)
#include "tst_chatschanges.moc"
