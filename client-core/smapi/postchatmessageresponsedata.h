#pragma once

#include <QByteArray>
#include <QMetaType>
#include <experimental/optional>

#include "serialization/serializeddata.h"
#include "smapi/error.h"

namespace Messenger {

// The reply to a chat message.
class PostChatMessageResponseData_v1 : public SerializedData<PostChatMessageResponseData_v1> {
public:
    PostChatMessageResponseData_v1();
    bool isInternalInitialized() const override;

    template <class V>
    using Field = SerializedDataItemDef<V, PostChatMessageResponseData_v1>;

    Field<Error> result{this, "result", "Error"};
    Field<long> senderMessageId{this, "senderMessageId", "MessageId"};
    // The number the service gave the stored message.
    Field<std::experimental::optional<long>> messageId{this, "messageId", "MessageId"};
};

class PostChatMessageResponseData_v2 : public PostChatMessageResponseData_v1 {
public:
    PostChatMessageResponseData_v2();
    quint32 internalVersion() const override;
    bool isInternalInitialized() const override;

    template <class V>
    using Field = SerializedDataItemDef<V, PostChatMessageResponseData_v2>;

    Field<std::experimental::optional<long>> created{this, "created", "TimeStamp"};
};

using PostChatMessageResponseData = PostChatMessageResponseData_v2;

}  // namespace Messenger

Q_DECLARE_METATYPE(Messenger::PostChatMessageResponseData_v2)
