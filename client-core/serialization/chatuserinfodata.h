#pragma once

#include <QByteArray>
#include <QList>
#include <experimental/optional>

#include "serialization/serializedchatmessagedata.h"
#include "serialization/serializeddata.h"
#include "serialization/smapitypesserialization.h"

namespace Messenger {

// The state of one chat for the signed-in user.
class ChatUserInfoData_v1 : public SerializedData<ChatUserInfoData_v1> {
public:
    ChatUserInfoData_v1();
    bool isInternalInitialized() const override;

    template <class V>
    using Field = SerializedDataItemDef<V, ChatUserInfoData_v1>;

    Field<long> chatId{this, "chatId", "ChatId"};
    Field<long> changed{this, "changed", "TimeStamp"};
    Field<long> unreadMessageCount{this, "unreadMessageCount", "int64_t"};
    // The newest messages of the chat.
    Field<std::experimental::optional<QList<SerializedChatMessageData_v2>>> lastMessages{
        this, "lastMessages", "SerializedChatMessageList"};
    Field<long> firstMessageId{this, "firstMessageId", "MessageId"};
    Field<Uuid> firstServiceMessageId{this, "firstServiceMessageId", "ServiceMessageId"};
    Field<Uuid> lastServiceMessageId{this, "lastServiceMessageId", "ServiceMessageId"};
    Field<long> lastReadMessageId{this, "lastReadMessageId", "MessageId"};
    Field<long> maxReadMessageId{this, "maxReadMessageId", "MessageId"};
    // The user who goes with maxReadMessageId.
    Field<QByteArray> maxReadMessageUserId{this, "maxReadMessageUserId", "UserId"};
};

class ChatUserInfoData_v2 : public ChatUserInfoData_v1 {
public:
    ChatUserInfoData_v2();
    quint32 internalVersion() const override;
    bool isInternalInitialized() const override;

    SerializedDataItemDef<bool, ChatUserInfoData_v2> muted{this, "muted", "bool"};
};

// The current version, under the name the rest of the core uses.
using ChatUserInfoData = ChatUserInfoData_v2;

}  // namespace Messenger
