#include "modifiedchatsinfov6item.h"

#include <QDataStream>

#include "core/utils/boundedstream.h"

QDataStream& operator>>(QDataStream& in, ModifiedChatsInfoV6Item& item) {
    in >> item.chatId >> item.lastReadMessageId >> item.unreadMessageCount >> item.unnamedFlag1 >>
        item.unnamedFlag2 >> item.firstMessageId >> item.unnamedText >>
        item.firstServiceMessageId >> item.lastMessageId >> item.lastMessageData >>
        item.modifiedTimestamp >> item.lastMessageIsSecret >> item.lastMessageSenderHash >>
        item.lastMessageSenderMessageId >> item.lastMessageFiles >> item.unreadMentionCount;
    nuvaro::stream::readList(in, item.unreadMentionMessageIds);
    return in;
}
