#pragma once

#include <QtGlobal>
#include <type_traits>

namespace Messenger {

// Stores a 64-bit integer read from JSON into a narrower destination, truncated to its
// width, and tells whether the value fits: signed widths must equal their own
// sign-extension, unsigned widths must have no bits above the width; 64-bit widths take the
// bits as they are.
template <typename T>
bool storeInteger(qint64 value, T* destination) {
    static_assert(std::is_integral<T>::value, "integers only");
    *destination = static_cast<T>(value);
    if constexpr (sizeof(T) >= sizeof(qint64)) {
        return true;
    } else if constexpr (std::is_signed<T>::value) {
        return static_cast<qint64>(*destination) == value;
    } else {
        return (static_cast<quint64>(value) >> (8 * sizeof(T))) == 0;
    }
}

}  // namespace Messenger
