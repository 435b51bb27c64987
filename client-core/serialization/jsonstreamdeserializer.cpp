#include "jsonstreamdeserializer.h"

#include <rapidjson/reader.h>

#include <QByteArray>
#include <cstring>

#include "integerrange.h"
#include "jsoninputstream.h"
#include "readhandler.h"

namespace Messenger {

// Debian's rapidjson has no pull interface, so its iterative (non-recursive) parser runs once
// over the input and the handler keeps the events; each step then hands out the next one. A
// step fails where the parser failed, so reading behaves as a pull parse would: nothing past
// the failure point is delivered, and nothing before it fails.
struct JsonStreamDeserializer::Private {
    enum State { Running, Finished, Failed };

    rapidjson::Reader reader;  // 256-byte working stack
    std::unique_ptr<JsonInputStream> input;
    ReadHandler handler;
    rapidjson::ParseResult result;
    State state = Running;
};

JsonStreamDeserializer::JsonStreamDeserializer() : DataDeserializer(DataSerializer::JsonStream) {}

JsonStreamDeserializer::~JsonStreamDeserializer() = default;

bool JsonStreamDeserializer::initialize(const unsigned char* data, unsigned long length) {
    error_ = false;
    if (!d_) {
        d_ = std::make_unique<Private>();
    }
    d_->handler.clear();
    d_->input = std::make_unique<JsonInputStream>(data, length);
    d_->result = d_->reader.Parse<rapidjson::kParseIterativeFlag>(*d_->input, d_->handler);
    d_->state = Private::Running;
    return true;
}

bool JsonStreamDeserializer::isError() const {
    return error_;
}

bool JsonStreamDeserializer::step() {
    if (!d_ || d_->state == Private::Failed) {
        return false;
    }
    if (d_->state == Private::Finished) {
        return true;
    }
    if (!d_->handler.next()) {
        d_->state = Private::Failed;
        return false;
    }
    if (d_->handler.atEnd()) {
        if (!d_->result.IsError()) {
            d_->state = Private::Finished;
        } else if (d_->result.Code() == rapidjson::kParseErrorDocumentRootNotSingular) {
            // Text after the outermost value: the step that closes it fails.
            d_->state = Private::Failed;
            return false;
        }
    }
    return true;
}

bool JsonStreamDeserializer::checkValue(int kind) {
    if (d_ && d_->handler.kind == kind) {
        return true;
    }
    error_ = true;
    return false;
}

bool JsonStreamDeserializer::readValue(int kind) {
    if (!d_ || d_->state != Private::Finished) {
        if (!step()) {
            error_ = true;
            return false;
        }
    }
    return checkValue(kind);
}

// Stops at the next key of that name anywhere ahead, whatever the nesting.
bool JsonStreamDeserializer::gotoKey(const char* name) {
    if (!name) {
        error_ = true;
        return false;
    }
    for (;;) {
        if (!d_ || d_->state != Private::Running || !step()) {
            error_ = true;
            return false;
        }
        const ReadHandler& event = d_->handler;
        if (event.kind == ReadHandler::MemberKey && std::strcmp(event.string, name) == 0) {
            return true;
        }
    }
}

// The value that deserializeNull has already taken, or the value of the next key of the name.
bool JsonStreamDeserializer::takeValue(const char* name, int kind) {
    if (reuse_) {
        reuse_ = false;
        return checkValue(kind);
    }
    return gotoKey(name) && readValue(kind);
}

bool JsonStreamDeserializer::beginGroup(const char* name) {
    if (reuse_ || name) {
        return takeValue(name, ReadHandler::ObjectStart);
    }
    return readValue(ReadHandler::ObjectStart);
}

bool JsonStreamDeserializer::endGroup() {
    while (!error_) {
        if (readValue(ReadHandler::ObjectEnd)) {
            break;
        }
    }
    return true;
}

bool JsonStreamDeserializer::deserializeNull(const char* name, bool* isNull) {
    if (!gotoKey(name)) {
        return false;
    }
    if (!step()) {
        error_ = true;
        return false;
    }
    *isNull = d_->handler.kind == ReadHandler::NullValue;
    return true;
}

void JsonStreamDeserializer::usePreviousValue() {
    reuse_ = true;
}

template <typename T>
bool JsonStreamDeserializer::readInteger(const char* name, T* value) {
    if (!takeValue(name, ReadHandler::IntegerNumber)) {
        return false;
    }
    if (!storeInteger(d_->handler.integer, value)) {
        error_ = true;
        return false;
    }
    return true;
}

bool JsonStreamDeserializer::deserialize(const char* name, bool* value) {
    if (!takeValue(name, ReadHandler::BoolValue)) {
        return false;
    }
    *value = d_->handler.integer != 0;
    return true;
}

bool JsonStreamDeserializer::deserialize(const char* name, unsigned char* value) {
    return readInteger(name, value);
}

bool JsonStreamDeserializer::deserialize(const char* name, signed char* value) {
    return readInteger(name, value);
}

bool JsonStreamDeserializer::deserialize(const char* name, unsigned short* value) {
    return readInteger(name, value);
}

bool JsonStreamDeserializer::deserialize(const char* name, short* value) {
    return readInteger(name, value);
}

bool JsonStreamDeserializer::deserialize(const char* name, unsigned int* value) {
    return readInteger(name, value);
}

bool JsonStreamDeserializer::deserialize(const char* name, int* value) {
    return readInteger(name, value);
}

bool JsonStreamDeserializer::deserialize(const char* name, unsigned long* value) {
    return readInteger(name, value);
}

bool JsonStreamDeserializer::deserialize(const char* name, long* value) {
    return readInteger(name, value);
}

bool JsonStreamDeserializer::deserialize(const char* name, QByteArray* value) {
    if (!takeValue(name, ReadHandler::StringValue)) {
        return false;
    }
    *value = QByteArray(d_->handler.string, static_cast<int>(d_->handler.length));
    return true;
}

}  // namespace Messenger
