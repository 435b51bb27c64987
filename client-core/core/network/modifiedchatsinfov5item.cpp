#include "modifiedchatsinfov5item.h"

#include <QDataStream>

#include "core/utils/boundedstream.h"

QDataStream& operator>>(QDataStream& in, ModifiedChatsInfoV5Item& item) {
    in >> item.chatId >> item.lastReadMessageId >> item.unreadMessageCount >> item.unnamedFlag1 >>
        item.unnamedFlag2 >> item.firstMessageId >> item.unnamedText >> item.lastMessageId >>
        item.lastMessageData >> item.modifiedTimestamp >> item.lastMessageIsSecret >>
        item.lastMessageSenderHash >> item.lastMessageSenderMessageId >> item.lastMessageFiles >>
        item.unreadMentionCount;
    nuvaro::stream::readList(in, item.unreadMentionMessageIds);
    return in;
}
