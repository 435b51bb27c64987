#include "tlsserversocket.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <QTcpSocket>

namespace nuvaro {
namespace standin {

namespace {
// What the TCP socket takes from the kernel at a time: a peer that sends faster than its session
// handles the frames leaves the rest in the kernel's queues, not in this process's heap.
constexpr qint64 kReadBytes = 256 * 1024;
}  // namespace

TlsServerSocket::TlsServerSocket(SSL_CTX* context, QObject* parent)
    : QObject(parent), tcp_(new QTcpSocket(this)) {
    ssl_ = SSL_new(context);
    in_ = BIO_new(BIO_s_mem());
    out_ = BIO_new(BIO_s_mem());
    if (ssl_ && in_ && out_) {
        SSL_set_bio(ssl_, in_, out_);
        SSL_set_accept_state(ssl_);
    } else {
        failed_ = true;
    }
    tcp_->setReadBufferSize(kReadBytes);
    connect(tcp_, &QTcpSocket::readyRead, this, &TlsServerSocket::onTcpReadyRead);
    connect(tcp_, &QTcpSocket::disconnected, this, &TlsServerSocket::disconnected);
    connect(tcp_, &QAbstractSocket::errorOccurred, this, &TlsServerSocket::errorOccurred);
}

TlsServerSocket::~TlsServerSocket() {
    if (ssl_) {
        SSL_free(ssl_);
    } else {
        BIO_free(in_);
        BIO_free(out_);
    }
}

bool TlsServerSocket::setSocketDescriptor(qintptr descriptor) {
    return !failed_ && tcp_->setSocketDescriptor(descriptor);
}

qintptr TlsServerSocket::socketDescriptor() const {
    return tcp_->socketDescriptor();
}

QHostAddress TlsServerSocket::peerAddress() const {
    return tcp_->peerAddress();
}

QAbstractSocket::SocketState TlsServerSocket::state() const {
    return tcp_->state();
}

QString TlsServerSocket::errorString() const {
    return error_.isEmpty() ? tcp_->errorString() : error_;
}

bool TlsServerSocket::isSessionReused() const {
    return encrypted_ && SSL_session_reused(ssl_) == 1;
}

QByteArray TlsServerSocket::readAll() {
    QByteArray data;
    data.swap(plaintext_);
    return data;
}

qint64 TlsServerSocket::write(const QByteArray& data) {
    if (failed_) {
        return -1;
    }
    if (!encrypted_) {
        pending_.append(data);
        return data.size();
    }
    if (!data.isEmpty() && SSL_write(ssl_, data.constData(), data.size()) <= 0) {
        fail(QStringLiteral("TLS write failed"));
        return -1;
    }
    sendOutput();
    return data.size();
}

bool TlsServerSocket::flush() {
    return tcp_->flush();
}

qint64 TlsServerSocket::encryptedBytesToWrite() const {
    return tcp_->bytesToWrite();
}

void TlsServerSocket::setReadBufferSize(qint64 size) {
    readBufferSize_ = size;
    tcp_->setReadBufferSize(size == 0 ? kReadBytes : size);
    if (size == 0) {
        QMetaObject::invokeMethod(this, &TlsServerSocket::onTcpReadyRead, Qt::QueuedConnection);
    }
}

void TlsServerSocket::abort() {
    tcp_->abort();
}

void TlsServerSocket::disconnectFromHost() {
    if (encrypted_ && !failed_) {
        SSL_shutdown(ssl_);
        sendOutput();
    }
    tcp_->disconnectFromHost();
}

void TlsServerSocket::onTcpReadyRead() {
    if (failed_ || (encrypted_ && readBufferSize_ != 0)) {
        // Stopped: the bytes stay with the TCP socket, and once it is full, in the kernel.
        return;
    }
    const QByteArray incoming = tcp_->readAll();
    if (!incoming.isEmpty() && BIO_write(in_, incoming.constData(), incoming.size()) <= 0) {
        fail(QStringLiteral("TLS input buffer failed"));
        return;
    }
    if (!encrypted_) {
        const int done = SSL_do_handshake(ssl_);
        sendOutput();
        if (done != 1) {
            const int error = SSL_get_error(ssl_, done);
            if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
                fail(QStringLiteral("TLS handshake failed"));
            }
            return;
        }
        encrypted_ = true;
        emit encrypted();
        if (!pending_.isEmpty()) {
            const QByteArray waiting = pending_;
            pending_.clear();
            write(waiting);
        }
    }
    bool readSome = false;
    char buffer[16384];
    for (;;) {
        const int read = SSL_read(ssl_, buffer, int(sizeof(buffer)));
        if (read > 0) {
            plaintext_.append(buffer, read);
            readSome = true;
            continue;
        }
        const int error = SSL_get_error(ssl_, read);
        if (error == SSL_ERROR_ZERO_RETURN) {
            sendOutput();
            tcp_->disconnectFromHost();
        } else if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
            fail(QStringLiteral("TLS read failed"));
        }
        break;
    }
    sendOutput();
    if (readSome) {
        emit readyRead();
    }
}

void TlsServerSocket::sendOutput() {
    char buffer[16384];
    while (BIO_ctrl_pending(out_) > 0) {
        const int taken = BIO_read(out_, buffer, int(sizeof(buffer)));
        if (taken <= 0) {
            break;
        }
        tcp_->write(buffer, taken);
    }
}

void TlsServerSocket::fail(const QString& reason) {
    failed_ = true;
    error_ = reason;
    ERR_clear_error();
    emit errorOccurred(QAbstractSocket::SslHandshakeFailedError);
    tcp_->abort();
}

}  // namespace standin
}  // namespace nuvaro
