// Readers of X.509 certificates, private keys and ASN.1 times. The first byte picks the form:
// 0 certificate PEM text, 1 certificate DER (wrapped into PEM here, so mutations reach the
// DER), 2 private key PEM text, 3 private key DER, 4 an ASN.1 time (next byte: UTCTime or
// GeneralizedTime).
//
// Properties: a time that reads as valid is UTC, a UTCTime lies in 1950..2049, and the time
// written by OpenSSL and read again is the same; a certificate that verifies against itself as
// the only trusted one verifies again the same way.

#include <openssl/asn1.h>
#include <openssl/x509.h>

#include "core/utils/opensslhandles.h"
#include "core/utils/x509utils.h"
#include "fuzzkeys.h"
#include "fuzzsupport.h"

namespace {

using nuvaro::ossl::Pkey;
using nuvaro::ossl::X509Cert;

QByteArray pemOf(const char* label, const QByteArray& der) {
    QByteArray pem = QByteArray("-----BEGIN ") + label + "-----\n";
    const QByteArray base64 = der.toBase64();
    for (int i = 0; i < base64.size(); i += 64) {
        pem += base64.mid(i, 64) + '\n';
    }
    return pem + "-----END " + label + "-----\n";
}

// The base64 body of a PEM text, decoded.
QByteArray derOf(const QByteArray& pem) {
    QByteArray body;
    for (const QByteArray& line : pem.split('\n')) {
        if (!line.startsWith("-----")) {
            body += line;
        }
    }
    return QByteArray::fromBase64(body);
}

void readCertificate(QByteArray pem) {
    const std::shared_ptr<X509> shared = makeSharedX509(pem);
    X509* raw = nullptr;
    const bool opened = tryOpenCertificateFile(pem, &raw);
    X509Cert owned(raw);
    FUZZ_CHECK(opened == bool(raw), "the result and the certificate disagree");
    X509* certificate = shared ? shared.get() : owned.get();
    if (!certificate) {
        return;
    }
    getX509SubjectKeyId(certificate);
    getX509SubjectSerialNumber(certificate);
    getX509SubjectDescription(certificate);
    getX509SubjectCN(certificate);
    getDeviceIdFromX509(certificate);
    getX509SerialNumber(certificate);
    const QDateTime notBefore = getX509NotBefore(certificate);
    const QDateTime notAfter = getX509NotAfter(certificate);
    FUZZ_CHECK(!notBefore.isValid() || notBefore.timeSpec() == Qt::UTC, "a local time");
    FUZZ_CHECK(!notAfter.isValid() || notAfter.timeSpec() == Qt::UTC, "a local time");
    const int first = validateCertificate(certificate, {certificate}, {});
    FUZZ_CHECK(validateCertificate(certificate, {certificate}, {}) == first,
               "the same chain verified differently");
}

void readKey(const QByteArray& text) {
    QByteArray pem = text;
    EVP_PKEY* raw = nullptr;
    const bool opened = tryOpenPrivateKeyFile(pem, &raw, QStringLiteral("fuzz"));
    Pkey key(raw);
    FUZZ_CHECK(opened == bool(key), "the result and the key disagree");
    if (key) {
        getPEMEncodedPrivateKey(key.get());
    }
}

void readTime(int type, const QByteArray& text) {
    nuvaro::ossl::Handle<ASN1_TIME, ASN1_TIME_free> time(ASN1_STRING_type_new(type));
    if (!time || ASN1_STRING_set(time.get(), text.constData(), text.size()) != 1) {
        return;
    }
    const QDateTime read = dateTimeFromASN1(time.get());
    if (!read.isValid()) {
        return;
    }
    FUZZ_CHECK(read.timeSpec() == Qt::UTC, "a local time");
    if (type == V_ASN1_UTCTIME) {
        FUZZ_CHECK(read.date().year() >= 1949 && read.date().year() <= 2050,
                   "a UTCTime outside its century");
    }
    nuvaro::ossl::Handle<ASN1_TIME, ASN1_TIME_free> written(
        ASN1_TIME_set(nullptr, time_t(read.toSecsSinceEpoch())));
    if (written) {
        FUZZ_CHECK(dateTimeFromASN1(written.get()) == read, "a time changed on its way round");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietLogs();
    fuzz::Input input(data, size);
    const uint8_t form = input.byte() % 5;
    switch (form) {
        case 0:
            readCertificate(input.rest());
            break;
        case 1:
            readCertificate(pemOf("CERTIFICATE", input.rest()));
            break;
        case 2:
            readKey(input.rest());
            break;
        case 3:
            readKey(pemOf("PRIVATE KEY", input.rest()));
            break;
        default: {
            const int type = (input.byte() & 1) ? V_ASN1_GENERALIZEDTIME : V_ASN1_UTCTIME;
            readTime(type, input.rest());
            break;
        }
    }
    return 0;
}

QList<QByteArray> fuzzSeeds() {
    QList<QByteArray> seeds;
    const QByteArray certificate(fuzzCertificatePem());
    // Keys and requests as the project writes them.
    QByteArray key;
    QByteArray request;
    generateECKeyAndCertReq(0x1f2e3d4c5b6a7988u, "fuzz device", key, request);
    seeds << QByteArray(1, '\0') + certificate;
    seeds << QByteArray(1, '\1') + derOf(certificate);
    seeds << QByteArray(1, '\2') + key;
    seeds << QByteArray(1, '\3') + derOf(key);
    seeds << QByteArray(1, '\0') + request;
    seeds << QByteArray(1, '\4') + QByteArray(1, '\0') + "491231235959Z";
    seeds << QByteArray(1, '\4') + QByteArray(1, '\0') + "5001010000+0130";
    seeds << QByteArray(1, '\4') + QByteArray(1, '\1') + "20500101000000Z";
    return seeds;
}
