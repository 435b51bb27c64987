#pragma once

// Plain entry points to CityHash 1.1 for the VFS's page checksums.

#include <cstdint>

extern "C" {

// CityHash128 of `len` bytes; out[0] = low 64-bit word, out[1] = high 64-bit word.
void CityHash128(const char* s, uint32_t len, uint64_t out[2]);

uint64_t Uint128Low64(const uint64_t value[2]);
uint64_t Uint128High64(const uint64_t value[2]);

// CityHash128 folded to 64 bits by CityHash's own Hash128to64. Not CityHash64 itself, which
// hashes differently; the VFS does not use it.
uint64_t CityHash128Folded64(const char* s, uint32_t len);

}  // extern "C"
