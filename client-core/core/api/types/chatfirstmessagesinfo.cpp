#include "chatfirstmessagesinfo.h"

#include <QDataStream>

QDataStream& operator<<(QDataStream& out, const ChatFirstMessagesInfo& info) {
    return out << info.chatId << info.firstMessageId << info.firstServiceMessageId;
}

QDataStream& operator>>(QDataStream& in, ChatFirstMessagesInfo& info) {
    return in >> info.chatId >> info.firstMessageId >> info.firstServiceMessageId;
}
