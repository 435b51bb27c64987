#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>

#include "groupchatmemberinfo.h"

class QDataStream;

// A group chat as the full chat-info answer gives it.
struct GetGroupChatResultParamsV4 {
    // UTF-8.
    QByteArray chatName;
    QByteArray image;
    QList<GroupChatMemberInfo> members;
    qint64 properties = 0;
};

// Name, image, members, a date-time that is dropped, properties.
QDataStream& operator>>(QDataStream& in, GetGroupChatResultParamsV4& params);

Q_DECLARE_METATYPE(GetGroupChatResultParamsV4)
