/*
 * Checks how the contact filter decides which rows to show: first by a local match over contacts
 * already read, then by the ids its provider delivers, with the ignored ids taken out in either
 * case. typedTextMatchesShownRowsAtOnce makes list_ and filter_ and leaves a text set, and the
 * steps after it carry on from that state, including a request still under way. They therefore
 * depend on their order. emptyTextHidesOnlyIgnoredIds works on models of its own and leaves the
 * shared ones alone.
 */
#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QStringListModel>
#include <QtTest>

#include "contactsfixture.h"
#include "models/contactlistmodel.h"
#include "models/filteredcontactlistmodel.h"
#include "providers/filteredcontactlistprovider.h"
#include "stderrcapture.h"

// The contact filter over the contact list of a real core signed in to the stand-in as anna,
// with bert (the peer program), carl, dora and erin as contacts. Each filter is attached before
// its list has data. The steps run in order over one core.

namespace {

using Roles = ContactListModelRoles;
using Tester = QAbstractItemModelTester;

// Upper case on purpose, as the names hold the letters in other cases: "Joanna Ek", "Hanna Roe"
// and the company "Annex Works" match, "Bert Brandt" does not.
const QString kText = QStringLiteral("ANN");

const auto idsOf = servicetest::contactIdsOf;

// The source's ids that are in the set, in the source's order.
QList<qint64> inOrder(const ContactListModel& source, const QList<qint64>& wanted) {
    // Walking the rows instead of the wanted ids gives the order the filter has to show, so
    // callers may name the ids in any order.
    QList<qint64> ids;
    for (int row = 0; row < source.rowCount(); ++row) {
        const qint64 id = source.contactIdByIndex(source.index(row, 0));
        if (wanted.contains(id)) ids << id;
    }
    return ids;
}

}  // namespace

class TestFilteredContactListModel : public servicetest::ContactsFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void emptyTextHidesOnlyIgnoredIds();
    void typedTextMatchesShownRowsAtOnce();
    void answerReplacesTheLocalMatch();
    void olderAnswerIsNotApplied();
    void onlyAContactListIsTaken();

private:
    void makeList(std::unique_ptr<ContactListModel>& list, std::unique_ptr<Tester>& tester);
    // The provider is a child of the filter, so this works only while filter_ exists, from
    // typedTextMatchesShownRowsAtOnce on.
    FilteredContactListProvider* provider() {
        return filter_->findChild<FilteredContactListProvider*>();
    }

    std::unique_ptr<ContactListModel> list_;
    std::unique_ptr<FilteredContactListModel> filter_;
    std::unique_ptr<Tester> listTester_;
    std::unique_ptr<Tester> filterTester_;
    qint64 bert_ = 0;
    qint64 carl_ = 0;
    qint64 dora_ = 0;
    qint64 erin_ = 0;
};

void TestFilteredContactListModel::initTestCase() {
    makeCore();
    makeClient();
    QVERIFY(client_->initialize());
    signInWithPeer();
    // A failed check inside signInWithPeer returns only from that helper, so this step has to stop
    // by itself before it uses the peer's data.
    if (QTest::currentTestFailed()) return;
    // The names are chosen for the searches below: carl matches "ann" only by his company, dora
    // and erin by their names and bert not at all. "ek" is found in dora's name alone.
    bert_ = takeIntoList(bertHash_, QStringLiteral("Bert Brandt"));
    carl_ = addAccount(QStringLiteral("carl"), 0xC5, QStringLiteral("Carl Dunne"),
                       QStringLiteral("Annex Works"));
    dora_ = addAccount(QStringLiteral("dora"), 0xD5, QStringLiteral("Joanna Ek"));
    erin_ = addAccount(QStringLiteral("erin"), 0xE5, QStringLiteral("Hanna Roe"));
    QVERIFY(bert_ > 0 && carl_ > 0 && dora_ > 0 && erin_ > 0);
    for (qint64 id : {bert_, carl_, dora_, erin_}) loaded(id);
}

void TestFilteredContactListModel::cleanupTestCase() {
    // Testers go before the models they watch, the filter before its source, and the client once
    // no model is left.
    filterTester_.reset();
    listTester_.reset();
    filter_.reset();
    list_.reset();
    client_.reset();
    stopAll();
}

// The list is left empty here. The caller attaches its filter first and then calls fetchMore.
void TestFilteredContactListModel::makeList(std::unique_ptr<ContactListModel>& list,
                                            std::unique_ptr<Tester>& tester) {
    list = std::make_unique<ContactListModel>();
    tester = std::make_unique<Tester>(list.get(), Tester::FailureReportingMode::Fatal);
}

void TestFilteredContactListModel::emptyTextHidesOnlyIgnoredIds() {
    std::unique_ptr<ContactListModel> list;
    std::unique_ptr<Tester> listTester;
    makeList(list, listTester);
    FilteredContactListModel filter;
    QCOMPARE(filter.objectName(), QStringLiteral("FilteredContactListModel"));
    // With dynamic filtering off, the proxy does not filter again by itself when source data
    // changes, so a row read later shows up only after the filter is applied anew.
    QVERIFY(!filter.dynamicSortFilter());
    Tester filterTester(&filter, Tester::FailureReportingMode::Fatal);
    filter.setSourceModel(list.get());
    QCOMPARE(filter.contactListModel(), list.get());
    // The ids come in as an Int64 and as a decimal string, and are read back as plain qint64
    // values in the same order.
    filter.setProperty("ignoredContactIds",
                       QVariantList{QVariant::fromValue(Int64(bert_)), QString::number(dora_)});
    QCOMPARE(filter.ignoredContactIds(),
             (QVariantList{QVariant::fromValue(bert_), QVariant::fromValue(dora_)}));
    list->fetchMore({});
    QTRY_VERIFY_WITH_TIMEOUT(list->isInitialized(), twocores::kWait);
    // The expected rows are taken from the list itself, since it may hold contacts other than the
    // four added here.
    QList<qint64> all;
    for (int row = 0; row < list->rowCount(); ++row)
        all << list->contactIdByIndex(list->index(row, 0));
    all.removeAll(bert_);
    all.removeAll(dora_);
    QCOMPARE(idsOf(filter), all);
    // Changed at any time.
    filter.setIgnoredContactIds({});
    QCOMPARE(filter.rowCount(), list->rowCount());
}

void TestFilteredContactListModel::typedTextMatchesShownRowsAtOnce() {
    makeList(list_, listTester_);
    filter_ = std::make_unique<FilteredContactListModel>();
    filterTester_ = std::make_unique<Tester>(filter_.get(), Tester::FailureReportingMode::Fatal);
    filter_->setSourceModel(list_.get());
    // Typed before the list came: no row was read yet, so none matches.
    filter_->setProperty("filterString", QStringLiteral("Zq"));
    list_->fetchMore({});
    QTRY_VERIFY_WITH_TIMEOUT(list_->isInitialized(), twocores::kWait);
    QVERIFY(list_->rowCount() >= 4);
    QCOMPARE(filter_->rowCount(), 0);
    // Reading a row's name is what puts it into the list's cache, as the checks before and after
    // show. The local match sees only cached rows. erin is left out of the loop on purpose: "Hanna
    // Roe" matches the text, but only the provider's answer can bring her in.
    for (qint64 id : {bert_, carl_, dora_}) {
        const int row = list_->rowByContactId(id);
        QVERIFY(!list_->cachedIndex(row).isValid());
        QVERIFY(!list_->index(row, 0).data(Roles::NameRole).toString().isEmpty());
        QVERIFY(list_->cachedIndex(row).isValid());
    }
    filter_->setFilterString(kText);
    QCOMPARE(filter_->property("filterString").toString(), kText);
    // dora by her name, carl by his company; erin's row was never read.
    QCOMPARE(idsOf(*filter_), inOrder(*list_, {carl_, dora_}));
}

void TestFilteredContactListModel::answerReplacesTheLocalMatch() {
    // The request for the text set in the previous step is still pending, so the spy is attached
    // in time to catch its answer.
    QSignalSpy answered(provider(), &FilteredContactListProvider::loaded);
    QVERIFY(answered.wait(twocores::kWait));
    QCOMPARE(idsOf(*filter_), inOrder(*list_, {carl_, dora_, erin_}));
    // The same text again keeps the answer.
    filter_->setFilterString(kText);
    // Falling back to the local match here would lose erin, whose row is still unread.
    QCOMPARE(idsOf(*filter_), inOrder(*list_, {carl_, dora_, erin_}));
    // Ignored ids win over the answer: carl is in it and still disappears. The list is emptied
    // again for the next step.
    filter_->setIgnoredContactIds({QVariant::fromValue(Int64(carl_))});
    QCOMPARE(idsOf(*filter_), inOrder(*list_, {dora_, erin_}));
    filter_->setIgnoredContactIds({});
}

void TestFilteredContactListModel::olderAnswerIsNotApplied() {
    QSignalSpy answered(provider(), &FilteredContactListProvider::loaded);
    // Asked for the text of now, which changes before the answer comes.
    provider()->performDelayedDataRequest();
    filter_->setFilterString(QStringLiteral("ek"));
    QCOMPARE(idsOf(*filter_), QList<qint64>{dora_});
    settle();
    // The outdated answer must not even be announced. This also needs the delayed request for "ek"
    // to take longer than settle(), or its answer would be counted here; the wait below picks that
    // one up.
    QCOMPARE(answered.count(), 0);
    QCOMPARE(idsOf(*filter_), QList<qint64>{dora_});
    QVERIFY(answered.wait(twocores::kWait));
    QCOMPARE(idsOf(*filter_), QList<qint64>{dora_});
    // Emptied, the filter is off.
    filter_->setFilterString(QString());
    QCOMPARE(filter_->rowCount(), list_->rowCount());
}

void TestFilteredContactListModel::onlyAContactListIsTaken() {
    QStringListModel other(QStringList{QStringLiteral("x")});
    {
        // The braces end the capture before the checks that follow.
        StderrCapture capture;
        filter_->setSourceModel(&other);
        const QString printed = capture.text();
        // A model of another type is reported once and refused without ending the run, and the
        // earlier source stays in place.
        QCOMPARE(printed.count(QStringLiteral("[DCHECK ")), 1);
    }
    QCOMPARE(filter_->sourceModel(), list_.get());
    QCOMPARE(filter_->contactListModel(), list_.get());
    // Null, unlike a foreign model, is accepted and detaches the list, which leaves the filter
    // without rows.
    filter_->setSourceModel(nullptr);
    QVERIFY(!filter_->contactListModel());
    QCOMPARE(filter_->rowCount(), 0);
    // Without a list an answer does nothing.
    filter_->setVisibleContacts({carl_});
    QCOMPARE(filter_->rowCount(), 0);
}

QTEST_MAIN(TestFilteredContactListModel)
#include "tst_filteredcontactlistmodel.moc"
