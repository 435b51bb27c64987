/*
 * Does the wrap arithmetic for the ring classes without keeping any state: callers pass a position
 * below capacity and a size of at most capacity, and store the position returned.
 */
#include "core/rtaudio/ringpositions.h"

#include <cstring>

namespace CoreApi {
namespace ring {

int write(char* data, int capacity, int position, const char* source, int size) {
    const int tail = capacity - position;
    if (tail < size) {
        std::memcpy(data + position, source, tail);
        std::memcpy(data, source + tail, size - tail);
        return size - tail;
    }
    std::memcpy(data + position, source, size);
    position += size;
    return position == capacity ? 0 : position;
}

int read(char* data, int capacity, int position, int size, char** first, int* firstLength,
         char** second, int* secondLength) {
    *first = data + position;
    const int tail = capacity - position;
    // At capacity 10, position 8 and size 5 the parts are 2 bytes at 8 and 3 at the start, and 13
    // - 10 gives the next position 3.
    if (tail < size) {
        *firstLength = tail;
        *second = data;
        *secondLength = size - tail;
    } else {
        *firstLength = size;
        *second = nullptr;
        *secondLength = 0;
    }
    position += size;
    return position >= capacity ? position - capacity : position;
}

void none(char** first, int* firstLength, char** second, int* secondLength) {
    *first = nullptr;
    *firstLength = 0;
    *second = nullptr;
    *secondLength = 0;
}

}  // namespace ring
}  // namespace CoreApi
