#include "x509utils.h"

#include <openssl/core_names.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <QLoggingCategory>
#include <cctype>
#include <cstdio>

#include "core_config.h"
#include "opensslhandles.h"

Q_LOGGING_CATEGORY(lcX509, "c.other.ut")

namespace ossl = nuvaro::ossl;

namespace {

using Name = ossl::Handle<X509_NAME, X509_NAME_free>;

constexpr char kCertificatePrefix[] = "-----BEGIN CERTIFICATE-----";

QByteArray bioBytes(BIO* bio) {
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    if (data == nullptr || length <= 0) {
        return {};
    }
    return QByteArray(data, int(length));
}

ossl::Pkey generateEcKey(int curveNid) {
    const int nid = curveNid == 0 ? NID_X9_62_prime256v1 : curveNid;
    // Only curves OpenSSL can build a group for.
    ossl::EcGroup group(EC_GROUP_new_by_curve_name(nid));
    const char* curveName = OBJ_nid2sn(nid);
    if (!group || curveName == nullptr) {
        return nullptr;
    }
    ossl::PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1) {
        return nullptr;
    }
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, const_cast<char*>(curveName),
                                         0),
        // Parameters as the curve's object identifier, points uncompressed.
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_EC_ENCODING,
                                         const_cast<char*>(OSSL_PKEY_EC_ENCODING_GROUP), 0),
        OSSL_PARAM_construct_utf8_string(
            OSSL_PKEY_PARAM_EC_POINT_CONVERSION_FORMAT,
            const_cast<char*>(OSSL_PKEY_EC_POINT_CONVERSION_FORMAT_UNCOMPRESSED), 0),
        OSSL_PARAM_construct_end(),
    };
    EVP_PKEY* key = nullptr;
    if (EVP_PKEY_CTX_set_params(ctx.get(), params) != 1 ||
        EVP_PKEY_generate(ctx.get(), &key) != 1) {
        return nullptr;
    }
    return ossl::Pkey(key);
}

ossl::Pkey generateRsaKey(int bits) {
    ossl::PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), bits == 0 ? 2048 : bits) != 1) {
        return nullptr;
    }
    ossl::Bignum exponent(BN_new());
    if (!exponent || BN_set_word(exponent.get(), RSA_F4) != 1 ||
        EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx.get(), exponent.get()) != 1) {
        return nullptr;
    }
    EVP_PKEY* key = nullptr;
    if (EVP_PKEY_generate(ctx.get(), &key) != 1) {
        return nullptr;
    }
    return ossl::Pkey(key);
}

bool addExtension(STACK_OF(X509_EXTENSION) * extensions, int nid, const char* value) {
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, nullptr, nid, value);
    if (extension == nullptr) {
        return false;
    }
    if (sk_X509_EXTENSION_push(extensions, extension) <= 0) {
        X509_EXTENSION_free(extension);
        return false;
    }
    return true;
}

// Steps shared by the EC and RSA makers once the key exists.
int makeRequest(ossl::Pkey key, const char* description, const char* serialNumber,
                EVP_PKEY** keyOut, X509_REQ** requestOut) {
    ossl::X509Req request(X509_REQ_new());
    if (!request) {
        return X509_MAKE_ERR_REQUEST;
    }
    X509_REQ_set_version(request.get(), 0);
    if (X509_REQ_set_pubkey(request.get(), key.get()) != 1) {
        return X509_MAKE_ERR_PUBLIC_KEY;
    }

    X509_NAME* name = X509_REQ_get_subject_name(request.get());
    const auto* cn = reinterpret_cast<const unsigned char*>("1");
    const auto* serial = reinterpret_cast<const unsigned char*>(serialNumber ? serialNumber : "");
    const auto* text = reinterpret_cast<const unsigned char*>(description ? description : "");
    if (name == nullptr ||
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, cn, -1, -1, 0) != 1 ||
        X509_NAME_add_entry_by_txt(name, "serialNumber", MBSTRING_UTF8, serial, -1, -1, 0) != 1 ||
        X509_NAME_add_entry_by_txt(name, "description", MBSTRING_UTF8, text, -1, -1, 0) != 1) {
        return X509_MAKE_ERR_SUBJECT;
    }

    // An extension that cannot be encoded is left out.
    ossl::ExtensionStack extensions(sk_X509_EXTENSION_new_null());
    if (extensions) {
        addExtension(extensions.get(), NID_basic_constraints, "CA:FALSE");
        addExtension(extensions.get(), NID_key_usage, "digitalSignature");
        if (sk_X509_EXTENSION_num(extensions.get()) > 0) {
            X509_REQ_add_extensions(request.get(), extensions.get());
        }
    }

    if (X509_REQ_sign(request.get(), key.get(), EVP_sha256()) <= 0) {
        return X509_MAKE_ERR_REQUEST;
    }
    *keyOut = key.release();
    *requestOut = request.release();
    return X509_MAKE_OK;
}

QByteArray subjectEntry(X509* certificate, int nid) {
    if (certificate == nullptr) {
        return {};
    }
    X509_NAME* name = X509_get_subject_name(certificate);
    const int index = name ? X509_NAME_get_index_by_NID(name, nid, -1) : -1;
    if (index < 0) {
        return {};
    }
    ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
    ossl::Bio bio(BIO_new(BIO_s_mem()));
    if (value == nullptr || !bio ||
        ASN1_STRING_print_ex(bio.get(), value, ASN1_STRFLGS_UTF8_CONVERT) < 0) {
        return {};
    }
    return bioBytes(bio.get());
}

QByteArray deviceIdText(quint64 deviceId) {
    char buffer[17];
    std::snprintf(buffer, sizeof(buffer), "%llx", static_cast<unsigned long long>(deviceId));
    return QByteArray(buffer);
}

using Maker = int (*)(const char*, const char*, EVP_PKEY**, X509_REQ**);

void generateKeyAndRequest(Maker maker, quint64 deviceId, const char* description,
                           QByteArray& privateKey, QByteArray& request) {
    EVP_PKEY* rawKey = nullptr;
    X509_REQ* rawRequest = nullptr;
    maker(description, deviceIdText(deviceId).constData(), &rawKey, &rawRequest);
    ossl::Pkey key(rawKey);
    ossl::X509Req req(rawRequest);
    request = getPEMEncodedReq(req.get());
    privateKey = getPEMEncodedPrivateKey(key.get());
}

// A run of decimal digits at text[pos .. pos+count), bounded by the string's length.
bool readNumber(const QByteArray& text, int& pos, int count, int& value) {
    if (pos + count > text.size()) {
        return false;
    }
    value = 0;
    for (int i = 0; i < count; ++i) {
        const char c = text.at(pos + i);
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    pos += count;
    return true;
}

QDateTime utcDateTime(int year, int month, int day, int hour, int minute, int second) {
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid()) {
        return {};
    }
    return QDateTime(date, time, Qt::UTC);
}

QDateTime generalizedTime(const QByteArray& text) {
    if (text.size() < 15) {
        return {};
    }
    int pos = 0;
    int year, month, day, hour, minute, second;
    if (!readNumber(text, pos, 4, year) || !readNumber(text, pos, 2, month) ||
        !readNumber(text, pos, 2, day) || !readNumber(text, pos, 2, hour) ||
        !readNumber(text, pos, 2, minute) || !readNumber(text, pos, 2, second)) {
        return {};
    }
    return utcDateTime(year, month, day, hour, minute, second);
}

QDateTime utcTime(const QByteArray& text) {
    if (text.size() < 11 || text.size() > 17) {
        return {};
    }
    int pos = 0;
    int year, month, day, hour, minute;
    int second = 0;
    if (!readNumber(text, pos, 2, year) || !readNumber(text, pos, 2, month) ||
        !readNumber(text, pos, 2, day) || !readNumber(text, pos, 2, hour) ||
        !readNumber(text, pos, 2, minute)) {
        return {};
    }
    year += year < 50 ? 2000 : 1900;

    const char next = text.at(pos);
    if (next != 'Z' && next != '+' && next != '-') {
        if (!readNumber(text, pos, 2, second)) {
            return {};
        }
        if (pos < text.size() && text.at(pos) == '.') {
            ++pos;
            while (pos < text.size() && text.at(pos) >= '0' && text.at(pos) <= '9') {
                ++pos;
            }
        }
    }
    if (pos >= text.size()) {
        return {};
    }

    qint64 differentialSeconds = 0;
    const char zone = text.at(pos++);
    if (zone == '+' || zone == '-') {
        int offsetHours, offsetMinutes;
        if (!readNumber(text, pos, 2, offsetHours) || !readNumber(text, pos, 2, offsetMinutes)) {
            return {};
        }
        differentialSeconds = (offsetHours * 60 + offsetMinutes) * 60;
        if (zone == '-') {
            differentialSeconds = -differentialSeconds;
        }
    } else if (zone != 'Z') {
        return {};
    }
    const QDateTime local = utcDateTime(year, month, day, hour, minute, second);
    return local.isValid() ? local.addSecs(-differentialSeconds) : QDateTime();
}

}  // namespace

void generateECKeyAndCertReq(quint64 deviceId, const char* description, QByteArray& privateKey,
                             QByteArray& request) {
    generateKeyAndRequest(
        [](const char* text, const char* serial, EVP_PKEY** key, X509_REQ** req) {
            return makeECKeyAndReq(text, serial, 0, getOpensslGostEngine(), key, req);
        },
        deviceId, description, privateKey, request);
}

void generateRSAKeyAndCertReq(quint64 deviceId, const char* description, QByteArray& privateKey,
                              QByteArray& request) {
    generateKeyAndRequest(
        [](const char* text, const char* serial, EVP_PKEY** key, X509_REQ** req) {
            return makeRSAKeyAndReq(text, serial, 0, key, req);
        },
        deviceId, description, privateKey, request);
}

int makeECKeyAndReq(const char* description, const char* serialNumber, int curveNid,
                    ENGINE* /*engine*/, EVP_PKEY** key, X509_REQ** request) {
    if (key == nullptr || request == nullptr) {
        return X509_MAKE_ERR_KEY;
    }
    *key = nullptr;
    *request = nullptr;
    ossl::Pkey generated = generateEcKey(curveNid);
    if (!generated) {
        return X509_MAKE_ERR_KEY;
    }
    return makeRequest(std::move(generated), description, serialNumber, key, request);
}

int makeRSAKeyAndReq(const char* description, const char* serialNumber, int bits, EVP_PKEY** key,
                     X509_REQ** request) {
    if (key == nullptr || request == nullptr) {
        return X509_MAKE_ERR_KEY;
    }
    *key = nullptr;
    *request = nullptr;
    ossl::Pkey generated = generateRsaKey(bits);
    if (!generated) {
        return X509_MAKE_ERR_KEY;
    }
    return makeRequest(std::move(generated), description, serialNumber, key, request);
}

QByteArray getPEMEncodedPrivateKey(EVP_PKEY* key) {
    if (key == nullptr) {
        return {};
    }
    ossl::Bio bio(BIO_new(BIO_s_mem()));
    if (!bio ||
        PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        return {};
    }
    return bioBytes(bio.get());
}

QByteArray getPEMEncodedReq(X509_REQ* request) {
    if (request == nullptr) {
        return {};
    }
    ossl::Bio bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_X509_REQ_NEW(bio.get(), request) != 1) {
        return {};
    }
    return bioBytes(bio.get());
}

ENGINE* getOpensslGostEngine() {
    return nullptr;
}

std::shared_ptr<X509> makeSharedX509(const QByteArray& pem) {
    if (pem.isEmpty()) {
        return nullptr;
    }
    ossl::Bio bio(BIO_new_mem_buf(pem.constData(), pem.size()));
    X509* certificate = bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr;
    if (certificate == nullptr) {
        return nullptr;
    }
    return std::shared_ptr<X509>(certificate, X509_free);
}

bool tryOpenCertificateFile(QByteArray& data, X509** certificate) {
    if (certificate == nullptr) {
        return false;
    }
    *certificate = nullptr;
    if (!data.startsWith(kCertificatePrefix)) {
        return false;
    }
    ossl::Bio bio(BIO_new_mem_buf(data.constData(), data.size()));
    *certificate = bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr;
    return *certificate != nullptr;
}

bool tryOpenPrivateKeyFile(QByteArray& pem, EVP_PKEY** key, const QString& passphrase) {
    if (key == nullptr) {
        return false;
    }
    *key = nullptr;
    ossl::Bio bio(BIO_new_mem_buf(pem.constData(), pem.size()));
    if (!bio) {
        return false;
    }
    // Never null: with no passphrase OpenSSL would ask on the terminal.
    QByteArray utf8 = passphrase.toUtf8();
    *key = PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, utf8.data());
    OPENSSL_cleanse(utf8.data(), size_t(utf8.size()));
    return *key != nullptr;
}

QByteArray getX509SubjectKeyId(X509* certificate) {
    if (certificate == nullptr) {
        return {};
    }
    const ASN1_OCTET_STRING* id = X509_get0_subject_key_id(certificate);
    if (id == nullptr) {
        return {};
    }
    return QByteArray(reinterpret_cast<const char*>(ASN1_STRING_get0_data(id)),
                      ASN1_STRING_length(id));
}

QByteArray getX509SubjectSerialNumber(X509* certificate) {
    return subjectEntry(certificate, NID_serialNumber);
}

QByteArray getX509SubjectDescription(X509* certificate) {
    return subjectEntry(certificate, NID_description);
}

QByteArray getX509SubjectCN(X509* certificate) {
    return subjectEntry(certificate, NID_commonName);
}

QByteArray getX509SubjectLoginHash(X509* certificate) {
    const QByteArray commonName = getX509SubjectCN(certificate);
    if (commonName.isEmpty() || commonName.size() % 2 != 0) {
        return QByteArray();
    }
    for (const char c : commonName) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return QByteArray();
        }
    }
    return QByteArray::fromHex(commonName);
}

quint64 getDeviceIdFromX509(X509* certificate) {
    if (certificate == nullptr) {
        return 0;
    }
    const QByteArray text = getX509SubjectSerialNumber(certificate);
    for (const char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return 0;
        }
    }
    bool ok = false;
    const quint64 id = text.toULongLong(&ok, 16);
    return ok ? id : 0;
}

quint64 getX509SerialNumber(X509* certificate) {
    if (certificate == nullptr) {
        return 0;
    }
    ossl::Bignum serial(ASN1_INTEGER_to_BN(X509_get0_serialNumber(certificate), nullptr));
    if (!serial) {
        return 0;
    }
    QByteArray bytes(BN_num_bytes(serial.get()), '\0');
    BN_bn2bin(serial.get(), reinterpret_cast<unsigned char*>(bytes.data()));
    quint64 value = 0;
    for (const char byte : bytes) {
        value = (value << 8) | static_cast<unsigned char>(byte);
    }
    return value;
}

QDateTime getX509NotBefore(X509* certificate) {
    return certificate ? dateTimeFromASN1(X509_get0_notBefore(certificate)) : QDateTime();
}

QDateTime getX509NotAfter(X509* certificate) {
    return certificate ? dateTimeFromASN1(X509_get0_notAfter(certificate)) : QDateTime();
}

QDateTime dateTimeFromASN1(const ASN1_TIME* time) {
    if (time == nullptr) {
        return {};
    }
    const QByteArray text(reinterpret_cast<const char*>(ASN1_STRING_get0_data(time)),
                          ASN1_STRING_length(time));
    switch (ASN1_STRING_type(time)) {
        case V_ASN1_GENERALIZEDTIME:
            return generalizedTime(text);
        case V_ASN1_UTCTIME:
            return utcTime(text);
        default:
            qCWarning(lcX509) << "unsupported date format detected";
            return {};
    }
}

QByteArray getCaCertificate() {
    return Config::rootCertificate();
}

QByteArray getECDHParams() {
    return QByteArrayLiteral(
        "-----BEGIN EC PARAMETERS-----\nBggqhkjOPQMBBw==\n-----END EC PARAMETERS-----\n");
}

int validateCertificate(X509* certificate, const QList<X509*>& trusted,
                        const QList<X509*>& intermediates, const QDateTime& at) {
    if (certificate == nullptr) {
        return X509_V_ERR_UNSPECIFIED;
    }
    ossl::X509BorrowedStack trustedStack(sk_X509_new_null());
    ossl::X509BorrowedStack untrustedStack(sk_X509_new_null());
    ossl::X509Store store(X509_STORE_new());
    ossl::X509StoreCtx ctx(X509_STORE_CTX_new());
    if (!trustedStack || !untrustedStack || !store || !ctx) {
        return X509_V_ERR_OUT_OF_MEM;
    }
    for (X509* cert : trusted) {
        sk_X509_push(trustedStack.get(), cert);
    }
    for (X509* cert : intermediates) {
        sk_X509_push(untrustedStack.get(), cert);
    }
    if (X509_STORE_CTX_init(ctx.get(), store.get(), certificate, untrustedStack.get()) != 1) {
        return X509_V_ERR_UNSPECIFIED;
    }
    X509_STORE_CTX_set0_trusted_stack(ctx.get(), trustedStack.get());
    if (at.isValid()) {
        X509_STORE_CTX_set_time(ctx.get(), 0, time_t(at.toSecsSinceEpoch()));
    }
    if (X509_verify_cert(ctx.get()) == 1) {
        return X509_V_OK;
    }
    int error = X509_STORE_CTX_get_error(ctx.get());
    // A failed verification is never reported as success.
    if (error == X509_V_OK) {
        error = X509_V_ERR_UNSPECIFIED;
    }
    qCDebug(lcX509) << "validateCertificate" << X509_STORE_CTX_get_error_depth(ctx.get())
                    << "certificate in chain caused an error: "
                    << X509_verify_cert_error_string(error);
    return error;
}
