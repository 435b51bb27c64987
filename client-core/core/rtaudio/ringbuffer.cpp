/*
 * Keeps the positions and byte count of a ring while the ring helpers do the copying and wrapping;
 * pointers handed out by get hold their bytes only until later puts overwrite them.
 */
#include "core/rtaudio/ringbuffer.h"

#include <cstring>

#include "core/rtaudio/ringpositions.h"

namespace CoreApi {

RingBuffer::RingBuffer(int capacity) : data_(new char[capacity]()), capacity_(capacity) {}

RingBuffer::~RingBuffer() {
    delete[] data_;
}

void RingBuffer::reset() {
    std::memset(data_, 0, capacity_);
    writePosition_ = 0;
    readPosition_ = 0;
    count_ = 0;
}

void RingBuffer::put(char* source, int size) {
    writePosition_ = ring::write(data_, capacity_, writePosition_, source, size);
    count_ += size;
}

void RingBuffer::get(int size, char** first, int* firstLength, char** second, int* secondLength) {
    if (count_ < size) {
        ring::none(first, firstLength, second, secondLength);
        return;
    }
    readPosition_ =
        ring::read(data_, capacity_, readPosition_, size, first, firstLength, second, secondLength);
    count_ -= size;
}

void RingBuffer::putDroppingOldest(const char* source, int size) {
    if (size <= 0) return;
    if (size > capacity_) {
        source += size - capacity_;
        size = capacity_;
    }
    // With capacity 10, 8 bytes stored and 5 coming, excess is 3: get drops the 3 oldest and put
    // fills the ring to 10. As size is at most capacity_ here, excess cannot exceed count_ and get
    // does not refuse.
    const int excess = count_ + size - capacity_;
    if (excess > 0) {
        char* first;
        char* second;
        int firstLength;
        int secondLength;
        get(excess, &first, &firstLength, &second, &secondLength);
    }
    put(const_cast<char*>(source), size);
}

}  // namespace CoreApi
