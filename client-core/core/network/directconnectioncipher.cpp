/*
 * Turns one OpenSSL context into a keyed, unpadded packet cipher. setCipherType picks the cipher
 * and prepares the context without a key, initialize adds key and IV, and only then does update
 * work. A new choice, a reset or a failed initialize clears ready_, so initialize must succeed
 * again first.
 */
#include "directconnectioncipher.h"

#include <algorithm>

#include "core/utils/opensslhandles.h"

namespace {

// The IV of every packet cipher is one AES block at least, whatever the mode needs.
constexpr int kMinIvSize = 16;

}  // namespace

struct DirectConnectionCipher::Private {
    // Null if the allocation failed; setCipherType and initialize then return false.
    nuvaro::ossl::CipherCtx ctx{EVP_CIPHER_CTX_new()};
    const EVP_CIPHER* cipher = nullptr;
};

DirectConnectionCipher::DirectConnectionCipher(Mode mode, bool encrypt)
    : d_(std::make_unique<Private>()), mode_(mode), encrypt_(encrypt) {}

DirectConnectionCipher::~DirectConnectionCipher() = default;

bool DirectConnectionCipher::setCipherType(const QByteArray& name) {
    const QByteArray suffix =
        mode_ == Mode::Cbc ? QByteArrayLiteral("-cbc") : QByteArrayLiteral("-ecb");
    QByteArray full = name;
    // Compared in lower case, so "AES-256-CBC" does not get a second suffix.
    if (!full.toLower().endsWith(suffix)) {
        full += suffix;
    }
    return setCipherType(EVP_get_cipherbyname(full.toUpper().constData()));
}

bool DirectConnectionCipher::setCipherType(const EVP_CIPHER* cipher) {
    ready_ = false;
    d_->cipher = nullptr;
    if (!cipher || !d_->ctx || EVP_CIPHER_CTX_reset(d_->ctx.get()) != 1 ||
        EVP_CipherInit_ex(d_->ctx.get(), cipher, nullptr, nullptr, nullptr, encrypt_ ? 1 : 0) !=
            1) {
        return false;
    }
    d_->cipher = cipher;
    return true;
}

int DirectConnectionCipher::getBlockSize() const {
    return d_->cipher ? EVP_CIPHER_get_block_size(d_->cipher) : 0;
}

void DirectConnectionCipher::reset() {
    if (d_->cipher && d_->ctx) {
        EVP_CIPHER_CTX_reset(d_->ctx.get());
    }
    d_->cipher = nullptr;
    ready_ = false;
}

bool DirectConnectionCipher::initialize(const QByteArray& key, const QByteArray& iv, bool encrypt) {
    ready_ = false;
    if (!d_->ctx) {
        return false;
    }
    if (!d_->cipher) {
        d_->cipher = mode_ == Mode::Cbc ? EVP_aes_256_cbc() : EVP_aes_256_ecb();
    }
    const EVP_CIPHER* cipher = d_->cipher;
    // An ECB cipher has IV length 0, yet AES still asks for max(16, 0, 16) = 16 bytes here; the IV
    // is then not passed on.
    const int ivNeeded =
        std::max({kMinIvSize, EVP_CIPHER_get_iv_length(cipher), EVP_CIPHER_get_block_size(cipher)});
    if (key.size() != EVP_CIPHER_get_key_length(cipher) || iv.size() < ivNeeded) {
        return false;
    }
    const auto* keyBytes = reinterpret_cast<const unsigned char*>(key.constData());
    const auto* ivBytes = EVP_CIPHER_get_iv_length(cipher) > 0
                              ? reinterpret_cast<const unsigned char*>(iv.constData())
                              : nullptr;
    // This call's encrypt argument sets the direction, replacing the one setCipherType took from
    // encrypt_. With padding left on, decryption would hold back the last block and update would
    // fail its length check.
    if (EVP_CipherInit_ex(d_->ctx.get(), cipher, nullptr, keyBytes, ivBytes, encrypt ? 1 : 0) !=
            1 ||
        EVP_CIPHER_CTX_set_padding(d_->ctx.get(), 0) != 1) {
        return false;
    }
    ready_ = true;
    return true;
}

bool DirectConnectionCipher::update(const unsigned char* in, int length, unsigned char* out) {
    // Whole blocks come out at once: 32 bytes in, 32 written. A length of 20 writes 16 and returns
    // false. In CBC mode the chain runs on into the next update until initialize sets the IV
    // again.
    int written = 0;
    return ready_ && EVP_CipherUpdate(d_->ctx.get(), out, &written, in, length) == 1 &&
           written == length;
}
