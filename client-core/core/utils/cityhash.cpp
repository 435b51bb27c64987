/*
 * Computes 32-, 64- and 128-bit hashes of a byte range without keeping any state between calls.
 * The entry points at the end choose a routine by length: short inputs are covered by a few fixed
 * loads from both ends that may overlap, while long ones run a chunk loop and take the leftover
 * bytes from the end of the input. The helpers above them supply the loads, rotations and mixing
 * steps. Each constant, rotation count and order of operations is part of the result, so changing
 * one changes the hashes.
 */
#include "cityhash.h"

#include <cstring>

// CityHash 1.1. The byte order of every load is little-endian, as on every platform we build
// for; the checksums stored in containers depend on it.
static_assert(sizeof(void*) == 8, "CityHash is built for 64-bit little-endian targets");

namespace city {
namespace {

using std::size_t;

// Copying through memcpy allows any alignment of p; the caller must guarantee eight readable
// bytes.
inline uint64_t Fetch64(const char* p) {
    uint64_t result;
    std::memcpy(&result, p, sizeof(result));
    return result;
}

inline uint32_t Fetch32(const char* p) {
    uint32_t result;
    std::memcpy(&result, p, sizeof(result));
    return result;
}

inline uint32_t Bswap32(uint32_t x) {
    return __builtin_bswap32(x);
}
inline uint64_t Bswap64(uint64_t x) {
    return __builtin_bswap64(x);
}

// Primes between 2^63 and 2^64.
constexpr uint64_t k0 = 0xc3a5c85c97cb3127ULL;
constexpr uint64_t k1 = 0xb492b66fbe98f273ULL;
constexpr uint64_t k2 = 0x9ae16a3b2f90404fULL;

// Murmur3's 32-bit constants.
constexpr uint32_t c1 = 0xcc9e2d51;
constexpr uint32_t c2 = 0x1b873593;

// Final mixing for the 32-bit hashes. Each step can be undone (xor with a right shift,
// multiplication by an odd number), so two different inputs never meet here; zero stays zero.
inline uint32_t Fmix(uint32_t h) {
    h ^= h >> 16;
    h *= 0x85ebca6b;
    h ^= h >> 13;
    h *= 0xc2b2ae35;
    h ^= h >> 16;
    return h;
}

// A shift by the full width is undefined, hence the zero case.
inline uint32_t Rotate32(uint32_t val, int shift) {
    return shift == 0 ? val : ((val >> shift) | (val << (32 - shift)));
}

// Rotates right; shift must lie in 0 to 63.
inline uint64_t Rotate(uint64_t val, int shift) {
    return shift == 0 ? val : ((val >> shift) | (val << (64 - shift)));
}

// Folds one word a into the running hash h. The two arguments are treated differently, so the
// nesting order of the calls matters to the result.
inline uint32_t Mur(uint32_t a, uint32_t h) {
    a *= c1;
    a = Rotate32(a, 17);
    a *= c2;
    h ^= a;
    h = Rotate32(h, 19);
    return h * 5 + 0xe6546b64;
}

template <typename T>
inline void Permute3(T& a, T& b, T& c) {
    // Rotates the three values: (1, 2, 3) becomes (3, 1, 2).
    std::swap(a, b);
    std::swap(a, c);
}

// Six 4-byte loads cover the whole input. With 24 bytes they sit side by side; with 13 they start
// at 2, 4, 5, 6, 0 and 9 and overlap. Below 13 bytes these offsets no longer suit the input, so
// the caller's length check is a precondition.
uint32_t Hash32Len13to24(const char* s, size_t len) {
    const uint32_t a = Fetch32(s - 4 + (len >> 1));
    const uint32_t b = Fetch32(s + 4);
    const uint32_t c = Fetch32(s + len - 8);
    const uint32_t d = Fetch32(s + (len >> 1));
    const uint32_t e = Fetch32(s);
    const uint32_t f = Fetch32(s + len - 4);
    const uint32_t h = static_cast<uint32_t>(len);
    return Fmix(Mur(f, Mur(e, Mur(d, Mur(c, Mur(b, Mur(a, h)))))));
}

// Empty input skips the loop, never reads s and gives a fixed value.
uint32_t Hash32Len0to4(const char* s, size_t len) {
    uint32_t b = 0;
    uint32_t c = 9;
    for (size_t i = 0; i < len; i++) {
        // The bytes are taken as signed: this is part of the published function.
        const signed char v = static_cast<signed char>(s[i]);
        // Sign extension turns the byte 0xFF into 0xFFFFFFFF, so it subtracts 1 modulo 2^32
        // instead of adding 255.
        b = b * c1 + static_cast<uint32_t>(static_cast<int32_t>(v));
        c ^= b;
    }
    return Fmix(Mur(b, Mur(static_cast<uint32_t>(len), c)));
}

uint32_t Hash32Len5to12(const char* s, size_t len) {
    uint32_t a = static_cast<uint32_t>(len);
    uint32_t b = a * 5;
    uint32_t c = 9;
    const uint32_t d = b;
    a += Fetch32(s);
    b += Fetch32(s + len - 4);
    // The offset is 0 for lengths 5 to 7 and 4 for lengths 8 to 12. With 12 bytes the three loads
    // start at 0, 8 and 4 and leave no gap; with 7 the first and last words already cover
    // everything.
    c += Fetch32(s + ((len >> 1) & 4));
    return Fmix(Mur(c, Mur(b, Mur(a, d))));
}

// Folds the top 17 bits into the low ones, which a multiplication alone cannot do because it
// carries only upwards.
inline uint64_t ShiftMix(uint64_t val) {
    return val ^ (val >> 47);
}

inline uint64_t HashLen16(uint64_t u, uint64_t v) {
    return Hash128to64(uint128(u, v));
}

// Same steps as Hash128to64, but with the caller's multiplier. Callers pass k2 + len * 2: k2 is
// odd and the added part even, so the multiplier stays odd and no bits are lost in the product,
// while the length still influences the hash.
inline uint64_t HashLen16(uint64_t u, uint64_t v, uint64_t mul) {
    uint64_t a = (u ^ v) * mul;
    a ^= (a >> 47);
    uint64_t b = (v ^ a) * mul;
    b ^= (b >> 47);
    b *= mul;
    return b;
}

uint64_t HashLen0to16(const char* s, size_t len) {
    if (len >= 8) {
        const uint64_t mul = k2 + len * 2;
        const uint64_t a = Fetch64(s) + k2;
        // Overlaps the first load below 16 bytes; at 8 bytes both loads read the same word.
        const uint64_t b = Fetch64(s + len - 8);
        const uint64_t c = Rotate(b, 37) * mul + a;
        const uint64_t d = (Rotate(a, 25) + b) * mul;
        return HashLen16(c, d, mul);
    }
    if (len >= 4) {
        const uint64_t mul = k2 + len * 2;
        const uint64_t a = Fetch32(s);
        // The shift frees the low three bits, which hold exactly the lengths 4 to 7, so the length
        // and the first word do not disturb each other.
        return HashLen16(len + (a << 3), Fetch32(s + len - 4), mul);
    }
    if (len > 0) {
        // First, middle and last byte cover one to three bytes: length 1 reads s[0] three times,
        // length 2 reads s[0], s[1], s[1]. In z the length fills the two bits below the last byte.
        const uint8_t a = static_cast<uint8_t>(s[0]);
        const uint8_t b = static_cast<uint8_t>(s[len >> 1]);
        const uint8_t c = static_cast<uint8_t>(s[len - 1]);
        const uint32_t y = static_cast<uint32_t>(a) + (static_cast<uint32_t>(b) << 8);
        const uint32_t z = static_cast<uint32_t>(len) + (static_cast<uint32_t>(c) << 2);
        return ShiftMix(y * k2 ^ z * k0) * k2;
    }
    return k2;
}

// Reads the first 16 and the last 16 bytes; with 17 bytes the second group starts at offset 1.
uint64_t HashLen17to32(const char* s, size_t len) {
    const uint64_t mul = k2 + len * 2;
    const uint64_t a = Fetch64(s) * k1;
    const uint64_t b = Fetch64(s + 8);
    const uint64_t c = Fetch64(s + len - 8) * mul;
    const uint64_t d = Fetch64(s + len - 16) * k2;
    return HashLen16(Rotate(a + b, 43) + Rotate(c, 30) + d, a + Rotate(b + k2, 18) + c, mul);
}

// A 16-byte hash of 48 bytes; quick and dirty.
inline uint128 WeakHashLen32WithSeeds(uint64_t w, uint64_t x, uint64_t y, uint64_t z, uint64_t a,
                                      uint64_t b) {
    a += w;
    b = Rotate(b + a + z, 21);
    // Keeps a as it was before x and y are added, for the second half of the result.
    const uint64_t c = a;
    a += x;
    a += y;
    b += Rotate(a, 44);
    return uint128(a + z, b + c);
}

// Reads 32 bytes from s; a and b are the seeds carried over from the caller's state.
inline uint128 WeakHashLen32WithSeeds(const char* s, uint64_t a, uint64_t b) {
    return WeakHashLen32WithSeeds(Fetch64(s), Fetch64(s + 8), Fetch64(s + 16), Fetch64(s + 24), a,
                                  b);
}

// Reads the first 32 and the last 32 bytes, which overlap below 64. The byte swaps bring the
// well-mixed high bits down to where the next multiplication can spread them.
uint64_t HashLen33to64(const char* s, size_t len) {
    const uint64_t mul = k2 + len * 2;
    uint64_t a = Fetch64(s) * k2;
    uint64_t b = Fetch64(s + 8);
    const uint64_t c = Fetch64(s + len - 24);
    const uint64_t d = Fetch64(s + len - 32);
    const uint64_t e = Fetch64(s + 16) * k2;
    const uint64_t f = Fetch64(s + 24) * 9;
    const uint64_t g = Fetch64(s + len - 8);
    const uint64_t h = Fetch64(s + len - 16) * mul;
    const uint64_t u = Rotate(a + g, 43) + (Rotate(b, 30) + c) * 9;
    const uint64_t v = ((a + g) ^ d) + f + 1;
    const uint64_t w = Bswap64((u + v) * mul) + h;
    const uint64_t x = Rotate(e + f, 42) + c;
    const uint64_t y = (Bswap64((v + w) * mul) + g) * mul;
    const uint64_t z = e + f + c;
    a = Bswap64((x + z) * mul + y) + b;
    b = ShiftMix((z + a) * mul + d + h) * mul;
    return b + x;
}

// A 128-bit hash for inputs shorter than 128 bytes, after Murmur.
uint128 CityMurmur(const char* s, size_t len, uint128 seed) {
    uint64_t a = seed.first;
    uint64_t b = seed.second;
    uint64_t c = 0;
    uint64_t d = 0;
    if (len <= 16) {
        a = ShiftMix(a * k1) * k1;
        c = b * k1 + HashLen0to16(s, len);
        // A full word can be loaded only from 8 bytes on; shorter inputs use the hash in c
        // instead.
        d = ShiftMix(a + (len >= 8 ? Fetch64(s) : c));
    } else {
        // Signed, so the loop can end by passing below zero. With 40 bytes, l goes 24, 8, -8: two
        // rounds read bytes 0 to 31, and the loads just below have already taken bytes 24 to 39.
        // Those loads must come before the loop, because it advances s but leaves len alone.
        long l = static_cast<long>(len) - 16;
        c = HashLen16(Fetch64(s + len - 8) + k1, a);
        d = HashLen16(b + len, c + Fetch64(s + len - 16));
        a += d;
        do {
            a ^= ShiftMix(Fetch64(s) * k1) * k1;
            a *= k1;
            b ^= a;
            c ^= ShiftMix(Fetch64(s + 8) * k1) * k1;
            c *= k1;
            d ^= c;
            s += 16;
            l -= 16;
        } while (l > 0);
    }
    a = HashLen16(a, c);
    b = HashLen16(d, b);
    return uint128(a ^ b, HashLen16(b, a));
}

uint128 CityHash128WithSeed(const char* s, size_t len, uint128 seed) {
    if (len < 128) {
        return CityMurmur(s, len, seed);
    }

    // 56 bytes of state: v, w, x, y and z.
    uint128 v;
    uint128 w;
    uint64_t x = seed.first;
    uint64_t y = seed.second;
    uint64_t z = len * k1;
    v.first = Rotate(y ^ k1, 49) * k1 + Fetch64(s);
    v.second = Rotate(v.first, 42) * k1 + Fetch64(s + 8);
    w.first = Rotate(y + z, 35) * k1 + x;
    // Reads up to byte 95, which the length check above guarantees.
    w.second = Rotate(x + Fetch64(s + 88), 53) * k1;

    // CityHash64's inner loop, twice per 128 bytes.
    do {
        for (int half = 0; half < 2; ++half) {
            x = Rotate(x + y + v.first + Fetch64(s + 8), 37) * k1;
            y = Rotate(y + v.second + Fetch64(s + 48), 42) * k1;
            x ^= w.second;
            y += v.first + Fetch64(s + 40);
            z = Rotate(z + w.first, 33) * k1;
            v = WeakHashLen32WithSeeds(s, v.second * k1, x + w.first);
            w = WeakHashLen32WithSeeds(s + 32, z + w.second, y + Fetch64(s + 16));
            std::swap(z, x);
            s += 64;
        }
        // One pass consumes two 64-byte halves, so len ends between 0 and 127 with s just past the
        // consumed part.
        len -= 128;
    } while (len >= 128);
    x += Rotate(v.first + z, 49) * k0;
    y = y * k0 + Rotate(w.second, 37);
    z = z * k0 + Rotate(w.first, 27);
    w.first *= 9;
    v.first *= k0;
    // Up to four 32-byte chunks of the tail, taken from the end.
    for (size_t tailDone = 0; tailDone < len;) {
        // With 40 bytes left, the first round reads the last 32 and the second starts 24 bytes
        // before s, in data already hashed. That stays within the input because the loop above has
        // consumed at least 128 bytes. With nothing left no round runs.
        tailDone += 32;
        y = Rotate(x + y, 42) * k0 + v.second;
        w.first += Fetch64(s + len - tailDone + 16);
        x = x * k0 + w.first;
        z += w.second + Fetch64(s + len - tailDone);
        w.second += v.first;
        v = WeakHashLen32WithSeeds(s + len - tailDone, v.first + z, v.second);
        v.first *= k0;
    }
    x = HashLen16(x, v.first);
    y = HashLen16(y + z, w.first);
    return uint128(HashLen16(x + v.second, w.second) + y, HashLen16(x + w.second, y + v.second));
}

}  // namespace

// The second word enters twice and the first once, so the order of the halves matters.
uint64_t Hash128to64(const uint128& x) {
    constexpr uint64_t kMul = 0x9ddfea08eb382d69ULL;
    uint64_t a = (x.first ^ x.second) * kMul;
    a ^= (a >> 47);
    uint64_t b = (x.second ^ a) * kMul;
    b ^= (b >> 47);
    b *= kMul;
    return b;
}

uint32_t CityHash32(const char* s, size_t len) {
    if (len <= 24) {
        return len <= 12 ? (len <= 4 ? Hash32Len0to4(s, len) : Hash32Len5to12(s, len))
                         : Hash32Len13to24(s, len);
    }

    uint32_t h = static_cast<uint32_t>(len);
    uint32_t g = c1 * h;
    uint32_t f = g;
    // The last 20 bytes are mixed in before the loop, which leaves up to 20 bytes at the end
    // unread.
    const uint32_t a0 = Rotate32(Fetch32(s + len - 4) * c1, 17) * c2;
    const uint32_t a1 = Rotate32(Fetch32(s + len - 8) * c1, 17) * c2;
    const uint32_t a2 = Rotate32(Fetch32(s + len - 16) * c1, 17) * c2;
    const uint32_t a3 = Rotate32(Fetch32(s + len - 12) * c1, 17) * c2;
    const uint32_t a4 = Rotate32(Fetch32(s + len - 20) * c1, 17) * c2;
    h ^= a0;
    h = Rotate32(h, 19);
    h = h * 5 + 0xe6546b64;
    h ^= a2;
    h = Rotate32(h, 19);
    h = h * 5 + 0xe6546b64;
    g ^= a1;
    g = Rotate32(g, 19);
    g = g * 5 + 0xe6546b64;
    g ^= a3;
    g = Rotate32(g, 19);
    g = g * 5 + 0xe6546b64;
    f += a4;
    f = Rotate32(f, 19);
    f = f * 5 + 0xe6546b64;
    // Rounds down so that 1 to 20 bytes remain: 40 bytes give one round, 41 give two. Lengths
    // above 24 give at least 1, which the do-while needs, since a zero count would wrap around.
    size_t iters = (len - 1) / 20;
    do {
        const uint32_t b0 = Rotate32(Fetch32(s) * c1, 17) * c2;
        const uint32_t b1 = Fetch32(s + 4);
        const uint32_t b2 = Rotate32(Fetch32(s + 8) * c1, 17) * c2;
        const uint32_t b3 = Rotate32(Fetch32(s + 12) * c1, 17) * c2;
        const uint32_t b4 = Fetch32(s + 16);
        h ^= b0;
        h = Rotate32(h, 18);
        h = h * 5 + 0xe6546b64;
        f += b1;
        f = Rotate32(f, 19);
        f = f * c1;
        g += b2;
        g = Rotate32(g, 18);
        g = g * 5 + 0xe6546b64;
        h ^= b3 + b1;
        h = Rotate32(h, 19);
        h = h * 5 + 0xe6546b64;
        g ^= b4;
        g = Bswap32(g) * 5;
        h += b4 * 5;
        h = Bswap32(h);
        f += b0;
        // Swaps roles for the next round: f takes g, h takes f and g takes h.
        Permute3(f, h, g);
        s += 20;
    } while (--iters != 0);
    g = Rotate32(g, 11) * c1;
    g = Rotate32(g, 17) * c1;
    f = Rotate32(f, 11) * c1;
    f = Rotate32(f, 17) * c1;
    h = Rotate32(h + g, 19);
    h = h * 5 + 0xe6546b64;
    h = Rotate32(h, 17) * c1;
    h = Rotate32(h + f, 19);
    h = h * 5 + 0xe6546b64;
    h = Rotate32(h, 17) * c1;
    return h;
}

uint64_t CityHash64(const char* s, size_t len) {
    if (len <= 32) {
        return len <= 16 ? HashLen0to16(s, len) : HashLen17to32(s, len);
    }
    if (len <= 64) {
        return HashLen33to64(s, len);
    }

    // Over 64 bytes: hash the end first, then loop over 64-byte chunks with 56 bytes of state.
    uint64_t x = Fetch64(s + len - 40);
    uint64_t y = Fetch64(s + len - 16) + Fetch64(s + len - 56);
    uint64_t z = HashLen16(Fetch64(s + len - 48) + len, Fetch64(s + len - 24));
    uint128 v = WeakHashLen32WithSeeds(s + len - 64, len, z);
    uint128 w = WeakHashLen32WithSeeds(s + len - 32, y + k1, x);
    x = x * k1 + Fetch64(s);

    // The largest multiple of 64 below len: 128 gives 64 and 129 gives 128. The 1 to 64 bytes left
    // out lie within the last 64, already hashed into v and w. This must follow the loads above,
    // which need the full length.
    len = (len - 1) & ~static_cast<size_t>(63);
    do {
        x = Rotate(x + y + v.first + Fetch64(s + 8), 37) * k1;
        y = Rotate(y + v.second + Fetch64(s + 48), 42) * k1;
        x ^= w.second;
        y += v.first + Fetch64(s + 40);
        z = Rotate(z + w.first, 33) * k1;
        v = WeakHashLen32WithSeeds(s, v.second * k1, x + w.first);
        w = WeakHashLen32WithSeeds(s + 32, z + w.second, y + Fetch64(s + 16));
        std::swap(z, x);
        s += 64;
        len -= 64;
    } while (len != 0);
    return HashLen16(HashLen16(v.first, w.first) + ShiftMix(y) * k1 + z,
                     HashLen16(v.second, w.second) + x);
}

// From 16 bytes on, the first 16 become the seed and only the rest is hashed, so the 128-byte loop
// starts at a total of 144. Shorter inputs use a fixed seed.
uint128 CityHash128(const char* s, size_t len) {
    return len >= 16
               ? CityHash128WithSeed(s + 16, len - 16, uint128(Fetch64(s), Fetch64(s + 8) + k0))
               : CityHash128WithSeed(s, len, uint128(k0, k1));
}

}  // namespace city
