#pragma once

// The stand-in's mini certification authority: an EC P-384 root (ecdsa-with-SHA256) that issues
// the front-end server's TLS certificate, the content certificate and an intermediate, which
// issues device certificates from certificate requests. All keys and certificates are PEM;
// private keys PKCS#8.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

namespace nuvaro {
namespace standin {

struct AuthorityMaterial {
    QByteArray rootCertificatePem;
    QByteArray rootKeyPem;
    QByteArray serverCertificatePem;
    QByteArray serverKeyPem;
    QByteArray contentCertificatePem;
    QByteArray contentKeyPem;
    // Authorities made before it had one lack it; device certificates then come from the root.
    QByteArray intermediateCertificatePem;
    QByteArray intermediateKeyPem;
};

struct CertificateFields {
    quint64 serial = 0;
    QByteArray subjectCommonName;
    QByteArray subjectSerialNumber;
    QByteArray subjectDescription;
    QDateTime notAfter;  // UTC
};

// What a certificate request says of itself.
struct RequestFields {
    QByteArray subjectCommonName;
    QByteArray subjectSerialNumber;
    QByteArray subjectDescription;
    int keyType = 0;  // EVP_PKEY_EC, EVP_PKEY_RSA...
    int keyBits = 0;
};

struct IssuedFromRequest {
    QByteArray certificatePem;
    QByteArray subjectSerialNumber;
    QByteArray description;
};

class CertificateAuthority {
public:
    // A fresh root with its server, content and intermediate certificates; empty on failure.
    static std::optional<AuthorityMaterial> create(QString* error);
    // Gives the authority an intermediate issued by its root; false on failure.
    static bool addIntermediate(AuthorityMaterial* authority);
    // A PEM certificate in DER; empty when it does not read.
    static QByteArray toDer(const QByteArray& certificatePem);

    // Issues a certificate for the public key of a self-signed PEM request: subject commonName
    // commonName, serialNumber and description copied from the request, the given serial,
    // valid from an hour before now (seconds since the epoch) to notAfter. Empty when the request
    // cannot be read, its signature does not verify or it has no serialNumber.
    static std::optional<IssuedFromRequest> issueFromRequest(const AuthorityMaterial& authority,
                                                             const QByteArray& requestPem,
                                                             const QByteArray& commonName,
                                                             quint64 serial, qint64 now,
                                                             const QDateTime& notAfter);

    // Empty when the request cannot be read or its signature does not verify.
    static std::optional<RequestFields> readRequest(const QByteArray& requestPem);

    static std::optional<CertificateFields> readFields(const QByteArray& certificatePem);

    // True when signature is a valid SHA-256 signature of data by the certificate's key.
    static bool verifySignature(const QByteArray& certificatePem, const QByteArray& data,
                                const QByteArray& signature);
};

}  // namespace standin
}  // namespace nuvaro
