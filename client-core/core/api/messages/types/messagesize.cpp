#include "messagesize.h"

#include <QDataStream>

#include "core/utils/boundedstream.h"

namespace CoreApi {
namespace ApiV2 {

using nuvaro::stream::readOrKeep;

QDataStream& operator<<(QDataStream& stream, const MessageSize& size) {
    return stream << size.fileSize << size.size << size.blocksCount;
}

QDataStream& operator>>(QDataStream& stream, MessageSize& size) {
    readOrKeep(stream, size.fileSize) && readOrKeep(stream, size.size) &&
        readOrKeep(stream, size.blocksCount);
    return stream;
}

QDataStream& operator<<(QDataStream& stream, const FilePackItem& item) {
    return stream << item.id << item.index;
}

QDataStream& operator>>(QDataStream& stream, FilePackItem& item) {
    readOrKeep(stream, item.id) && readOrKeep(stream, item.index);
    return stream;
}

}  // namespace ApiV2
}  // namespace CoreApi
