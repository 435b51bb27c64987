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
        const unsigned result = peek(n);
        rebase(n, result);
        return result;
    }

    // The number n would get now, leaving the watcher as it is.
    unsigned peek(unsigned short n) const {
        const bool armed = highCount_ + (inBand(n) ? 1 : 0) > kArmingCount;
        if (!armed) {
            return unsigned(zone_) * ZoneSize + n;
        }
        const long long last = lastResult_.load(std::memory_order_relaxed);
        const long long zone = last / ZoneSize;
        long long best = zone * ZoneSize + n;
        for (const long long candidate : {best - ZoneSize, best + ZoneSize}) {
            if (candidate >= 0 && distance(candidate, last) < distance(best, last)) {
                best = candidate;
            }
        }
        return unsigned(best);
    }

    // Takes n with the number peek gave it as the newest, wherever that is.
    void rebase(unsigned short n, unsigned result) {
        count(n);
        if (isArmed()) {
            zone_ = int(result / ZoneSize);
        }
        lastWireNumber_ = n;
        lastResult_.store(result, std::memory_order_relaxed);
    }

    // Takes n with the number peek gave it; a number behind the newest leaves the zone and the
    // newest as they are.
    void advance(unsigned short n, unsigned result) {
        if (result > lastResult_.load(std::memory_order_relaxed)) {
            rebase(n, result);
        } else {
            count(n);
        }
    }

    bool isArmed() const { return highCount_ > kArmingCount; }
    // The number returned last; read from any thread.
    unsigned lastResult() const { return lastResult_.load(std::memory_order_relaxed); }
    unsigned short lastWireNumber() const { return lastWireNumber_; }

private:
    static constexpr int kArmingCount = 10;

    static long long distance(long long a, long long b) { return a > b ? a - b : b - a; }
    static bool inBand(unsigned short n) { return n >= BandLow && n <= BandHigh; }
    void count(unsigned short n) {
        if (inBand(n) && highCount_ <= kArmingCount) {
            ++highCount_;
        }
    }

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
