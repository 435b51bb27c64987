// Renaming, avatars, administrators, members, closing, leaving, deleting and join links of group
// chats, with the stand-in as the server.

#include <QSemaphore>
#include <QSignalSpy>
#include <QtTest>

#include "chatsmodeltestsupport.h"
#include "standin/frontendchats.h"

using namespace nettest;
using namespace chatstest;
using UpdateResult = CoreApi::UpdateChatResult;
using MembersResult = CoreApi::UpdateChatMembersResult;
using Role = CoreApi::ChatMemberRole;

namespace {

constexpr quint16 kUpdateName = 0x0B10;
constexpr quint16 kUpdateAvatar = 0x0B0B;
constexpr quint16 kGetAvatar = 0x0B0D;
constexpr quint16 kAddMember = 0x0B1C;
constexpr quint16 kRemoveMember = 0x0B03;
constexpr quint16 kUpdateMembers = 0x0B05;
constexpr quint16 kSetAdmin = 0x0B18;
constexpr quint16 kClose = 0x0B04;
constexpr quint16 kLeave = 0x0B07;
constexpr quint16 kDelete = 0x0C0A;
constexpr quint16 kDeleteForAll = 0x0861;
constexpr quint16 kShortUrl = 0x0B2C;
constexpr quint16 kSetMute = 0x0B17;

// Answers a test can plant for a command. The operations translate the same value differently:
// kNoRights is expected as 2 from a combined name and avatar change or a close, but as 3 from an
// administrator change or a member change. An expected number from one test therefore can't be
// carried over to another.
constexpr quint64 kNoRights = 0x4000000200000029ull;
constexpr quint64 kLastAdmin = 0x400000020000002aull;
constexpr quint64 kServerOther = 0x4000000500000003ull;

// Largest avatar sizes in bytes that are expected to be taken. nameAndAvatarChanges sends exactly
// these two sizes and expects 0; the refusal rows send one byte more and expect 8. A changed limit
// in the model has to be followed here.
constexpr int kBigLimit = 1049076;
constexpr int kSmallLimit = 58100;

const QString kFay = QStringLiteral("fay");
const QString kGus = QStringLiteral("gus");
const QString kHal = QStringLiteral("hal");

QByteArray hashOf(const QString& login) {
    return StandinControl::loginHash(login);
}

// The second argument of each emission, as an int.
template <typename T>
QList<int> results(const QSignalSpy& spy) {
    // Gives the whole history of a signal as one list, so a single comparison checks count, order
    // and values. It needs a signal whose second argument is a T: if the variant can't be turned
    // into T, value<T>() gives a default value, which for these enums would read as 0, the success
    // result.
    QList<int> values;
    for (const QList<QVariant>& emission : spy) {
        values << int(emission.at(1).value<T>());
    }
    return values;
}

// What the member signals and the delegates of one test said, in order.
class MembersLog : public QObject {
public:
    // Signals and delegates write into the same list, which shows their order relative to each
    // other; separate signal spies could not show it. The log is the context object of both
    // connections, so they end with it and no call reaches a destroyed log.
    explicit MembersLog(ChatsModel* model) {
        // The chat id is dropped from the line, so a log is only useful in a test that changes the
        // members of one chat.
        connect(model, &ChatsModelInterface::callbackAddMemberToChatResult, this,
                [this](qint64, UpdateResult result) {
                    lines << QStringLiteral("add %1").arg(int(result));
                });
        connect(model, &ChatsModelInterface::callbackRemoveMemberFromChatResult, this,
                [this](qint64, UpdateResult result) {
                    lines << QStringLiteral("remove %1").arg(int(result));
                });
    }
    // Each call makes a new delegate that writes to the same list, so one log can serve several
    // requests. The delegate captures the log, which therefore has to be alive when the answer
    // comes.
    Delegate<MembersResult> delegate() {
        return Delegate<MembersResult>(this, [this](MembersResult result) {
            lines << QStringLiteral("delegate %1").arg(int(result));
        });
    }
    // Tests compare this with the full expected list and clear it between steps, so an extra or
    // misplaced line fails the comparison.
    QStringList lines;
};

}  // namespace

class TestChatsAdmin : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void nameAndAvatarRefusals_data();
    void nameAndAvatarRefusals();
    void nameAndAvatarChanges();
    void oneNameOrAvatarChangeAtATime();
    void refusedRenameEndsTheCombinedChange_data();
    void refusedRenameEndsTheCombinedChange();
    void bigAvatarFromTheServer_data();
    void bigAvatarFromTheServer();
    void adminRole_data();
    void adminRole();
    void oneAdminChangeAtATime();
    void singleMember_data();
    void singleMember();
    void membersAsAList();
    void lateAcceptOfARemovedMember_data();
    void lateAcceptOfARemovedMember();
    void memberListRefusals_data();
    void memberListRefusals();
    void closeChat_data();
    void closeChat();
    void leaveChat_data();
    void leaveChat();
    void deleteChat_data();
    void deleteChat();
    void lateLoginNoticeSendsNoDeleteAgain_data();
    void lateLoginNoticeSendsNoDeleteAgain();
    void deletedByItsAdmin();
    void muteChanges();
    void joinLink_data();
    void joinLink();

private:
    struct Group {
        qint64 id = 0;
        qint64 idOnServer = 0;
    };
    // A group on the stand-in made by the user with the other two invited, and stored here with
    // the user in myRole, the second account a member and the third an administrator; the model
    // is restarted to load it.
    Group makeGroup(ChatsRig& rig, Role myRole = Role::Admin,
                    CoreApi::ChatType type = CoreApi::ChatType::Group);
    // A chat of the given kind ("group", "single", "private"; anything else: an unknown id).
    qint64 chatOfKind(ChatsRig& rig, const QString& kind, Group* group = nullptr);
    int storedRole(ChatsRig& rig, qint64 chatId, qint64 contactId);

    // Created in initTestCase and released in cleanupTestCase; the cases in between share it,
    // together with the groups that earlier cases left on it.
    std::unique_ptr<Standin> standin_;
    // Issued once for kLogin and passed to each rig, so every case logs in as the same user on the
    // same device.
    DeviceKeys keys_;
};

void TestChatsAdmin::initTestCase() {
    // QSignalSpy stores arguments as QVariant and queued signals copy them by type, and both need
    // these enums known to the meta type system. An enum that a new test spies on belongs in this
    // list too.
    qRegisterMetaType<UpdateResult>();
    qRegisterMetaType<MembersResult>();
    qRegisterMetaType<CoreApi::SetAdminResult>();
    qRegisterMetaType<CoreApi::CloseChatResult>();
    qRegisterMetaType<CoreApi::LeaveChatResult>();
    qRegisterMetaType<CoreApi::DeleteChatResult>();
    qRegisterMetaType<CoreApi::ChatJoinUrlResult>();
    qRegisterMetaType<CoreApi::ChatMemberRole>();
    standin_ = std::make_unique<Standin>();
    QVERIFY(standin_->isListening());
    // The first three accounts are the user, the peer and the third member of makeGroup. The other
    // three are spare people to invite.
    for (const QString& login : {kLogin, kOther, kThird, kFay, kGus, kHal}) {
        QCOMPARE(standin_->control().createAccount(login, kPassword),
                 nuvaro::standin::ControlResult::Ok);
    }
    keys_ = standin_->issueDevice(kLogin, 0x7D);
    QVERIFY(!keys_.certificatePem.isEmpty());
}

// The stand-in's thread stops while the test framework still runs, not after it.
void TestChatsAdmin::cleanupTestCase() {
    standin_.reset();
}

void TestChatsAdmin::init() {
    // The last case's frames are read before its session's end: once every session has ended,
    // none of them can land in this case's log.
    static_cast<void>(
        QTest::qWaitFor([this] { return standin_->server.sessions().isEmpty(); }, 10000));
    // Planted answers stay in force until cleared, so one left from the last case would answer
    // this one's requests. The clearing has to come before the 0x0B16 answer is planted below, or
    // it would wipe that as well.
    standin_->server.clearRequestResults();
    // Groups earlier tests left on the stand-in stay unknown: an online rig would otherwise fetch
    // them all on going online.
    standin_->server.setRequestResult(0x0B16, kServerOther);
    standin_->server.clearFramePlans();
    // Many cases compare the exact number of logged requests, so the log has to start empty for
    // each of them.
    standin_->server.clearLog();
}

TestChatsAdmin::Group TestChatsAdmin::makeGroup(ChatsRig& rig, Role myRole,
                                                CoreApi::ChatType type) {
    Group group;
    group.idOnServer = standin_->server.chats().createGroupChat(
        hashOf(kLogin), "Team", {{hashOf(kOther), "Dale"}, {hashOf(kThird), "Erin"}});
    ChatsLocalStorageInterface::ChatInfo info;
    info.type = type;
    info.idOnServer = group.idOnServer;
    info.chatName = QStringLiteral("Team");
    if (!rig.chatsStorage->addNewGroupChat(info, &group.id) ||
        !rig.chatsStorage->addMembersToChat(group.id, {{rig.me, myRole, QString()},
                                                       {rig.peer, Role::User, "Dale"},
                                                       {rig.third, Role::Admin, "Erin"}}) ||
        !rig.restart()) {
        return {};
    }
    return group;
}

// Returns 0 only for a failed setup. An unknown kind such as "none" gives 4242, an id that no
// stored chat is expected to have, so the caller's check against 0 passes and the model gets to
// refuse it. The group argument is filled for "group" alone and keeps its zeros otherwise.
qint64 TestChatsAdmin::chatOfKind(ChatsRig& rig, const QString& kind, Group* group) {
    if (kind == QLatin1String("group")) {
        const Group made = makeGroup(rig);
        if (group) {
            *group = made;
        }
        return made.id;
    }
    if (kind == QLatin1String("single") || kind == QLatin1String("private")) {
        // Stays 0 if the storage doesn't set it, and callers then see the setup as failed.
        qint64 id = 0;
        // Both kinds are single chats in the storage: "single" is with the peer, "private" is with
        // the user's own contact.
        rig.chatsStorage->addNewSingleChat(kind == QLatin1String("single") ? rig.peer : rig.me, id);
        return rig.restart() ? id : 0;
    }
    return 4242;
}

int TestChatsAdmin::storedRole(ChatsRig& rig, qint64 chatId, qint64 contactId) {
    // Reads the table directly, to show that a change was stored and not just made in the model's
    // memory. A missing row gives -1, the same number the tests expect from rig.role() for someone
    // who is not a member, so one expected value serves both checks.
    const QVariant role =
        rig.scalar(QStringLiteral("SELECT role FROM ChatUsers WHERE chatId = %1 AND contactId = %2")
                       .arg(chatId)
                       .arg(contactId));
    return role.isNull() ? -1 : role.toInt();
}

// big and small are avatar sizes in bytes, from which the test builds the data. The expected
// results are 1 for an unknown chat, 6 for a chat that is not a group, 7 for a bad name and 8 for
// an avatar over its limit.
void TestChatsAdmin::nameAndAvatarRefusals_data() {
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("chat");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("big");
    QTest::addColumn<int>("small");
    QTest::addColumn<int>("result");
    const QString fiftyOne(51, QLatin1Char('n'));
    QTest::newRow("name: no chat") << "name"
                                   << "none"
                                   << "New" << 0 << 0 << 1;
    QTest::newRow("name: single chat") << "name"
                                       << "single"
                                       << "New" << 0 << 0 << 6;
    QTest::newRow("name: chat with oneself") << "name"
                                             << "private"
                                             << "New" << 0 << 0 << 6;
    QTest::newRow("name: 51 characters") << "name"
                                         << "group" << fiftyOne << 0 << 0 << 7;
    // Four characters go in and none is left after cleaning, so the length has to be judged on the
    // cleaned name, not on the text as given.
    QTest::newRow("name: empty once cleaned") << "name"
                                              << "group"
                                              << " \t\a " << 0 << 0 << 7;
    QTest::newRow("avatar: no chat") << "avatar"
                                     << "none"
                                     << "" << 1 << 1 << 1;
    QTest::newRow("avatar: single chat") << "avatar"
                                         << "single"
                                         << "" << 1 << 1 << 6;
    QTest::newRow("avatar: big one over") << "avatar"
                                          << "group"
                                          << "" << kBigLimit + 1 << 0 << 8;
    QTest::newRow("avatar: small one over") << "avatar"
                                            << "group"
                                            << "" << 0 << kSmallLimit + 1 << 8;
    QTest::newRow("both: no chat") << "both"
                                   << "none"
                                   << "New" << 0 << 0 << 1;
    QTest::newRow("both: chat with oneself") << "both"
                                             << "private"
                                             << "New" << 0 << 0 << 6;
    // Name and avatar are both bad here, and the 7 fixes the order of the checks: with the avatar
    // looked at first it would be 8.
    QTest::newRow("both: name before avatar") << "both"
                                              << "group" << fiftyOne << kBigLimit + 1 << 0 << 7;
    QTest::newRow("both: big one over") << "both"
                                        << "group"
                                        << "New" << kBigLimit + 1 << 0 << 8;
    QTest::newRow("both: small one over") << "both"
                                          << "group"
                                          << "New" << 0 << kSmallLimit + 1 << 8;
}

void TestChatsAdmin::nameAndAvatarRefusals() {
    QFETCH(QString, operation);
    QFETCH(QString, chat);
    QFETCH(QString, name);
    QFETCH(int, big);
    QFETCH(int, small);
    QFETCH(int, result);
    ChatsRig rig(keys_, true);
    QVERIFY(rig.ready);
    const qint64 id = chatOfKind(rig, chat);
    QVERIFY(id != 0);
    QSignalSpy nameResults(rig.model.get(), &ChatsModelInterface::callbackUpdateChatNameResult);
    QSignalSpy avatarResults(rig.model.get(),
                             &ChatsModelInterface::callbackUpdateChatAvatarV2Result);
    QSignalSpy bothResults(rig.model.get(),
                           &ChatsModelInterface::callbackUpdateChatNameAndAvatarV2Result);
    // A size of 0 gives an empty array, so the rows that test only one avatar pass the other one
    // empty.
    const QByteArray bigAvatar(big, 'b');
    const QByteArray smallAvatar(small, 's');
    // Points at the one spy that should fire. The sum over all three spies, checked further down,
    // then shows that the other two signals stayed silent.
    QSignalSpy* answered = &bothResults;
    if (operation == QLatin1String("name")) {
        rig.model->requestUpdateChatName(id, name);
        answered = &nameResults;
    } else if (operation == QLatin1String("avatar")) {
        rig.model->requestUpdateChatAvatarV2(id, bigAvatar, smallAvatar);
        answered = &avatarResults;
    } else {
        rig.model->requestUpdateChatNameAndAvatarV2(id, name, bigAvatar, smallAvatar);
    }
    // Refused at once, on the signal of the operation.
    QCOMPARE(answered->count(), 1);
    // No event loop has run since the request, so the refusal must have been emitted inside the
    // call itself.
    QCOMPARE(answered->first().at(0).toLongLong(), id);
    QCOMPARE(results<UpdateResult>(*answered), QList<int>{result});
    QCOMPARE(nameResults.count() + avatarResults.count() + bothResults.count(), 1);
    QVERIFY(!rig.fetching());
    QTest::qWait(50);
    QVERIFY(standin_->received(kUpdateName).isEmpty());
    QVERIFY(standin_->server.joinedRequests(kUpdateAvatar).isEmpty());
}

// The steps build on each other in one rig, and the spies count from the start of the test. The
// stored name goes from "Team" to "Newname" to "Both".
void TestChatsAdmin::nameAndAvatarChanges() {
    ChatsRig rig(keys_, true);
    QVERIFY(rig.ready);
    const Group group = makeGroup(rig);
    QVERIFY(group.id != 0);
    QSignalSpy nameResults(rig.model.get(), &ChatsModelInterface::callbackUpdateChatNameResult);
    QSignalSpy avatarResults(rig.model.get(),
                             &ChatsModelInterface::callbackUpdateChatAvatarV2Result);
    QSignalSpy bothResults(rig.model.get(),
                           &ChatsModelInterface::callbackUpdateChatNameAndAvatarV2Result);

    // The name is cleaned before it goes out, and kept once the server took it.
    rig.model->requestUpdateChatName(group.id, QStringLiteral(" \tNew\aname\n"));
    QVERIFY(rig.fetching());
    // The old name has to stay while the request is out: the model changes it on the server's
    // answer, not on the request, so a refusal leaves nothing to undo.
    QCOMPARE(rig.model->getChatName(group.id), QStringLiteral("Team"));
    QTRY_COMPARE(nameResults.count(), 1);
    QCOMPARE(results<UpdateResult>(nameResults), QList<int>{0});
    // The leading space and tab and the trailing newline are gone, and the bell character inside
    // is removed without leaving a gap, so " \tNew\aname\n" becomes "Newname". The model, the
    // table and the server must all hold this cleaned form.
    QCOMPARE(rig.model->getChatName(group.id), QStringLiteral("Newname"));
    QCOMPARE(rig.column(group.id, "chatName").toString(), QStringLiteral("Newname"));
    QCOMPARE(standin_->server.chats().chat(group.idOnServer)->name, QByteArray("Newname"));
    QVERIFY(!rig.fetching());

    // Avatars of exactly the limits are taken.
    const QByteArray big(kBigLimit, 'b');
    // Different fill letters as well as different sizes, so that swapped avatars would be noticed.
    const QByteArray small(kSmallLimit, 's');
    rig.model->requestUpdateChatAvatarV2(group.id, big, small);
    QVERIFY(rig.fetching());
    QTRY_COMPARE(avatarResults.count(), 1);
    QCOMPARE(results<UpdateResult>(avatarResults), QList<int>{0});
    QByteArray avatar;
    // The getters return 0 for success and fill the array passed in. The same array is used for
    // both sizes, so each comparison has to follow its own call.
    QCOMPARE(rig.model->getChatAvatar(group.id, avatar), 0);
    QCOMPARE(avatar, small);
    QCOMPARE(rig.model->getChatBigAvatarV2(group.id, avatar), 0);
    QCOMPARE(avatar, big);
    QCOMPARE(rig.column(group.id, "chatAvatar").toByteArray(), small);
    QCOMPARE(rig.column(group.id, "chatBigAvatar").toByteArray(), big);
    QCOMPARE(standin_->server.chats().chat(group.idOnServer)->bigAvatar, big);
    QVERIFY(!rig.fetching());

    // Both together: the name first, then the avatar, one result.
    standin_->server.clearLog();
    rig.model->requestUpdateChatNameAndAvatarV2(group.id, QStringLiteral("Both"), "B2", "S2");
    QTRY_COMPARE(bothResults.count(), 1);
    QCOMPARE(results<UpdateResult>(bothResults), QList<int>{0});
    // Still 1 from the two steps before: the combined change reports on its own signal only,
    // although it sends the same two requests as the separate ones.
    QCOMPARE(nameResults.count(), 1);
    QCOMPARE(avatarResults.count(), 1);
    QCOMPARE(rig.model->getChatName(group.id), QStringLiteral("Both"));
    QCOMPARE(rig.model->getChatAvatar(group.id, avatar), 0);
    QCOMPARE(avatar, QByteArray("S2"));
    QCOMPARE(rig.column(group.id, "chatBigAvatar").toByteArray(), QByteArray("B2"));
    // The log was cleared just before the combined change, so these counts are its requests alone,
    // one for the name and one for the avatar.
    QCOMPARE(standin_->received(kUpdateName).size(), 1);
    QCOMPARE(standin_->server.joinedRequests(kUpdateAvatar).size(), 1);
    QVERIFY(!rig.fetching());

    // What was stored is what a restart reads.
    QVERIFY(rig.restart());
    QCOMPARE(rig.model->getChatName(group.id), QStringLiteral("Both"));
    // The big avatar comes from the storage here, so both halves of the combined change are shown
    // to survive a restart.
    QCOMPARE(rig.model->getChatBigAvatarV2(group.id, avatar), 0);
    QCOMPARE(avatar, QByteArray("B2"));
}

void TestChatsAdmin::oneNameOrAvatarChangeAtATime() {
    ChatsRig rig(keys_, true);
    QVERIFY(rig.ready);
    const Group group = makeGroup(rig);
    QVERIFY(group.id != 0);
    QSignalSpy nameResults(rig.model.get(), &ChatsModelInterface::callbackUpdateChatNameResult);
    QSignalSpy avatarResults(rig.model.get(),
                             &ChatsModelInterface::callbackUpdateChatAvatarV2Result);
    QSignalSpy bothResults(rig.model.get(),
                           &ChatsModelInterface::callbackUpdateChatNameAndAvatarV2Result);

    // While a rename is out, every other name or avatar change is refused with 5, and the
    // refused one does not take the pending name's place.
    rig.model->requestUpdateChatName(group.id, QStringLiteral("First"));
    rig.model->requestUpdateChatName(group.id, QStringLiteral("Second"));
    rig.model->requestUpdateChatAvatarV2(group.id, "big", "small");
    rig.model->requestUpdateChatNameAndAvatarV2(group.id, QStringLiteral("Third"), {}, {});
    // Checked before the event loop runs: the three refusals come inside the calls, while the
    // answer to "First" can't have been handled yet.
    QCOMPARE(results<UpdateResult>(nameResults), QList<int>{5});
    QCOMPARE(results<UpdateResult>(avatarResults), QList<int>{5});
    QCOMPARE(results<UpdateResult>(bothResults), QList<int>{5});
    QTRY_COMPARE(nameResults.count(), 2);
    // The refusal of "Second" was emitted first and the success of "First" after it, hence 5
    // before 0. The single logged rename shows that the refused ones were never sent.
    QCOMPARE(results<UpdateResult>(nameResults), (QList<int>{5, 0}));
    QCOMPARE(rig.model->getChatName(group.id), QStringLiteral("First"));
    QCOMPARE(standin_->received(kUpdateName).size(), 1);

    // And the other way round.
    rig.model->requestUpdateChatAvatarV2(group.id, "big", "small");
    // An avatar change is out now, so this rename adds a 5 and the list grows from {5, 0} to {5,
    // 0, 5}. Names and avatars thus share one lock, not one each.
    rig.model->requestUpdateChatName(group.id, QStringLiteral("Fourth"));
    QCOMPARE(results<UpdateResult>(nameResults), (QList<int>{5, 0, 5}));
    QTRY_COMPARE(avatarResults.count(), 2);
    QCOMPARE(results<UpdateResult>(avatarResults), (QList<int>{5, 0}));
    // "Fourth" was refused, so it must not appear even after the avatar change that blocked it has
    // succeeded.
    QCOMPARE(rig.model->getChatName(group.id), QStringLiteral("First"));
    QVERIFY(!rig.fetching());
}

void TestChatsAdmin::refusedRenameEndsTheCombinedChange_data() {
    // code is what the server answers to the rename, and result is what the combined signal should
    // then carry.
    QTest::addColumn<quint64>("code");
    QTest::addColumn<int>("result");
    QTest::newRow("no rights") << kNoRights << 2;
    QTest::newRow("other") << kServerOther << 3;
}

void TestChatsAdmin::refusedRenameEndsTheCombinedChange() {
    QFETCH(quint64, code);
    QFETCH(int, result);
    ChatsRig rig(keys_, true);
    QVERIFY(rig.ready);
    const Group group = makeGroup(rig);
    QVERIFY(group.id != 0);
    QSignalSpy avatarResults(rig.model.get(),
                             &ChatsModelInterface::callbackUpdateChatAvatarV2Result);
    QSignalSpy bothResults(rig.model.get(),
                           &ChatsModelInterface::callbackUpdateChatNameAndAvatarV2Result);
    // Planted for the rename only, so an avatar request would still be accepted. That lets the
    // last step show that the avatar part works again on its own.
    standin_->server.setRequestResult(kUpdateName, code);
    rig.model->requestUpdateChatNameAndAvatarV2(group.id, QStringLiteral("Both"), "big", "small");
    QTRY_COMPARE(bothResults.count(), 1);
    QCOMPARE(results<UpdateResult>(bothResults), QList<int>{result});
    QCOMPARE(rig.model->getChatName(group.id), QStringLiteral("Team"));
    QByteArray avatar;
    // The small avatar is still empty, so a refused rename leaves both parts as they were.
    QCOMPARE(rig.model->getChatAvatar(group.id, avatar), 0);
    QVERIFY(avatar.isEmpty());
    QVERIFY(!rig.fetching());

    // No avatar went out, and the avatar is free to change now.
    rig.model->requestUpdateChatAvatarV2(group.id, "big", "small");
    QTRY_COMPARE(avatarResults.count(), 1);
    QCOMPARE(results<UpdateResult>(avatarResults), QList<int>{0});
    // This one request is the separate change just made. Had the combined change gone on to its
    // avatar after the refusal, there would be two.
    QCOMPARE(standin_->server.joinedRequests(kUpdateAvatar).size(), 1);
    QCOMPARE(bothResults.count(), 1);
}

// small is the small avatar the chat has beforehand, code the server's answer to the fetch, with 0
// for no planted answer, and smallAfter what the small avatar should be in the end.
void TestChatsAdmin::bigAvatarFromTheServer_data() {
    QTest::addColumn<QByteArray>("small");
    QTest::addColumn<quint64>("code");
    QTest::addColumn<QByteArray>("smallAfter");
    QTest::newRow("no small avatar: both filled")
        << QByteArray() << quint64(0) << QByteArray("BIG");
    QTest::newRow("small avatar kept") << QByteArray("tiny") << quint64(0) << QByteArray("tiny");
    QTest::newRow("refused") << QByteArray() << kServerOther << QByteArray();
}

void TestChatsAdmin::bigAvatarFromTheServer() {
    QFETCH(QByteArray, small);
    QFETCH(quint64, code);
    QFETCH(QByteArray, smallAfter);
    ChatsRig rig(keys_, true);
    QVERIFY(rig.ready);
    const Group group = makeGroup(rig);
    QVERIFY(group.id != 0);
    // The server gets its big avatar; this device then forgets it.
    QSignalSpy avatarResults(rig.model.get(),
                             &ChatsModelInterface::callbackUpdateChatAvatarV2Result);
    rig.model->requestUpdateChatAvatarV2(group.id, "BIG", small);
    QTRY_COMPARE(avatarResults.count(), 1);
    // Clears the big avatar in the storage only. The restart after it makes the model read the
    // chat again, so its memory has no big avatar either and the next getter call has to ask the
    // server.
    QVERIFY(rig.chatsStorage->updateChatBigAvatar(group.id, {}));
    QVERIFY(rig.restart());

    if (code != 0) {
        standin_->server.setRequestResult(kGetAvatar, code);
    }
    QSignalSpy loaded(rig.model.get(), &ChatsModelInterface::callbackChatBigAvatarLoaded);
    QSignalSpy answered(rig.api.get(),
                        &GroupChatServerApiInterface::callbackGetGroupBigAvatarV2Result);
    QByteArray avatar;
    // The getter doesn't wait for the server: it returns 0 at once with the small avatar in place
    // of the missing big one, and starts the fetch on the side. In two of the rows the small
    // avatar is empty as well.
    QCOMPARE(rig.model->getChatBigAvatarV2(group.id, avatar), 0);
    QCOMPARE(avatar, small);
    // Waits on the server API's signal because it comes in the refused row too, where the model's
    // own signal is expected to stay away and would give nothing to wait for.
    QTRY_COMPARE(answered.count(), 1);
    QCOMPARE(loaded.count(), code == 0 ? 1 : 0);
    QCOMPARE(rig.model->getChatAvatar(group.id, avatar), 0);
    // A fetched big avatar fills an empty small one, so the first row ends with "BIG" for both.
    // The second row keeps "tiny", as an existing small avatar must not be overwritten.
    QCOMPARE(avatar, smallAfter);
    QCOMPARE(rig.column(group.id, "chatAvatar").toByteArray(), smallAfter);
    if (code == 0) {
        QCOMPARE(loaded.first().at(0).toLongLong(), group.id);
        QCOMPARE(rig.column(group.id, "chatBigAvatar").toByteArray(), QByteArray("BIG"));
        // The same call that gave the small avatar before gives the real big one now.
        QCOMPARE(rig.model->getChatBigAvatarV2(group.id, avatar), 0);
        QCOMPARE(avatar, QByteArray("BIG"));
    }
    QVERIFY(!rig.fetching());
}

// In roleAfter 0 is an administrator, 1 a member and -1 no membership. The results the model gives
// by itself are 1 for an unknown chat, 2 for someone outside the group, 4 for a role already held
// and 8 for a chat that is not a group; 3 and 5 come from the server's answers.
void TestChatsAdmin::adminRole_data() {
    QTest::addColumn<QString>("chat");
    QTest::addColumn<QString>("member");
    QTest::addColumn<bool>("set");
    QTest::addColumn<quint64>("code");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("roleAfter");
    // The rig's group: the user and the third account administrators, the second a member.
    QTest::newRow("grant to a member") << "group"
                                       << "peer" << true << quint64(0) << 0 << 0;
    QTest::newRow("revoke from an administrator") << "group"
                                                  << "third" << false << quint64(0) << 0 << 1;
    QTest::newRow("revoke one's own") << "group"
                                      << "me" << false << quint64(0) << 0 << 1;
    QTest::newRow("grant to an administrator") << "group"
                                               << "third" << true << quint64(0) << 4 << 0;
    QTest::newRow("revoke from a member") << "group"
                                          << "peer" << false << quint64(0) << 4 << 1;
    QTest::newRow("not a member") << "group"
                                  << "fay" << true << quint64(0) << 2 << -1;
    QTest::newRow("no chat") << "none"
                             << "peer" << true << quint64(0) << 1 << -1;
    QTest::newRow("single chat") << "single"
                                 << "peer" << true << quint64(0) << 8 << 1;
    QTest::newRow("server: no rights") << "group"
                                       << "peer" << true << kNoRights << 3 << 1;
    QTest::newRow("server: other") << "group"
                                   << "peer" << true << kServerOther << 5 << 1;
}

void TestChatsAdmin::adminRole() {
    QFETCH(QString, chat);
    QFETCH(QString, member);
    QFETCH(bool, set);
    QFETCH(quint64, code);
    QFETCH(int, result);
    QFETCH(int, roleAfter);
    ChatsRig rig(keys_, true);
    QVERIFY(rig.ready);
    // Known to the rig as a contact but not in the group, so the "not a member" row is about
    // membership and not about an unknown contact.
    const qint64 fay = rig.contacts.addLogin(kFay);
    Group group;
    const qint64 id = chatOfKind(rig, chat, &group);
    QVERIFY(id != 0);
    // The two tables turn the member word of a row into the contact id for the model and the login
    // for the server. A new word has to go into both.
    const QHash<QString, qint64> contacts{
        {"me", rig.me}, {"peer", rig.peer}, {"third", rig.third}, {"fay", fay}};
    const QHash<QString, QString> logins{
        {"me", kLogin}, {"peer", kOther}, {"third", kThird}, {"fay", kFay}};
    const qint64 contact = contacts.value(member);
    if (code != 0) {
        standin_->server.setRequestResult(kSetAdmin, code);
    }
    QSignalSpy adminResults(rig.model.get(), &ChatsModelInterface::callbackSetChatAdminResult);
    QSignalSpy myRole(rig.model.get(), &ChatsModelInterface::callbackMyChatRoleChanged);
    rig.model->requestSetChatAdmin(id, contact, set);
    // A request goes out only if the model finds nothing to refuse. Granting to an administrator
    // gives 4 with no planted code, so it is not sent; "server: no rights" gives 3 with a planted
    // code, so it was sent and refused there.
    const bool sent = chat == QLatin1String("group") && (result == 0 || code != 0);
    QCOMPARE(rig.fetching(), sent);
    QTRY_COMPARE(adminResults.count(), 1);
    QCOMPARE(adminResults.first().at(0).toLongLong(), id);
    QCOMPARE(results<CoreApi::SetAdminResult>(adminResults), QList<int>{result});
    // A refused change must leave the role as it was, in memory and in the table, so roleAfter is
    // checked in the failing rows as well.
    QCOMPARE(rig.role(id, contact), roleAfter);
    if (chat == QLatin1String("group")) {
        QCOMPARE(storedRole(rig, id, contact), roleAfter);
    }
    QCOMPARE(standin_->received(kSetAdmin).size(), sent ? 1 : 0);
    if (sent && result == 0) {
        const auto onServer = standin_->server.chats().chat(group.idOnServer);
        // Looked up by login hash, and admin has to match the requested value: true after a grant,
        // false after a revoke.
        QCOMPARE(onServer->members.value(hashOf(logins.value(member))).admin, set);
    }
    // Only a change of the user's own role is told as such.
    QCOMPARE(myRole.count(), member == QLatin1String("me") && result == 0 ? 1 : 0);
    if (!myRole.isEmpty()) {
        QCOMPARE(myRole.first().at(0).toLongLong(), id);
        QCOMPARE(myRole.first().at(1).value<Role>(), Role::User);
    }
    QVERIFY(!rig.fetching());
}

void TestChatsAdmin::oneAdminChangeAtATime() {
    ChatsRig rig(keys_, true);
    QVERIFY(rig.ready);
    const Group group = makeGroup(rig);
    QVERIFY(group.id != 0);
    QSignalSpy adminResults(rig.model.get(), &ChatsModelInterface::callbackSetChatAdminResult);
    // The first change is still out when the second is asked for, so the second gets 7 at once
    // although it concerns another member. The results read {7, 0}, and the third account stays an
    // administrator.
    rig.model->requestSetChatAdmin(group.id, rig.peer, true);
    rig.model->requestSetChatAdmin(group.id, rig.third, false);
    QCOMPARE(results<CoreApi::SetAdminResult>(adminResults), QList<int>{7});
    QTRY_COMPARE(adminResults.count(), 2);
    QCOMPARE(results<CoreApi::SetAdminResult>(adminResults), (QList<int>{7, 0}));
    QCOMPARE(rig.role(group.id, rig.peer), 0);
    QCOMPARE(rig.role(group.id, rig.third), 0);
    // Free again once answered.
    rig.model->requestSetChatAdmin(group.id, rig.third, false);
    QTRY_COMPARE(adminResults.count(), 3);
    QCOMPARE(results<CoreApi::SetAdminResult>(adminResults).last(), 0);
    // The request refused before goes through now and leaves the third account a plain member, so
    // the refusal left no lock behind.
    QCOMPARE(rig.role(group.id, rig.third), 1);
}

void TestChatsAdmin::singleMember_data() {
    QTest::addColumn<bool>("add");
    QTest::addColumn<QString>("chat");
    QTest::addColumn<quint64>("code");
    QTest::addColumn<int>("result");
    QTest::newRow("add") << true << "group" << quint64(0) << 0;
    // A failed single change reports 3, whatever the server said.
    QTest::newRow("add: no rights") << true << "group" << kNoRights << 3;
    QTest::newRow("add: single chat") << true << "single" << quint64(0) << 6;
    QTest::newRow("add: no chat") << true << "none" << quint64(0) << 1;
    QTest::newRow("remove") << false << "group" << quint64(0) << 0;
    QTest::newRow("remove: no rights") << false << "group" << kNoRights << 3;
    QTest::newRow("remove: chat with oneself") << false << "private" << quint64(0) << 6;
    QTest::newRow("remove: no chat") << false << "none" << quint64(0) << 1;
}

void TestChatsAdmin::singleMember() {
    QFETCH(bool, add);
    QFETCH(QString, chat);
    QFETCH(quint64, code);
    QFETCH(int, result);
    ChatsRig rig(keys_, true);
    QVERIFY(rig.ready);
    const qint64 fay = rig.contacts.addLogin(kFay);
    Group group;
    const qint64 id = chatOfKind(rig, chat, &group);
    QVERIFY(id != 0);
    // Single changes have a command for each direction, while the list requests share
    // kUpdateMembers for both.
    const quint16 command = add ? kAddMember : kRemoveMember;
    if (code != 0) {
        standin_->server.setRequestResult(command, code);
    }
    QSignalSpy addResults(rig.model.get(), &ChatsModelInterface::callbackAddMemberToChatResult);
    QSignalSpy removeResults(rig.model.get(),
                             &ChatsModelInterface::callbackRemoveMemberFromChatResult);
    // The spy expected to fire. The sum of both counts is checked too, so a removal reported as an
    // addition would fail.
    QSignalSpy& answered = add ? addResults : removeResults;
    if (add) {
        rig.model->requestAddMemberToChat(id, {fay, QStringLiteral("Fay")});
    } else {
        rig.model->requestRemoveMemberFromChat(id, rig.peer);
    }
    // None of the group rows breaks a local rule, so each of them reaches the server, including
    // those where the server refuses.
    const bool sent = chat == QLatin1String("group");
    QCOMPARE(rig.fetching(), sent);
    QTRY_COMPARE(answered.count(), 1);
    QCOMPARE(addResults.count() + removeResults.count(), 1);
    QCOMPARE(answered.first().at(0).toLongLong(), id);
    QCOMPARE(results<UpdateResult>(answered), QList<int>{result});
    QCOMPARE(standin_->received(command).size(), sent ? 1 : 0);
    QVERIFY(!rig.fetching());
    if (!sent) {
        return;
    }
    const auto onServer = standin_->server.chats().chat(group.idOnServer);
    if (add) {
        // A new member waits for the invitation to be taken.
        const int expected = result == 0 ? int(Role::PendingUser) : -1;
        // After a refusal -1 is expected: the new member must not show up locally before the
        // server has agreed.
        QCOMPARE(rig.role(id, fay), expected);
        QCOMPARE(storedRole(rig, id, fay), expected);
        QCOMPARE(onServer->members.contains(hashOf(kFay)), result == 0);
        if (result == 0) {
            CoreApi::ChatMemberInfo info;
            QCOMPARE(rig.model->getChatMemberInfo(id, fay, info), 0);
            // The description given with the request has to arrive on both sides, in the model
            // here and on the server below.
            QCOMPARE(info.description, QStringLiteral("Fay"));
            QCOMPARE(onServer->members.value(hashOf(kFay)).description, QByteArray("Fay"));
        }
    } else {
        // A refused removal keeps the peer with the role from makeGroup. Locally and on the server
        // he must be either gone or still there, in step with the result.
        const int expected = result == 0 ? -1 : int(Role::User);
        QCOMPARE(rig.role(id, rig.peer), expected);
        QCOMPARE(storedRole(rig, id, rig.peer), expected);
        QCOMPARE(onServer->members.contains(hashOf(kOther)), result != 0);
    }
}

void TestChatsAdmin::membersAsAList() {
    ChatsRig rig(keys_, true);
    QVERIFY(rig.ready);
    const qint64 fay = rig.contacts.addLogin(kFay);
    const qint64 gus = rig.contacts.addLogin(kGus);
    const qint64 hal = rig.contacts.addLogin(kHal);
    const Group group = makeGroup(rig);
    QVERIFY(group.id != 0);
    MembersLog log(rig.model.get());

    // Three members in one request; each told once it is in, then the delegate.
    rig.model->requestAddMembersToChatV3(
        group.id, {{fay, QStringLiteral("Fay")}, {gus, QStringLiteral("Gus")}, {hal, QString()}},
        log.delegate());
    QVERIFY(rig.fetching());
    // Four lines are three members and one delegate call. The delegate has to come last, so that
    // its caller finds the members already in place.
    QTRY_COMPARE(log.lines.size(), 4);
    QCOMPARE(log.lines, (QStringList{"add 0", "add 0", "add 0", "delegate 0"}));
    QCOMPARE(standin_->received(kUpdateMembers).size(), 1);
    // The list must not be broken up into single additions.
    QCOMPARE(standin_->received(kAddMember).size(), 0);
    // Counts the stored rows with role 3. The three members from makeGroup have other roles, so
    // only the new ones are counted.
    QCOMPARE(rig.scalar(QStringLiteral("SELECT COUNT(*) FROM ChatUsers WHERE chatId = %1 AND "
                                       "role = 3")
                            .arg(group.id))
                 .toInt(),
             3);
    for (const qint64 contact : {fay, gus, hal}) {
        QCOMPARE(rig.role(group.id, contact), int(Role::PendingUser));
    }
    CoreApi::ChatMemberInfo info;
    QCOMPARE(rig.model->getChatMemberInfo(group.id, gus, info), 0);
    QCOMPARE(info.description, QStringLiteral("Gus"));
    // The user, the peer and the third account plus three new ones make six. The removal of two
    // below brings it to four.
    QCOMPARE(standin_->server.chats().chat(group.idOnServer)->members.size(), 6);
    QVERIFY(!rig.fetching());

    // Two out in one request.
    log.lines.clear();
    // Takes out a full member and a pending one in the same request, so the list is not limited to
    // one kind.
    rig.model->requestRemoveMembersFromChatV2(group.id, {rig.peer, gus}, log.delegate());
    QTRY_COMPARE(log.lines.size(), 3);
    QCOMPARE(log.lines, (QStringList{"remove 0", "remove 0", "delegate 0"}));
    QCOMPARE(rig.role(group.id, rig.peer), -1);
    QCOMPARE(storedRole(rig, group.id, gus), -1);
    QCOMPARE(standin_->server.chats().chat(group.idOnServer)->members.size(), 4);

    // Several lists may be out at once; a refused one passes the server's value on and changes
    // nothing.
    log.lines.clear();
    // This one planted answer serves both requests below, as it stays in force until cleared.
    standin_->server.setRequestResult(kUpdateMembers, kNoRights);
    rig.model->requestRemoveMembersFromChatV2(group.id, {fay}, log.delegate());
    rig.model->requestAddMembersToChatV3(group.id, {{gus, QString()}}, log.delegate());
    // Only the two delegate lines come: a refused list tells nothing about single members. Fay
    // stays pending and Gus stays out.
    QTRY_COMPARE(log.lines.size(), 2);
    QCOMPARE(log.lines, (QStringList{"delegate 3", "delegate 3"}));
    QCOMPARE(rig.role(group.id, fay), int(Role::PendingUser));
    QCOMPARE(rig.role(group.id, gus), -1);
    QVERIFY(!rig.fetching());
}

// pending tells whether the member had yet to accept when he was removed, asAList whether he is
// removed by the list request, and addedAgain whether he is invited anew before the notice comes.
void TestChatsAdmin::lateAcceptOfARemovedMember_data() {
    QTest::addColumn<bool>("pending");
    QTest::addColumn<bool>("asAList");
    QTest::addColumn<bool>("addedAgain");
    QTest::newRow("pending, removed alone") << true << false << false;
    QTest::newRow("pending, removed in a list") << true << true << false;
    QTest::newRow("pending, added again") << true << false << true;
    // Nothing of his is still on its way: an acceptance now means he joined again.
    QTest::newRow("accepted before") << false << false << false;
}

// A pending member accepted the invitation before the user removed him, and the notice of it
// comes after the server's answer to the removal: it must not bring him back. A second one is
// his joining again.
void TestChatsAdmin::lateAcceptOfARemovedMember() {
    QFETCH(bool, pending);
    QFETCH(bool, asAList);
    QFETCH(bool, addedAgain);
    ChatsRig rig(keys_, true);
    QVERIFY(rig.ready);
    const Group group = makeGroup(rig);
    QVERIFY(group.id != 0);
    // Fay is invited below and is still pending when removed. The peer is a full member from
    // makeGroup, so no acceptance of his can be outstanding.
    const QString login = pending ? kFay : kOther;
    const qint64 member = pending ? rig.contacts.addLogin(kFay) : rig.peer;
    MembersLog log(rig.model.get());
    if (pending) {
        rig.model->requestAddMemberToChat(group.id, {member, QString()});
        // The invitation has to be confirmed before the removal is asked for, or he would not be a
        // pending member yet.
        QTRY_COMPARE(log.lines, QStringList{"add 0"});
        QCOMPARE(rig.role(group.id, member), int(Role::PendingUser));
        log.lines.clear();
    }
    if (asAList) {
        rig.model->requestRemoveMembersFromChatV2(group.id, {member}, log.delegate());
        QTRY_COMPARE(log.lines, (QStringList{"remove 0", "delegate 0"}));
    } else {
        rig.model->requestRemoveMemberFromChat(group.id, member);
        QTRY_COMPARE(log.lines, QStringList{"remove 0"});
    }
    if (addedAgain) {
        rig.model->requestAddMemberToChat(group.id, {member, QString()});
        QTRY_COMPARE(log.lines.size(), 2);
        QCOMPARE(log.lines.last(), QStringLiteral("add 0"));
    }
    // Created after the setup, so that it counts only what the emitted notices cause.
    QSignalSpy joined(rig.model.get(), &ChatsModelInterface::callbackMemberJoined);
    // Plays the server's notice by emitting it directly. The checks follow with no wait, so the
    // model has to handle it inside the emit.
    const auto accepted = [&] {
        emit rig.serviceMessages->callbackUserJoined(group.idOnServer, hashOf(login),
                                                     QDateTime::currentDateTimeUtc());
    };
    accepted();
    // The notice is ignored only for a member removed while pending and not invited again. With a
    // new invitation the acceptance can belong to that one, so it has to count, and he ends as a
    // full member.
    const bool dropped = pending && !addedAgain;
    QCOMPARE(joined.size(), dropped ? 0 : 1);
    QCOMPARE(rig.role(group.id, member), dropped ? -1 : int(Role::User));
    QCOMPARE(storedRole(rig, group.id, member), dropped ? -1 : int(Role::User));
    if (dropped) {
        // The removal excuses one notice only. If the model went on ignoring him, he could never
        // be seen joining again.
        accepted();
        QCOMPARE(joined.size(), 1);
        QCOMPARE(rig.role(group.id, member), int(Role::User));
    }
}

// The list requests report a chat that is not a group as 7, where the single requests in
// singleMember report 6. The two result enums must not be mixed up.
void TestChatsAdmin::memberListRefusals_data() {
    QTest::addColumn<bool>("add");
    QTest::addColumn<QString>("chat");
    QTest::addColumn<int>("result");
    QTest::newRow("add: no chat") << true << "none" << 1;
    QTest::newRow("add: single chat") << true << "single" << 7;
    QTest::newRow("remove: no chat") << false << "none" << 1;
    QTest::newRow("remove: chat with oneself") << false << "private" << 7;
}

void TestChatsAdmin::memberListRefusals() {
    QFETCH(bool, add);
    QFETCH(QString, chat);
    QFETCH(int, result);
    ChatsRig rig(keys_, true);
    QVERIFY(rig.ready);
    const qint64 id = chatOfKind(rig, chat);
    QVERIFY(id != 0);
    MembersLog log(rig.model.get());
    if (add) {
        rig.model->requestAddMembersToChatV3(id, {{rig.third, QString()}}, log.delegate());
    } else {
        rig.model->requestRemoveMembersFromChatV2(id, {rig.peer}, log.delegate());
    }
    QTRY_COMPARE(log.lines.size(), 1);
    // The delegate line has to be the only one, so a refused list emits no signal for the members
    // in it.
    QCOMPARE(log.lines, QStringList{QStringLiteral("delegate %1").arg(result)});
    QVERIFY(standin_->received(kUpdateMembers).isEmpty());
    QVERIFY(!rig.fetching());
}

// sent is a column of its own because result doesn't decide it: a plain member and a refusal by
// the server both give 2, but only the second goes out. myRole has no effect in the rows without a
// group.
void TestChatsAdmin::closeChat_data() {
    QTest::addColumn<QString>("chat");
    QTest::addColumn<int>("myRole");
    QTest::addColumn<quint64>("code");
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("sent");
    QTest::newRow("by an administrator") << "group" << int(Role::Admin) << quint64(0) << 0 << true;
    QTest::newRow("channel") << "channel" << int(Role::Admin) << quint64(0) << 0 << true;
    QTest::newRow("by a member") << "group" << int(Role::User) << quint64(0) << 2 << false;
    QTest::newRow("server: no rights") << "group" << int(Role::Admin) << kNoRights << 2 << true;
    QTest::newRow("single chat") << "single" << 0 << quint64(0) << 3 << false;
    QTest::newRow("no chat") << "none" << 0 << quint64(0) << 1 << false;
}

void TestChatsAdmin::closeChat() {
    QFETCH(QString, chat);
    QFETCH(int, myRole);
    QFETCH(quint64, code);
    QFETCH(int, result);
    QFETCH(bool, sent);
    ChatsRig rig(keys_, true);
    QVERIFY(rig.ready);
    Group group;
    qint64 id = 0;
    // chatOfKind doesn't know "channel" and would return its unknown id for it, and it can't set
    // the user's role either, so groups and channels are made here.
    if (chat == QLatin1String("group") || chat == QLatin1String("channel")) {
        group = makeGroup(
            rig, Role(myRole),
            chat == QLatin1String("group") ? CoreApi::ChatType::Group : CoreApi::ChatType::Channel);
        id = group.id;
    } else {
        id = chatOfKind(rig, chat);
    }
    QVERIFY(id != 0);
    if (code != 0) {
        standin_->server.setRequestResult(kClose, code);
    }
    QSignalSpy closed(rig.model.get(), &ChatsModelInterface::callbackChatClosedResult);
    QSignalSpy myRoleChanged(rig.model.get(), &ChatsModelInterface::callbackMyChatRoleChanged);
    rig.model->requestCloseChat(id);
    QCOMPARE(rig.fetching(), sent);
    QTRY_COMPARE(closed.count(), 1);
    QCOMPARE(closed.first().at(0).toLongLong(), id);
    QCOMPARE(results<CoreApi::CloseChatResult>(closed), QList<int>{result});
    QCOMPARE(standin_->received(kClose).size(), sent ? 1 : 0);
    // The user's own role changes only when the chat was really closed, so a refusal must not emit
    // this signal.
    QCOMPARE(myRoleChanged.count(), result == 0 ? 1 : 0);
    if (sent) {
        // Closed for the user: excluded, the chat and its description kept.
        const int roleAfter = result == 0 ? int(Role::Excluded) : myRole;
        // A refused close leaves the role from the data row, which shows that the user is not
        // excluded before the answer comes.
        QCOMPARE(rig.role(id, rig.me), roleAfter);
        QCOMPARE(storedRole(rig, id, rig.me), roleAfter);
        QVERIFY(rig.model->isChatExist(id));
        QCOMPARE(standin_->server.chats().chat(group.idOnServer)->closed, result == 0);
    }
    if (result == 0) {
        QCOMPARE(myRoleChanged.first().at(1).value<Role>(), Role::Excluded);
    }
    QVERIFY(!rig.fetching());
}

// A single chat and an unknown chat both give 1 here, unlike in the other operations, which tell
// the two apart.
void TestChatsAdmin::leaveChat_data() {
    QTest::addColumn<QString>("chat");
    QTest::addColumn<quint64>("code");
    QTest::addColumn<int>("result");
    QTest::newRow("group") << "group" << quint64(0) << 0;
    QTest::newRow("server: last administrator") << "group" << kLastAdmin << 2;
    QTest::newRow("single chat") << "single" << quint64(0) << 1;
    QTest::newRow("no chat") << "none" << quint64(0) << 1;
}

void TestChatsAdmin::leaveChat() {
    QFETCH(QString, chat);
    QFETCH(quint64, code);
    QFETCH(int, result);
    ChatsRig rig(keys_, true);
    QVERIFY(rig.ready);
    Group group;
    const qint64 id = chatOfKind(rig, chat, &group);
    QVERIFY(id != 0);
    if (code != 0) {
        standin_->server.setRequestResult(kLeave, code);
    }
    const bool sent = chat == QLatin1String("group");
    QSignalSpy left(rig.model.get(), &ChatsModelInterface::callbackLeaveChatResult);
    // Tells that the model dropped the chat. It has to come exactly when leaving succeeded.
    QSignalSpy removed(rig.model.get(), &ChatsModelInterface::chatRemovedInternal);
    rig.model->requestLeaveChat(id);
    QCOMPARE(rig.fetching(), sent);
    QTRY_COMPARE(left.count(), 1);
    QCOMPARE(left.first().at(0).toLongLong(), id);
    QCOMPARE(results<CoreApi::LeaveChatResult>(left), QList<int>{result});
    QCOMPARE(standin_->received(kLeave).size(), sent ? 1 : 0);
    QCOMPARE(removed.count(), result == 0 ? 1 : 0);
    // The unknown chat is left out because the check ties existence to failure: its result is 1,
    // yet it never existed.
    if (chat != QLatin1String("none")) {
        QCOMPARE(rig.model->isChatExist(id), result != 0);
        QCOMPARE(rig.column(id, "id").isNull(), result == 0);
    }
    if (sent) {
        // After a refusal the user has to be a member on both sides still, so the local chat must
        // not go before the server's answer.
        QCOMPARE(standin_->server.chats().chat(group.idOnServer)->members.contains(hashOf(kLogin)),
                 result != 0);
    }
    QVERIFY(!rig.fetching());
}

// Unlike leaving, a plain delete works for a chat that is not a group. Deleting for all needs
// someone else in the chat, so the chat with oneself is refused with 1.
void TestChatsAdmin::deleteChat_data() {
    QTest::addColumn<bool>("forAll");
    QTest::addColumn<QString>("chat");
    QTest::addColumn<int>("result");
    QTest::newRow("group") << false << "group" << 0;
    QTest::newRow("chat with oneself") << false << "private" << 0;
    QTest::newRow("no chat") << false << "none" << 1;
    QTest::newRow("for all: group") << true << "group" << 0;
    QTest::newRow("for all: single chat") << true << "single" << 0;
    QTest::newRow("for all: chat with oneself") << true << "private" << 1;
    QTest::newRow("for all: no chat") << true << "none" << 1;
}

void TestChatsAdmin::deleteChat() {
    QFETCH(bool, forAll);
    QFETCH(QString, chat);
    QFETCH(int, result);
    ChatsRig rig(keys_, true);
    QVERIFY(rig.ready);
    Group group;
    const qint64 id = chatOfKind(rig, chat, &group);
    QVERIFY(id != 0);
    // Each of the two operations has its own result signal, so the spy is attached to the one that
    // belongs to the row.
    QSignalSpy deleted(rig.model.get(), forAll
                                            ? &ChatsModelInterface::callbackChatDeletedForAllResult
                                            : &ChatsModelInterface::callbackChatDeletedResult);
    QSignalSpy removed(rig.model.get(), &ChatsModelInterface::chatRemovedInternal);
    if (forAll) {
        rig.model->requestDeleteChatForAll(id);
    } else {
        rig.model->requestDeleteChat(id);
    }
    // Answered at once: the server hears of it when it can.
    QCOMPARE(deleted.count(), 1);
    QCOMPARE(deleted.first().at(0).toLongLong(), id);
    QCOMPARE(results<CoreApi::DeleteChatResult>(deleted), QList<int>{result});
    QCOMPARE(removed.count(), result == 0 ? 1 : 0);
    // As in leaveChat, the unknown chat can't be checked this way: it is refused, but it doesn't
    // exist either.
    if (chat != QLatin1String("none")) {
        QCOMPARE(rig.model->isChatExist(id), result != 0);
        QCOMPARE(rig.column(id, "id").isNull(), result == 0);
    }
    if (chat == QLatin1String("group")) {
        const quint16 command = forAll ? kDeleteForAll : kDelete;
        QTRY_COMPARE(standin_->received(command).size(), 1);
        if (forAll) {
            QTRY_VERIFY(!standin_->server.chats().chat(group.idOnServer));
        } else {
            QTRY_VERIFY(
                !standin_->server.chats().chat(group.idOnServer)->members.contains(hashOf(kLogin)));
        }
    } else if (result != 0) {
        // A refusal must send nothing, and the short wait lets a request sent by mistake arrive
        // before the log is read.
        QTest::qWait(50);
        QVERIFY(standin_->received(kDelete).isEmpty());
        QVERIFY(standin_->received(kDeleteForAll).isEmpty());
    }
}

void TestChatsAdmin::lateLoginNoticeSendsNoDeleteAgain_data() {
    QTest::addColumn<bool>("forAll");
    QTest::newRow("delete") << false;
    QTest::newRow("delete for all") << true;
}

void TestChatsAdmin::lateLoginNoticeSendsNoDeleteAgain() {
    QFETCH(bool, forAll);
    ChatsRig rig(keys_, true);
    QVERIFY(rig.ready);
    const Group group = makeGroup(rig);
    QVERIFY(group.id != 0);
    // The server's answer is read on the connection's thread; its result waits here, unhandled.
    FrontendConnectionInterface* connection = rig.client.connection.get();
    // Released on the connection's thread by the direct connection below. Captured by reference,
    // so the watch must be gone before this goes out of scope.
    QSemaphore answered;
    const QMetaObject::Connection watch =
        connect(connection,
                forAll ? &FrontendConnectionInterface::callbackDeleteChatForAllResult
                       : &FrontendConnectionInterface::callbackDeleteGroupChatResult,
                connection, [&answered] { answered.release(); }, Qt::DirectConnection);
    if (forAll) {
        rig.model->requestDeleteChatForAll(group.id);
    } else {
        rig.model->requestDeleteChat(group.id);
    }
    // Blocks this thread without running its event loop, so a result queued for it stays
    // undelivered. A QTRY check would run the loop and deliver the result, and the situation under
    // test would be gone.
    QVERIFY(answered.tryAcquire(1, 10000));
    disconnect(watch);
    // The login's notice reaches the server API only now, as it can on a busy machine: the
    // connection posts it to each receiver in turn, and the request went out in between.
    QVERIFY(QMetaObject::invokeMethod(
        rig.api.get(), "onConnectionStateChanged", Qt::DirectConnection,
        Q_ARG(FrontendConnectionInterface::ConnectionState,
              FrontendConnectionInterface::LoggedInByCertificate)));
    // Anything the notice sent is on the stream before this.
    rig.api->requestUpdateChatName(group.idOnServer, group.id, QStringLiteral("After"));
    // The rename serves as a marker: requests arrive in the order sent, so once it is in the log a
    // second delete sent before it would be there too. No fixed wait is needed.
    QTRY_COMPARE(standin_->received(kUpdateName).size(), 1);
    QCOMPARE(standin_->received(forAll ? kDeleteForAll : kDelete).size(), 1);
}

void TestChatsAdmin::deletedByItsAdmin() {
    // Built with false, unlike the rigs of the other tests; the model is driven here purely by
    // emitted service messages.
    ChatsRig rig(keys_, false);
    QVERIFY(rig.ready);
    const Group group = makeGroup(rig);
    QVERIFY(group.id != 0);
    QSignalSpy gone(rig.model.get(), &ChatsModelInterface::callbackChatClosedAndDeleted);
    // Notices with an unknown server id, or with 0, must not touch the group. They come first,
    // while the chat still exists, so a wrong match would show.
    emit rig.serviceMessages->callbackGroupChatDeletedByAdminServiceMessage(group.idOnServer + 1);
    emit rig.serviceMessages->callbackGroupChatDeletedByAdminServiceMessage(0);
    QCOMPARE(gone.count(), 0);
    QVERIFY(rig.model->isChatExist(group.id));

    emit rig.serviceMessages->callbackGroupChatDeletedByAdminServiceMessage(group.idOnServer);
    QCOMPARE(gone.count(), 1);
    QCOMPARE(gone.first().at(0).toLongLong(), group.id);
    // The chat has to be gone from the model, from the table and from the lookup by server id,
    // where the 1 from getChatId means that nothing was found.
    QVERIFY(!rig.model->isChatExist(group.id));
    QVERIFY(rig.column(group.id, "id").isNull());
    qint64 found = 0;
    QCOMPARE(rig.model->getChatId(group.idOnServer, found), 1);
}

void TestChatsAdmin::muteChanges() {
    ChatsRig rig(keys_, true);
    QVERIFY(rig.ready);
    const Group group = makeGroup(rig);
    QVERIFY(group.id != 0);
    QSignalSpy changed(rig.model.get(), &ChatsModelInterface::callbackChatMuteChanged);

    // Muted on another device: taken in, nothing sent back.
    emit rig.serviceMessages->callbackGroupChatMuteChanged(group.id, true);
    // No chat has this id, so the notice must be dropped: the count stays at one, from the notice
    // for the group.
    emit rig.serviceMessages->callbackGroupChatMuteChanged(4242, true);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().at(0).toLongLong(), group.id);
    bool muted = false;
    QCOMPARE(rig.model->getChatMuted(group.id, muted), 0);
    QVERIFY(muted);
    // The mute flag is the lowest bit of the options column, so the test masks it and leaves the
    // other bits out of the comparison.
    QCOMPARE(rig.column(group.id, "options").toInt() & 1, 1);
    // If a change taken in from another device were sent on, the devices would keep telling each
    // other about the same change.
    QVERIFY(rig.serviceMessages->mutedSent.isEmpty());

    // Unmuted here: the server and the other devices hear of it.
    QVERIFY(rig.model->setChatMuted(group.id, false));
    QCOMPARE(changed.count(), 2);
    // Only the change made here is announced. It carries the server's id of the chat, while the
    // incoming notice above was given the local one.
    QCOMPARE(rig.serviceMessages->mutedSent,
             (QList<QPair<qint64, bool>>{qMakePair(group.idOnServer, false)}));
    QTRY_COMPARE(standin_->received(kSetMute).size(), 1);
    QCOMPARE(rig.column(group.id, "options").toInt() & 1, 0);
}

// Any answer from the server other than success is expected as 2; 1 means that the model doesn't
// know the chat and sends nothing.
void TestChatsAdmin::joinLink_data() {
    QTest::addColumn<QString>("chat");
    QTest::addColumn<quint64>("code");
    QTest::addColumn<int>("result");
    QTest::newRow("group") << "group" << quint64(0) << 0;
    QTest::newRow("server refuses") << "group" << kServerOther << 2;
    QTest::newRow("no chat") << "none" << quint64(0) << 1;
}

void TestChatsAdmin::joinLink() {
    QFETCH(QString, chat);
    QFETCH(quint64, code);
    QFETCH(int, result);
    ChatsRig rig(keys_, true);
    QVERIFY(rig.ready);
    Group group;
    const qint64 id = chatOfKind(rig, chat, &group);
    QVERIFY(id != 0);
    if (code != 0) {
        standin_->server.setRequestResult(kShortUrl, code);
    }
    QSignalSpy links(rig.model.get(), &ChatsModelInterface::callbackJoinUrlResult);
    rig.model->requestChatJoinUrl(id);
    QTRY_COMPARE(links.count(), 1);
    QCOMPARE(links.first().at(0).toLongLong(), id);
    QCOMPARE(results<CoreApi::ChatJoinUrlResult>(links), QList<int>{result});
    // The third argument of the signal is the link. It has to be empty after a failure, so a
    // receiver can't mistake an old or partial link for a valid one.
    const QString url = links.first().at(2).toString();
    if (result == 0) {
        QCOMPARE(url.toUtf8(), standin_->server.chats().chat(group.idOnServer)->shortUrl);
        QVERIFY(url.startsWith(QLatin1String("https://nuvaro.test/c/")));
    } else {
        QVERIFY(url.isEmpty());
    }
    QCOMPARE(standin_->received(kShortUrl).size(), chat == QLatin1String("group") ? 1 : 0);
}

// Runs the tests with a QCoreApplication, which gives the event loop that signals and QTRY checks
// need without a display. The moc file has to be included below because the Q_OBJECT class is
// declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestChatsAdmin)
#include "tst_chatsadmin.moc"
