#pragma once

#include <QByteArray>
#include <QList>
#include <experimental/optional>

#include "serialization/filedata.h"
#include "serialization/serializeddata.h"
#include "serialization/smapitypesserialization.h"

namespace Messenger {

// One stored service message.
class SerializedChatServiceMessageData_v1
    : public SerializedData<SerializedChatServiceMessageData_v1> {
public:
    SerializedChatServiceMessageData_v1();
    bool isInternalInitialized() const override;

    template <class V>
    using Field = SerializedDataItemDef<V, SerializedChatServiceMessageData_v1>;

    Field<Uuid> messageId{this, "messageId", "ServiceMessageId"};
    Field<long> textMessageId{this, "textMessageId", "MessageId"};
    Field<QByteArray> senderId{this, "senderId", "UserId"};
    Field<long> senderMessageId{this, "senderMessageId", "MessageId"};
    Field<long> created{this, "created", "TimeStamp"};
    Field<QByteArray> message{this, "message", "QByteArray"};
    Field<bool> encrypted{this, "encrypted", "bool"};
    Field<std::experimental::optional<QList<FileData_v1>>> fileList{this, "fileList", "FileList"};
};

}  // namespace Messenger
