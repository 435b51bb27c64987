/*
 * Runs OpenSSL's GCM mode as a strict sequence: start, any number of updates, then the finish that
 * fits the direction. The started_ flag links the steps, and a failed update or any finish clears
 * it, so the next block needs a new start with its own IV.
 */
#include "aesgcmcipher.h"

namespace CoreApi {
namespace ApiV2 {

namespace {

const unsigned char* bytes(const QByteArray& data) {
    return reinterpret_cast<const unsigned char*>(data.constData());
}

}  // namespace

// Allocation may fail and leave a null handle; start checks for that.
AesGcmCipher::AesGcmCipher() : ctx_(EVP_CIPHER_CTX_new()) {}

bool AesGcmCipher::start(bool encrypt, const QByteArray& key, const QByteArray& iv,
                         const QByteArray& aad) {
    started_ = false;
    if (!ctx_ || key.size() != kKeySize || iv.size() != kIvSize || aad.size() != kAadSize) {
        return false;
    }
    const int enc = encrypt ? 1 : 0;
    int aadLength = 0;
    // Order matters: the cipher is chosen first, then the IV length, and only then are key and IV
    // loaded, since OpenSSL reads as many IV bytes as are set at that moment. The AAD goes in with
    // a null output because it is authenticated but not encrypted.
    if (EVP_CIPHER_CTX_reset(ctx_.get()) != 1 ||
        EVP_CipherInit_ex(ctx_.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr, enc) != 1 ||
        // Not GCM's default of 12 bytes.
        EVP_CIPHER_CTX_ctrl(ctx_.get(), EVP_CTRL_GCM_SET_IVLEN, kIvSize, nullptr) != 1 ||
        EVP_CipherInit_ex(ctx_.get(), nullptr, nullptr, bytes(key), bytes(iv), enc) != 1 ||
        EVP_CipherUpdate(ctx_.get(), nullptr, &aadLength, bytes(aad), aad.size()) != 1) {
        return false;
    }
    started_ = true;
    return true;
}

QByteArray AesGcmCipher::update(const QByteArray& input) {
    QByteArray output(input.size(), Qt::Uninitialized);
    if (!update(input.constData(), output.data(), input.size())) {
        return QByteArray();
    }
    return output;
}

bool AesGcmCipher::update(const char* input, char* output, int size) {
    if (!started_) {
        return false;
    }
    int written = 0;
    // GCM works as a stream, so output length equals input length; any other count ends the block.
    if (EVP_CipherUpdate(ctx_.get(), reinterpret_cast<unsigned char*>(output), &written,
                         reinterpret_cast<const unsigned char*>(input), size) != 1 ||
        written != size) {
        started_ = false;
        return false;
    }
    return true;
}

bool AesGcmCipher::finishEncryption(QByteArray& tag) {
    if (!started_) {
        return false;
    }
    started_ = false;
    unsigned char rest[EVP_MAX_BLOCK_LENGTH];
    int written = 0;
    tag = QByteArray(kTagSize, '\0');
    return EVP_EncryptFinal_ex(ctx_.get(), rest, &written) == 1 &&
           EVP_CIPHER_CTX_ctrl(ctx_.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag.data()) == 1;
}

bool AesGcmCipher::finishDecryption(const QByteArray& tag) {
    if (!started_) {
        return false;
    }
    started_ = false;
    if (tag.size() != kTagSize) {
        return false;
    }
    // The control call wants a non-const pointer, hence the copy.
    QByteArray expected = tag;
    if (EVP_CIPHER_CTX_ctrl(ctx_.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, expected.data()) != 1) {
        return false;
    }
    unsigned char rest[EVP_MAX_BLOCK_LENGTH];
    int written = 0;
    // Only this check authenticates the data. Plaintext already returned by update must not be
    // relied on until it succeeds.
    return EVP_DecryptFinal_ex(ctx_.get(), rest, &written) > 0;
}

}  // namespace ApiV2
}  // namespace CoreApi
