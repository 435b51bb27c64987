#include "tlsservercontext.h"

#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <unistd.h>

#include "opensslptr.h"
#include "tlsserversocket.h"

namespace nuvaro {
namespace standin {

namespace {
constexpr int kDefaultTicketLifetimeSecs = 7200;
const unsigned char kSessionContext[] = "nuvaro-standin-frontend";
}  // namespace

TlsServerContext::TlsServerContext(const QByteArray& certificateChainPem,
                                   const QByteArray& privateKeyPem) {
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (!context) {
        return;
    }
    bool ok = SSL_CTX_set_min_proto_version(context, TLS1_3_VERSION) == 1;
    ossl::Bio chain = ossl::readBio(certificateChainPem);
    bool first = true;
    while (ok && chain) {
        X509* certificate = PEM_read_bio_X509(chain.get(), nullptr, nullptr, nullptr);
        if (!certificate) {
            break;
        }
        if (first) {
            ok = SSL_CTX_use_certificate(context, certificate) == 1;
            X509_free(certificate);
            first = false;
        } else if (SSL_CTX_add_extra_chain_cert(context, certificate) != 1) {
            X509_free(certificate);
            ok = false;
        }
    }
    ossl::Bio keyBio = ossl::readBio(privateKeyPem);
    ossl::Pkey key(keyBio ? PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr)
                          : nullptr);
    ok = ok && !first && key && SSL_CTX_use_PrivateKey(context, key.get()) == 1 &&
         SSL_CTX_check_private_key(context) == 1 &&
         SSL_CTX_set_session_id_context(context, kSessionContext, sizeof(kSessionContext) - 1) == 1;
    if (!ok) {
        SSL_CTX_free(context);
        return;
    }
    SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
    SSL_CTX_set_timeout(context, kDefaultTicketLifetimeSecs);
    context_ = context;
}

TlsServerContext::~TlsServerContext() {
    SSL_CTX_free(context_);
}

void TlsServerContext::setTicketLifetime(int seconds) {
    if (context_) {
        SSL_CTX_set_timeout(context_, seconds > 0 ? seconds : kDefaultTicketLifetimeSecs);
    }
}

TlsServerSocket* TlsServerContext::accept(qintptr descriptor, QObject* parent) const {
    if (!context_) {
        ::close(int(descriptor));
        return nullptr;
    }
    auto* socket = new TlsServerSocket(context_, parent);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        ::close(int(descriptor));
        return nullptr;
    }
    return socket;
}

}  // namespace standin
}  // namespace nuvaro
