/*
 * Encrypts data block by block with AesGcmCipher and keeps the values a receiver needs to decrypt
 * it. The constructor draws key and AAD, setEncryptionParams may replace them, and then the order
 * is init, encryptData, encryptDataFinal for one block.
 */
#include "messageencryptor.h"

#include <openssl/rand.h>

#include "aesgcmcipher.h"
#include "core/utils/x509utils.h"

namespace CoreApi {
namespace ApiV2 {

namespace {

constexpr char kCertificatePrefix[] = "-----BEGIN CERTIFICATE-----";

// Empty when the generator fails, so that nothing is ever encrypted under a predictable value.
QByteArray randomBytes(int size) {
    QByteArray out(size, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), size) != 1) {
        return QByteArray();
    }
    return out;
}

}  // namespace

MessageEncryptor::MessageEncryptor(QObject* parent)
    : QObject(parent), ctx_(std::make_unique<AesGcmCipher>()) {
    aad_ = randomBytes(AesGcmCipher::kAadSize);
    key_ = randomBytes(AesGcmCipher::kKeySize);
}

MessageEncryptor::~MessageEncryptor() = default;

bool MessageEncryptor::setEncryptionParams(const EncryptionParams& params) {
    // Both sizes are checked before either member is assigned, so a refused call cannot leave a
    // new key beside an old AAD.
    if (params.aad.size() != AesGcmCipher::kAadSize ||
        params.key.size() != AesGcmCipher::kKeySize) {
        return false;
    }
    key_ = params.key;
    aad_ = params.aad;
    return true;
}

bool MessageEncryptor::init() {
    // GCM loses its protection when an IV repeats under one key, so a block must not reuse the
    // previous one.
    iv_ = randomBytes(AesGcmCipher::kIvSize);
    return ctx_->start(true, key_, iv_, aad_);
}

QByteArray MessageEncryptor::encryptData(const QByteArray& data) {
    return ctx_->update(data);
}

bool MessageEncryptor::encryptData(const char* data, char* out, int size) {
    return ctx_->update(data, out, size);
}

void MessageEncryptor::encryptDataFinal() {
    // The next block overwrites this tag, so read it first.
    ctx_->finishEncryption(tag_);
}

QByteArray MessageEncryptor::encryptBlock(const QByteArray& data) {
    init();
    const QByteArray ciphertext = encryptData(data);
    encryptDataFinal();
    return ciphertext;
}

std::shared_ptr<X509> MessageEncryptor::loadPemCertToX509(const QByteArray& pem) {
    if (!pem.startsWith(kCertificatePrefix)) {
        return nullptr;
    }
    return makeSharedX509(pem);
}

}  // namespace ApiV2
}  // namespace CoreApi
