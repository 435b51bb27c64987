/*
 * Drives a member list model and the administrator-only proxy on top of it through fill,
 * promotion, insertion, rename, removal, refusal, reset and clearing. The model does not follow
 * the chat by itself here: the promotion is made in the core, awaited in the chat object and then
 * handed to the model by the test. What the rows should show comes from a snapshot of the chat's
 * members, which has to be renewed when a role changes. The slots share one model and build on the
 * rows left by the one before, save the last, which makes its own.
 */
#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

#include "contactsfixture.h"
#include "core/controllers/chatsgeneratedinterface.h"
#include "models/chatadminlistfilterproxymodel.h"
#include "models/chatcontactlistmodel.h"
#include "repositories/chatrepository.h"
#include "stderrcapture.h"

// The member list of a group that anna, signed in to the stand-in on a real core, created with
// bert (the peer program), seen through the administrator filter. The model and the filter are
// made before anna signs in, so the own contact is not known yet when the model starts. The
// steps run in order over one core.

namespace {

using Roles = ContactListModelRoles;
using Role = Chat::ContactRole;
using Tester = QAbstractItemModelTester;

// Serves the source model and the proxy alike, so the rows of both can be compared with plain id
// lists.
const auto idsOf = servicetest::contactIdsOf;

// Row r shows member r, with the role and comment it was given.
void verifyRowsShowTheirMembers(const ChatContactListModel& model,
                                const QHash<qint64, Chat::Member>& members) {
    // The loop below finds the member of a row by its position in getMembers(), so both orders
    // have to agree first. A failed comparison returns from this helper only; the calling slot
    // goes on.
    QCOMPARE(idsOf(model), model.getMembers());
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex at = model.index(row, 0);
        // An id missing from the map gives a default-made member, so a row too many is compared
        // with default values instead of being skipped.
        const Chat::Member member = members.value(model.getMembers().at(row));
        QCOMPARE(at.data(Roles::ChatContactRole).toInt(), int(member.role));
        QCOMPARE(at.data(Roles::CommentRole).toString(), member.comment);
    }
}

// Gives the number of assertions printed, or -1 when the expected text is not in the output.
// Comparing the result with 1 thus proves two things at once: the right assertion fired, and no
// other did.
int dchecks(StderrCapture& capture, const QString& message) {
    const QString printed = capture.text();
    return printed.contains(message) ? printed.count(QStringLiteral("[DCHECK ")) : -1;
}

}  // namespace

// Qt Test runs the private slots in the order they are declared here, and the members below carry
// the state from one to the next; moving a slot changes what the later ones find.
class TestChatContactListModel : public servicetest::ContactsFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void membersThroughTheAdminFilter();
    void promotionKeepsTheRowAndDropsTheComment();
    void addedMemberShowsAtItsRow();
    void roleOfANonMemberAsserts();
    void secondMemberListNeedsAReset();
    void deletingAllKeepsTheModelInitialised();
    void adminFilterKeepsAdminsOnly();

private:
    QHash<qint64, Chat::Member> membersById() const {
        QHash<qint64, Chat::Member> byId;
        for (const Chat::Member& member : members_) byId.insert(member.contactId, member);
        return byId;
    }

    // Members are destroyed in reverse order of declaration: the testers go before the proxy, and
    // the proxy before the model it reads.
    std::unique_ptr<ChatContactListModel> model_;
    std::unique_ptr<ChatAdminListFilterProxyModel> admins_;
    std::unique_ptr<Tester> modelTester_;
    std::unique_ptr<Tester> adminsTester_;
    QSharedPointer<Chat> chat_;
    // Snapshot of the chat's members, renewed after bert's promotion. carl does not enter it,
    // because he is added to the model only and not to the group.
    QList<Chat::Member> members_;
    qint64 self_ = 0;
    qint64 bert_ = 0;
    qint64 carl_ = 0;
};

void TestChatContactListModel::initTestCase() {
    makeCore();
    makeClient();
    QVERIFY(client_->initialize());
    model_ = std::make_unique<ChatContactListModel>();
    admins_ = std::make_unique<ChatAdminListFilterProxyModel>();
    admins_->setSourceModel(model_.get());
    // Fatal mode ends the whole run at the first broken model rule, so a wrong signal between two
    // comparisons stops the test too.
    adminsTester_ = std::make_unique<Tester>(admins_.get(), Tester::FailureReportingMode::Fatal);
    modelTester_ = std::make_unique<Tester>(model_.get(), Tester::FailureReportingMode::Fatal);
    signInWithPeer();
    // A failed check inside the helper returns from the helper only, so the failure has to be
    // asked for before going on without a session.
    if (QTest::currentTestFailed()) return;
    server_->addAccount(QStringLiteral("carl"), 0xC5);
    // The ids are written through references on the core thread and read right after, so this
    // counts on onCoreThread() returning only when the lambda is done.
    onCoreThread([&] {
        core_->contactsModel_->addNewRegisteredContactByHash(bertHash_, bert_);
        core_->contactsModel_->addNewRegisteredContactByHash(
            transfertest::loginHashOf(QStringLiteral("carl")), carl_);
    });
    setName(bert_, QStringLiteral("Bert Brandt"));
    // Sorts before the names of both group members, which is why carl comes in at row 0 later.
    setName(carl_, QStringLiteral("Aaron Carl"));
    QVERIFY(bert_ > 0 && carl_ > 0);
    qint64 group = 0;
    onCoreThread([&] {
        group =
            api_->createChatsManager()->requestCreateGroupChatV2({bert_}, QStringLiteral("Team"));
    });
    QVERIFY(group > 0);
    chat_ = Registry::objectAs<ChatRepository>()->getChatById(group);
    Registry::objectAs<ChatRepository>()->load(chat_);
    QTRY_VERIFY_WITH_TIMEOUT(chat_->isLoaded() && chat_->membersCount() == 2, twocores::kWait);
    QTRY_VERIFY_WITH_TIMEOUT(contacts()->getSelfContact()->getId() > 0, twocores::kWait);
    self_ = contacts()->getSelfContact()->getId();
    // Sorts after the member added later.
    setName(self_, QStringLiteral("Anna Ames"));
    QCOMPARE(chat_->findMemberById(self_).role, Role::Admin);
    // Pending until the peer program has taken the invitation.
    QTRY_COMPARE_WITH_TIMEOUT(chat_->findMemberById(bert_).role, Role::User, twocores::kWait);
    // Copied only once bert's role has settled, so the snapshot holds Admin for anna and User for
    // bert.
    members_ = chat_->getMembers();
    for (qint64 id : {self_, bert_, carl_}) loaded(id);
}

// Takes things down from the outside in: the testers, then the proxy, then its source model. The
// chat and the client go while the core is still there, and stopAll() comes last.
void TestChatContactListModel::cleanupTestCase() {
    adminsTester_.reset();
    modelTester_.reset();
    admins_.reset();
    model_.reset();
    chat_.reset();
    client_.reset();
    stopAll();
}

void TestChatContactListModel::membersThroughTheAdminFilter() {
    QCOMPARE(model_->objectName(), QStringLiteral("ChatContactListModel"));
    QCOMPARE(admins_->objectName(), QStringLiteral("ChatAdminListFilterProxyModel"));
    const QList<int> roles = model_->roleNames().keys();
    // Pins the role numbers, so a role added, dropped or renumbered shows up here. They are
    // compared as a set because a hash gives its keys in no fixed order.
    QCOMPARE(QSet<int>(roles.cbegin(), roles.cend()),
             (QSet<int>{556, 557, 558, 559, 561, 562, 563}));
    QVERIFY(!model_->isInitialized());
    model_->setMembers(members_);
    QVERIFY(model_->isInitialized());
    QCOMPARE(model_->rowCount(), 2);
    verifyRowsShowTheirMembers(*model_, membersById());
    // bert is a plain user at this point, so the proxy hides his row while the source shows both.
    QCOMPARE(idsOf(*admins_), QList<qint64>{self_});
    const QModelIndex own = model_->indexByContactId(self_);
    const QModelIndex peer = model_->indexByContactId(bert_);
    QCOMPARE(own.data(Roles::ContactFlagsRole).toInt(), int(ChatContactListModel::IsSelfContact));
    QCOMPARE(peer.data(Roles::ContactFlagsRole).toInt(), int(ChatContactListModel::NoFlags));
    QCOMPARE(peer.data(Roles::NameRole).toString(), QStringLiteral("Bert Brandt"));
    // Not named, still answered by number.
    QVERIFY(peer.data(Roles::CredentialsRole).isValid());
}

void TestChatContactListModel::promotionKeepsTheRowAndDropsTheComment() {
    const QModelIndex peer = model_->indexByContactId(bert_);
    QSignalSpy changed(model_.get(), &QAbstractItemModel::dataChanged);
    model_->setContactComment(bert_, QStringLiteral("joined on Monday"));
    model_->setContactComment(bert_, QStringLiteral("joined on Monday"));
    // The second call brings the same text and must stay silent; only a real change is announced.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().at(2).value<QVector<int>>(), QVector<int>{Roles::CommentRole});
    QCOMPARE(peer.data(Roles::CommentRole).toString(), QStringLiteral("joined on Monday"));

    onCoreThread(
        [&] { api_->createChatsManager()->requestSetChatAdmin(chat_->getId(), bert_, true); });
    QTRY_COMPARE_WITH_TIMEOUT(chat_->findMemberById(bert_).role, Role::Admin, twocores::kWait);
    // Cleared after the wait, so that the count below covers just the two role calls. The second
    // of them repeats the role and adds no signal.
    changed.clear();
    model_->setContactRole(bert_, chat_->findMemberById(bert_).role);
    model_->setContactRole(bert_, Role::Admin);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().at(0).value<QModelIndex>(), peer);
    QCOMPARE(changed.first().at(2).value<QVector<int>>(), QVector<int>{Roles::ChatContactRole});
    QCOMPARE(peer.data(Roles::ChatContactRole).toInt(), int(Role::Admin));
    // The role change also drops the comment set above, and leaves a null string rather than an
    // empty one.
    QVERIFY(peer.data(Roles::CommentRole).toString().isNull());
    const QList<qint64> admins = idsOf(*admins_);
    QCOMPARE(QSet<qint64>(admins.cbegin(), admins.cend()), (QSet<qint64>{self_, bert_}));
    // Later steps compare rows with this snapshot, so it has to hold bert as administrator from
    // here on.
    members_ = chat_->getMembers();
}

void TestChatContactListModel::addedMemberShowsAtItsRow() {
    // As the chat presenter passes on a member the chat reports.
    QSignalSpy inserted(model_.get(), &QAbstractItemModel::rowsInserted);
    const Chat::Member carl{carl_, Role::User, QStringLiteral("added by anna")};
    model_->addContact(contacts()->getContactById(carl_), carl.role, carl.comment);
    // A contact already listed is ignored as a whole: the row keeps the role User and the first
    // comment. The null contact after it is ignored as well, which leaves one insertion for three
    // calls.
    model_->addContact(contacts()->getContactById(carl_), Role::Admin, QString());
    model_->addContact({}, Role::User, QString());
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(inserted.first().at(1).toInt(), 0);
    QCOMPARE(model_->getMembers().first(), carl_);
    // carl is known to the model but not to the chat, so the expected members are extended in a
    // local copy.
    QHash<qint64, Chat::Member> byId = membersById();
    byId.insert(carl_, carl);
    verifyRowsShowTheirMembers(*model_, byId);
    QCOMPARE(model_->index(0, 0).data(Roles::NameRole).toString(), QStringLiteral("Aaron Carl"));
    QCOMPARE(idsOf(*admins_).size(), 2);
    // A new sort name moves the member record with its row.
    QVERIFY(model_->moveContact(carl_, {carl_, QStringLiteral("Zed Carl")}));
    QCOMPARE(model_->getMembers().last(), carl_);
    verifyRowsShowTheirMembers(*model_, byId);

    QSignalSpy removed(model_.get(), &QAbstractItemModel::rowsRemoved);
    model_->deleteContact(contacts()->getContactById(carl_));
    model_->deleteContact({});
    QCOMPARE(removed.count(), 1);
    // The row was removed where the rename had put it, at 2, not at 0 where it came in. The null
    // contact removed nothing.
    QCOMPARE(removed.first().at(1).toInt(), 2);
    QCOMPARE(model_->rowCount(), 2);
    verifyRowsShowTheirMembers(*model_, membersById());
}

void TestChatContactListModel::roleOfANonMemberAsserts() {
    QSignalSpy changed(model_.get(), &QAbstractItemModel::dataChanged);
    StderrCapture capture;
    model_->setContactRole(carl_, Role::Admin);
    // carl left the model in the step before. The output is read ahead of the comment call, so
    // whatever that call prints does not count here.
    QCOMPARE(dchecks(capture, QStringLiteral("Must present in model")), 1);
    model_->setContactComment(carl_, QStringLiteral("x"));
    QCOMPARE(changed.count(), 0);
    QCOMPARE(model_->getMemberIndexById(carl_), -1);
}

void TestChatContactListModel::secondMemberListNeedsAReset() {
    const QList<qint64> before = model_->getMembers();
    QSignalSpy inserted(model_.get(), &QAbstractItemModel::rowsInserted);
    {
        StderrCapture capture;
        // A filled model refuses another list: it asserts, inserts nothing and keeps its members.
        // Only reset() makes it ready to be filled again.
        model_->setMembers({{carl_, Role::User, QString()}});
        QCOMPARE(dchecks(capture, QStringLiteral(
                                      "Must be initialized with full contact list data only once")),
                 1);
    }
    QCOMPARE(inserted.count(), 0);
    QCOMPARE(model_->getMembers(), before);

    QSignalSpy reset(model_.get(), &QAbstractItemModel::modelReset);
    model_->reset();
    QCOMPARE(reset.count(), 1);
    QVERIFY(!model_->isInitialized());
    QCOMPARE(model_->rowCount(), 0);
    QVERIFY(model_->getMembers().isEmpty());
    StderrCapture capture;
    model_->setMembers(members_);
    QCOMPARE(capture.text().count(QStringLiteral("[DCHECK ")), 0);
    // The spy has been watching since before the refused list, so this one insertion is the whole
    // refill after the reset.
    QCOMPARE(inserted.count(), 1);
    verifyRowsShowTheirMembers(*model_, membersById());
}

void TestChatContactListModel::deletingAllKeepsTheModelInitialised() {
    QSignalSpy removed(model_.get(), &QAbstractItemModel::rowsRemoved);
    model_->deleteAllContacts();
    model_->deleteAllContacts();
    // Both rows go in one removal, 0 to 1, and the second call finds nothing to remove. Unlike
    // reset(), this leaves the model initialised, so single contacts are still accepted.
    QCOMPARE(removed.count(), 1);
    QCOMPARE(removed.first().at(1).toInt(), 0);
    QCOMPARE(removed.first().at(2).toInt(), 1);
    QVERIFY(model_->getMembers().isEmpty());
    QVERIFY(model_->isInitialized());
    model_->addContact(contacts()->getContactById(bert_), Role::User, QString());
    QCOMPARE(model_->getMembers(), QList<qint64>{bert_});
    // bert is an administrator in the group, but the row has the role handed to addContact(), so
    // the filter hides him.
    QCOMPARE(idsOf(*admins_), QList<qint64>{});
}

void TestChatContactListModel::adminFilterKeepsAdminsOnly() {
    ChatContactListModel model;
    ChatAdminListFilterProxyModel admins;
    admins.setSourceModel(&model);
    Tester adminsTester(&admins, Tester::FailureReportingMode::Fatal);
    Tester modelTester(&model, Tester::FailureReportingMode::Fatal);
    // An empty list initialises too.
    model.setMembers({});
    QVERIFY(model.isInitialized());
    // Needed because the empty list has already used up the one filling allowed.
    model.reset();
    // Contacts the repository has not seen: unnamed, so by id.
    const qint64 base = 9000000;
    model.setMembers({{base + 7, Role::User, QString()},
                      {base + 3, Role::Admin, QString()},
                      {base + 5, Role::PendingUser, QStringLiteral("waiting")}});
    // Given in the order 7, 3, 5 and sorted to 3, 5, 7. A pending user is no administrator, so
    // just the id ending in 3 passes the filter, and the comment of 5 ends up on row 1.
    QCOMPARE(idsOf(admins), QList<qint64>{base + 3});
    QCOMPARE(model.getMembers(), (QList<qint64>{base + 3, base + 5, base + 7}));
    QCOMPARE(model.index(1, 0).data(Roles::CommentRole).toString(), QStringLiteral("waiting"));
}

QTEST_MAIN(TestChatContactListModel)
#include "tst_chatcontactlistmodel.moc"
