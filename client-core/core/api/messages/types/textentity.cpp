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

}  // namespace

TextEntity::TextEntity(Type type, int begin, int end) : begin(begin), end(end), type(type) {
    const char* name = typeEnum().valueToKey(type);
    data.insert(kType, name ? QString::fromLatin1(name) : QString());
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
