#include "chatinfoparams.h"

#include <QDataStream>

QDataStream& operator>>(QDataStream& in, ChatInfoParams& params) {
    in >> params.chatName >> params.image;
    groupchatmembers::read(in, params.members);
    // The server's date-time is not kept: the chats model stamps the chat itself.
    QDateTime unused;
    in >> unused >> params.properties >> params.parentUrl >> params.referrer;
    return in;
}
