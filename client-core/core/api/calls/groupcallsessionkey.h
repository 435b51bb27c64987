#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// The session key of a group call as it travels between members: wrapped with RSA-OAEP for the
// certificate of the device that asks for it, unwrapped with the account's RSA private key.
namespace groupcallkey {

// Bytes 0-31 the voice cipher's key, 32-47 its IV.
constexpr int kSessionKeyBytes = 48;

enum class WrapResult {
    Ok,
    CertificateUnreadable,
    NotRsa,
    // The certificate does not chain to the root through the front end's intermediate, or its
    // subject common name is not the requester's login hash in hexadecimal.
    NotRequester,
    EncryptFailed,
};

// rootPem: the trusted root; intermediateDer: the front end's intermediate; the chain's validity
// is checked at trustedAt (invalid: this machine's clock). error gets OpenSSL's text for
// CertificateUnreadable and EncryptFailed.
WrapResult wrap(const QByteArray& sessionKey, const QByteArray& certificatePem,
                const QByteArray& requesterLoginHash, const QByteArray& rootPem,
                const QByteArray& intermediateDer, const QDateTime& trustedAt,
                QByteArray* ciphertext, QString* error);

enum class UnwrapResult {
    Ok,
    PrivateKeyUnreadable,
    DecryptFailed,
    // Deciphered to fewer bytes than a session key.
    TooShort,
};

// sessionKey gets the first 48 bytes of the plaintext on Ok, nothing otherwise. error gets
// OpenSSL's text for DecryptFailed.
UnwrapResult unwrap(const QByteArray& privateKeyPem, const QByteArray& ciphertext,
                    QByteArray* sessionKey, QString* error);

}  // namespace groupcallkey
