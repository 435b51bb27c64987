// nuvaro-standin: the local stand-in of the service for people, with its state and its root
// certificate in a data folder.

#include <QCommandLineParser>
#include <QCryptographicHash>
#include <QCoreApplication>
#include <QDir>
#include <QTextStream>
#include <cstdio>
#include <memory>

#include "frontendchats.h"
#include "frontendcontacts.h"
#include "frontendserver.h"
#include "messagepushrelay.h"
#include "messageservice/messageservice.h"
#include "relay/callrelay.h"
#include "standincontrol.h"
#include "statefile.h"

namespace {

// "HOST:PORT", "[IPv6]:PORT"
bool parseEndpoint(const QString& text, QHostAddress* address, quint16* port) {
    const int colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0) return false;
    QString host = text.left(colon);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    bool ok = false;
    const uint value = text.mid(colon + 1).toUInt(&ok);
    if (!ok || value > 0xFFFF || !address->setAddress(host)) return false;
    *port = quint16(value);
    return true;
}

// Changes whenever a setting does, so that clients holding older settings take the new ones.
quint64 settingsHash(const QMap<QString, QString>& settings) {
    QByteArray bytes;
    for (auto it = settings.cbegin(); it != settings.cend(); ++it) {
        bytes += it.key().toUtf8() + '\0' + it.value().toUtf8() + '\0';
    }
    const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    quint64 hash = 0;
    for (int i = 0; i < 8; ++i) hash = (hash << 8) | quint8(digest.at(i));
    // 0 means "no settings" to a client.
    return hash == 0 ? 1 : hash;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("nuvaro-standin"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Local stand-in of the Nuvaro service, for development and tests."));
    parser.addHelpOption();
    const QCommandLineOption listenOption(
        QStringLiteral("listen"), QStringLiteral("Address and port of the front end."),
        QStringLiteral("HOST:PORT"), QStringLiteral("127.0.0.1:1443"));
    const QCommandLineOption dataOption(
        QStringLiteral("data"),
        QStringLiteral(
            "Folder of the state; the root certificate is written there as root-ca.pem."),
        QStringLiteral("DIR"));
    const QCommandLineOption createAccountOption(
        QStringLiteral("create-account"),
        QStringLiteral("Creates an account before serving (repeatable). The password is hashed "
                       "as clients hash it; other users of this machine may see the command "
                       "line, so use it for test accounts only."),
        QStringLiteral("LOGIN:PASSWORD"));
    const QCommandLineOption relayOption(
        QStringLiteral("relay"),
        QStringLiteral("Address and port of the call relay (TCP, and UDP when that port is free); "
                       "by default the front end's address and a port the system chooses."),
        QStringLiteral("HOST:PORT"));
    const QCommandLineOption messagePortOption(
        QStringLiteral("message-port"),
        QStringLiteral("Port of the message service on 127.0.0.1; by default the one of the "
                       "last start on the data folder while it is free, else one the system "
                       "chooses."),
        QStringLiteral("PORT"));
    parser.addOption(listenOption);
    parser.addOption(messagePortOption);
    parser.addOption(relayOption);
    parser.addOption(dataOption);
    parser.addOption(createAccountOption);
    parser.process(app);

    QTextStream err(stderr);
    QHostAddress address;
    quint16 port = 0;
    if (!parseEndpoint(parser.value(listenOption), &address, &port)) {
        err << "nuvaro-standin: --listen wants HOST:PORT\n";
        return 2;
    }
    QHostAddress relayAddress;
    quint16 relayPort = 0;
    if (parser.isSet(relayOption)) {
        if (!parseEndpoint(parser.value(relayOption), &relayAddress, &relayPort)) {
            err << "nuvaro-standin: --relay wants HOST:PORT\n";
            return 2;
        }
        if (relayAddress != address) {
            err << "nuvaro-standin: the relay serves on the front end's address\n";
            return 2;
        }
    }
    if (!parser.isSet(dataOption) || parser.value(dataOption).isEmpty()) {
        err << "nuvaro-standin: --data DIR is required\n";
        return 2;
    }
    const QString dataDir = QDir(parser.value(dataOption)).absolutePath();

    auto control = std::make_shared<nuvaro::standin::StandinControl>(dataDir);
    if (!control->isValid()) {
        err << "nuvaro-standin: " << control->errorString() << "\n";
        return 1;
    }
    for (const QString& entry : parser.values(createAccountOption)) {
        const int colon = entry.indexOf(QLatin1Char(':'));
        if (colon <= 0) {
            err << "nuvaro-standin: --create-account wants LOGIN:PASSWORD\n";
            return 2;
        }
        const QString login = entry.left(colon);
        switch (control->createAccount(login, entry.mid(colon + 1))) {
            case nuvaro::standin::ControlResult::Ok:
                QTextStream(stdout) << "account created: " << login << "\n";
                break;
            case nuvaro::standin::ControlResult::AccountExists:
                QTextStream(stdout) << "account exists already: " << login << "\n";
                break;
            default:
                err << "nuvaro-standin: account " << login << " could not be created\n";
                return 1;
        }
    }
    // No SMS or mail leaves this machine: the person reads the code here instead.
    control->setCodeSentHook([](const QString& credential, const QByteArray& code) {
        std::printf("code for %s: %s\n", credential.toUtf8().constData(), code.constData());
        std::fflush(stdout);
    });
    quint16 messagePort = 0;
    if (parser.isSet(messagePortOption)) {
        bool ok = false;
        const uint value = parser.value(messagePortOption).toUInt(&ok);
        if (!ok || value == 0 || value > 0xFFFF) {
            err << "nuvaro-standin: --message-port wants a port\n";
            return 2;
        }
        messagePort = quint16(value);
    }
    // Chats, members, messages, cards and contact lists outlive a restart on the same data
    // folder.
    auto state = std::make_shared<nuvaro::standin::StateFile>();
    if (!state->open(QDir(dataDir).filePath(QStringLiteral("service-state.sqlite")))) {
        err << "nuvaro-standin: the service state could not be opened\n";
        return 1;
    }
    nuvaro::standin::FrontendServer frontend(control);
    if (!frontend.chats().attachState(state)) {
        err << "nuvaro-standin: the saved chats could not be read\n";
        return 1;
    }
    if (!frontend.contacts().attachState(state)) {
        err << "nuvaro-standin: the saved contacts could not be read\n";
        return 1;
    }
    frontend.setRelayPort(relayPort);
    // Links to pages served on this machine get cards; nothing beyond 127.0.0.1 is fetched.
    frontend.chats().setPagePreviews(true);
    if (!frontend.listen(address, port)) {
        err << "nuvaro-standin: front end: " << frontend.errorString() << "\n";
        return 1;
    }
    // The message service speaks HTTPS with the front end's certificate, so one root trusts both.
    nuvaro::standin::MessageService messageService;
    if (!messageService.store().setBlobDirectory(QDir(dataDir).filePath(QStringLiteral("blobs"))) ||
        !messageService.store().attachState(state)) {
        err << "nuvaro-standin: message service did not start\n";
        return 1;
    }
    // The files' download addresses the clients keep name the message service's port: without
    // a port given, a restart comes back on the one it had while that is free, so files sent
    // before it still download.
    const QString portName = QStringLiteral("message-port");
    const quint16 lastPort = messagePort == 0 ? state->load(portName).toUShort() : 0;
    const QByteArray chain = control->serverCertificateChainPem();
    const QByteArray key = control->serverPrivateKeyPem();
    if (!(lastPort != 0 && messageService.startTls(chain, key, lastPort)) &&
        !messageService.startTls(chain, key, messagePort)) {
        err << "nuvaro-standin: message service did not start\n";
        return 1;
    }
    state->save(portName, QByteArray::number(messageService.port()));
    // Clients learn the service's address after login, for testers and other accounts alike, and
    // get their tokens for it there.
    const QString endpoint = QString::fromLatin1(messageService.baseUrl());
    const QMap<QString, QString> settings{{QStringLiteral("smapi.endpoint"), endpoint},
                                          {QStringLiteral("smapi.endpoint.test"), endpoint}};
    frontend.setClientSettings(settings, settingsHash(settings));
    frontend.setServiceTokenIssuer([&messageService](const QByteArray& loginHash) {
        return messageService.mintToken(loginHash);
    });
    // Messages the service stores reach the chat's other devices as notifications.
    nuvaro::standin::MessagePushRelay pushRelay(frontend, messageService);
    QTextStream(stdout) << "message service at " << messageService.baseUrl() << "\n";
    QTextStream(stdout) << "front end listening on " << address.toString() << ":" << frontend.port()
                        << "\nroot certificate: "
                        << QDir(dataDir).filePath(QStringLiteral("root-ca.pem"))
                        << "\ncall relay at " << address.toString() << ":" << frontend.relay().port()
                        << " (UDP " << frontend.relay().udpPort() << ")" << Qt::endl;
    const int code = app.exec();
    // The service goes first; no login may reach it on the way out.
    frontend.setServiceTokenIssuer({});
    return code;
}
