#pragma once

#include <atomic>

// Rebuilds a sender's 32-bit frame counter from the low bits that travel on the wire: the result
// is zone x zone size + n. The watcher arms after more than 10 numbers just below the top of the
// zone (the band) and stays armed until `reset`; before that no zone change happens. Once armed,
// each number takes the zone that puts it nearest the last result, so the counter steps into
// the next zone at the wrap while a late frame from before the wrap keeps its old zone.
template <unsigned ZoneSize, unsigned BandLow, unsigned BandHigh>
class BasicCrossZoneFrameNumberWatcher {
public:
    void reset() {
        zone_ = 0;
        highCount_ = 0;
        lastWireNumber_ = 0;
        lastResult_.store(0, std::memory_order_relaxed);
    }

    unsigned computeFrameNumber32(unsigned short n) {
        if (n >= BandLow && n <= BandHigh && highCount_ <= kArmingCount) {
            ++highCount_;
        }
        unsigned result = unsigned(zone_) * ZoneSize + n;
        if (isArmed()) {
            const long long last = lastResult_.load(std::memory_order_relaxed);
            const long long zone = last / ZoneSize;
            long long best = zone * ZoneSize + n;
            for (const long long candidate : {best - ZoneSize, best + ZoneSize}) {
                if (candidate >= 0 && distance(candidate, last) < distance(best, last)) {
                    best = candidate;
                }
            }
            result = unsigned(best);
            zone_ = int(best / ZoneSize);
        }
        lastWireNumber_ = n;
        lastResult_.store(result, std::memory_order_relaxed);
        return result;
    }

    bool isArmed() const { return highCount_ > kArmingCount; }
    // The number returned last; read from any thread.
    unsigned lastResult() const { return lastResult_.load(std::memory_order_relaxed); }
    unsigned short lastWireNumber() const { return lastWireNumber_; }

private:
    static constexpr int kArmingCount = 10;

    static long long distance(long long a, long long b) { return a > b ? a - b : b - a; }

    int zone_ = 0;
    int highCount_ = 0;
    unsigned short lastWireNumber_ = 0;
    std::atomic<unsigned> lastResult_{0};
};

// The 15-bit numbers of one-to-one voice datagrams; the players use this one.
class CrossZoneFrameNumberWatcher : public BasicCrossZoneFrameNumberWatcher<32768, 32001, 32759> {};

// Whole 16-bit counters.
class CrossZoneFrameNumberWatcher16bit
    : public BasicCrossZoneFrameNumberWatcher<65536, 65001, 65499> {};
