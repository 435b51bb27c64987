#pragma once

// Device key pairs, certificate signing requests and readers of the service's X.509
// certificates. Free functions over OpenSSL objects; texts are UTF-8 in QByteArray.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <memory>

typedef struct x509_st X509;
typedef struct X509_req_st X509_REQ;
typedef struct evp_pkey_st EVP_PKEY;
typedef struct engine_st ENGINE;
typedef struct asn1_string_st ASN1_TIME;

// Results of the key-and-request makers.
enum X509MakeResult : int {
    X509_MAKE_OK = 0,
    X509_MAKE_ERR_KEY = -1,
    X509_MAKE_ERR_REQUEST = -4,
    X509_MAKE_ERR_PUBLIC_KEY = -5,
    X509_MAKE_ERR_SUBJECT = -6,
};

// An EC (prime256v1) or RSA (2048-bit) key and a request for it whose subject carries the device
// identifier; both outputs are empty when anything failed.
void generateECKeyAndCertReq(quint64 deviceId, const char* description, QByteArray& privateKey,
                             QByteArray& request);
void generateRSAKeyAndCertReq(quint64 deviceId, const char* description, QByteArray& privateKey,
                              QByteArray& request);

// curveNid 0 means prime256v1; bits 0 means 2048. On success the caller owns and frees the key
// (EVP_PKEY_free) and the request (X509_REQ_free); on failure both are null.
int makeECKeyAndReq(const char* description, const char* serialNumber, int curveNid, ENGINE* engine,
                    EVP_PKEY** key, X509_REQ** request);
int makeRSAKeyAndReq(const char* description, const char* serialNumber, int bits, EVP_PKEY** key,
                     X509_REQ** request);

// Unencrypted PKCS#8 PEM; empty for a null key or on failure.
QByteArray getPEMEncodedPrivateKey(EVP_PKEY* key);
// "NEW CERTIFICATE REQUEST" PEM; empty for a null request or on failure.
QByteArray getPEMEncodedReq(X509_REQ* request);
// Always null: no engine is used.
ENGINE* getOpensslGostEngine();

// Null when the text is not a PEM certificate.
std::shared_ptr<X509> makeSharedX509(const QByteArray& pem);
// Only data that begins with "-----BEGIN CERTIFICATE-----"; the caller frees the certificate.
bool tryOpenCertificateFile(QByteArray& data, X509** certificate);
bool tryOpenPrivateKeyFile(QByteArray& pem, EVP_PKEY** key, const QString& passphrase);

QByteArray getX509SubjectKeyId(X509* certificate);
QByteArray getX509SubjectSerialNumber(X509* certificate);
QByteArray getX509SubjectDescription(X509* certificate);
QByteArray getX509SubjectCN(X509* certificate);
// The login hash a device certificate is for: its common name read as hex; empty when the name
// is not hex.
QByteArray getX509SubjectLoginHash(X509* certificate);
quint64 getDeviceIdFromX509(X509* certificate);
quint64 getX509SerialNumber(X509* certificate);
QDateTime getX509NotBefore(X509* certificate);
QDateTime getX509NotAfter(X509* certificate);
// UTCTime or GeneralizedTime in UTC; invalid when the form is not recognised.
QDateTime dateTimeFromASN1(const ASN1_TIME* time);

QByteArray getCaCertificate();
QByteArray getECDHParams();

// 0 when certificate chains to one of trusted (through intermediates), else OpenSSL's
// verification error code. Validity times are checked at `at`; invalid: now by this machine's
// clock.
int validateCertificate(X509* certificate, const QList<X509*>& trusted,
                        const QList<X509*>& intermediates, const QDateTime& at = QDateTime());
