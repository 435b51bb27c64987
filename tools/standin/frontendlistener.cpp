#include "frontendlistener.h"

#include "tlsserversocket.h"

#include "frontendserverstate.h"
#include "frontendchats.h"
#include "frontendcodes.h"
#include "frontendsession.h"
#include "relay/callrelay.h"
#include "standincontrol.h"

namespace nuvaro {
namespace standin {

FrontendListener::FrontendListener(std::shared_ptr<FrontendServerState> state)
    : state_(std::move(state)),
      tls_(state_->control().serverCertificateChainPem(), state_->control().serverPrivateKeyPem()),
      relay_(new CallRelay(state_->calls(), this)) {
    state_->setRelay(relay_);
    RelayHooks hooks;
    hooks.pushToAccount = [this](const QByteArray& loginHash, quint16 command,
                                 const QByteArray& payload) {
        for (FrontendSession* session : onlineSessions(loginHash))
            session->sendFrame(command, payload);
    };
    hooks.pushToGroup = [this](qint64 groupId, quint16 command, const QByteArray& payload) {
        const std::optional<Chat> chat = state_->chats().chat(groupId);
        if (!chat) return;
        for (auto it = chat->members.cbegin(); it != chat->members.cend(); ++it)
            for (FrontendSession* session : onlineSessions(it.key()))
                session->sendFrame(command, payload);
    };
    relay_->setHooks(std::move(hooks));
}

QList<FrontendSession*> FrontendListener::onlineSessions(const QByteArray& loginHash) const {
    QList<FrontendSession*> online;
    for (FrontendSession* session : sessions_) {
        const SessionInfo& info = session->info();
        if (info.state == SessionInfo::State::LoggedInByCertificate &&
            info.loginHash == loginHash && !info.preempted)
            online.append(session);
    }
    return online;
}

FrontendListener::~FrontendListener() {
    shutdown();
}

void FrontendListener::shutdown() {
    close();
    relay_->close();
    const QList<FrontendSession*> all = sessions_.values();
    sessions_.clear();
    for (FrontendSession* session : all) {
        session->disconnect(this);
        session->abort();
        delete session;
    }
}

void FrontendListener::pause() {
    if (!isListening()) return;
    pausedAddress_ = serverAddress();
    pausedPort_ = serverPort();
    close();
}

bool FrontendListener::resume() {
    if (isListening()) return true;
    return pausedPort_ != 0 && listen(pausedAddress_, pausedPort_);
}

void FrontendListener::incomingConnection(qintptr descriptor) {
    tls_.setTicketLifetime(state_->ticketLifetime());
    TlsServerSocket* socket = tls_.accept(descriptor, nullptr);
    if (!socket) return;
    const quint64 id = nextSessionId_++;
    auto* session = new FrontendSession(id, socket, state_, this);
    sessions_.insert(id, session);
    connect(session, &FrontendSession::finished, this, [this, session](quint64 sessionId) {
        sessions_.remove(sessionId);
        session->deleteLater();
    });
    connect(session, &FrontendSession::certificateLoginAccepted, this,
            &FrontendListener::onCertificateLogin);
    connect(session, &FrontendSession::deviceRemoved, this, &FrontendListener::onDeviceRemoved);
}

// A removed device is signed out at once: its sessions end, and its next login is told that the
// device was deleted. The account's other devices would go on encrypting for it: they are told
// the list without it.
void FrontendListener::onDeviceRemoved(const QByteArray& loginHash, quint64 deviceHash) {
    for (FrontendSession* session : sessions_.values()) {
        const SessionInfo& info = session->info();
        if (info.loginHash == loginHash && info.deviceHash == deviceHash) session->close();
    }
    tellDevicesOfCertificates(loginHash, deviceHash);
}

void FrontendListener::onCertificateLogin(quint64 sessionId, bool killPrevious) {
    FrontendSession* newer = sessions_.value(sessionId);
    if (!newer) return;
    tellOtherDevicesOfCertificates(*newer);
    if (!killPrevious) return;
    // A preempted session whose peer has gone ends at once and leaves the hash.
    for (FrontendSession* older : sessions_.values()) {
        if (sessions_.value(older->info().id) != older) continue;
        const SessionInfo& info = older->info();
        if (older != newer && !info.preempted &&
            info.state == SessionInfo::State::LoggedInByCertificate &&
            info.loginHash == newer->info().loginHash &&
            info.deviceHash == newer->info().deviceHash)
            older->preempt(newer->info().deviceName);
    }
}

// The account's other devices asked for its devices' certificates when they logged in, and would
// go on encrypting for those alone: a device that logs in later is told to them unasked, as the
// answer to that request with the whole current list.
void FrontendListener::tellOtherDevicesOfCertificates(const FrontendSession& newer) {
    tellDevicesOfCertificates(newer.info().loginHash, newer.info().deviceHash);
}

// The account's online devices but one get the whole current list of its certificates.
void FrontendListener::tellDevicesOfCertificates(const QByteArray& loginHash,
                                                 quint64 exceptDevice) {
    // A zero opaque and a known hash no list has.
    const QByteArray request(16, '\0');
    const std::optional<ChatReply> reply =
        state_->chats().answerInfo(loginHash, cmd::kGetOwnEncryptionCertsV4, request);
    if (!reply) return;
    for (FrontendSession* session : onlineSessions(loginHash)) {
        if (session->info().deviceHash != exceptDevice)
            session->sendFrame(reply->command, reply->payload);
    }
}

}  // namespace standin
}  // namespace nuvaro
