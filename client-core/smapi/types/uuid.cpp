#include "uuid.h"

#include <QByteArray>
#include <QtEndian>

#include "core/utils/cityhash.h"

namespace Messenger {

const Uuid Uuid::Invalid;

namespace {

constexpr std::size_t kTextLength = 36;
constexpr int kByteCount = 16;

int hexDigit(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

}  // namespace

Uuid::Uuid(const QByteArray& text) {
    uuidFromString(text.constData(), text.size(), this);
}

bool Uuid::uuidFromString(const char* text, std::size_t length, Uuid* out) {
    if (!text || length != kTextLength) {
        return false;
    }
    unsigned char bytes[kByteCount];
    std::size_t pos = 0;
    for (int i = 0; i < kByteCount; ++i) {
        if (pos < length && text[pos] == '-') {
            ++pos;
        }
        if (length - pos < 2) {
            return false;
        }
        const int high = hexDigit(text[pos]);
        const int low = hexDigit(text[pos + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        bytes[i] = static_cast<unsigned char>(high << 4 | low);
        pos += 2;
    }
    if (out) {
        decodeUuid(bytes, out);
    }
    return true;
}

const unsigned char* Uuid::decodeUuid(const unsigned char* b, Uuid* out) {
    // The word puts time high first, although the text and the bytes start with time low.
    const quint64 t = quint64(b[6]) << 56 | quint64(b[7]) << 48 | quint64(b[4]) << 40 |
                      quint64(b[5]) << 32 | quint64(b[0]) << 24 | quint64(b[1]) << 16 |
                      quint64(b[2]) << 8 | quint64(b[3]);
    const quint64 c = qFromBigEndian<quint64>(b + 8);
    if (out) {
        out->t = t;
        out->c = c;
    }
    return b + kByteCount;
}

const char* Uuid::toString() const {
    static const char digits[] = "0123456789abcdef";
    thread_local char text[kTextLength + 1];
    unsigned char b[kByteCount];
    b[0] = static_cast<unsigned char>(t >> 24);
    b[1] = static_cast<unsigned char>(t >> 16);
    b[2] = static_cast<unsigned char>(t >> 8);
    b[3] = static_cast<unsigned char>(t);
    b[4] = static_cast<unsigned char>(t >> 40);
    b[5] = static_cast<unsigned char>(t >> 32);
    b[6] = static_cast<unsigned char>(t >> 56);
    b[7] = static_cast<unsigned char>(t >> 48);
    qToBigEndian<quint64>(c, b + 8);
    char* p = text;
    for (int i = 0; i < kByteCount; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            *p++ = '-';
        }
        *p++ = digits[b[i] >> 4];
        *p++ = digits[b[i] & 0x0F];
    }
    *p = '\0';
    return text;
}

quint32 keyHash(const Uuid& uuid) {
    unsigned char bytes[kByteCount];
    qToLittleEndian<quint64>(uuid.t, bytes);
    qToLittleEndian<quint64>(uuid.c, bytes + 8);
    return city::CityHash32(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

}  // namespace Messenger
