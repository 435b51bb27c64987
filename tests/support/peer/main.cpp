// nuvaro-test-peer --port PORT --root-ca FILE [--host 127.0.0.1] [--device-hash HEX] [--home DIR]
//
// A second client for end-to-end tests against a stand-in on this machine: one core, its files in
// a temporary directory (or --home, kept for a later run), driven by line commands (see
// peerprocess.h).

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QTextStream>
#include <QTimer>

#include "core/utils/core_config.h"
#include "testpeer.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Port of the stand-in's front end."),
                                        QStringLiteral("port"));
    const QCommandLineOption rootOption(QStringLiteral("root-ca"),
                                        QStringLiteral("PEM file of the stand-in's root."),
                                        QStringLiteral("file"));
    const QCommandLineOption hostOption(QStringLiteral("host"),
                                        QStringLiteral("Loopback address of the stand-in."),
                                        QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption deviceOption(QStringLiteral("device-hash"),
                                          QStringLiteral("This device's hash, in hex."),
                                          QStringLiteral("hex"));
    const QCommandLineOption homeOption(
        QStringLiteral("home"), QStringLiteral("Folder of its files, opened again by a later run."),
        QStringLiteral("dir"));
    parser.addOptions({portOption, rootOption, hostOption, deviceOption, homeOption});
    parser.process(app);

    QTextStream err(stderr);
    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    const QString host = parser.value(hostOption);
    // Only ever a stand-in on this machine.
    if (!portOk || port == 0 || port > 0xFFFF || !QHostAddress(host).isLoopback()) {
        err << "nuvaro-test-peer: wants --port of a stand-in on a loopback --host\n";
        return 2;
    }
    QFile rootFile(parser.value(rootOption));
    const QByteArray root = rootFile.open(QIODevice::ReadOnly) ? rootFile.readAll() : QByteArray();
    if (root.isEmpty()) {
        err << "nuvaro-test-peer: wants --root-ca with the stand-in's root certificate\n";
        return 2;
    }
    quint64 deviceHash = 0;
    if (parser.isSet(deviceOption)) {
        bool ok = false;
        deviceHash = parser.value(deviceOption).toULongLong(&ok, 16);
        if (!ok || deviceHash == 0) {
            err << "nuvaro-test-peer: --device-hash wants a non-zero hex number\n";
            return 2;
        }
    }
    while (deviceHash == 0) {
        // Positive, as the core's own device hashes are.
        deviceHash = QRandomGenerator::system()->generate64() >> 1;
    }

    qputenv("NUVARO_TEST_FORCE_TEST_SERVERS", host.toLatin1());
    qputenv("NUVARO_TEST_FORCE_TEST_PORT", QByteArray::number(port));
    ServiceDeployment deployment = Config::deployment();
    deployment.rootCertificate = root;
    // The message service's block files come from the same host, trusted alike.
    deployment.mainDomain = host;
    Config::setDeployment(deployment);
    if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES")) {
        QLoggingCategory::setFilterRules(QStringLiteral("c.*.debug=false"));
    }

    TestPeer peer(deviceHash, parser.value(homeOption));
    // Started from the loop, so that a failed start can end it.
    QTimer::singleShot(0, &peer, &TestPeer::start);
    return app.exec();
}
