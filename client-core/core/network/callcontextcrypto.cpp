/*
 * Runs two independent AES-256-CBC chains over one key, one for sending and one for receiving. The
 * factory checks the sizes and sets up both contexts before it hands the object out, so a caller
 * never holds one that is half ready. Both directions then go through the same update step, since
 * each context remembers the direction it was initialised for. Every successful call moves its
 * chain on, so frames must be passed in the order they travel.
 */
#include "callcontextcrypto.h"

#include <QLoggingCategory>

#include "core/utils/opensslhandles.h"

namespace {

Q_LOGGING_CATEGORY(lcCallContextCrypto, "c.calls.ap")

const unsigned char* bytes(const QByteArray& data) {
    return reinterpret_cast<const unsigned char*>(data.constData());
}

}  // namespace

// The allocation may yield null; newCrypto checks for that before using the context.
struct CallContextCrypto::CipherContext {
    nuvaro::ossl::CipherCtx ctx{EVP_CIPHER_CTX_new()};
};

CallContextCrypto::CallContextCrypto()
    : encryptContext_(std::make_unique<CipherContext>()),
      decryptContext_(std::make_unique<CipherContext>()) {}

CallContextCrypto::~CallContextCrypto() {
    qCDebug(lcCallContextCrypto) << "~CallContextCrypto";
}

std::unique_ptr<CallContextCrypto> CallContextCrypto::newCrypto(const QByteArray& key,
                                                                const QByteArray& encryptIv,
                                                                const QByteArray& decryptIv) {
    // The constructor is private, so std::make_unique cannot be used here.
    std::unique_ptr<CallContextCrypto> crypto(new CallContextCrypto);
    const EVP_CIPHER* cipher = EVP_aes_256_cbc();
    crypto->keyLength_ = EVP_CIPHER_get_key_length(cipher);
    crypto->ivLength_ = EVP_CIPHER_get_iv_length(cipher);
    crypto->blockSize_ = EVP_CIPHER_get_block_size(cipher);
    // A key or IV of the wrong size would make OpenSSL read past the bytes given.
    if (key.size() != crypto->keyLength_ || encryptIv.size() < crypto->ivLength_ ||
        decryptIv.size() < crypto->ivLength_) {
        qCCritical(lcCallContextCrypto)
            << "newCrypto"
            << "Wrong key or IV size!" << key.size() << encryptIv.size() << decryptIv.size();
        return nullptr;
    }
    crypto->key_ = key;
    crypto->encryptIv_ = encryptIv.left(crypto->ivLength_);
    crypto->decryptIv_ = decryptIv.left(crypto->ivLength_);

    EVP_CIPHER_CTX* encrypt = crypto->encryptContext_->ctx.get();
    if (!encrypt || EVP_EncryptInit_ex(encrypt, cipher, nullptr, bytes(crypto->key_),
                                       bytes(crypto->encryptIv_)) != 1) {
        qCCritical(lcCallContextCrypto) << "newCrypto"
                                        << "Failed to init encrypt context!";
        return nullptr;
    }
    // Padding off: every whole block given comes out at once.
    EVP_CIPHER_CTX* decrypt = crypto->decryptContext_->ctx.get();
    // With padding on, OpenSSL holds back the last block: a first input of 32 bytes would give 16,
    // and update() would fail on the size mismatch.
    if (!decrypt ||
        EVP_DecryptInit_ex(decrypt, cipher, nullptr, bytes(crypto->key_),
                           bytes(crypto->decryptIv_)) != 1 ||
        EVP_CIPHER_CTX_set_padding(decrypt, 0) != 1) {
        qCCritical(lcCallContextCrypto) << "newCrypto"
                                        << "Failed to init decrypt context!";
        return nullptr;
    }
    return crypto;
}

bool CallContextCrypto::encrypt(const QByteArray& in, QByteArray& out) {
    return update(*encryptContext_, "encrypt", "Encryption failed!", in, out);
}

bool CallContextCrypto::decrypt(const QByteArray& in, QByteArray& out) {
    return update(*decryptContext_, "decrypt", "Decryption failed!", in, out);
}

bool CallContextCrypto::update(CipherContext& context, const char* what, const char* failure,
                               const QByteArray& in, QByteArray& out) {
    if (in.isEmpty()) {
        return true;
    }
    // Checked before the context is touched: of 20 bytes, OpenSSL would keep 4 in the context and
    // shift every later frame.
    if (in.size() < blockSize_ || in.size() % blockSize_ != 0) {
        qCCritical(lcCallContextCrypto) << what << "Input data block alignment mismatch!";
        return false;
    }
    // The final step is never run: the chain goes on with the next frame.
    QByteArray result(in.size(), Qt::Uninitialized);
    int written = 0;
    if (EVP_CipherUpdate(context.ctx.get(), reinterpret_cast<unsigned char*>(result.data()),
                         &written, bytes(in), in.size()) != 1 ||
        written != in.size()) {
        qCCritical(lcCallContextCrypto) << what << failure;
        return false;
    }
    // Assigned on success alone, so a failure leaves out as it was; in and out may be the same
    // array.
    out = result;
    return true;
}

bool CallContextCrypto::encryptFrame(QByteArray& frame, QByteArray& out) {
    // Rounds up to whole blocks: 20 bytes become 32. The first branch matters for an empty frame,
    // which the formula would leave at 0 instead of 16.
    const int padded = frame.size() < blockSize_
                           ? blockSize_
                           : (frame.size() + blockSize_ - 1) / blockSize_ * blockSize_;
    frame.append(QByteArray(padded - frame.size(), '\0'));
    // Big-endian, in bytes 2 and 3, which exist because the frame now has at least one block. The
    // length counts the zero padding: a 20-byte frame padded to 32 announces 28.
    const quint16 length = quint16(padded - 4);
    frame[2] = char(length >> 8);
    frame[3] = char(length & 0xff);
    return encrypt(frame, out);
}
