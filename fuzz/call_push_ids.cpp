// The texts of a call push: decimal call ids and keys, the caller's hexadecimal salted hash,
// and the reject datagram built from them.
//
// Properties: an id that parses prints back to the same digits (less leading zeros and white
// space); one that does not is 0; a decoded hash is half as long as its text and encodes back to
// it; a short or non-hexadecimal text gives none; the datagram is 24 bytes holding the ids.

#include <QtEndian>

#include "core/controllers/callpushids.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(fuzz::bytes(data, size));
    bool ok = false;
    const quint64 id = callpushids::parseId(text, &ok);
    if (ok) {
        FUZZ_CHECK(QString::number(id).toULongLong() == text.trimmed().toULongLong(),
                   "a parsed id is another number");
    } else {
        FUZZ_CHECK(id == 0, "an unparsed id is not 0");
    }
    bool field = false;
    const quint64 value = callpushids::parseDatagramField(text, &field);
    FUZZ_CHECK(!ok || (field && value == id), "a datagram field reads an id otherwise");
    FUZZ_CHECK(field || value == 0, "an unparsed datagram field is not 0");
    if (field && !ok)
        FUZZ_CHECK(qint64(value) == text.trimmed().toLongLong(),
                   "a signed field is another number");
    if (const utility::optional<QByteArray> hash = callpushids::decodeSaltedHash(text)) {
        FUZZ_CHECK(text.size() > 32, "a short hash was taken");
        FUZZ_CHECK(hash->size() * 2 == text.size(), "a hash of another length");
        FUZZ_CHECK(QString::fromLatin1(hash->toHex()) == text.toLower(),
                   "the hash does not encode back to its text");
    }
    FUZZ_CHECK(callpushids::loggableHash(text).size() <= 16, "more than 8 bytes of hash logged");
    const QByteArray datagram = callpushids::rejectDatagram(id, ~id, id ^ 0x5555);
    FUZZ_CHECK(datagram.size() == 24, "the datagram is not 24 bytes");
    FUZZ_CHECK(qFromBigEndian<quint64>(datagram.constData()) == id &&
                   qFromBigEndian<quint64>(datagram.constData() + 8) == ~id &&
                   qFromBigEndian<quint64>(datagram.constData() + 16) == (id ^ 0x5555),
               "the datagram does not hold the ids big-endian");
    return 0;
}

QList<QByteArray> fuzzSeeds() {
    return {QByteArray("1234"),
            QByteArray("18446744073709551615"),
            QByteArray("18446744073709551616"),
            QByteArray("-1"),
            QByteArray("12ab"),
            QByteArray(64, 'a'),
            QByteArray(32, 'f'),
            QByteArray(63, '0'),
            QByteArray(62, '1') + "zz"};
}
