/*
 * Writes the request payload, whose order differs from the struct's declaration order; reordering
 * this chain changes the bytes on the wire.
 */
#include "createorjoinnewgroupchatdata.h"

#include <QDataStream>

QDataStream& operator<<(QDataStream& out, const CreateOrJoinNewGroupChatData& data) {
    return out << data.parentUrl << data.chatPropertiesBits << data.join
               << data.groupChatMembersHashAndDescription << data.referrerUrl
               << data.groupChatName << data.groupChatBigAvatar << data.groupChatSmallAvatar
               << data.creatorDescription;
}
