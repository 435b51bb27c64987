#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "mainwindowfixture.h"

// Messages bob sends while alice's program is stopped, into chats she has and into a group made
// meanwhile: right after the next start and unlock, before any chat is opened, the chat list
// shows each chat's new last message and unread count, and the launcher badge the total; opened,
// none of them shows as edited.

using namespace uitest;

namespace {

const QString kUserPassword = QStringLiteral("Closed4while");

}  // namespace

// The launcher badge's updates as a launcher hears them on the session bus.
class BadgeListener : public QObject {
    Q_OBJECT
public:
    QList<QVariantMap> updates;

public slots:
    void onUpdate(const QDBusMessage& message) {
        QVariantMap properties;
        const QList<QVariant> arguments = message.arguments();
        if (arguments.size() > 1) arguments.at(1).value<QDBusArgument>() >> properties;
        updates.append(properties);
    }
};

class TestReceivedWhileClosed : public QObject, public MainWindowFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void startShowsWhatCameWhileClosed();
    void chatThisDeviceCannotReadIsReadWhenOpened();

private:
    // The rows as "name|last text|unread", top first.
    QStringList shownRows() {
        QStringList shown;
        for (const QString& row : rows()) {
            const QStringList fields = row.split(QLatin1Char('|'));
            shown << (fields.size() < 4 ? row : fields[0] + '|' + fields[2] + '|' + fields[3]);
        }
        return shown;
    }
    // The open chat's texts as "text|edited", oldest first.
    QStringList openTexts() {
        const QString joined =
            on(QStringLiteral("chatMessageModel"),
               QStringLiteral("(function(){ var r = []; for (var i = 0; i < o.rowCount(); ++i) {"
                              " var x = o.index(i, 0); var c = o.data(x, 11);"
                              " if (!c || c.text === undefined || String(o.data(x, 1)) === '0')"
                              " continue; r.push(c.text + '|' + !!o.data(x, 13)) }"
                              " return r.join('\\n') })()"));
        return joined.isEmpty() ? QStringList() : joined.split(QLatin1Char('\n'));
    }
    int badgeCount() const {
        return badge_.updates.isEmpty()
                   ? -1
                   : badge_.updates.last().value(QStringLiteral("count")).toInt();
    }

    QTemporaryDir busDir_;
    QProcess bus_;
    QString busAddress_;
    // Made before the bus's thread, so that it outlives it: that thread lets the connection's
    // hooks go on its own after the connection closes, and still reads the listener then.
    static BadgeListener& badgeListener() {
        static BadgeListener listener;
        return listener;
    }
    BadgeListener& badge_ = badgeListener();
    QByteArray single_;
    QByteArray group_;
};

void TestReceivedWhileClosed::initTestCase() {
    // A session bus of the test's own, which the program's badge goes to.
    QVERIFY(busDir_.isValid());
    bus_.start(QStringLiteral("dbus-daemon"),
               {QStringLiteral("--session"), QStringLiteral("--nofork"),
                QStringLiteral("--print-address=1"),
                QStringLiteral("--address=unix:dir=") + busDir_.path()});
    QVERIFY2(bus_.waitForStarted(10000) && bus_.waitForReadyRead(10000),
             qPrintable(bus_.errorString()));
    busAddress_ = QString::fromUtf8(bus_.readLine().trimmed());
    QDBusConnection listener = QDBusConnection::connectToBus(busAddress_, QStringLiteral("badge"));
    QVERIFY(listener.isConnected());
    QVERIFY(listener.connect(QString(), QString(),
                             QStringLiteral("com.canonical.Unity.LauncherEntry"),
                             QStringLiteral("Update"), &badge_, SLOT(onUpdate(QDBusMessage))));
    QVERIFY(listener.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus")));

    startMainWindowFixture(QStringLiteral("tst_receivedwhileclosed"));
    if (QTest::currentTestFailed()) return;
    single_ = bobsSingleChat();
    QVERIFY(!single_.isEmpty());
    group_ = bobsGroup("Otters");
    QVERIFY2(!group_.isEmpty(), bob_.errorOutput().right(2000));
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress_);
    QVERIFY2(startSignedIn(kAlice, environment), output());
    QTRY_COMPARE_WITH_TIMEOUT(rows().size(), 2, 60000);
    // One unread text in each while the program runs.
    QVERIFY(bobSends(single_, "Hi Alice"));
    QVERIFY(bobSends(group_, "hello"));
    QStringList shown;
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     return (shown = shownRows()) == QStringList{QStringLiteral("Otters|hello|1"),
                                                                 QStringLiteral("bob|Hi Alice|1")};
                 },
                 60000),
             qPrintable(shown.join(QLatin1Char(','))));
    QTRY_COMPARE_WITH_TIMEOUT(badgeCount(), 2, 30000);
    // The container gets a password of the user's own, asked for at the next start.
    driver_->eval(QStringLiteral(
                      "(function(){ var p = Qt.createQmlObject('import com.desktop.project 1.0; "
                      "ContainerPresenter {}', root);"
                      " p.passwordSet.connect(function() { console.info('uitest: password set') });"
                      " var set = function() { if (p.ready) p.setPassword('%1') };"
                      " p.readyChanged.connect(set); set(); return 1 })()")
                      .arg(kUserPassword));
    QVERIFY2(QTest::qWaitFor(
                 [&] { return driver_->output().contains(QLatin1String("uitest: password set")); },
                 30000),
             output());
}

void TestReceivedWhileClosed::cleanupTestCase() {
    stopMainWindowFixture();
    QDBusConnection::disconnectFromBus(QStringLiteral("badge"));
    bus_.terminate();
    bus_.waitForFinished(10000);
}

void TestReceivedWhileClosed::startShowsWhatCameWhileClosed() {
    QVERIFY(driver_->quit());
    for (const char* text : {"one", "two", "three"}) QVERIFY(bobSends(single_, text));
    for (const char* text : {"first", "second"}) QVERIFY(bobSends(group_, text));
    const QByteArray badgers = bobsGroup("Badgers");
    QVERIFY2(!badgers.isEmpty(), bob_.errorOutput().right(2000));
    QVERIFY(bobSends(badgers, "new here"));

    badge_.updates.clear();
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress_);
    QVERIFY2(startApp(kAlice, {}, environment), output());
    QVERIFY2(driver_->waitForDestination(Navigation::OpenContainer, 60000), output());
    QTRY_COMPARE(driver_->evalOn(QStringLiteral("passwordField"), QStringLiteral("o.hasFocus")),
                 QStringLiteral("true"));
    driver_->type(kUserPassword);
    driver_->key(QStringLiteral("Return"));
    QVERIFY2(driver_->waitForDestination(Navigation::MainWindow, 60000), output());
    QTRY_VERIFY_WITH_TIMEOUT(driver_->exists(QStringLiteral("chatList")), 30000);

    // Newest first, each with what came while the program was stopped, nothing opened.
    const QStringList expected{QStringLiteral("Badgers|new here|1"),
                               QStringLiteral("Otters|second|3"), QStringLiteral("bob|three|4")};
    QStringList shown;
    const bool listed = QTest::qWaitFor([&] { return (shown = shownRows()) == expected; }, 30000);
    {
        // The program's whole output beside the screenshots, for a failure to be read.
        QDir().mkpath(screens_);
        QFile log(screens_ + QStringLiteral("/program.log"));
        if (log.open(QIODevice::WriteOnly)) log.write(driver_->output().toUtf8());
    }
    QVERIFY2(listed, qPrintable(shown.join(QLatin1Char(','))));
    QVERIFY(!driver_->exists(QStringLiteral("messageListView")));
    QTRY_COMPARE_WITH_TIMEOUT(badgeCount(), 8, 30000);
    QCOMPARE(badge_.updates.last().value(QStringLiteral("count-visible")).toBool(), true);
    settleAndShoot(QStringLiteral("after-start"));

    // Opened, no text shows as edited.
    const QList<QPair<QString, QStringList>> chats{
        {QStringLiteral("bob"),
         {QStringLiteral("Hi Alice|false"), QStringLiteral("one|false"),
          QStringLiteral("two|false"), QStringLiteral("three|false")}},
        {QStringLiteral("Otters"),
         {QStringLiteral("hello|false"), QStringLiteral("first|false"),
          QStringLiteral("second|false")}},
        {QStringLiteral("Badgers"), {QStringLiteral("new here|false")}}};
    for (const auto& chat : chats) {
        QVERIFY2(openChatNamed(chat.first), qPrintable(chat.first));
        QVERIFY2(QTest::qWaitFor([&] { return (shown = openTexts()) == chat.second; }, 30000),
                 qPrintable(chat.first + ": " + shown.join(QLatin1Char(','))));
    }
    settleAndShoot(QStringLiteral("opened"));
}

// Bob writes while alice is away, sealed for her one device; she signs in on a new one, whose
// chat with him counts what she has not read and shows nothing it could be read by. Opening the chat
// reads it, here and on the service: a restart of the new device finds it read.
void TestReceivedWhileClosed::chatThisDeviceCannotReadIsReadWhenOpened() {
    QVERIFY(driver_->quit());
    QVERIFY(bobSends(single_, "before you came"));
    const QString device = QStringLiteral("alice-new-device");
    QVERIFY2(startSignedIn(device), output());
    const auto bobRow = [&] {
        return shownRows().filter(QRegularExpression(QStringLiteral("^bob\\|"))).value(0);
    };
    // Blank, with the service's count: the new text, and those the first device did not read.
    const QRegularExpression unreadBlank(QStringLiteral("^bob\\|\\|[1-9][0-9]*$"));
    QString row;
    QVERIFY2(QTest::qWaitFor([&] { return unreadBlank.match(row = bobRow()).hasMatch(); }, 60000),
             qPrintable(row));
    QVERIFY(openChatNamed(QStringLiteral("bob")));
    QTRY_COMPARE_WITH_TIMEOUT(on(QStringLiteral("chatMessageModel"), QStringLiteral("o.busy")),
                              QStringLiteral("false"), 30000);
    QCOMPARE(on(QStringLiteral("chatMessageModel"), QStringLiteral("o.count")), QStringLiteral("0"));
    // Alice is at her computer: the pointer moves over the chat now and then.
    int step = 0;
    const bool read = QTest::qWaitFor(
        [&] {
            driver_->moveTo(QPoint(600 + (++step % 2) * 7, 400));
            return (row = bobRow()) == QLatin1String("bob||0");
        },
        30000);
    settleAndShoot(QStringLiteral("unreadable-opened"));
    QVERIFY2(read, qPrintable(row));

    QVERIFY(driver_->quit());
    QVERIFY2(startApp(device), output());
    QVERIFY2(driver_->waitForDestination(Navigation::MainWindow, 60000), output());
    QTRY_VERIFY_WITH_TIMEOUT(driver_->exists(QStringLiteral("chatList")), 30000);
    // Had the service still counted the first text, the count it sets at the start would hold
    // it beside this one, before or after this one came.
    QVERIFY(bobSends(single_, "after the restart"));
    QVERIFY2(QTest::qWaitFor(
                 [&] { return (row = bobRow()) == QLatin1String("bob|after the restart|1"); },
                 60000),
             qPrintable(row));
    settleAndShoot(QStringLiteral("unreadable-restarted"));
}

QTEST_GUILESS_MAIN(TestReceivedWhileClosed)
#include "tst_receivedwhileclosed.moc"
