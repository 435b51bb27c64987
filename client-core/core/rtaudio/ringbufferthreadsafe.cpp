#include "core/rtaudio/ringbufferthreadsafe.h"

#include <cstring>

#include "core/rtaudio/ringpositions.h"

namespace CoreApi {

RingBufferThreadSafe::RingBufferThreadSafe(int capacity, int preBuffer)
    : data_(new char[capacity]()), capacity_(capacity), preBuffer_(preBuffer) {}

RingBufferThreadSafe::~RingBufferThreadSafe() {
    delete[] data_;
}

void RingBufferThreadSafe::reset() {
    std::memset(data_, 0, capacity_);
    writePosition_ = 0;
    readPosition_ = 0;
    count_.store(0);
    preBuffering_ = true;
}

int RingBufferThreadSafe::put(char* source, int size) {
    writePosition_ = ring::write(data_, capacity_, writePosition_, source, size);
    return count_.fetch_add(size) + size;
}

int RingBufferThreadSafe::get(int size, char** first, int* firstLength, char** second,
                              int* secondLength) {
    ring::none(first, firstLength, second, secondLength);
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
    readPosition_ =
        ring::read(data_, capacity_, readPosition_, size, first, firstLength, second, secondLength);
    return count_.fetch_sub(size) - size;
}

}  // namespace CoreApi
