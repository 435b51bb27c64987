#include "messagedownloadattributes.h"

#include <QDataStream>

#include "core/utils/boundedstream.h"

namespace CoreApi {
namespace ApiV2 {

using nuvaro::stream::readOrKeep;

QDataStream& operator<<(QDataStream& stream, const MessageDownloadAttributes& a) {
    return stream << qint8(1) << a.fileName << a.mimeType << a.senderDisplayName << a.thumbnail
                  << a.data << a.attributes << a.chatIdOnServer << a.senderMessageId << a.chatId;
}

QDataStream& operator>>(QDataStream& stream, MessageDownloadAttributes& a) {
    qint8 version = 0;
    readOrKeep(stream, version) && readOrKeep(stream, a.fileName) &&
        readOrKeep(stream, a.mimeType) && readOrKeep(stream, a.senderDisplayName) &&
        readOrKeep(stream, a.thumbnail) && readOrKeep(stream, a.data) &&
        readOrKeep(stream, a.attributes) && readOrKeep(stream, a.chatIdOnServer) &&
        readOrKeep(stream, a.senderMessageId) && readOrKeep(stream, a.chatId);
    return stream;
}

}  // namespace ApiV2
}  // namespace CoreApi
