/*
 * Accepts TLS connections, echoes what clients send and counts how handshakes end.
 * incomingConnection() sets up each socket, and from then on the socket's own signals drive
 * everything: encrypted raises one counter, an end before encryption the other. Counters are
 * raised before their signal is emitted, so a slot already reads the new value. Sockets are
 * children of the server and delete themselves when their connection ends.
 */
#include "loopbacktlsserver.h"

#include <QHostAddress>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QVariant>

LoopbackTlsServer::LoopbackTlsServer(const QList<QSslCertificate>& certificateChain,
                                     const QSslKey& key, QSsl::SslProtocol protocol,
                                     QObject* parent)
    : QTcpServer(parent), chain_(certificateChain), key_(key), protocol_(protocol) {}

LoopbackTlsServer::~LoopbackTlsServer() {
    // Connections die first and silently: their signals must not reach a half-destroyed server.
    const QList<QSslSocket*> sockets = findChildren<QSslSocket*>();
    // disconnect() drops the signal connections, not the network one; deleting the socket then
    // closes that.
    for (QSslSocket* socket : sockets) {
        socket->disconnect();
        delete socket;
    }
}

LoopbackTlsServer* LoopbackTlsServer::fromPem(const QByteArray& certificateChainPem,
                                              const QByteArray& privateKeyPem,
                                              QSsl::SslProtocol protocol, QObject* parent) {
    // Tried as an EC key first; if that gives a null key, the same text is read as RSA. The caller
    // owns the returned server unless it passes a parent.
    const QSslKey key(privateKeyPem, QSsl::Ec, QSsl::Pem);
    return new LoopbackTlsServer(QSslCertificate::fromData(certificateChainPem, QSsl::Pem),
                                 key.isNull() ? QSslKey(privateKeyPem, QSsl::Rsa, QSsl::Pem) : key,
                                 protocol, parent);
}

bool LoopbackTlsServer::listenOnLoopback() {
    return listen(QHostAddress::LocalHost, 0);
}

void LoopbackTlsServer::incomingConnection(qintptr descriptor) {
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificateChain(chain_);
    config.setPrivateKey(key_);
    config.setProtocol(protocol_);
    // No client certificate is requested, so a handshake does not depend on one.
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    socket->setSslConfiguration(config);

    connect(socket, &QSslSocket::encrypted, this, [this] {
        ++encryptedCount_;
        emit clientEncrypted();
    });
    // With the socket as context the echo ends together with it.
    connect(socket, &QSslSocket::readyRead, socket, [socket] { socket->write(socket->readAll()); });
    // A connection that ends before its handshake completed counts once as failed.
    auto failedOnce = [this, socket] {
        // A broken handshake can raise both errorOccurred and disconnected; the property marks the
        // socket after the first, so failedCount_ grows by one and not two. A connection already
        // encrypted is not counted when it closes.
        if (!socket->isEncrypted() && !socket->property("nuvaroFailed").toBool()) {
            socket->setProperty("nuvaroFailed", true);
            ++failedCount_;
            emit handshakeFailed();
        }
    };
    connect(socket, &QAbstractSocket::errorOccurred, socket, [socket, failedOnce] {
        failedOnce();
        socket->deleteLater();
    });
    connect(socket, &QAbstractSocket::disconnected, socket, [socket, failedOnce] {
        failedOnce();
        socket->deleteLater();
    });
    // Comes last: certificate, key and protocol must be set and the handlers connected before the
    // handshake starts.
    socket->startServerEncryption();
}
