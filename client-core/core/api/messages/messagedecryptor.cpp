/*
 * Recovers a message's AES key and AAD with an elliptic-curve private key, then runs the message's
 * blocks through AES-GCM. Data flows from wrappedKey and ephemeralPublicKey into key and aad, and
 * from there, with iv, into the cipher context. That context carries state between calls, so a
 * block must go through reinitCypher, decryptData and the tag check in this order. With key and
 * aad already set, the unwrapping step can be left out.
 */
#include "messagedecryptor.h"

#include <QLoggingCategory>
#include <QString>

#include "aesgcmcipher.h"
#include "core/utils/ecdh_encrypt.h"
#include "core/utils/x509utils.h"

Q_LOGGING_CATEGORY(lcMessageDecryptor, "c.mesgs.ap")

namespace ossl = nuvaro::ossl;

namespace CoreApi {
namespace ApiV2 {

namespace {

// Key (32 bytes) followed by AAD (16 bytes).
constexpr int kUnwrappedSize = AesGcmCipher::kKeySize + AesGcmCipher::kAadSize;

// Zeroes the unwrapped key material when it goes out of scope.
struct Unwrapped {
    unsigned char data[kUnwrappedSize];
    ~Unwrapped() { OPENSSL_cleanse(data, sizeof(data)); }
};

}  // namespace

MessageDecryptor::MessageDecryptor(QObject* parent)
    : QObject(parent), cipherContext(std::make_unique<AesGcmCipher>()) {
    reset();
}

MessageDecryptor::~MessageDecryptor() = default;

void MessageDecryptor::reset() {
    ownPrivateKey.clear();
    wrappedKey.clear();
}

bool MessageDecryptor::init() {
    // The short circuit keeps the cipher from being started with an earlier key when unwrapping
    // fails.
    return decodeKeyAndAadFromNVR() && reinitCypher();
}

bool MessageDecryptor::decodeKeyAndAadFromNVR() {
    Unwrapped out;
    int outLength = kUnwrappedSize;
    int rc = NVR_ECDH_ERR_PARSE;

    QByteArray pem = ownPrivateKey;
    EVP_PKEY* rawKey = nullptr;
    tryOpenPrivateKeyFile(pem, &rawKey, QString());
    ossl::Pkey privateKey(rawKey);
    ossl::EcGroup group(NVR_ECDH_get_key_group(privateKey.get()));
    ossl::EcPoint point(group ? EC_POINT_new(group.get()) : nullptr);
    // Without a usable key, group or point, rc keeps its initial error value, so decryption is
    // skipped and the check below refuses.
    if (point) {
        rc = NVR_ECDH_decode_ephimeral_pubkey(
            reinterpret_cast<const unsigned char*>(ephemeralPublicKey.constData()),
            ephemeralPublicKey.size(), group.get(), point.get());
    }
    if (rc == NVR_ECDH_OK) {
        // Calling the non-const data() on this copy detaches it, so wrappedKey stays intact even
        // if the buffer is written to.
        QByteArray der = wrappedKey;
        rc = NVR_ECDH_decrypt_internal(privateKey.get(), point.get(), EVP_sha512(),
                                       reinterpret_cast<unsigned char*>(der.data()), der.size(),
                                       out.data, &outLength);
    }
    // Anything but exactly a key and an AAD is refused.
    if (rc != NVR_ECDH_OK || outLength != kUnwrappedSize) {
        qCCritical(lcMessageDecryptor).noquote()
            << objectName() << "NVR_ECDH_decrypt_internal failed";
        return false;
    }
    // Bytes 0 to 31 become the key and 32 to 47 the AAD; both are deep copies, since out is wiped
    // on return.
    key = QByteArray(reinterpret_cast<const char*>(out.data), AesGcmCipher::kKeySize);
    aad = QByteArray(reinterpret_cast<const char*>(out.data) + AesGcmCipher::kKeySize,
                     AesGcmCipher::kAadSize);
    return true;
}

bool MessageDecryptor::reinitCypher() {
    return cipherContext->start(false, key, iv, aad);
}

QByteArray MessageDecryptor::decryptData(const QByteArray& data) {
    // GCM authenticates only at the end of a block, so this plaintext is unverified until
    // decryptDataFinalAndVerify returns true.
    return cipherContext->update(data);
}

bool MessageDecryptor::decryptData(const char* data, char* out, int size) {
    return cipherContext->update(data, out, size);
}

bool MessageDecryptor::decryptDataFinalAndVerify(const QByteArray& tag) {
    return cipherContext->finishDecryption(tag);
}

QByteArray MessageDecryptor::decryptBlock(const QByteArray& data, const QByteArray& tag) {
    // The cipher is not started here: reinitCypher must have run for this block first.
    const QByteArray plaintext = decryptData(data);
    // A missing tag fails like a wrong one: unverified plaintext is never handed out here.
    if (!decryptDataFinalAndVerify(tag)) {
        return QByteArray();
    }
    return plaintext;
}

}  // namespace ApiV2
}  // namespace CoreApi
