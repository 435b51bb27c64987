/*
 * Prints the outcome of reading a message to a debug stream by its enumerator name.
 */
#include "parseresult.h"

#include <QDebug>

namespace CoreApi {
namespace ApiV2 {

QDebug operator<<(QDebug debug, ParseResult result) {
    switch (result) {
        case ResultSuccess:
            return debug << "ResultSuccess";
        case ResultHashFailed:
            return debug << "ResultHashFailed";
        case ResultParseFailed:
            return debug << "ResultParseFailed";
        case ResultIOFailed:
            return debug << "ResultIOFailed";
        case ResultBodyNotExist:
            return debug << "ResultBodyNotExist";
        case ResultUnencryptedHeaderNeedLoaded:
            return debug << "ResultUnencryptedHeaderNeedLoaded";
    }
    // Reached only by a number cast to the enumeration. With no default label, the compiler can
    // warn about a new enumerator that lacks a case.
    return debug;
}

}  // namespace ApiV2
}  // namespace CoreApi
