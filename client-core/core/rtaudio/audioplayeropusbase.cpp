/*
 * Turns the packets of a call into one 20 ms frame per pull, leaving the jitter buffer and the
 * decoder to the derived player. An arrival gets a 32-bit number and goes to addDataToBuffer; a
 * pull asks getFromBuffer and has doDecode decode or conceal. The counters shared between threads
 * are relaxed atomics, since no other data is published through them.
 */
#include "core/rtaudio/audioplayeropusbase.h"

#include <QDebug>
#include <algorithm>
#include <limits>

namespace {

// Consecutive missing frames that are concealed; later ones are silent.
constexpr int kConcealedMisses = 4;
// Bytes of one 20 ms packet to bits per second.
constexpr int kBytesToBitrate = 400;
// 10 s of frames between two quality hints.
constexpr unsigned kHintInterval = 500;
// The comparison is strict, so the 26th loss is the first to count.
constexpr int kLossesForDecrease = 25;

}  // namespace

AudioPlayerOpusBase::AudioPlayerOpusBase(QObject* parent) : QObject(parent) {
    highPriority_ = false;
    payload_.reserve(256);
}

AudioPlayerOpusBase::~AudioPlayerOpusBase() = default;

// The requested count is ignored: the caller gets kFrameSamples samples, valid until the next
// pull.
short* AudioPlayerOpusBase::needSamples(int, bool* idle) {
    if (idle != nullptr) {
        *idle = false;
    }
    if (getFromBuffer(payload_)) {
        missCount_.store(0, std::memory_order_relaxed);
        if (!doDecode(payload_.constData(), payload_.size(), decoded_, kDecodeSamples)) {
            qWarning("Opus could not decode data");
        }
        bitrate_.store(payload_.size() * kBytesToBitrate, std::memory_order_relaxed);
    } else {
        const int misses = missCount_.load(std::memory_order_relaxed);
        // Stops at the maximum, because an overflow is undefined and a negative count would start
        // concealment again.
        const int now = misses < std::numeric_limits<int>::max() ? misses + 1 : misses;
        missCount_.store(now, std::memory_order_relaxed);
        if (now > kConcealedMisses) {
            std::fill_n(decoded_, kFrameSamples, short(0));
        } else {
            doDecode(nullptr, 0, decoded_, kDecodeSamples);
        }
    }
    // Muting comes after decoding, so the buffer keeps draining and the decoder keeps its state
    // for when sound returns.
    if (tmpMute_.load(std::memory_order_relaxed)) {
        std::fill_n(decoded_, kFrameSamples, short(0));
    }
    return decoded_;
}

void AudioPlayerOpusBase::addFrameToBuffer(const char* data, int size,
                                           unsigned short frameNumber) {
    const unsigned number = watcher_.computeFrameNumber32(frameNumber);
    addDataToBuffer(data, size, number, number);
}

// The marks are frame numbers, so they are cleared along with the numbering. The temporary mute is
// kept.
void AudioPlayerOpusBase::reset() {
    watcher_.reset();
    bitrate_.store(0, std::memory_order_relaxed);
    missCount_.store(0, std::memory_order_relaxed);
    lastIncreaseMark_ = 0;
    lastDecreaseMark_ = 0;
}

int AudioPlayerOpusBase::getBitrate() {
    return bitrate_.load(std::memory_order_relaxed);
}

void AudioPlayerOpusBase::setTmpMuteMode(bool mute) {
    qDebug() << Q_FUNC_INFO << (mute ? "true" : "false");
    tmpMute_.store(mute, std::memory_order_relaxed);
}

int AudioPlayerOpusBase::getMissCount() const {
    return missCount_.load(std::memory_order_relaxed);
}

// Answering true moves the mark, so asking uses up the hint: with the mark at 1000, the next can
// come at frame 1501.
bool AudioPlayerOpusBase::isNeedDecreaseQuality() {
    const unsigned last = watcher_.lastResult();
    if (getLostCount() > kLossesForDecrease && last > lastDecreaseMark_ + kHintInterval) {
        lastDecreaseMark_ = last;
        return true;
    }
    return false;
}

bool AudioPlayerOpusBase::isNeedIncreaseQuality() {
    const unsigned last = watcher_.lastResult();
    if (getLostCount() == 0 && last > lastIncreaseMark_ + kHintInterval) {
        lastIncreaseMark_ = last;
        return true;
    }
    return false;
}
