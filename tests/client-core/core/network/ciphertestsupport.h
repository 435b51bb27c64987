#pragma once

// Random keys and data, and OpenSSL's own one-shot operations, to check the call ciphers by.

#include <QByteArray>
#include <QRandomGenerator>

#include "core/utils/opensslhandles.h"

namespace ciphertest {

inline QByteArray randomBytes(int size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& byte : bytes) {
        byte = char(QRandomGenerator::global()->bounded(256));
    }
    return bytes;
}

// One pass of a cipher without padding; "failed" when OpenSSL refuses.
inline QByteArray oneShot(const EVP_CIPHER* cipher, bool encrypt, const QByteArray& key,
                          const QByteArray& iv, const QByteArray& in) {
    nuvaro::ossl::CipherCtx ctx(EVP_CIPHER_CTX_new());
    QByteArray out(in.size() + 32, '\0');
    int written = 0;
    int last = 0;
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    if (EVP_CipherInit_ex(
            ctx.get(), cipher, nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
            reinterpret_cast<const unsigned char*>(iv.constData()), encrypt ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 ||
        EVP_CipherUpdate(ctx.get(), o, &written,
                         reinterpret_cast<const unsigned char*>(in.constData()), in.size()) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), o + written, &last) != 1) {
        return QByteArray("failed");
    }
    out.resize(written + last);
    return out;
}

}  // namespace ciphertest
