#include "messageuploadattributes.h"

#include <QDataStream>

#include "core/utils/boundedstream.h"

namespace CoreApi {
namespace ApiV2 {

using nuvaro::stream::readOrKeep;

QDataStream& operator<<(QDataStream& stream, const MessageUploadAttributes& a) {
    return stream << qint8(1) << a.fileName << a.mimeType << a.senderDisplayName << a.thumbnail
                  << a.data << a.attributes << a.chatIdOnServer << a.senderMessageId << a.chatId
                  << a.previewId << a.previewData << a.encrypted << a.previewUrl << a.groupChat;
}

QDataStream& operator>>(QDataStream& stream, MessageUploadAttributes& a) {
    // Every version so far has one layout: the version byte is read and not used.
    qint8 version = 0;
    readOrKeep(stream, version) && readOrKeep(stream, a.fileName) &&
        readOrKeep(stream, a.mimeType) && readOrKeep(stream, a.senderDisplayName) &&
        readOrKeep(stream, a.thumbnail) && readOrKeep(stream, a.data) &&
        readOrKeep(stream, a.attributes) && readOrKeep(stream, a.chatIdOnServer) &&
        readOrKeep(stream, a.senderMessageId) && readOrKeep(stream, a.chatId) &&
        readOrKeep(stream, a.previewId) && readOrKeep(stream, a.previewData) &&
        readOrKeep(stream, a.encrypted) && readOrKeep(stream, a.previewUrl) &&
        readOrKeep(stream, a.groupChat);
    return stream;
}

}  // namespace ApiV2
}  // namespace CoreApi
