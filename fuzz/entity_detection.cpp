// Detection of links, e-mail addresses and phone numbers in a text beside given entities. The
// input: a byte whose low three bits give the number of given entities and whose bit 3 picks
// the text's form, then per given entity a 16-bit begin, a 16-bit end and a type byte, then the
// text (UTF-8, or raw UTF-16 so that lone surrogates reach the expressions).
//
// Properties: the result holds every given entity and is sorted; each detected entity is a
// non-empty range inside the text, of a detected type, and no two of them overlap, so nothing is
// detected twice.

#include <QHash>
#include <QJsonDocument>

#include "core/api/messages/types/textentityutils.h"
#include "fuzzsupport.h"

namespace {

bool isSorted(const QList<TextEntity>& list) {
    QList<TextEntity> sorted = list;
    TextEntity::sort(&sorted);
    for (int i = 0; i < list.size(); ++i) {
        const TextEntity& a = list.at(i);
        const TextEntity& b = sorted.at(i);
        if (a.begin != b.begin || a.end != b.end || a.type != b.type) {
            return false;
        }
    }
    return true;
}

QByteArray key(const TextEntity& entity) {
    return QByteArray::number(entity.begin) + ',' + QByteArray::number(entity.end) + ',' +
           QByteArray::number(entity.type) + ',' +
           QJsonDocument(entity.data).toJson(QJsonDocument::Compact);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input input(data, size);
    const uint8_t head = input.byte();
    QList<TextEntity> given;
    for (int i = 0; i < (head & 7); ++i) {
        const qint16 begin = qint16(input.byte() << 8 | input.byte());
        const qint16 end = qint16(input.byte() << 8 | input.byte());
        given << TextEntity(TextEntity::Type(input.byte() % 10), begin, end);
    }
    const QByteArray rest = input.rest();
    const QString text =
        (head & 8) ? QString(reinterpret_cast<const QChar*>(rest.constData()), rest.size() / 2)
                   : QString::fromUtf8(rest);

    const QList<TextEntity> result = TextEntityUtils::detectEntities(text, given);
    FUZZ_CHECK(isSorted(result), "the result is not sorted");

    QHash<QByteArray, int> left;
    for (const TextEntity& entity : given) {
        ++left[key(entity)];
    }
    QList<TextEntity> detected;
    for (const TextEntity& entity : result) {
        int& count = left[key(entity)];
        if (count > 0) {
            --count;
        } else {
            detected << entity;
        }
    }
    FUZZ_CHECK(result.size() - detected.size() == given.size(), "a given entity was lost");
    for (int i = 0; i < detected.size(); ++i) {
        const TextEntity& entity = detected.at(i);
        FUZZ_CHECK(entity.type == TextEntity::InlineUrl || entity.type == TextEntity::Email ||
                       entity.type == TextEntity::PhoneNumber,
                   "a detected entity of another type");
        FUZZ_CHECK(0 <= entity.begin && entity.begin < entity.end && entity.end <= text.size(),
                   "a detected range outside the text");
        // Sorted by begin: overlapping neighbours are enough to find every overlap.
        if (i > 0) {
            FUZZ_CHECK(detected.at(i - 1).end <= entity.begin, "text detected twice");
        }
    }
    return 0;
}

QList<QByteArray> fuzzSeeds() {
    const QByteArray texts[] = {
        "see https://example.com/path. and (https://example.org/wiki/Foo_(bar)) too",
        "call tel:+12345678901 or +7 (495) 123-45-67, mail john.doe@example.org!",
        "open nuvaro://chat?id=5&x=%41#top mailto:a@b.cd +12345678",
        "x\xc2\xa0https://\xd0\xbf\xd1\x80\xd0\xb8\xd0\xbc\xd0\xb5\xd1\x80.\xd1\x80\xd1\x84/a",
    };
    QList<QByteArray> seeds;
    for (const QByteArray& text : texts) {
        seeds << QByteArray(1, '\0') + text;
    }
    // A bold word over the first link and a reversed range.
    seeds << QByteArray::fromHex(
                 "02"
                 "0004"
                 "0017"
                 "06"
                 "0030"
                 "0002"
                 "07") +
                 texts[0];
    seeds << QByteArray(1, '\x08') +
                 QByteArray(reinterpret_cast<const char*>(QString::fromUtf8(texts[1]).utf16()),
                            QString::fromUtf8(texts[1]).size() * 2);
    return seeds;
}
