/*
 * Loads the application's real root QML with the UI service's navigation object as a context
 * property, then changes the destination from C++ and looks at what the root's loader holds. The
 * path under test runs from a show operation to Navigation's destination and from there to the
 * loaded view. Service, engine and window are created once and shared, so a test that depends on a
 * starting screen sets it first. Key presses go to the real window, which therefore has to be
 * active.
 */
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QScreen>
#include <QtTest>

#include "clientfeatures.h"
#include "design.h"
#include "navigation.h"
#include "qmlharness.h"
#include "ui/uiservice_qml.h"

// The screen switch of the root window: the UI service's show operations, changes that are no
// changes, destinations outside the table, and the onboarding screen's keys.

class TestNavigation : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void showOperations_data();
    void showOperations();
    void sameDestinationChangesNothing();
    void unknownDestination_data();
    void unknownDestination();
    void onboarding();

private:
    // Returns the view now in the loader, or null when the loader is not found or holds nothing.
    // Tests wait on it after a change, as the view need not be there at once.
    QQuickItem* loaded() {
        auto* loader = window_->findChild<QObject*>(QStringLiteral("view"));
        return loader ? qvariant_cast<QQuickItem*>(loader->property("item")) : nullptr;
    }

    // Members are destroyed in reverse order, so the QML root goes before the engine in harness_,
    // and both go before the service and theme objects that QML refers to. Keep this order when
    // adding members. window_ is a borrowed pointer to the object root_ owns.
    Design design_;
    ClientFeatures features_;
    UiService_QML service_;
    std::unique_ptr<qmltest::Harness> harness_;
    std::unique_ptr<QObject> root_;
    QQuickWindow* window_ = nullptr;
};

void TestNavigation::initTestCase() {
    qmltest::registerTheme(&design_, &features_);
    harness_ = std::make_unique<qmltest::Harness>();
    harness_->serveIcons(&design_);
    // This must be set before the component is created, because the root's bindings look up the
    // name while they are first evaluated.
    harness_->engine().rootContext()->setContextProperty(QStringLiteral("globalNavigation"),
                                                        service_.navigation());
    QQmlComponent component(&harness_->engine(), QUrl(QStringLiteral("qrc:/qml/application.qml")));
    root_.reset(component.create());
    QVERIFY2(root_, qPrintable(component.errorString()));
    window_ = qobject_cast<QQuickWindow*>(root_.get());
    // The window must be active for the focus checks and key clicks of the later tests.
    QVERIFY(qmltest::activate(window_));
    // The default size, fitted into a smaller screen (the offscreen one is 800x600).
    QCOMPARE(window_->size(), QSize(1000, 750).boundedTo(window_->screen()->availableSize()));
    QCOMPARE(window_->minimumSize(), QSize(800, 500));
}

// The destinations are written as plain numbers, so renumbering the enum shows up here. From the
// second row on, each number differs from the one before it, so an operation that does nothing
// fails its row.
void TestNavigation::showOperations_data() {
    QTest::addColumn<QByteArray>("operation");
    QTest::addColumn<int>("destination");
    QTest::newRow("onboarding") << QByteArray("showOnboarding") << 1;
    QTest::newRow("registration") << QByteArray("showRegistrationWindow") << 2;
    QTest::newRow("open container") << QByteArray("showOpenContainerWindow") << 3;
    QTest::newRow("session destroyed") << QByteArray("showSessionDestroyedWindow") << 4;
    QTest::newRow("recreate container") << QByteArray("showNeedRecreateContainerWindow") << 5;
    QTest::newRow("import data") << QByteArray("showImportDataWindow") << 6;
    QTest::newRow("main window") << QByteArray("showMainWindow") << 7;
    QTest::newRow("update") << QByteArray("showUpdateWindow") << 8;
    QTest::newRow("splash") << QByteArray("showSplashWindow") << 0;
}

void TestNavigation::showOperations() {
    QFETCH(QByteArray, operation);
    QFETCH(int, destination);
    using Show = void (UiService_QML::*)();
    // Maps the names in the data to member functions. value() gives a null pointer for a name that
    // is not listed, and that must not be called, so every new row needs an entry here.
    static const QHash<QByteArray, Show> operations = {
        {"showSplashWindow", &UiService_QML::showSplashWindow},
        {"showOnboarding", &UiService_QML::showOnboarding},
        {"showRegistrationWindow", &UiService_QML::showRegistrationWindow},
        {"showOpenContainerWindow", &UiService_QML::showOpenContainerWindow},
        {"showSessionDestroyedWindow", &UiService_QML::showSessionDestroyedWindow},
        {"showNeedRecreateContainerWindow", &UiService_QML::showNeedRecreateContainerWindow},
        {"showImportDataWindow", &UiService_QML::showImportDataWindow},
        {"showMainWindow", &UiService_QML::showMainWindow},
        {"showUpdateWindow", &UiService_QML::showUpdateWindow}};
    (service_.*operations.value(operation))();
    QCOMPARE(service_.navigation()->destination(), destination);
}

void TestNavigation::sameDestinationChangesNothing() {
    Navigation* navigation = service_.navigation();
    navigation->setDestination(Navigation::Splash);
    QTRY_VERIFY(loaded());
    // A QPointer turns null when its object is deleted. If the loader rebuilt the view, the last
    // comparison would fail even if the new item had the old address.
    QPointer<QQuickItem> splash = loaded();
    QCOMPARE(splash->property("color").value<QColor>(),
             harness_->evaluate(root_.get(), "Style.mainBackgroundColor").value<QColor>());
    QVERIFY(splash->hasActiveFocus());
    // The spy starts after the first switch to the splash screen, so it counts only the two
    // repeats, one through the property and one through the service.
    QSignalSpy changed(navigation, &Navigation::destinationChanged);
    navigation->setDestination(Navigation::Splash);
    service_.showSplashWindow();
    QCOMPARE(changed.count(), 0);
    QCOMPARE(loaded(), splash.data());
}

// 8 is the highest destination the show operations use, so 9 is the first number past them and 42
// lies well beyond.
void TestNavigation::unknownDestination_data() {
    QTest::addColumn<int>("destination");
    QTest::newRow("9") << 9;
    QTest::newRow("42") << 42;
}

void TestNavigation::unknownDestination() {
    QFETCH(int, destination);
    // A view is loaded first, so that the empty loader at the end proves it was removed.
    service_.showSplashWindow();
    QTRY_VERIFY(loaded());
    // The expected message has to be announced before it is logged. Qt Test also fails the test if
    // it never arrives.
    QTest::ignoreMessage(QtCriticalMsg, "Unknown view");
    service_.navigation()->setDestination(destination);
    // The number is kept as it was set; only the view is missing.
    QCOMPARE(service_.navigation()->destination(), destination);
    QVERIFY(!loaded());
}

void TestNavigation::onboarding() {
    service_.showOnboarding();
    QTRY_VERIFY(loaded());
    QQuickItem* view = loaded();
    auto* button = view->findChild<QQuickItem*>(QStringLiteral("startButton"));
    QVERIFY(button);
    // The keys go to whichever item has focus, so the test waits for the button before it presses
    // any.
    QTRY_VERIFY(button->hasActiveFocus());
    QCOMPARE(button->property("text").toString(), QStringLiteral("Start messaging"));
    QCOMPARE(view->property("currentIndex").toInt(), 0);
    QTest::keyClick(window_, Qt::Key_Right);
    QCOMPARE(view->property("currentIndex").toInt(), 1);
    QTest::keyClick(window_, Qt::Key_Left);
    QCOMPARE(view->property("currentIndex").toInt(), 0);
    // Right moves from page 0 to 1 and Left back to 0; this press returns to page 1, where Return
    // then leaves for the registration. The view may be replaced by that, so view and button are
    // not used afterwards.
    QTest::keyClick(window_, Qt::Key_Right);
    QTest::keyClick(window_, Qt::Key_Return);
    QCOMPARE(service_.navigation()->destination(), int(Navigation::RegistrationWizard));
}

int main(int argc, char** argv) {
    return qmltest::main(argc, argv, [] { return std::make_unique<TestNavigation>(); },
                         [] { return std::make_unique<TestNavigation>(); });
}

#include "tst_navigation.moc"
