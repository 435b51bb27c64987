#pragma once

// Group calls on the in-process stand-in: members are front-end connections of their own accounts
// in one group chat, each taking its relay parameters from the stand-in's server-keys answer. Also
// a TCP proxy that records what a client writes to the relay, and a capture of the log.

#include <QMutex>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include "core/api/calls/types/calltypes.h"
#include "core/network/groupcallserverkeysparams.h"
#include "logcapture.h"
#include "manualcalltimersource.h"
#include "networktestsupport.h"
#include "standin/frontendchats.h"
#include "standin/relay/callrelay.h"

namespace grouprelay {

using nettest::Client;
using nettest::DeviceKeys;

inline QByteArray hashOf(const QString& login) {
    return nettest::StandinControl::loginHash(login);
}

// Lines of the log, from any thread, while it lives.
using testlog::LogCapture;

// Forwards one client connection to the relay's TCP port and keeps what the client wrote.
class RecordingProxy : public QObject {
public:
    bool listen(quint16 relayPort) {
        relayPort_ = relayPort;
        connect(&server_, &QTcpServer::newConnection, this, [this] { onConnection(); });
        return server_.listen(QHostAddress::LocalHost, 0);
    }
    quint16 port() const { return server_.serverPort(); }
    QByteArray fromClient() const { return fromClient_; }
    // Bytes to the client as if the relay wrote them.
    void injectToClient(const QByteArray& bytes) {
        if (client_) client_->write(bytes);
    }

private:
    void onConnection() {
        client_ = server_.nextPendingConnection();
        upstream_ = new QTcpSocket(this);
        connect(client_, &QTcpSocket::readyRead, this, [this] {
            const QByteArray bytes = client_->readAll();
            fromClient_ += bytes;
            pending_ += bytes;
            flush();
        });
        connect(upstream_, &QTcpSocket::connected, this, [this] { flush(); });
        connect(upstream_, &QTcpSocket::readyRead, this,
                [this] { client_->write(upstream_->readAll()); });
        connect(upstream_, &QTcpSocket::disconnected, client_, &QTcpSocket::disconnectFromHost);
        connect(client_, &QTcpSocket::disconnected, upstream_, &QTcpSocket::disconnectFromHost);
        upstream_->connectToHost(QHostAddress::LocalHost, relayPort_);
    }
    void flush() {
        if (upstream_->state() == QAbstractSocket::ConnectedState && !pending_.isEmpty()) {
            upstream_->write(pending_);
            pending_.clear();
        }
    }

    QTcpServer server_;
    QTcpSocket* client_ = nullptr;
    QTcpSocket* upstream_ = nullptr;
    quint16 relayPort_ = 0;
    QByteArray fromClient_;
    QByteArray pending_;
};

inline QByteArray u64Bytes(quint64 value) {
    QByteArray bytes;
    for (int shift = 56; shift >= 0; shift -= 8) bytes.append(char(value >> shift));
    return bytes;
}

// The stand-in with alice, bob and carol in one group chat, each online on a front-end connection.
class GroupRelayFixture {
public:
    static constexpr int kMembers = 3;

    bool start() {
        qRegisterMetaType<CoreApi::CalledPartyReturnCode>();
        standin = std::make_unique<nettest::Standin>();
        if (!standin->isListening()) return false;
        const QStringList logins{"alice", "bob", "carol"};
        for (int i = 0; i < kMembers; ++i) {
            if (standin->control().createAccount(logins[i], "pass phrase") !=
                nuvaro::standin::ControlResult::Ok)
                return false;
            const DeviceKeys keys = standin->issueDevice(logins[i], 0xA100 + quint64(i));
            auto client = std::make_unique<Client>(3000);
            FrontendConnection* c = client->connection.get();
            client->log.watch(c, &FrontendConnectionInterface::callbackGroupCallServerKeys, "keys");
            client->log.watch(c, &FrontendConnectionInterface::callbackGroupCallInitiatorNotify,
                              "started");
            client->loginByCertificate(logins[i], keys);
            if (!client->waitForConnectionState(nettest::ConnState::LoggedInByCertificate))
                return false;
            clients.push_back(std::move(client));
        }
        return newGroup();
    }

    // Before each test: the relay's knobs as they start, and a group chat of the three of its own,
    // so that its call is no other test's.
    bool reset() {
        relay().setUdpConfirmationsWithheld(false);
        relay().setSplitWrites(false);
        relay().setGroupLoginResult(0);
        relay().setManualTick(false);
        return newGroup();
    }
    bool newGroup() {
        groupId = standin->server.chats().createGroupChat(
            hashOf("alice"), "Crew", {{hashOf("bob"), "B"}, {hashOf("carol"), "C"}});
        return groupId != 0;
    }

    nuvaro::standin::CallRelay& relay() { return standin->server.relay(); }

    // The running group call of the chat (a new one when none runs) and a fresh login key of the
    // member for it, as the stand-in answers them.
    GroupCallServerKeysParams serverKeys(int member) {
        Client& client = *clients[size_t(member)];
        const int started = client.log.count("started");
        const int answered = client.log.count("keys");
        const qint64 group = groupId;
        client.run([&client, group] { client.connection->sendStartGroupCall(7, group); });
        if (!client.log.waitFor("started", started + 1)) return {};
        const quint64 callId = client.log.of("started").last().value(0).toULongLong();
        client.run([&client, callId] { client.connection->sendGetGroupCallServerKeys(callId); });
        if (!client.log.waitFor("keys", answered + 1)) return {};
        return client.log.of("keys").last().value(0).value<GroupCallServerKeysParams>();
    }

    std::unique_ptr<nettest::Standin> standin;
    std::vector<std::unique_ptr<Client>> clients;
    qint64 groupId = 0;
};

// Fires the first UDP test of a relay tunnel on the manual clock once the login result has
// started it: the only timer due before the 20 s deadline.
inline bool fireFirstUdpTest(ManualCallTimerSource& timers) {
    const qint64 deadline = timers.currentMSecsSinceEpoch() + 20000;
    if (!QTest::qWaitFor([&] { return timers.nextDue() < deadline; }, 15000)) return false;
    return timers.fireNext();
}

}  // namespace grouprelay
