/*
 * Moves a group call's session key between devices: wrap() enciphers it for a requester whose
 * certificate passes the checks, and unwrap() recovers it with the private key. Both empty their
 * output first and fill it only on success, and both return an enum value that names the step that
 * failed. The helpers above them read PEM from memory and tie a certificate to a login hash and a
 * chain.
 */
#include "groupcallsessionkey.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include "core/utils/opensslhandles.h"
#include "core/utils/rsaoaep.h"
#include "core/utils/x509utils.h"

namespace groupcallkey {

namespace {

// BIO_new_mem_buf() does not copy: the array must outlive the returned Bio and stay unchanged
// while it is read.
nuvaro::ossl::Bio memoryBio(const QByteArray& data) {
    return nuvaro::ossl::Bio(BIO_new_mem_buf(data.constData(), data.size()));
}

// Never asks for a passphrase: an enciphered key stays unread.
int noPassphrase(char*, int, int, void*) {
    return 0;
}

// Holds only if both tests pass: the subject carries the expected login hash, and the chain
// validates at the given time. An empty hash is refused first, so it can't match an empty subject
// result.
bool isRequesters(X509* certificate, const QByteArray& loginHash, const QByteArray& rootPem,
                  const QByteArray& intermediateDer, const QDateTime& at) {
    if (loginHash.isEmpty() || getX509SubjectLoginHash(certificate) != loginHash) {
        return false;
    }
    nuvaro::ossl::Bio rootBio = memoryBio(rootPem);
    nuvaro::ossl::X509Cert root(
        rootBio ? PEM_read_bio_X509(rootBio.get(), nullptr, nullptr, nullptr) : nullptr);
    // d2i_X509() moves the pointer it is given past the parsed bytes, hence a separate cursor.
    const unsigned char* cursor =
        reinterpret_cast<const unsigned char*>(intermediateDer.constData());
    nuvaro::ossl::X509Cert intermediate(d2i_X509(nullptr, &cursor, intermediateDer.size()));
    if (!root || !intermediate) {
        return false;
    }
    return validateCertificate(certificate, {root.get()}, {intermediate.get()}, at) == 0;
}

}  // namespace

WrapResult wrap(const QByteArray& sessionKey, const QByteArray& certificatePem,
                const QByteArray& requesterLoginHash, const QByteArray& rootPem,
                const QByteArray& intermediateDer, const QDateTime& trustedAt,
                QByteArray* ciphertext, QString* error) {
    ciphertext->clear();
    // OpenSSL's error queue belongs to the thread; emptying it keeps errors of earlier calls out
    // of the text reported here.
    ERR_clear_error();
    nuvaro::ossl::Bio bio = memoryBio(certificatePem);
    nuvaro::ossl::X509Cert certificate(
        bio ? PEM_read_bio_X509(bio.get(), nullptr, noPassphrase, nullptr) : nullptr);
    if (!certificate) {
        *error = takeOpensslError();
        return WrapResult::CertificateUnreadable;
    }
    // The key is borrowed from the certificate: it must not be freed and is valid only as long as
    // the certificate.
    EVP_PKEY* key = X509_get0_pubkey(certificate.get());
    if (key == nullptr || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) {
        ERR_clear_error();
        return WrapResult::NotRsa;
    }
    // The requester is checked before any encryption, so a refused certificate never leads to a
    // ciphertext.
    if (!isRequesters(certificate.get(), requesterLoginHash, rootPem, intermediateDer, trustedAt)) {
        ERR_clear_error();
        return WrapResult::NotRequester;
    }
    if (!rsaOaepEncrypt(key, sessionKey, ciphertext)) {
        *error = takeOpensslError();
        return WrapResult::EncryptFailed;
    }
    return WrapResult::Ok;
}

UnwrapResult unwrap(const QByteArray& privateKeyPem, const QByteArray& ciphertext,
                    QByteArray* sessionKey, QString* error) {
    sessionKey->clear();
    ERR_clear_error();
    if (privateKeyPem.isEmpty()) {
        return UnwrapResult::PrivateKeyUnreadable;
    }
    nuvaro::ossl::Bio bio = memoryBio(privateKeyPem);
    nuvaro::ossl::Pkey key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, noPassphrase, nullptr)
                               : nullptr);
    if (!key) {
        ERR_clear_error();
        return UnwrapResult::PrivateKeyUnreadable;
    }
    QByteArray plain;
    if (!rsaOaepDecrypt(key.get(), ciphertext, &plain)) {
        *error = takeOpensslError();
        return UnwrapResult::DecryptFailed;
    }
    // A plaintext of 47 bytes is TooShort; one of 64 gives its first 48 and the rest is dropped.
    if (plain.size() < kSessionKeyBytes) {
        plain.fill('\0');
        return UnwrapResult::TooShort;
    }
    *sessionKey = plain.left(kSessionKeyBytes);
    // QByteArray copies on write, so filling plain with zeros leaves the bytes handed to
    // sessionKey as they are.
    plain.fill('\0');
    return UnwrapResult::Ok;
}

}  // namespace groupcallkey
