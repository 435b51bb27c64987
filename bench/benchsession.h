// Set-up shared by the benches that drive the real program (nuvaro-uitest) as alice against peer
// programs over the in-process stand-in: one way to make the accounts, the certificate and the
// sign-in, so that the benches measure the same session, and the /proc readers they measure with.

#pragma once

#include <unistd.h>

#include <QByteArray>
#include <QDataStream>
#include <QFile>
#include <QList>
#include <QPair>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <utility>
#include <vector>

#include "messagetransferfixture.h"
#include "navigation.h"
#include "peerprocess.h"
#include "standin/frontendcontacts.h"
#include "uidriver.h"

namespace benchsession {

inline const QString kAlice = QStringLiteral("alice");
inline const QString kAlicePassword = QStringLiteral("Alice7pass");

// The program and the peers keep their files in the throwaway home, never in the user's.
inline void useHome(const QTemporaryDir& home) {
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_RUNTIME_DIR", home.path().toUtf8());
}

// A value of /proc/<pid>/status ("VmRSS:" in kB, "Threads:"); 0 when unreadable.
inline qint64 statusValue(qint64 pid, const QByteArray& key) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// User and system time of the process so far, in ms.
inline qint64 processorMs(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return 0;
    const QByteArray line = stat.readAll();
    // The fields after the command's closing parenthesis; utime and stime are the 12th and 13th.
    const QByteArrayList fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    const qint64 ticks = fields.value(11).toLongLong() + fields.value(12).toLongLong();
    return ticks * 1000 / sysconf(_SC_CLK_TCK);
}

struct Peer {
    QString login;
    quint64 device;
    PeerProcess process;
    // Added to the peer program's environment (a sound server for calls).
    QList<QPair<QByteArray, QByteArray>> environment;
    QByteArray chatOnPeer;
    QString chatOnAlice;
};

// An account with its own card naming it by its login, so that alice's chat list shows the login.
inline void addPeerAccount(transfertest::TransferStandin& server, const QString& login,
                           quint64 device) {
    server.addAccount(login, device);
    QByteArray card;
    QDataStream out(&card, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_4);
    out << qint8(1) << login << QString() << QByteArray() << qint8(1) << qint8(0) << login;
    server.standin.server.contacts().setOwnCard(transfertest::loginHashOf(login),
                                                {card, QByteArray()}, {});
}

inline std::vector<std::unique_ptr<Peer>> addPeers(
    transfertest::TransferStandin& server, const std::vector<std::pair<QString, quint64>>& logins) {
    std::vector<std::unique_ptr<Peer>> peers;
    for (const auto& [login, device] : logins) {
        auto peer = std::make_unique<Peer>();
        peer->login = login;
        peer->device = device;
        addPeerAccount(server, login, device);
        peers.push_back(std::move(peer));
    }
    return peers;
}

// The program trusts the stand-in through this file; false when it cannot be written.
inline bool writeRootCa(transfertest::TransferStandin& server, const QString& path) {
    QFile pem(path);
    if (!pem.open(QIODevice::WriteOnly)) return false;
    return pem.write(server.standin.server.rootCertificatePem()) >= 0;
}

// Each peer program started and signed in; what failed, or nullptr.
inline const char* startPeers(const std::vector<std::unique_ptr<Peer>>& peers,
                              transfertest::TransferStandin& server) {
    for (const auto& peer : peers) {
        if (!peer->process.start(server.standin.server.port(),
                                 server.standin.server.rootCertificatePem(), 30000,
                                 peer->environment))
            return "a peer program did not start";
        if (!peer->process.ask("signin " + peer->login.toUtf8() + " transfer pass", 30000)
                 .startsWith("ok"))
            return "a peer did not sign in";
    }
    return nullptr;
}

// The program started with the stand-in's root and alice signed in through the wizard; what
// failed, or nullptr.
inline const char* startSignedIn(uitest::UiDriver& driver, const QString& profile,
                                 const QString& configHome, const QString& rootCa,
                                 QProcessEnvironment environment = {},
                                 const QStringList& arguments = {}) {
    environment.insert(QStringLiteral("NUVARO_TEST_ROOT_CA_PEM"), rootCa);
    if (!driver.start(profile, configHome, environment, arguments))
        return "the program did not start";
    driver.eval(QStringLiteral("RegistrationService.activate()"));
    if (!driver.waitForDestination(Navigation::RegistrationWizard)) return "no wizard";
    driver.eval(
        QStringLiteral("RegistrationService.signIn(\"%1\", \"%2\")").arg(kAlice, kAlicePassword));
    if (!driver.waitForDestination(Navigation::MainWindow, 60000)) return "not signed in";
    return nullptr;
}

// Each peer opens its chat with alice and writes "hello", so that the chat is on her list.
inline const char* openPeerChats(const std::vector<std::unique_ptr<Peer>>& peers) {
    for (const auto& peer : peers) {
        const QByteArrayList chat =
            peer->process.ask("open-single " + transfertest::loginHashOf(kAlice).toHex(), 30000)
                .split(' ');
        if (chat.value(0) != "ok") return "a peer could not open its chat";
        peer->chatOnPeer = chat.value(2);
        if (!peer->process.ask("send " + peer->chatOnPeer + " hello", 30000).startsWith("ok"))
            return "a peer could not write";
    }
    return nullptr;
}

inline void quitAll(const std::vector<std::unique_ptr<Peer>>& peers, uitest::UiDriver& driver) {
    for (const auto& peer : peers) peer->process.quit();
    driver.quit();
}

}  // namespace benchsession
