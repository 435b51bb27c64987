#pragma once

#include <QByteArray>
#include <QMetaType>
#include <experimental/optional>

#include "serialization/serializeddata.h"
#include "serialization/smapitypesserialization.h"
#include "smapi/error.h"

namespace Messenger {

// The reply to a service message.
class PostChatServiceMessageResponseData_v1
    : public SerializedData<PostChatServiceMessageResponseData_v1> {
public:
    PostChatServiceMessageResponseData_v1();
    bool isInternalInitialized() const override;

    template <class V>
    using Field = SerializedDataItemDef<V, PostChatServiceMessageResponseData_v1>;

    Field<Error> result{this, "result", "Error"};
    Field<long> senderMessageId{this, "senderMessageId", "MessageId"};
    Field<std::experimental::optional<long>> messageId{this, "messageId", "MessageId"};
    Field<std::experimental::optional<Uuid>> serviceMessageId{this, "serviceMessageId",
                                                              "ServiceMessageId"};
    Field<unsigned int> haveMore{this, "haveMore", "uint32_t"};
};

using PostChatServiceMessageResponseData = PostChatServiceMessageResponseData_v1;

}  // namespace Messenger

Q_DECLARE_METATYPE(Messenger::PostChatServiceMessageResponseData_v1)
