#pragma once

#include <atomic>

namespace CoreApi {

// A fixed byte ring for one producer thread and one consumer thread, without a lock: the
// producer copies before it raises the count, the consumer reads the count before the bytes, and
// each position has a single writer. The first read after construction or reset skips to the
// newest bytes (keeping `preBuffer` more than asked for).
class RingBufferThreadSafe {
public:
    RingBufferThreadSafe(int capacity, int preBuffer);
    ~RingBufferThreadSafe();
    RingBufferThreadSafe(const RingBufferThreadSafe&) = delete;
    RingBufferThreadSafe& operator=(const RingBufferThreadSafe&) = delete;

    // Not while either side runs.
    void reset();
    // Producer side; returns the count after the put.
    int put(char* source, int size);
    // Consumer side; takes `size` bytes in place or nothing, and returns the count afterwards.
    int get(int size, char** first, int* firstLength, char** second, int* secondLength);

    int capacity() const { return capacity_; }
    // Room for the producer: only grows while the consumer reads. The bytes of the consumer's
    // last read count as free as soon as get() returns, though it may still be copying them.
    int freeSpace() const { return capacity_ - count_.load(); }

private:
    char* data_;
    int capacity_;
    int writePosition_ = 0;
    int preBuffer_;
    bool preBuffering_ = true;
    int readPosition_ = 0;
    std::atomic<int> count_{0};
};

}  // namespace CoreApi
