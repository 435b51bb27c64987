#pragma once

#include <QByteArray>
#include <QList>

#include "serialization/serializeddata.h"
#include "smapi/serializedchatservicemessagedata.h"

namespace Messenger {

// The service messages of one chat in a service-message reply.
class SerializedChatServiceMessagesByChatData_v1
    : public SerializedData<SerializedChatServiceMessagesByChatData_v1> {
public:
    SerializedChatServiceMessagesByChatData_v1();
    bool isInternalInitialized() const override;

    template <class V>
    using Field = SerializedDataItemDef<V, SerializedChatServiceMessagesByChatData_v1>;

    Field<long> chatId{this, "chatId", "ChatId"};
    Field<QList<SerializedChatServiceMessageData_v1>> messages{this, "messages",
                                                               "SerializedChatServiceMessageList"};
};

}  // namespace Messenger
