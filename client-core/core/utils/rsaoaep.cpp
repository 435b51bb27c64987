/*
 * Encrypts or decrypts a single RSA block through OpenSSL, both directions taking their prepared
 * context from oaepContext. Each calls OpenSSL twice, first with a null buffer to learn how much
 * room to allow, then to produce the bytes. The caller's output is cleared before the input is
 * read, so the two must be different objects.
 */
#include "rsaoaep.h"

#include <openssl/err.h>
#include <openssl/rsa.h>

#include "opensslhandles.h"

namespace {

// A context for the key set up for OAEP over SHA-1; null when anything fails.
nuvaro::ossl::PkeyCtx oaepContext(EVP_PKEY* key, bool encrypt) {
    if (key == nullptr || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) {
        return nullptr;
    }
    nuvaro::ossl::PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    if (!ctx) {
        return nullptr;
    }
    const int init = encrypt ? EVP_PKEY_encrypt_init(ctx.get()) : EVP_PKEY_decrypt_init(ctx.get());
    // Padding can be set only once the init call has fixed the operation; the other side must use
    // the same two digests.
    if (init != 1 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) != 1 ||
        EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), EVP_sha1()) != 1 ||
        EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), EVP_sha1()) != 1) {
        return nullptr;
    }
    return ctx;
}

const unsigned char* bytes(const QByteArray& data) {
    return reinterpret_cast<const unsigned char*>(data.constData());
}

}  // namespace

bool rsaOaepEncrypt(EVP_PKEY* publicKey, const QByteArray& data, QByteArray* out) {
    out->clear();
    nuvaro::ossl::PkeyCtx ctx = oaepContext(publicKey, true);
    size_t length = 0;
    if (!ctx ||
        EVP_PKEY_encrypt(ctx.get(), nullptr, &length, bytes(data), size_t(data.size())) != 1) {
        return false;
    }
    // For a 2048-bit key length is 256, and the data may hold at most 256 - 2 * 20 - 2 = 214
    // bytes.
    QByteArray result(int(length), '\0');
    if (EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char*>(result.data()), &length,
                         bytes(data), size_t(data.size())) != 1) {
        return false;
    }
    result.resize(int(length));
    *out = result;
    return true;
}

bool rsaOaepDecrypt(EVP_PKEY* privateKey, const QByteArray& ciphertext, QByteArray* out) {
    out->clear();
    nuvaro::ossl::PkeyCtx ctx = oaepContext(privateKey, false);
    size_t length = 0;
    if (!ctx || EVP_PKEY_decrypt(ctx.get(), nullptr, &length, bytes(ciphertext),
                                 size_t(ciphertext.size())) != 1) {
        return false;
    }
    QByteArray result(int(length), '\0');
    if (EVP_PKEY_decrypt(ctx.get(), reinterpret_cast<unsigned char*>(result.data()), &length,
                         bytes(ciphertext), size_t(ciphertext.size())) != 1) {
        result.fill('\0');
        return false;
    }
    // The first call gave an upper bound, such as 256; the second set length to the real plaintext
    // size, such as 16.
    result.resize(int(length));
    *out = result;
    return true;
}

// An empty queue still gives a text, the one for error code 0.
QString takeOpensslError() {
    char text[256] = {};
    ERR_error_string_n(ERR_get_error(), text, sizeof(text));
    ERR_clear_error();
    return QString::fromLatin1(text);
}
