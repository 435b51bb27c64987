/*
 * Makes certificates in memory with OpenSSL and hands them out as PEM or DER. An authority is a
 * key and its own certificate, and each certificate made here comes out of Private::sign, which
 * fills in the fields, adds the extensions and signs with the authority's key. As long as the
 * authority has no certificate, sign makes a self-signed one, which is how a root starts; an
 * intermediate has its parent's Private sign for it. A failure caught by require ends the process.
 */
#include "testcertificateauthority.h"

#include <openssl/ec.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>

#include <QtGlobal>

#include "core/utils/opensslhandles.h"

namespace ossl = nuvaro::ossl;

namespace {

// Test set-up failures are fatal: a half-made certificate would make every later check lie.
void require(bool ok, const char* what) {
    if (!ok) {
        qFatal("TestCertificateAuthority: %s failed", what);
    }
}

// The pointer leads into the BIO's own memory, so the bytes are copied before the caller's BIO is
// freed.
QByteArray bioBytes(BIO* bio) {
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    return QByteArray(data, int(length));
}

ossl::Pkey generateKey(TestCertificateAuthority::KeyKind kind) {
    switch (kind) {
        case TestCertificateAuthority::KeyKind::EcP256:
            return ossl::Pkey(EVP_EC_gen("prime256v1"));
        case TestCertificateAuthority::KeyKind::EcP384:
            return ossl::Pkey(EVP_EC_gen("secp384r1"));
        case TestCertificateAuthority::KeyKind::Rsa2048:
            return ossl::Pkey(EVP_RSA_gen(2048));
    }
    return nullptr;
}

QByteArray privateKeyPem(EVP_PKEY* key) {
    ossl::Bio bio(BIO_new(BIO_s_mem()));
    // No cipher and no passphrase: the key is written unencrypted.
    require(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
            "writing a private key");
    return bioBytes(bio.get());
}

QByteArray certificatePemOf(X509* cert) {
    ossl::Bio bio(BIO_new(BIO_s_mem()));
    require(PEM_write_bio_X509(bio.get(), cert) == 1, "writing a certificate");
    return bioBytes(bio.get());
}

// Value is OpenSSL's configuration syntax, for example "critical,CA:TRUE". The context lets values
// such as "hash" and "keyid" read the subject's public key and the issuer's key identifier, so
// both must be set on the certificates before this runs.
void addExtension(X509* cert, X509* issuer, int nid, const QByteArray& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    ossl::X509Extension ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.constData()));
    require(bool(ext), "making an extension");
    // X509_add_ext stores a copy, so ext still frees its own; -1 appends at the end.
    X509_add_ext(cert, ext.get(), -1);
}

void setSerial(X509* cert, const QByteArray& serial) {
    QByteArray bytes = serial;
    if (bytes.isEmpty()) {
        bytes.resize(8);
        RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size());
        // With the top bit clear, the number needs no leading zero byte in DER: a first byte of
        // 0xC3 becomes 0x43 and the serial stays within 8 bytes.
        bytes[0] = char(bytes[0] & 0x7f);
    }
    ossl::Bignum bn(BN_bin2bn(reinterpret_cast<const unsigned char*>(bytes.constData()),
                              bytes.size(), nullptr));
    ASN1_INTEGER* integer = BN_to_ASN1_INTEGER(bn.get(), nullptr);
    X509_set_serialNumber(cert, integer);
    // The certificate took a copy of the serial, so this one is freed here.
    ASN1_INTEGER_free(integer);
}

}  // namespace

struct TestCertificateAuthority::Private {
    ossl::Pkey key;
    ossl::X509Cert cert;

    // Builds, extends and signs a certificate for subjectKey with this authority (or
    // self-signed when this authority has no certificate yet).
    ossl::X509Cert sign(EVP_PKEY* subjectKey, X509_NAME* subjectName, const Spec& spec) const {
        ossl::X509Cert out(X509_new());
        // Versions count from zero: 2 stands for X.509 v3, the version that allows extensions.
        X509_set_version(out.get(), 2);
        setSerial(out.get(), spec.serial);
        X509_set_subject_name(out.get(), subjectName);
        // Without a certificate of its own the authority signs the new one as its own issuer. The
        // subject name is already set by then, since the next step reads the issuer's name from
        // it.
        X509* issuer = cert ? cert.get() : out.get();
        X509_set_issuer_name(out.get(), X509_get_subject_name(issuer));
        // Offsets count from the current time, so -3600 makes the certificate valid from an hour
        // ago.
        X509_gmtime_adj(X509_getm_notBefore(out.get()), long(spec.notBeforeOffset));
        X509_gmtime_adj(X509_getm_notAfter(out.get()), long(spec.notAfterOffset));
        // Must come before the extensions: the "hash" key identifier is computed from this key.
        X509_set_pubkey(out.get(), subjectKey);

        addExtension(out.get(), issuer, NID_basic_constraints,
                     spec.isCa ? "critical,CA:TRUE" : "CA:FALSE");
        if (spec.keyUsage) {
            addExtension(out.get(), issuer, NID_key_usage,
                         spec.isCa ? "critical,keyCertSign,cRLSign"
                                   : "critical,digitalSignature,keyAgreement,keyEncipherment");
        }
        // Raw bytes are written as colon-separated hex, so 0x01 0xAB becomes "01:ab".
        addExtension(
            out.get(), issuer, NID_subject_key_identifier,
            spec.subjectKeyId.isEmpty() ? QByteArray("hash") : spec.subjectKeyId.toHex(':'));
        // A self-signed certificate gets no authority key identifier. For the others "always"
        // makes a missing identifier in the issuer an error, which cannot arise here because each
        // certificate receives a subject key identifier above.
        if (cert) {
            addExtension(out.get(), issuer, NID_authority_key_identifier, "keyid:always");
        }
        QStringList alt;
        for (const QString& name : spec.dnsNames) {
            alt << QStringLiteral("DNS:") + name;
        }
        for (const QString& ip : spec.ipAddresses) {
            alt << QStringLiteral("IP:") + ip;
        }
        if (!alt.isEmpty()) {
            addExtension(out.get(), issuer, NID_subject_alt_name,
                         alt.join(QLatin1Char(',')).toUtf8());
            addExtension(out.get(), issuer, NID_ext_key_usage, "serverAuth,clientAuth");
        }
        // Signing comes last because the signature covers all the fields and extensions set above.
        // X509_sign returns the signature's size, hence the test for more than 0.
        require(X509_sign(out.get(), key.get(), EVP_sha256()) > 0, "signing a certificate");
        return out;
    }
};

namespace {

ossl::Handle<X509_NAME, X509_NAME_free> makeName(
    const QList<QPair<QByteArray, QByteArray>>& entries) {
    ossl::Handle<X509_NAME, X509_NAME_free> name(X509_NAME_new());
    for (const auto& entry : entries) {
        // The -1 and 0 append each entry as a separate part of the name, which keeps the order of
        // the list.
        const int added = X509_NAME_add_entry_by_txt(
            name.get(), entry.first.constData(), MBSTRING_UTF8,
            reinterpret_cast<const unsigned char*>(entry.second.constData()), entry.second.size(),
            -1, 0);
        require(added == 1, "adding a subject entry");
    }
    return name;
}

}  // namespace

TestCertificateAuthority::TestCertificateAuthority(const QByteArray& commonName) : d(new Private) {
    d->key = generateKey(KeyKind::EcP384);
    Spec spec;
    spec.isCa = true;
    spec.notAfterOffset = 365 * 24 * 3600;
    auto name = makeName({{"O", "Nuvaro Test"}, {"CN", commonName}});
    // d->cert is still empty during this call, which is what makes the root self-signed; the name
    // and the key are its own.
    d->cert = d->sign(d->key.get(), name.get(), spec);
}

TestCertificateAuthority::TestCertificateAuthority(const TestCertificateAuthority& parent,
                                                   const QByteArray& commonName, bool isCa)
    : d(new Private) {
    // The new authority keeps its own key, while the parent's key signs the certificate over it.
    // The validity is Spec's default of 30 days, not the root's 365.
    d->key = generateKey(KeyKind::EcP256);
    Spec spec;
    spec.isCa = isCa;
    spec.keyUsage = isCa;
    auto name = makeName({{"O", "Nuvaro Test"}, {"CN", commonName}});
    d->cert = parent.d->sign(d->key.get(), name.get(), spec);
}

TestCertificateAuthority::~TestCertificateAuthority() = default;

QByteArray TestCertificateAuthority::certificatePem() const {
    return certificatePemOf(d->cert.get());
}

QByteArray TestCertificateAuthority::certificateDer() const {
    unsigned char* der = nullptr;
    // Given a null pointer, i2d_X509 allocates the buffer itself; owner takes it over once the
    // length is known to be good.
    const int length = i2d_X509(d->cert.get(), &der);
    require(length > 0, "writing a certificate in DER");
    ossl::Bytes owner(der);
    return QByteArray(reinterpret_cast<const char*>(der), length);
}

TestCertificateAuthority::Issued TestCertificateAuthority::issue(const Spec& spec) const {
    ossl::Pkey key = generateKey(spec.key);
    require(bool(key), "generating a key");
    auto name = makeName(spec.subject);
    // Only the public half of the new key enters the certificate; the private half goes back to
    // the caller and is not kept here.
    ossl::X509Cert cert = d->sign(key.get(), name.get(), spec);
    return {certificatePemOf(cert.get()), privateKeyPem(key.get())};
}

TestCertificateAuthority::Issued TestCertificateAuthority::issueLoopbackServer() const {
    Spec spec;
    spec.subject = {{"CN", "localhost"}};
    spec.dnsNames = QStringList{QStringLiteral("localhost")};
    spec.ipAddresses = QStringList{QStringLiteral("127.0.0.1")};
    return issue(spec);
}

QByteArray TestCertificateAuthority::issueForRequest(const QByteArray& requestPem,
                                                     const QByteArray& serial) const {
    ossl::Bio bio(BIO_new_mem_buf(requestPem.constData(), requestPem.size()));
    ossl::X509Req request(PEM_read_bio_X509_REQ(bio.get(), nullptr, nullptr, nullptr));
    // A request that cannot be parsed gives an empty result instead of ending the process, so a
    // test can check for it.
    if (!request) {
        return {};
    }
    ossl::Pkey key(X509_REQ_get_pubkey(request.get()));
    // Apart from the serial, Spec's defaults apply: no names, no addresses, no CA. Extensions
    // asked for in the request are not carried over.
    Spec spec;
    spec.serial = serial;
    ossl::X509Cert cert = d->sign(key.get(), X509_REQ_get_subject_name(request.get()), spec);
    return certificatePemOf(cert.get());
}
