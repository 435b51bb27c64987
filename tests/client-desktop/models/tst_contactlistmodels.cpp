/*
 * Checks the full contact list, the search result list and the group call list against a live
 * core, comparing rows, signals and log lines. fetchMoreLoadsTheListOnce builds model_ and
 * tester_, and the steps from there to leavingTheListRemovesTheRowOnce go on changing that one
 * model, so names and rows left by one step are the start of the next. The search and group call
 * steps build their own models from plain ids and don't need model_. Changes are made on the core
 * thread or through the fixture's helpers, and settle() stands before counts that a late signal
 * could spoil.
 */
#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

#include "contactsfixture.h"
#include "logcapture.h"
#include "models/contactlistmodel.h"
#include "models/contactsearchmodel.h"
#include "models/groupcallcontactmodel.h"
#include "stderrcapture.h"

// The contact list models over a real core signed in to the stand-in as anna, with bert (the
// peer program), carl and dora as contacts. The steps run in order over one core.

namespace {

using Roles = ContactListModelRoles;
using Tester = QAbstractItemModelTester;

const QString kCategory = QStringLiteral("com.nuvaro.models.ContactListModel");

const auto idsOf = servicetest::contactIdsOf;

// Goes through data(), the way a view does, so reading has the effect that readAll relies on. A
// row whose contact isn't loaded gives an empty string.
QStringList namesOf(const QAbstractItemModel& model) {
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row) {
        names << model.index(row, 0).data(Roles::NameRole).toString();
    }
    return names;
}

// By name regardless of case, then by id.
void verifyOrder(const QAbstractItemModel& model) {
    const QList<qint64> ids = idsOf(model);
    const QStringList names = namesOf(model);
    for (int row = 1; row < ids.size(); ++row) {
        // Names that differ in case alone compare as 0, and then the smaller id has to come first:
        // "anna" with id 1 stands before "Anna" with id 2.
        const int byName = QString::compare(names.at(row - 1), names.at(row), Qt::CaseInsensitive);
        QVERIFY2(byName < 0 || (byName == 0 && ids.at(row - 1) < ids.at(row)),
                 qPrintable(QStringLiteral("row %1 out of order").arg(row)));
    }
    // A set drops repeats, so equal sizes mean that no contact holds two rows.
    QCOMPARE(QSet<qint64>(ids.cbegin(), ids.cend()).size(), ids.size());
}

}  // namespace

class TestContactListModels : public servicetest::ContactsFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void order_data();
    void order();
    void eventsBeforeTheFullListOnlyWarn();
    void fetchMoreLoadsTheListOnce();
    void addedContactTakesItsPlace();
    void rename_data();
    void rename();
    void moveLinesOnlyWhenSwitchedOn();
    void renameAfterEvictionRefreshesTheRow();
    void removedContactLosesItsRow();
    void leavingTheListRemovesTheRowOnce();
    void searchResults_data();
    void searchResults();
    void groupCallParticipants();
    void shownRowsAreRefreshed();

private:
    // Reads every row so that each is announced when its contact changes.
    void readAll(const QAbstractItemModel& model) { (void)namesOf(model); }

    std::unique_ptr<testlog::LogCapture> log_;
    std::unique_ptr<ContactListModel> model_;
    std::unique_ptr<Tester> tester_;
    qint64 bert_ = 0;
    qint64 carl_ = 0;
    qint64 dora_ = 0;
};

void TestContactListModels::initTestCase() {
    makeCore();
    // The capture is in place before the client is initialised, and it gathers lines for the whole
    // run: counts in later steps include whatever was logged earlier.
    log_ = std::make_unique<testlog::LogCapture>();
    makeClient();
    QVERIFY(client_->initialize());
    signInWithPeer();
    if (QTest::currentTestFailed()) return;
    bert_ = takeIntoList(bertHash_, QStringLiteral("Bert Brandt"));
    carl_ = addAccount(QStringLiteral("carl"), 0xC5, QStringLiteral("Carl Dunne"));
    // A lower-case name sorts among the others.
    dora_ = addAccount(QStringLiteral("dora"), 0xD5, QStringLiteral("dora Ek"));
    QVERIFY(bert_ > 0 && carl_ > 0 && dora_ > 0);
    for (qint64 id : {bert_, carl_, dora_}) loaded(id);
}

void TestContactListModels::cleanupTestCase() {
    // Taken down from the outside in: tester, model, client, core. The log capture goes last, so
    // it outlasts everything that may still write a line.
    tester_.reset();
    model_.reset();
    client_.reset();
    stopAll();
    log_.reset();
}

void TestContactListModels::order_data() {
    QTest::addColumn<qint64>("leftId");
    QTest::addColumn<QString>("leftName");
    QTest::addColumn<qint64>("rightId");
    QTest::addColumn<QString>("rightName");
    QTest::addColumn<bool>("less");
    QTest::addColumn<bool>("equal");
    // Without case the names are equal, so 1 < 2 decides. The next row swaps the ids and gets the
    // opposite answer.
    QTest::newRow("names differing in case, by id")
        << qint64(1) << "anna" << qint64(2) << "Anna" << true << false;
    QTest::newRow("names differing in case, larger id")
        << qint64(2) << "anna" << qint64(1) << "Anna" << false << false;
    QTest::newRow("case ignored before the id")
        << qint64(9) << "abe" << qint64(1) << "Zed" << true << false;
    // An empty name sorts before any other, even with id 9 against 1, so contacts whose names
    // haven't arrived gather at the front in order of id.
    QTest::newRow("a bare id before any name")
        << qint64(9) << QString() << qint64(1) << "a" << true << false;
    QTest::newRow("same record") << qint64(3) << "Ann" << qint64(3) << "Ann" << false << true;
    // Neither record is less, yet they aren't equal: ordering ignores case and equality doesn't.
    // Code that takes "not less either way" for equality would miss a change of case in a name.
    QTest::newRow("same id, name in other case")
        << qint64(3) << "ann" << qint64(3) << "Ann" << false << false;
}

void TestContactListModels::order() {
    QFETCH(qint64, leftId);
    QFETCH(QString, leftName);
    QFETCH(qint64, rightId);
    QFETCH(QString, rightName);
    QFETCH(bool, less);
    QFETCH(bool, equal);
    const ContactMetaInformation left{leftId, leftName};
    const ContactMetaInformation right{rightId, rightName};
    QCOMPARE(left < right, less);
    QCOMPARE(left == right, equal);
    QCOMPARE(left != right, !equal);
}

void TestContactListModels::eventsBeforeTheFullListOnlyWarn() {
    ContactListModel model;
    QCOMPARE(model.objectName(), QStringLiteral("ContactListModel"));
    QVERIFY(log_->count(QStringLiteral("ContactListModel::makeConnections()")) > 0);
    // The tester asks for the list; until its answer is here every event only warns.
    Tester tester(&model, Tester::FailureReportingMode::Fatal);
    // False although no data has come: the request is already out, and a second one must not
    // follow.
    QVERIFY(!model.canFetchMore({}));
    QVERIFY(!model.isInitialized());
    const QSharedPointer<Contact> carl = contacts()->getContactById(carl_);
    // The repository's signals are emitted by hand and the log is read without a wait, so the
    // handlers have to run within the emit.
    emit contacts()->contactDataChanged(carl);
    emit contacts()->contactAdded(carl);
    emit contacts()->contactRemoved(carl);
    QVERIFY(!model.moveContact(carl_, {carl_, QStringLiteral("x")}));
    const QString ignored =
        QStringLiteral("contactId# %1 signal is ignored in uninitialized state");
    // Each count must be exactly 1 over the whole capture, so an earlier step that logged the same
    // line for carl would break these checks.
    QCOMPARE(log_->count(QStringLiteral("onContactDataChanged ") + ignored.arg(carl_)), 1);
    QCOMPARE(log_->count(QStringLiteral("insertContact ") + ignored.arg(carl_)), 1);
    QCOMPARE(log_->count(QStringLiteral("removeContact ") + ignored.arg(carl_)), 1);
    QCOMPARE(log_->count(QStringLiteral("moveContact is ignored in uninitialized state")), 1);
    QCOMPARE(model.rowCount(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(model.isInitialized(), twocores::kWait);
    // The removal sent too early was dropped, not remembered: once the list arrives, carl is in
    // it.
    QVERIFY(model.rowByContactId(carl_) >= 0);
}

void TestContactListModels::fetchMoreLoadsTheListOnce() {
    model_ = std::make_unique<ContactListModel>();
    QVERIFY(model_->canFetchMore({}));
    model_->fetchMore({});
    // Asked once, also while the answer is on the way.
    QVERIFY(!model_->canFetchMore({}));
    // The tester fetches on its own when it is attached. As the list has been asked for already,
    // this must not lead to a second insertion, which the count below would show.
    tester_ = std::make_unique<Tester>(model_.get(), Tester::FailureReportingMode::Fatal);
    QSignalSpy inserted(model_.get(), &QAbstractItemModel::rowsInserted);
    QTRY_VERIFY_WITH_TIMEOUT(model_->isInitialized(), twocores::kWait);
    model_->fetchMore({});
    settle();
    // The whole list arrives as one block, and the extra fetchMore adds nothing to it.
    QCOMPARE(inserted.count(), 1);
    QList<qint64> all;
    onCoreThread([&] { all = facade()->getContactsList(); });
    QList<qint64> ids = idsOf(*model_);
    QCOMPARE(ids.size(), all.size());
    for (qint64 id : {bert_, carl_, dora_}) QVERIFY(ids.contains(id));
    verifyOrder(*model_);
    // The lower-case name sorts among the others.
    QCOMPARE(ids.indexOf(dora_), ids.indexOf(carl_) + 1);

    // A second full list is refused and changes nothing.
    StderrCapture capture;
    QVERIFY(!model_->onFullContactListLoaded({{carl_, QStringLiteral("Carl Dunne")}}));
    const QString printed = capture.text();
    QCOMPARE(printed.count(QStringLiteral("[DCHECK ")), 1);
    QVERIFY(printed.contains(
        QStringLiteral("Must be initialized with full contact list data only once")));
    QCOMPARE(log_->count(
                 QStringLiteral("onFullContactListLoaded signal is ignored in initialized state")),
             1);
    QCOMPARE(idsOf(*model_), ids);
}

void TestContactListModels::addedContactTakesItsPlace() {
    const int count = model_->rowCount();
    QSignalSpy inserted(model_.get(), &QAbstractItemModel::rowsInserted);
    server_->addAccount(QStringLiteral("abel"), 0xAB);
    qint64 abel = 0;
    onCoreThread([&] {
        core_->contactsModel_->addNewRegisteredContactByHash(
            transfertest::loginHashOf(QStringLiteral("abel")), abel);
        // The name is set before the contact joins the list, so the row can be inserted in its
        // final place. "Aaron Abel" sorts ahead of "Bert Brandt", hence row 0.
        QVERIFY(facade()->updateContactNameStrings(abel, QStringLiteral("Aaron Abel"), {}));
    });
    QVERIFY(abel > 0);
    settle();
    // Known to the core but not taken into the list, so there must be no row yet.
    QCOMPARE(model_->rowCount(), count);
    onCoreThread([&] { QVERIFY(facade()->addFoundContact(abel)); });
    QTRY_COMPARE_WITH_TIMEOUT(inserted.count(), 1, twocores::kWait);
    QCOMPARE(inserted.first().at(1).toInt(), 0);
    QCOMPARE(inserted.first().at(2).toInt(), 0);
    QCOMPARE(idsOf(*model_).indexOf(abel), 0);
    QCOMPARE(model_->rowCount(), count + 1);
    verifyOrder(*model_);
}

void TestContactListModels::rename_data() {
    QTest::addColumn<QString>("who");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("moves");
    // The rows build on each other. "Aardvark Dora" passes "Aaron Abel", since d comes before o;
    // "Carl Dunner" stays behind "Bert Brandt"; the last row takes dora back to her old name and
    // place.
    QTest::newRow("to the top") << "dora"
                                << "Aardvark Dora" << true;
    QTest::newRow("place holds") << "carl"
                                 << "Carl Dunner" << false;
    QTest::newRow("back down") << "dora"
                               << "dora Ek" << true;
}

void TestContactListModels::rename() {
    QFETCH(QString, who);
    QFETCH(QString, name);
    QFETCH(bool, moves);
    const qint64 id = who == QLatin1String("dora") ? dora_ : carl_;
    readAll(*model_);
    const int from = idsOf(*model_).indexOf(id);
    QVERIFY(from >= 0);
    QSignalSpy moved(model_.get(), &QAbstractItemModel::rowsMoved);
    QSignalSpy changed(model_.get(), &QAbstractItemModel::dataChanged);
    setName(id, name);
    // The row is looked up anew at each poll, because the contact may move while the test waits.
    QTRY_COMPARE_WITH_TIMEOUT(
        model_->index(idsOf(*model_).indexOf(id), 0).data(Roles::NameRole).toString(), name,
        twocores::kWait);
    settle();
    verifyOrder(*model_);
    QCOMPARE(moved.count(), moves ? 1 : 0);
    if (moves) {
        // Argument 1 of rowsMoved is the row before the move, so it is compared with the place
        // noted before the rename.
        QCOMPARE(moved.first().at(1).toInt(), from);
    } else {
        QCOMPARE(idsOf(*model_).indexOf(id), from);
        QVERIFY(!changed.isEmpty());
        // With the place unchanged, a dataChanged for some other row would be a needless refresh
        // and fails the test.
        for (const QList<QVariant>& change : changed)
            QCOMPARE(change.at(0).value<QModelIndex>().row(), from);
    }
}

void TestContactListModels::moveLinesOnlyWhenSwitchedOn() {
    // The lines carry names: none by default.
    QCOMPARE(log_->count(QStringLiteral("moveContact was: ")), 0);
    QLoggingCategory::setFilterRules(
        QStringLiteral("c.*.debug=false\n%1.debug=true").arg(kCategory));
    // "Aaron Carl" belongs between "Aaron Abel" and "Bert Brandt", so this rename is a real move
    // and must write one line.
    setName(carl_, QStringLiteral("Aaron Carl"));
    QTRY_VERIFY_WITH_TIMEOUT(log_->count(QStringLiteral("moveContact was: ")) == 1,
                             twocores::kWait);
    // setFilterRules replaces the earlier rules as a whole, so leaving out the kCategory line
    // takes its debug output away again. The move back must then leave the count at 1.
    QLoggingCategory::setFilterRules(QStringLiteral("c.*.debug=false"));
    setName(carl_, QStringLiteral("Carl Dunne"));
    QTRY_COMPARE_WITH_TIMEOUT(idsOf(*model_).indexOf(carl_), idsOf(*model_).indexOf(dora_) - 1,
                              twocores::kWait);
    settle();
    QCOMPARE(log_->count(QStringLiteral("moveContact was: ")), 1);
}

void TestContactListModels::renameAfterEvictionRefreshesTheRow() {
    readAll(*model_);
    const int count = model_->rowCount();
    // Holding the pointer keeps the old contact object alive after the repository has dropped it,
    // so that it can be compared with the new one.
    const QSharedPointer<Contact> before = contacts()->getContactById(bert_);
    // Asks for a thousand other ids, 9000001 to 9001000, to push the contacts in use out of the
    // repository's cache.
    for (qint64 id = 1; id <= 1000; ++id) (void)contacts()->getContactById(9000000 + id);
    QSignalSpy changed(model_.get(), &QAbstractItemModel::dataChanged);
    const QString name = QStringLiteral("Bert Brandt-Lee");
    setName(bert_, name);
    QTRY_VERIFY_WITH_TIMEOUT(!changed.isEmpty(), twocores::kWait);
    settle();
    const int row = idsOf(*model_).indexOf(bert_);
    QCOMPARE(changed.last().at(0).value<QModelIndex>().row(), row);
    QCOMPARE(model_->index(row, 0).data(Roles::NameRole).toString(), name);
    // The evicted entity was not updated; the row shows the repository's new one.
    QVERIFY(before->getDisplayName() != name);
    QCOMPARE(model_->rowCount(), count);
    // The other rows were evicted too: they show their names once fetched again.
    QTRY_VERIFY_WITH_TIMEOUT(!namesOf(*model_).contains(QString()), twocores::kWait);
    verifyOrder(*model_);
}

void TestContactListModels::removedContactLosesItsRow() {
    const int count = model_->rowCount();
    const int row = idsOf(*model_).indexOf(carl_);
    QSignalSpy removed(model_.get(), &QAbstractItemModel::rowsRemoved);
    // carl has no row in model_ after this, but his id is used again below: the search and group
    // call models take the ids they are given.
    onCoreThread([&] { QVERIFY(facade()->removeContact(carl_)); });
    QTRY_COMPARE_WITH_TIMEOUT(removed.count(), 1, twocores::kWait);
    QCOMPARE(removed.first().at(1).toInt(), row);
    QCOMPARE(model_->rowCount(), count - 1);
    QCOMPARE(idsOf(*model_).indexOf(carl_), -1);
    verifyOrder(*model_);
}

void TestContactListModels::leavingTheListRemovesTheRowOnce() {
    const int count = model_->rowCount();
    const int row = idsOf(*model_).indexOf(dora_);
    QVERIFY(row >= 0);
    QSignalSpy removed(model_.get(), &QAbstractItemModel::rowsRemoved);
    // Hidden without the removal notice, which comes later from the service's list.
    onCoreThread([&] {
        // The rename follows in the same call, so the row has to go on a plain change of data,
        // before the removal signal is sent below.
        QCOMPARE(core_->contactsModel_->updateContactHidden(dora_, true, true), 0);
        QVERIFY(facade()->updateContactNameStrings(dora_, QStringLiteral("dora Eklund"), {}));
    });
    QTRY_COMPARE_WITH_TIMEOUT(removed.count(), 1, twocores::kWait);
    QCOMPARE(removed.first().at(1).toInt(), row);
    // The late notice finds no row. It must end in a warning and must not take some other
    // contact's row, so the count of removals remains 1.
    onCoreThread([&] { emit facade()->callbackContactRemoved(dora_); });
    const QString warning =
        QStringLiteral(
            "removeContact contactId# %1 signal is ignored due to contact not present "
            "in contact list")
            .arg(dora_);
    QTRY_COMPARE_WITH_TIMEOUT(log_->count(warning), 1, twocores::kWait);
    QCOMPARE(removed.count(), 1);
    QCOMPARE(model_->rowCount(), count - 1);
}

void TestContactListModels::searchResults_data() {
    // first is the result already in the model, second the one under test, rows the ids expected
    // afterwards, and events the signals that second alone may cause.
    QTest::addColumn<QList<qint64>>("first");
    QTest::addColumn<QList<qint64>>("second");
    QTest::addColumn<QList<qint64>>("rows");
    QTest::addColumn<QStringList>("events");
    QTest::newRow("empty model resets") << QList<qint64>{} << QList<qint64>{3, 1, 2}
                                        << QList<qint64>{3, 1, 2} << QStringList{"reset"};
    // 11 leaves row 0, so 12 and 13 move up to rows 0 and 1, and 14 is added at row 2.
    QTest::newRow("narrow and widen")
        << QList<qint64>{11, 12, 13} << QList<qint64>{12, 13, 14} << QList<qint64>{12, 13, 14}
        << QStringList{"removed 0 0", "inserted 2 2"};
    QTest::newRow("one block from the middle") << QList<qint64>{1, 2, 3, 4} << QList<qint64>{1, 4}
                                               << QList<qint64>{1, 4} << QStringList{"removed 1 2"};
    // 5, 3 and 1 leave from rows 4, 2 and 0. Going from the end keeps the lower row numbers valid;
    // from the front, 3 would already have slipped to row 1.
    QTest::newRow("blocks from the end first")
        << QList<qint64>{1, 2, 3, 4, 5} << QList<qint64>{2, 4} << QList<qint64>{2, 4}
        << QStringList{"removed 4 4", "removed 2 2", "removed 0 0"};
    // Rows that remain keep their old order, so a result with the same ids in another order gives
    // no signal.
    QTest::newRow("reordered changes nothing")
        << QList<qint64>{1, 2} << QList<qint64>{2, 1} << QList<qint64>{1, 2} << QStringList{};
    QTest::newRow("repeated ids count once") << QList<qint64>{5} << QList<qint64>{5, 5, 6}
                                             << QList<qint64>{5, 6} << QStringList{"inserted 1 1"};
    QTest::newRow("everything goes")
        << QList<qint64>{7, 8} << QList<qint64>{} << QList<qint64>{} << QStringList{"removed 0 1"};
}

void TestContactListModels::searchResults() {
    QFETCH(QList<qint64>, first);
    QFETCH(QList<qint64>, second);
    QFETCH(QList<qint64>, rows);
    QFETCH(QStringList, events);
    ContactSearchModel model;
    QCOMPARE(model.objectName(), QStringLiteral("ContactSearchModel"));
    Tester tester(&model, Tester::FailureReportingMode::Fatal);
    QVERIFY(model.isInitialized());
    // The first result is set before the signals are connected, so seen starts with the second. An
    // empty first is skipped, leaving the model as it was created.
    if (!first.isEmpty()) model.setSearchResult(first);
    QStringList seen;
    connect(&model, &QAbstractItemModel::modelReset, [&] { seen << QStringLiteral("reset"); });
    connect(&model, &QAbstractItemModel::rowsRemoved, [&](const QModelIndex&, int from, int to) {
        seen << QStringLiteral("removed %1 %2").arg(from).arg(to);
    });
    connect(&model, &QAbstractItemModel::rowsInserted, [&](const QModelIndex&, int from, int to) {
        seen << QStringLiteral("inserted %1 %2").arg(from).arg(to);
    });
    StderrCapture capture;
    model.setSearchResult(second);
    QCOMPARE(capture.text().count(QStringLiteral("[DCHECK ")), 0);
    QCOMPARE(seen, events);
    QList<qint64> ids;
    for (int row = 0; row < model.rowCount(); ++row)
        ids << model.contactIdByIndex(model.index(row, 0));
    QCOMPARE(ids, rows);
}

void TestContactListModels::groupCallParticipants() {
    GroupCallContactModel model;
    Tester tester(&model, Tester::FailureReportingMode::Fatal);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    model.removeAllContacts();
    // Clearing an empty model must stay silent, as there is no valid range of rows to announce.
    QCOMPARE(removed.count(), 0);
    // dora is added twice and the second time has no effect, which leaves three rows.
    for (qint64 id : {dora_, bert_, dora_, carl_}) model.addContact(id);
    QCOMPARE(model.rowCount(), 3);
    // Still without names at insertion: by id.
    QList<qint64> expected{bert_, carl_, dora_};
    std::sort(expected.begin(), expected.end());
    QList<qint64> ids;
    for (int row = 0; row < model.rowCount(); ++row)
        ids << model.contactIdByIndex(model.index(row, 0));
    QCOMPARE(ids, expected);
    model.removeAllContacts();
    QCOMPARE(removed.count(), 1);
    QCOMPARE(removed.first().at(1).toInt(), 0);
    // The three rows go in one signal, 0 to 2, and not one by one.
    QCOMPARE(removed.first().at(2).toInt(), 2);
    QCOMPARE(model.rowCount(), 0);
}

void TestContactListModels::shownRowsAreRefreshed() {
    ContactSearchModel search;
    GroupCallContactModel call;
    Tester searchTester(&search, Tester::FailureReportingMode::Fatal);
    Tester callTester(&call, Tester::FailureReportingMode::Fatal);
    search.setSearchResult({bert_, carl_});
    call.addContact(bert_);
    call.addContact(carl_);
    // Only bert's rows are shown; by id he comes first in the call too.
    QVERIFY(bert_ < carl_);
    const int searchRow = 0;
    const int callRow = call.rowByContactId(bert_);
    QCOMPARE(callRow, 0);
    // The two models are read through different roles, neither of them the name: reading the row
    // is what counts, not which role was asked for.
    QVERIFY(search.index(searchRow, 0).data(Roles::CredentialsRole).isValid());
    QVERIFY(call.index(callRow, 0).data(Roles::ContactIdRole).isValid());
    // Signals from loading the contacts should be over before the spies start, or they would add
    // to the counts.
    settle();
    QSignalSpy searchChanged(&search, &QAbstractItemModel::dataChanged);
    QSignalSpy callChanged(&call, &QAbstractItemModel::dataChanged);
    // carl is renamed first, so his change has had its time when bert's arrives. His rows were not
    // read, so neither model may announce them.
    setName(carl_, QStringLiteral("Carl Dunne Jr"));
    // bert was left as "Bert Brandt-Lee" by renameAfterEvictionRefreshesTheRow, so the old name is
    // a real change here.
    setName(bert_, QStringLiteral("Bert Brandt"));
    QTRY_VERIFY_WITH_TIMEOUT(!searchChanged.isEmpty() && !callChanged.isEmpty(), twocores::kWait);
    settle();
    QCOMPARE(searchChanged.count(), 1);
    QCOMPARE(searchChanged.first().at(0).value<QModelIndex>().row(), searchRow);
    QCOMPARE(callChanged.count(), 1);
    QCOMPARE(callChanged.first().at(0).value<QModelIndex>().row(), callRow);
    QCOMPARE(search.index(searchRow, 0).data(Roles::NameRole).toString(),
             QStringLiteral("Bert Brandt"));
}

QTEST_MAIN(TestContactListModels)
#include "tst_contactlistmodels.moc"
