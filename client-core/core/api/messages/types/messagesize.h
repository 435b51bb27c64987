#pragma once

#include <QtGlobal>

class QDataStream;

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

// fileSize, size, blocksCount; no version byte.
QDataStream& operator<<(QDataStream& stream, const MessageSize& size);
QDataStream& operator>>(QDataStream& stream, MessageSize& size);

// One file of a message pack: the message and the index of the file.
struct FilePackItem {
    qint64 id = 0;
    qint8 index = 0;
};

QDataStream& operator<<(QDataStream& stream, const FilePackItem& item);
QDataStream& operator>>(QDataStream& stream, FilePackItem& item);

}  // namespace ApiV2
}  // namespace CoreApi
