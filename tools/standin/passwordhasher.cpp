#include "passwordhasher.h"

#include <argon2.h>
#include <openssl/rand.h>

namespace nuvaro {
namespace standin {
namespace passwordhasher {
namespace {
constexpr uint32_t kTimeCost = 2;
constexpr uint32_t kMemoryKiB = 19 * 1024;
constexpr uint32_t kLanes = 1;
constexpr size_t kSaltBytes = 16;
constexpr size_t kHashBytes = 32;
}  // namespace

QByteArray hash(const QByteArray& receivedPasswordHash) {
    unsigned char salt[kSaltBytes];
    if (RAND_bytes(salt, sizeof salt) != 1) return {};
    QByteArray encoded(
        int(argon2_encodedlen(kTimeCost, kMemoryKiB, kLanes, kSaltBytes, kHashBytes, Argon2_id)),
        '\0');
    if (argon2id_hash_encoded(kTimeCost, kMemoryKiB, kLanes, receivedPasswordHash.constData(),
                              size_t(receivedPasswordHash.size()), salt, sizeof salt, kHashBytes,
                              encoded.data(), size_t(encoded.size())) != ARGON2_OK)
        return {};
    encoded.truncate(int(qstrlen(encoded.constData())));
    return encoded;
}

bool verify(const QByteArray& encoded, const QByteArray& receivedPasswordHash) {
    if (encoded.isEmpty()) return false;
    // argon2 wants a zero-terminated text.
    const QByteArray text(encoded.constData(), encoded.size());
    return argon2id_verify(text.constData(), receivedPasswordHash.constData(),
                           size_t(receivedPasswordHash.size())) == ARGON2_OK;
}

}  // namespace passwordhasher
}  // namespace standin
}  // namespace nuvaro
