#include "standin/messageservice/wirejson.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstring>

namespace nuvaro {
namespace standin {

struct WireWriter::Private {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer{buffer};

    void key(const char* name) {
        if (name) {
            writer.Key(name, static_cast<rapidjson::SizeType>(std::strlen(name)));
        }
    }
};

WireWriter::WireWriter() : d_(std::make_unique<Private>()) {}

WireWriter::~WireWriter() = default;

void WireWriter::beginObject(const char* key) {
    d_->key(key);
    d_->writer.StartObject();
}

void WireWriter::endObject() {
    d_->writer.EndObject();
}

void WireWriter::null(const char* key) {
    d_->key(key);
    d_->writer.Null();
}

void WireWriter::boolean(const char* key, bool value) {
    d_->key(key);
    d_->writer.Bool(value);
}

void WireWriter::int32(const char* key, qint32 value) {
    d_->key(key);
    d_->writer.Int(value);
}

void WireWriter::uint32(const char* key, quint32 value) {
    d_->key(key);
    d_->writer.Uint(value);
}

void WireWriter::int64(const char* key, qint64 value) {
    d_->key(key);
    d_->writer.Int64(value);
}

void WireWriter::uint64(const char* key, quint64 value) {
    d_->key(key);
    d_->writer.Uint64(value);
}

void WireWriter::bytes(const char* key, const QByteArray& value) {
    d_->key(key);
    d_->writer.String(value.constData(), static_cast<rapidjson::SizeType>(value.size()));
}

void WireWriter::error(const char* key, quint32 category, qint32 code, const QByteArray& string) {
    beginObject(key);
    uint32("category", category);
    uint32("code", static_cast<quint32>(code));
    bytes("string", string);
    endObject();
}

void WireWriter::uuid(const char* key, quint64 t, quint64 c) {
    beginObject(key);
    uint64("t", t);
    uint64("c", c);
    endObject();
}

void WireWriter::beginList(const char* key, int count) {
    beginObject(key);
    uint32("count", static_cast<quint32>(count));
}

QByteArray WireWriter::text() const {
    return QByteArray(d_->buffer.GetString(), static_cast<int>(d_->buffer.GetSize()));
}

namespace wire {

namespace {

bool nestsWithin(const QByteArray& bytes, int limit) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : bytes) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) {
                return false;
            }
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

}  // namespace

bool parse(const QByteArray& bytes, rapidjson::Document* document) {
    if (!nestsWithin(bytes, kMaxNesting)) {
        document->SetNull();
        return false;
    }
    // Iterative as well: the parser's depth never rests on the stack.
    document->Parse<rapidjson::kParseIterativeFlag>(bytes.constData(),
                                                    static_cast<size_t>(bytes.size()));
    return !document->HasParseError();
}

const rapidjson::Value* member(const rapidjson::Value& object, const char* key) {
    if (!object.IsObject()) {
        return nullptr;
    }
    const auto it = object.FindMember(key);
    return it == object.MemberEnd() ? nullptr : &it->value;
}

bool readInt64(const rapidjson::Value& object, const char* key, qint64* value) {
    const rapidjson::Value* v = member(object, key);
    if (!v || !v->IsInt64()) {
        return false;
    }
    *value = v->GetInt64();
    return true;
}

bool readUint64(const rapidjson::Value& object, const char* key, quint64* value) {
    const rapidjson::Value* v = member(object, key);
    if (!v || !v->IsUint64()) {
        return false;
    }
    *value = v->GetUint64();
    return true;
}

bool readUint32(const rapidjson::Value& object, const char* key, quint32* value) {
    const rapidjson::Value* v = member(object, key);
    if (!v || !v->IsUint()) {
        return false;
    }
    *value = v->GetUint();
    return true;
}

bool readBool(const rapidjson::Value& object, const char* key, bool* value) {
    const rapidjson::Value* v = member(object, key);
    if (!v || !v->IsBool()) {
        return false;
    }
    *value = v->GetBool();
    return true;
}

bool readBytes(const rapidjson::Value& object, const char* key, QByteArray* value) {
    const rapidjson::Value* v = member(object, key);
    if (!v || !v->IsString()) {
        return false;
    }
    *value = QByteArray(v->GetString(), static_cast<int>(v->GetStringLength()));
    return true;
}

bool readOptionalInt64(const rapidjson::Value& object, const char* key, bool* present,
                       qint64* value) {
    const rapidjson::Value* v = member(object, key);
    *present = false;
    if (!v || v->IsNull()) {
        return true;
    }
    if (!v->IsInt64()) {
        return false;
    }
    *present = true;
    *value = v->GetInt64();
    return true;
}

bool readOptionalBytes(const rapidjson::Value& object, const char* key, bool* present,
                       QByteArray* value) {
    const rapidjson::Value* v = member(object, key);
    *present = false;
    if (!v || v->IsNull()) {
        return true;
    }
    if (!v->IsString()) {
        return false;
    }
    *present = true;
    *value = QByteArray(v->GetString(), static_cast<int>(v->GetStringLength()));
    return true;
}

bool readListItems(const rapidjson::Value& list, QList<const rapidjson::Value*>* items) {
    items->clear();
    quint32 count = 0;
    if (!list.IsObject() || !readUint32(list, "count", &count) || count > 0xFFFF) {
        return false;
    }
    for (quint32 i = 0; i < count; ++i) {
        const rapidjson::Value* item = member(list, QByteArray::number(i).constData());
        if (!item) {
            return false;
        }
        items->append(item);
    }
    return true;
}

bool readList(const rapidjson::Value& object, const char* key,
              QList<const rapidjson::Value*>* items) {
    const rapidjson::Value* list = member(object, key);
    return list && readListItems(*list, items);
}

bool readUuid(const rapidjson::Value& object, const char* key, quint64* t, quint64* c) {
    const rapidjson::Value* v = member(object, key);
    return v && readUint64(*v, "t", t) && readUint64(*v, "c", c);
}

}  // namespace wire
}  // namespace standin
}  // namespace nuvaro
