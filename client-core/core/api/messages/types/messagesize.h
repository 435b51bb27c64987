#pragma once

#include <QtGlobal>

namespace CoreApi {
namespace ApiV2 {

// Sizes of an outgoing message's blocks.
struct MessageSize {
    // Length of block "1" without its tag: public-header hash, IV and encrypted header.
    qint64 size = 0;
    // Bytes of the attached file that were encrypted into data blocks.
    qint64 fileSize = 0;
    // Number of data blocks.
    qint16 blocksCount = 0;
};

}  // namespace ApiV2
}  // namespace CoreApi
