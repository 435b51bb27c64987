/*
 * Drives the root QML window through a real engine and checks what appears, what closing does and
 * which geometry is stored. One engine, one settings object and one navigation serve all the
 * tests, while init() opens a fresh window on the splash screen and cleanup() destroys it. The
 * tests change the navigation, send input or write settings, then read back QML properties,
 * grabbed pixels or the keys under ui/ in QSettings.
 */
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

#include "applicationsettings.h"
#include "clientfeatures.h"
#include "design.h"
#include "navigation.h"
#include "presenters/traypresenter.h"
#include "qmlharness.h"
#include "ui/uiservice_qml.h"

// The root window on the X display: the splash and onboarding screens as the user sees them,
// closing, and the geometry kept across runs.

class TestRootWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void splash();
    void onboarding();
    void closingQuits_data();
    void closingQuits();
    void geometryKept();
    void geometryFitsTheScreen_data();
    void geometryFitsTheScreen();

private:
    // The loader has no item until it has finished loading, so this returns null until then and
    // callers poll it with QTRY_VERIFY.
    QQuickItem* loaded() {
        auto* loader = window_->findChild<QObject*>(QStringLiteral("view"));
        return loader ? qvariant_cast<QQuickItem*>(loader->property("item")) : nullptr;
    }
    void open() {
        QQmlComponent component(&harness_->engine(),
                                QUrl(QStringLiteral("qrc:/qml/application.qml")));
        // create() runs before reset() deletes the old object, so a test that reopens the window
        // resets root_ first; otherwise two root windows would exist for a moment.
        root_.reset(component.create());
        QVERIFY2(root_, qPrintable(component.errorString()));
        window_ = qobject_cast<QQuickWindow*>(root_.get());
        QVERIFY(qmltest::activate(window_));
    }

    // Members are destroyed from the last to the first: the QML objects in root_ go before their
    // engine in harness_, and the engine before the objects QML was given. window_ only points
    // into root_.
    Design design_;
    ClientFeatures features_;
    std::unique_ptr<ApplicationSettings> settings_;
    std::unique_ptr<TrayPresenter> tray_;
    UiService_QML service_;
    std::unique_ptr<qmltest::Harness> harness_;
    std::unique_ptr<QObject> root_;
    QQuickWindow* window_ = nullptr;
};

void TestRootWindow::initTestCase() {
    // A default QSettings finds its storage by this name, so it is set before anything constructs
    // one.
    QCoreApplication::setOrganizationName(QStringLiteral("NuvaroTest"));
    settings_ = std::make_unique<ApplicationSettings>();
    // The root window shows and hides the tray icon through it.
    tray_ = std::make_unique<TrayPresenter>();
    UiService_QML::initTypes(&design_, &features_, nullptr, settings_.get(), tray_.get());
    harness_ = std::make_unique<qmltest::Harness>();
    harness_->serveIcons(&design_);
    harness_->engine().rootContext()->setContextProperty(QStringLiteral("globalNavigation"),
                                                        service_.navigation());
}

void TestRootWindow::init() {
    // service_ outlives each window, so the destination a previous test left is replaced before
    // the new window loads.
    service_.showSplashWindow();
    open();
}

void TestRootWindow::cleanup() {
    root_.reset();
    window_ = nullptr;
}

void TestRootWindow::splash() {
    QTRY_VERIFY(loaded());
    auto* logo = loaded()->findChild<QQuickItem*>(QStringLiteral("splashLogo"));
    QVERIFY(logo);
    QTRY_VERIFY(logo->property("status").toInt() == 1);  // Image.Ready
    const QPointF centre = logo->mapToScene(QPointF(logo->width() / 2, logo->height() / 2));
    QCOMPARE(centre, QPointF(window_->width() / 2.0, window_->height() / 2.0));
    const QImage image = qmltest::grab(window_);
    qmltest::saveScreenshot(image, QStringLiteral("splash"));
    // Scene coordinates are used as pixel positions below, which holds only while one scene unit
    // is one image pixel.
    QCOMPARE(image.size(), QSize(1000, 750));
    // The logo is drawn over the background.
    const QRect area = logo->mapRectToScene(QRectF(0, 0, logo->width(), logo->height())).toRect();
    const QColor background = image.pixelColor(5, 5);
    // Counts the pixels that differ from the corner one. More than a quarter must differ: for a
    // logo of 200 by 100, over 5000.
    int drawn = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            drawn += image.pixelColor(x, y) != background;
        }
    }
    QVERIFY(drawn > area.width() * area.height() / 4);
}

void TestRootWindow::onboarding() {
    // The wizard it leads to needs the registration service, not made here.
    qmltest::allowQmlWarnings(QRegularExpression(QStringLiteral("/Registration/")));
    service_.showOnboarding();
    QTRY_VERIFY(loaded());
    QQuickItem* view = loaded();
    QTest::qWait(300);  // the page images arrive from the icon server
    qmltest::saveScreenshot(qmltest::grab(window_), QStringLiteral("onboarding-1"));
    QTest::keyClick(window_, Qt::Key_Right);
    QCOMPARE(view->property("currentIndex").toInt(), 1);
    QTest::qWait(500);  // the page slides in
    qmltest::saveScreenshot(qmltest::grab(window_), QStringLiteral("onboarding-2"));
    QTest::keyClick(window_, Qt::Key_Return);
    QCOMPARE(service_.navigation()->destination(), int(Navigation::RegistrationWizard));
}

void TestRootWindow::closingQuits_data() {
    QTest::addColumn<bool>("stayInTray");
    QTest::addColumn<int>("destination");
    QTest::newRow("no tray wanted") << false << int(Navigation::MainWindow);
    QTest::newRow("tray, not the main window") << true << int(Navigation::Onboarding);
    // This display has no system tray to hide into.
    QTest::newRow("tray, main window, no tray") << true << int(Navigation::MainWindow);
}

void TestRootWindow::closingQuits() {
    QFETCH(bool, stayInTray);
    QFETCH(int, destination);
    // The main window's screen needs the program's services, not made here.
    qmltest::allowQmlWarnings(QRegularExpression(QStringLiteral("/MainWindow/")));
    settings_->setStayInTray(stayInTray);
    service_.navigation()->setDestination(destination);
    // The spy is in place before close(), and the count is read straight after, so quit must be
    // emitted during the close itself.
    QSignalSpy quit(&harness_->engine(), &QQmlEngine::quit);
    window_->close();
    QCOMPARE(quit.count(), 1);
    settings_->setStayInTray(false);
}

void TestRootWindow::geometryKept() {
    window_->setGeometry(QRect(40, 30, 1100, 800));
    QTRY_COMPARE(window_->size(), QSize(1100, 800));
    // Kept once the window has settled, and written half a second after that.
    QTRY_COMPARE(QSettings().value(QStringLiteral("ui/width")).toInt(), 1100);
    QCOMPARE(QSettings().value(QStringLiteral("ui/y")).toInt(), 30);
    root_.reset();
    open();
    QCOMPARE(window_->size(), QSize(1100, 800));
    QCOMPARE(window_->position(), QPoint(40, 30));
    window_->setGeometry(QRect(0, 0, 1000, 750));
}

void TestRootWindow::geometryFitsTheScreen_data() {
    // Kept on a larger monitor, or on one unplugged since.
    QTest::addColumn<QRect>("kept");
    QTest::addColumn<QRect>("shown");
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // The rows below expect this size to stay as it is, so the available area must be at least
    // 1200 by 800 for the 800 by 500 minimum not to change it.
    const QSize smaller = area.size() - QSize(400, 300);
    QTest::newRow("larger than the screen")
        << QRect(area.topLeft(), area.size() + QSize(600, 400)) << area;
    // With an area of 1920 by 1080 at the origin, the kept corner is (1720, 980), which leaves 200
    // by 100 pixels on the screen. The window of 1520 by 780 must move to (400, 300); one is
    // subtracted because bottomRight() is the last pixel inside.
    QTest::newRow("beyond the right and bottom edges")
        << QRect(area.bottomRight() - QPoint(199, 99), smaller)
        << QRect(area.bottomRight() - QPoint(smaller.width() - 1, smaller.height() - 1), smaller);
    QTest::newRow("on a monitor at the left")
        << QRect(area.topLeft() + QPoint(-3000, 20), smaller)
        << QRect(area.topLeft() + QPoint(0, 20), smaller);
    // A file cut short: "width=1000" read as "width=1".
    QTest::newRow("below the least size")
        << QRect(area.topLeft() + QPoint(40, 30), QSize(1, 5))
        << QRect(area.topLeft() + QPoint(40, 30), QSize(800, 500));
    // "width=abc" reads as 0.
    QTest::newRow("no size or a negative one")
        << QRect(area.topLeft() + QPoint(40, 30), QSize(0, -3))
        << QRect(area.topLeft() + QPoint(40, 30), QSize(800, 500));
}

void TestRootWindow::geometryFitsTheScreen() {
    QFETCH(QRect, kept);
    QFETCH(QRect, shown);
    // The window from init() keeps its geometry in these same keys and could write over the
    // values, so it goes first.
    root_.reset();
    {
        // The destructor at the end of the block writes the values out before the new window reads
        // them.
        QSettings file;
        file.setValue(QStringLiteral("ui/x"), kept.x());
        file.setValue(QStringLiteral("ui/y"), kept.y());
        file.setValue(QStringLiteral("ui/width"), kept.width());
        file.setValue(QStringLiteral("ui/height"), kept.height());
    }
    open();
    QTRY_COMPARE(window_->geometry(), shown);
    // The corrected geometry must be stored too: on a screen 1920 wide, 2520 becomes 1920. Where
    // the width did not change, this passes at once.
    QTRY_COMPARE(QSettings().value(QStringLiteral("ui/width")).toInt(), shown.width());
    window_->setGeometry(QRect(0, 0, 1000, 750));
}

int main(int argc, char** argv) {
    return qmltest::screensMain(
        argc, argv, [] { return std::make_unique<TestRootWindow>(); }, true);
}

#include "tst_rootwindow.moc"
