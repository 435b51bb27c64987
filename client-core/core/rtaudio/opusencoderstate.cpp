/*
 * Wraps a libopus encoder whose creation may fail: the constructor keeps the error code, and later
 * calls without a state return error codes too.
 */
#include "core/rtaudio/opusencoderstate.h"

#include <opus.h>

OpusEncoderState::OpusEncoderState(int sampleRate, int channels, int application) {
    int error = OPUS_OK;
    state_ = opus_encoder_create(sampleRate, channels, application, &error);
    // A null state reported with OPUS_OK becomes OPUS_ALLOC_FAIL, so the stored code is 0 exactly
    // when a state exists.
    creationError_ = state_ != nullptr ? OPUS_OK : (error != OPUS_OK ? error : OPUS_ALLOC_FAIL);
}

OpusEncoderState::~OpusEncoderState() {
    if (state_ != nullptr) {
        opus_encoder_destroy(state_);
    }
}

int OpusEncoderState::set(int request, int value) {
    if (state_ == nullptr) {
        return OPUS_BAD_ARG;
    }
    return opus_encoder_ctl(state_, request, opus_int32(value));
}

int OpusEncoderState::encode(const short* pcm, int frameSize, unsigned char* out, int maxBytes) {
    if (state_ == nullptr) {
        return OPUS_INVALID_STATE;
    }
    return opus_encode(state_, pcm, frameSize, out, opus_int32(maxBytes));
}
