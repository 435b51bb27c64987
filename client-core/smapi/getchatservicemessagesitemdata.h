#pragma once

#include <QByteArray>

#include "serialization/serializeddata.h"
#include "serialization/smapitypesserialization.h"

namespace Messenger {

// One chat's entry in a service-message fetch.
class GetChatServiceMessagesItemData_v1 : public SerializedData<GetChatServiceMessagesItemData_v1> {
public:
    GetChatServiceMessagesItemData_v1();
    bool isInternalInitialized() const override;

    template <class V>
    using Field = SerializedDataItemDef<V, GetChatServiceMessagesItemData_v1>;

    Field<long> chatId{this, "chatId", "ChatId"};
    // The service message to continue after.
    Field<Uuid> fromMessageId{this, "fromMessageId", "ServiceMessageId"};
};

}  // namespace Messenger
