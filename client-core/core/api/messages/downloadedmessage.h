#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>
#include <memory>

#include "core/api/messages/messagemetainfo.h"

class QDataStream;

namespace CoreApi {
namespace ApiV2 {

// A received message as the transfer layer hands it to the messages model.
struct DownloadedMessage {
    // Items of the inline message stream, by bit of its presence mask.
    enum InlineItem : quint16 {
        FileNameItem = 0x0001,
        MimeTypeItem = 0x0002,
        SenderHashItem = 0x0004,
        ThumbnailItem = 0x0008,
        DataItem = 0x0010,
        ReceiversItem = 0x0020,
        AttributesItem = 0x0040,
        ChatIdOnServerItem = 0x0080,
        SenderMessageIdItem = 0x0100,
        ChatIdItem = 0x0200,
        ExtraBytesItem = 0x0400,
        PlainFlag = 0x0800,
        PreviewItem = 0x1000,
        SenderDeviceHashItem = 0x2000,
    };

    QByteArray fileName;
    QByteArray mimeType;
    QByteArray senderDisplayName;
    QByteArray thumbnail;
    QByteArray data;
    QList<QByteArray> receivers;
    qint64 attributes = 0;
    qint64 chatIdOnServer = 0;
    qint64 senderMessageId = 0;
    qint64 chatId = 0;
    QByteArray previewId;
    QByteArray previewData;
    MessageMetaInfo metaInfo;
    // Container path of the downloaded content.
    QString contentPath;
    // Carried unchanged; this client never writes it.
    QByteArray extraBytes;
    // The message travelled in plain form.
    bool plain = false;
    // The content was downloaded and decrypted with the message.
    bool bodyDecrypted = false;
    QList<QByteArray> receiversCopy;
    qint64 serverMessageId = 0;
    qint8 flag = 0;
    // Not empty for a service message.
    QString serviceMessageId;
    // Time of the last edit; invalid for a message never edited.
    QDateTime editTime;
    // When it was sent, for a record whose download key is the time of its last change; invalid
    // when the download key is the send time.
    QDateTime sentTime;
    // Rebuilt from a push payload, and that payload's own flag.
    bool fromPush = false;
    bool pushFlag2 = false;
};

// Reads the inline message stream: a 16-bit presence mask, then the items whose bit is set.
// Fields whose bit is clear keep their values; a short or damaged stream stops at the first item
// that cannot be read.
QDataStream& operator>>(QDataStream& stream, DownloadedMessage& message);

}  // namespace ApiV2
}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::ApiV2::DownloadedMessage)
Q_DECLARE_METATYPE(std::shared_ptr<CoreApi::ApiV2::DownloadedMessage>)
