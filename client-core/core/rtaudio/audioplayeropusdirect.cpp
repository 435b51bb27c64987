#include "core/rtaudio/audioplayeropusdirect.h"

#include <opus.h>

#include <QDebug>
#include <QMutexLocker>
#include <algorithm>
#include <bitset>

#include "core/network/directconnectionvoicedecryptor.h"
#include "core/rtaudio/msecresolutiontimer.h"
#include "core/rtaudio/opusdecoderstate.h"
#include "core/rtaudio/voicejitterbuffer.h"

namespace {

constexpr int kSampleRate = 16000;

}  // namespace

struct AudioPlayerOpusDirect::Private {
    Private() : decoder(kSampleRate, 1), jitter(kSlotPayloadBytes) {}

    DirectConnectionVoiceDecryptor decryptor;
    OpusDecoderState decoder;
    VoiceJitterBuffer jitter;

    // The pull side's; reset touches them under the jitter buffer's mutex as well.
    std::bitset<kLossWindow> delivered;
    int windowIndex = 0;
    std::atomic<int> lostCount{0};
};

AudioPlayerOpusDirect::AudioPlayerOpusDirect(QObject* parent)
    : AudioPlayerOpusBase(parent), d_(new Private) {
    highPriority_ = true;
    d_->lostCount.store(kLossWindow, std::memory_order_relaxed);
    if (!d_->decoder.isValid()) {
        qCritical("AudioPlayerOpusDirect: the Opus decoder could not be created: %s",
                  opus_strerror(d_->decoder.creationError()));
    }
}

AudioPlayerOpusDirect::~AudioPlayerOpusDirect() = default;

void AudioPlayerOpusDirect::reset() {
    AudioPlayerOpusBase::reset();
    QMutexLocker locker(&d_->jitter.mutex());
    d_->jitter.resetJitter();
    d_->delivered.set();
    d_->windowIndex = 0;
    d_->lostCount.store(0, std::memory_order_relaxed);
}

void AudioPlayerOpusDirect::setMinDelay(bool minimal) {
    QMutexLocker locker(&d_->jitter.mutex());
    d_->jitter.setMinDelay(minimal);
}

int AudioPlayerOpusDirect::getCurrentDelay() {
    QMutexLocker locker(&d_->jitter.mutex());
    return d_->jitter.currentDelay();
}

int AudioPlayerOpusDirect::getDesiredDelay() {
    return d_->jitter.desiredDelay();
}

int AudioPlayerOpusDirect::getLostCount() {
    return d_->lostCount.load(std::memory_order_relaxed);
}

DirectConnectionVoiceDecryptor* AudioPlayerOpusDirect::voiceDecryptor() {
    return &d_->decryptor;
}

int AudioPlayerOpusDirect::currentTimeMs() {
    return MsecResolutionTimer::now();
}

void AudioPlayerOpusDirect::addDataToBuffer(const char* data, int size, unsigned frameNumber,
                                            unsigned sequence) {
    const QByteArray payload = d_->decryptor.decryptPacket(
        QByteArray::fromRawData(data, data != nullptr ? std::max(size, 0) : 0), frameNumber);

    QMutexLocker locker(&d_->jitter.mutex());
    d_->jitter.arrive(payload.constData(), payload.size(), sequence, currentTimeMs());
}

bool AudioPlayerOpusDirect::getFromBuffer(QByteArray& payload) {
    Private& d = *d_;
    QMutexLocker locker(&d.jitter.mutex());
    const VoiceJitterBuffer::Pull result = d.jitter.pull(payload);
    // A hold plays a concealed frame on purpose: it counts as delivered.
    d.delivered.set(size_t(d.windowIndex), result != VoiceJitterBuffer::Pull::Missed);
    d.windowIndex = (d.windowIndex + 1) % kLossWindow;
    d.lostCount.store(kLossWindow - int(d.delivered.count()), std::memory_order_relaxed);
    return result == VoiceJitterBuffer::Pull::Found;
}

bool AudioPlayerOpusDirect::doDecode(const char* data, int size, short* out, int maxSamples) {
    if (data == nullptr || size <= 0) {
        // Conceal exactly the one 20 ms frame that is missing.
        return d_->decoder.decode(nullptr, 0, out, std::min(kFrameSamples, maxSamples)) >= 0;
    }
    return d_->decoder.decode(reinterpret_cast<const unsigned char*>(data), size, out,
                              maxSamples) >= 0;
}
