#pragma once

#include <rapidjson/rapidjson.h>

#include <QtGlobal>

namespace Messenger {

// rapidjson input stream over bytes it does not own. A NUL byte ends the text as the end of
// the input does.
class JsonInputStream {
public:
    typedef char Ch;

    JsonInputStream(const unsigned char* data, quint64 length)
        : current_(data), length_(data ? length : 0) {}

    Ch Peek() const { return consumed_ < length_ ? static_cast<Ch>(*current_) : '\0'; }
    Ch Take() {
        if (consumed_ >= length_) {
            return '\0';
        }
        ++consumed_;
        return static_cast<Ch>(*current_++);
    }
    size_t Tell() const { return static_cast<size_t>(consumed_); }

    // In-place parsing is never used; rapidjson's templates still name these.
    Ch* PutBegin() {
        RAPIDJSON_ASSERT(false);
        return nullptr;
    }
    void Put(Ch) { RAPIDJSON_ASSERT(false); }
    void Flush() { RAPIDJSON_ASSERT(false); }
    size_t PutEnd(Ch*) {
        RAPIDJSON_ASSERT(false);
        return 0;
    }

private:
    const unsigned char* current_;
    quint64 length_;
    quint64 consumed_ = 0;
};

}  // namespace Messenger
