#include <QSqlQuery>
#include <QtTest>

#include "core/cryptocontainer/cryptocontainer.h"
#include "services/containerservice.h"
#include "standin/frontendcodes.h"
#include "uitestfixture.h"

// The start-up path of the real program: a fresh profile's first screens, the update screen of
// a client version the service refuses, and the screen of a container that must be made anew,
// whose wipe leads to onboarding or, when it fails, says so and stays; a container whose account
// can no longer be read is such a container, not a fresh start. A window maximised at the end
// comes back maximised.

using namespace uitest;

class TestStartupScreens : public QObject, public UiTestFixture {
    Q_OBJECT
private slots:
    void initTestCase() { startFixture(QStringLiteral("tst_startupscreens")); }
    void cleanupTestCase() { stopFixture(); }
    void cleanup() { driver_.reset(); }

    void freshProfileShowsOnboarding();
    void refusedVersionShowsUpdate();
    void recreatedContainerLeadsToOnboarding();
    void failedWipeKeepsTheScreen();
    void unreadableDataAreNoNewStart_data();
    void unreadableDataAreNoNewStart();
    void maximisedWindowComesBackMaximised();
    void profilesKeepTheirOwnWindowAndLook();

private:
    // A container of an older kind, in the place where it used to be kept: the program asks for
    // a new one.
    void startWithOldContainer(const QString& name) {
        QVERIFY(QDir().mkpath(profile(name)));
        QFile old(profile(name) + QStringLiteral("/container"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(4096, 'o'));
        old.close();
        QVERIFY(startApp(name));
        QVERIFY2(driver_->waitForDestination(Navigation::NeedRecreateContainer), output());
    }
};

void TestStartupScreens::freshProfileShowsOnboarding() {
    QVERIFY(startApp(QStringLiteral("fresh")));
    QVERIFY2(driver_->waitForDestination(Navigation::Onboarding), output());
    QVERIFY(driver_->waitFor(QStringLiteral("root.width + 'x' + root.height"),
                             QStringLiteral("1000x750")));
    QTest::qWait(500);  // the page images arrive from the icon server
    driver_->screenshot(QStringLiteral("onboarding"));
    const QString log = driver_->output();
    const int splash = log.indexOf(QLatin1String("Root window shows qrc:/qml/Splash/SplashView.qml"));
    const int onboarding = log.indexOf(QLatin1String("Client: screen Onboarding"));
    QVERIFY2(splash >= 0 && onboarding > splash, output());
    QCOMPARE(log.count(QLatin1String("Client: screen ")), 1);
    // Without "logs.ini" every core area stays off, also after the QML host added its rule.
    const QRegularExpression coreLine(QStringLiteral("^\\S+ c\\.[a-z]{5}\\.\\S* .*$"),
                                      QRegularExpression::MultilineOption);
    QVERIFY2(!coreLine.match(log).hasMatch(), qPrintable(coreLine.match(log).captured()));
    // The profile holds no container until the user goes on.
    QVERIFY(!QFile::exists(profile(QStringLiteral("fresh")) + QStringLiteral("/container.bin")));
}

void TestStartupScreens::refusedVersionShowsUpdate() {
    const QString name = QStringLiteral("refused");
    QVERIFY(startApp(name));
    QVERIFY2(signInAnna(), output());
    server_->standin.server.forceLoginResult(nuvaro::standin::result::kClientVersionNotSupported);
    server_->standin.server.abortAllSessions();
    QVERIFY2(driver_->waitForDestination(Navigation::Update), output());
    driver_.reset();

    // Refused again at the next start; "Update" hands the download address to the desktop.
    const QString handlerDir = home_.filePath(QStringLiteral("handler"));
    QVERIFY(QDir().mkpath(handlerDir));
    const QString opened = home_.filePath(QStringLiteral("opened.txt"));
    QFile handler(handlerDir + QStringLiteral("/xdg-open"));
    QVERIFY(handler.open(QIODevice::WriteOnly));
    handler.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" >> '%1'\n").arg(opened).toUtf8());
    handler.close();
    QVERIFY(handler.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                   QFileDevice::ExeOwner));
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"),
                       handlerDir + QLatin1Char(':') + qEnvironmentVariable("PATH"));
    QVERIFY(startApp(name, {}, environment));
    QVERIFY2(driver_->waitForDestination(Navigation::Update), output());
    QTest::qWait(500);
    driver_->screenshot(QStringLiteral("update"));
    // A build configured without a download page links to nothing.
    const QString download = driver_->eval(QStringLiteral("AppLinkService.downloadLink"));
    QCOMPARE(driver_->evalOn(QStringLiteral("column"), QStringLiteral("o.width")),
             QStringLiteral("360"));
    QVERIFY(driver_->click(QStringLiteral("button")));
    QVERIFY2(driver_->waitForExit(20000), output());
    if (download.isEmpty()) {
        QTest::qWait(500);
        QVERIFY(!QFile::exists(opened));
    } else {
        QTRY_VERIFY(QFile::exists(opened));
        QFile file(opened);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()).trimmed(), download);
    }
    server_->standin.server.clearForcedLoginResult();
}

void TestStartupScreens::recreatedContainerLeadsToOnboarding() {
    const QString name = QStringLiteral("recreate");
    startWithOldContainer(name);
    if (QTest::currentTestFailed()) return;
    QFile old(profile(name) + QStringLiteral("/container"));
    QTest::qWait(500);
    driver_->screenshot(QStringLiteral("recreate-container"));
    QCOMPARE(driver_->evalOn(QStringLiteral("title"), QStringLiteral("o.text")),
             QStringLiteral("Caution!"));
    QVERIFY(driver_->click(QStringLiteral("button")));
    QVERIFY2(driver_->waitForDestination(Navigation::Onboarding), output());
    QVERIFY(!old.exists());
    QVERIFY(!driver_->output().contains(QLatin1String("Unable to delete")));
}

void TestStartupScreens::failedWipeKeepsTheScreen() {
    const QString name = QStringLiteral("wipefails");
    startWithOldContainer(name);
    if (QTest::currentTestFailed()) return;
    // A folder where the log file goes cannot be wiped.
    const QString blocker = profile(name) + QStringLiteral("/logs/debug.log");
    QFile::remove(blocker);
    QVERIFY(QDir().mkpath(blocker + QStringLiteral("/held")));
    QVERIFY(driver_->click(QStringLiteral("button")));
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     return driver_->evalOn(QStringLiteral("deleteFailedAlert"),
                                            QStringLiteral("o.opened")) == QLatin1String("true");
                 },
                 30000),
             output());
    QTest::qWait(500);
    driver_->screenshot(QStringLiteral("recreate-container-wipe-failed"));
    QCOMPARE(driver_->evalOn(QStringLiteral("deleteFailedAlert"), QStringLiteral("o.text")),
             QStringLiteral("Unable to delete the local data."));
    // The core started again, and the screen is still the one that asked.
    QVERIFY(driver_->output().contains(QLatin1String("the screen stays")));
    QCOMPARE(driver_->destination(), int(Navigation::NeedRecreateContainer));
    QCOMPARE(driver_->output().count(QLatin1String("Client: screen Onboarding")), 0);
    QVERIFY(QDir(blocker).removeRecursively());
}

void TestStartupScreens::unreadableDataAreNoNewStart_data() {
    QTest::addColumn<QString>("table");
    // Where the account keeps whether its name is published: the open does not read it.
    QTest::newRow("settings") << QStringLiteral("Settings");
    // The schema: the open itself fails.
    QTest::newRow("first page") << QStringLiteral("sqlite_master");
}

void TestStartupScreens::unreadableDataAreNoNewStart() {
    QFETCH(QString, table);
    const QString name = QStringLiteral("unreadable-") + QTest::currentDataTag();
    QVERIFY(startApp(name));
    QVERIFY2(signInAnna(), output());
    QVERIFY(driver_->quit());
    driver_.reset();

    const QString file = profile(name) + QStringLiteral("/container.bin");
    QList<qint64> pages;
    {
        CoreApi::CryptoContainer container(nullptr, nullptr, file);
        container.openContainer(file, ContainerService::defaultPassword());
        QVERIFY(container.isOpen());
        QSqlQuery query(container.getSqlDatabase());
        if (table == QLatin1String("sqlite_master")) {
            pages << 1;
        } else {
            QVERIFY(query.exec(
                QStringLiteral("SELECT rootpage FROM sqlite_master WHERE tbl_name = '%1'")
                    .arg(table)));
            while (query.next()) {
                pages << query.value(0).toLongLong();
            }
            query.finish();
        }
        container.closeDB();
    }
    QVERIFY(!pages.isEmpty());
    // Database page p is the container's unit p, after the key header's unit.
    QList<QByteArray> damaged;
    QFile container(file);
    QVERIFY(container.open(QIODevice::ReadWrite));
    for (const qint64 page : pages) {
        QVERIFY(container.seek(page * 4096));
        QByteArray unit = container.read(4096);
        unit[1000] = char(unit.at(1000) ^ 0x20);
        QVERIFY(container.seek(page * 4096));
        QCOMPARE(container.write(unit), qint64(4096));
        damaged << unit;
    }
    container.close();

    QVERIFY(startApp(name));
    QVERIFY2(driver_->waitForDestination(Navigation::NeedRecreateContainer), output());
    QTest::qWait(1000);
    QCOMPARE(driver_->destination(), int(Navigation::NeedRecreateContainer));
    QCOMPARE(driver_->output().count(QLatin1String("Client: screen RegistrationWizard")), 0);
    driver_->screenshot(name);
    QVERIFY(driver_->quit());
    driver_.reset();
    // The damaged pages are as they were: nothing was written over them.
    QVERIFY(container.open(QIODevice::ReadOnly));
    for (int i = 0; i < pages.size(); ++i) {
        QVERIFY(container.seek(pages.at(i) * 4096));
        QVERIFY(container.read(4096) == damaged.at(i));
    }
}

void TestStartupScreens::maximisedWindowComesBackMaximised() {
    const QString name = QStringLiteral("maximised");
    const QString normal = QStringLiteral("root.x + ',' + root.y + ' ' + root.width + 'x' + root.height");
    const QString maximised = QStringLiteral("root.visibility === Window.Maximized");
    QVERIFY(startApp(name));
    QVERIFY2(driver_->waitForDestination(Navigation::Onboarding), output());
    // Moved and sized by the user, then maximised through the window manager.
    driver_->eval(QStringLiteral(
        "(function(){ root.x = 120; root.y = 90; root.width = 900; root.height = 640; return 1 })()"));
    QVERIFY2(driver_->waitFor(normal, QStringLiteral("120,90 900x640")),
             qPrintable(driver_->eval(normal)));
    const QString file = UiDriver::preferencesFile(profile(name));
    QTRY_COMPARE(QSettings(file, QSettings::IniFormat).value(QStringLiteral("ui/width")).toInt(), 900);
    driver_->eval(QStringLiteral("root.showMaximized()"));
    QVERIFY2(driver_->waitFor(maximised, QStringLiteral("true")), output());
    QVERIFY(driver_->waitFor(QStringLiteral("root.width > 900"), QStringLiteral("true")));
    QVERIFY(driver_->quit());

    QVERIFY(startApp(name));
    QVERIFY2(driver_->waitForDestination(Navigation::Onboarding), output());
    QVERIFY2(driver_->waitFor(maximised, QStringLiteral("true")), output());
    driver_->screenshot(QStringLiteral("maximised-again"));
    // Un-maximised, it goes back to where the user had put it.
    driver_->eval(QStringLiteral("root.showNormal()"));
    QVERIFY2(driver_->waitFor(normal, QStringLiteral("120,90 900x640")),
             qPrintable(driver_->eval(normal)));
    QVERIFY(driver_->quit());

    QVERIFY(startApp(name));
    QVERIFY(driver_->waitFor(normal, QStringLiteral("120,90 900x640")));
    QCOMPARE(driver_->eval(maximised), QStringLiteral("false"));
}

// alice and bob on one account of the machine: one configuration folder, a profile each, both
// programs running at once, then one after the other.
void TestStartupScreens::profilesKeepTheirOwnWindowAndLook() {
    const QString machine = config(QStringLiteral("machine"));
    const QString look = QStringLiteral(
        "root.width + 'x' + root.height + ' ' + ApplicationSettings.theme + ' ' +"
        " ApplicationSettings.fontSize");
    const QString place = QStringLiteral("root.x + ',' + root.y + ' ' + ") + look;
    const auto start = [&](std::unique_ptr<UiDriver>& driver, const QString& name) {
        QDir().mkpath(profile(name));
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("NUVARO_TEST_ROOT_CA_PEM"), rootCa_);
        driver = std::make_unique<UiDriver>(display_->name(), screens_);
        return driver->start(profile(name), machine, environment) &&
               driver->waitForDestination(Navigation::Onboarding);
    };
    const QString alices = QStringLiteral("120,90 900x640 dark 16");
    std::unique_ptr<UiDriver> bob;
    QVERIFY2(start(driver_, QStringLiteral("alice")), output());
    driver_->eval(
        QStringLiteral("(function(){ root.x = 120; root.y = 90; root.width = 900;"
                       " root.height = 640; ApplicationSettings.theme = 'dark';"
                       " return 1 })()"));
    QVERIFY2(driver_->waitFor(place, alices), qPrintable(driver_->eval(place)));
    QVERIFY(start(bob, QStringLiteral("bob")));
    QCOMPARE(bob->eval(look), QStringLiteral("1000x750 light 16"));
    bob->eval(QStringLiteral("ApplicationSettings.fontSize = 20"));
    QVERIFY(bob->waitFor(look, QStringLiteral("1000x750 light 20")));
    QVERIFY(bob->quit());
    // alice goes on as she was, and writes her window's place once more on the way out.
    QCOMPARE(driver_->eval(place), alices);
    QVERIFY(driver_->quit());

    QVERIFY(start(bob, QStringLiteral("bob")));
    QVERIFY2(bob->waitFor(look, QStringLiteral("1000x750 light 20")), qPrintable(bob->eval(look)));
    QVERIFY(bob->quit());
    QVERIFY2(start(driver_, QStringLiteral("alice")), output());
    QVERIFY2(driver_->waitFor(place, alices), qPrintable(driver_->eval(place)));
}

QTEST_GUILESS_MAIN(TestStartupScreens)
#include "tst_startupscreens.moc"
