/*
 * Wraps a libopus decoder so that a failed creation leaves an object whose decode returns an error
 * code instead of passing on a null state.
 */
#include "core/rtaudio/opusdecoderstate.h"

#include <opus.h>

OpusDecoderState::OpusDecoderState(int sampleRate, int channels) {
    int error = OPUS_OK;
    state_ = opus_decoder_create(sampleRate, channels, &error);
    creationError_ = state_ != nullptr ? OPUS_OK : (error != OPUS_OK ? error : OPUS_ALLOC_FAIL);
}

OpusDecoderState::~OpusDecoderState() {
    if (state_ != nullptr) {
        opus_decoder_destroy(state_);
    }
}

int OpusDecoderState::decode(const unsigned char* packet, int size, short* pcm, int frameSize,
                             bool fec) {
    if (state_ == nullptr) {
        return OPUS_INVALID_STATE;
    }
    // A lost packet takes this path even with `fec` set, since there are no bytes to recover
    // anything from.
    if (packet == nullptr || size <= 0) {
        return opus_decode(state_, nullptr, 0, pcm, frameSize, 0);
    }
    return opus_decode(state_, packet, opus_int32(size), pcm, frameSize, fec ? 1 : 0);
}
