/*
 * Makes EC P-256 keys and certificate requests in PEM with OpenSSL, and signs data as a device
 * would. The constructor generates the key and keeps only its PEM text; later calls that need the
 * key parse that text again, so no OpenSSL object outlives a call.
 */
#include "testdevice.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>

namespace {

// The free function is a template argument, so the deleter holds no state.
template <typename T, void (*F)(T*)>
struct Free {
    void operator()(T* p) const { F(p); }
};
template <typename T, void (*F)(T*)>
using Owned = std::unique_ptr<T, Free<T, F>>;

// The BIO reads pem in place without copying, so pem must outlive it.
Owned<EVP_PKEY, EVP_PKEY_free> readKey(const QByteArray& pem) {
    Owned<BIO, BIO_free_all> bio(BIO_new_mem_buf(pem.constData(), pem.size()));
    return Owned<EVP_PKEY, EVP_PKEY_free>(
        PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

QByteArray makeRequest(EVP_PKEY* key, const QByteArray& serialNumber, const QByteArray& name) {
    Owned<X509_REQ, X509_REQ_free> req(X509_REQ_new());
    X509_REQ_set_version(req.get(), 0);
    X509_NAME* subject = X509_REQ_get_subject_name(req.get());
    const auto add = [subject](int nid, const QByteArray& value) {
        X509_NAME_add_entry_by_NID(subject, nid, MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(value.constData()),
                                   value.size(), -1, 0);
    };
    add(NID_commonName, "1");
    // An empty serial number leaves the entry out of the subject altogether.
    if (!serialNumber.isEmpty()) add(NID_serialNumber, serialNumber);
    add(NID_description, name);
    X509_REQ_set_pubkey(req.get(), key);
    // The signature covers the subject and the public key, so both must be set first.
    X509_REQ_sign(req.get(), key, EVP_sha256());
    Owned<BIO, BIO_free_all> out(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509_REQ_NEW(out.get(), req.get());
    char* data = nullptr;
    // data points into the BIO's own buffer and is copied before out frees it.
    const long size = BIO_get_mem_data(out.get(), &data);
    return QByteArray(data, int(size));
}

}  // namespace

TestDevice::TestDevice(quint64 deviceHash, const QByteArray& name)
    : deviceHash_(deviceHash), name_(name) {
    Owned<EVP_PKEY, EVP_PKEY_free> key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    Owned<BIO, BIO_free_all> out(BIO_new(BIO_s_mem()));
    PEM_write_bio_PrivateKey(out.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long size = BIO_get_mem_data(out.get(), &data);
    keyPem_ = QByteArray(data, int(size));
    // The id is lowercase hex without a prefix: 0x1a2b01 gives "1a2b01".
    requestPem_ = makeRequest(key.get(), QByteArray::number(deviceHash, 16), name);
}

QByteArray TestDevice::rsaRequestPem() const {
    Owned<EVP_PKEY, EVP_PKEY_free> key(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t(2048)));
    return makeRequest(key.get(), QByteArray::number(deviceHash_, 16), name_);
}

QByteArray TestDevice::requestWithSerialNumber(const QByteArray& serialNumber) const {
    return makeRequest(readKey(keyPem_).get(), serialNumber, name_);
}

QByteArray TestDevice::sign(const QByteArray& data) const {
    auto key = readKey(keyPem_);
    Owned<EVP_MD_CTX, EVP_MD_CTX_free> ctx(EVP_MD_CTX_new());
    size_t length = 0;
    EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get());
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
    // Without a buffer this call only yields the greatest possible length; the DER signature
    // written next may be shorter, hence the truncate.
    EVP_DigestSign(ctx.get(), nullptr, &length, bytes, size_t(data.size()));
    QByteArray signature(int(length), '\0');
    EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length, bytes,
                   size_t(data.size()));
    signature.truncate(int(length));
    return signature;
}
