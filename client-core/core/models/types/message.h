#pragma once

#include "core/api/messages/types/messagepreviewinfo.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>

#include <memory>

namespace CoreApi {

enum class MessageType : int {
    // A message of another user.
    Incoming = 0,
    // Written on this device.
    Outgoing = 1,
    // The user's own message, written on another device of the account.
    OutgoingFromOtherDevice = 2,
    // A service message, neither incoming nor outgoing.
    Service = 3,
};

enum class MessageDeliveryStatus : int {
    Uploaded = 0,
    // For incoming messages: not read yet.
    Delivered = 1,
    Read = 2,
    Uploading = 3,
    Error = 4,
};

enum class MessageContentState : int {
    Uploading = 0,
    AvailableForDownload = 1,
    Downloading = 2,
    Available = 3,
    Absent = 4,
    Canceled = 5,
    DownloadError = 6,
    AvailableForUpload = 7,
};

// State of a resized copy of an image.
enum class MessageResizeState : int {
    NotDownloaded = 0,
    Downloading = 1,
    Available = 2,
    Failed = 3,
};

}  // namespace CoreApi

// One resized copy of an image message; its position in the message's list is its resize
// number.
struct ResizeInfoInternal {
    qint32 width = 0;
    qint32 height = 0;
    // 0 PNG, 1 JPEG.
    qint8 format = 0;
    // Path of the copy in the container.
    QString path;
    CoreApi::MessageResizeState state = CoreApi::MessageResizeState::NotDownloaded;
    QByteArray downloadUrl;
    qint64 downloadSize = 0;
    // Bytes received so far; in memory only.
    qint64 downloadedSize = 0;
};

// The content of a message. fileMimeType is the MIME type of every message, content or not.
struct ContentFileInfo {
    // Path of the file in the container.
    QString contentFileName;
    // The name shown and sent; empty means the last component of the path.
    QString displayName;
    quint64 contentFileSize = 0;
    QByteArray fileMimeType;
    QByteArray thumbnail;
    // The thumbnail's id in the container; 0 none.
    qint64 thumbnailId = 0;
    // Filled only for image messages.
    QList<ResizeInfoInternal> resizes;
};

// One message, shared through std::shared_ptr between the messages model and the storage's
// readers.
struct _Message {
    // Local message id: the row id of the messages table.
    qint64 id = 0;
    qint64 chatId = 0;
    // The sender's local contact id.
    qint64 contactId = 0;
    QString text;
    // The JSON list of TextEntity.
    QByteArray textEntities;
    CoreApi::MessageType type = CoreApi::MessageType::Incoming;
    QDateTime dateTime;
    QDateTime destructionDateTime;
    QDateTime editedDateTime;
    ContentFileInfo contentFileInfo;
    // Transfer progress in percent.
    qint32 progress = 0;
    quint64 storageFileId = 0;
    quint64 storageFileName = 0;
    quint64 encryptedFileSize = 0;
    quint64 storageDevId = 0;
    QString storageAddr;
    quint16 blocksCount = 0;
    // The sender's own id of the message; own messages use their local id.
    qint64 senderMessageId = 0;
    quint64 senderDevHash = 0;
    QByteArray senderHash;
    // Bit 0: forwarded.
    quint64 attributes = 0;
    // Sender message id of the replied message; 0 no reply, -1 the replied message was deleted.
    qint64 replyMessageId = 0;
    CoreApi::MessageDeliveryStatus deliveryStatus = CoreApi::MessageDeliveryStatus::Uploading;
    CoreApi::MessageContentState contentState = CoreApi::MessageContentState::Absent;
    bool edited = false;
    QByteArray replyMessageSenderHash;
    std::shared_ptr<CoreApi::MessagePreviewInfo> previewInfo;
    // The preview's full image.
    std::shared_ptr<QByteArray> previewImage;
    // -1 until the server gives one.
    qint64 serverMessageId = -1;
    QString downloadUrl;
    // Rebuilt from a push payload (stored pushType above 0).
    bool fromPush = false;
    // Stored pushType equal to 2.
    bool pushType2 = false;
    // The user is mentioned.
    bool mentioned = false;
};

Q_DECLARE_METATYPE(CoreApi::MessageType)
Q_DECLARE_METATYPE(CoreApi::MessageDeliveryStatus)
Q_DECLARE_METATYPE(CoreApi::MessageContentState)
Q_DECLARE_METATYPE(CoreApi::MessageResizeState)
Q_DECLARE_METATYPE(ResizeInfoInternal)
Q_DECLARE_METATYPE(ContentFileInfo)
Q_DECLARE_METATYPE(std::shared_ptr<_Message>)
