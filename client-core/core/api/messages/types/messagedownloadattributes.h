#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>

class QDataStream;

namespace CoreApi {
namespace ApiV2 {

// Attributes of an incoming message, read from its encrypted header. A default-constructed
// record stands for no attributes.
struct MessageDownloadAttributes {
    QByteArray fileName;
    QByteArray mimeType;
    QByteArray senderDisplayName;
    QByteArray thumbnail;
    QByteArray data;
    // Login hashes of the recipients.
    QList<QByteArray> receivers;
    qint64 attributes = 0;
    // Filled from the download record, not from the header.
    qint64 chatIdOnServer = 0;
    qint64 senderMessageId = 0;
    qint64 chatId = 0;
    QByteArray previewId;
    QByteArray previewData;
};

// Version 1: the five byte arrays, then attributes, chatIdOnServer, senderMessageId, chatId.
// receivers and the preview are not in the stream form.
QDataStream& operator<<(QDataStream& stream, const MessageDownloadAttributes& attributes);
QDataStream& operator>>(QDataStream& stream, MessageDownloadAttributes& attributes);

}  // namespace ApiV2
}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::ApiV2::MessageDownloadAttributes)
