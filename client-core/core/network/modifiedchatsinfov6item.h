#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMetaType>

class QDataStream;

// One changed chat of the modified-chats answer, version 6.
struct ModifiedChatsInfoV6Item {
    // The chat's server id.
    qint64 chatId = 0;
    // The user's own read pointer: the id of the last message read.
    qint64 lastReadMessageId = 0;
    qint32 unreadMessageCount = 0;
    // Carried along; the client gives them no meaning.
    bool unnamedFlag1 = false;
    bool unnamedFlag2 = false;
    // The chat's history horizon.
    qint64 firstMessageId = 0;
    // UTF-8 text, carried along.
    QByteArray unnamedText;
    // Latin-1 text.
    QByteArray firstServiceMessageId;
    // 0 when the chat has no message.
    qint64 lastMessageId = 0;
    // As serializedMessageData of a message notification.
    QByteArray lastMessageData;
    // When the chat last changed, also the send time of its last message.
    QDateTime modifiedTimestamp;
    bool lastMessageIsSecret = false;
    QByteArray lastMessageSenderHash;
    qint64 lastMessageSenderMessageId = 0;
    // When not empty, a list of file records that the message transfer layer reads.
    QByteArray lastMessageFiles;
    qint32 unreadMentionCount = 0;
    QList<qint64> unreadMentionMessageIds;
};

// The members in order; the list count is bounded by the bytes left.
QDataStream& operator>>(QDataStream& in, ModifiedChatsInfoV6Item& item);

Q_DECLARE_METATYPE(ModifiedChatsInfoV6Item)
Q_DECLARE_METATYPE(QList<ModifiedChatsInfoV6Item>)
