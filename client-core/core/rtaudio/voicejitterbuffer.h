#pragma once

#include <QByteArray>
#include <QMutex>
#include <atomic>
#include <vector>

// The jitter buffer of the call voice players: a ring of 1000 slots indexed by sequence number,
// pulled with an adaptive delay of 6 to 80 frames. It holds one frame when it runs short, skips
// one or two when it runs long (at most once every 26 frames), starts over after a jump of 32 or
// more and moves back after a run of underruns. Arrival (network side) and pull (playback thread)
// both run under `mutex()`, which the caller holds; slots are preallocated and a payload longer
// than a slot is stored as lost.
class VoiceJitterBuffer {
public:
    static constexpr int kSlotCount = 1000;

    enum class Pull { Found, Held, Missed };

    explicit VoiceJitterBuffer(int slotPayloadBytes);

    QMutex& mutex() { return mutex_; }

    // Under the mutex: stores one frame that arrived at `nowMs` (MsecResolutionTimer readings).
    void arrive(const char* data, int size, unsigned sequence, int nowMs);
    // Under the mutex: the frame due now, copied into `payload` when Found.
    Pull pull(QByteArray& payload);
    // Under the mutex: back to filling, as after a large gap. Slot contents stay.
    void resetJitter();
    // Under the mutex; takes effect at the next computation of the desired delay.
    void setMinDelay(bool minimal) { minDelay_ = minimal; }
    // Under the mutex: frames between the newest arrival and the pull position; 0 while filling.
    int currentDelay() const;
    // Any thread.
    int desiredDelay() const { return desiredDelay_.load(std::memory_order_relaxed); }

private:
    void store(int slot, const char* data, int size, int now, unsigned number);
    void updateDesiredDelay();
    void copyOut(int slot, QByteArray& payload) const;
    static int ring(int index);

    const int slotPayloadBytes_;
    QMutex mutex_;
    int readIndex_ = -1;
    int writeIndex_ = -1;
    bool minDelay_ = false;
    unsigned lastSequence_ = ~0u;
    int lastArrival_ = 0;
    bool resyncPending_ = false;
    bool buffering_ = true;
    int writeCount_ = 0;
    int readCount_ = 0;
    int underrunRun_ = 0;
    int adjustMark_ = 0;
    // Written under the mutex, read without it.
    std::atomic<int> desiredDelay_;
    // The slots, one array per field so that the delay scan reads 4 KB, not the payloads.
    std::vector<char> payloads_;
    std::vector<int> size_;
    std::vector<int> state_;
    std::vector<int> arrival_;
    std::vector<int> interArrival_;
    std::vector<unsigned> sequence_;
};
