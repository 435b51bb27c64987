#include "getgroupchatresultparamsv4.h"

#include <QDataStream>
#include <QDateTime>

QDataStream& operator>>(QDataStream& in, GetGroupChatResultParamsV4& params) {
    in >> params.chatName >> params.image;
    groupchatmembers::read(in, params.members);
    QDateTime unused;
    in >> unused >> params.properties;
    return in;
}
