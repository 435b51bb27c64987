/*
 * Drives the real ImportDataView in a QML window against a signed-in client core and follows an
 * import until navigation reaches the main window. The client and its peer are set up once for the
 * class; open() then makes a new harness and a new window for each test. The tests read the
 * outcome from two places: the view's text items and the destination held by navigation_. Texts
 * that change quickly are gathered by recordTexts(), a slot connected to the items' own change
 * signals. The second test depends on the first, because it runs with the service that one
 * registered and the import it finished.
 */
#include <QMetaMethod>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QtTest>
#include <algorithm>
#include <functional>

#include "clientfeatures.h"
#include "clientfixture.h"
#include "core/controllers/importaccountdatacontroller.h"
#include "design.h"
#include "navigation.h"
#include "qmlharness.h"
#include "registry.h"
#include "services/importaccountdataservice.h"
#include "ui/uiservice_qml.h"

// The import-data screen over the real import service, the core signed in to the stand-in with
// the peer program writing to the account: a pending import shows its contacts stage with a
// percentage, then "OK", and the main window follows; with nothing to import the screen moves on
// without starting anything.

namespace {

const QByteArray kWindow = R"(
import QtQuick 2.12
import QtQuick.Window 2.12
import "qrc:/qml/ImportData"

Window {
    width: 800
    height: 600
    visible: true
    property alias view: view
    ImportDataView {
        id: view
        anchors.fill: parent
    }
}
)";

}  // namespace

class TestImportScreen : public servicetest::ClientFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    // QtTest runs the slots in the order they are declared, and nothingToImportMovesOn() needs
    // this test's finished import, so the two must keep their order.
    void pendingImportRunsToTheMainWindow();
    void nothingToImportMovesOn();

public slots:
    // Keeps every text the screen shows: its stages pass quickly.
    void recordTexts() {
        // Each call appends to both lists, so a change of one text repeats the other's current
        // value; only membership in the lists means something, not their length.
        if (status_) statuses_ << status_->property("text").toString();
        if (percent_) percents_ << percent_->property("text").toString();
    }

private:
    // Makes the screen, calls beforeShown with it, then shows it.
    bool open(const std::function<void()>& beforeShown = {});
    QVariant eval(const QString& expression) { return harness_->evaluate(root_.get(), expression); }
    void shoot(const QString& name) {
        const QImage image = qmltest::grab(qobject_cast<QQuickWindow*>(root_.get()));
        if (!image.isNull()) qmltest::saveScreenshot(image, name);
    }

    // Both point into the object tree under root_ and hold only while that window lives.
    QObject* status_ = nullptr;
    QObject* percent_ = nullptr;
    QStringList statuses_;
    QStringList percents_;
    Design design_;
    ClientFeatures features_;
    Navigation navigation_;
    // Declared before root_: members are destroyed in reverse order, so the window goes before the
    // engine that made it.
    std::unique_ptr<qmltest::Harness> harness_;
    std::unique_ptr<QObject> root_;
};

void TestImportScreen::initTestCase() {
    makeClient();
    QVERIFY(client_->initialize());
    startAndSignIn();
    // A failed check inside a helper returns from that helper only, so the failure has to be asked
    // for here before going on.
    if (QTest::currentTestFailed()) return;
    startPeer();
    if (QTest::currentTestFailed()) return;
    UiService_QML::initTypes(&design_, &features_, client_->properties(), nullptr);
}

void TestImportScreen::cleanupTestCase() {
    // Taken down from the top: the window, its engine, the registered services, and the client
    // last, so no QML is left that could reach a service or core already gone.
    root_.reset();
    harness_.reset();
    Registry::unregisterAll();
    stopClient();
}

bool TestImportScreen::open(const std::function<void()>& beforeShown) {
    // The old window must go before the next line replaces the engine it was created by.
    root_.reset();
    harness_ = std::make_unique<qmltest::Harness>();
    harness_->serveIcons(&design_);
    // Set before create(), so that bindings to globalNavigation find it when the screen loads.
    harness_->engine().rootContext()->setContextProperty(QStringLiteral("globalNavigation"),
                                                         &navigation_);
    root_ = harness_->create(kWindow);
    // The hook runs between creation and activation; a window that could not be made skips both
    // and gives false.
    if (root_ && beforeShown) beforeShown();
    return root_ && qmltest::activate(qobject_cast<QQuickWindow*>(root_.get()));
}

void TestImportScreen::pendingImportRunsToTheMainWindow() {
    const auto controller = std::dynamic_pointer_cast<CoreApi::ImportAccountDataController>(
        api_->getImportAccountDataManager());
    QVERIFY(controller);
    QVERIFY(controller->prepareImport());
    // Registered after prepareImport(), so an import is already pending by the time the screen can
    // ask for the service.
    Registry::registerObject(typeid(ImportAccountDataService), new ImportAccountDataService(api_));
    navigation_.setDestination(Navigation::ImportData);

    // The stages pass quickly: every text the screen showed is kept from its first frame on.
    statuses_.clear();
    percents_.clear();
    const auto follow = [this] {
        status_ = root_->findChild<QObject*>(QStringLiteral("statusText"));
        percent_ = root_->findChild<QObject*>(QStringLiteral("progressPercentText"));
        if (!status_ || !percent_) return;
        // The change signal is known only at run time, from the property's meta data. That form of
        // connect() wants the slot as a QMetaMethod too, looked up by its signature.
        const QMetaMethod record = metaObject()->method(metaObject()->indexOfSlot("recordTexts()"));
        for (QObject* text : {status_, percent_}) {
            const QMetaObject* meta = text->metaObject();
            connect(text, meta->property(meta->indexOfProperty("text")).notifySignal(), this,
                    record);
        }
        // The connections report changes only, so the texts already there are recorded by hand.
        recordTexts();
    };
    QVERIFY(open(follow));
    // The hook returns quietly when an item is not found; this is where that fails the test.
    QVERIFY(status_ && percent_);
    const QStringList& statuses = statuses_;
    const QStringList& percents = percents_;
    QTRY_VERIFY_WITH_TIMEOUT(statuses.contains(QStringLiteral("Import contacts")) ||
                                 statuses.contains(QStringLiteral("Import messages")),
                             30000);
    // Waiting for either stage and then insisting on contacts makes a skipped contacts stage fail
    // at once, with the texts seen, instead of after the whole timeout.
    QVERIFY2(statuses.contains(QStringLiteral("Import contacts")), qPrintable(statuses.join('|')));
    // One to three digits and a percent sign: 7% and 100% match, the single blank shown at the end
    // does not.
    const QRegularExpression percentText(QStringLiteral("^\\d{1,3}%$"));
    QVERIFY2(std::any_of(percents.cbegin(), percents.cend(),
                         [&](const QString& p) { return percentText.match(p).hasMatch(); }),
             qPrintable(percents.join('|')));
    shoot(QStringLiteral("import-contacts"));

    // The peer's message ends the messages stage.
    const QByteArrayList chat = twocores::words(
        peer_.ask("open-single " + transfertest::loginHashOf(twocores::kAnna).toHex()));
    // value() gives an empty array for a missing word, so a short reply fails the comparison
    // instead of reading past the end.
    QCOMPARE(chat.value(0), QByteArray("ok"));
    QCOMPARE(twocores::words(peer_.ask("send " + chat.value(2) + " hello")).value(0),
             QByteArray("ok"));
    QTRY_COMPARE_WITH_TIMEOUT(status_->property("text").toString(), QStringLiteral("OK"), 60000);
    QCOMPARE(percent_->property("text").toString(), QStringLiteral(" "));
    // The screen stays while it shows OK; the move is a later step, which the last line waits for.
    QCOMPARE(navigation_.destination(), int(Navigation::ImportData));
    shoot(QStringLiteral("import-finished"));
    QTRY_COMPARE(navigation_.destination(), int(Navigation::MainWindow));
}

void TestImportScreen::nothingToImportMovesOn() {
    // The service still reports the finished import: nothing is started again.
    navigation_.setDestination(Navigation::ImportData);
    QVERIFY(open());
    // The first test ended at the main window, so this proves a new move only because the
    // destination was set back above.
    QTRY_COMPARE(navigation_.destination(), int(Navigation::MainWindow));
    QCOMPARE(root_->findChild<QObject*>(QStringLiteral("statusText"))->property("text").toString(),
             QStringLiteral(" "));
}

int main(int argc, char** argv) {
    const auto make = [] { return std::make_unique<TestImportScreen>(); };
    return qmltest::main(argc, argv, make, make);
}

#include "tst_importscreen.moc"
