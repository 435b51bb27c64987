#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>
#include <optional>

#include "clientfixture.h"
#include "core/controllers/contactsgeneratedinterface.h"
#include "int64.h"
#include "models/blockedcontactlistmodel.h"
#include "registry.h"
#include "repositories/contactrepository.h"

// The blocked contacts over a real core signed in to the stand-in as anna, with the peer program
// as bert, blocked and unblocked through the application's contact service. The steps run in
// order over one core.

namespace {

using Tester = QAbstractItemModelTester;

const int kContactId = 257;
const int kAvatarUrl = 258;
const int kDisplayName = 259;

}  // namespace

class TestBlockedContactListModel : public servicetest::ClientFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void roles();
    void emptyList();
    void blockedPeerIsListedAndUnblocked();
    void rowFollowsARecreatedContact();

private:
    ContactRepository* contacts() { return Registry::objectAs<ContactRepository>(); }
    void setBlocked(qint64 contactId, bool blocked);
    bool blockedInCore(qint64 contactId);
    // Fetches the list and waits until it has arrived.
    void load(BlockedContactListModel& model);

    qint64 bert_ = 0;
};

void TestBlockedContactListModel::initTestCase() {
    makeClient();
    QVERIFY(client_->initialize());
    startAndSignIn();
    if (QTest::currentTestFailed()) return;
    startPeer();
    if (QTest::currentTestFailed()) return;
    onCoreThread([&] { core_->contactsModel_->addNewRegisteredContactByHash(bertHash_, bert_); });
    QVERIFY(bert_ > 0);
}

void TestBlockedContactListModel::cleanupTestCase() {
    stopClient();
}

void TestBlockedContactListModel::setBlocked(qint64 contactId, bool blocked) {
    bool answered = false;
    client_->contactService()->setContactBlocked(
        contactId, blocked, Delegate<qint64, bool>(this, [&](qint64 id, bool succeeded) {
            QCOMPARE(id, contactId);
            QVERIFY(succeeded);
            answered = true;
        }));
    QTRY_VERIFY_WITH_TIMEOUT(answered, twocores::kWait);
    QCOMPARE(blockedInCore(contactId), blocked);
}

bool TestBlockedContactListModel::blockedInCore(qint64 contactId) {
    // As the service reads it from the core.
    std::optional<QList<qint64>> blocked;
    client_->contactService()->requestBlockedContactList(
        Delegate<QList<qint64>>(this, [&](QList<qint64> ids) { blocked = ids; }));
    [&] { QTRY_VERIFY_WITH_TIMEOUT(blocked.has_value(), twocores::kWait); }();
    return blocked.value_or(QList<qint64>()).contains(contactId);
}

void TestBlockedContactListModel::load(BlockedContactListModel& model) {
    // The tester's own fetch has started the load; another one meanwhile does nothing.
    QVERIFY(model.busy());
    QVERIFY(model.canFetchMore({}));
    QSignalSpy busy(&model, &BlockedContactListModel::busyChanged);
    model.fetchMore({});
    QCOMPARE(busy.count(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!model.busy(), twocores::kWait);
    QCOMPARE(busy.count(), 1);
    QVERIFY(!model.canFetchMore({}));
}

void TestBlockedContactListModel::roles() {
    BlockedContactListModel model;
    const QHash<int, QByteArray> names = model.roleNames();
    QCOMPARE(names.size(), 3);
    QCOMPARE(names.value(kContactId), QByteArray("contactId"));
    QCOMPARE(names.value(kAvatarUrl), QByteArray("avatarUrl"));
    QCOMPARE(names.value(kDisplayName), QByteArray("displayName"));
    QVERIFY(!model.busy());
    QVERIFY(model.canFetchMore({}));
    // The tester's first fetch makes it busy.
    QSignalSpy busy(&model, &BlockedContactListModel::busyChanged);
    Tester tester(&model, Tester::FailureReportingMode::Fatal);
    QVERIFY(model.busy());
    QCOMPARE(busy.count(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(!model.busy(), twocores::kWait);
}

void TestBlockedContactListModel::emptyList() {
    BlockedContactListModel model;
    Tester tester(&model, Tester::FailureReportingMode::Fatal);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    load(model);
    QCOMPARE(reset.count(), 1);
    QCOMPARE(model.rowCount(), 0);
    // Loaded once for good: a later fetch neither asks nor turns busy.
    QSignalSpy busy(&model, &BlockedContactListModel::busyChanged);
    model.fetchMore({});
    settle();
    QCOMPARE(busy.count(), 0);
    QCOMPARE(reset.count(), 1);
}

void TestBlockedContactListModel::blockedPeerIsListedAndUnblocked() {
    setBlocked(bert_, true);
    BlockedContactListModel model;
    Tester tester(&model, Tester::FailureReportingMode::Fatal);
    load(model);
    QCOMPARE(model.rowCount(), 1);
    const QModelIndex row = model.index(0, 0);
    QCOMPARE(qint64(row.data(kContactId).value<Int64>()), bert_);
    const QSharedPointer<Contact> bert = contacts()->getContactById(bert_);
    QTRY_VERIFY_WITH_TIMEOUT(bert->isLoaded(), twocores::kWait);
    QVERIFY(!bert->getDisplayName().isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(row.data(kDisplayName).toString(), bert->getDisplayName(),
                              twocores::kWait);
    QCOMPARE(row.data(kAvatarUrl).toUrl(), bert->getAvatarUrl());
    QVERIFY(!model.data(model.index(0, 0), kDisplayName + 1).isValid());

    QSignalSpy result(&model, &BlockedContactListModel::contactUnblockedResult);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    // Refused by the core: the row stays and the model is free again.
    model.unblock(987654);
    QTRY_COMPARE_WITH_TIMEOUT(result.count(), 1, twocores::kWait);
    QCOMPARE(result.takeFirst().first().toBool(), false);
    QCOMPARE(model.rowCount(), 1);
    QVERIFY(!model.busy());

    // One request at a time: the second unblock sends and emits nothing.
    QSignalSpy busy(&model, &BlockedContactListModel::busyChanged);
    model.unblock(bert_);
    model.unblock(bert_);
    QVERIFY(model.busy());
    QCOMPARE(busy.count(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(result.count(), 1, twocores::kWait);
    QCOMPARE(result.first().first().toBool(), true);
    QCOMPARE(removed.count(), 1);
    QCOMPARE(model.rowCount(), 0);
    QVERIFY(!model.busy());
    QCOMPARE(busy.count(), 2);
    settle();
    QCOMPARE(result.count(), 1);
    QVERIFY(!blockedInCore(bert_));

    // An id no longer listed: the answer comes, nothing is removed.
    model.unblock(bert_);
    QTRY_COMPARE_WITH_TIMEOUT(result.count(), 2, twocores::kWait);
    QCOMPARE(removed.count(), 1);
    QVERIFY(!model.busy());
}

void TestBlockedContactListModel::rowFollowsARecreatedContact() {
    setBlocked(bert_, true);
    BlockedContactListModel model;
    Tester tester(&model, Tester::FailureReportingMode::Fatal);
    load(model);
    QCOMPARE(model.rowCount(), 1);
    const QSharedPointer<Contact> before = contacts()->getContactById(bert_);
    QTRY_VERIFY_WITH_TIMEOUT(before->isLoaded(), twocores::kWait);
    // The repository forgets bert and makes a new entity when he is asked for again.
    contacts()->clearCache();
    const QSharedPointer<Contact> after = contacts()->getContactById(bert_);
    QVERIFY(after != before);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    contacts()->load(after);
    QTRY_VERIFY_WITH_TIMEOUT(!changed.isEmpty(), twocores::kWait);
    QCOMPARE(changed.first().at(0).value<QModelIndex>().row(), 0);
    QCOMPARE(model.index(0, 0).data(kDisplayName).toString(), after->getDisplayName());
    setBlocked(bert_, false);
}

QTEST_MAIN(TestBlockedContactListModel)
#include "tst_blockedcontactlistmodel.moc"
