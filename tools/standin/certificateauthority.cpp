#include "certificateauthority.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rand.h>

#include <ctime>
#include <utility>
#include <vector>

#include "opensslptr.h"

namespace nuvaro {
namespace standin {
namespace {

ossl::Pkey generateEcKey(const char* curve) {
    return ossl::Pkey(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", curve));
}

QByteArray privateKeyPem(EVP_PKEY* key) {
    ossl::Bio bio(BIO_new(BIO_s_mem()));
    if (!bio ||
        PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return {};
    return ossl::bioBytes(bio.get());
}

QByteArray certificatePem(X509* cert) {
    ossl::Bio bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1) return {};
    return ossl::bioBytes(bio.get());
}

ossl::Pkey readKey(const QByteArray& pem) {
    ossl::Bio bio = ossl::readBio(pem);
    if (!bio) return {};
    return ossl::Pkey(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

ossl::X509Ptr readCertificate(const QByteArray& pem) {
    ossl::Bio bio = ossl::readBio(pem);
    if (!bio) return {};
    return ossl::X509Ptr(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

QByteArray nameEntry(const X509_NAME* name, int nid) {
    const int index = X509_NAME_get_index_by_NID(name, nid, -1);
    if (index < 0) return {};
    ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
    unsigned char* utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, data);
    if (length < 0) return {};
    QByteArray text(reinterpret_cast<const char*>(utf8), length);
    OPENSSL_free(utf8);
    return text;
}

using Entries = std::vector<std::pair<int, QByteArray>>;
using Extensions = std::vector<std::pair<int, const char*>>;

struct CertificateSpec {
    Entries subject;
    EVP_PKEY* publicKey = nullptr;
    X509* issuer = nullptr;  // null: self-signed
    EVP_PKEY* issuerKey = nullptr;
    quint64 serial = 0;
    qint64 notBefore = 0;  // seconds since the epoch
    qint64 notAfter = 0;
    Extensions extensions;
};

ossl::X509Ptr makeCertificate(const CertificateSpec& spec) {
    ossl::X509Ptr cert(X509_new());
    ossl::X509Name subject(X509_NAME_new());
    if (!cert || !subject || X509_set_version(cert.get(), 2) != 1) return {};
    for (const auto& entry : spec.subject) {
        if (X509_NAME_add_entry_by_NID(
                subject.get(), entry.first, MBSTRING_UTF8,
                reinterpret_cast<const unsigned char*>(entry.second.constData()),
                entry.second.size(), -1, 0) != 1)
            return {};
    }
    ossl::Asn1Integer serial(ASN1_INTEGER_new());
    if (!serial || ASN1_INTEGER_set_uint64(serial.get(), spec.serial) != 1 ||
        X509_set_serialNumber(cert.get(), serial.get()) != 1 ||
        X509_set_subject_name(cert.get(), subject.get()) != 1 ||
        X509_set_issuer_name(
            cert.get(), spec.issuer ? X509_get_subject_name(spec.issuer) : subject.get()) != 1 ||
        !ASN1_TIME_set(X509_getm_notBefore(cert.get()), time_t(spec.notBefore)) ||
        !ASN1_TIME_set(X509_getm_notAfter(cert.get()), time_t(spec.notAfter)) ||
        X509_set_pubkey(cert.get(), spec.publicKey) != 1)
        return {};

    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, spec.issuer ? spec.issuer : cert.get(), cert.get(), nullptr, nullptr, 0);
    for (const auto& ext : spec.extensions) {
        ossl::X509Ext extension(X509V3_EXT_conf_nid(nullptr, &ctx, ext.first, ext.second));
        if (!extension || X509_add_ext(cert.get(), extension.get(), -1) != 1) return {};
    }
    if (X509_sign(cert.get(), spec.issuerKey, EVP_sha256()) <= 0) return {};
    return cert;
}

quint64 randomSerial() {
    quint64 serial = 0;
    while (serial == 0) {
        if (RAND_bytes(reinterpret_cast<unsigned char*>(&serial), sizeof serial) != 1) return 0;
        // Positive and at most eight bytes, so it folds into 64 bits unchanged.
        serial &= 0x7FFFFFFFFFFFFFFFull;
    }
    return serial;
}

const Extensions kLeafExtensions = {
    {NID_basic_constraints, "CA:FALSE"},
    {NID_key_usage, "digitalSignature"},
    {NID_subject_key_identifier, "hash"},
    {NID_authority_key_identifier, "keyid:always"},
};

}  // namespace

std::optional<AuthorityMaterial> CertificateAuthority::create(QString* error) {
    const auto fail = [error](const char* what) -> std::optional<AuthorityMaterial> {
        if (error) *error = QString::fromLatin1(what);
        ERR_clear_error();
        return std::nullopt;
    };
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const qint64 day = 24 * 3600;

    ossl::Pkey rootKey = generateEcKey("P-384");
    ossl::Pkey serverKey = generateEcKey("P-256");
    ossl::Pkey contentKey = generateEcKey("P-256");
    if (!rootKey || !serverKey || !contentKey) return fail("key generation failed");

    CertificateSpec root;
    root.subject = {{NID_organizationName, "Nuvaro stand-in"},
                    {NID_commonName, "Nuvaro stand-in root"}};
    root.publicKey = rootKey.get();
    root.issuerKey = rootKey.get();
    root.serial = randomSerial();
    root.notBefore = now - day;
    root.notAfter = now + 3650 * day;
    root.extensions = {{NID_basic_constraints, "critical,CA:TRUE"},
                       {NID_key_usage, "critical,keyCertSign,cRLSign"},
                       {NID_subject_key_identifier, "hash"}};
    ossl::X509Ptr rootCert = makeCertificate(root);
    if (!rootCert) return fail("root certificate could not be made");

    CertificateSpec server;
    server.subject = {{NID_organizationName, "Nuvaro stand-in"}, {NID_commonName, "localhost"}};
    server.publicKey = serverKey.get();
    server.issuer = rootCert.get();
    server.issuerKey = rootKey.get();
    server.serial = randomSerial();
    server.notBefore = now - day;
    server.notAfter = now + 825 * day;
    server.extensions = {{NID_basic_constraints, "CA:FALSE"},
                         {NID_key_usage, "critical,digitalSignature"},
                         {NID_ext_key_usage, "serverAuth"},
                         {NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1"},
                         {NID_subject_key_identifier, "hash"},
                         {NID_authority_key_identifier, "keyid:always"}};
    ossl::X509Ptr serverCert = makeCertificate(server);
    if (!serverCert) return fail("server certificate could not be made");

    CertificateSpec content = server;
    content.subject = {{NID_organizationName, "Nuvaro stand-in"},
                       {NID_commonName, "Nuvaro stand-in content"}};
    content.publicKey = contentKey.get();
    content.serial = randomSerial();
    content.extensions = kLeafExtensions;
    ossl::X509Ptr contentCert = makeCertificate(content);
    if (!contentCert) return fail("content certificate could not be made");

    AuthorityMaterial material;
    material.rootCertificatePem = certificatePem(rootCert.get());
    material.rootKeyPem = privateKeyPem(rootKey.get());
    material.serverCertificatePem = certificatePem(serverCert.get());
    material.serverKeyPem = privateKeyPem(serverKey.get());
    material.contentCertificatePem = certificatePem(contentCert.get());
    material.contentKeyPem = privateKeyPem(contentKey.get());
    if (!addIntermediate(&material)) return fail("intermediate certificate could not be made");
    if (material.rootCertificatePem.isEmpty() || material.rootKeyPem.isEmpty() ||
        material.serverCertificatePem.isEmpty() || material.serverKeyPem.isEmpty() ||
        material.contentCertificatePem.isEmpty() || material.contentKeyPem.isEmpty())
        return fail("PEM encoding failed");
    return material;
}

bool CertificateAuthority::addIntermediate(AuthorityMaterial* authority) {
    ossl::X509Ptr rootCert = readCertificate(authority->rootCertificatePem);
    ossl::Pkey rootKey = readKey(authority->rootKeyPem);
    ossl::Pkey key = generateEcKey("P-384");
    if (!rootCert || !rootKey || !key) {
        ERR_clear_error();
        return false;
    }
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const qint64 day = 24 * 3600;
    CertificateSpec spec;
    spec.subject = {{NID_organizationName, "Nuvaro stand-in"},
                    {NID_commonName, "Nuvaro stand-in devices"}};
    spec.publicKey = key.get();
    spec.issuer = rootCert.get();
    spec.issuerKey = rootKey.get();
    spec.serial = randomSerial();
    spec.notBefore = now - day;
    spec.notAfter = now + 3650 * day;
    spec.extensions = {{NID_basic_constraints, "critical,CA:TRUE,pathlen:0"},
                       {NID_key_usage, "critical,keyCertSign,cRLSign"},
                       {NID_subject_key_identifier, "hash"},
                       {NID_authority_key_identifier, "keyid:always"}};
    ossl::X509Ptr cert = makeCertificate(spec);
    if (!cert) {
        ERR_clear_error();
        return false;
    }
    authority->intermediateCertificatePem = certificatePem(cert.get());
    authority->intermediateKeyPem = privateKeyPem(key.get());
    return !authority->intermediateCertificatePem.isEmpty() &&
           !authority->intermediateKeyPem.isEmpty();
}

QByteArray CertificateAuthority::toDer(const QByteArray& certificatePem) {
    ossl::X509Ptr cert = readCertificate(certificatePem);
    unsigned char* der = nullptr;
    const int length = cert ? i2d_X509(cert.get(), &der) : -1;
    if (length <= 0) {
        ERR_clear_error();
        return {};
    }
    QByteArray bytes(reinterpret_cast<const char*>(der), length);
    OPENSSL_free(der);
    return bytes;
}

std::optional<IssuedFromRequest> CertificateAuthority::issueFromRequest(
    const AuthorityMaterial& authority, const QByteArray& requestPem, const QByteArray& commonName,
    quint64 serial, qint64 now, const QDateTime& notAfter) {
    ossl::Bio bio = ossl::readBio(requestPem);
    ossl::X509Req request(bio ? PEM_read_bio_X509_REQ(bio.get(), nullptr, nullptr, nullptr)
                              : nullptr);
    const bool intermediate = !authority.intermediateCertificatePem.isEmpty();
    ossl::X509Ptr rootCert = readCertificate(intermediate ? authority.intermediateCertificatePem
                                                          : authority.rootCertificatePem);
    ossl::Pkey rootKey =
        readKey(intermediate ? authority.intermediateKeyPem : authority.rootKeyPem);
    if (!request || !rootCert || !rootKey) {
        ERR_clear_error();
        return std::nullopt;
    }
    EVP_PKEY* publicKey = X509_REQ_get0_pubkey(request.get());
    if (!publicKey || X509_REQ_verify(request.get(), publicKey) != 1) {
        ERR_clear_error();
        return std::nullopt;
    }
    const X509_NAME* subject = X509_REQ_get_subject_name(request.get());
    IssuedFromRequest issued;
    issued.subjectSerialNumber = nameEntry(subject, NID_serialNumber);
    issued.description = nameEntry(subject, NID_description);
    if (issued.subjectSerialNumber.isEmpty()) return std::nullopt;

    CertificateSpec spec;
    spec.subject = {{NID_commonName, commonName}, {NID_serialNumber, issued.subjectSerialNumber}};
    if (!issued.description.isEmpty())
        spec.subject.push_back({NID_description, issued.description});
    spec.publicKey = publicKey;
    spec.issuer = rootCert.get();
    spec.issuerKey = rootKey.get();
    spec.serial = serial;
    spec.notBefore = now - 3600;
    spec.notAfter = notAfter.toSecsSinceEpoch();
    spec.extensions = kLeafExtensions;
    ossl::X509Ptr cert = makeCertificate(spec);
    if (!cert) {
        ERR_clear_error();
        return std::nullopt;
    }
    issued.certificatePem = certificatePem(cert.get());
    if (issued.certificatePem.isEmpty()) return std::nullopt;
    return issued;
}

std::optional<RequestFields> CertificateAuthority::readRequest(const QByteArray& requestPem) {
    ossl::Bio bio = ossl::readBio(requestPem);
    ossl::X509Req request(bio ? PEM_read_bio_X509_REQ(bio.get(), nullptr, nullptr, nullptr)
                              : nullptr);
    EVP_PKEY* publicKey = request ? X509_REQ_get0_pubkey(request.get()) : nullptr;
    if (!publicKey || X509_REQ_verify(request.get(), publicKey) != 1) {
        ERR_clear_error();
        return std::nullopt;
    }
    const X509_NAME* subject = X509_REQ_get_subject_name(request.get());
    RequestFields fields;
    fields.subjectCommonName = nameEntry(subject, NID_commonName);
    fields.subjectSerialNumber = nameEntry(subject, NID_serialNumber);
    fields.subjectDescription = nameEntry(subject, NID_description);
    fields.keyType = EVP_PKEY_get_base_id(publicKey);
    fields.keyBits = EVP_PKEY_get_bits(publicKey);
    ERR_clear_error();
    return fields;
}

std::optional<CertificateFields> CertificateAuthority::readFields(
    const QByteArray& certificatePem) {
    ossl::X509Ptr cert = readCertificate(certificatePem);
    if (!cert) {
        ERR_clear_error();
        return std::nullopt;
    }
    CertificateFields fields;
    uint64_t serial = 0;
    if (ASN1_INTEGER_get_uint64(&serial, X509_get0_serialNumber(cert.get())) != 1) {
        ERR_clear_error();
        return std::nullopt;
    }
    fields.serial = serial;
    const X509_NAME* subject = X509_get_subject_name(cert.get());
    fields.subjectCommonName = nameEntry(subject, NID_commonName);
    fields.subjectSerialNumber = nameEntry(subject, NID_serialNumber);
    fields.subjectDescription = nameEntry(subject, NID_description);
    struct tm tm = {};
    if (ASN1_TIME_to_tm(X509_get0_notAfter(cert.get()), &tm) != 1) return std::nullopt;
    fields.notAfter = QDateTime(QDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday),
                                QTime(tm.tm_hour, tm.tm_min, tm.tm_sec), Qt::UTC);
    return fields;
}

bool CertificateAuthority::verifySignature(const QByteArray& certificatePem, const QByteArray& data,
                                           const QByteArray& signature) {
    ossl::X509Ptr cert = readCertificate(certificatePem);
    EVP_PKEY* key = cert ? X509_get0_pubkey(cert.get()) : nullptr;
    ossl::MdCtx ctx(EVP_MD_CTX_new());
    bool valid = false;
    if (key && ctx && !signature.isEmpty() &&
        EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key) == 1) {
        valid = EVP_DigestVerify(ctx.get(),
                                 reinterpret_cast<const unsigned char*>(signature.constData()),
                                 size_t(signature.size()),
                                 reinterpret_cast<const unsigned char*>(data.constData()),
                                 size_t(data.size())) == 1;
    }
    ERR_clear_error();
    return valid;
}

}  // namespace standin
}  // namespace nuvaro
