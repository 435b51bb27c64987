/*
 * Checks what the Application object exchanges with the desktop: the badge signal it sends out and
 * the file-open events it takes in. main() starts a private bus daemon and puts its address in the
 * environment before the Application exists, then runs the tests. In the badge test a count
 * travels from setIconCounter() through the daemon to a second connection, where BadgeWatcher
 * stores each signal for the checks. The same program can also run as a child without a usable
 * bus, chosen by its first argument.
 */
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFileOpenEvent>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "application.h"
#include "commandline.h"

// The application object. The launcher badge over a private session bus of Debian's
// dbus-daemon: one signal per count, its path, interface, member and arguments as launchers read
// them; without a bus nothing fails. The desktop's file-open events become URLs.

namespace {

// Given to a second run of this program; main() then only sets a count and returns 0.
const char kWithoutBus[] = "--without-bus";

struct Update {
    QString path;
    QString interface;
    QString member;
    QString application;
    QVariantMap properties;
};

}  // namespace

// Keeps the signals in order of arrival. They are delivered by the event loop, so a test has to
// wait for them with QTRY_COMPARE.
class BadgeWatcher : public QObject {
    Q_OBJECT
public:
    QList<Update> updates;

public slots:
    void onUpdate(const QDBusMessage& message) {
        Update update;
        update.path = message.path();
        update.interface = message.interface();
        update.member = message.member();
        const QList<QVariant> arguments = message.arguments();
        // value(0) copes with a signal without arguments, such as the marker sent by the test, and
        // leaves the name empty.
        update.application = arguments.value(0).toString();
        if (arguments.size() > 1) {
            // A nested map arrives still marshalled, as a QDBusArgument, and has to be streamed
            // out into the map.
            arguments.at(1).value<QDBusArgument>() >> update.properties;
        }
        updates.append(update);
    }
};

class TestLauncherBadge : public QObject {
    Q_OBJECT
public:
    explicit TestLauncherBadge(Application* app, QString busAddress)
        : app_(app), busAddress_(std::move(busAddress)) {}

private slots:
    void countsReachTheBus_data();
    void countsReachTheBus();
    void withoutBusNothingFails();
    void fileOpenEventsBecomeUrls();

private:
    Application* const app_;
    const QString busAddress_;
};

void TestLauncherBadge::countsReachTheBus_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("visible");
    QTest::newRow("7") << 7 << true;
    // A count of 0 is sent like the others and is hidden by the flag, not by leaving the signal
    // out.
    QTest::newRow("0 hides") << 0 << false;
    QTest::newRow("3") << 3 << true;
}

void TestLauncherBadge::countsReachTheBus() {
    QFETCH(int, count);
    QFETCH(bool, visible);
    QVERIFY2(QDBusConnection::sessionBus().isConnected(), qPrintable(busAddress_));
    // A connection of its own, so the signal is seen as another program on the bus would see it.
    QDBusConnection watcherBus =
        QDBusConnection::connectToBus(busAddress_, QStringLiteral("badge-watcher"));
    QVERIFY(watcherBus.isConnected());
    BadgeWatcher watcher;
    // The empty service and path match any sender and any path. The path can therefore be checked
    // as data, and the marker from another path comes in too.
    QVERIFY(watcherBus.connect(QString(), QString(),
                               QStringLiteral("com.canonical.Unity.LauncherEntry"),
                               QStringLiteral("Update"), &watcher, SLOT(onUpdate(QDBusMessage))));
    // The match rule is in place once the bus answered a call made after it.
    QVERIFY(watcherBus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus")));

    app_->setIconCounter(count);
    QTRY_COMPARE(watcher.updates.size(), 1);
    // A marker sent after it: once it is in, nothing else from the first call can follow.
    QDBusConnection::sessionBus().send(QDBusMessage::createSignal(
        QStringLiteral("/marker"), QStringLiteral("com.canonical.Unity.LauncherEntry"),
        QStringLiteral("Update")));
    QTRY_COMPARE(watcher.updates.size(), 2);
    QCOMPARE(watcher.updates.last().path, QStringLiteral("/marker"));

    const Update update = watcher.updates.first();
    QCOMPARE(update.path, QStringLiteral("/"));
    QCOMPARE(update.interface, QStringLiteral("com.canonical.Unity.LauncherEntry"));
    QCOMPARE(update.member, QStringLiteral("Update"));
    QCOMPARE(update.application, QStringLiteral("application://Nuvaro.desktop"));
    // QMap gives its keys sorted, so the order in which they were sent does not matter here.
    QCOMPARE(update.properties.keys(),
             (QStringList{QStringLiteral("count"), QStringLiteral("count-visible")}));
    const QVariant countValue = update.properties.value(QStringLiteral("count"));
    // The type is checked as well as the number: a 32-bit count would pass toLongLong() and yet
    // have another type on the bus.
    QCOMPARE(countValue.userType(), int(QMetaType::LongLong));
    QCOMPARE(countValue.toLongLong(), qint64(count));
    const QVariant visibleValue = update.properties.value(QStringLiteral("count-visible"));
    QCOMPARE(visibleValue.userType(), int(QMetaType::Bool));
    QCOMPARE(visibleValue.toBool(), visible);
    // Qt keeps a named connection until it is dropped; the next data row uses the same name and
    // must get a new one.
    QDBusConnection::disconnectFromBus(QStringLiteral("badge-watcher"));
}

void TestLauncherBadge::withoutBusNothingFails() {
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Set for a child process because this one is already connected to its session bus, a
    // connection Qt keeps for the life of the process.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=/nonexistent/bus"));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kWithoutBus)});
    QVERIFY(child.waitForFinished(60000));
    // Asked before the exit code, which means something only when the child did not crash.
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
}

void TestLauncherBadge::fileOpenEventsBecomeUrls() {
    QSignalSpy opened(app_, &Application::openUrlRequested);
    QFileOpenEvent file(QUrl::fromLocalFile(QStringLiteral("/tmp/notes.txt")));
    QCoreApplication::sendEvent(app_, &file);
    QFileOpenEvent link(QUrl(QStringLiteral("nuvaro:chat?id=1")));
    QCoreApplication::sendEvent(app_, &link);
    QFileOpenEvent invalid(QUrl(QStringLiteral("http://exa mple.org:99999")));
    // Makes sure the blank in the host and the port above 65535 give an invalid URL; the count of
    // 2 below then shows that this third event was dropped.
    QVERIFY(!invalid.url().isValid());
    QCoreApplication::sendEvent(app_, &invalid);
    QCOMPARE(opened.count(), 2);
    QCOMPARE(opened.at(0).at(0).toString(), QStringLiteral("file:///tmp/notes.txt"));
    QCOMPARE(opened.at(1).at(0).toString(), QStringLiteral("nuvaro:chat?id=1"));
    QCOMPARE(app_->getOpenText(), QStringLiteral("Open"));
    QCOMPARE(app_->getQuitText(), QStringLiteral("Exit"));
}

int main(int argc, char** argv) {
    // Looked at before QtTest sees the arguments, as the option is not one of its own.
    const bool withoutBus = argc > 1 && qstrcmp(argv[1], kWithoutBus) == 0;
    // The program names itself as nuvaro does, which gives the desktop file name.
    CommandLine commandLine;
    commandLine.prepare({QStringLiteral("nuvaro")});
    if (withoutBus) {
        Application app(argc, argv);
        app.setIconCounter(7);
        return 0;
    }

    QTemporaryDir busDir;
    if (!busDir.isValid()) return 1;
    QProcess daemon;
    daemon.start(QStringLiteral("dbus-daemon"),
                 {QStringLiteral("--session"), QStringLiteral("--nofork"),
                  QStringLiteral("--print-address=1"),
                  QStringLiteral("--address=unix:dir=") + busDir.path()});
    // The daemon prints its address on standard output, so the first readable line shows that it
    // is up and where to reach it.
    if (!daemon.waitForStarted(10000) || !daemon.waitForReadyRead(10000)) {
        qCritical("dbus-daemon did not start: %s", qPrintable(daemon.errorString()));
        return 1;
    }
    const QString address = QString::fromUtf8(daemon.readLine().trimmed());
    // Must come before the first use of sessionBus(), which reads the address once when it
    // connects.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());

    Application app(argc, argv);
    TestLauncherBadge test(&app, address);
    const int result = QTest::qExec(&test, argc, argv);
    // The session connection is dropped while the daemon still runs, so the bus does not vanish
    // under an open connection.
    QDBusConnection::disconnectFromBus(QDBusConnection::sessionBus().name());
    daemon.terminate();
    daemon.waitForFinished(10000);
    return result;
}

#include "tst_launcherbadge.moc"
