#pragma once

// Everything TLS of the front-end server in one place: one OpenSSL context (TLS 1.3 only, the
// server's chain and key, the keys of its session tickets) shared by every accepted connection.

#include <QByteArray>

class QObject;
typedef struct ssl_ctx_st SSL_CTX;

namespace nuvaro {
namespace standin {

class TlsServerSocket;

class TlsServerContext {
public:
    TlsServerContext(const QByteArray& certificateChainPem, const QByteArray& privateKeyPem);
    ~TlsServerContext();
    TlsServerContext(const TlsServerContext&) = delete;
    TlsServerContext& operator=(const TlsServerContext&) = delete;

    bool isValid() const { return context_ != nullptr; }
    // The lifetime the tickets of later handshakes announce and are honoured for.
    void setTicketLifetime(int seconds);
    // A socket over the accepted descriptor, its handshake waiting for the client; null when the
    // descriptor cannot be taken.
    TlsServerSocket* accept(qintptr descriptor, QObject* parent) const;

private:
    SSL_CTX* context_ = nullptr;
};

}  // namespace standin
}  // namespace nuvaro
