/*
 * Encodes and decodes base32 secrets and computes time-based one-time codes from them. A new key
 * is random bytes put through base32_encode; a code is made by decoding the key, running
 * HMAC-SHA-1 over the time slot's number and cutting six digits out of the hash. Nothing is kept
 * between calls, and failures come back as -1 or an empty array.
 */
#include "otputils.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <QDateTime>
#include <QMessageAuthenticationCode>
#include <QUrl>
#include <cstring>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
constexpr int kMaxEncodeLength = 1 << 28;
constexpr int kSecretBytes = 16;
constexpr int kTimeStep = 30;
// Equals 160 base32 characters, at 5 bytes for every 8 characters.
constexpr int kMaxDecodedKeyBytes = 100;

}  // namespace

int base32_encode(const unsigned char* data, int length, unsigned char* out, int capacity) {
    if (length < 0 || length > kMaxEncodeLength) {
        return -1;
    }
    if (length == 0) {
        if (capacity >= 1 && out != nullptr) {
            out[0] = 0;
        }
        return 0;
    }
    if (data == nullptr || (out == nullptr && capacity > 0)) {
        return -1;
    }
    // The first byte is loaded ahead of the loop, which the zero-length return above makes
    // possible. The byte 0xFF gives 11111, then the left-over 111 padded to 11100, so indexes 31
    // and 28: "74". No "=" padding is written.
    int count = 0;
    unsigned int buffer = data[0];
    int next = 1;
    int bitsLeft = 8;
    while (count < capacity && (bitsLeft > 0 || next < length)) {
        if (bitsLeft < 5) {
            if (next < length) {
                buffer = (buffer << 8) | data[next++];
                bitsLeft += 8;
            } else {
                const int pad = 5 - bitsLeft;
                buffer <<= pad;
                bitsLeft += pad;
            }
        }
        const unsigned int index = 0x1f & (buffer >> (bitsLeft - 5));
        bitsLeft -= 5;
        buffer &= (1u << bitsLeft) - 1u;
        out[count++] = static_cast<unsigned char>(kAlphabet[index]);
    }
    // When the text fills the capacity there is no terminator, and the count doesn't tell a cut
    // text from a complete one.
    if (count < capacity) {
        out[count] = 0;
    }
    return count;
}

int base32_decode(const unsigned char* text, unsigned char* out, int capacity) {
    if (text == nullptr || (out == nullptr && capacity > 0)) {
        return -1;
    }
    unsigned int buffer = 0;
    int bitsLeft = 0;
    int count = 0;
    // Ends at the terminating zero or once out is full; text after that point is neither read nor
    // checked.
    for (const unsigned char* p = text; count < capacity; ++p) {
        unsigned char c = *p;
        if (c == 0) {
            out[count] = 0;
            break;
        }
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '-') {
            continue;
        }
        // Look-alikes that people type by mistake.
        if (c == '0') {
            c = 'O';
        } else if (c == '1') {
            c = 'L';
        } else if (c == '8') {
            c = 'B';
        }
        unsigned int value;
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            // The low five bits ignore case: "A" and "a" both give 1 - 1 = 0, "Z" and "z" 25.
            value = (c & 0x1f) - 1;
        } else if (c >= '2' && c <= '7') {
            value = c - '2' + 26;
        } else {
            return -1;
        }
        buffer = (buffer << 5) | value;
        bitsLeft += 5;
        // A byte goes out as soon as eight bits are there. "74" brings ten bits, 1111111100: 0xFF
        // is written and the last two are dropped at the end.
        if (bitsLeft >= 8) {
            out[count++] = static_cast<unsigned char>(buffer >> (bitsLeft - 8));
            bitsLeft -= 8;
            buffer &= (1u << bitsLeft) - 1u;
        }
    }
    return count;
}

QByteArray getNewBase32EncodedKey() {
    unsigned char secret[kSecretBytes];
    if (RAND_bytes(secret, kSecretBytes) != 1) {
        return {};
    }
    // 128 bits need 26 characters, the last carrying three bits; the terminator makes 27.
    unsigned char text[28];
    const int length = base32_encode(secret, kSecretBytes, text, int(sizeof(text)));
    // Wiped before the length check, so both exits leave no raw secret on the stack.
    OPENSSL_cleanse(secret, sizeof(secret));
    if (length <= 0) {
        return {};
    }
    return QByteArray(reinterpret_cast<const char*>(text), length);
}

QByteArray generateUrlFromEncodedKeyUserAndHost(const QByteArray& key, const QByteArray& user,
                                                const QByteArray& host) {
    // "@" may stay as it is in a path; everything else outside the unreserved set is encoded.
    QByteArray url = QByteArrayLiteral("otpauth://totp/") +
                     QUrl::toPercentEncoding(QString::fromUtf8(user), "@") +
                     QByteArrayLiteral("?secret=") +
                     QUrl::toPercentEncoding(QString::fromUtf8(key));
    if (!host.isEmpty()) {
        url += QByteArrayLiteral("&issuer=") + QUrl::toPercentEncoding(QString::fromUtf8(host));
    }
    return url;
}

int getValidationCodeForKeyAtTime(const QByteArray& key, qint64 unixTime, int slotOffset) {
    // Times 30 to 59 all give slot 1; an offset of -1 turns that into 0.
    const qint64 counter = unixTime / kTimeStep + slotOffset;

    const int keyLength = int(qstrnlen(key.constData(), uint(key.size())));
    // Rounds up to whole groups of eight, so the decoder can't run out of room before the text
    // ends: 26 characters reserve 20 bytes and decode to 16. Separators count towards the length
    // too.
    const int bufferLength = (keyLength + 7) / 8 * 5;
    if (bufferLength < 1 || bufferLength > kMaxDecodedKeyBytes) {
        return -1;
    }
    QByteArray text = key.left(keyLength);  // zero-terminated by QByteArray
    QByteArray secret(bufferLength, '\0');
    const int decoded =
        base32_decode(reinterpret_cast<const unsigned char*>(text.constData()),
                      reinterpret_cast<unsigned char*>(secret.data()), bufferLength);
    // Also catches keys too short for one byte, such as a single character, and keys of separators
    // only.
    if (decoded < 1) {
        return -1;
    }
    // The spare zeros must go: HMAC hashes keys above 64 bytes first, so for long keys they would
    // change the code.
    secret.truncate(decoded);

    QByteArray message(8, '\0');
    for (int i = 7; i >= 0; --i) {
        // Big-endian: slot 1 becomes seven zero bytes followed by 1.
        message[i] = static_cast<char>(quint64(counter) >> (8 * (7 - i)));
    }
    const QByteArray hash =
        QMessageAuthenticationCode::hash(message, secret, QCryptographicHash::Sha1);
    secret.fill('\0');
    // The offset is 0 to 15, so the four bytes read end at index 18 at most, within the 20-byte
    // hash.
    const int offset = static_cast<unsigned char>(hash.at(hash.size() - 1)) & 0x0f;
    quint32 truncated = 0;
    for (int i = 0; i < 4; ++i) {
        truncated = (truncated << 8) | static_cast<unsigned char>(hash.at(offset + i));
    }
    truncated &= 0x7fffffffu;
    // A number, not text: 42 stands for the code 000042, so leading zeros are up to whoever
    // displays it.
    return int(truncated % 1000000u);
}

int getValidationCodeForKeyAndTimeslot(const QByteArray& key, int slotOffset) {
    return getValidationCodeForKeyAtTime(key, QDateTime::currentSecsSinceEpoch(), slotOffset);
}
