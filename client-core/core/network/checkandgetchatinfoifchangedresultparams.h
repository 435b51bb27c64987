#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>

#include "groupchatmemberinfo.h"

class QDataStream;

// The parts of a chat that differ from what the client holds. Which are valid follows from the
// presence byte that comes with it: 0x01 small avatar, 0x02 name, 0x04 members, 0x08 closed.
struct CheckAndGetChatInfoIfChangedResultParams {
    static constexpr quint8 kSmallAvatar = 0x01;
    static constexpr quint8 kName = 0x02;
    static constexpr quint8 kMembers = 0x04;
    static constexpr quint8 kClosed = 0x08;

    // UTF-8.
    QByteArray chatName;
    QByteArray smallAvatar;
    QList<GroupChatMemberInfo> members;
    // The chat is closed for the user who asked.
    bool closed = false;

    // Reads the items the presence byte announces, in wire order: small avatar, name, members.
    void read(QDataStream& in, quint8 fieldPresence);
};

Q_DECLARE_METATYPE(CheckAndGetChatInfoIfChangedResultParams)
