#pragma once

#include <memory>

class OpusDecoderState;

// The decoder of one speaker of a group call, kept from packet to packet: created on the first
// decode, 16 kHz mono, with the last frame it decoded.
class GroupSrcDecoderContext {
public:
    static constexpr int kOutputSamples = 960;

    GroupSrcDecoderContext();
    ~GroupSrcDecoderContext();
    GroupSrcDecoderContext(const GroupSrcDecoderContext&) = delete;
    GroupSrcDecoderContext& operator=(const GroupSrcDecoderContext&) = delete;

    // Creates the decoder when there is none; a failed creation leaves none, so the next decode
    // tries again.
    void startIfNeed();
    // False when stopped, without a decoder or when the frame does not decode.
    bool decode(const char* data, int size);
    // Zeroes the last frame and its count.
    void flush();
    void start() { stopped_ = false; }
    void stop() { stopped_ = true; }

    const short* output() const { return output_; }
    // Samples of the last decode; negative after a failed one.
    int lastCount() const { return lastCount_; }

private:
    std::unique_ptr<OpusDecoderState> decoder_;
    short output_[kOutputSamples] = {};
    int lastCount_ = 0;
    bool stopped_ = false;
};
