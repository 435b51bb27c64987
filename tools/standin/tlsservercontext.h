#pragma once

// Everything TLS of the front-end server in one place: the configuration (TLS 1.3 only, the
// server's chain and key) and the server side of each accepted connection.

#include <QByteArray>
#include <QSslConfiguration>

class QObject;
class QSslSocket;

namespace nuvaro {
namespace standin {

class TlsServerContext {
public:
    TlsServerContext(const QByteArray& certificateChainPem, const QByteArray& privateKeyPem);

    bool isValid() const { return valid_; }
    // A socket over the accepted descriptor with the server handshake under way; null when the
    // descriptor cannot be taken.
    QSslSocket* accept(qintptr descriptor, QObject* parent) const;

private:
    QSslConfiguration configuration_;
    bool valid_ = false;
};

}  // namespace standin
}  // namespace nuvaro
