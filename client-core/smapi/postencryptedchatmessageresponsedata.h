#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <experimental/optional>

#include "serialization/serializeddata.h"
#include "smapi/error.h"

namespace Messenger {

// The reply to an encrypted chat message. Despite its name the first class of its family:
// it is written with data version 1.
class PostEncryptedChatMessageResponseData_v2
    : public SerializedData<PostEncryptedChatMessageResponseData_v2> {
public:
    PostEncryptedChatMessageResponseData_v2();
    bool isInternalInitialized() const override;

    template <class V>
    using Field = SerializedDataItemDef<V, PostEncryptedChatMessageResponseData_v2>;

    Field<Error> result{this, "result", "Error"};
    Field<long> senderMessageId{this, "senderMessageId", "MessageId"};
    Field<std::experimental::optional<long>> messageId{this, "messageId", "MessageId"};
    // The recipients' current certificates when the service refused the message.
    Field<std::experimental::optional<QList<QByteArray>>> certificates{this, "certificates",
                                                                       "QByteArrayList"};
    Field<std::experimental::optional<long>> created{this, "created", "TimeStamp"};
};

using PostEncryptedChatMessageResponseData = PostEncryptedChatMessageResponseData_v2;

}  // namespace Messenger

Q_DECLARE_METATYPE(Messenger::PostEncryptedChatMessageResponseData_v2)
