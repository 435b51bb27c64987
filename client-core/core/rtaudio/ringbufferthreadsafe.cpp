#include "core/rtaudio/ringbufferthreadsafe.h"

#include <cstring>

namespace CoreApi {

RingBufferThreadSafe::RingBufferThreadSafe(int capacity, int preBuffer)
    : data_(new char[capacity]()), capacity_(capacity), preBuffer_(preBuffer) {}

RingBufferThreadSafe::~RingBufferThreadSafe() { delete[] data_; }

void RingBufferThreadSafe::reset() {
    std::memset(data_, 0, capacity_);
    writePosition_ = 0;
    readPosition_ = 0;
    count_.store(0);
    preBuffering_ = true;
}

int RingBufferThreadSafe::put(char* source, int size) {
    const int tail = capacity_ - writePosition_;
    if (tail < size) {
        std::memcpy(data_ + writePosition_, source, tail);
        std::memcpy(data_, source + tail, size - tail);
        writePosition_ = size - tail;
    } else {
        std::memcpy(data_ + writePosition_, source, size);
        writePosition_ += size;
        if (writePosition_ == capacity_) writePosition_ = 0;
    }
    return count_.fetch_add(size) + size;
}

int RingBufferThreadSafe::get(int size, char** first, int* firstLength, char** second,
                              int* secondLength) {
    *first = nullptr;
    *firstLength = 0;
    *second = nullptr;
    *secondLength = 0;
    const int c = count_.load();
    if (c < size) return c;
    if (preBuffering_) {
        if (c < size + preBuffer_) return c;
        // Nothing was read since the reset, so the read position is still at the start; bytes
        // written after `c` was read lie beyond the newest `c` and stay for later reads.
        readPosition_ = (c - size - preBuffer_) % capacity_;
        count_.fetch_sub(c - size - preBuffer_);
        preBuffering_ = false;
    }
    *first = data_ + readPosition_;
    const int tail = capacity_ - readPosition_;
    if (tail < size) {
        *firstLength = tail;
        *second = data_;
        *secondLength = size - tail;
    } else {
        *firstLength = size;
    }
    readPosition_ += size;
    if (readPosition_ >= capacity_) readPosition_ -= capacity_;
    return count_.fetch_sub(size) - size;
}

}  // namespace CoreApi
