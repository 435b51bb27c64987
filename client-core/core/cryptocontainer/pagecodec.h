#pragma once

// The cipher of the encrypted container's 4096-byte units and the checksum of its pages.
//
// A unit is AES-256-XTS under the 64-byte master key with a 16-byte tweak: the first 16 bytes
// of SHA-256 over the unit's tweak value as 8 big-endian bytes. A page checksum is CityHash128
// of the page less its last 16 bytes, low word then high word, both big-endian.

#include <cstdint>
#include <memory>

namespace nuvaro {
namespace securefs {

class PageCodec {
public:
    static constexpr int kUnit = 4096;
    static constexpr int kChecksumLength = 16;

    PageCodec();
    ~PageCodec();
    PageCodec(const PageCodec&) = delete;
    PageCodec& operator=(const PageCodec&) = delete;

    // Keys both directions; false when OpenSSL lacks the algorithms or refuses the key.
    bool setKey(const unsigned char masterKey[64]);

    // Starts loading the unit's tweak slot, for a unit about to be read: read at random, the
    // slot is far from the caches.
    void prefetchTweak(int64_t tweakValue) const;

    // One unit; `out` may equal `in`. SQLITE_OK (0), or SQLITE_ERROR (1) when the cipher fails.
    int encrypt(int64_t tweakValue, const unsigned char* in, unsigned char* out);
    int decrypt(int64_t tweakValue, const unsigned char* in, unsigned char* out);

    // The checksum of `length` bytes.
    static void checksum(const unsigned char* data, int length, unsigned char out[kChecksumLength]);
    // Whether the page's last 16 bytes hold the checksum of the rest.
    static bool verify(const unsigned char* page, int length);

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace securefs
}  // namespace nuvaro
