#include <QtTest>

#include "settingsfixture.h"

// The settings hub, the profile, devices, blocked contacts and technical information of the real
// program signed in as alice: the hub's rows and live hints, copying from the profile, another
// program signed in as alice listed and signed out, the devices refused while offline, and bob
// blocked elsewhere unblocked from the list.

using namespace uitest;

class TestSettingsDialogs : public QObject, public SettingsFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    // The second program goes first, while the server it is connected to is still there.
    void cleanupTestCase() {
        secondDevice_.quit();
        stopMainWindowFixture();
    }
    // Runs after each test function and each data row, also after a failed one, so a test may end
    // with its dialogs open and the next still starts from the main window.
    void cleanup() { closeDialogs(); }

    void hubRowsAndHints();
    void hubRowsOpenTheirDialogs_data();
    void hubRowsOpenTheirDialogs();
    void backToTheHubWhileTheContainerIsBusy();
    void profileCopiesTheCredential();
    void technicalInfoCopiesAValue();
    void devicesListsTheOtherProgramAndEndsIt();
    void blockedContactUnblocked();
    void devicesRefusedWhileOffline();

private:
    // Takes the row's name without the prefix that its object name carries, as the data table
    // below does.
    QString hint(const QString& row) {
        return on(QStringLiteral("settingsRow_") + row, QStringLiteral("o.hint"));
    }
    void openHub() {
        openFromSideMenu(QStringLiteral("sideMenu_settings"));
        QVERIFY2(waitForCurrent(QStringLiteral("settingsDialog")), output());
    }

    // A member and not a local of the devices test, so that cleanupTestCase can stop it.
    PeerProcess secondDevice_;
};

void TestSettingsDialogs::initTestCase() {
    startMainWindowFixture(QStringLiteral("tst_settingsdialogs"));
    if (QTest::currentTestFailed()) return;
    QVERIFY2(startSignedIn(QStringLiteral("alice")), output());
}

// Starts from the default preferences, changes them from outside the hub while it is open, and
// puts them back at the end.
void TestSettingsDialogs::hubRowsAndHints() {
    // The hints expected first are those of the defaults, so whatever the profile holds is reset
    // before the hub opens.
    driver_->eval(QStringLiteral("ApplicationSettings.reset()"));
    openHub();
    // The same eight rows are listed in hubRowsOpenTheirDialogs_data, which clicks them; a new row
    // belongs in both places.
    for (const char* row : {"securityOptions", "technicalInfo", "blockedContacts", "textSize",
                            "themeColor", "autoDownload", "notifications", "cryptocontainer"}) {
        QCOMPARE(on(QStringLiteral("settingsRow_") + QLatin1String(row), QStringLiteral("o.visible")),
                 QStringLiteral("true"));
    }
    // Off in this build.
    QCOMPARE(on(QStringLiteral("settingsRow_supportChat"), QStringLiteral("o.visible")),
             QStringLiteral("false"));
    QCOMPARE(hint(QStringLiteral("textSize")), QStringLiteral("Medium"));
    QCOMPARE(hint(QStringLiteral("autoDownload")), QStringLiteral("Photos, Files"));
    QCOMPARE(hint(QStringLiteral("notifications")), QStringLiteral("On"));
    // The size depends on what the container holds, so no number is expected, only the B of its
    // unit.
    QVERIFY(hint(QStringLiteral("cryptocontainer")).contains(QLatin1Char('B')));
    settleAndShoot(QStringLiteral("settings-light"));

    // The hints follow the preferences while the hub is open.
    driver_->eval(QStringLiteral("ApplicationSettings.autoDownloadImages = false"));
    QTRY_COMPARE(hint(QStringLiteral("autoDownload")), QStringLiteral("Files"));
    driver_->eval(QStringLiteral("ApplicationSettings.autoDownloadFiles = false"));
    QTRY_COMPARE(hint(QStringLiteral("autoDownload")), QStringLiteral("Off"));
    driver_->eval(QStringLiteral("ApplicationSettings.showNotifications = false"));
    QTRY_COMPARE(hint(QStringLiteral("notifications")), QStringLiteral("Off"));
    // 18 is not among the sizes that have a name, so the row must say so and not show the name it
    // had before.
    driver_->eval(QStringLiteral("ApplicationSettings.fontSize = 18"));
    QTRY_COMPARE(hint(QStringLiteral("textSize")), QStringLiteral("Invalid"));
    // Wrapped in a function because several statements have to go through as one expression.
    driver_->eval(QStringLiteral(
        "(function(){ var s = ApplicationSettings; s.fontSize = 16; s.autoDownloadImages = true;"
        " s.autoDownloadFiles = true; s.showNotifications = true; return 1 })()"));
    QTRY_COMPARE(hint(QStringLiteral("autoDownload")), QStringLiteral("Photos, Files"));

    // The expected name is asked from the program, so renaming a theme does not break the test
    // while the row and Design still agree.
    driver_->eval(QStringLiteral("ApplicationSettings.theme = \"dark\""));
    QTRY_COMPARE(hint(QStringLiteral("themeColor")),
                 driver_->eval(QStringLiteral("Design.themeDisplayNameByName(\"dark\")")));
    settleAndShoot(QStringLiteral("settings-dark"));
    // The theme stays with the program, which the later tests and their pictures share.
    driver_->eval(QStringLiteral("ApplicationSettings.theme = \"light\""));
}

// Each line gives a row's name without its prefix and the object name of the dialog it must open.
// The plain literals become QString values as they are added.
void TestSettingsDialogs::hubRowsOpenTheirDialogs_data() {
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("dialog");

    QTest::newRow("security") << "securityOptions" << "securityOptionsDialog";
    QTest::newRow("technical") << "technicalInfo" << "technicalInfoDialog";
    QTest::newRow("blocked") << "blockedContacts" << "blockedContactListDialog";
    QTest::newRow("text size") << "textSize" << "fontsSettingsDialog";
    QTest::newRow("theme") << "themeColor" << "themeColorPickerDialog";
    QTest::newRow("auto-download") << "autoDownload" << "autoDownloadDialog";
    QTest::newRow("notifications") << "notifications" << "notificationSettingsDialog";
    QTest::newRow("cryptocontainer") << "cryptocontainer" << "cryptocontainerDialog";
}

// Runs once for each line of the table, opening the hub anew each time, so one row that fails does
// not stop the others.
void TestSettingsDialogs::hubRowsOpenTheirDialogs() {
    QFETCH(QString, row);
    QFETCH(QString, dialog);
    openHub();
    QVERIFY(driver_->click(QStringLiteral("settingsRow_") + row));
    QVERIFY2(waitForCurrent(dialog), output());
    // The hub stays open underneath: level 1 is the hub and level 2 the dialog just opened.
    QCOMPARE(driver_->eval(QStringLiteral("DialogStack.level")), QStringLiteral("2"));
    // Back returns to the hub.
    top(QStringLiteral("o.tryGoBack()"));
    QVERIFY(waitForCurrent(QStringLiteral("settingsDialog")));
}

// The hub reads the container's size again when it shows, waiting for the container's thread
// meanwhile; on a busy machine that wait outlasts the disposal of the dialog left. Here the
// thread is kept busy by password checks that fail (each derives a key), queued just before the
// click on "Back" ends.
void TestSettingsDialogs::backToTheHubWhileTheContainerIsBusy() {
    openHub();
    QVERIFY(driver_->click(QStringLiteral("settingsRow_securityOptions")));
    QVERIFY2(waitForCurrent(QStringLiteral("securityOptionsDialog")), output());
    // Builds an invisible item that holds sixty container presenters. It hangs from the window's
    // content and not from a dialog, so it outlives the dialog being left, and its object name
    // lets the later steps find it. The property keeps the list at hand for the scripts that count
    // and call the presenters.
    driver_->eval(QStringLiteral(
        "(function(){ var h = Qt.createQmlObject('import QtQuick 2.12; Item {"
        " objectName: \"busyContainer\"; property var presenters: [] }',"
        " root.contentItem, 'busy');"
        " var l = []; for (var i = 0; i < 60; ++i) l.push(Qt.createQmlObject("
        "'import com.desktop.project 1.0; ContainerPresenter {}', h, 'busy'));"
        " h.presenters = l; return 1 })()"));
    // All sixty must be ready before "Back" is pressed, so that the full number of checks is
    // queued.
    QTRY_COMPARE(on(QStringLiteral("busyContainer"),
                    QStringLiteral("o.presenters.filter(function(p){ return p.ready }).length")),
                 QStringLiteral("60"));
    // Queued as the button goes down, so that they are ahead of the read when it comes up.
    dialog(QStringLiteral("backButton"),
           QStringLiteral("(function(){ var k = root.contentItem.children, h;"
                          " for (var i = 0; i < k.length; ++i)"
                          "   if (k[i].objectName === 'busyContainer') h = k[i];"
                          " o.pressedChanged.connect(function(){ if (o.pressed)"
                          "   h.presenters.forEach(function(p){"
                          "     p.changePassword('not the password', 'another one') }) });"
                          " return 1 })()"));
    // One click changes the pressed state twice. The handler acts on the press alone, which queues
    // sixty checks and not one hundred and twenty; the release then leaves the dialog, and the
    // hub's read has to wait behind them.
    QVERIFY(clickInDialog(QStringLiteral("backButton")));
    // The hub can be held up by the whole queue, hence a minute and not the usual limit.
    QVERIFY2(waitForCurrent(QStringLiteral("settingsDialog"), 60000), output());
    // The presenters are destroyed below, so their answers are awaited first. The checks fail by
    // intent, so the container keeps the state it had.
    QTRY_COMPARE_WITH_TIMEOUT(
        on(QStringLiteral("busyContainer"),
           QStringLiteral("o.presenters.filter(function(p){ return p.busy }).length")),
        QStringLiteral("0"), 60000);
    // The point of the test: the program must have come through the wait alive, and the hub must
    // show a size again.
    QVERIFY2(driver_->running(), output());
    QVERIFY(hint(QStringLiteral("cryptocontainer")).contains(QLatin1Char('B')));
    // The presenters were created with this item as their parent, so they go with it.
    on(QStringLiteral("busyContainer"), QStringLiteral("o.destroy()"));
}

// Copies the login from its row, then goes from the profile's menu to the contact editor, which
// must open for the same contact.
void TestSettingsDialogs::profileCopiesTheCredential() {
    openFromSideMenu(QStringLiteral("sideMenuProfile"));
    QVERIFY2(waitForCurrent(QStringLiteral("profileDialog")), output());
    // Title and credential row both show the login here. The title is polled because it may be
    // filled in after the dialog shows.
    QTRY_COMPARE(on(QStringLiteral("contactInfoTitle"), QStringLiteral("o.text")), kAlice);
    QCOMPARE(on(QStringLiteral("credentialRow"), QStringLiteral("o.text")), kAlice);
    // No company: the credential stands alone under "Information".
    QCOMPARE(on(QStringLiteral("companyRow"), QStringLiteral("o.visible")), QStringLiteral("false"));
    settleAndShoot(QStringLiteral("profile"));

    QVERIFY(driver_->click(QStringLiteral("credentialRow")));
    QCOMPARE(waitForToast(), QStringLiteral("Copied to buffer"));
    // Read back inside the program, since the test process has no clipboard to look at.
    QCOMPARE(driver_->eval(QStringLiteral("Clipboard.content")), kAlice);
    hideToast();

    // The menu comes from the keys too and gives them back to its button, marked.
    QCOMPARE(menuOpensFromKeys(QStringLiteral("detailsButton"), QStringLiteral("profileEditAction")),
             QString());
    // "Edit" opens the contact editor on the own contact.
    QVERIFY(clickInDialog(QStringLiteral("detailsButton")));
    // The menu is drawn in the window's overlay and not inside the dialog, so its item is looked
    // for there, and the click waits until it is visible.
    QTRY_COMPARE(driver_->evalIn(QStringLiteral("root.overlay"), QStringLiteral("profileEditAction"),
                                 QStringLiteral("o.visible")),
                 QStringLiteral("true"));
    QVERIFY(clickMenuItem(QStringLiteral("profileEditAction")));
    QVERIFY2(waitForCurrent(QStringLiteral("contactEditorDialog")), output());
    // Both ids are made into text by the program itself, so how a large number would pass through
    // eval plays no part.
    QCOMPARE(top(QStringLiteral("String(o.contactId)")),
             driver_->eval(QStringLiteral("String(ProfilePresenter.contactId)")));
    settleAndShoot(QStringLiteral("profile-edit"));
}

// Opened through the main window's own function and not through the hub, whose row
// hubRowsOpenTheirDialogs covers.
void TestSettingsDialogs::technicalInfoCopiesAValue() {
    on(QStringLiteral("mainwindow"), QStringLiteral("o.openTechnicalInfo()"));
    QVERIFY2(waitForCurrent(QStringLiteral("technicalInfoDialog")), output());
    QTRY_VERIFY(driver_->exists(QStringLiteral("technicalValue_2")));
    const QString qtVersion = on(QStringLiteral("technicalValue_2"), QStringLiteral("o.text"));
    // Binds the test to the Qt 5.15 series: the third value, counted from 0, must be the Qt
    // version, so adding a value before it or moving to another series means changing this test.
    QVERIFY2(qtVersion.startsWith(QLatin1String("5.15")), qPrintable(qtVersion));
    settleAndShoot(QStringLiteral("technical-info"));
    QVERIFY(driver_->click(QStringLiteral("technicalValue_2")));
    QCOMPARE(waitForToast(), QStringLiteral("Copied to buffer"));
    QCOMPARE(driver_->eval(QStringLiteral("Clipboard.content")), qtVersion);
    hideToast();
}

// Signs a second program in to the same account, finds it in the list, ends its session from the
// keyboard and checks on the server that the right one of the two went.
void TestSettingsDialogs::devicesListsTheOtherProgramAndEndsIt() {
    const QByteArray alice = transfertest::loginHashOf(kAlice);
    auto& control = server_->standin.control();
    // The second program needs the port and the root certificate to reach this run's server.
    QVERIFY(secondDevice_.start(server_->standin.server.port(),
                                server_->standin.server.rootCertificatePem()));
    // The answer's first word tells the outcome. value(0) gives an empty word when there is no
    // answer, so the comparison fails and nothing is read beyond the list's end.
    QCOMPARE(words(secondDevice_.ask("signin " + kAlice.toUtf8() + ' ' + kAlicePassword.toUtf8(),
                                     30000))
                 .value(0),
             QByteArray("ok"));
    // The order matters below: the driven program, signed in at the start, comes first and the
    // newcomer last.
    QList<nuvaro::standin::StandinControl::DeviceDetails> devices = control.activeDevices(alice);
    QCOMPARE(devices.size(), 2);
    const quint64 otherHash = devices.last().deviceHash;

    // Offline the devices are refused, as the last test shows, so the connection is awaited before
    // they are asked for.
    QTRY_COMPARE_WITH_TIMEOUT(driver_->eval(QStringLiteral("ProfilePresenter.connectionStatus")),
                              QStringLiteral("1"), 60000);
    openFromSideMenu(QStringLiteral("sideMenuProfile"));
    QVERIFY2(waitForCurrent(QStringLiteral("profileDialog")), output());
    QVERIFY(driver_->click(QStringLiteral("devicesAction")));
    QVERIFY2(waitForCurrent(QStringLiteral("devicesDialog")), output());
    QTRY_VERIFY_WITH_TIMEOUT(driver_->exists(QStringLiteral("device_0")), 30000);
    // Of the two devices the list holds one: the current device has a place of its own above and
    // is not counted.
    QCOMPARE(on(QStringLiteral("deviceList"), QStringLiteral("o.count")), QStringLiteral("1"));
    QCOMPARE(on(QStringLiteral("device_0"), QStringLiteral("o.osName")), QStringLiteral("Desktop"));
    QCOMPARE(on(QStringLiteral("device_0"), QStringLiteral("o.osIcon")), QStringLiteral("linux"));
    QCOMPARE(on(QStringLiteral("device_0"), QStringLiteral("o.deviceName")),
             QString::fromUtf8(devices.last().name));
    QCOMPARE(on(QStringLiteral("connectedDevicesHeader"), QStringLiteral("o.visible")),
             QStringLiteral("true"));
    // This program is the current device only.
    QTRY_COMPARE(on(QStringLiteral("currentDevice"), QStringLiteral("o.deviceName")),
                 QString::fromUtf8(devices.first().name));
    // Nothing is offered here to end the session this program is using.
    QCOMPARE(on(QStringLiteral("currentDevice"), QStringLiteral("o.closeButton.visible")),
             QStringLiteral("false"));
    // A device without a name has its address right under its system, with no empty line.
    const QString addressGap = QStringLiteral(
        "(function(){ var n = __find(o, 'osName', 0), a = __find(o, 'deviceIp', 0);"
        " return a.mapToItem(o, 0, 0).y - n.mapToItem(o, 0, n.height).y < n.height / 2 })()");
    // The measurement that follows makes sense for a nameless device only, so the name is checked
    // to be empty first. The gap from the bottom of the system's name to the top of the address
    // must be under half the name's height: with a height of 20, a gap of 4 passes and one of 24,
    // with an empty line between, does not.
    QCOMPARE(on(QStringLiteral("currentDevice"), QStringLiteral("o.deviceName")), QString());
    QCOMPARE(on(QStringLiteral("currentDevice"), addressGap), QStringLiteral("true"));
    settleAndShoot(QStringLiteral("devices"));

    // Ended from the keys: Tab stops on the other device's close button, which shows it, and on
    // neither row, which does nothing of its own.
    const QString end = QStringLiteral("device_0");
    // The stops of a full round of Tab are joined into one text, so that a single search finds a
    // name and a failure prints the whole round.
    const QString devicesRound = tabRound().join(QStringLiteral(", "));
    QVERIFY2(!devicesRound.contains(QLatin1String("currentDevice")) &&
                 !devicesRound.contains(end) && devicesRound.contains(QLatin1String("closeButton")),
             qPrintable(devicesRound));
    QVERIFY(tabUntil([&] { return on(end, QStringLiteral("o.closeButton.activeFocus")) == "true"; }));
    // The close button usually shows on hover, so with the focus it must look the same and be
    // fully opaque; otherwise Tab would stop on something unseen.
    QTRY_COMPARE(on(end, QStringLiteral("o.closeButton.showsHover && o.closeButton.opacity === 1")),
                 QStringLiteral("true"));
    driver_->key(QStringLiteral("space"));
    QVERIFY2(waitForCurrent(QStringLiteral("removeDeviceConfirmation")), output());
    QCOMPARE(top(QStringLiteral("o.title")),
             QStringLiteral("Are you sure you want to terminate session?"));
    settleAndShoot(QStringLiteral("terminate-confirmation"));
    // The second button is "Terminate".
    QCOMPARE(top(QStringLiteral("o.buttonModel.get(1).text")), QStringLiteral("Terminate"));
    // Calls the button's signal through the model. The index counts from 0, which is why the text
    // is compared just before: in the unblock confirmation the button that confirms is at 0.
    top(QStringLiteral("(function(){ o.buttonModel.get(1).clicked(); return 1 })()"));
    QVERIFY2(waitForCurrent(QStringLiteral("devicesDialog")), output());
    // The server is asked anew at each try until the request has arrived and one device is left.
    QTRY_COMPARE_WITH_TIMEOUT(control.activeDevices(alice).size(), 1, 30000);
    // One device left is not enough: it must be the one being driven, and the hashes must differ
    // for that to prove anything.
    QCOMPARE(control.activeDevices(alice).first().deviceHash, devices.first().deviceHash);
    QVERIFY(otherHash != devices.first().deviceHash);
    QTRY_COMPARE_WITH_TIMEOUT(on(QStringLiteral("deviceList"), QStringLiteral("o.count")),
                              QStringLiteral("0"), 30000);
    QCOMPARE(on(QStringLiteral("connectedDevicesHeader"), QStringLiteral("o.visible")),
             QStringLiteral("false"));
}

// Blocks bob through the program's own presenters, declines to unblock him the first time,
// unblocks him the second time, and ends with nobody blocked, as it began.
void TestSettingsDialogs::blockedContactUnblocked() {
    const QByteArray single = bobsSingleChat();
    QVERIFY(!single.isEmpty());
    // The message brings bob's chat into the list, where the script below picks up its id.
    QVERIFY(bobSends(single, "hi"));
    // The row the script below reads must be built: on a busy machine the list may still show a
    // place without a delegate.
    QVERIFY(QTest::qWaitFor([&] { return rows().value(0).startsWith(kBob + QLatin1Char('|')); },
                            30000));
    // Blocked from bob's details, as the contact screens do it.
    on(QStringLiteral("mainwindow"),
       QStringLiteral(
           "(function(){ var list = o.chatsPanelStack.chatsPanel.chatList;"
           " var chat = Qt.createQmlObject('import com.desktop.project 1.0; ChatPresenter {}', o);"
           " var details = Qt.createQmlObject("
           "   'import com.desktop.project 1.0; ContactDetailsPresenter {}', o);"
           " var block = function() { var id = chat.singleChatContactId;"
           "   if (String(id) === '0' || String(details.contactId) !== '0') return;"
           "   details.contactId = id; details.blockContact() };"
           " chat.singleChatContactIdChanged.connect(block);"
           " chat.chatId = list.itemAtIndex(1).chatId; block(); return 1 })()"));
    // The script returned at once, perhaps before the contact was known. Its block() does nothing
    // while the id is 0 and runs again when the id changes; once the details have a contact it
    // returns early, so bob is blocked once. The server's record tells when that has happened.
    const QByteArray alice = transfertest::loginHashOf(kAlice);
    QTRY_COMPARE_WITH_TIMEOUT(server_->standin.server.contacts().blocked(alice).size(), 1, 30000);

    on(QStringLiteral("mainwindow"), QStringLiteral("o.openSettingsDialog()"));
    QVERIFY(waitForCurrent(QStringLiteral("settingsDialog")));
    QVERIFY(driver_->click(QStringLiteral("settingsRow_blockedContacts")));
    QVERIFY2(waitForCurrent(QStringLiteral("blockedContactListDialog")), output());
    QTRY_VERIFY_WITH_TIMEOUT(driver_->exists(QStringLiteral("blocked_0")), 30000);
    QCOMPARE(on(QStringLiteral("blocked_0"), QStringLiteral("o.text")), kBob);
    // The placeholder is there with entries too, shrunk to a small padding; with the list empty it
    // grows to 300, as checked at the end.
    QCOMPARE(on(QStringLiteral("blockedPlaceholder"), QStringLiteral("o.height")),
             driver_->eval(QStringLiteral("Style.smallPadding")));
    settleAndShoot(QStringLiteral("blocked-contacts"));

    // "Unblock" is reached by Tab, shows it and asks on Return as on a click; the row, which
    // does nothing of its own, is no stop.
    const QString unblock = QStringLiteral("unblockButton");
    const QString blockedRound = tabRound().join(QStringLiteral(", "));
    QVERIFY2(!blockedRound.contains(QLatin1String("blocked_0")) &&
                 blockedRound.contains(unblock),
             qPrintable(blockedRound));
    QVERIFY(tabUntil([&] { return on(unblock, QStringLiteral("o.activeFocus")) == "true"; }));
    QCOMPARE(on(unblock, QStringLiteral("o.background.visible")), QStringLiteral("true"));
    // The keyboard way is tried first and declined, so that the same button can be clicked
    // afterwards.
    driver_->key(QStringLiteral("Return"));
    QVERIFY2(waitForCurrent(QStringLiteral("unblockConfirmation")), output());
    // Here the second button declines: the list comes back with bob still in it, and his button
    // can be used again.
    top(QStringLiteral("(function(){ o.buttonModel.get(1).clicked(); return 1 })()"));
    QVERIFY2(waitForCurrent(QStringLiteral("blockedContactListDialog")), output());
    QVERIFY(driver_->click(QStringLiteral("unblockButton")));
    QVERIFY2(waitForCurrent(QStringLiteral("unblockConfirmation")), output());
    QCOMPARE(top(QStringLiteral("o.title")), QStringLiteral("Unblock bob?"));
    QCOMPARE(top(QStringLiteral("o.description")),
             QStringLiteral("You'll receive messages and calls from bob"));
    settleAndShoot(QStringLiteral("unblock-confirmation"));
    // The confirming button is the first one here, so its text is checked before it is triggered.
    QCOMPARE(top(QStringLiteral("o.buttonModel.get(0).text")), QStringLiteral("Unblock"));
    top(QStringLiteral("(function(){ o.buttonModel.get(0).clicked(); return 1 })()"));
    QCOMPARE(waitForToast(), QStringLiteral("Contact unblocked"));
    QTRY_COMPARE_WITH_TIMEOUT(on(QStringLiteral("blockedList"), QStringLiteral("o.count")),
                              QStringLiteral("0"), 30000);
    QCOMPARE(on(QStringLiteral("blockedPlaceholder"), QStringLiteral("o.height")),
             QStringLiteral("300"));
    // The screen and the server must agree that the block is gone.
    QCOMPARE(server_->standin.server.contacts().blocked(alice).size(), 0);
    settleAndShoot(QStringLiteral("blocked-contacts-empty"));
    hideToast();
}

// Cuts the connection and checks that the profile still opens but its devices give way to a
// message.
void TestSettingsDialogs::devicesRefusedWhileOffline() {
    // Listening stops before the sessions are cut; the other way round the program could connect
    // again in between.
    server_->standin.server.stopListening();
    server_->standin.server.abortAllSessions();
    // The program has to notice the loss first, or the click would still find it online and open
    // the devices.
    QTRY_COMPARE_WITH_TIMEOUT(driver_->eval(QStringLiteral("ProfilePresenter.connectionStatus")),
                              QStringLiteral("0"), 30000);
    on(QStringLiteral("mainwindow"), QStringLiteral("o.openProfileDialog()"));
    QVERIFY(waitForCurrent(QStringLiteral("profileDialog")));
    QVERIFY(driver_->click(QStringLiteral("devicesAction")));
    QVERIFY2(waitForCurrent(QStringLiteral("simpleDialog")), output());
    QCOMPARE(top(QStringLiteral("o.title")), QStringLiteral("No internet connection"));
    settleAndShoot(QStringLiteral("devices-offline"));
    // The server is put back as it was found. A failed check above returns before this line, which
    // is one more reason for this test to stay last.
    QVERIFY(server_->standin.server.resumeListening());
}

// The class is declared in this source file, so the moc output included below has to follow it.
QTEST_GUILESS_MAIN(TestSettingsDialogs)
#include "tst_settingsdialogs.moc"
