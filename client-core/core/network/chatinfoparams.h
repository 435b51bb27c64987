#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>

#include "groupchatmemberinfo.h"

class QDataStream;

// What the server knows of a chat, from the chat-information block of the chat-info answers.
struct ChatInfoParams {
    QString chatName;
    // The chat's avatar.
    QByteArray image;
    QList<GroupChatMemberInfo> members;
    qint64 properties = 0;
    QByteArray parentUrl;
    QByteArray referrer;
    // Not on the wire: the chats model fills it.
    QDateTime creationDateTime;
    bool temporary = false;
};

// The block: name, image, members, a date-time that is dropped, properties, parent URL,
// referrer.
QDataStream& operator>>(QDataStream& in, ChatInfoParams& params);

Q_DECLARE_METATYPE(ChatInfoParams)
