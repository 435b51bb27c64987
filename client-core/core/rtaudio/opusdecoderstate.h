#pragma once

struct OpusDecoder;

// Owns one Opus decoder state: created by the constructor, freed by the destructor, so no other
// file handles the library's pointer.
class OpusDecoderState {
public:
    OpusDecoderState(int sampleRate, int channels);
    ~OpusDecoderState();
    OpusDecoderState(const OpusDecoderState&) = delete;
    OpusDecoderState& operator=(const OpusDecoderState&) = delete;

    bool isValid() const { return state_ != nullptr; }
    // The library's error code of the creation; 0 when it succeeded.
    int creationError() const { return creationError_; }
    // Samples per channel decoded into `pcm`, or a negative library error. A null or empty packet
    // conceals `frameSize` samples of a lost one.
    int decode(const unsigned char* packet, int size, short* pcm, int frameSize, bool fec = false);

private:
    OpusDecoder* state_ = nullptr;
    int creationError_ = 0;
};
