#pragma once

#include <QtGlobal>
#include <cstddef>

class QByteArray;

namespace Messenger {

// A 128-bit identifier of service messages and similar objects, held as two words in the
// order the service serializes them: t (time fields and version), then c (clock sequence and
// node).
class Uuid {
public:
    static const Uuid Invalid;

    // A Uuid that was never given a value is Invalid.
    Uuid() = default;
    Uuid(quint64 t, quint64 c) : t(t), c(c) {}
    // Parses the 8-4-4-4-12 text form; text that does not parse leaves Invalid.
    explicit Uuid(const QByteArray& text);

    // Exactly 36 characters: 16 pairs of hexadecimal digits, each pair optionally preceded by
    // one "-". On failure out is left unchanged.
    static bool uuidFromString(const char* text, std::size_t length, Uuid* out);
    // Decodes the 16-byte binary form (text order); returns the position after it.
    static const unsigned char* decodeUuid(const unsigned char* bytes, Uuid* out);

    // Lower-case 8-4-4-4-12 text, NUL-terminated, in a buffer of the calling thread that the
    // thread's next call overwrites.
    const char* toString() const;

    quint64 t = Q_UINT64_C(0x1000000000000000);
    quint64 c = 0;
};

inline bool operator==(const Uuid& a, const Uuid& b) {
    return a.t == b.t && a.c == b.c;
}
inline bool operator!=(const Uuid& a, const Uuid& b) {
    return !(a == b);
}
inline bool operator<(const Uuid& a, const Uuid& b) {
    return a.t != b.t ? a.t < b.t : a.c < b.c;
}
inline bool operator>(const Uuid& a, const Uuid& b) {
    return b < a;
}
inline bool operator<=(const Uuid& a, const Uuid& b) {
    return !(b < a);
}
inline bool operator>=(const Uuid& a, const Uuid& b) {
    return !(a < b);
}

// CityHash32 of the two words as little-endian bytes, first word first.
quint32 keyHash(const Uuid& uuid);

}  // namespace Messenger
