#pragma once

#include <QList>
#include <QPointer>
#include <QSsl>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>

class QSslSocket;

// A TLS server on 127.0.0.1 with a port chosen by the system. It completes handshakes and echoes
// whatever a client sends; a test waits on its signals.
class LoopbackTlsServer : public QTcpServer {
    Q_OBJECT
public:
    // certificateChain: the server's certificate first, then any intermediates.
    LoopbackTlsServer(const QList<QSslCertificate>& certificateChain, const QSslKey& key,
                      QSsl::SslProtocol protocol = QSsl::TlsV1_3OrLater, QObject* parent = nullptr);
    ~LoopbackTlsServer() override;
    // From PEM texts as TestCertificateAuthority issues them.
    static LoopbackTlsServer* fromPem(const QByteArray& certificateChainPem,
                                      const QByteArray& privateKeyPem,
                                      QSsl::SslProtocol protocol = QSsl::TlsV1_3OrLater,
                                      QObject* parent = nullptr);

    bool listenOnLoopback();
    quint16 loopbackPort() const { return serverPort(); }

    int encryptedCount() const { return encryptedCount_; }
    int failedCount() const { return failedCount_; }

signals:
    void clientEncrypted();
    void handshakeFailed();

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    QList<QSslCertificate> chain_;
    QSslKey key_;
    QSsl::SslProtocol protocol_;
    int encryptedCount_ = 0;
    int failedCount_ = 0;
};
