// The base32 reader of one-time-password keys and the code computed from a key.
//
// Properties: decoding never writes past its capacity and gives no more bytes than the text
// can hold; decoded bytes written as base32 and read again give the same bytes; a code is -1
// or six decimal digits.

#include <cstring>

#include "core/utils/otputils.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input input(data, size);
    const int capacity = input.byte();
    const qint64 unixTime = qint64(input.u32()) * 97;
    QByteArray text = input.rest();  // NUL-terminated by QByteArray

    // One guard byte beyond the capacity shows a write past it.
    QByteArray out(capacity + 1, '\xA5');
    const int decoded = base32_decode(reinterpret_cast<const unsigned char*>(text.constData()),
                                      reinterpret_cast<unsigned char*>(out.data()), capacity);
    FUZZ_CHECK(out.at(capacity) == '\xA5', "wrote past the capacity");
    FUZZ_CHECK(decoded <= capacity, "more bytes than the capacity");
    const int textLength = int(qstrlen(text.constData()));
    FUZZ_CHECK(decoded <= textLength * 5 / 8, "more bytes than the text holds");

    if (decoded > 0) {
        QByteArray encoded(decoded * 2 + 8, '\0');
        const int written =
            base32_encode(reinterpret_cast<const unsigned char*>(out.constData()), decoded,
                          reinterpret_cast<unsigned char*>(encoded.data()), encoded.size());
        FUZZ_CHECK(written > 0 && written < encoded.size(), "encoding failed");
        QByteArray back(decoded + 1, '\0');
        const int again = base32_decode(reinterpret_cast<const unsigned char*>(encoded.constData()),
                                        reinterpret_cast<unsigned char*>(back.data()), back.size());
        FUZZ_CHECK(again == decoded && back.left(decoded) == out.left(decoded),
                   "bytes changed on their way through base32");
    }

    const int code = getValidationCodeForKeyAtTime(text, unixTime, int(size % 3) - 1);
    FUZZ_CHECK(code >= -1 && code < 1000000, "a code out of range");
    return 0;
}

QList<QByteArray> fuzzSeeds() {
    QList<QByteArray> seeds;
    const QByteArray key = getNewBase32EncodedKey();
    const QByteArray prefix("\x40\x65\x5a\x1c\x00", 5);
    seeds << prefix + key;
    seeds << prefix + key.toLower();
    // As people type it: groups, blanks and look-alike digits.
    QByteArray typed;
    for (int i = 0; i < key.size(); ++i) {
        typed += key.at(i);
        if (i % 4 == 3) {
            typed += (i % 8 == 3) ? ' ' : '-';
        }
    }
    seeds << prefix + typed.replace('O', '0').replace('L', '1').replace('B', '8');
    seeds << prefix + generateUrlFromEncodedKeyUserAndHost(key, "user@example.org", "nuvaro");
    return seeds;
}
