#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>

class QDataStream;

// One member of a group chat as the chat answers list it.
struct GroupChatMemberInfo {
    QByteArray loginHash;
    // CoreApi::ChatMemberRole numbering: 0 administrator, 1 member.
    qint32 role = 1;
    // The member accepted the invitation.
    bool accepted = false;
    bool muted = false;
    // UTF-8.
    QByteArray description;

    bool operator==(const GroupChatMemberInfo& other) const;
};

// One entry: login hash, flag byte (bit 0 administrator, bit 1 accepted, bit 2 muted),
// description.
QDataStream& operator>>(QDataStream& in, GroupChatMemberInfo& member);

namespace groupchatmembers {
// Reads an i32 count and up to that many entries. A count of 0 or less reads no entry; a count
// larger than the entries the bytes hold ends the list at the last whole entry (the stream then
// reports the short read). False when the list was cut.
bool read(QDataStream& in, QList<GroupChatMemberInfo>& members);
}  // namespace groupchatmembers

Q_DECLARE_METATYPE(GroupChatMemberInfo)
