/*
 * Decodes one speaker's frames into output_ and keeps the sample count in lastCount_, by which the
 * group mixer tells a usable frame (0 or more) from a failed one.
 */
#include "core/rtaudio/groupsrcdecodercontext.h"

#include <opus.h>

#include <algorithm>

#include "core/rtaudio/opusdecoderstate.h"
#include "core/utils/logger.h"

namespace {

constexpr int kSampleRate = 16000;

}  // namespace

GroupSrcDecoderContext::GroupSrcDecoderContext() = default;

GroupSrcDecoderContext::~GroupSrcDecoderContext() = default;

void GroupSrcDecoderContext::startIfNeed() {
    if (decoder_) {
        return;
    }
    auto decoder = std::make_unique<OpusDecoderState>(kSampleRate, 1);
    NUVARO_DCHECK(decoder->isValid(), "the Opus decoder of a group source could not be created: "
                                          << opus_strerror(decoder->creationError()));
    if (decoder->isValid()) {
        decoder_ = std::move(decoder);
    }
    // Also runs after a failed creation, so the speaker then counts 0 samples and is silent.
    flush();
}

bool GroupSrcDecoderContext::decode(const char* data, int size) {
    startIfNeed();
    // A stopped context keeps its last output and count as they were.
    if (stopped_ || !decoder_) {
        return false;
    }
    lastCount_ = decoder_->decode(reinterpret_cast<const unsigned char*>(data), size, output_,
                                  kOutputSamples);
    return lastCount_ >= 0;
}

void GroupSrcDecoderContext::flush() {
    std::fill_n(output_, kOutputSamples, short(0));
    lastCount_ = 0;
}
