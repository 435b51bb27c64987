#include "core/rtaudio/audioplayeropusdirect.h"

#include <opus.h>

#include <QDebug>
#include <QMutex>
#include <QMutexLocker>
#include <algorithm>
#include <array>
#include <bitset>
#include <cstring>

#include "core/network/directconnectionvoicedecryptor.h"
#include "core/rtaudio/msecresolutiontimer.h"
#include "core/rtaudio/opusdecoderstate.h"

namespace {

constexpr int kSampleRate = 16000;
constexpr int kFrameMs = 20;
// Arrivals before playing starts, and before the delay follows the arrival times.
constexpr int kFillFrames = 32;
// A jump this far ahead starts the fill over.
constexpr int kResetGap = 32;
// Older frames than this are dropped.
constexpr unsigned kLateLimit = 99;
constexpr int kDelayFloor = 6;
constexpr int kMinDelayFloor = 10;
constexpr int kDelayCap = 80;
constexpr int kInitialDelay = 10;
// Frames between two holds or skips, at least.
constexpr int kAdjustInterval = 25;
// A skip takes two frames when the ring distance exceeds the target by more than this.
constexpr int kDoubleSkipMargin = 20;
constexpr int kUnderrunsBeforeResync = 7;
// The slots emptied behind each arrival.
constexpr int kAgeOutFrom = 512;
constexpr int kAgeOutCount = 32;

enum SlotState : int { Empty = 0, Full = 1, Lost = 2 };

enum class Pull { Found, Held, Missed };

int ring(int index) {
    index %= AudioPlayerOpusDirect::kSlotCount;
    return index < 0 ? index + AudioPlayerOpusDirect::kSlotCount : index;
}

}  // namespace

struct AudioPlayerOpusDirect::Private {
    Private() : decoder(kSampleRate, 1) {
        state.fill(Empty);
        size.fill(0);
        arrival.fill(0);
        interArrival.fill(-1);
        sequence.fill(0);
    }

    void resetJitter() {
        readIndex = -1;
        writeIndex = -1;
        lastSequence = ~0u;
        desiredDelay.store(kInitialDelay, std::memory_order_relaxed);
        buffering = true;
        resyncPending = false;
        writeCount = 0;
        readCount = 0;
        underrunRun = 0;
        adjustMark = 0;
    }

    void store(int slot, const QByteArray& payload, int now, unsigned number) {
        if (payload.size() > kSlotPayloadBytes) {
            // Nothing is written past a slot: the frame counts as lost.
            state[slot] = Lost;
            size[slot] = 0;
        } else {
            std::memcpy(payload_[slot].data(), payload.constData(), size_t(payload.size()));
            size[slot] = payload.size();
            state[slot] = Full;
        }
        arrival[slot] = now;
        interArrival[slot] = MsecResolutionTimer::difference(now, lastArrival);
        sequence[slot] = number;
        lastArrival = now;
    }

    void updateDesiredDelay() {
        // Starting from 0, so unmeasured (-1) slots never count. A plain loop, so that the
        // compiler scans the 4 KB with vector instructions on every arrival.
        int largest = 0;
        for (const int time : interArrival) {
            largest = std::max(largest, time);
        }
        largest = std::min(largest, kDelayCap * kFrameMs);
        int delay = (largest + kFrameMs - 1) / kFrameMs;
        delay = std::max(delay, minDelay ? kMinDelayFloor : kDelayFloor);
        desiredDelay.store(delay, std::memory_order_relaxed);
    }

    void copyOut(int slot, QByteArray& payload) const {
        payload.resize(size[slot]);
        if (size[slot] > 0) {
            std::memcpy(payload.data(), payload_[slot].data(), size_t(size[slot]));
        }
    }

    Pull pull(QByteArray& payload) {
        const int delay = desiredDelay.load(std::memory_order_relaxed);
        if (buffering) {
            if (writeCount < kFillFrames) {
                return Pull::Missed;
            }
            buffering = false;
            readIndex = ring(writeIndex - delay - 1);
            readCount = writeCount - delay - 1;
            // Only the `delay` newest slots are kept.
            for (int back = delay; back < kSlotCount; ++back) {
                state[ring(writeIndex - back)] = Empty;
            }
        }
        if (readCount > writeCount) {
            if (++underrunRun > kUnderrunsBeforeResync) {
                resyncPending = true;
            }
            readIndex = ring(readIndex + 1);
            ++readCount;
            return Pull::Missed;
        }
        underrunRun = 0;
        const int available = writeCount - readCount;
        if (available < delay && readCount - adjustMark > kAdjustInterval) {
            adjustMark = readCount;
            return Pull::Held;
        }
        const int previousReadCount = readCount;
        readIndex = ring(readIndex + 1);
        ++readCount;
        if (available > delay && readCount - adjustMark > kAdjustInterval) {
            const int distance = ring(writeIndex - readIndex);
            const int step = distance > delay + kDoubleSkipMargin ? 2 : 1;
            const int candidate = ring(readIndex + step);
            if (state[candidate] == Full) {
                readIndex = candidate;
                readCount = previousReadCount + 1 + step;
                adjustMark = readCount;
                copyOut(candidate, payload);
                return Pull::Found;
            }
        }
        if (state[readIndex] == Full) {
            copyOut(readIndex, payload);
            return Pull::Found;
        }
        return Pull::Missed;
    }

    DirectConnectionVoiceDecryptor decryptor;
    OpusDecoderState decoder;
    QMutex lock;
    MsecResolutionTimer clock;

    // Guarded by the lock.
    int readIndex = -1;
    int writeIndex = -1;
    bool minDelay = false;
    unsigned lastSequence = ~0u;
    int lastArrival = 0;
    bool resyncPending = false;
    bool buffering = true;
    int writeCount = 0;
    int readCount = 0;
    int underrunRun = 0;
    int adjustMark = 0;
    // Written under the lock, read without it.
    std::atomic<int> desiredDelay{kInitialDelay};
    // The slots, one array per field so that the delay scan reads 4 KB, not the payloads.
    std::array<std::array<char, kSlotPayloadBytes>, kSlotCount> payload_;
    std::array<int, kSlotCount> size;
    std::array<int, kSlotCount> state;
    std::array<int, kSlotCount> arrival;
    std::array<int, kSlotCount> interArrival;
    std::array<unsigned, kSlotCount> sequence;

    // The pull side's; reset touches them under the lock as well.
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
    QMutexLocker locker(&d_->lock);
    d_->resetJitter();
    d_->delivered.set();
    d_->windowIndex = 0;
    d_->lostCount.store(0, std::memory_order_relaxed);
}

void AudioPlayerOpusDirect::setMinDelay(bool minimal) {
    QMutexLocker locker(&d_->lock);
    d_->minDelay = minimal;
}

int AudioPlayerOpusDirect::getCurrentDelay() {
    QMutexLocker locker(&d_->lock);
    return d_->buffering ? 0 : std::max(d_->writeCount - d_->readCount, 0);
}

int AudioPlayerOpusDirect::getDesiredDelay() {
    return d_->desiredDelay.load(std::memory_order_relaxed);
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

    Private& d = *d_;
    QMutexLocker locker(&d.lock);
    const int now = currentTimeMs();
    const int slot = int(sequence % unsigned(kSlotCount));
    if (d.writeCount == 0) {
        d.writeCount = 1;
        // So that the first inter-arrival time is one frame.
        d.lastArrival = MsecResolutionTimer::difference(now, kFrameMs);
        d.lastSequence = sequence;
        d.writeIndex = slot;
        d.store(slot, payload, now, sequence);
    } else {
        ++d.writeCount;
        if (sequence == d.lastSequence + 1) {
            d.lastSequence = sequence;
            d.writeIndex = slot;
            d.store(slot, payload, now, sequence);
        } else if (sequence <= d.lastSequence) {
            if (d.lastSequence - sequence <= kLateLimit) {
                d.store(slot, payload, now, sequence);
                --d.writeCount;
            }
        } else {
            const unsigned gap = sequence - d.lastSequence;
            if (gap >= unsigned(kResetGap)) {
                d.resetJitter();
                return;
            }
            for (int back = ring(slot - 1); back != d.writeIndex; back = ring(back - 1)) {
                if (d.state[back] == Empty) {
                    d.state[back] = Lost;
                    d.interArrival[back] = -1;
                }
            }
            d.writeCount += int(gap) - 1;
            d.writeIndex = slot;
            d.lastSequence = sequence;
            d.store(slot, payload, now, sequence);
        }
    }
    if (d.writeCount >= kFillFrames) {
        d.updateDesiredDelay();
    }
    if (d.resyncPending) {
        d.readIndex = ring(d.readIndex - d.underrunRun);
        d.readCount -= d.underrunRun;
        d.resyncPending = false;
    }
    for (int back = kAgeOutFrom; back < kAgeOutFrom + kAgeOutCount; ++back) {
        d.state[ring(d.writeIndex - back)] = Empty;
    }
}

bool AudioPlayerOpusDirect::getFromBuffer(QByteArray& payload) {
    Private& d = *d_;
    QMutexLocker locker(&d.lock);
    const Pull result = d.pull(payload);
    // A hold plays a concealed frame on purpose: it counts as delivered.
    d.delivered.set(size_t(d.windowIndex), result != Pull::Missed);
    d.windowIndex = (d.windowIndex + 1) % kLossWindow;
    d.lostCount.store(kLossWindow - int(d.delivered.count()), std::memory_order_relaxed);
    return result == Pull::Found;
}

bool AudioPlayerOpusDirect::doDecode(const char* data, int size, short* out, int maxSamples) {
    if (data == nullptr || size <= 0) {
        // Conceal exactly the one 20 ms frame that is missing.
        return d_->decoder.decode(nullptr, 0, out, std::min(kFrameSamples, maxSamples)) >= 0;
    }
    return d_->decoder.decode(reinterpret_cast<const unsigned char*>(data), size, out,
                              maxSamples) >= 0;
}
