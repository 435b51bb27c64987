#include <QtTest>

#include "uitestfixture.h"

// Closing the main window with "stayInTray" on: with a system tray the window hides into it and
// comes back from it, maximised when it went maximised; without one, closing quits.

using namespace uitest;

class TestTray : public QObject, public UiTestFixture {
    Q_OBJECT
private slots:
    void initTestCase() { startFixture(QStringLiteral("tst_tray")); }
    void cleanupTestCase() { stopFixture(); }
    void cleanup() {
        driver_.reset();
        display_->stopTray();
    }

    void closingHidesIntoTheTray();
    void closingWithoutTrayQuits();

private:
    // Signed in with the tray setting on, at the main window.
    void startAtMainWindow(const QString& name) {
        QSettings settings(UiDriver::preferencesFile(profile(name)), QSettings::IniFormat);
        settings.setValue(QStringLiteral("stayInTray"), true);
        settings.sync();
        QVERIFY(startApp(name));
        QVERIFY2(signInAnna(), output());
        driver_->eval(QStringLiteral("globalNavigation.setDestination(Navigation.MainWindow)"));
        QVERIFY(driver_->waitForDestination(Navigation::MainWindow));
        // Tells each hide and show of the window as the tray presenter hears it.
        driver_->eval(QStringLiteral(
            "(function(){ TrayPresenter.inTrayChanged.connect(function() {"
            " console.info('uitest: in tray ' + TrayPresenter.inTray) }); return 1 })()"));
    }
};

void TestTray::closingHidesIntoTheTray() {
    QVERIFY(display_->startTray());
    startAtMainWindow(QStringLiteral("tray"));
    if (QTest::currentTestFailed()) return;
    QVERIFY(driver_->waitFor(QStringLiteral("TrayPresenter.iconPath.indexOf('icon://') === 0"),
                             QStringLiteral("true")));
    QCOMPARE(driver_->eval(QStringLiteral("TrayPresenter.toolTip")),
             driver_->eval(QStringLiteral("Qt.application.displayName")));
    driver_->screenshot(QStringLiteral("main-window-with-tray"));

    // Maximised when it goes into the tray, it comes back maximised.
    const QString maximised = QStringLiteral("root.visibility === Window.Maximized");
    driver_->eval(QStringLiteral("root.showMaximized()"));
    QVERIFY2(driver_->waitFor(maximised, QStringLiteral("true")), output());
    QVERIFY(driver_->click(QStringLiteral("view")));
    driver_->closeWindow();
    QVERIFY2(driver_->waitFor(QStringLiteral("root.visible"), QStringLiteral("false")), output());
    QVERIFY(driver_->running());
    QVERIFY2(driver_->output().contains(QLatin1String("uitest: in tray true")), output());
    driver_->screenshot(QStringLiteral("hidden-in-tray"));

    QVERIFY(driver_->activateTrayIcon());
    QVERIFY2(driver_->waitFor(QStringLiteral("root.visible"), QStringLiteral("true")), output());
    QVERIFY2(driver_->output().contains(QLatin1String("uitest: in tray false")), output());
    QVERIFY2(driver_->waitFor(maximised, QStringLiteral("true")), output());
    driver_->screenshot(QStringLiteral("restored-from-tray"));
    driver_->eval(QStringLiteral("root.showNormal()"));
    QVERIFY2(driver_->waitFor(maximised, QStringLiteral("false")), output());

    // Turned off while shown: the icon stays until the next start, and closing quits.
    driver_->eval(QStringLiteral("ApplicationSettings.stayInTray = false"));
    QCOMPARE(driver_->eval(QStringLiteral("ApplicationSettings.stayInTray")), QStringLiteral("false"));
    QVERIFY(driver_->click(QStringLiteral("view")));
    driver_->closeWindow();
    QVERIFY2(driver_->waitForExit(30000), output());
    QCOMPARE(driver_->exitCode(), 0);
}

void TestTray::closingWithoutTrayQuits() {
    startAtMainWindow(QStringLiteral("notray"));
    if (QTest::currentTestFailed()) return;
    QVERIFY(driver_->click(QStringLiteral("view")));
    driver_->closeWindow();
    QVERIFY2(driver_->waitForExit(30000), output());
    QCOMPARE(driver_->exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestTray)
#include "tst_tray.moc"
