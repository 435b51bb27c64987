#include "groupchatmemberwithrole.h"

#include <QDataStream>

QDataStream& operator<<(QDataStream& out, const GroupChatMemberWithRole& m) {
    return out << m.value1 << m.value2 << m.value3;
}

QDataStream& operator>>(QDataStream& in, GroupChatMemberWithRole& m) {
    return in >> m.value1 >> m.value2 >> m.value3;
}
