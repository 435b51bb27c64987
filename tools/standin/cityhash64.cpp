#include "cityhash64.h"

#include <utility>

namespace nuvaro {
namespace standin {
namespace {

using u64 = quint64;

constexpr u64 kP0 = 0xc3a5c85c97cb3127ull;
constexpr u64 kP1 = 0xb492b66fbe98f273ull;
constexpr u64 kP2 = 0x9ae16a3b2f90404full;
constexpr u64 kFoldMul = 0x9ddfea08eb382d69ull;

// The algorithm reads its words little-endian whatever the host is.
u64 word(const uchar* p, int size) {
    u64 v = 0;
    for (int i = size - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}
u64 w64(const uchar* p) { return word(p, 8); }
u64 w32(const uchar* p) { return word(p, 4); }

u64 rotr(u64 v, int n) { return n == 0 ? v : (v >> n) | (v << (64 - n)); }
u64 mix47(u64 v) { return v ^ (v >> 47); }

u64 byteSwap(u64 v) {
    u64 r = 0;
    for (int i = 0; i < 8; ++i, v >>= 8) r = (r << 8) | (v & 0xff);
    return r;
}

u64 fold(u64 low, u64 high, u64 mul) {
    const u64 a = mix47((low ^ high) * mul);
    return mix47((high ^ a) * mul) * mul;
}

u64 upTo16(const uchar* s, u64 n) {
    const u64 mul = kP2 + n * 2;
    if (n >= 8) {
        const u64 a = w64(s) + kP2;
        const u64 b = w64(s + n - 8);
        return fold(rotr(b, 37) * mul + a, (rotr(a, 25) + b) * mul, mul);
    }
    if (n >= 4) return fold(n + (w32(s) << 3), w32(s + n - 4), mul);
    if (n == 0) return kP2;
    const uint32_t y = uint32_t(s[0]) + (uint32_t(s[n >> 1]) << 8);
    const uint32_t z = uint32_t(n) + (uint32_t(s[n - 1]) << 2);
    return mix47(y * kP2 ^ z * kP0) * kP2;
}

u64 upTo32(const uchar* s, u64 n) {
    const u64 mul = kP2 + n * 2;
    const u64 a = w64(s) * kP1;
    const u64 b = w64(s + 8);
    const u64 c = w64(s + n - 8) * mul;
    const u64 d = w64(s + n - 16) * kP2;
    return fold(rotr(a + b, 43) + rotr(c, 30) + d, a + rotr(b + kP2, 18) + c, mul);
}

u64 upTo64(const uchar* s, u64 n) {
    const u64 mul = kP2 + n * 2;
    u64 a = w64(s) * kP2;
    u64 b = w64(s + 8);
    const u64 c = w64(s + n - 24);
    const u64 d = w64(s + n - 32);
    const u64 e = w64(s + 16) * kP2;
    const u64 f = w64(s + 24) * 9;
    const u64 g = w64(s + n - 8);
    const u64 h = w64(s + n - 16) * mul;
    const u64 u = rotr(a + g, 43) + (rotr(b, 30) + c) * 9;
    const u64 v = ((a + g) ^ d) + f + 1;
    const u64 w = byteSwap((u + v) * mul) + h;
    const u64 x = rotr(e + f, 42) + c;
    const u64 y = (byteSwap((v + w) * mul) + g) * mul;
    const u64 z = e + f + c;
    a = byteSwap((x + z) * mul + y) + b;
    b = mix47((z + a) * mul + d + h) * mul;
    return b + x;
}

using Pair = std::pair<u64, u64>;

// Thirty-two bytes at p mixed into two seeds.
Pair mix32(const uchar* p, u64 a, u64 b) {
    const u64 w = w64(p), x = w64(p + 8), y = w64(p + 16), z = w64(p + 24);
    a += w;
    b = rotr(b + a + z, 21);
    const u64 c = a;
    a += x + y;
    b += rotr(a, 44);
    return {a + z, b + c};
}

}  // namespace

quint64 cityHash64(const QByteArray& bytes) {
    const auto* s = reinterpret_cast<const uchar*>(bytes.constData());
    u64 n = u64(bytes.size());
    if (n <= 16) return upTo16(s, n);
    if (n <= 32) return upTo32(s, n);
    if (n <= 64) return upTo64(s, n);

    // The last 64 bytes seed the state, then every 64-byte block from the start is mixed in.
    u64 x = w64(s + n - 40);
    u64 y = w64(s + n - 16) + w64(s + n - 56);
    u64 z = fold(w64(s + n - 48) + n, w64(s + n - 24), kFoldMul);
    Pair v = mix32(s + n - 64, n, z);
    Pair w = mix32(s + n - 32, y + kP1, x);
    x = x * kP1 + w64(s);
    for (u64 left = (n - 1) & ~u64(63); left != 0; left -= 64, s += 64) {
        x = rotr(x + y + v.first + w64(s + 8), 37) * kP1;
        y = rotr(y + v.second + w64(s + 48), 42) * kP1;
        x ^= w.second;
        y += v.first + w64(s + 40);
        z = rotr(z + w.first, 33) * kP1;
        v = mix32(s, v.second * kP1, x + w.first);
        w = mix32(s + 32, z + w.second, y + w64(s + 16));
        std::swap(z, x);
    }
    return fold(fold(v.first, w.first, kFoldMul) + mix47(y) * kP1 + z,
                fold(v.second, w.second, kFoldMul) + x, kFoldMul);
}

}  // namespace standin
}  // namespace nuvaro
