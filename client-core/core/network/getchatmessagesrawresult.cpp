#include "getchatmessagesrawresult.h"

#include <QDataStream>

bool operator==(const GetChatMessagesRawResult::MessageData& a,
                const GetChatMessagesRawResult::MessageData& b) {
    return a.messageId == b.messageId && a.senderHash == b.senderHash &&
           a.serializedMessageData == b.serializedMessageData && a.timestamp == b.timestamp &&
           a.flag == b.flag && a.senderMessageId == b.senderMessageId && a.isSecret == b.isSecret &&
           a.serviceMessageId == b.serviceMessageId && a.files == b.files;
}

QDataStream& operator>>(QDataStream& in, GetChatMessagesRawResult::MessageData& data) {
    return in >> data.messageId >> data.senderHash >> data.serializedMessageData >>
           data.timestamp >> data.flag >> data.senderMessageId;
}
