#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

// CityHash 1.1, the one copy the whole project uses.
namespace city {

// first = low 64-bit word, second = high 64-bit word.
using uint128 = std::pair<uint64_t, uint64_t>;

uint32_t CityHash32(const char* s, size_t len);
uint64_t CityHash64(const char* s, size_t len);
uint128 CityHash128(const char* s, size_t len);
// CityHash's own 128-to-64 fold.
uint64_t Hash128to64(const uint128& x);

}  // namespace city
