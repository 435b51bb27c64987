#include "dataserializer.h"

#include <cstring>

#include "jsonserializer.h"
#include "jsonstreamserializer.h"
#include "qdatastreamserializer.h"

namespace Messenger {

DataSerializer::~DataSerializer() = default;

DataSerializer::Type DataSerializer::typeFromString(const char* name) {
    QByteArray lower(name ? name : "");
    for (char& ch : lower) {
        if (ch >= 'A' && ch <= 'Z') {
            ch = static_cast<char>(ch - 'A' + 'a');
        }
    }
    if (lower == "qdatastream") return QDataStream;
    if (lower == "jsonstream") return JsonStream;
    if (lower == "json") return Json;
    return static_cast<Type>(-1);
}

const QByteArray& DataSerializer::mimeType(Type type) {
    static const QByteArray binary = QByteArrayLiteral("application/vnd-binary-stream");
    static const QByteArray jsonStream = QByteArrayLiteral("application/json+stream");
    static const QByteArray json = QByteArrayLiteral("application/json");
    static const QByteArray none;
    switch (type) {
        case QDataStream:
            return binary;
        case JsonStream:
            return jsonStream;
        case Json:
            return json;
    }
    return none;
}

DataSerializer::Type DataSerializer::typeFromMIME(const QByteArray& mime) {
    if (mime == mimeType(QDataStream)) return QDataStream;
    if (mime == mimeType(Json)) return Json;
    if (mime == mimeType(JsonStream)) return JsonStream;
    return static_cast<Type>(-1);
}

DataSerializer* DataSerializer::create(Type type) {
    switch (type) {
        case QDataStream:
            return new QDataStreamSerializer;
        case JsonStream:
            return new JsonStreamSerializer;
        case Json:
            return new JsonSerializer;
    }
    return nullptr;
}

}  // namespace Messenger
