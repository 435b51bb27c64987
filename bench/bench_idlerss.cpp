// Resident memory of the signed-in application left idle: alice on the main window of the real
// program (nuvaro-uitest) over the in-process stand-in, with one chat (bob's, the peer program
// writing) open, read after 10 s without input; against a bare QML window (this program run with
// --bare) idle as long on the same display. Prints both and "idle rss ratio <r>".

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdio>

#include "messagetransferfixture.h"
#include "navigation.h"
#include "peerprocess.h"
#include "standin/frontendcontacts.h"
#include "standin/messagepushrelay.h"
#include "uidriver.h"

namespace {

constexpr int kIdleMs = 10000;
const QString kAlice = QStringLiteral("alice");
const QString kAlicePassword = QStringLiteral("Alice7pass");
const QString kBob = QStringLiteral("bob");

int bareWindow(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData(QByteArrayLiteral("import QtQuick 2.12\n"
                                      "import QtQuick.Controls 2.12\n"
                                      "ApplicationWindow { visible: true; width: 1000; height: 750\n"
                                      "    Label { anchors.centerIn: parent; text: \"idle\" } }\n"));
    return engine.rootObjects().isEmpty() ? 1 : app.exec();
}

// VmRSS of the process in kB; 0 when unreadable.
qint64 residentKb(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

int fail(const char* what, const QString& output = QString()) {
    std::fprintf(stderr, "bench_idlerss: %s\n%s\n", what, qPrintable(output.right(4000)));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && qstrcmp(argv[1], "--bare") == 0) return bareWindow(argc, argv);
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_RUNTIME_DIR", home.path().toUtf8());
    uitest::TestDisplay display;
    if (!display.start()) return fail("no display");

    transfertest::TransferStandin server;
    if (!server.isReady()) return fail("no stand-in");
    server.standin.control().createAccount(kAlice, kAlicePassword);
    server.addAccount(kBob, 0xB0B);
    QByteArray card;
    {
        QDataStream out(&card, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_4);
        out << qint8(1) << kBob << QString() << QByteArray() << qint8(1) << qint8(0) << kBob;
    }
    server.standin.server.contacts().setOwnCard(transfertest::loginHashOf(kBob),
                                                {card, QByteArray()}, {});
    nuvaro::standin::MessagePushRelay relay(server.standin.server, server.service);
    const QString rootCa = home.filePath(QStringLiteral("root-ca.pem"));
    {
        QFile pem(rootCa);
        if (!pem.open(QIODevice::WriteOnly)) return fail("no root certificate file");
        pem.write(server.standin.server.rootCertificatePem());
    }

    PeerProcess bob;
    if (!bob.start(server.standin.server.port(), server.standin.server.rootCertificatePem()))
        return fail("the peer program did not start");
    if (!bob.ask("signin " + kBob.toUtf8() + " transfer pass", 30000).startsWith("ok"))
        return fail("bob did not sign in");

    QProcessEnvironment environment;
    environment.insert(QStringLiteral("NUVARO_TEST_ROOT_CA_PEM"), rootCa);
    uitest::UiDriver driver(display.name(), home.filePath(QStringLiteral("screens")));
    if (!driver.start(home.filePath(QStringLiteral("profile")), home.filePath(QStringLiteral("config")),
                      environment))
        return fail("the program did not start", driver.output());
    driver.eval(QStringLiteral("RegistrationService.activate()"));
    if (!driver.waitForDestination(Navigation::RegistrationWizard))
        return fail("no wizard", driver.output());
    driver.eval(QStringLiteral("RegistrationService.signIn(\"%1\", \"%2\")").arg(kAlice, kAlicePassword));
    if (!driver.waitForDestination(Navigation::MainWindow, 60000))
        return fail("not signed in", driver.output());

    // bob's chat with a message in it, opened on alice's side.
    const QByteArrayList chat =
        bob.ask("open-single " + transfertest::loginHashOf(kAlice).toHex(), 30000).split(' ');
    if (chat.value(0) != "ok" || !bob.ask("send " + chat.value(2) + " hello", 30000).startsWith("ok"))
        return fail("bob could not write");
    QString chatId;
    // The row may be there before its chat id is ("undefined"): only an id opens the chat.
    const bool shown = QTest::qWaitFor(
        [&] {
            chatId = driver.evalOn(QStringLiteral("chatList"),
                                   QStringLiteral("o.count > 1 ? String(o.itemAtIndex(1).chatId) : ''"));
            return !chatId.isEmpty() && chatId != QLatin1String("undefined");
        },
        30000);
    if (!shown) return fail("the chat never showed", driver.output());
    driver.evalOn(QStringLiteral("mainwindow"), QStringLiteral("o.openChat(%1)").arg(chatId));

    QTest::qWait(kIdleMs);
    const qint64 application = residentKb(driver.processId());

    QProcess bare;
    QProcessEnvironment bareEnvironment = QProcessEnvironment::systemEnvironment();
    bareEnvironment.insert(QStringLiteral("DISPLAY"), display.name());
    bareEnvironment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    bareEnvironment.remove(QStringLiteral("QT_QUICK_BACKEND"));
    bare.setProcessEnvironment(bareEnvironment);
    bare.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--bare")});
    if (!bare.waitForStarted(10000)) return fail("the bare window did not start");
    QTest::qWait(kIdleMs);
    const qint64 window = residentKb(bare.processId());
    bare.kill();
    bare.waitForFinished(5000);
    driver.quit();
    bob.quit();
    if (application <= 0 || window <= 0) return fail("no resident size read");

    std::printf("signed-in application idle with one chat open: %lld kB resident\n",
                static_cast<long long>(application));
    std::printf("bare QML window idle: %lld kB resident\n", static_cast<long long>(window));
    std::printf("idle rss ratio %.2f\n", double(application) / double(window));
    return 0;
}
