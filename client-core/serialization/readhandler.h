#pragma once

#include <rapidjson/rapidjson.h>

#include <QByteArray>
#include <cstdint>
#include <vector>

namespace Messenger {

// Event sink of the JSON stream reader. rapidjson's parser pushes its events in here; the
// reader then takes them one step at a time, and the fields below describe the event of the
// current step. A JSON array stops the parse.
class ReadHandler {
public:
    typedef char Ch;

    enum Kind {
        NoEvent = 0,
        NullValue = 1,
        BoolValue = 2,
        ObjectStart = 3,
        MemberKey = 4,
        ObjectEnd = 5,
        IntegerNumber = 6,
        FloatingNumber = 7,
        StringValue = 8,
    };

    // The current event. Booleans are 0 or 1; unsigned 64-bit numbers keep their bits.
    qint64 integer = 0;
    double floating = 0;
    // NUL-terminated; valid until the next clear().
    const char* string = nullptr;
    quint32 length = 0;
    int kind = NoEvent;

    // Forgets every event, the current one included.
    void clear();
    // Makes the next pushed event current; false when none is left.
    bool next();
    bool atEnd() const { return position_ >= events_.size(); }

    // rapidjson's handler interface.
    bool Null() { return push(NullValue); }
    bool Bool(bool b) { return push(BoolValue, b ? 1 : 0); }
    bool Int(int i) { return push(IntegerNumber, i); }
    bool Uint(unsigned u) { return push(IntegerNumber, u); }
    bool Int64(int64_t i) { return push(IntegerNumber, i); }
    bool Uint64(uint64_t u) { return push(IntegerNumber, static_cast<qint64>(u)); }
    bool Double(double d);
    bool RawNumber(const Ch*, rapidjson::SizeType, bool) { return false; }
    bool String(const Ch* str, rapidjson::SizeType len, bool) {
        return pushString(StringValue, str, len);
    }
    bool StartObject() { return push(ObjectStart); }
    bool Key(const Ch* str, rapidjson::SizeType len, bool) {
        return pushString(MemberKey, str, len);
    }
    bool EndObject(rapidjson::SizeType) { return push(ObjectEnd); }
    bool StartArray() { return false; }
    bool EndArray(rapidjson::SizeType) { return false; }

private:
    struct Event {
        int kind;
        qint64 integer;
        double floating;
        int offset;
        quint32 length;
    };

    bool push(int kind, qint64 integer = 0);
    bool pushString(int kind, const Ch* str, rapidjson::SizeType len);

    std::vector<Event> events_;
    QByteArray strings_;
    size_t position_ = 0;
};

}  // namespace Messenger
