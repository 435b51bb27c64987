#include "core/rtaudio/ringbuffer.h"

#include <cstring>

namespace CoreApi {

RingBuffer::RingBuffer(int capacity) : data_(new char[capacity]()), capacity_(capacity) {}

RingBuffer::~RingBuffer() { delete[] data_; }

void RingBuffer::reset() {
    std::memset(data_, 0, capacity_);
    writePosition_ = 0;
    readPosition_ = 0;
    count_ = 0;
}

void RingBuffer::put(char* source, int size) {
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
    count_ += size;
}

void RingBuffer::get(int size, char** first, int* firstLength, char** second, int* secondLength) {
    if (count_ < size) {
        *first = nullptr;
        *firstLength = 0;
        *second = nullptr;
        *secondLength = 0;
        return;
    }
    *first = data_ + readPosition_;
    const int tail = capacity_ - readPosition_;
    if (tail < size) {
        *firstLength = tail;
        *second = data_;
        *secondLength = size - tail;
    } else {
        *firstLength = size;
        *second = nullptr;
        *secondLength = 0;
    }
    readPosition_ += size;
    if (readPosition_ >= capacity_) readPosition_ -= capacity_;
    count_ -= size;
}

void RingBuffer::putDroppingOldest(const char* source, int size) {
    if (size <= 0) return;
    if (size > capacity_) {
        source += size - capacity_;
        size = capacity_;
    }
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
