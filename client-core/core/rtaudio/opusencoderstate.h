#pragma once

struct OpusEncoder;

// Owns one Opus encoder state: created by the constructor, freed by the destructor, so no other
// file handles the library's pointer.
class OpusEncoderState {
public:
    OpusEncoderState(int sampleRate, int channels, int application);
    ~OpusEncoderState();
    OpusEncoderState(const OpusEncoderState&) = delete;
    OpusEncoderState& operator=(const OpusEncoderState&) = delete;

    bool isValid() const { return state_ != nullptr; }
    // The library's error code of the creation; 0 when it succeeded.
    int creationError() const { return creationError_; }
    // An encoder control that takes one integer (a setter request code); the library's result,
    // or its bad-argument code without a state.
    int set(int request, int value);
    // The packet's length in bytes, or a negative library error.
    int encode(const short* pcm, int frameSize, unsigned char* out, int maxBytes);

private:
    OpusEncoder* state_ = nullptr;
    int creationError_ = 0;
};
