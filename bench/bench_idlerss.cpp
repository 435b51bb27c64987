// Resident memory of the signed-in application left idle: alice on the main
// window of the real program (nuvaro-uitest) over the in-process stand-in, with
// one chat (bob's, the peer program writing) open, read after 10 s without
// input; against a bare QML window (this program run with
// --bare) idle as long on the same display. Prints both and "idle rss ratio
// <r>".

#include <QGuiApplication>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdio>

#include "benchsession.h"
#include "standin/messagepushrelay.h"

namespace {

constexpr int kIdleMs = 10000;
using benchsession::kAlice;
const QString kBob = QStringLiteral("bob");

int bareWindow(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData(
        QByteArrayLiteral("import QtQuick 2.12\n"
                          "import QtQuick.Controls 2.12\n"
                          "ApplicationWindow { visible: true; width: 1000; height: 750\n"
                          "    Label { anchors.centerIn: parent; text: \"idle\" } }\n"));
    return engine.rootObjects().isEmpty() ? 1 : app.exec();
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
    benchsession::useHome(home);
    uitest::TestDisplay display;
    if (!display.start()) return fail("no display");

    transfertest::TransferStandin server;
    if (!server.isReady()) return fail("no stand-in");
    server.standin.control().createAccount(kAlice, benchsession::kAlicePassword);
    benchsession::addPeerAccount(server, kBob, 0xB0B);
    nuvaro::standin::MessagePushRelay relay(server.standin.server, server.service);
    const QString rootCa = home.filePath(QStringLiteral("root-ca.pem"));
    if (!benchsession::writeRootCa(server, rootCa)) return fail("no root certificate file");

    PeerProcess bob;
    if (!bob.start(server.standin.server.port(), server.standin.server.rootCertificatePem()))
        return fail("the peer program did not start");
    if (!bob.ask("signin " + kBob.toUtf8() + " transfer pass", 30000).startsWith("ok"))
        return fail("bob did not sign in");

    uitest::UiDriver driver(display.name(), home.filePath(QStringLiteral("screens")));
    if (const char* failed =
            benchsession::startSignedIn(driver, home.filePath(QStringLiteral("profile")),
                                        home.filePath(QStringLiteral("config")), rootCa))
        return fail(failed, driver.output());

    // bob's chat with a message in it, opened on alice's side.
    const QByteArrayList chat =
        bob.ask("open-single " + transfertest::loginHashOf(kAlice).toHex(), 30000).split(' ');
    if (chat.value(0) != "ok" ||
        !bob.ask("send " + chat.value(2) + " hello", 30000).startsWith("ok"))
        return fail("bob could not write");
    QString chatId;
    // The row may be there before its chat id is ("undefined"): only an id opens
    // the chat.
    const bool shown = QTest::qWaitFor(
        [&] {
            chatId =
                driver.evalOn(QStringLiteral("chatList"),
                              QStringLiteral("o.count > 1 ? String(o.itemAtIndex(1).chatId) : ''"));
            return !chatId.isEmpty() && chatId != QLatin1String("undefined");
        },
        30000);
    if (!shown) return fail("the chat never showed", driver.output());
    driver.evalOn(QStringLiteral("mainwindow"), QStringLiteral("o.openChat(%1)").arg(chatId));

    QTest::qWait(kIdleMs);
    const qint64 application = benchsession::statusValue(driver.processId(), "VmRSS:");

    QProcess bare;
    QProcessEnvironment bareEnvironment = QProcessEnvironment::systemEnvironment();
    bareEnvironment.insert(QStringLiteral("DISPLAY"), display.name());
    bareEnvironment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    bareEnvironment.remove(QStringLiteral("QT_QUICK_BACKEND"));
    bare.setProcessEnvironment(bareEnvironment);
    bare.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--bare")});
    if (!bare.waitForStarted(10000)) return fail("the bare window did not start");
    QTest::qWait(kIdleMs);
    const qint64 window = benchsession::statusValue(bare.processId(), "VmRSS:");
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
