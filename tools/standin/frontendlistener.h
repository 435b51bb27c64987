#pragma once

// The listening side of the front-end server: accepts connections, wraps them in TLS and keeps
// the sessions and the call relay. Lives on the server's thread.

#include <QHash>
#include <QTcpServer>
#include <memory>

#include "tlsservercontext.h"

namespace nuvaro {
namespace standin {

class CallRelay;
class FrontendServerState;
class FrontendSession;

class FrontendListener : public QTcpServer {
    Q_OBJECT
public:
    explicit FrontendListener(std::shared_ptr<FrontendServerState> state);
    ~FrontendListener() override;

    bool isTlsReady() const { return tls_.isValid(); }
    FrontendSession* session(quint64 id) const { return sessions_.value(id); }
    QList<FrontendSession*> sessions() const { return sessions_.values(); }
    CallRelay* relay() const { return relay_; }
    // Stops listening and drops every session.
    void shutdown();
    // Stops listening and keeps the sessions; resume listens again where it listened before.
    void pause();
    bool resume();

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void onCertificateLogin(quint64 sessionId, bool killPrevious);
    void onDeviceRemoved(const QByteArray& loginHash, quint64 deviceHash);
    void tellOtherDevicesOfCertificates(const FrontendSession& newer);
    void tellDevicesOfCertificates(const QByteArray& loginHash, quint64 exceptDevice);
    QList<FrontendSession*> onlineSessions(const QByteArray& loginHash) const;

    std::shared_ptr<FrontendServerState> state_;
    TlsServerContext tls_;
    QHash<quint64, FrontendSession*> sessions_;
    CallRelay* relay_;
    quint64 nextSessionId_ = 1;
    QHostAddress pausedAddress_;
    quint16 pausedPort_ = 0;
};

}  // namespace standin
}  // namespace nuvaro
