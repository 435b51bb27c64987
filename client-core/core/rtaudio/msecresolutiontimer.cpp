/*
 * Cuts the time of day to 32-bit milliseconds and subtracts readings modulo 2^32: from 4294967290
 * (held as -6) to 5 is 11 ms.
 */
#include "core/rtaudio/msecresolutiontimer.h"

#include <sys/time.h>

#include <cstdint>

MsecResolutionTimer::MsecResolutionTimer() : start_(now()) {}

int MsecResolutionTimer::now() {
    timeval time{};
    gettimeofday(&time, nullptr);
    const std::uint64_t msec =
        std::uint64_t(time.tv_sec) * 1000u + std::uint64_t(time.tv_usec) / 1000u;
    return int(std::uint32_t(msec));
}

int MsecResolutionTimer::difference(int later, int earlier) {
    // In unsigned arithmetic a wrapped pair subtracts without overflow.
    return int(std::uint32_t(later) - std::uint32_t(earlier));
}
