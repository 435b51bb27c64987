#include "core/cryptocontainer/pagecodec.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <cstring>

#include "core/cryptocontainer/ccity.h"
#include "core/utils/opensslhandles.h"

namespace nuvaro {
namespace securefs {

namespace {

constexpr int kOk = 0;     // SQLITE_OK
constexpr int kError = 1;  // SQLITE_ERROR

void putBigEndian(uint64_t v, unsigned char out[8]) {
    for (int i = 0; i < 8; ++i) {
        out[i] = static_cast<unsigned char>(v >> (56 - 8 * i));
    }
}

}  // namespace

struct PageCodec::Impl {
    ossl::Cipher cipher{EVP_CIPHER_fetch(nullptr, "AES-256-XTS", nullptr)};
    ossl::Md digest{EVP_MD_fetch(nullptr, "SHA256", nullptr)};
    // XTS keys its encrypt and decrypt schedules differently: one context per direction, keyed
    // once; a unit only sets its tweak.
    ossl::CipherCtx encryptCtx{EVP_CIPHER_CTX_new()};
    ossl::CipherCtx decryptCtx{EVP_CIPHER_CTX_new()};
    ossl::MdCtx digestCtx{EVP_MD_CTX_new()};

    // Tweaks of recently used units, direct-mapped by unit number: a tweak costs a SHA-256, and
    // the same pages are read again and again. Enough slots for the units of a database of
    // 64 MiB (a long history read back at random misses otherwise); a slot is zeroed memory
    // until first used, so slots never used cost no memory.
    static constexpr int kTweakSlots = 16384;
    struct TweakSlot {
        int64_t valuePlusOne;  // 0: empty
        unsigned char tweak[16];
    };
    struct FreeSlots {
        void operator()(TweakSlot* table) const { std::free(table); }
    };
    std::unique_ptr<TweakSlot[], FreeSlots> tweaks{
        static_cast<TweakSlot*>(std::calloc(kTweakSlots, sizeof(TweakSlot)))};

    TweakSlot& slotOf(int64_t value) {
        return tweaks[static_cast<uint64_t>(value / kUnit) % kTweakSlots];
    }

    const unsigned char* cachedTweak(int64_t value) {
        if (!tweaks) {
            return tweak(value, scratchTweak) ? scratchTweak : nullptr;
        }
        TweakSlot& slot = slotOf(value);
        if (slot.valuePlusOne != value + 1) {
            if (!tweak(value, slot.tweak)) {
                slot.valuePlusOne = 0;
                return nullptr;
            }
            slot.valuePlusOne = value + 1;
        }
        return slot.tweak;
    }
    unsigned char scratchTweak[16];

    bool tweak(int64_t value, unsigned char out[16]) {
        unsigned char be[8];
        putBigEndian(static_cast<uint64_t>(value), be);
        unsigned char sum[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (EVP_DigestInit_ex(digestCtx.get(), digest.get(), nullptr) != 1 ||
            EVP_DigestUpdate(digestCtx.get(), be, sizeof(be)) != 1 ||
            EVP_DigestFinal_ex(digestCtx.get(), sum, &length) != 1 || length != 32) {
            return false;
        }
        std::memcpy(out, sum, 16);
        return true;
    }

    int transform(EVP_CIPHER_CTX* ctx, int64_t tweakValue, const unsigned char* in,
                  unsigned char* out) {
        const unsigned char* t = cachedTweak(tweakValue);
        if (!t) {
            return kError;
        }
        // XTS works in place when the two buffers are the same.
        int produced = 0;
        if (EVP_CipherInit_ex2(ctx, nullptr, nullptr, t, -1, nullptr) != 1 ||
            EVP_CipherUpdate(ctx, out, &produced, in, kUnit) != 1 || produced != kUnit) {
            return kError;
        }
        return kOk;
    }
};

PageCodec::PageCodec() : d_(new Impl) {}

PageCodec::~PageCodec() = default;

bool PageCodec::setKey(const unsigned char masterKey[64]) {
    return d_->cipher && d_->digest && d_->encryptCtx && d_->decryptCtx && d_->digestCtx &&
           EVP_CipherInit_ex2(d_->encryptCtx.get(), d_->cipher.get(), masterKey, nullptr, 1,
                              nullptr) == 1 &&
           EVP_CipherInit_ex2(d_->decryptCtx.get(), d_->cipher.get(), masterKey, nullptr, 0,
                              nullptr) == 1;
}

void PageCodec::prefetchTweak(int64_t tweakValue) const {
    if (d_->tweaks) {
        const char* slot = reinterpret_cast<const char*>(&d_->slotOf(tweakValue));
        __builtin_prefetch(slot);
        __builtin_prefetch(slot + sizeof(Impl::TweakSlot) - 1);
    }
}

int PageCodec::encrypt(int64_t tweakValue, const unsigned char* in, unsigned char* out) {
    return d_->transform(d_->encryptCtx.get(), tweakValue, in, out);
}

int PageCodec::decrypt(int64_t tweakValue, const unsigned char* in, unsigned char* out) {
    return d_->transform(d_->decryptCtx.get(), tweakValue, in, out);
}

void PageCodec::checksum(const unsigned char* data, int length,
                         unsigned char out[kChecksumLength]) {
    uint64_t hash[2];
    CityHash128(reinterpret_cast<const char*>(data), static_cast<uint32_t>(length), hash);
    putBigEndian(Uint128Low64(hash), out);
    putBigEndian(Uint128High64(hash), out + 8);
}

bool PageCodec::verify(const unsigned char* page, int length) {
    unsigned char sum[kChecksumLength];
    checksum(page, length - kChecksumLength, sum);
    return CRYPTO_memcmp(sum, page + length - kChecksumLength, kChecksumLength) == 0;
}

}  // namespace securefs
}  // namespace nuvaro
