#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include "contactsfixture.h"
#include "logcapture.h"
#include "presenters/contactsearchpresenter.h"
#include "standin/frontendserver.h"

// The global contact search over a real core signed in to the stand-in as anna; the stand-in's
// log shows which searches were sent.

namespace {

constexpr quint16 kSearchCommand = 0x0B47;
constexpr quint16 kAnswerBit = 0x8000;

const QString kInProgress = QStringLiteral("Contact search is being in progress");
const QString kFound = QStringLiteral("Contact has been found");
const QString kNotFound = QStringLiteral("Contact hasn't been found");

}  // namespace

class TestContactSearchPresenter : public servicetest::ContactsFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void typingSendsOneSearchForTheLastText();
    void answers_data();
    void answers();
    void onlyTheLastOfOverlappingSearchesApplies();
    void clearingStopsTheSearch();
    void answerWithoutQueryChangesNothing();

private:
    // The search requests the stand-in received since its log was cleared; each ends with the
    // searched login's hash.
    QList<QByteArray> searchedHashes() const {
        QList<QByteArray> payloads;
        for (const auto& command : server_->standin.server.receivedCommands(kSearchCommand))
            payloads << command.payload;
        return payloads;
    }

    std::unique_ptr<testlog::LogCapture> log_;
    std::unique_ptr<ContactSearchPresenter> presenter_;
    std::unique_ptr<QAbstractItemModelTester> tester_;
};

void TestContactSearchPresenter::initTestCase() {
    makeCore();
    QLoggingCategory::setFilterRules(
        QStringLiteral("c.*.debug=false\napp.contactSearchPresenter.debug=true"));
    log_ = std::make_unique<testlog::LogCapture>();
    makeClient();
    QVERIFY(client_->initialize());
    startAndSignIn();
    if (QTest::currentTestFailed()) return;
    server_->addAccount(QStringLiteral("bob1"), 0xB1);
    giveOwnCard(QStringLiteral("bob1"), QStringLiteral("Bob One"));
}

void TestContactSearchPresenter::cleanupTestCase() {
    tester_.reset();
    presenter_.reset();
    stopAll();
    log_.reset();
}

void TestContactSearchPresenter::init() {
    presenter_ = std::make_unique<ContactSearchPresenter>();
    tester_ = std::make_unique<QAbstractItemModelTester>(
        presenter_->searchResultModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    server_->standin.server.clearLog();
}

void TestContactSearchPresenter::cleanup() {
    tester_.reset();
    presenter_.reset();
    server_->standin.server.clearFramePlans();
}

void TestContactSearchPresenter::typingSendsOneSearchForTheLastText() {
    auto* throttle = presenter_->findChild<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
    QVERIFY(throttle);
    QSignalSpy expiries(throttle, &QTimer::timeout);
    presenter_->setCredentials(QStringLiteral("bo"));
    presenter_->setCredentials(QStringLiteral("bob"));
    QVERIFY(throttle->isActive());
    // The typing pauses on the throttle's own clock with no event run, so the throttle cannot
    // fire before the next change however slowly this process is scheduled.
    while (throttle->remainingTime() > ContactSearchPresenter::kThrottleMs - 300) {
        QThread::msleep(10);
    }
    const int left = throttle->remainingTime();
    presenter_->setCredentials(QStringLiteral("bob1"));
    // The throttle started with the first change and the later ones did not restart it: a restart
    // would leave nearly the whole interval.
    QVERIFY2(throttle->isActive() && throttle->remainingTime() <= left,
             qPrintable(
                 QStringLiteral("%1 ms left, %2 before").arg(throttle->remainingTime()).arg(left)));
    QCOMPARE(presenter_->searchResult(), kInProgress);
    QTRY_COMPARE_WITH_TIMEOUT(searchedHashes().size(), 1, twocores::kWait);
    QVERIFY(searchedHashes().first().endsWith(transfertest::loginHashOf(QStringLiteral("bob1"))));
    QTRY_COMPARE_WITH_TIMEOUT(presenter_->searchResult(), kFound, twocores::kWait);
    QCOMPARE(presenter_->searchResultModel()->rowCount(), 1);
    // One expiry for the whole burst, and nothing restarts the throttle after it.
    QCOMPARE(expiries.count(), 1);
    QVERIFY(!throttle->isActive());
    QTest::qWait(ContactSearchPresenter::kThrottleMs + 200);
    QCOMPARE(searchedHashes().size(), 1);
}

void TestContactSearchPresenter::answers_data() {
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("rows");
    QTest::newRow("known account") << "bob1" << kFound << 1;
    QTest::newRow("unknown login") << "nobody42" << kNotFound << 0;
}

void TestContactSearchPresenter::answers() {
    QFETCH(QString, login);
    presenter_->setCredentials(login);
    QTRY_COMPARE_WITH_TIMEOUT(presenter_->searchResult() != kInProgress, true, twocores::kWait);
    QTEST(presenter_->searchResult(), "text");
    QTEST(presenter_->searchResultModel()->rowCount(), "rows");
    // The searched credential stays out of the log.
    QVERIFY(log_->count(QStringLiteral("Waiting result for")) > 0);
    QCOMPARE(log_->count(login), 0);
}

// Both answers are held back, so the first comes while the second search is pending.
void TestContactSearchPresenter::onlyTheLastOfOverlappingSearchesApplies() {
    nuvaro::standin::FramePlan plan;
    plan.delayMs = 2000;
    plan.uses = 2;
    server_->standin.server.setFramePlan(kSearchCommand | kAnswerBit, plan);
    QStringList texts;
    connect(presenter_.get(), &ContactSearchPresenter::searchResultChanged, presenter_.get(),
            [&] { texts << presenter_->searchResult(); });
    presenter_->setCredentials(QStringLiteral("bob1"));
    QTRY_COMPARE_WITH_TIMEOUT(searchedHashes().size(), 1, 5000);
    presenter_->setCredentials(QStringLiteral("nobody43"));
    QTRY_COMPARE_WITH_TIMEOUT(searchedHashes().size(), 2, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(presenter_->searchResult(), kNotFound, twocores::kWait);
    QCOMPARE(presenter_->searchResultModel()->rowCount(), 0);
    QVERIFY2(!texts.contains(kFound), qPrintable(texts.join(QLatin1Char('|'))));
}

void TestContactSearchPresenter::clearingStopsTheSearch() {
    presenter_->setCredentials(QStringLiteral("bob1"));
    QTRY_COMPARE_WITH_TIMEOUT(presenter_->searchResult(), kFound, twocores::kWait);
    presenter_->setCredentials(QStringLiteral("b"));
    presenter_->setCredentials(QString());
    QCOMPARE(presenter_->searchResultModel()->rowCount(), 0);
    QCOMPARE(presenter_->searchResult(), kInProgress);
    QTest::qWait(ContactSearchPresenter::kThrottleMs + 300);
    QCOMPARE(searchedHashes().size(), 1);
    QCOMPARE(presenter_->searchResult(), kInProgress);
    // forceSearch with nothing typed keeps the timer stopped.
    presenter_->forceSearch();
    QTest::qWait(ContactSearchPresenter::kThrottleMs + 300);
    QCOMPARE(searchedHashes().size(), 1);
}

void TestContactSearchPresenter::answerWithoutQueryChangesNothing() {
    QSignalSpy changed(presenter_.get(), &ContactSearchPresenter::searchResultChanged);
    presenter_->onContactSearchResult(7, CoreApi::SearchContactResult::Found);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(presenter_->searchResultModel()->rowCount(), 0);
}

QTEST_MAIN(TestContactSearchPresenter)
#include "tst_contactsearchpresenter.moc"
