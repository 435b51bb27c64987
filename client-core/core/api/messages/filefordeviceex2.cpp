/*
 * Writes and reads the fields of a FileForDeviceEx2 as one flat sequence without a version or
 * total length. FileForDeviceExInternal2 embeds this sequence between its version byte and its
 * queue fields, so a field added, moved or given another width here shifts everything after it in
 * both forms.
 */
#include "filefordeviceex2.h"

#include <QDataStream>

#include "core/utils/boundedstream.h"

namespace CoreApi {
namespace ApiV2 {

using nuvaro::stream::readOrKeep;

QDataStream& operator<<(QDataStream& stream, const FileForDeviceEx2& file) {
    return stream << file.serverMessageId << file.serverChatId << file.downloadId << file.fileSize
                  << file.extraData << file.extraValue << file.senderHash << file.senderDeviceHash
                  << file.senderMessageId << file.storageAddress << file.storageDeviceId
                  << file.extraNumber1 << file.extraNumber2 << file.headerHash
                  << file.dataBlockCount << file.extraCount << file.extraBytes;
}

QDataStream& operator>>(QDataStream& stream, FileForDeviceEx2& file) {
    // The && chain is there for its short circuit: no read runs after a failed one, so later
    // fields are not filled from the wrong bytes. Its value is dropped.
    readOrKeep(stream, file.serverMessageId) && readOrKeep(stream, file.serverChatId) &&
        readOrKeep(stream, file.downloadId) && readOrKeep(stream, file.fileSize) &&
        readOrKeep(stream, file.extraData) && readOrKeep(stream, file.extraValue) &&
        readOrKeep(stream, file.senderHash) && readOrKeep(stream, file.senderDeviceHash) &&
        readOrKeep(stream, file.senderMessageId) && readOrKeep(stream, file.storageAddress) &&
        readOrKeep(stream, file.storageDeviceId) && readOrKeep(stream, file.extraNumber1) &&
        readOrKeep(stream, file.extraNumber2) && readOrKeep(stream, file.headerHash) &&
        readOrKeep(stream, file.dataBlockCount) && readOrKeep(stream, file.extraCount) &&
        readOrKeep(stream, file.extraBytes);
    return stream;
}

}  // namespace ApiV2
}  // namespace CoreApi
