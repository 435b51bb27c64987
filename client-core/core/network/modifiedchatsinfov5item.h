#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMetaType>

class QDataStream;

// One changed chat of the modified-chats answer, version 5: version 6 without the first
// service message id. No request of the client asks for it.
struct ModifiedChatsInfoV5Item {
    qint64 chatId = 0;
    qint64 lastReadMessageId = 0;
    qint32 unreadMessageCount = 0;
    bool unnamedFlag1 = false;
    bool unnamedFlag2 = false;
    qint64 firstMessageId = 0;
    QByteArray unnamedText;
    qint64 lastMessageId = 0;
    QByteArray lastMessageData;
    QDateTime modifiedTimestamp;
    bool lastMessageIsSecret = false;
    QByteArray lastMessageSenderHash;
    qint64 lastMessageSenderMessageId = 0;
    QByteArray lastMessageFiles;
    qint32 unreadMentionCount = 0;
    QList<qint64> unreadMentionMessageIds;
};

// The members in order; the list count is bounded by the bytes left.
QDataStream& operator>>(QDataStream& in, ModifiedChatsInfoV5Item& item);

Q_DECLARE_METATYPE(ModifiedChatsInfoV5Item)
Q_DECLARE_METATYPE(QList<ModifiedChatsInfoV5Item>)
