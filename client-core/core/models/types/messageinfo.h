#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>

#include "message.h"

namespace CoreApi {

// A message's record as the chats facade hands it on.
struct MessageInfo {
    qint64 id = 0;
    qint64 contactId = 0;
    qint64 chatId = 0;
    // Local id of the replied message; 0 none or not known here, -1 the replied message was
    // deleted.
    qint64 replyId = 0;
    QString text;
    QByteArray textEntities;
    QDateTime dateTime;
    bool forwarded = false;
    // Neither a single nor a private chat.
    bool group = false;
    MessageType type = MessageType::Incoming;
    qint32 reserved1 = 0;
    qint32 reserved2 = 0;
    MessageDeliveryStatus deliveryStatus = MessageDeliveryStatus::Uploading;
    MessageContentState contentState = MessageContentState::Absent;
    qint32 progress = 0;
    QString contentFileName;
    quint64 contentFileSize = 0;
    bool fromPush = false;
    bool pushType2 = false;
    bool mentioned = false;
};

// One resized copy of an image message.
struct ResizeInfo {
    qint32 width = 0;
    qint32 height = 0;
    // 0 PNG, 1 JPEG.
    qint32 format = 0;
    QString path;
    MessageResizeState state = MessageResizeState::NotDownloaded;
    qint64 receivedBytes = 0;
    qint64 downloadSize = 0;
};

// The outcome for one message of removing messages for everyone.
struct MessageRemoveResultStruct {
    enum Result : qint32 {
        Removed = 0,
        // No such message in the chat.
        NotInChat = 2,
        // The storage or the edit failed.
        Failed = 3,
    };
    qint64 messageId = 0;
    qint32 result = Removed;
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::MessageInfo)
Q_DECLARE_METATYPE(CoreApi::ResizeInfo)
Q_DECLARE_METATYPE(CoreApi::MessageRemoveResultStruct)
Q_DECLARE_METATYPE(QList<CoreApi::MessageRemoveResultStruct>)
