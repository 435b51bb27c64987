#pragma once

// What every fuzz target shares. A target's source defines LLVMFuzzerTestOneInput and
// fuzzSeeds(): the inputs that the project's own writers produce for its reader. Built with
// NUVARO_FUZZ the target is a libFuzzer program; otherwise replaymain.cpp gives it a main that
// runs the seeds and every checked-in input, so the normal suite keeps found faults fixed.

#include <QByteArray>
#include <QList>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// Inputs written by the project's writers for this target's reader.
QList<QByteArray> fuzzSeeds();

namespace fuzz {

inline QByteArray bytes(const uint8_t* data, size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), int(size));
}

// Reports a broken property and aborts, so that libFuzzer keeps the input and the replay
// test fails.
[[noreturn]] void fail(const char* file, int line, const char* condition, const char* what);

// Drops the log lines of the code under test: fuzzing damages input on purpose.
void quietLogs();

// Hands out an input's bytes in order; once they are used up every read gives zeros.
class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool atEnd() const { return position_ >= size_; }
    size_t left() const { return atEnd() ? 0 : size_ - position_; }
    uint8_t byte() { return atEnd() ? 0 : data_[position_++]; }
    quint32 u32() {
        quint32 value = 0;
        for (int i = 0; i < 4; ++i) {
            value = (value << 8) | byte();
        }
        return value;
    }
    // At most count bytes.
    QByteArray take(size_t count) {
        const size_t n = count < left() ? count : left();
        QByteArray out(reinterpret_cast<const char*>(data_ + position_), int(n));
        position_ += n;
        return out;
    }
    QByteArray rest() { return take(left()); }

private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

}  // namespace fuzz

#define FUZZ_CHECK(condition, what)                               \
    do {                                                          \
        if (!(condition)) {                                       \
            ::fuzz::fail(__FILE__, __LINE__, #condition, (what)); \
        }                                                         \
    } while (false)
