#pragma once

#include <QByteArray>

class QDataStream;

// A group chat member with a role in an older form of the protocol; no operation of the client
// sends or receives it. Members are named by their position.
struct GroupChatMemberWithRole {
    QByteArray value1;
    qint32 value2 = 0;
    bool value3 = false;
};

QDataStream& operator<<(QDataStream& out, const GroupChatMemberWithRole& member);
QDataStream& operator>>(QDataStream& in, GroupChatMemberWithRole& member);
