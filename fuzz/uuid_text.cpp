// The Uuid's text form and its 16-byte binary form.
//
// Properties: a parsed text prints as 36 lower-case characters that parse to the same Uuid; the
// byte-string constructor agrees with the parser; decoding 16 bytes and printing them gives
// back the same bytes in text order.

#include <cstring>

#include "fuzzsupport.h"
#include "smapi/types/uuid.h"

using Messenger::Uuid;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray text = fuzz::bytes(data, size);
    Uuid parsed;
    if (Uuid::uuidFromString(text.constData(), size_t(text.size()), &parsed)) {
        const QByteArray printed(parsed.toString());
        FUZZ_CHECK(printed.size() == 36 && printed == printed.toLower(), "not the 8-4-4-4-12 form");
        Uuid again;
        FUZZ_CHECK(Uuid::uuidFromString(printed.constData(), 36, &again) && again == parsed,
                   "a printed Uuid parses to another");
        FUZZ_CHECK(Uuid(text) == parsed, "the constructor and the parser disagree");
    } else {
        FUZZ_CHECK(parsed == Uuid::Invalid, "a failed parse changed its output");
        FUZZ_CHECK(Uuid(text) == Uuid::Invalid, "a failed parse left something but Invalid");
    }
    if (size >= 16) {
        Uuid decoded;
        FUZZ_CHECK(Uuid::decodeUuid(data, &decoded) == data + 16, "binary form is not 16 bytes");
        const QByteArray printed(decoded.toString());
        QByteArray digits = printed;
        digits.replace('-', QByteArray());
        FUZZ_CHECK(QByteArray::fromHex(digits) == fuzz::bytes(data, 16),
                   "the binary form does not print in text order");
        Messenger::keyHash(decoded);
    }
    return 0;
}

QList<QByteArray> fuzzSeeds() {
    QList<QByteArray> seeds;
    const Uuid samples[] = {Uuid::Invalid, Uuid(0, 0), Uuid(~quint64(0), ~quint64(0)),
                            Uuid(Q_UINT64_C(0x11d29876e3b0c442), Q_UINT64_C(0xfc1c149afbf4c899))};
    for (const Uuid& uuid : samples) {
        const QByteArray text(uuid.toString());
        seeds << text << text.toUpper();
        QByteArray bare = text;
        seeds << bare.replace('-', QByteArray()) + "----";
    }
    return seeds;
}
