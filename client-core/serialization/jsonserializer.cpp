#include "jsonserializer.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace Messenger {

struct JsonSerializer::Private {
    // rapidjson's defaults: a 256-byte first buffer, room for 32 nesting levels.
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer{buffer};
    int openGroups = 0;
};

JsonSerializer::JsonSerializer() : JsonSerializer(Json) {}

JsonSerializer::JsonSerializer(Type type) : DataSerializer(type) {}

JsonSerializer::~JsonSerializer() = default;

bool JsonSerializer::initialize() {
    if (!d_) {
        d_ = std::make_unique<Private>();
    } else {
        d_->buffer.Clear();
        d_->writer.Reset(d_->buffer);
        d_->openGroups = 0;
    }
    error_ = false;
    return true;
}

bool JsonSerializer::isError() const {
    return error_;
}

unsigned long JsonSerializer::size() const {
    return d_ ? static_cast<unsigned long>(d_->buffer.GetSize()) : 0;
}

const unsigned char* JsonSerializer::data() const {
    return d_ ? reinterpret_cast<const unsigned char*>(d_->buffer.GetString()) : nullptr;
}

bool JsonSerializer::writeKey(const char* name) {
    if (!d_) {
        return false;
    }
    if (name) {
        d_->writer.Key(name);
    }
    return true;
}

bool JsonSerializer::serializeNull(const char* name) {
    return writeKey(name) && d_->writer.Null();
}

bool JsonSerializer::serialize(const char* name, bool value) {
    return writeKey(name) && d_->writer.Bool(value);
}

bool JsonSerializer::serialize(const char* name, unsigned char value) {
    return writeKey(name) && d_->writer.Uint(value);
}

bool JsonSerializer::serialize(const char* name, signed char value) {
    return writeKey(name) && d_->writer.Int(value);
}

bool JsonSerializer::serialize(const char* name, unsigned short value) {
    return writeKey(name) && d_->writer.Uint(value);
}

bool JsonSerializer::serialize(const char* name, short value) {
    return writeKey(name) && d_->writer.Int(value);
}

bool JsonSerializer::serialize(const char* name, unsigned int value) {
    return writeKey(name) && d_->writer.Uint(value);
}

bool JsonSerializer::serialize(const char* name, int value) {
    return writeKey(name) && d_->writer.Int(value);
}

bool JsonSerializer::serialize(const char* name, unsigned long value) {
    return writeKey(name) && d_->writer.Uint64(value);
}

bool JsonSerializer::serialize(const char* name, long value) {
    return writeKey(name) && d_->writer.Int64(value);
}

bool JsonSerializer::serialize(const char* name, const QByteArray& value) {
    // A null byte array has no null form here: it is written as the empty string.
    return writeKey(name) &&
           d_->writer.String(value.constData(), static_cast<rapidjson::SizeType>(value.size()));
}

bool JsonSerializer::serialize(const char* name, const unsigned char* data, int length) {
    if (length < 0 || (!data && length > 0)) {
        return false;
    }
    const char* text = data ? reinterpret_cast<const char*>(data) : "";
    return writeKey(name) && d_->writer.String(text, static_cast<rapidjson::SizeType>(length));
}

bool JsonSerializer::beginGroup(const char* name) {
    if (!writeKey(name)) {
        return false;
    }
    d_->writer.StartObject();
    ++d_->openGroups;
    return true;
}

bool JsonSerializer::endGroup() {
    // rapidjson's writer would pop below its level stack on an unmatched close.
    if (!d_ || d_->openGroups == 0) {
        return false;
    }
    --d_->openGroups;
    d_->writer.EndObject();
    return true;
}

bool JsonSerializer::serializeNotNullMarker() {
    return true;
}

}  // namespace Messenger
