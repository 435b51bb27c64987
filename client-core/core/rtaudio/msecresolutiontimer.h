#pragma once

// A millisecond clock for timing packet arrivals. Readings are the time of day in milliseconds cut
// to 32 bits, so they wrap; only differences of two readings mean anything.
class MsecResolutionTimer {
public:
    MsecResolutionTimer();

    static int now();
    // Milliseconds from `earlier` to `later`; right across the wrap of the readings, as long as
    // the two are less than 2^31 ms apart.
    static int difference(int later, int earlier);

    // The reading taken at construction, and the time since then.
    int start() const { return start_; }
    int elapsed() const { return difference(now(), start_); }

private:
    int start_;
};
