#include "textentity.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QMetaEnum>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const QString kBegin = QStringLiteral("begin");
const QString kEnd = QStringLiteral("end");
const QString kType = QStringLiteral("type");
const QString kEntities = QStringLiteral("entities");
const QString kVersion = QStringLiteral("version");
const QString kUrl = QStringLiteral("url");
const QString kMention = QStringLiteral("mention");
const QString kContactId = QStringLiteral("contactId");
const QString kContactHash = QStringLiteral("contactHash");

const QMetaEnum& typeEnum() {
    static const QMetaEnum meta = QMetaEnum::fromType<TextEntity::Type>();
    return meta;
}

// The top object of a list form, or an empty object when the bytes are no list form we read.
QJsonObject readListObject(const QByteArray& json, bool* ok) {
    *ok = false;
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isObject()) {
        return QJsonObject();
    }
    const QJsonObject top = document.object();
    const QJsonValue version = top.value(kVersion);
    if (!version.isDouble() || version.toDouble() != 1.0) {
        return QJsonObject();
    }
    *ok = true;
    return top;
}

// An integral JSON number that fits an int; 0 otherwise.
int readOffset(const QJsonValue& value) {
    if (!value.isDouble()) {
        return 0;
    }
    const double number = value.toDouble();
    if (std::trunc(number) != number || number < std::numeric_limits<int>::min() ||
        number > std::numeric_limits<int>::max()) {
        return 0;
    }
    return static_cast<int>(number);
}

// A JSON number truncated toward zero; 0 when it is none or lies beyond 64 bits.
qint64 readContactId(const QJsonValue& value) {
    const double number = value.toDouble(0.0);
    // 2^63: the first double that no longer fits.
    constexpr double kLimit = 9223372036854775808.0;
    if (!std::isfinite(number) || number >= kLimit || number < -kLimit) {
        return 0;
    }
    return static_cast<qint64>(number);
}

// The mention conversions go by the type name in any case.
bool isMention(const QJsonObject& entity) {
    return entity.value(kType).toString().toLower() == kMention;
}

QByteArray compact(const QJsonObject& top) {
    return QJsonDocument(top).toJson(QJsonDocument::Compact);
}

}  // namespace

TextEntity::TextEntity(Type type, int begin, int end) : begin(begin), end(end), type(type) {
    const char* name = typeEnum().valueToKey(type);
    data.insert(kType, name ? QString::fromLatin1(name) : QString());
}

TextEntity TextEntity::createTextUrl(int begin, int end, const QString& url) {
    TextEntity entity(TextUrl, begin, end);
    entity.data.insert(kUrl, url);
    return entity;
}

TextEntity TextEntity::createContactMention(int begin, int end, qint64 contactId) {
    TextEntity entity(Mention, begin, end);
    entity.data.insert(kMention, QJsonObject{{kContactId, double(contactId)}});
    return entity;
}

TextEntity TextEntity::createCustomEntity(const QByteArray& typeName, int begin, int end,
                                          const QJsonObject& attributes) {
    TextEntity entity;
    entity.begin = begin;
    entity.end = end;
    entity.data = attributes;
    // The offsets live in the fields only.
    entity.data.remove(kBegin);
    entity.data.remove(kEnd);
    entity.data.insert(kType, QString::fromLatin1(typeName.constData()));
    return entity;
}

QByteArray TextEntity::rawType() const {
    return data.value(kType).toString().toLatin1();
}

QString TextEntity::url() const {
    return data.value(kUrl).toString();
}

qint64 TextEntity::mentionedContactId() const {
    return readContactId(data.value(kMention).toObject().value(kContactId));
}

bool TextEntity::operator==(const TextEntity& other) const {
    return type == other.type && begin == other.begin && end == other.end && data == other.data;
}

void TextEntity::sort(QList<TextEntity>* list) {
    std::sort(list->begin(), list->end(), [](const TextEntity& a, const TextEntity& b) {
        if (a.begin != b.begin) {
            return a.begin < b.begin;
        }
        if (a.end != b.end) {
            return a.end < b.end;
        }
        return a.type < b.type;
    });
}

QByteArray TextEntity::listToJson(const QList<TextEntity>& list, JsonFormat format) {
    if (list.isEmpty()) {
        return QByteArrayLiteral("{}");
    }
    QJsonArray entities;
    for (const TextEntity& entity : list) {
        QJsonObject object = entity.data;
        object.insert(kBegin, entity.begin);
        object.insert(kEnd, entity.end);
        entities.append(object);
    }
    QJsonObject top;
    top.insert(kVersion, 1);
    top.insert(kEntities, entities);
    return QJsonDocument(top).toJson(format == Compact ? QJsonDocument::Compact
                                                       : QJsonDocument::Indented);
}

QList<TextEntity> TextEntity::listFromJson(const QByteArray& json) {
    QList<TextEntity> result;
    bool ok = false;
    const QJsonObject top = readListObject(json, &ok);
    if (!ok) {
        return result;
    }
    const QJsonArray entities = top.value(kEntities).toArray();
    for (const QJsonValue& value : entities) {
        QJsonObject object = value.toObject();
        TextEntity entity;
        const QJsonValue typeName = object.value(kType);
        if (typeName.isString()) {
            bool known = false;
            const int typeValue =
                typeEnum().keyToValue(typeName.toString().toLatin1().constData(), &known);
            // keyToValue also accepts a qualified "TextEntity::Bold"; only the bare name counts.
            if (known && typeName.toString() == QLatin1String(typeEnum().valueToKey(typeValue))) {
                entity.type = static_cast<Type>(typeValue);
            }
        }
        entity.begin = readOffset(object.value(kBegin));
        entity.end = readOffset(object.value(kEnd));
        object.remove(kBegin);
        object.remove(kEnd);
        entity.data = object;
        result.append(entity);
    }
    return result;
}

QByteArray TextEntity::slice(const QByteArray& json, int from, int length) {
    bool ok = false;
    QJsonObject top = readListObject(json, &ok);
    if (!ok) {
        return QByteArray();
    }
    QJsonArray kept;
    for (const QJsonValue& value : top.value(kEntities).toArray()) {
        QJsonObject entity = value.toObject();
        const qint64 b = readOffset(entity.value(kBegin));
        const qint64 e = readOffset(entity.value(kEnd));
        if (e <= from) {
            continue;
        }
        const qint64 newBegin = std::max<qint64>(b - from, 0);
        if (newBegin >= length) {
            continue;
        }
        const qint64 newEnd = std::min<qint64>(e - from, length);
        if (newEnd == newBegin) {
            continue;
        }
        entity.insert(kBegin, newBegin);
        entity.insert(kEnd, newEnd);
        kept.append(entity);
    }
    top.insert(kEntities, kept);
    return compact(top);
}

QList<qint64> TextEntity::replaceMentionedContactIdsToHashes(
    QByteArray& json, const std::function<QByteArray(qint64)>& contactHash) {
    QList<qint64> ids;
    bool ok = false;
    QJsonObject top = readListObject(json, &ok);
    if (!ok) {
        return ids;
    }
    QJsonArray converted;
    for (const QJsonValue& value : top.value(kEntities).toArray()) {
        QJsonObject entity = value.toObject();
        if (!value.isObject() || !isMention(entity)) {
            converted.append(value);
            continue;
        }
        QJsonObject mention = entity.value(kMention).toObject();
        const qint64 contactId = readContactId(mention.value(kContactId));
        if (contactId == 0) {
            continue;
        }
        const QByteArray hash = contactHash(contactId);
        mention.remove(kContactId);
        mention.insert(kContactHash, QString::fromLatin1(hash.toHex()));
        entity.insert(kMention, mention);
        converted.append(entity);
        ids.append(contactId);
    }
    top.insert(kEntities, converted);
    json = compact(top);
    return ids;
}

QList<qint64> TextEntity::processMentionedContacts(
    QByteArray& json, QString& text,
    const std::function<QPair<qint64, QString>(const QByteArray&)>& contactOf) {
    QList<qint64> ids;
    bool ok = false;
    QJsonObject top = readListObject(json, &ok);
    if (!ok) {
        return ids;
    }
    // How far the names written so far moved the text after them.
    qint64 shift = 0;
    QJsonArray converted;
    // The names written, by where they stood in the text as received: a range that is no
    // mention moves by the names before its own ends, whatever its place in the list (a bold
    // range over a mention ends after the name, not before it).
    struct Rewrite {
        qint64 nameStart;
        qint64 nameEnd;
        qint64 delta;
    };
    QList<Rewrite> rewrites;
    QList<int> others;
    for (const QJsonValue& value : top.value(kEntities).toArray()) {
        QJsonObject entity = value.toObject();
        if (!value.isObject()) {
            converted.append(value);
            continue;
        }
        const qint64 b = readOffset(entity.value(kBegin));
        const qint64 e = readOffset(entity.value(kEnd));
        if (!isMention(entity)) {
            others.append(converted.size());
            converted.append(entity);
            continue;
        }
        // The range holds "@" and the name the sender wrote. One that is empty or leaves the
        // text names nothing that could be replaced.
        const qint64 begin = b + shift;
        if (e <= b || begin < 0 || e + shift > text.size()) {
            continue;
        }
        QJsonObject mention = entity.value(kMention).toObject();
        const QPair<qint64, QString> contact =
            contactOf(QByteArray::fromHex(mention.value(kContactHash).toString().toLatin1()));
        if (contact.first < 1) {
            continue;
        }
        mention.remove(kContactHash);
        mention.insert(kContactId, double(contact.first));
        entity.insert(kMention, mention);
        ids.append(contact.first);

        const int nameStart = static_cast<int>(begin + 1);
        const int oldLength = static_cast<int>(e - b - 1);
        const QString& name = contact.second;
        if (shift != 0) {
            entity.insert(kBegin, begin);
        }
        if (!name.isEmpty() && name != text.midRef(nameStart, oldLength)) {
            text.replace(nameStart, oldLength, name);
            entity.insert(kEnd, qint64(nameStart) + name.size());
            rewrites.append({b + 1, e, qint64(name.size()) - oldLength});
            shift += name.size() - oldLength;
        } else if (shift != 0) {
            entity.insert(kEnd, e + shift);
        }
        converted.append(entity);
    }
    if (!rewrites.isEmpty()) {
        // A begin inside a rewritten name goes to the name's start, an end inside it to its end.
        const auto moved = [&rewrites](qint64 offset, bool isEnd) {
            qint64 result = offset;
            for (const Rewrite& r : qAsConst(rewrites)) {
                if (offset > r.nameStart && offset < r.nameEnd) {
                    result += isEnd ? r.nameEnd - offset + r.delta : r.nameStart - offset;
                } else if (offset >= r.nameEnd) {
                    result += r.delta;
                }
            }
            return result;
        };
        for (int index : qAsConst(others)) {
            QJsonObject entity = converted.at(index).toObject();
            const qint64 b = readOffset(entity.value(kBegin));
            const qint64 e = readOffset(entity.value(kEnd));
            entity.insert(kBegin, moved(b, false));
            entity.insert(kEnd, moved(e, true));
            converted.replace(index, entity);
        }
    }
    top.insert(kEntities, converted);
    json = compact(top);
    return ids;
}
