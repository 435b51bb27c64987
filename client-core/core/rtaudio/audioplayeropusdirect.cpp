#include "core/rtaudio/audioplayeropusdirect.h"

#include <opus.h>

#include <QDebug>
#include <QMutexLocker>
#include <QVector>
#include <algorithm>
#include <bitset>

#include "core/network/directconnectionvoicedecryptor.h"
#include "core/rtaudio/msecresolutiontimer.h"
#include "core/rtaudio/opusdecoderstate.h"
#include "core/rtaudio/voicejitterbuffer.h"

namespace {

constexpr int kSampleRate = 16000;

// Where a packet may land next to the newest one taken and still be taken at once: the jitter
// buffer's own reach.
constexpr unsigned kBehind = 99;
constexpr unsigned kAhead = 31;
// Packets in a row that move the stream elsewhere.
constexpr int kAgreeing = 3;
// Packets taken in order after the stream was placed, past which nothing far behind it can
// move it back (a false place, as forged packets could give, has none).
constexpr int kTrusted = 10;
// A log line at the first dropped packet and at every this many after it.
constexpr int kDropLogInterval = 100;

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

    // Arrival side: the newest number taken, and the packets held while they would move it.
    bool placed = false;
    int followOns = 0;
    struct Held {
        QByteArray payload;
        unsigned short wire;
        unsigned number;
    };
    QVector<Held> held;
    std::atomic<int> dropped{0};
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
    d_->placed = false;
    d_->followOns = 0;
    d_->held.clear();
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
    storeFrame(payload, sequence);
}

void AudioPlayerOpusDirect::storeFrame(const QByteArray& payload, unsigned sequence) {
    QMutexLocker locker(&d_->jitter.mutex());
    d_->jitter.arrive(payload.constData(), payload.size(), sequence, currentTimeMs());
}

bool AudioPlayerOpusDirect::isCallOpusFrame(const QByteArray& payload) {
    if (payload.isEmpty() || payload.size() > kSlotPayloadBytes) {
        return false;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(payload.constData());
    return opus_packet_get_nb_channels(bytes) == 1 &&
           opus_packet_get_nb_frames(bytes, payload.size()) == 1 &&
           opus_packet_get_samples_per_frame(bytes, kSampleRate) == kFrameSamples &&
           opus_packet_get_bandwidth(bytes) <= OPUS_BANDWIDTH_WIDEBAND;
}

void AudioPlayerOpusDirect::addFrameToBuffer(const char* data, int size,
                                             unsigned short frameNumber) {
    CrossZoneFrameNumberWatcher& numbers = watcher();
    const unsigned number = numbers.peek(frameNumber);
    const QByteArray payload = d_->decryptor.decryptPacket(
        QByteArray::fromRawData(data, data != nullptr ? std::max(size, 0) : 0), number);
    if (!isCallOpusFrame(payload)) {
        countDropped(1);
        return;
    }
    Private& d = *d_;
    QVector<Private::Held> take;
    int dropped = 0;
    {
        QMutexLocker locker(&d.jitter.mutex());
        const unsigned newest = numbers.lastResult();
        const bool sameZone = number / 32768 == newest / 32768;
        const bool behind = number <= newest;
        const bool near = d.placed && (behind ? newest - number <= kBehind
                                              : number - newest <= kAhead && sameZone);
        if (near) {
            // The stream goes on here: what is held is dropped unless it follows on from this
            // (the first packets of the next zone before the last of this one).
            const bool heldFollows = !d.held.isEmpty() && d.held.first().number > number &&
                                     d.held.first().number - number <= kAhead;
            if (!behind) {
                ++d.followOns;
                if (!heldFollows) {
                    dropped = d.held.size();
                    d.held.clear();
                }
            }
            take.append({payload, frameNumber, number});
        } else if (behind && d.followOns >= kTrusted) {
            // Long behind a stream that has gone on for a while: played again.
            dropped = 1;
        } else {
            const bool follows = !d.held.isEmpty() && number > d.held.last().number &&
                                 number - d.held.last().number <= kAhead;
            if (!follows) {
                dropped = d.held.size();
                d.held.clear();
            }
            d.held.append({payload, frameNumber, number});
            if (d.held.size() >= kAgreeing) {
                take = d.held;
                d.held.clear();
                d.placed = true;
                d.followOns = 0;
                // The stream is where they agree.
                numbers.rebase(take.first().wire, take.first().number);
            }
        }
    }
    countDropped(dropped);
    for (const Private::Held& packet : take) {
        numbers.advance(packet.wire, packet.number);
        storeFrame(packet.payload, packet.number);
    }
}

int AudioPlayerOpusDirect::droppedCount() const {
    return d_->dropped.load(std::memory_order_relaxed);
}

void AudioPlayerOpusDirect::countDropped(int count) {
    if (count <= 0) {
        return;
    }
    const int before = d_->dropped.fetch_add(count, std::memory_order_relaxed);
    if (before == 0 || before / kDropLogInterval != (before + count) / kDropLogInterval) {
        qWarning(
            "AudioPlayerOpusDirect: voice packets dropped as forged, replayed or out of "
            "place: %d",
            before + count);
    }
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
