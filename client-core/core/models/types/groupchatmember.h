#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>

#include "core/models/types/chat.h"

class QDataStream;

// A member of a group chat as group-chat service payloads carry it.
struct GroupChatMember {
    QByteArray hash;
    // Bit 0 administrator, bit 1 invitation accepted, bit 2 muted.
    qint8 role = 0;
    QByteArray description;

    bool operator==(const GroupChatMember& other) const {
        return hash == other.hash && role == other.role && description == other.description;
    }
};

// A signed 32-bit integer.
QDataStream& operator<<(QDataStream& out, CoreApi::ChatMemberRole role);
QDataStream& operator>>(QDataStream& in, CoreApi::ChatMemberRole& role);

// Hash, role byte, description.
QDataStream& operator<<(QDataStream& out, const GroupChatMember& member);
QDataStream& operator>>(QDataStream& in, GroupChatMember& member);

namespace groupchatmember {
// A u32 count, then the members. The count is checked against the bytes left before anything is
// reserved; false (and an empty list) when the bytes are cut or damaged.
bool readList(QDataStream& in, QList<GroupChatMember>& members);
void writeList(QDataStream& out, const QList<GroupChatMember>& members);
}  // namespace groupchatmember

Q_DECLARE_METATYPE(GroupChatMember)
