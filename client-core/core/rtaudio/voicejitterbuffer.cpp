/*
 * Smooths frames that arrive at uneven times into one answer per pull. arrive files a frame under
 * its sequence number modulo the ring size and derives the wanted delay from the spacing of
 * arrivals; pull steps through the slots and steers its distance to the newest frame towards that
 * delay. writeCount_ and readCount_ shadow the two ring indices without wrapping, so their
 * difference is the buffered distance, and code that moves an index must move its counter by the
 * same amount.
 */
#include "core/rtaudio/voicejitterbuffer.h"

#include <algorithm>
#include <cstring>

#include "core/rtaudio/msecresolutiontimer.h"

namespace {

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

// Lost marks a slot passed over by a sequence jump or hit by an oversized payload; pull treats it
// like Empty, and a late arrival can still make it Full.
enum SlotState : int { Empty = 0, Full = 1, Lost = 2 };

}  // namespace

VoiceJitterBuffer::VoiceJitterBuffer(int slotPayloadBytes)
    : slotPayloadBytes_(slotPayloadBytes),
      desiredDelay_(kInitialDelay),
      payloads_(size_t(kSlotCount) * size_t(slotPayloadBytes)),
      size_(kSlotCount, 0),
      state_(kSlotCount, Empty),
      arrival_(kSlotCount, 0),
      interArrival_(kSlotCount, -1),
      sequence_(kSlotCount, 0) {}

// The C++ remainder keeps the sign, so index -3 stays -3 after the modulo and becomes 997.
int VoiceJitterBuffer::ring(int index) {
    index %= kSlotCount;
    return index < 0 ? index + kSlotCount : index;
}

void VoiceJitterBuffer::resetJitter() {
    readIndex_ = -1;
    writeIndex_ = -1;
    lastSequence_ = ~0u;
    desiredDelay_.store(kInitialDelay, std::memory_order_relaxed);
    buffering_ = true;
    resyncPending_ = false;
    writeCount_ = 0;
    readCount_ = 0;
    underrunRun_ = 0;
    adjustMark_ = 0;
}

int VoiceJitterBuffer::currentDelay() const {
    return buffering_ ? 0 : std::max(writeCount_ - readCount_, 0);
}

void VoiceJitterBuffer::store(int slot, const char* data, int size, int now, unsigned number) {
    if (size > slotPayloadBytes_) {
        // Nothing is written past a slot: the frame counts as lost.
        state_[slot] = Lost;
        size_[slot] = 0;
    } else {
        if (size > 0) {
            std::memcpy(payloads_.data() + size_t(slot) * size_t(slotPayloadBytes_), data,
                        size_t(size));
        }
        size_[slot] = std::max(size, 0);
        state_[slot] = Full;
    }
    arrival_[slot] = now;
    // Measured between arrivals in the order they come, late frames included, so lastArrival_ may
    // be updated only after this.
    interArrival_[slot] = MsecResolutionTimer::difference(now, lastArrival_);
    sequence_[slot] = number;
    lastArrival_ = now;
}

void VoiceJitterBuffer::updateDesiredDelay() {
    // Starting from 0, so unmeasured (-1) slots never count. A plain loop, so that the compiler
    // scans the 4 KB with vector instructions on every arrival.
    int largest = 0;
    for (const int time : interArrival_) {
        largest = std::max(largest, time);
    }
    largest = std::min(largest, kDelayCap * kFrameMs);
    // Rounds up to whole frames: 130 ms gives (130 + 19) / 20 = 7, while 50 ms gives 3 and is
    // raised to the floor.
    int delay = (largest + kFrameMs - 1) / kFrameMs;
    delay = std::max(delay, minDelay_ ? kMinDelayFloor : kDelayFloor);
    desiredDelay_.store(delay, std::memory_order_relaxed);
}

void VoiceJitterBuffer::copyOut(int slot, QByteArray& payload) const {
    payload.resize(size_[slot]);
    if (size_[slot] > 0) {
        std::memcpy(payload.data(), payloads_.data() + size_t(slot) * size_t(slotPayloadBytes_),
                    size_t(size_[slot]));
    }
}

void VoiceJitterBuffer::arrive(const char* data, int size, unsigned sequence, int now) {
    const int slot = int(sequence % unsigned(kSlotCount));
    if (writeCount_ == 0) {
        writeCount_ = 1;
        // So that the first inter-arrival time is one frame.
        lastArrival_ = MsecResolutionTimer::difference(now, kFrameMs);
        lastSequence_ = sequence;
        writeIndex_ = slot;
        store(slot, data, size, now, sequence);
    } else {
        ++writeCount_;
        if (sequence == lastSequence_ + 1) {
            lastSequence_ = sequence;
            writeIndex_ = slot;
            store(slot, data, size, now, sequence);
        } else if (sequence <= lastSequence_) {
            if (lastSequence_ - sequence <= kLateLimit) {
                store(slot, data, size, now, sequence);
                // A late frame fills a slot already counted when a newer one arrived, so the
                // increment above is taken back.
                --writeCount_;
            }
        } else {
            const unsigned gap = sequence - lastSequence_;
            if (gap >= unsigned(kResetGap)) {
                // The frame that shows the jump is not stored; filling starts with the arrival
                // after it.
                resetJitter();
                return;
            }
            for (int back = ring(slot - 1); back != writeIndex_; back = ring(back - 1)) {
                if (state_[back] == Empty) {
                    state_[back] = Lost;
                    interArrival_[back] = -1;
                }
            }
            // After 100, sequence 104 marks the empty slots of 101 to 103 Lost and adds 3 here to
            // the 1 above, matching the four slots the write index moves.
            writeCount_ += int(gap) - 1;
            writeIndex_ = slot;
            lastSequence_ = sequence;
            store(slot, data, size, now, sequence);
        }
    }
    if (writeCount_ >= kFillFrames) {
        updateDesiredDelay();
    }
    if (resyncPending_) {
        // Goes back over the slots that pull stepped through during the underruns, so that frames
        // delayed by a stall can still be played.
        readIndex_ = ring(readIndex_ - underrunRun_);
        readCount_ -= underrunRun_;
        resyncPending_ = false;
    }
    // Between resets one arrival moves the write index by at most 31 slots, so a sweep of 32
    // leaves no holes. Slots must be Empty before the ring comes round, or the gap loop above
    // would take an old frame for a new one.
    for (int back = kAgeOutFrom; back < kAgeOutFrom + kAgeOutCount; ++back) {
        state_[ring(writeIndex_ - back)] = Empty;
    }
}

VoiceJitterBuffer::Pull VoiceJitterBuffer::pull(QByteArray& payload) {
    const int delay = desiredDelay_.load(std::memory_order_relaxed);
    if (buffering_) {
        if (writeCount_ < kFillFrames) {
            return Pull::Missed;
        }
        buffering_ = false;
        // One slot further back than the delay, because the index is advanced before a slot is
        // read.
        readIndex_ = ring(writeIndex_ - delay - 1);
        readCount_ = writeCount_ - delay - 1;
        // Only the `delay` newest slots are kept.
        for (int back = delay; back < kSlotCount; ++back) {
            state_[ring(writeIndex_ - back)] = Empty;
        }
    }
    if (readCount_ > writeCount_) {
        if (++underrunRun_ > kUnderrunsBeforeResync) {
            resyncPending_ = true;
        }
        readIndex_ = ring(readIndex_ + 1);
        ++readCount_;
        return Pull::Missed;
    }
    underrunRun_ = 0;
    const int available = writeCount_ - readCount_;
    if (available < delay && readCount_ - adjustMark_ > kAdjustInterval) {
        // Neither index nor count moves, so the distance grows by one frame as arrivals go on.
        adjustMark_ = readCount_;
        return Pull::Held;
    }
    const int previousReadCount = readCount_;
    readIndex_ = ring(readIndex_ + 1);
    ++readCount_;
    if (available > delay && readCount_ - adjustMark_ > kAdjustInterval) {
        const int distance = ring(writeIndex_ - readIndex_);
        const int step = distance > delay + kDoubleSkipMargin ? 2 : 1;
        const int candidate = ring(readIndex_ + step);
        // Without a frame at the candidate, the due slot is used and the skip can be tried again
        // at the next pull, since adjustMark_ is unchanged.
        if (state_[candidate] == Full) {
            readIndex_ = candidate;
            readCount_ = previousReadCount + 1 + step;
            adjustMark_ = readCount_;
            copyOut(candidate, payload);
            return Pull::Found;
        }
    }
    if (state_[readIndex_] == Full) {
        copyOut(readIndex_, payload);
        return Pull::Found;
    }
    return Pull::Missed;
}
