#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMetaType>

#include "downloadfileinfo.h"

class QDataStream;

struct GetChatMessagesRawResult {
    // One received message, as the message notifications deliver it.
    struct MessageData {
        // The server's id.
        qint64 messageId = -1;
        QByteArray senderHash;
        // The body as the message transfer layer reads it.
        QByteArray serializedMessageData;
        QDateTime timestamp;
        // No notification sets it.
        bool flag = false;
        qint64 senderMessageId = -1;
        bool isSecret = false;
        QByteArray serviceMessageId;
        QList<DownloadFileInfo> files;
    };
};

bool operator==(const GetChatMessagesRawResult::MessageData& a,
                const GetChatMessagesRawResult::MessageData& b);

// The record's own form: messageId, senderHash, serializedMessageData, timestamp, flag,
// senderMessageId. The message notification has an order of its own.
QDataStream& operator>>(QDataStream& in, GetChatMessagesRawResult::MessageData& data);

Q_DECLARE_METATYPE(GetChatMessagesRawResult::MessageData)
