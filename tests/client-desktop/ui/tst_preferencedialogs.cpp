/*
 * Drives the running program from outside: the tests click, type and tab in its windows, then read
 * item properties and stored settings back as text through evaluated QML expressions. One
 * signed-in program is shared by the tests, so each begins with a settings reset and ends with its
 * dialogs closed. A typical check goes from the hub into a dialog, changes a choice there, and
 * compares the stored setting, what the dialog shows and the hint back in the hub. Since the
 * program handles input in its own time, the first effect of an action is mostly polled for, and
 * what follows from it is read once.
 */
#include <QtTest>

#include "settingsfixture.h"

// The preference dialogs of the real program signed in as alice: the text size reaching the
// message text and the hub, the dark theme kept over a restart, the auto-download choices with
// the size kept while files are off, and the notification choices kept while popups are off.

using namespace uitest;

// QObject has to stay the first base, because moc requires that of a class with several bases.
class TestPreferenceDialogs : public QObject, public SettingsFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { stopMainWindowFixture(); }
    // Runs before each test, so none sees the choices of the one before. QtTest runs no test when
    // initTestCase fails, so the driver is there by now.
    void init() { driver_->eval(QStringLiteral("ApplicationSettings.reset()")); }
    // Runs after a failed test too: a failed check returns from the test at once and may leave a
    // dialog open.
    void cleanup() { closeDialogs(); }

    void freshInstallationDefaults();
    void largeTextReachesMessagesAndHub();
    void darkThemeSurvivesRestart();
    void autoDownloadChoices();
    void notificationChoicesKeptWhileOff();

private:
    // The name is pasted behind the dot as QML, so it has to be a property's exact name. The value
    // comes back as text: a size of 20 is "20", a switch "true" or "false".
    QString setting(const QString& name) {
        return driver_->eval(QStringLiteral("ApplicationSettings.") + name);
    }
    // Reads the hint from the hub's own row, so callers go back to the settings dialog and wait
    // for it first.
    QString hint(const QString& row) {
        return on(QStringLiteral("settingsRow_") + row, QStringLiteral("o.hint"));
    }
    // Tabs on until the named item has the focus; true when it then looks as under the mouse.
    bool tabTo(const QString& name) {
        // The bound ends the search when the item can't be reached by Tab. One step is taken
        // before the first look, so an item that already has the focus counts only once Tab comes
        // round to it again.
        for (int i = 0; i < 20; ++i) {
            tab();
            if (focusedName() != name) continue;
            return on(name, QStringLiteral("o.background.visible && o.background.opacity === 1"
                                           " && Qt.colorEqual(o.background.color,"
                                           " Style.textButtonHoveredBackgroundColor)")) ==
                   QLatin1String("true");
        }
        // False stands for two cases: the item was not reached in 20 steps, or it was reached
        // without the hover look.
        return false;
    }
    // Joins author, preview, corner and count into one string such as "true,false,0,5", so a
    // single comparison covers all four. The switch for the popups themselves is left out, as the
    // test changes it between comparisons.
    QString notificationState() {
        return top(QStringLiteral(
            "[ApplicationSettings.showAuthorInNotification, ApplicationSettings.showPreviewInNotification,"
            " ApplicationSettings.notificationPlacement, ApplicationSettings.notificationCount].join()"));
    }
};

void TestPreferenceDialogs::initTestCase() {
    startMainWindowFixture(QStringLiteral("tst_preferencedialogs"));
    // A failed check in a fixture method returns only from that method, so the failure has to be
    // asked for here before signing in.
    if (QTest::currentTestFailed()) return;
    QVERIFY2(startSignedIn(QStringLiteral("alice")), output());
}

// The defaults come from the reset in init(), so nothing may be set here before the dialogs are
// read.
void TestPreferenceDialogs::freshInstallationDefaults() {
    openFromHub(QStringLiteral("notifications"), QStringLiteral("notificationSettingsDialog"));
    QCOMPARE(on(QStringLiteral("playSoundCheckBox"), QStringLiteral("o.checked")), QStringLiteral("true"));
    QCOMPARE(on(QStringLiteral("authorSwitch"), QStringLiteral("o.checked")), QStringLiteral("true"));
    QCOMPARE(on(QStringLiteral("previewSwitch"), QStringLiteral("o.checked")), QStringLiteral("true"));
    QCOMPARE(on(QStringLiteral("placementLabel"), QStringLiteral("o.text")), QStringLiteral("Bottom right"));
    // The chosen corner is drawn at full opacity and the others at half: tile 3 is the bottom
    // right one named by the label, tile 0 stands for those not chosen.
    QCOMPARE(on(QStringLiteral("placementTile_3"), QStringLiteral("o.opacity")), QStringLiteral("1"));
    QCOMPARE(on(QStringLiteral("placementTile_0"), QStringLiteral("o.opacity")), QStringLiteral("0.5"));
    QCOMPARE(on(QStringLiteral("notificationCount_3"), QStringLiteral("o.active")), QStringLiteral("true"));
    settleAndShoot(QStringLiteral("notifications"));
    closeDialogs();

    openFromHub(QStringLiteral("autoDownload"), QStringLiteral("autoDownloadDialog"));
    QCOMPARE(on(QStringLiteral("filesCheckBox"), QStringLiteral("o.checked")), QStringLiteral("true"));
    QCOMPARE(on(QStringLiteral("photosCheckBox"), QStringLiteral("o.checked")), QStringLiteral("true"));
    QCOMPARE(on(QStringLiteral("sizeField"), QStringLiteral("o.text")), QStringLiteral("3"));
    settleAndShoot(QStringLiteral("auto-download"));
}

void TestPreferenceDialogs::largeTextReachesMessagesAndHub() {
    openFromHub(QStringLiteral("textSize"), QStringLiteral("fontsSettingsDialog"));
    QCOMPARE(on(QStringLiteral("fontSize_16"), QStringLiteral("o.checked")), QStringLiteral("true"));
    QCOMPARE(on(QStringLiteral("fontSize_20"), QStringLiteral("o.text")), QStringLiteral("Large"));
    QVERIFY(driver_->click(QStringLiteral("fontSize_20")));
    // The click is handled in the other process, hence the polling; once the setting has arrived,
    // the check marks are read without waiting.
    QTRY_COMPARE(setting(QStringLiteral("fontSize")), QStringLiteral("20"));
    QCOMPARE(on(QStringLiteral("fontSize_20"), QStringLiteral("o.checked")), QStringLiteral("true"));
    QCOMPARE(on(QStringLiteral("fontSize_16"), QStringLiteral("o.checked")), QStringLiteral("false"));
    settleAndShoot(QStringLiteral("text-size-large"));

    // Builds a throwaway message text inside the main window, so no chat or message is needed. The
    // size is read before the item is destroyed.
    const QString messageFont = on(
        QStringLiteral("mainwindow"),
        QStringLiteral("(function(){ var t = Qt.createQmlObject('import com.desktop.common 1.0;"
                       " MessageText { text: \"hi\" }', o); var size = t.textEdit.font.pixelSize;"
                       " t.destroy(); return size })()"));
    QCOMPARE(messageFont, QStringLiteral("20"));
    top(QStringLiteral("o.tryGoBack()"));
    QVERIFY(waitForCurrent(QStringLiteral("settingsDialog")));
    QCOMPARE(hint(QStringLiteral("textSize")), QStringLiteral("Large"));

    // A size no row offers checks none.
    driver_->eval(QStringLiteral("ApplicationSettings.fontSize = 18"));
    // 18 lies between the offered 16 and 20, so the hub has no name for it.
    QTRY_COMPARE(hint(QStringLiteral("textSize")), QStringLiteral("Invalid"));
    QVERIFY(driver_->click(QStringLiteral("settingsRow_textSize")));
    QVERIFY(waitForCurrent(QStringLiteral("fontsSettingsDialog")));
    for (const char* row : {"fontSize_14", "fontSize_16", "fontSize_20"}) {
        QCOMPARE(on(QLatin1String(row), QStringLiteral("o.checked")), QStringLiteral("false"));
    }
}

void TestPreferenceDialogs::darkThemeSurvivesRestart() {
    // Taken as text while the theme is still light; later checks only ask whether the colour
    // differs, so they hold whatever the palettes contain.
    const QString lightBackground = driver_->eval(QStringLiteral("String(Style.mainBackgroundColor)"));
    openFromHub(QStringLiteral("themeColor"), QStringLiteral("themeColorPickerDialog"));
    QCOMPARE(on(QStringLiteral("theme_light"), QStringLiteral("o.checked")), QStringLiteral("true"));
    QVERIFY(driver_->click(QStringLiteral("theme_dark")));
    QTRY_COMPARE(driver_->eval(QStringLiteral("Design.theme")), QStringLiteral("dark"));
    QCOMPARE(setting(QStringLiteral("theme")), QStringLiteral("dark"));
    QTRY_VERIFY(driver_->eval(QStringLiteral("String(Style.mainBackgroundColor)")) != lightBackground);
    QTRY_COMPARE(on(QStringLiteral("theme_dark"), QStringLiteral("o.checked")), QStringLiteral("true"));
    settleAndShoot(QStringLiteral("theme-dark"));

    QVERIFY(driver_->quit());
    // The same name brings back the same user's data, and the main window is reached without
    // signing in again.
    QVERIFY2(startApp(QStringLiteral("alice")), output());
    QVERIFY2(driver_->waitForDestination(Navigation::MainWindow, 60000), output());
    QTRY_VERIFY(driver_->exists(QStringLiteral("chatsColumn")));
    QCOMPARE(driver_->eval(QStringLiteral("Design.theme")), QStringLiteral("dark"));
    QVERIFY(driver_->eval(QStringLiteral("String(Style.mainBackgroundColor)")) != lightBackground);
    openFromHub(QStringLiteral("themeColor"), QStringLiteral("themeColorPickerDialog"));
    settleAndShoot(QStringLiteral("theme-dark-after-restart"));
    // Covers the way back to light, and leaves the shared program light for the tests after this
    // one.
    QVERIFY(driver_->click(QStringLiteral("theme_light")));
    QTRY_COMPARE(driver_->eval(QStringLiteral("Design.theme")), QStringLiteral("light"));
}

void TestPreferenceDialogs::autoDownloadChoices() {
    // 42 differs from the default 3, so a size that was kept can't be mistaken for one that was
    // reset.
    driver_->eval(QStringLiteral("ApplicationSettings.autoDownloadFilesMb = 42"));
    openFromHub(QStringLiteral("autoDownload"), QStringLiteral("autoDownloadDialog"));
    QCOMPARE(on(QStringLiteral("sizeField"), QStringLiteral("o.text")), QStringLiteral("42"));
    QCOMPARE(on(QStringLiteral("sizeSlider"), QStringLiteral("o.value")), QStringLiteral("42"));

    QVERIFY(driver_->click(QStringLiteral("filesCheckBox")));
    QTRY_COMPARE(setting(QStringLiteral("autoDownloadFiles")), QStringLiteral("false"));
    // With files off the field shows 0, while the stored size below stays 42; that is what brings
    // 42 back when files are turned on again.
    QTRY_COMPARE(on(QStringLiteral("sizeField"), QStringLiteral("o.text")), QStringLiteral("0"));
    QCOMPARE(on(QStringLiteral("sizeField"), QStringLiteral("o.enabled")), QStringLiteral("false"));
    QCOMPARE(on(QStringLiteral("sizeSlider"), QStringLiteral("o.enabled")), QStringLiteral("false"));
    QCOMPARE(setting(QStringLiteral("autoDownloadFilesMb")), QStringLiteral("42"));
    settleAndShoot(QStringLiteral("auto-download-photos-only"));
    top(QStringLiteral("o.tryGoBack()"));
    QVERIFY(waitForCurrent(QStringLiteral("settingsDialog")));
    QCOMPARE(hint(QStringLiteral("autoDownload")), QStringLiteral("Photos"));

    QVERIFY(driver_->click(QStringLiteral("settingsRow_autoDownload")));
    QVERIFY(waitForCurrent(QStringLiteral("autoDownloadDialog")));
    QVERIFY(driver_->click(QStringLiteral("filesCheckBox")));
    QTRY_COMPARE(setting(QStringLiteral("autoDownloadFiles")), QStringLiteral("true"));
    QTRY_COMPARE(on(QStringLiteral("sizeField"), QStringLiteral("o.text")), QStringLiteral("42"));

    // The slider is reached by Tab, shows it and moves by the arrow keys.
    QVERIFY(tabUntil(
        [&] { return on(QStringLiteral("sizeSlider"), QStringLiteral("o.activeFocus")) == "true"; }));
    // The halo is looked up inside the slider, so another item's halo can't satisfy the check.
    QCOMPARE(on(QStringLiteral("sizeSlider"), QStringLiteral("__find(o, 'focusHalo', 0).visible")),
             QStringLiteral("true"));
    driver_->key(QStringLiteral("Right"));
    // One key press is one megabyte: 42 becomes 43.
    QTRY_COMPARE(setting(QStringLiteral("autoDownloadFilesMb")), QStringLiteral("43"));
    QCOMPARE(on(QStringLiteral("sizeField"), QStringLiteral("o.text")), QStringLiteral("43"));

    // Typed sizes: 0 is stored; a third digit past 200 is refused.
    QVERIFY(driver_->click(QStringLiteral("sizeField")));
    driver_->key(QStringLiteral("ctrl+a"));
    driver_->key(QStringLiteral("BackSpace"));
    driver_->type(QStringLiteral("250"));
    // "2" and "25" are taken, "250" is not, so the field stays at 25.
    QTRY_COMPARE(on(QStringLiteral("sizeField"), QStringLiteral("o.text")), QStringLiteral("25"));
    // Two presses remove the 5 and the 2, so that 0 is typed into an empty field.
    driver_->key(QStringLiteral("BackSpace"));
    driver_->key(QStringLiteral("BackSpace"));
    driver_->type(QStringLiteral("0"));
    driver_->key(QStringLiteral("Return"));
    QTRY_COMPARE(setting(QStringLiteral("autoDownloadFilesMb")), QStringLiteral("0"));
    top(QStringLiteral("o.tryGoBack()"));
    QVERIFY(waitForCurrent(QStringLiteral("settingsDialog")));
    // A size of 0 is not the same as files off: the hint names Files as long as the box is
    // checked.
    QCOMPARE(hint(QStringLiteral("autoDownload")), QStringLiteral("Photos, Files"));
}

void TestPreferenceDialogs::notificationChoicesKeptWhileOff() {
    // With preview off and author on, the two switches differ, so turning popups back on must
    // restore each one's own value, not just check both.
    driver_->eval(QStringLiteral("ApplicationSettings.showPreviewInNotification = false"));
    openFromHub(QStringLiteral("notifications"), QStringLiteral("notificationSettingsDialog"));
    // The five count choices fit the dialog's width, none cut at its edge.
    for (int count = 1; count <= 5; ++count) {
        QCOMPARE(on(QStringLiteral("notificationCount_%1").arg(count),
                    QStringLiteral("(function(){ var f = DialogStack.currentStackableDialog"
                                   ".contentItem; var p = o.mapToItem(f, 0, 0);"
                                   " return p.x >= 0 && p.x + o.width <= f.width })()")),
                 QStringLiteral("true"));
    }
    QVERIFY(clickInDialog(QStringLiteral("placementTile_0")));
    QTRY_COMPARE(on(QStringLiteral("placementLabel"), QStringLiteral("o.text")), QStringLiteral("Top left"));
    QVERIFY(clickInDialog(QStringLiteral("notificationCount_5")));
    QTRY_COMPARE(setting(QStringLiteral("notificationCount")), QStringLiteral("5"));
    const QString before = notificationState();
    // Author on, preview off, corner 0 (top left), count 5; all but the first differ from the
    // defaults.
    QCOMPARE(before, QStringLiteral("true,false,0,5"));

    QVERIFY(clickInDialog(QStringLiteral("showNotificationsCheckBox")));
    QTRY_COMPARE(setting(QStringLiteral("showNotifications")), QStringLiteral("false"));
    QTRY_COMPARE(on(QStringLiteral("placementLabel"), QStringLiteral("o.text")), QStringLiteral("..."));
    for (const char* name : {"authorSwitch", "previewSwitch"}) {
        QCOMPARE(on(QLatin1String(name), QStringLiteral("o.enabled")), QStringLiteral("false"));
        // Both show as off, though the author setting is still true: the switches display the
        // disabled state, not the stored value.
        QCOMPARE(on(QLatin1String(name), QStringLiteral("o.checked")), QStringLiteral("false"));
    }
    for (int count = 1; count <= 5; ++count) {
        QCOMPARE(on(QStringLiteral("notificationCount_%1").arg(count), QStringLiteral("o.enabled")),
                 QStringLiteral("false"));
    }
    QCOMPARE(on(QStringLiteral("placementTile_0"), QStringLiteral("o.visible")), QStringLiteral("false"));
    settleAndShoot(QStringLiteral("notifications-off"));
    // A click on a disabled switch writes nothing.
    QVERIFY(clickInDialog(QStringLiteral("authorSwitch")));
    QCOMPARE(notificationState(), before);

    QVERIFY(clickInDialog(QStringLiteral("showNotificationsCheckBox")));
    QTRY_COMPARE(setting(QStringLiteral("showNotifications")), QStringLiteral("true"));
    // Nothing was chosen again since the popups went off, so equality means the four values
    // outlasted it.
    QCOMPARE(notificationState(), before);
    QTRY_COMPARE(on(QStringLiteral("placementLabel"), QStringLiteral("o.text")), QStringLiteral("Top left"));
    QCOMPARE(on(QStringLiteral("authorSwitch"), QStringLiteral("o.checked")), QStringLiteral("true"));
    QCOMPARE(on(QStringLiteral("previewSwitch"), QStringLiteral("o.checked")), QStringLiteral("false"));
    QCOMPARE(on(QStringLiteral("notificationCount_5"), QStringLiteral("o.active")), QStringLiteral("true"));

    // The corners and the counts are reached by Tab, show it, and are chosen from the keys.
    QVERIFY(tabTo(QStringLiteral("placementTile_1")));
    // Space picks the corner here and Return the count below, so both keys are covered.
    driver_->key(QStringLiteral("space"));
    QTRY_COMPARE(on(QStringLiteral("placementLabel"), QStringLiteral("o.text")), QStringLiteral("Top right"));
    QVERIFY(tabTo(QStringLiteral("notificationCount_2")));
    settleAndShoot(QStringLiteral("notifications-count-focused"));
    driver_->key(QStringLiteral("Return"));
    QTRY_COMPARE(setting(QStringLiteral("notificationCount")), QStringLiteral("2"));
    QCOMPARE(on(QStringLiteral("notificationCount_2"), QStringLiteral("o.active")), QStringLiteral("true"));
}

// The guiless main is enough, because the windows belong to the started program and not to the
// test. The moc include after it is needed for a Q_OBJECT class declared in a .cpp file.
QTEST_GUILESS_MAIN(TestPreferenceDialogs)
#include "tst_preferencedialogs.moc"
