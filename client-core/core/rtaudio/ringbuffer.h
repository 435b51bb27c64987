#pragma once

namespace CoreApi {

// A fixed byte ring for one thread. Reads hand out up to two pointers into the ring instead of
// copying. The ring does not guard its capacity: callers keep the count within it.
class RingBuffer {
public:
    explicit RingBuffer(int capacity);
    ~RingBuffer();
    RingBuffer(const RingBuffer&) = delete;
    RingBuffer& operator=(const RingBuffer&) = delete;

    void reset();
    void put(char* source, int size);
    // Takes `size` bytes in place, or nothing (both parts empty) when fewer are stored.
    void get(int size, char** first, int* firstLength, char** second, int* secondLength);
    int getBytesInBuffer() const { return count_; }

    int capacity() const { return capacity_; }
    // Appends and keeps the count within the capacity: the oldest bytes give way, and a block
    // larger than the ring leaves only its newest bytes.
    void putDroppingOldest(const char* source, int size);

private:
    char* data_;
    int capacity_;
    int writePosition_ = 0;
    int readPosition_ = 0;
    int count_ = 0;
};

}  // namespace CoreApi
