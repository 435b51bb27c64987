#include "groupchatmemberinfo.h"

#include <QDataStream>

bool GroupChatMemberInfo::operator==(const GroupChatMemberInfo& other) const {
    return loginHash == other.loginHash && role == other.role && accepted == other.accepted &&
           muted == other.muted && description == other.description;
}

QDataStream& operator>>(QDataStream& in, GroupChatMemberInfo& member) {
    qint8 flags = 0;
    in >> member.loginHash >> flags >> member.description;
    member.role = (flags & 0x01) ? 0 : 1;
    member.accepted = (flags & 0x02) != 0;
    member.muted = (flags & 0x04) != 0;
    return in;
}

namespace groupchatmembers {

bool read(QDataStream& in, QList<GroupChatMemberInfo>& members) {
    members.clear();
    qint32 count = 0;
    in >> count;
    // Entries are read one by one and nothing is reserved: a huge count costs only the bytes
    // that are really there.
    for (qint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        GroupChatMemberInfo member;
        in >> member;
        if (in.status() != QDataStream::Ok) {
            return false;
        }
        members.append(member);
    }
    return in.status() == QDataStream::Ok;
}

}  // namespace groupchatmembers
