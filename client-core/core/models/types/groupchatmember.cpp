/*
 * Writes and reads group chat members through QDataStream. The list functions put a count in front
 * of the single-member operators, and both directions must keep the same field order and widths.
 */
#include "groupchatmember.h"

#include <QDataStream>

#include "core/utils/boundedstream.h"

QDataStream& operator<<(QDataStream& out, CoreApi::ChatMemberRole role) {
    return out << static_cast<qint32>(role);
}

QDataStream& operator>>(QDataStream& in, CoreApi::ChatMemberRole& role) {
    qint32 value = 0;
    in >> value;
    role = static_cast<CoreApi::ChatMemberRole>(value);
    return in;
}

// The member's role is a qint8, so it goes out as one byte and not through the 32-bit
// ChatMemberRole operator above.
QDataStream& operator<<(QDataStream& out, const GroupChatMember& member) {
    return out << member.hash << member.role << member.description;
}

QDataStream& operator>>(QDataStream& in, GroupChatMember& member) {
    return in >> member.hash >> member.role >> member.description;
}

namespace groupchatmember {

bool readList(QDataStream& in, QList<GroupChatMember>& members) {
    members.clear();
    quint32 count = 0;
    // Two length words and the role byte at the least.
    if (!nuvaro::stream::readCount(in, count, 9)) {
        return false;
    }
    for (quint32 i = 0; i < count; ++i) {
        GroupChatMember member;
        in >> member;
        // Checked after each member, so a cut payload ends the loop at once and leaves no partial
        // list.
        if (in.status() != QDataStream::Ok) {
            members.clear();
            return false;
        }
        members.append(member);
    }
    return true;
}

void writeList(QDataStream& out, const QList<GroupChatMember>& members) {
    out << quint32(members.size());
    for (const GroupChatMember& member : members) {
        out << member;
    }
}

}  // namespace groupchatmember
