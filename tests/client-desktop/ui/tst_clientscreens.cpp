#include <QtTest>

#include "uitestfixture.h"

// What the composition root does with the program's outside input and the service's word: a
// file named on the command line waits for a signed-in account and then reaches the link
// service once, a second instance's file while signed in goes there at once, and a device
// removed by another device signs out, closes the main window's dialogs, wipes the profile and
// starts over at onboarding; a profile named relative to the folder the program starts in holds
// its container.

using namespace uitest;

class TestClientScreens : public QObject, public UiTestFixture {
    Q_OBJECT
private slots:
    void initTestCase() { startFixture(QStringLiteral("tst_clientscreens")); }
    void cleanupTestCase() { stopFixture(); }
    void cleanup() { driver_.reset(); }

    void filesWaitForTheAccount();
    void removedDeviceSignsOut();
    void removedDeviceClosesTheDialogs();
    void removedDeviceWithFailedWipeStartsOver();
    void relativeProfileSignsIn();

private:
    // Signed in on the profile of the name, then removed from the account by another device;
    // before: an expression run on the main window first, which opens one dialog.
    void signInAndRemove(const QString& name, const QString& before = {}) {
        QVERIFY(startApp(name));
        QVERIFY2(signInAnna(), output());
        if (!before.isEmpty()) {
            QTRY_VERIFY_WITH_TIMEOUT(driver_->exists(QStringLiteral("mainwindow")), 30000);
            driver_->evalOn(QStringLiteral("mainwindow"), before);
            QTRY_COMPARE(driver_->eval(QStringLiteral("DialogStack.dialogStack.length")),
                         QStringLiteral("1"));
        }
        int removed = 0;
        for (const nuvaro::standin::DeviceRecord& device :
             server_->standin.control().devices(kAnna)) {
            // 0xA5 is the fixture's own device of the account.
            if (device.removed || device.deviceHash == 0xA5) continue;
            QCOMPARE(server_->standin.control().removeDevice(kAnna, device.deviceHash),
                     nuvaro::standin::ControlResult::Ok);
            ++removed;
        }
        QVERIFY(removed > 0);
        server_->standin.server.abortAllSessions();
        QVERIFY2(driver_->waitForDestination(Navigation::ThisSessionDestroyed), output());
        QTRY_COMPARE_WITH_TIMEOUT(
            driver_->evalOn(QStringLiteral("signedOutAlert"), QStringLiteral("o.opened")),
            QStringLiteral("true"), 10000);
    }

    QString pendingFiles() {
        return driver_->eval(QStringLiteral("AppLinkService.pendingFileUrls.join(' ')"));
    }
    QString makeFile(const QString& name) {
        const QString path = home_.filePath(name);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly)) file.write("picture");
        return path;
    }
};

void TestClientScreens::filesWaitForTheAccount() {
    const QString name = QStringLiteral("files");
    const QString first = makeFile(QStringLiteral("first.txt"));
    QVERIFY(startApp(name, {first}));
    QVERIFY2(driver_->waitForDestination(Navigation::Onboarding), output());
    QTest::qWait(500);
    QCOMPARE(pendingFiles(), QString());

    QVERIFY2(signInAnna(), output());
    // The main window takes the files to the recipient picker and clears them.
    const auto pickerShown = [&] {
        return driver_->eval(
                   QStringLiteral("DialogStack.currentStackableDialog ?"
                                  " DialogStack.currentStackableDialog.objectName : ''")) ==
               QLatin1String("messageForwardDialog");
    };
    const auto picked = [&] { return QTest::qWaitFor(pickerShown, 30000); };
    QVERIFY2(picked(), output());
    QVERIFY2(
        driver_->waitFor(QStringLiteral("AppLinkService.pendingFileUrls.join(' ')"), QString()),
        output());

    QVERIFY(driver_->click(QStringLiteral("forwardCancelButton")));
    QVERIFY(QTest::qWaitFor([&] { return !pickerShown(); }, 30000));

    // A second start hands its file to this one, which is signed in: opened at once.
    const auto handOver = [&](const QString& file) {
        QProcess instance;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display_->name());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config(name));
        instance.setProcessEnvironment(environment);
        instance.setProcessChannelMode(QProcess::ForwardedChannels);
        instance.start(QStringLiteral(NUVARO_UITEST_PROGRAM),
                       {QStringLiteral("-p"), profile(name), file});
        return QTest::qWaitFor([&] { return instance.state() == QProcess::NotRunning; }, 30000) &&
               instance.exitCode() == 0;
    };
    const QString second = makeFile(QStringLiteral("second.txt"));
    QVERIFY(handOver(second));
    QVERIFY2(picked(), output());
    QCOMPARE(pendingFiles(), QString());

    // One more while that picker is open joins its file: a second picker took the helper over,
    // and "second.txt" could no longer be sent.
    const QString third = makeFile(QStringLiteral("third.txt"));
    QVERIFY(handOver(third));
    QVERIFY2(
        driver_->waitFor(QStringLiteral("AppLinkService.pendingFileUrls.join(' ')"), QString()),
        output());
    QCOMPARE(driver_->eval(QStringLiteral("ShareHelper.fileUrls.join(' ')")),
             QUrl::fromLocalFile(second).toString() + QLatin1Char(' ') +
                 QUrl::fromLocalFile(third).toString());
    QCOMPARE(driver_->eval(QStringLiteral("DialogStack.dialogStack.length")), QStringLiteral("1"));
}

void TestClientScreens::removedDeviceSignsOut() {
    const QString name = QStringLiteral("removed");
    signInAndRemove(name);
    if (QTest::currentTestFailed()) return;
    QCOMPARE(driver_->evalOn(QStringLiteral("signedOutAlert"), QStringLiteral("o.title")),
             QStringLiteral("Signed out of the account"));
    QTest::qWait(300);
    driver_->screenshot(QStringLiteral("signed-out"));

    // Return takes its one button (Escape does as well, below).
    driver_->key(QStringLiteral("Return"));
    QVERIFY2(driver_->waitForDestination(Navigation::Onboarding), output());
    QVERIFY(!QFile::exists(profile(name) + QStringLiteral("/container.bin")));
}

// A dialog of the main window open when the session ends goes with the main window: it came back
// over the next screens, showing the account that was signed out.
void TestClientScreens::removedDeviceClosesTheDialogs() {
    const QString name = QStringLiteral("removeddialog");
    signInAndRemove(name, QStringLiteral("(function(){ o.openSettingsDialog(); return 1 })()"));
    if (QTest::currentTestFailed()) return;
    const QString stack = QStringLiteral("DialogStack.dialogStack.length");
    QCOMPARE(driver_->eval(stack), QStringLiteral("0"));
    driver_->key(QStringLiteral("Return"));
    QVERIFY2(driver_->waitForDestination(Navigation::Onboarding), output());
    QTest::qWait(300);
    QCOMPARE(driver_->eval(stack), QStringLiteral("0"));
    QVERIFY(!driver_->exists(QStringLiteral("settingsDialog")));
}

// The deletion fails while signing out: acknowledging still leads on, never to an empty screen.
void TestClientScreens::removedDeviceWithFailedWipeStartsOver() {
    const QString name = QStringLiteral("removedheld");
    // A folder where the log file goes cannot be wiped.
    const QString blocker = profile(name) + QStringLiteral("/logs/debug.log");
    QVERIFY(QDir().mkpath(profile(name)));
    QFile::remove(blocker);
    QVERIFY(QDir().mkpath(blocker + QStringLiteral("/held")));
    signInAndRemove(name);
    if (QTest::currentTestFailed()) return;
    QTRY_VERIFY_WITH_TIMEOUT(driver_->output().contains(QLatin1String("were not all deleted")),
                             30000);
    driver_->key(QStringLiteral("Escape"));
    QVERIFY2(driver_->waitForDestination(Navigation::Onboarding), output());
    QVERIFY(QDir(blocker).removeRecursively());
}

// As one types it in a terminal: "-p anna" from the folder that holds it. The container's
// address was made from the path as given, and a relative one read as a host name.
void TestClientScreens::relativeProfileSignsIn() {
    const QString previous = QDir::currentPath();
    QVERIFY(QDir().mkpath(home_.filePath(QStringLiteral("terminal/anna"))));
    QVERIFY(QDir::setCurrent(home_.filePath(QStringLiteral("terminal"))));
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("NUVARO_TEST_ROOT_CA_PEM"), rootCa_);
    driver_ = std::make_unique<UiDriver>(display_->name(), screens_);
    const bool started =
        driver_->start(QStringLiteral("anna"), config(QStringLiteral("terminal")), environment, {});
    QDir::setCurrent(previous);
    QVERIFY2(started, output());
    QVERIFY2(signInAnna(), output());
    QVERIFY(QFile::exists(home_.filePath(QStringLiteral("terminal/anna/container.bin"))));
}

QTEST_GUILESS_MAIN(TestClientScreens)
#include "tst_clientscreens.moc"
