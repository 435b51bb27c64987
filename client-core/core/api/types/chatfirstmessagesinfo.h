#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

class QDataStream;

// One chat's history horizon: the first message and the first service message the device may
// read. chatId is the server chat id when the horizon comes from or goes to the server, the
// local chat id in what the chats storage reports after an import.
struct ChatFirstMessagesInfo {
    qint64 chatId = 0;
    qint64 firstMessageId = 0;
    QString firstServiceMessageId;
};

// chatId, firstMessageId, firstServiceMessageId, as the front end carries a horizon.
QDataStream& operator<<(QDataStream& out, const ChatFirstMessagesInfo& info);
QDataStream& operator>>(QDataStream& in, ChatFirstMessagesInfo& info);

Q_DECLARE_METATYPE(ChatFirstMessagesInfo)
Q_DECLARE_METATYPE(QList<ChatFirstMessagesInfo>)
