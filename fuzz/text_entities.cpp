// The entity list form: the JSON document that stores and carries the entities of a message.
//
// Properties: the compact form the writer makes of an accepted list reads back with the same
// ranges and types, and written again gives the same bytes (unless a key holds a NUL, see
// below); the indented form reads as the compact one.

#include <QJsonArray>

#include "core/api/messages/types/textentity.h"
#include "fuzzsupport.h"

namespace {

bool sameRanges(const QList<TextEntity>& a, const QList<TextEntity>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (int i = 0; i < a.size(); ++i) {
        if (a.at(i).begin != b.at(i).begin || a.at(i).end != b.at(i).end ||
            a.at(i).type != b.at(i).type) {
            return false;
        }
    }
    return true;
}

// Qt 5 keeps the keys of a JSON object sorted by comparing them as C strings, so keys that
// differ only after a NUL character have no stable order and the written form no fixed point.
bool hasKeyWithNul(const QJsonValue& value) {
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        for (const QJsonValue& item : array) {
            if (hasKeyWithNul(item)) {
                return true;
            }
        }
    } else if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (it.key().contains(QChar(0)) || hasKeyWithNul(it.value())) {
                return true;
            }
        }
    }
    return false;
}

bool hasKeyWithNul(const QList<TextEntity>& list) {
    for (const TextEntity& entity : list) {
        if (hasKeyWithNul(QJsonValue(entity.data))) {
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QList<TextEntity> read = TextEntity::listFromJson(fuzz::bytes(data, size));
    const QByteArray written = TextEntity::listToJson(read, TextEntity::Compact);
    const QList<TextEntity> again = TextEntity::listFromJson(written);
    FUZZ_CHECK(sameRanges(read, again), "ranges or types changed on their way round");
    if (hasKeyWithNul(again)) {
        return 0;
    }
    FUZZ_CHECK(TextEntity::listToJson(again, TextEntity::Compact) == written,
               "the compact form is not a fixed point");
    const QByteArray indented = TextEntity::listToJson(again, TextEntity::Indented);
    FUZZ_CHECK(
        TextEntity::listToJson(TextEntity::listFromJson(indented), TextEntity::Compact) == written,
        "the indented form reads differently");
    return 0;
}

QList<QByteArray> fuzzSeeds() {
    QJsonObject custom;
    custom.insert(QStringLiteral("payload"), QStringLiteral("x\u00e9\U0001F600"));
    custom.insert(QStringLiteral("n"), 1.5);
    TextEntity textUrl(TextEntity::TextUrl, 3, 9);
    textUrl.data.insert(QStringLiteral("url"), QStringLiteral("https://example.org/a?b=c"));
    TextEntity mention(TextEntity::Mention, 10, 14);
    mention.data.insert(QStringLiteral("mention"),
                        QJsonObject{{QStringLiteral("contactId"), 9007199254740993.0}});
    TextEntity unknown;
    unknown.data = custom;
    unknown.data.insert(QStringLiteral("type"), QStringLiteral("Bold"));
    const QList<TextEntity> list{TextEntity(TextEntity::Bold, 0, 4),
                                 TextEntity(TextEntity::Italic, 2, 2),
                                 textUrl,
                                 mention,
                                 TextEntity(TextEntity::PhoneNumber, -1, 70000),
                                 unknown};
    return {TextEntity::listToJson({}, TextEntity::Compact),
            TextEntity::listToJson(list, TextEntity::Compact),
            TextEntity::listToJson(list.mid(0, 2), TextEntity::Indented)};
}
