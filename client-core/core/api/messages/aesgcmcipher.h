#pragma once

// AES-256-GCM with a 16-byte IV, one block at a time, shared by the message encryptor and
// decryptor. Included from .cpp files only: it brings in OpenSSL.

#include <QByteArray>

#include "core/utils/opensslhandles.h"

namespace CoreApi {
namespace ApiV2 {

class AesGcmCipher {
public:
    static constexpr int kKeySize = 32;
    static constexpr int kIvSize = 16;
    static constexpr int kAadSize = 16;
    static constexpr int kTagSize = 16;

    AesGcmCipher();

    // Resets the context and starts one block. The key, the IV and the AAD must have their sizes;
    // false at the first step that fails, and the cipher then refuses data until the next start.
    bool start(bool encrypt, const QByteArray& key, const QByteArray& iv, const QByteArray& aad);
    // Output of the input's length; null when no block is started or the update fails.
    QByteArray update(const QByteArray& input);
    // The same into the caller's buffer of size bytes, which may be the input itself.
    bool update(const char* input, char* output, int size);
    // Ends an encrypted block and gives its tag; false when nothing was started or a step failed.
    bool finishEncryption(QByteArray& tag);
    // Ends a decrypted block; true only when the 16-byte tag matches.
    bool finishDecryption(const QByteArray& tag);

private:
    nuvaro::ossl::CipherCtx ctx_;
    // A finished or failed block must never take more data: its IV is spent.
    bool started_ = false;
};

}  // namespace ApiV2
}  // namespace CoreApi
