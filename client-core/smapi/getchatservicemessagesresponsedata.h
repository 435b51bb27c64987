#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <experimental/optional>

#include "serialization/serializeddata.h"
#include "smapi/error.h"
#include "smapi/serializedchatservicemessagesbychatdata.h"

namespace Messenger {

// The reply of a service-message fetch.
class GetChatServiceMessagesResponseData_v1
    : public SerializedData<GetChatServiceMessagesResponseData_v1> {
public:
    GetChatServiceMessagesResponseData_v1();
    bool isInternalInitialized() const override;

    template <class V>
    using Field = SerializedDataItemDef<V, GetChatServiceMessagesResponseData_v1>;

    Field<Error> result{this, "result", "Error"};
    Field<std::experimental::optional<QList<SerializedChatServiceMessagesByChatData_v1>>>
        messagesByChat{this, "messagesByChat", "SerializedChatServiceMessagesByChatList"};
};

using GetChatServiceMessagesResponseData = GetChatServiceMessagesResponseData_v1;

}  // namespace Messenger

Q_DECLARE_METATYPE(Messenger::GetChatServiceMessagesResponseData_v1)
