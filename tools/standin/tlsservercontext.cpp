#include "tlsservercontext.h"

#include <unistd.h>

#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>

namespace nuvaro {
namespace standin {

TlsServerContext::TlsServerContext(const QByteArray& certificateChainPem,
                                   const QByteArray& privateKeyPem) {
    const QList<QSslCertificate> chain = QSslCertificate::fromData(certificateChainPem, QSsl::Pem);
    const QSslKey key(privateKeyPem, QSsl::Ec, QSsl::Pem);
    valid_ = !chain.isEmpty() && !key.isNull();
    configuration_ = QSslConfiguration::defaultConfiguration();
    configuration_.setLocalCertificateChain(chain);
    configuration_.setPrivateKey(key);
    configuration_.setProtocol(QSsl::TlsV1_3OrLater);
    configuration_.setPeerVerifyMode(QSslSocket::VerifyNone);
}

QSslSocket* TlsServerContext::accept(qintptr descriptor, QObject* parent) const {
    auto* socket = new QSslSocket(parent);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        ::close(int(descriptor));
        return nullptr;
    }
    socket->setSslConfiguration(configuration_);
    socket->startServerEncryption();
    return socket;
}

}  // namespace standin
}  // namespace nuvaro
