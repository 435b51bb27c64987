#include <QAbstractItemModelTester>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "chatpresenterfixture.h"
#include "logcapture.h"
#include "models/chatcontactlistmodel.h"
#include "oversizedimages.h"
#include "services/applinkservice.h"
#include "standin/frontendchats.h"

// The chat presenter's membership and administration over a real core signed in to the stand-in
// as anna, the peer program as bert: the members model, leaving with and without another
// administrator, the result texts, renaming with an avatar, and a group bert made, where anna is
// a plain member, and a channel bert made, which anna reads until he makes her an admin. The
// steps share one core and run in order.

using namespace presentertest;

namespace {

using Role = Chat::ContactRole;
using Roles = ContactListModelRoles;

// Chats and contacts made up in the repositories' caches; the core knows none of them.
constexpr qint64 kMadeUpGroup = 7710000;
constexpr qint64 kMadeUpChannel = 7710001;
constexpr qint64 kMadeUpSingle = 7710002;
// The chat that no presenter here is bound to. Signals sent for it show that a presenter leaves
// another chat's news alone.
constexpr qint64 kMadeUpOther = 7710003;
// Members known by id alone: the tests put them into a member list and find them again through
// ContactIdRole.
constexpr qint64 kMemberA = 7810001;
constexpr qint64 kMemberB = 7810002;
constexpr qint64 kMemberC = 7810003;

// Compared as a whole string with what leaveChat() reports, so a change of wording in the
// presenter has to be made here too. It is a different text from the one for LastAdminError in
// resultTexts_data(), which belongs to an answer that comes back after a leave was sent.
const QString kOnlyAdminGroup = QStringLiteral(
    "You can't leave group because you're the only administrator. You should make other user "
    "administrator or delete group.");
const QString kOnlyAdminChannel = QStringLiteral(
    "You can't leave channel because you're the only administrator. You should make other user "
    "administrator or delete channel.");

}  // namespace

// Qt Test runs the private slots in the order of their declaration, so moving a slot changes what
// the later ones find. The tests on made-up chats set their chat up anew and can stand anywhere;
// those using crew_ depend on the steps before them.
class TestChatPresenterMembers : public ChatPresenterFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { stopClient(); }
    void cleanup();

    void membersChangeBeforeTheModelWasRead();
    void membersChangeAddsAndPromotes();
    void onlyAdministratorOfAChannel();
    void resultTexts_data();
    void resultTexts();
    void closedAndDeletedNotices();
    void renameWithAvatar();
    void pictureGivingNoAvatarKeepsTheGroups();
    void membershipOverTheStandin();
    void onlyAdministratorLeaves();
    void plainMemberOfThePeersGroup();
    void subscriberOfThePeersChannel();

private:
    QSharedPointer<Chat> madeUp(qint64 id, Chat::Type type, const QList<Chat::Member>& members);
    QByteArrayList peerView();

    // The group's id in anna's core, the one a presenter is bound to.
    qint64 crew_ = 0;
    qint64 crewOnServer_ = 0;
};

// Leaves the crew group ready on all three sides: in anna's repository with two members, on the
// server with an id, and in bert's core with anna in it. Later steps read crew_ and crewOnServer_
// without waiting for them again.
void TestChatPresenterMembers::initTestCase() {
    startWithChat();
    // A failed check inside startWithChat() returns from that function only, so the failure has to
    // be asked for here or the setup would go on without a client.
    if (QTest::currentTestFailed()) return;
    // The tests capture lines of their own; captures do not nest.
    log_.reset();
    const auto facade = api_->createChatsManager();
    // The lambda writes crew_ by reference and the next line reads it, so this relies on
    // onCoreThread() returning only after the lambda has run.
    onCoreThread([&] { crew_ = facade->requestCreateGroupChatV2({bertContact_}, "Crew"); });
    QVERIFY(crew_ > 0);
    const QSharedPointer<Chat> crew = loadedChat(crew_);
    QTRY_VERIFY_WITH_TIMEOUT(crew->membersCount() == 2, twocores::kWait);
    // Two members in the list do not yet mean that bert's role has arrived, so the role is waited
    // for by itself.
    QTRY_COMPARE_WITH_TIMEOUT(crew->findMemberById(bertContact_).role, Role::User, 30000);
    // The lambda is called anew on each poll. While the server id is still 0 the && stops before
    // peerView(), so bert is not asked about a group 0; once there is an id, his "ok" tells that
    // his core knows the group and anna in it.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            onCoreThread([&] { crewOnServer_ = facade->getChatIdOnServer(crew_).value; });
            return crewOnServer_ != 0 && peerView().value(0) == "ok";
        }(),
        30000);
}

void TestChatPresenterMembers::cleanup() {
    server_->standin.server.clearRequestResults();
    server_->standin.server.clearFramePlans();
}

// Fills the cached entity for the id and returns it. A presenter bound to the same id works on
// this same object, which is why a test can change the members later through the returned pointer.
// Tests reuse kMadeUpGroup, so type and members are written on each call and nothing depends on
// what an earlier test left. markLoaded() comes last, when the fields are in place.
QSharedPointer<Chat> TestChatPresenterMembers::madeUp(qint64 id, Chat::Type type,
                                                      const QList<Chat::Member>& members) {
    const QSharedPointer<Chat> chat = chats()->getChatById(id);
    chat->setType(type);
    chat->setEncrypted(true);
    chat->setMembers(members);
    chat->markLoaded();
    return chat;
}

// Anna as bert's core sees her in the group.
QByteArrayList TestChatPresenterMembers::peerView() {
    // The peer finds a member by the hash of the login in hex, as contact ids differ from core to
    // core. The first word of the answer is "ok" while anna is in the group; after she has left,
    // the words are "error", "group", "member".
    const QByteArray anna = transfertest::loginHashOf(twocores::kAnna).toHex();
    return twocores::words(peer_.ask("group " + QByteArray::number(crewOnServer_) + ' ' + anna));
}

// ---- The members model -------------------------------------------------------------------------

void TestChatPresenterMembers::membersChangeBeforeTheModelWasRead() {
    // chatMembers() is not called in this test, so the presenter has to pass the change on without
    // anyone having asked for its model.
    madeUp(kMadeUpGroup, Chat::Type::GroupChat,
           {{self_, Role::Admin, {}}, {kMemberA, Role::User, {}}});
    ChatPresenter presenter;
    presenter.setChatId(kMadeUpGroup);
    QSignalSpy members(&presenter, &ChatPresenter::chatMembersChanged);
    QSignalSpy count(&presenter, &ChatPresenter::membersCountChanged);
    QSignalSpy admin(&presenter, &ChatPresenter::adminRightsChanged);
    // The spies count signals but do not tell which came first. Both lambdas draw from one
    // counter: with the members announced first, membersAt becomes 1 and countAt 2. The sizes
    // checked below rule out a second signal that would overwrite either number.
    int order = 0;
    int membersAt = 0;
    int countAt = 0;
    connect(&presenter, &ChatPresenter::chatMembersChanged, this, [&] { membersAt = ++order; });
    connect(&presenter, &ChatPresenter::membersCountChanged, this, [&] { countAt = ++order; });

    // No event loop runs between the emit and the checks, so both signals must come during the
    // emit. The count is announced although the list still has its two members.
    emit chats()->chatMembersChanged(kMadeUpGroup);
    QCOMPARE(members.size(), 1);
    QCOMPARE(count.size(), 1);
    QVERIFY(membersAt < countAt);
    // Anna is an administrator before and after, so her rights are not news.
    QCOMPARE(admin.size(), 0);
    // Another chat's change is not this one's.
    emit chats()->chatMembersChanged(kMadeUpOther);
    QCOMPARE(members.size(), 1);
}

// Follows one model from filling through a mixed change and a removal to unbinding, and checks
// that each change reaches a view as row signals that fit it, not merely that the final contents
// are right.
void TestChatPresenterMembers::membersChangeAddsAndPromotes() {
    const QSharedPointer<Chat> chat =
        madeUp(kMadeUpGroup, Chat::Type::GroupChat,
               {{self_, Role::Admin, {}}, {kMemberA, Role::User, {}}, {kMemberB, Role::User, {}}});
    ChatPresenter presenter;
    presenter.setChatId(kMadeUpGroup);
    QAbstractItemModel* model = presenter.chatMembers();
    QVERIFY(model);
    // The presenter is the model's QObject parent and deletes it with itself, so a view must not
    // use the model after the presenter is gone. A second call gives the same model, not a new
    // one.
    QCOMPARE(model->parent(), &presenter);
    QCOMPARE(presenter.chatMembers(), model);
    // Checks the model's signals and indexes against the rules of QAbstractItemModel at each
    // change and reports a breach as a test failure.
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(), 3, twocores::kWait);
    // The rows can be there before the model has finished setting up. The spies are created after
    // this point so that signals of the first filling are not counted as changes.
    QTRY_VERIFY(static_cast<AbstractContactListModel*>(model)->isInitialized());

    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
    // Ids read as the rows stand when each change is announced.
    QStringList roleChanges;
    // Qt lets an empty role list mean that any role may have changed, so such a signal counts as a
    // role change too. Signals that name only other roles, a contact's name for instance, are
    // passed over.
    connect(
        model, &QAbstractItemModel::dataChanged, this,
        [&](const QModelIndex& from, const QModelIndex& to, const QVector<int>& roles) {
            if (!roles.isEmpty() && !roles.contains(Roles::ChatContactRole)) return;
            for (int row = from.row(); row <= to.row(); ++row) {
                roleChanges << QString::number(
                    model->data(model->index(row, 0), Roles::ContactIdRole).value<Int64>().value());
            }
        });
    // From anna as admin with A and B as users to the same three with A as admin, plus C: one
    // insertion and one role change are expected, and no removal.
    chat->setMembers({{self_, Role::Admin, {}},
                      {kMemberA, Role::Admin, {}},
                      {kMemberB, Role::User, {}},
                      {kMemberC, Role::User, {}}});
    emit chats()->chatMembersChanged(kMadeUpGroup);
    QCOMPARE(inserted.size(), 1);
    QCOMPARE(removed.size(), 0);
    QCOMPARE(model->rowCount(), 4);
    // Exactly one id: announcing the whole range as changed would add anna's and B's ids to the
    // list, and a view would redraw rows that did not change.
    QCOMPARE(roleChanges, QStringList{QString::number(kMemberA)});
    // Searches by id because the test does not fix the order of the rows. An id without a row
    // gives UnknownRole, which fails the comparisons below instead of passing for a member.
    const auto roleOf = [&](qint64 id) {
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, 0);
            if (model->data(index, Roles::ContactIdRole).value<Int64>().value() == id)
                return Role(model->data(index, Roles::ChatContactRole).toInt());
        }
        return Role::UnknownRole;
    };
    QCOMPARE(roleOf(kMemberA), Role::Admin);
    QCOMPARE(roleOf(kMemberC), Role::User);

    // A member gone leaves its row.
    chat->setMembers({{self_, Role::Admin, {}}, {kMemberC, Role::User, {}}});
    // A and B go in one announcement, taking the model from four rows to two.
    emit chats()->chatMembersChanged(kMadeUpGroup);
    QCOMPARE(model->rowCount(), 2);

    // Unbinding empties the model.
    presenter.setChatId(0);
    // The pointer is still good after unbinding, since the presenter keeps the model and only
    // takes its rows away.
    QCOMPARE(model->rowCount(), 0);
}

// ---- Leaving -----------------------------------------------------------------------------------

void TestChatPresenterMembers::onlyAdministratorOfAChannel() {
    // Two members and one administrator, anna herself: the case in which leaving must be refused.
    // The type decides between the channel and the group wording.
    madeUp(kMadeUpChannel, Chat::Type::Channel,
           {{self_, Role::Admin, {}}, {kMemberA, Role::User, {}}});
    ChatPresenter presenter;
    presenter.setChatId(kMadeUpChannel);
    QVERIFY(presenter.hasAdminRights());
    QSignalSpy errors(&presenter, &ChatPresenter::chatActionError);
    presenter.leaveChat();
    // Checked right after the call, with no event loop in between: the presenter refuses from the
    // member list it has, without an answer from the core.
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.first().first().toString(), kOnlyAdminChannel);
}

// ---- Result texts ------------------------------------------------------------------------------

void TestChatPresenterMembers::resultTexts_data() {
    // Each row names a repository signal, the number sent with it, the warning logged and the text
    // shown. The number is a plain int because each signal has its own enum: 2 is
    // InsufficientPrivileges for "close", LastAdminError for "leave" and UnknownError for
    // "delete". The %1 in the warning stays open until resultTexts() puts the chat id in.
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("signal");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("logged");
    QTest::addColumn<QString>("text");

    const int group = int(Chat::Type::GroupChat);
    const int channel = int(Chat::Type::Channel);
    const int single = int(Chat::Type::SingleChat);
    QTest::newRow("close, group, network") << group << "close" << 4
                                           << "onCloseGroupResult Close group error! Chat ID: %1 "
                                              "Result: NetworkError"
                                           << "Close group failed. Network error.";
    // Only the warning names the missing rights; the user gets the general text. For closing, the
    // network error of the row above has words of its own.
    QTest::newRow("close, channel, rights")
        << channel << "close" << 2
        << "onCloseGroupResult Close group error! Chat ID: %1 Result: InsufficientPrivileges"
        << "Close channel failed. Try again later.";
    QTest::newRow("leave, channel, last admin")
        << channel << "leave" << 2
        << "onLeaveGroupResult Leave group error! Chat ID: %1 Result: LastAdminError"
        << "Select a new channel administrator to leave the channel";
    QTest::newRow("leave, group, unknown")
        << group << "leave" << 3
        << "onLeaveGroupResult Leave group error! Chat ID: %1 Result: UnknownError"
        << "Leave group failed. Try again later.";
    QTest::newRow("leave, channel, network")
        << channel << "leave" << 4
        << "onLeaveGroupResult Leave group error! Chat ID: %1 Result: NetworkError"
        << "Leave channel failed. Network error.";
    // 42 matches no enumerator. The warning then shows the value as invalid and the text is empty,
    // but the error signal still comes once, so a receiver must cope with an empty text.
    QTest::newRow("leave, no name") << group << "leave" << 42
                                    << "onLeaveGroupResult Leave group error! Chat ID: %1 Result: "
                                       "::CoreApi::LeaveChatResult(<Invalid>)"
                                    << "";
    // Missing rights have one text for every kind of chat, whereas closing and leaving put the
    // chat's kind into theirs.
    QTest::newRow("admin, rights") << group << "admin" << 3
                                   << "onSetChatAdminResult Set admin error! Chat ID: %1 Result: "
                                      "InsufficientPrivileges"
                                   << "Not enough rights.";
    QTest::newRow("admin, pending")
        << channel << "admin" << 7
        << "onSetChatAdminResult Set admin error! Chat ID: %1 Result: Pending"
        << "Set Admin failed. Try again later.";
    QTest::newRow("admin, network")
        << group << "admin" << 6
        << "onSetChatAdminResult Set admin error! Chat ID: %1 Result: NetworkError"
        << "Set Admin failed. Network error.";
    QTest::newRow("delete, channel") << channel << "delete" << 2
                                     << "onDeleteChatResult Delete chat failed! Chat ID: %1 "
                                        "Result: UnknownError"
                                     << "Delete group failed. Try again later.";
    QTest::newRow("delete, group, invalid id")
        << group << "delete" << 1
        << "onDeleteChatResult Delete chat failed! Chat ID: %1 Result: InvalidId"
        << "Delete group failed. Try again later.";
    QTest::newRow("delete, single") << single << "delete" << 1
                                    << "onDeleteChatResult Delete chat failed! Chat ID: %1 "
                                       "Result: InvalidId"
                                    << "Delete chat failed. Try again later.";
    // This signal carries a bool instead of a code, so the 0 here is not read and the warning has
    // no result in it.
    QTest::newRow("clear") << group << "clear" << 0
                           << "onClearHistoryResult Clear history failed! Chat ID: %1"
                           << "Clear history failed. Try again later.";
}

// The repository's answers as the presenter turns them into texts and warnings.
void TestChatPresenterMembers::resultTexts() {
    QFETCH(int, type);
    QFETCH(QString, signal);
    QFETCH(int, result);
    QFETCH(QString, logged);
    QFETCH(QString, text);

    const QSharedPointer<Chat> chat =
        madeUp(kMadeUpGroup, Chat::Type(type), {{self_, Role::Admin, {}}});
    ChatPresenter presenter;
    presenter.setChatId(kMadeUpGroup);
    QSignalSpy errors(&presenter, &ChatPresenter::chatActionError);
    // Taken from the repository but bound to no presenter, it stands for an answer that belongs to
    // another open chat.
    const QSharedPointer<Chat> other = chats()->getChatById(kMadeUpOther);

    // Warnings of the default category.
    testlog::LogCapture log("default");
    // The same answer is sent for no chat, for another chat and for the bound one. Only the last
    // may be reported, so one error must come out of three emits; a null chat must not be
    // dereferenced on the way.
    for (const QSharedPointer<Chat>& target : {QSharedPointer<Chat>(), other, chat}) {
        if (signal == "close") {
            emit chats()->closeGroupResult(target, CoreApi::CloseChatResult(result));
        } else if (signal == "leave") {
            emit chats()->leaveGroupResult(target, CoreApi::LeaveChatResult(result));
        } else if (signal == "admin") {
            emit chats()->setChatAdminResult(target, CoreApi::SetAdminResult(result));
        } else if (signal == "delete") {
            emit chats()->deleteChatResult(target, CoreApi::DeleteChatResult(result));
        } else {
            // false stands for the failed clearing.
            emit chats()->clearChatMessagesResult(target, false);
        }
    }
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.first().first().toString(), text);
    // The count is taken for the line with the bound chat's id, so a warning about the other chat
    // would not satisfy it.
    QCOMPARE(log.count(logged.arg(kMadeUpGroup)), 1);
}

// Tells apart the two ways a notice can go. For another chat it becomes a deleteChatResult at
// once; for the bound chat the user is told first, and the deletion is held back until
// removeDeletedChat(). The results spy shows it by its size: 1 after the first notice, still 1
// after the second, 2 at the end.
void TestChatPresenterMembers::closedAndDeletedNotices() {
    madeUp(kMadeUpGroup, Chat::Type::GroupChat, {{self_, Role::User, {}}});
    ChatPresenter presenter;
    presenter.setChatId(kMadeUpGroup);
    QSignalSpy notices(&presenter, &ChatPresenter::chatClosedAndDeletedNotify);
    QSignalSpy deleted(&presenter, &ChatPresenter::chatDeleted);
    // Spies on the repository, not the presenter, because the deletion is passed on there for all
    // who listen to it.
    QSignalSpy results(chats(), &ChatRepository::deleteChatResult);

    // Another chat's notice goes on as its deletion, for the listeners that do not show it.
    const QSharedPointer<Chat> other = chats()->getChatById(kMadeUpOther);
    emit chats()->chatClosedAndDeletedNotify(other);
    QCOMPARE(notices.size(), 0);
    QCOMPARE(results.size(), 1);
    QCOMPARE(results.first().at(0).value<QSharedPointer<Chat>>(), other);
    QCOMPARE(results.first().at(1).value<CoreApi::DeleteChatResult>(),
             CoreApi::DeleteChatResult::Ok);
    // The presenter's own chatDeleted is kept for the chat it shows; the other chat's deletion
    // must not close this view.
    QCOMPARE(deleted.size(), 0);

    emit chats()->chatClosedAndDeletedNotify(chats()->getChatById(kMadeUpGroup));
    QCOMPARE(notices.size(), 1);
    QCOMPARE(notices.first().first().toLongLong(), kMadeUpGroup);
    QCOMPARE(results.size(), 1);

    // The QML then drops the chat.
    presenter.removeDeletedChat(kMadeUpGroup);
    // Now both are told: those watching this presenter and those watching the repository.
    QCOMPARE(deleted.size(), 1);
    QCOMPARE(results.size(), 2);
}

// ---- Over the stand-in -------------------------------------------------------------------------

void TestChatPresenterMembers::renameWithAvatar() {
    QVERIFY(crew_ > 0);
    QTemporaryDir dir;
    QImage image(300, 300, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    const QString path = dir.filePath(QStringLiteral("avatar.png"));
    QVERIFY(image.save(path));

    ChatPresenter presenter;
    presenter.setChatId(crew_);
    presenter.updateGroupNameAndAvatar(QStringLiteral("Team"), QUrl::fromLocalFile(path));
    // A lambda, so that each use looks the chat up again; a result kept from before the update
    // would not show the change. The lookup may give nothing, hence the test of onServer() before
    // its fields are read.
    const auto onServer = [&] { return server_->standin.server.chats().chat(crewOnServer_); };
    QTRY_VERIFY_WITH_TIMEOUT(onServer() && onServer()->name == "Team" &&
                                 !onServer()->bigAvatar.isEmpty() &&
                                 !onServer()->smallAvatar.isEmpty(),
                             twocores::kWait);
    // One picture was given and two are stored: the presenter's side has to produce a small
    // version besides the big one.
    QVERIFY(onServer()->bigAvatar != onServer()->smallAvatar);
    // The server has the name before the presenter does, which learns of it through the core, so
    // this is a second wait.
    QTRY_COMPARE_WITH_TIMEOUT(presenter.chatName(), QStringLiteral("Team"), twocores::kWait);

    QSignalSpy updateErrors(&presenter, &ChatPresenter::chatUpdateError);
    server_->standin.server.setRequestResult(0x0B10, 0x4000000200000029ull);
    presenter.updateGroupName(QStringLiteral("Refused"));
    QTRY_COMPARE_WITH_TIMEOUT(updateErrors.size(), 1, twocores::kWait);
    QCOMPARE(updateErrors.first().first().toString(),
             QStringLiteral("Update error. Try again later."));
    QCOMPARE(onServer()->name, QByteArray("Team"));
}

// A picked file beyond the decoding bounds gives no avatar: the name still changes, and the
// group keeps the picture it has instead of losing it.
void TestChatPresenterMembers::pictureGivingNoAvatarKeepsTheGroups() {
    const auto onServer = [&] { return server_->standin.server.chats().chat(crewOnServer_); };
    // Needs the avatar stored by renameWithAvatar(). Without one, the comparisons at the end would
    // match empty with empty and prove nothing.
    QVERIFY(onServer() && !onServer()->bigAvatar.isEmpty());
    server_->standin.server.setRequestResult(0x0B10, 0);
    // Copies taken before the updates, as onServer() shows the current state each time.
    const QByteArray big = onServer()->bigAvatar;
    const QByteArray small = onServer()->smallAvatar;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("large.png"));
    {
        // The inner block closes the file, and so writes it out, before the presenter reads it. A
        // short write counts as a failure: a cut-off picture would give no avatar either, but for
        // another reason than its size.
        QFile file(path);
        const QByteArray bytes = oversized::zeroPng(16000, 16000);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    }
    ChatPresenter presenter;
    presenter.setChatId(crew_);
    // An update that comes to nothing leaves no sign to wait for. The rename that follows does:
    // once "Crew" is on the server, the pictures can be compared.
    presenter.updateGroupAvatar(QUrl::fromLocalFile(path));
    presenter.updateGroupNameAndAvatar(QStringLiteral("Crew"), QUrl::fromLocalFile(path));
    QTRY_VERIFY_WITH_TIMEOUT(onServer()->name == "Crew", twocores::kWait);
    QCOMPARE(onServer()->bigAvatar, big);
    QCOMPARE(onServer()->smallAvatar, small);
}

// Removing and adding a member, muting and closing a group of its own.
void TestChatPresenterMembers::membershipOverTheStandin() {
    // A group of its own, because it is closed at the end and onlyAdministratorLeaves() still
    // needs the crew group open.
    const auto facade = api_->createChatsManager();
    qint64 duo = 0;
    onCoreThread([&] { duo = facade->requestCreateGroupChatV2({bertContact_}, "Duo"); });
    QVERIFY(duo > 0);
    QTRY_VERIFY_WITH_TIMEOUT(loadedChat(duo)->membersCount() == 2, twocores::kWait);
    qint64 onServer = 0;
    // The comma expression fetches the id on each poll and then yields the comparison. The outer
    // parentheses keep the macro from taking the comma as the end of its argument.
    QTRY_VERIFY_WITH_TIMEOUT(
        (onCoreThread([&] { onServer = facade->getChatIdOnServer(duo).value; }), onServer != 0),
        twocores::kWait);
    const auto serverChat = [&] { return server_->standin.server.chats().chat(onServer); };

    ChatPresenter presenter;
    presenter.setChatId(duo);
    QAbstractItemModel* model = presenter.chatMembers();
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(), 2, twocores::kWait);
    QTRY_VERIFY(static_cast<AbstractContactListModel*>(model)->isInitialized());
    auto* members = static_cast<ChatContactListModel*>(model);
    QSignalSpy errors(&presenter, &ChatPresenter::chatActionError);

    presenter.deleteMember(bertContact_);
    QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(), 1, twocores::kWait);
    // -1 is the answer for a contact without a row. The server's list is then read without a wait,
    // so the row may go only when the server has already taken bert out.
    QCOMPARE(members->rowByContactId(bertContact_), -1);
    QVERIFY(!serverChat()->members.contains(bertHash_));

    // The ids go in as Int64 inside a QVariant; a bare qint64 would be a different type to the
    // receiver.
    presenter.addMembers({QVariant::fromValue(Int64(bertContact_))});
    QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(), 2, twocores::kWait);
    QVERIFY(members->rowByContactId(bertContact_) >= 0);
    QVERIFY(serverChat()->members.contains(bertHash_));

    presenter.setChatMuted(true);
    QTRY_VERIFY_WITH_TIMEOUT(presenter.chatMuted(), twocores::kWait);

    presenter.closeChat();
    // A closed group stays in the server's table with its closed mark set, so the lookup must
    // still find it.
    QTRY_VERIFY_WITH_TIMEOUT(serverChat() && serverChat()->closed, twocores::kWait);
    // Errors arrive through the event loop, so late ones get time to come in before the count of 0
    // is taken for all four actions.
    settle();
    QCOMPARE(errors.size(), 0);
}

// The same call is refused and then accepted, with only bert's promotion in between. The error
// count stays at 1 throughout, which shows that the second leaveChat() raised none.
void TestChatPresenterMembers::onlyAdministratorLeaves() {
    QVERIFY(crew_ > 0);
    ChatPresenter presenter;
    presenter.setChatId(crew_);
    QVERIFY(presenter.hasAdminRights());
    QAbstractItemModel* model = presenter.chatMembers();
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(), 2, twocores::kWait);
    QTRY_VERIFY(static_cast<AbstractContactListModel*>(model)->isInitialized());

    QSignalSpy errors(&presenter, &ChatPresenter::chatActionError);
    QSignalSpy left(&presenter, &ChatPresenter::chatLeft);
    QSignalSpy leaveResults(chats(), &ChatRepository::leaveGroupResult);
    presenter.leaveChat();
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.first().first().toString(), kOnlyAdminGroup);

    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    // The row is noted before the promotion and read again after it. Bert must change in place: a
    // model that removed and reinserted him would lose a view's selection, and would show up in
    // the inserted spy.
    const int bertRow = static_cast<ChatContactListModel*>(model)->rowByContactId(bertContact_);
    QVERIFY(bertRow >= 0);
    presenter.setMemberToAdmin(bertContact_);
    QTRY_COMPARE_WITH_TIMEOUT(model->data(model->index(bertRow, 0), Roles::ChatContactRole).toInt(),
                              int(Role::Admin), twocores::kWait);
    QCOMPARE(inserted.size(), 0);
    QCOMPARE(model->rowCount(), 2);
    QVERIFY(!changed.isEmpty());
    // The refused leave sent nothing: bert still sees anna.
    QCOMPARE(peerView().value(0), QByteArray("ok"));
    QCOMPARE(leaveResults.size(), 0);

    presenter.leaveChat();
    QTRY_COMPARE_WITH_TIMEOUT(left.size(), 1, twocores::kWait);
    QCOMPARE(errors.size(), 1);
    // chatLeft tells only of anna's side. Bert's core learns of it later, hence the longer wait
    // for his answer to change.
    QTRY_VERIFY_WITH_TIMEOUT(peerView() == (QByteArrayList{"error", "group", "member"}), 30000);
}

void TestChatPresenterMembers::plainMemberOfThePeersGroup() {
    // words() splits the answer, and value() gives an empty array for a missing word, so a short
    // answer fails a comparison instead of reading out of range. The fourth word is the link to
    // join by.
    const QByteArrayList made = twocores::words(peer_.ask("free-group Commons", 30000));
    QCOMPARE(made.value(0), QByteArray("ok"));
    const QString joinUrl = QString::fromUtf8(made.value(3));
    AppLinkService* links = client_->appLinkService();
    QSignalSpy opened(links, &AppLinkService::openChat);
    // The link is handed over as already processed, so the test starts where the service turns a
    // result into a chat. openChat then brings the chat's id in anna's core, which is the one the
    // presenter needs.
    links->openProcessedLink(CoreApi::ProcessUrlResult::Success,
                             {QStringLiteral("https://nuvaro.test/c/x"), joinUrl, 2, 1});
    QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, 30000);
    const qint64 commons = opened.first().first().value<Int64>().value();
    QVERIFY(commons > 0);
    loadedChat(commons);

    ChatPresenter presenter;
    presenter.setChatId(commons);
    // Only looking: what anna wrote would go with the group at her next start.
    QVERIFY(presenter.commentChat());
    QVERIFY(!presenter.joined());
    QVERIFY(!presenter.canSendMessage());
    QVERIFY(!presenter.canSendAttachment());
    QSignalSpy sendable(&presenter, &ChatPresenter::canSendMessageChanged);
    QSignalSpy joinedRepo(chats(), &ChatRepository::chatJoined);
    presenter.join();
    QTRY_COMPARE_WITH_TIMEOUT(joinedRepo.size(), 1, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(presenter.joined(), twocores::kWait);
    // Read without a wait: once joined() is true, the right to write must be there as well. The
    // signal is checked too, as an editor bound to the property would otherwise stay disabled.
    QVERIFY(presenter.canSendMessage());
    QVERIFY(!sendable.isEmpty());
    // Joined already: nothing more is asked.
    presenter.join();
    // A second join would show only as a second chatJoined, so it is given time to arrive before
    // the count is taken.
    settle();
    QCOMPARE(joinedRepo.size(), 1);
    QVERIFY(!presenter.hasAdminRights());

    QSignalSpy errors(&presenter, &ChatPresenter::chatActionError);
    // Opened only now, so it holds the warnings of the two refused actions that follow. Unlike in
    // resultTexts(), these answers come from the core and not from a signal emitted by the test.
    testlog::LogCapture log("default");
    presenter.setMemberToAdmin(self_);
    QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 1, twocores::kWait);
    QCOMPARE(errors.first().first().toString(), QStringLiteral("Not enough rights."));

    // The stand-in drops the connection on the leave.
    nuvaro::standin::FramePlan cut;
    cut.cutAfter = 0;
    cut.uses = 1;
    // Must be in place before leaveChat() sends its request. The lost connection has to reach the
    // user as the network text, not the general one.
    server_->standin.server.setFramePlan(0x0B07 | 0x8000, cut);
    presenter.leaveChat();
    QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 2, twocores::kWait);
    QCOMPARE(errors.at(1).first().toString(), QStringLiteral("Leave group failed. Network error."));
    QCOMPARE(log.count(QStringLiteral("onSetChatAdminResult Set admin error! Chat ID: %1 Result: "
                                      "InsufficientPrivileges")
                           .arg(commons)),
             1);
    QCOMPARE(log.count(QStringLiteral("onLeaveGroupResult Leave group error! Chat ID: %1 Result: "
                                      "NetworkError")
                           .arg(commons)),
             1);
}

// Anna joins bert's channel by its link: she reads it, and what she writes all the same (the
// editor offers nothing) goes nowhere, nor does a delete for everyone; made an admin she writes,
// and back to a subscriber she reads again; taken out while she has it open, the channel closes
// for her.
void TestChatPresenterMembers::subscriberOfThePeersChannel() {
    // The channel goes by three ids here: onServer on the server, bertsChannel in bert's core and
    // news in anna's. Commands to the peer take his own id, except "group", which takes the
    // server's.
    const QByteArrayList made = twocores::words(peer_.ask("free-channel News", 30000));
    QCOMPARE(made.value(0), QByteArray("ok"));
    const QByteArray onServer = made.value(2);
    const QByteArray anna = transfertest::loginHashOf(twocores::kAnna).toHex();
    const QByteArray bert = transfertest::loginHashOf(twocores::kBert).toHex();
    // Asking about bert himself is the way to his own id for the channel: it is the third word of
    // the answer.
    const QByteArrayList owner = twocores::words(peer_.ask("group " + onServer + ' ' + bert));
    QVERIFY2(owner.value(0) == "ok", owner.join(' ').constData());
    const QByteArray bertsChannel = owner.value(2);

    AppLinkService* links = client_->appLinkService();
    QSignalSpy opened(links, &AppLinkService::openChat);
    links->openProcessedLink(
        CoreApi::ProcessUrlResult::Success,
        {QStringLiteral("https://nuvaro.test/c/y"), QString::fromUtf8(made.value(3)), 2, 1});
    QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, 30000);
    const qint64 news = opened.first().first().value<Int64>().value();
    QVERIFY(news > 0);
    loadedChat(news);
    ChatPresenter presenter;
    presenter.setChatId(news);
    QCOMPARE(presenter.chatType(), int(Chat::Type::Channel));
    QVERIFY(presenter.broadcast());
    presenter.join();
    QTRY_VERIFY_WITH_TIMEOUT(presenter.joined(), 30000);
    // joined() speaks for anna's core only. Bert has to see her as a member before he can be told
    // to change her role below.
    QTRY_VERIFY_WITH_TIMEOUT(
        twocores::words(peer_.ask("group " + onServer + ' ' + anna)).value(0) == "ok", 30000);
    QVERIFY(!presenter.hasAdminRights());
    QVERIFY(!presenter.canSendMessage());

    // Refused by the core, not only hidden by the editor.
    QSignalSpy added(messageRepository(), &IMessageRepository::messageAdded);
    // Sent although canSendMessage() is false, as a caller that ignores the property would.
    // Nothing reports the refusal, so the test lets time pass and looks for a message that was
    // added.
    presenter.sendTextMessage(QStringLiteral("from a subscriber"));
    settle();
    QVERIFY(added.isEmpty());

    // The last word of the command is the role wanted: 1 makes her an admin, 0 further down takes
    // it back. The answer ends in 0 both times, so it is not an echo of the role.
    QCOMPARE(peer_.ask("set-admin " + bertsChannel + ' ' + anna + " 1", 30000),
             QByteArray("ok set-admin 0"));
    // The peer's answer covers his side only; the new role still has to travel to anna's core and
    // on to the presenter.
    QTRY_VERIFY_WITH_TIMEOUT(presenter.hasAdminRights(), 30000);
    QVERIFY(presenter.canSendMessage());
    presenter.sendTextMessage(QStringLiteral("from an admin"));
    const QByteArrayList atBert = nextIncomingAtPeer();
    // The second word is the channel as bert's core numbers it, so it is compared with
    // bertsChannel and not with news. The fifth is the text in Base64, which keeps its spaces from
    // being split into words.
    QCOMPARE(atBert.value(1), bertsChannel);
    QCOMPARE(QString::fromUtf8(QByteArray::fromBase64(atBert.value(4))),
             QStringLiteral("from an admin"));

    QCOMPARE(peer_.ask("set-admin " + bertsChannel + ' ' + anna + " 0", 30000),
             QByteArray("ok set-admin 0"));
    QTRY_VERIFY_WITH_TIMEOUT(!presenter.hasAdminRights(), 30000);
    QVERIFY(!presenter.canSendMessage());

    // Deleting it for everyone is the admins' too: refused, the channel and its posts stay.
    QSignalSpy deleted(&presenter, &ChatPresenter::chatDeleted);
    QSignalSpy errors(&presenter, &ChatPresenter::chatActionError);
    presenter.deleteChat();
    QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 1, twocores::kWait);
    QVERIFY(deleted.isEmpty());
    CoreApi::Int64Result last;
    // Asks the core directly, past the presenter and its cache: a chatDeleted that did not come
    // would not by itself show that the channel is still stored.
    onCoreThread([&] { last = api_->createChatsManager()->getChatLastMessageId(news); });
    QCOMPARE(last.result, 0);

    QCOMPARE(peer_.ask("remove-member " + bertsChannel + ' ' + anna, 30000),
             QByteArray("ok remove-member 0"));
    // Being taken out shows as a closed chat that stays bound and readable as an object, while
    // writing and editing its properties are no longer offered.
    QTRY_VERIFY_WITH_TIMEOUT(presenter.chatClosed(), 30000);
    QVERIFY(!presenter.canSendMessage());
    QVERIFY(!presenter.canEditChatProperties());
}

// The Q_OBJECT class is defined in this source file and not in a header, so its moc output has to
// be included below it.
QTEST_MAIN(TestChatPresenterMembers)
#include "tst_chatpresentermembers.moc"
