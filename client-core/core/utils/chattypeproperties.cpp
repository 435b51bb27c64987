/*
 * Translates a chat's flags to and from the stored word through one shared bit mapping, so packing
 * and unpacking agree, and derives the chat type from those flags.
 */
#include "chattypeproperties.h"

namespace {

constexpr int kHiddenBit = 11;
constexpr int kLastFlag = 11;
constexpr int kLastFlagBit = 12;

constexpr int bitOfFlag(int flag) {
    return flag == kLastFlag ? kLastFlagBit : flag;
}

}  // namespace

qint64 packChatPropertiesIntoBits(const CoreApi::ChatTypeProperties& properties) {
    qint64 bits = 0;
    for (int flag = 0; flag < CoreApi::ChatTypeProperties::kFlagCount; ++flag) {
        if (properties.flags[size_t(flag)]) {
            bits |= qint64(1) << bitOfFlag(flag);
        }
    }
    // Bit 11 is clear in the result, so code that rewrites a stored word has to carry the hidden
    // mark over itself.
    return bits;
}

void unpackChatPropertiesFromBits(CoreApi::ChatTypeProperties& properties, long long bits) {
    for (int flag = 0; flag < CoreApi::ChatTypeProperties::kFlagCount; ++flag) {
        properties.flags[size_t(flag)] = (bits >> bitOfFlag(flag)) & 1;
    }
}

bool chatHiddenFromBits(long long bits) {
    return (bits >> kHiddenBit) & 1;
}

// The first match wins: flags 1 and 9 together give 3.
int chatTypeFromProperties(const CoreApi::ChatTypeProperties& properties) {
    if (properties.flags[1]) {
        return 3;
    }
    if (properties.flags[10]) {
        return 2;
    }
    if (properties.flags[9]) {
        return 0;
    }
    return 1;
}
