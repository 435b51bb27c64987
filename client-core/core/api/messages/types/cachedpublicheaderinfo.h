#pragma once

#include <QByteArray>
#include <QMetaType>

namespace CoreApi {
namespace ApiV2 {

// What is kept of a decrypted public header, so that later messages with the same header need
// no header download. Usable only with a 32-byte headerHash, a 32-byte key, a 16-byte aad and a
// timeStamp other than 0.
struct CachedPublicHeaderInfo {
    bool isUsable() const {
        return headerHash.size() == 32 && key.size() == 32 && aad.size() == 16 && timeStamp != 0;
    }

    // SHA-256 of the public header.
    QByteArray headerHash;
    // The message key.
    QByteArray key;
    QByteArray aad;
    // Milliseconds since the epoch; 0 when unset.
    qint64 timeStamp = 0;
};

}  // namespace ApiV2
}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::ApiV2::CachedPublicHeaderInfo)
