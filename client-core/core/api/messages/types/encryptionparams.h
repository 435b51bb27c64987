#pragma once

#include <QByteArray>

namespace CoreApi {
namespace ApiV2 {

// The key material shared by every block of one message.
struct EncryptionParams {
    // AES-256 key, 32 bytes.
    QByteArray key;
    // Additional authenticated data, 16 bytes.
    QByteArray aad;
};

}  // namespace ApiV2
}  // namespace CoreApi
