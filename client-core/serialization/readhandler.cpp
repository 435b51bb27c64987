#include "readhandler.h"

#include <climits>

namespace Messenger {

void ReadHandler::clear() {
    events_.clear();
    strings_.clear();
    position_ = 0;
    integer = 0;
    floating = 0;
    string = nullptr;
    length = 0;
    kind = NoEvent;
}

bool ReadHandler::next() {
    if (atEnd()) {
        return false;
    }
    const Event& event = events_[position_++];
    kind = event.kind;
    integer = event.integer;
    floating = event.floating;
    if (event.kind == StringValue || event.kind == MemberKey) {
        string = strings_.constData() + event.offset;
        length = event.length;
    }
    return true;
}

bool ReadHandler::push(int eventKind, qint64 value) {
    events_.push_back(Event{eventKind, value, 0, 0, 0});
    return true;
}

bool ReadHandler::Double(double d) {
    events_.push_back(Event{FloatingNumber, 0, d, 0, 0});
    return true;
}

bool ReadHandler::pushString(int eventKind, const Ch* str, rapidjson::SizeType len) {
    // Offsets into one buffer: the buffer may move while it grows.
    if (static_cast<quint64>(strings_.size()) + len + 1 > static_cast<quint64>(INT_MAX)) {
        return false;
    }
    const int offset = strings_.size();
    strings_.append(str, static_cast<int>(len));
    strings_.append('\0');
    events_.push_back(Event{eventKind, 0, 0, offset, len});
    return true;
}

}  // namespace Messenger
