#pragma once

#include <QByteArray>

#include "serialization/serializeddata.h"

namespace Messenger {

// The parameters of a chat-history fetch; they travel in the request path.
class GetChatMessagesByOffsetData_v1 : public SerializedData<GetChatMessagesByOffsetData_v1> {
public:
    GetChatMessagesByOffsetData_v1();
    bool isInternalInitialized() const override;

    template <class V>
    using Field = SerializedDataItemDef<V, GetChatMessagesByOffsetData_v1>;

    Field<long> chatId{this, "chatId", "ChatId"};
    Field<long> fromMessageId{this, "fromMessageId", "MessageId"};
    Field<int> offset{this, "offset", "int"};
    Field<unsigned int> count{this, "count", "uint32_t"};
    Field<long> horizon{this, "horizon", "MessageId"};
};

}  // namespace Messenger
