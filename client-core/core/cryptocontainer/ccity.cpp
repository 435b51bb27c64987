/*
 * Wraps CityHash in C linkage, passing each 128-bit value as two 64-bit words, low word first, so
 * callers need no C++ hash type.
 */
#include "ccity.h"

#include "core/utils/cityhash.h"

extern "C" {

void CityHash128(const char* s, uint32_t len, uint64_t out[2]) {
    const city::uint128 h = city::CityHash128(s, len);
    out[0] = h.first;
    out[1] = h.second;
}

uint64_t Uint128Low64(const uint64_t value[2]) {
    return value[0];
}

uint64_t Uint128High64(const uint64_t value[2]) {
    return value[1];
}

uint64_t CityHash128Folded64(const char* s, uint32_t len) {
    return city::Hash128to64(city::CityHash128(s, len));
}

}  // extern "C"
