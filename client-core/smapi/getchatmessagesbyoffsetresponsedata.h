#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <experimental/optional>

#include "serialization/serializedchatmessagedata.h"
#include "serialization/serializeddata.h"
#include "smapi/error.h"

namespace Messenger {

// The reply of a chat-history fetch.
class GetChatMessagesByOffsetResponseData_v1
    : public SerializedData<GetChatMessagesByOffsetResponseData_v1> {
public:
    GetChatMessagesByOffsetResponseData_v1();
    bool isInternalInitialized() const override;

    template <class V>
    using Field = SerializedDataItemDef<V, GetChatMessagesByOffsetResponseData_v1>;

    Field<Error> result{this, "result", "Error"};
    Field<std::experimental::optional<QList<SerializedChatMessageData_v2>>> serializedMessages{
        this, "serializedMessages", "SerializedChatMessageList"};
    Field<unsigned int> haveMore{this, "haveMore", "uint32_t"};
};

using GetChatMessagesByOffsetResponseData = GetChatMessagesByOffsetResponseData_v1;

}  // namespace Messenger

Q_DECLARE_METATYPE(Messenger::GetChatMessagesByOffsetResponseData_v1)
