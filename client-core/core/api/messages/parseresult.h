#pragma once

#include <QMetaType>

class QDebug;

namespace CoreApi {
namespace ApiV2 {

// The outcome of reading a downloaded message.
enum ParseResult : int {
    // Headers parsed; the body, if any, joined.
    ResultSuccess = 0,
    // A hash or a GCM tag did not match, or block file 0 could not be opened.
    ResultHashFailed = 1,
    // A header is malformed or names none of the own keys.
    ResultParseFailed = 2,
    // Reading a block file, or creating or writing the output file, failed, or the join stopped.
    ResultIOFailed = 3,
    ResultBodyNotExist = 4,
    // The public header (block 0) must be downloaded first.
    ResultUnencryptedHeaderNeedLoaded = 5,
};

// Writes the value's name; nothing for a value outside the enumeration.
QDebug operator<<(QDebug debug, ParseResult result);

}  // namespace ApiV2
}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::ApiV2::ParseResult)
