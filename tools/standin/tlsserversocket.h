#pragma once

// The server side of one TLS connection, driven by OpenSSL over memory buffers on a plain TCP
// socket, so that every connection shares the one SSL_CTX of the server and with it the keys of
// its session tickets: a client that comes back with a ticket resumes its session. Offers the
// part of QSslSocket's interface that the sessions use.

#include <QAbstractSocket>
#include <QByteArray>
#include <QHostAddress>
#include <QObject>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;
typedef struct bio_st BIO;

class QTcpSocket;

namespace nuvaro {
namespace standin {

class TlsServerSocket : public QObject {
    Q_OBJECT
public:
    // Takes its own reference to context.
    explicit TlsServerSocket(SSL_CTX* context, QObject* parent = nullptr);
    ~TlsServerSocket() override;

    bool setSocketDescriptor(qintptr descriptor);
    qintptr socketDescriptor() const;
    QHostAddress peerAddress() const;
    QAbstractSocket::SocketState state() const;
    QString errorString() const;
    // True once the handshake resumed a session from a ticket.
    bool isSessionReused() const;

    QByteArray readAll();
    qint64 write(const QByteArray& data);
    bool flush();
    // Plaintext waiting for the handshake, and encrypted bytes the TCP socket has not sent.
    qint64 bytesToWrite() const { return pending_.size(); }
    qint64 encryptedBytesToWrite() const;
    // 0 reads everything; anything else stops taking bytes once that much waits unread.
    void setReadBufferSize(qint64 size);

    void abort();
    void disconnectFromHost();

signals:
    void encrypted();
    void readyRead();
    void disconnected();
    void errorOccurred(QAbstractSocket::SocketError error);

private:
    void onTcpReadyRead();
    void sendOutput();
    void fail(const QString& reason);

    QTcpSocket* tcp_;
    SSL* ssl_ = nullptr;
    BIO* in_ = nullptr;   // owned by ssl_
    BIO* out_ = nullptr;  // owned by ssl_
    QByteArray plaintext_;
    QByteArray pending_;
    bool encrypted_ = false;
    bool failed_ = false;
    qint64 readBufferSize_ = 0;
    QString error_;
};

}  // namespace standin
}  // namespace nuvaro
