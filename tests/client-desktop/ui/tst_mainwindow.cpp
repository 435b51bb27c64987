#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include "mainwindowfixture.h"

// The main window of the real program, signed in as alice: the side menu and its routes, the
// Find shortcut into the chat search, the chats column's bounds and its width kept over a
// restart, the "No connection" notice while the stand-in is away and the frames its spinner
// draws, the "Authentication required" banner after a revoked certificate and its
// re-confirmation by password and authenticator code, the new-version banner, the service's
// alerts in the toast, a logout that cannot wipe the profile, and leaving by logout.
// The container-recreation confirmation keeps the container when dismissed.

using namespace uitest;

class TestMainWindow : public QObject, public MainWindowFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { stopMainWindowFixture(); }

    void sideMenu();
    void findShortcutFocusesTheSearch();
    void chatsColumnWidth();
    void noConnectionNotice();
    void refusedGroupCreationIsToasted();
    void recreateConfirmationDismissedKeepsTheContainer();
    void revokedCertificateShowsTheBanner();
    void newVersionBanner();
    void favoritesFromTheSideMenu();
    void logoutWipesTheProfile();

private:
    double columnWidth() {
        return on(QStringLiteral("chatsColumn"), QStringLiteral("o.width")).toDouble();
    }
    double splitWidth() {
        return on(QStringLiteral("splitView"), QStringLiteral("o.width")).toDouble();
    }
    QString currentDialog() {
        return driver_->eval(
            QStringLiteral("DialogStack.currentStackableDialog ? "
                           "DialogStack.currentStackableDialog.objectName : ''"));
    }
    QString main(const QString& expression) {
        return on(QStringLiteral("mainwindow"), expression);
    }
};

void TestMainWindow::initTestCase() {
    startMainWindowFixture(QStringLiteral("tst_mainwindow"));
    if (QTest::currentTestFailed()) return;
    QVERIFY2(startSignedIn(QStringLiteral("alice")), output());
}

void TestMainWindow::sideMenu() {
    QVERIFY(driver_->click(QStringLiteral("sideMenuButton")));
    QTRY_COMPARE(on(QStringLiteral("sideMenu"), QStringLiteral("o.position")),
                 QStringLiteral("1"));
    // Channels are off in this build.
    QVERIFY(driver_->exists(QStringLiteral("sideMenu_createGroup")));
    QVERIFY(driver_->exists(QStringLiteral("sideMenu_settings")));
    QVERIFY(!driver_->exists(QStringLiteral("sideMenu_createChannel")));
    // The profile row and the entries stand without lines between or above them.
    for (const char* entry : {"sideMenuProfile", "sideMenu_contacts", "sideMenu_calls",
                              "sideMenu_favorites", "sideMenu_settings"}) {
        QCOMPARE(on(QLatin1String(entry), QStringLiteral("o.decorationVisible")),
                 QStringLiteral("false"));
    }
    settleAndShoot(QStringLiteral("side-menu"));

    QVERIFY(driver_->click(QStringLiteral("sideMenu_settings")));
    QTRY_COMPARE(driver_->eval(QStringLiteral(
                     "DialogStack.currentStackableDialog ? "
                     "DialogStack.currentStackableDialog.objectName : ''")),
                 QStringLiteral("settingsDialog"));
    QTRY_COMPARE(on(QStringLiteral("sideMenu"), QStringLiteral("o.visible")),
                 QStringLiteral("false"));
    main(QStringLiteral("(function(){ DialogStack.clear(); return 1 })()"));

    // By keys: an entry reached by Tab opens with Return. Opened again, the menu starts afresh,
    // so Return opens nothing unseen, and the first Tab goes to the top again.
    const QString button = QStringLiteral("sideMenuButton");
    on(button, QStringLiteral("o.forceActiveFocus(Qt.TabFocusReason)"));
    for (int round = 0; round < 2; ++round) {
        QTRY_COMPARE(on(button, QStringLiteral("o.activeFocus")), QStringLiteral("true"));
        driver_->key(QStringLiteral("space"));
        QTRY_COMPARE(on(QStringLiteral("sideMenu"), QStringLiteral("o.opened")),
                     QStringLiteral("true"));
        if (round == 1) {
            driver_->key(QStringLiteral("Return"));
            QTest::qWait(300);
            QCOMPARE(currentDialog(), QString());
        }
        for (int tab = 0; tab < 3; ++tab) driver_->key(QStringLiteral("Tab"));
        QTRY_COMPARE(on(QStringLiteral("sideMenu_contacts"), QStringLiteral("o.visualFocus")),
                     QStringLiteral("true"));
        driver_->key(QStringLiteral("Return"));
        QTRY_COMPARE(currentDialog(), QStringLiteral("contactsDialog"));
        driver_->key(QStringLiteral("Escape"));
        QTRY_COMPARE(currentDialog(), QString());
    }
}

void TestMainWindow::findShortcutFocusesTheSearch() {
    const QString field = QStringLiteral("chatSearchField");
    QCOMPARE(on(field, QStringLiteral("o.activeFocus")), QStringLiteral("false"));
    driver_->key(QStringLiteral("ctrl+f"));
    QTRY_COMPARE(on(field, QStringLiteral("o.activeFocus")), QStringLiteral("true"));
    driver_->type(QStringLiteral("bo"));
    QTRY_COMPARE(on(field, QStringLiteral("o.text")), QStringLiteral("bo"));
    settleAndShoot(QStringLiteral("find-shortcut"));
    driver_->key(QStringLiteral("Escape"));
    QTRY_COMPARE(on(field, QStringLiteral("o.text")), QString());
}

void TestMainWindow::chatsColumnWidth() {
    main(QStringLiteral("o.setPanelWidth(50)"));
    QTRY_COMPARE(columnWidth(), 200.0);
    main(QStringLiteral("o.setPanelWidth(5000)"));
    QTRY_COMPARE(columnWidth(), splitWidth() - 400);
    main(QStringLiteral("o.setPanelWidth(260)"));
    QTRY_COMPARE(columnWidth(), 260.0);
    settleAndShoot(QStringLiteral("column-260"));

    QVERIFY(driver_->quit());
    QVERIFY2(startApp(QStringLiteral("alice")), output());
    QVERIFY2(driver_->waitForDestination(Navigation::MainWindow, 60000), output());
    QTRY_VERIFY(driver_->exists(QStringLiteral("chatsColumn")));
    QTRY_COMPARE(columnWidth(), 260.0);
}

void TestMainWindow::noConnectionNotice() {
    const QString shown = QStringLiteral("o.visible");
    QTRY_COMPARE_WITH_TIMEOUT(driver_->eval(QStringLiteral("ProfilePresenter.connectionStatus")),
                              QStringLiteral("1"), 60000);
    QCOMPARE(on(QStringLiteral("noConnectionNotice"), shown), QStringLiteral("false"));

    server_->standin.server.stopListening();
    server_->standin.server.abortAllSessions();
    QTRY_COMPARE_WITH_TIMEOUT(driver_->eval(QStringLiteral("ProfilePresenter.connectionStatus")),
                              QStringLiteral("0"), 30000);
    QElapsedTimer away;
    away.start();
    QTRY_COMPARE_WITH_TIMEOUT(on(QStringLiteral("noConnectionNotice"), shown),
                              QStringLiteral("true"), 10000);
    QCOMPARE(on(QStringLiteral("noConnectionNotice"), QStringLiteral("o.text")),
             QStringLiteral("No connection"));
    settleAndShoot(QStringLiteral("no-connection"));
    // The arc turns, in twelve steps a second that draw a frame each, not in one frame for every
    // frame the display takes: under Xvfb's software renderer that was some 275 a second.
    const QString arc = QStringLiteral("noConnectionArc");
    const QString turned = on(arc, QStringLiteral("o.rotation"));
    const int frames = framesDrawnIn(2000);
    QVERIFY2(frames > 0 && frames <= 36, qPrintable(QString::number(frames)));
    QVERIFY(on(arc, QStringLiteral("o.rotation")) != turned);
    QTest::qWait(int(qMax<qint64>(0, 4000 - away.elapsed())));
    QVERIFY(server_->standin.server.resumeListening());
    QTRY_COMPARE_WITH_TIMEOUT(driver_->eval(QStringLiteral("ProfilePresenter.connectionStatus")),
                              QStringLiteral("1"), 60000);
    QTRY_COMPARE(on(QStringLiteral("noConnectionNotice"), shown), QStringLiteral("false"));
    // Bob's program lost its session too and comes back by itself, in its own time: the next
    // cases ask it for chats.
    QTRY_COMPARE_WITH_TIMEOUT(words(bob_.ask("whoami")).value(4), QByteArray("online"), 120000);
}

void TestMainWindow::refusedGroupCreationIsToasted() {
    // Bob as a member: the other person of his one-to-one chat with alice.
    const QByteArray single = bobsSingleChat();
    QVERIFY(!single.isEmpty());
    QVERIFY(bobSends(single, "hi"));
    QVERIFY(QTest::qWaitFor([&] { return !rows().isEmpty(); }, 30000));
    // The stand-in refuses the next group it is asked to make.
    server_->standin.server.setRequestResult(0x0B1A, 2);
    main(QStringLiteral(
        "(function(){ var list = o.chatsPanelStack.chatsPanel.chatList;"
        " var p = Qt.createQmlObject('import com.desktop.project 1.0; ChatPresenter {}', o);"
        " var asked = false;"
        " var create = function() { var id = p.singleChatContactId;"
        "   if (asked || String(id) === '0') return; asked = true;"
        "   var m = o.newChatPresenter; m.setChatType(1); m.encrypted = true; m.addContact(id);"
        "   m.setChatName('Refused'); m.accept() };"
        " p.singleChatContactIdChanged.connect(create);"
        " p.chatId = list.itemAtIndex(1).chatId; create(); return 1 })()"));
    QVERIFY2(QTest::qWaitFor(
                 [&] { return on(QStringLiteral("toast"), QStringLiteral("o.visible")) == "true"; },
                 30000),
             output());
    QVERIFY2(on(QStringLiteral("toast"), QStringLiteral("o.text"))
                 .startsWith(QLatin1String("Failed to create chat #")),
             qPrintable(on(QStringLiteral("toast"), QStringLiteral("o.text"))));
    // The chat it opened at once is gone with it: no empty chat is left to type into.
    QTRY_COMPARE(main(QStringLiteral("String(o.topWorkspace)")), QStringLiteral("null"));
    settleAndShoot(QStringLiteral("refused-group-toast"));
    server_->standin.server.clearRequestResults();
}

void TestMainWindow::recreateConfirmationDismissedKeepsTheContainer() {
    main(QStringLiteral("o.openRecreateCryptocontainerDialog()"));
    QTRY_COMPARE(on(QStringLiteral("recreateCryptocontainerDialog"), QStringLiteral("o.opened")),
                 QStringLiteral("true"));
    settleAndShoot(QStringLiteral("recreate-container"));
    QVERIFY(driver_->click(QStringLiteral("recreateButton")));
    QTRY_COMPARE(on(QStringLiteral("recreateConfirmation"), QStringLiteral("o.opened")),
                 QStringLiteral("true"));
    settleAndShoot(QStringLiteral("recreate-confirmation"));
    driver_->key(QStringLiteral("Escape"));
    QTRY_COMPARE(on(QStringLiteral("recreateConfirmation"), QStringLiteral("o.opened")),
                 QStringLiteral("false"));
    QTest::qWait(1000);
    QCOMPARE(driver_->destination(), int(Navigation::MainWindow));
    QVERIFY2(!driver_->output().contains(QLatin1String("deleteContainer")), output());
    main(QStringLiteral("(function(){ DialogStack.clear(); return 1 })()"));
    on(QStringLiteral("recreateCryptocontainerDialog"), QStringLiteral("o.close()"));
    QTRY_COMPARE(on(QStringLiteral("recreateCryptocontainerDialog"), QStringLiteral("o.opened")),
                 QStringLiteral("false"));
}

void TestMainWindow::revokedCertificateShowsTheBanner() {
    QCOMPARE(on(QStringLiteral("authenticationBanner"), QStringLiteral("o.visible")),
             QStringLiteral("false"));
    for (const auto& certificate : server_->standin.control().certificates(kAlice)) {
        server_->standin.control().revokeCertificate(certificate.serial);
    }
    server_->standin.server.abortAllSessions();
    QTRY_COMPARE_WITH_TIMEOUT(on(QStringLiteral("authenticationBanner"), QStringLiteral("o.visible")),
                              QStringLiteral("true"), 60000);
    QCOMPARE(on(QStringLiteral("authenticationBanner"), QStringLiteral("o.text")),
             QStringLiteral("Authentication required"));
    settleAndShoot(QStringLiteral("authentication-required"));
    QVERIFY(driver_->click(QStringLiteral("authenticationBanner")));
    QTRY_COMPARE(driver_->eval(QStringLiteral(
                     "DialogStack.currentStackableDialog ? "
                     "DialogStack.currentStackableDialog.objectName : ''")),
                 QStringLiteral("reconfirmDialog"));
    settleAndShoot(QStringLiteral("reconfirm"));

    // Alice's account has a second factor: her password, then the authenticator's code, and
    // the authorisation is back, both dialogs and the banner gone.
    const QByteArray secret = "JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP";
    QCOMPARE(server_->standin.control().setTwoFactorSecret(kAlice, secret),
             nuvaro::standin::ControlResult::Ok);
    QCOMPARE(on(QStringLiteral("credentialText"), QStringLiteral("o.text")),
             QStringLiteral("You have to reconfirm your login: alice"));
    QVERIFY(driver_->click(QStringLiteral("passwordField")));
    driver_->type(kAlicePassword);
    QVERIFY(driver_->click(QStringLiteral("reconfirmButton")));
    QTRY_COMPARE_WITH_TIMEOUT(currentDialog(), QStringLiteral("reconfirmAuthenticatorDialog"),
                              30000);
    QCOMPARE(on(QStringLiteral("submitButton"), QStringLiteral("o.enabled")),
             QStringLiteral("false"));
    QVERIFY(driver_->click(QStringLiteral("codeInput")));
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // A code that stays good for the seconds the test needs.
    if (now % 30 > 20) QTest::qWait(int((30 - now % 30) * 1000 + 200));
    driver_->type(QStringLiteral("%1").arg(
        nuvaro::standin::StandinControl::totpCode(secret, QDateTime::currentSecsSinceEpoch()), 6,
        10, QLatin1Char('0')));
    QTRY_COMPARE(on(QStringLiteral("submitButton"), QStringLiteral("o.enabled")),
                 QStringLiteral("true"));
    settleAndShoot(QStringLiteral("reconfirm-authenticator"));
    QVERIFY(driver_->click(QStringLiteral("submitButton")));
    QTRY_COMPARE_WITH_TIMEOUT(driver_->eval(QStringLiteral("ClientProperties.authorizationStatus")),
                              QStringLiteral("0"), 60000);
    QTRY_COMPARE(currentDialog(), QString());
    QTRY_COMPARE(on(QStringLiteral("authenticationBanner"), QStringLiteral("o.visible")),
                 QStringLiteral("false"));
    QTRY_COMPARE_WITH_TIMEOUT(driver_->eval(QStringLiteral("ProfilePresenter.connectionStatus")),
                              QStringLiteral("1"), 60000);
    settleAndShoot(QStringLiteral("reconfirmed"));
    QCOMPARE(server_->standin.control().setTwoFactorSecret(kAlice, QByteArray()),
             nuvaro::standin::ControlResult::Ok);
}

// The program started with a version document on 127.0.0.1 that offers a newer build.
void TestMainWindow::newVersionBanner() {
    QTcpServer versions;
    QVERIFY(versions.listen(QHostAddress::LocalHost, 0));
    const QByteArray body =
        R"({"linux64": {"buildVersion": 999999999, "versionString": "99.0.0",)"
        R"( "downloadUrl": "https://example.org/get", "changelogUrl": "",)"
        R"( "hash": "ab12", "releaseDate": "2024-05-01T10:00:00Z", "size": 5242880}})";
    connect(&versions, &QTcpServer::newConnection, &versions, [&versions, body] {
        while (QTcpSocket* socket = versions.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, socket, [socket, body] {
                if (!socket->readAll().contains("\r\n\r\n")) return;
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                              "Content-Length: " + QByteArray::number(body.size()) +
                              "\r\nConnection: close\r\n\r\n" + body);
                socket->disconnectFromHost();
            });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("NUVARO_TEST_UPDATE_URL"),
                       QStringLiteral("http://127.0.0.1:%1/version.json").arg(versions.serverPort()));
    QVERIFY(driver_->quit());
    QVERIFY2(startApp(QStringLiteral("alice"), {}, environment), output());
    QVERIFY2(driver_->waitForDestination(Navigation::MainWindow, 60000), output());
    const QString banner = QStringLiteral("NewVersionNotification");
    QTRY_COMPARE_WITH_TIMEOUT(on(banner, QStringLiteral("o.visible")), QStringLiteral("true"),
                              30000);
    QCOMPARE(on(banner, QStringLiteral("o.text")), QStringLiteral("New version is available"));
    // Alice's re-confirmation before holds over the restart.
    QCOMPARE(on(QStringLiteral("authenticationBanner"), QStringLiteral("o.visible")),
             QStringLiteral("false"));
    settleAndShoot(QStringLiteral("new-version"));
    // Closed, it stays away for the rest of the session.
    on(banner, QStringLiteral("o.closeClicked()"));
    QTRY_COMPARE(on(banner, QStringLiteral("o.visible")), QStringLiteral("false"));
}

// Alice has no chat with herself yet: "Favorites" makes it and opens it. The chat comes while the
// menu is still closing, and its editor keeps the keyboard: typing goes into the chat and a space
// does not open the menu again. The menu closes slowly here, in ten seconds, so that the chat always
// comes first: under a sanitizer on a loaded machine it took longer than two.
void TestMainWindow::favoritesFromTheSideMenu() {
    const QString favorites = QStringLiteral("Private messages");
    QCOMPARE(chatIdNamed(favorites), QString());
    QVERIFY(driver_->click(QStringLiteral("sideMenuButton")));
    QTRY_COMPARE(on(QStringLiteral("sideMenu"), QStringLiteral("o.position")), QStringLiteral("1"));
    // The menu's own closing, at the velocity given.
    const auto closeAt = [&](const char* velocity) {
        on(QStringLiteral("sideMenu"),
           QStringLiteral("(function(){ o.exit = Qt.createQmlObject('import QtQuick 2.12;"
                          " Transition { SmoothedAnimation { velocity: %1 } }', o); return 1 })()")
               .arg(QLatin1String(velocity)));
    };
    closeAt("0.1");
    QVERIFY(driver_->click(QStringLiteral("sideMenu_favorites")));
    QTRY_COMPARE_WITH_TIMEOUT(on(QStringLiteral("chatWorkspace"),
                                 QStringLiteral("o.chatPresenter.chatType === Chat.Private")),
                              QStringLiteral("true"), 30000);
    QVERIFY2(on(QStringLiteral("sideMenu"), QStringLiteral("o.visible")) == "true",
             "the chat came after the menu had closed");
    QTRY_COMPARE_WITH_TIMEOUT(on(QStringLiteral("sideMenu"), QStringLiteral("o.visible")),
                              QStringLiteral("false"), 30000);
    closeAt("5");  // as the menu has it
    QVERIFY(!chatIdNamed(favorites).isEmpty());
    // The space as well: the menu stays closed.
    driver_->type(QStringLiteral("a note"));
    QTRY_COMPARE(on(QStringLiteral("messageTextArea"), QStringLiteral("o.text")),
                 QStringLiteral("a note"));
    QCOMPARE(on(QStringLiteral("sideMenu"), QStringLiteral("o.visible")), QStringLiteral("false"));
    settleAndShoot(QStringLiteral("favorites"));

    // Again with the chat open: nothing new opens, and the menu gives the keyboard back to it.
    QVERIFY(driver_->click(QStringLiteral("sideMenuButton")));
    QTRY_COMPARE(on(QStringLiteral("sideMenu"), QStringLiteral("o.position")), QStringLiteral("1"));
    QVERIFY(driver_->click(QStringLiteral("sideMenu_favorites")));
    QTRY_COMPARE(on(QStringLiteral("sideMenu"), QStringLiteral("o.visible")), QStringLiteral("false"));
    driver_->type(QStringLiteral(" to self"));
    QTRY_COMPARE(on(QStringLiteral("messageTextArea"), QStringLiteral("o.text")),
                 QStringLiteral("a note to self"));
    QCOMPARE(on(QStringLiteral("sideMenu"), QStringLiteral("o.visible")), QStringLiteral("false"));
}

void TestMainWindow::logoutWipesTheProfile() {
    // A folder where the log file goes cannot be wiped: the user is told, and stays.
    const QString blocker = profile(QStringLiteral("alice")) + QStringLiteral("/logs/debug.log");
    QFile::remove(blocker);
    QVERIFY(QDir().mkpath(blocker + QStringLiteral("/held")));
    main(QStringLiteral("o.logout()"));
    QTRY_COMPARE(on(QStringLiteral("logoutConfirmation"), QStringLiteral("o.opened")),
                 QStringLiteral("true"));
    driver_->key(QStringLiteral("Return"));
    QTRY_COMPARE_WITH_TIMEOUT(on(QStringLiteral("deleteFailedAlert"), QStringLiteral("o.opened")),
                              QStringLiteral("true"), 30000);
    QCOMPARE(on(QStringLiteral("deleteFailedAlert"), QStringLiteral("o.text")),
             QStringLiteral("Unable to delete the local data."));
    settleAndShoot(QStringLiteral("logout-wipe-failed"));
    QTRY_VERIFY_WITH_TIMEOUT(driver_->output().contains(QLatin1String("the screen stays")), 30000);
    QCOMPARE(driver_->destination(), int(Navigation::MainWindow));
    driver_->key(QStringLiteral("Escape"));
    QTRY_COMPARE(on(QStringLiteral("deleteFailedAlert"), QStringLiteral("o.opened")),
                 QStringLiteral("false"));
    QVERIFY(QDir(blocker).removeRecursively());

    main(QStringLiteral("o.logout()"));
    QTRY_COMPARE(on(QStringLiteral("logoutConfirmation"), QStringLiteral("o.opened")),
                 QStringLiteral("true"));
    QCOMPARE(on(QStringLiteral("logoutConfirmation"), QStringLiteral("o.title")),
             QStringLiteral("Do you really want to logout?"));
    settleAndShoot(QStringLiteral("logout"));
    driver_->key(QStringLiteral("Return"));
    QVERIFY2(driver_->waitForDestination(Navigation::Onboarding, 60000), output());
    settleAndShoot(QStringLiteral("after-logout"));
}

QTEST_GUILESS_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
