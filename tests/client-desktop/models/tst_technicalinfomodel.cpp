/*
 * Checks a list model that is filled in two steps: rows known locally are there on construction,
 * and one more is appended when an answer arrives through the event loop. Most tests build their
 * own model, attach a consistency tester and a signal spy, and compare the rows before and after
 * waiting. The core is shared and moves from started to signed in, so the tests that expect a
 * fourth row must come after the one that signs in.
 */
#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

#include "core/versionutils.h"
#include "models/technicalinfomodel.h"
#include "platform/appinfo.h"
#include "servicefixture.h"

// The technical information over a Client whose core runs against the stand-in: the three
// version rows at once, the server's text mark as a fourth row once the core service answers
// it, and nothing from an empty mark or for a model that is gone. The steps run in order over
// one core.

namespace {

const QByteArray kTextMark = "tm-51c9 staging";
constexpr int kKey = int(TechnicalInfoModel::Role::Key);
constexpr int kValue = int(TechnicalInfoModel::Role::Value);

// Copies the rows through data(), as a view would, so one comparison covers count, order and text.
// An invalid value would turn into an empty string.
QList<QPair<QString, QString>> rowsOf(const TechnicalInfoModel& model) {
    QList<QPair<QString, QString>> rows;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row);
        rows.append({model.data(index, kKey).toString(), model.data(index, kValue).toString()});
    }
    return rows;
}

// Builds the expected text without calling the model's own function, so a mistake there cannot
// hide in both. qVersion() is the library loaded at run time, QT_VERSION_STR the headers compiled
// against.
QString qtText() {
    const QString runtime = QString::fromLatin1(qVersion());
    const QString built = QStringLiteral(QT_VERSION_STR);
    return runtime == built ? runtime : runtime + " (built against " + built + ")";
}

// Initialised before main, so the functions called here run before any application object exists.
const QList<QPair<QString, QString>> kVersionRows = {
    {"App version", AppInfo::fullVersion()},
    {"Core version", CoreApi::VersionUtils::getCoreCommit()},
    {"Qt version", qtText()},
};

}  // namespace

// emptyMarkKeepsThreeRows needs a core that has not signed in; the two functions after
// serverRowFollows need its sign-in and text mark.
class TestTechnicalInfoModel : public servicetest::ServiceFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void qtVersionText_data();
    void qtVersionText();
    void emptyMarkKeepsThreeRows();
    void serverRowFollows();
    void modelGoneBeforeTheAnswer();
    void appendValue_data();
    void appendValue();
};

void TestTechnicalInfoModel::initTestCase() {
    makeCore();
    if (QTest::currentTestFailed()) return;
    makeClient();
}

void TestTechnicalInfoModel::cleanupTestCase() {
    stopAll();
}

// Runs after each test function and each data row; the answers are verified before they are
// cleared.
void TestTechnicalInfoModel::cleanup() {
    answers_.verify();
    answers_.clear();
}

void TestTechnicalInfoModel::qtVersionText_data() {
    QTest::addColumn<QString>("runtime");
    QTest::addColumn<QString>("built");
    QTest::addColumn<QString>("text");
    QTest::newRow("same") << "5.15.8"
                          << "5.15.8"
                          << "5.15.8";
    QTest::newRow("different") << "5.15.8"
                               << "5.15.2"
                               << "5.15.8 (built against 5.15.2)";
}

void TestTechnicalInfoModel::qtVersionText() {
    QFETCH(QString, runtime);
    QFETCH(QString, built);
    QFETCH(QString, text);
    // A static call, so both version texts can be chosen freely, whatever Qt the test runs on.
    QCOMPARE(TechnicalInfoModel::qtVersionText(runtime, built), text);
}

void TestTechnicalInfoModel::emptyMarkKeepsThreeRows() {
    // Not signed in yet: the core knows no text mark.
    client_->coreService()->startCore();
    QVERIFY(api_->isCoreStarted());
    TechnicalInfoModel model;
    // Declared after the model and so destroyed before it. In QtTest mode an inconsistency fails
    // the test instead of aborting the program.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QCOMPARE(rowsOf(model), kVersionRows);
    // Leaves time for a late answer; without it, three rows could just mean that the answer was
    // still on its way.
    settle();
    QCOMPARE(rowsOf(model), kVersionRows);
    QCOMPARE(inserted.count(), 0);
}

void TestTechnicalInfoModel::serverRowFollows() {
    // Set before signing in, so the server already has the mark when the client connects.
    server_->standin.server.setTextMark(kTextMark);
    startAndSignIn();
    if (QTest::currentTestFailed()) return;

    TechnicalInfoModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    // No event loop has run since construction, so the server row cannot be there yet.
    QCOMPARE(rowsOf(model), kVersionRows);
    QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), 4, 10000);
    settle();
    QCOMPARE(inserted.count(), 1);
    // The second argument of rowsInserted is the first new row: 3, right after version rows 0 to
    // 2.
    QCOMPARE(inserted.first().at(1).toInt(), 3);
    QCOMPARE(rowsOf(model).last(),
             qMakePair(QStringLiteral("Server"), QString::fromLatin1(kTextMark)));

    // The role numbers are written out, so a shift in the enum shows up here even though the other
    // checks use its names.
    QCOMPARE(model.roleNames(), (QHash<int, QByteArray>{{276, QByteArrayLiteral("key")},
                                                        {277, QByteArrayLiteral("value")}}));
    // An unknown role, the display role and a row past the last (rows are 0 to 3) each give an
    // invalid QVariant.
    QVERIFY(!model.data(model.index(0), 278).isValid());
    QVERIFY(!model.data(model.index(0), Qt::DisplayRole).isValid());
    QVERIFY(!model.data(model.index(4), kKey).isValid());
}

void TestTechnicalInfoModel::modelGoneBeforeTheAnswer() {
    auto gone = std::make_unique<TechnicalInfoModel>();
    TechnicalInfoModel kept;
    // Destroyed before the event loop runs, with its request still open. The fourth row of kept,
    // which asked later, shows that the time of the answer has passed without harm.
    gone.reset();
    QTRY_COMPARE_WITH_TIMEOUT(kept.rowCount(), 4, 10000);
    settle();
    QCOMPARE(kept.rowCount(), 4);
}

// Either text being empty is enough to refuse the row.
void TestTechnicalInfoModel::appendValue_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("added");
    QTest::newRow("empty key") << ""
                               << "x" << false;
    QTest::newRow("empty value") << "x"
                                 << "" << false;
    QTest::newRow("both") << "Build"
                          << "CI" << true;
}

void TestTechnicalInfoModel::appendValue() {
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(bool, added);
    TechnicalInfoModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // The server row first, so that nothing else arrives meanwhile.
    QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), 4, 10000);
    settle();
    // Created after the server row has arrived, so it counts appendValue alone: "Build" and "CI"
    // take the model from 4 rows to 5 with one signal, a refused pair leaves 4 and none.
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QCOMPARE(model.appendValue(key, value), added);
    QCOMPARE(inserted.count(), added ? 1 : 0);
    QCOMPARE(model.rowCount(), added ? 5 : 4);
    if (added) QCOMPARE(rowsOf(model).last(), qMakePair(key, value));
}

QTEST_GUILESS_MAIN(TestTechnicalInfoModel)
#include "tst_technicalinfomodel.moc"
