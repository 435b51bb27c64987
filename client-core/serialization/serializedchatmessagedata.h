#pragma once

#include <QByteArray>
#include <QList>
#include <experimental/optional>

#include "serialization/filedata.h"
#include "serialization/serializeddata.h"

namespace Messenger {

// One chat message as the message service stores and delivers it.
class SerializedChatMessageData_v1 : public SerializedData<SerializedChatMessageData_v1> {
public:
    SerializedChatMessageData_v1();
    bool isInternalInitialized() const override;

    template <class V>
    using Field = SerializedDataItemDef<V, SerializedChatMessageData_v1>;

    Field<long> messageId{this, "messageId", "MessageId"};
    Field<long> senderMessageId{this, "senderMessageId", "MessageId"};
    Field<QByteArray> senderId{this, "senderId", "UserId"};
    // Milliseconds since 1970-01-01 UTC.
    Field<long> created{this, "created", "TimeStamp"};
    Field<QByteArray> message{this, "message", "QByteArray"};
    Field<bool> encrypted{this, "encrypted", "bool"};
    // Absent when the message has no files.
    Field<std::experimental::optional<QList<FileData_v1>>> fileList{this, "fileList", "FileList"};
};

class SerializedChatMessageData_v2 : public SerializedChatMessageData_v1 {
public:
    SerializedChatMessageData_v2();
    quint32 internalVersion() const override;
    bool isInternalInitialized() const override;

    // Time of the last change, milliseconds since 1970-01-01 UTC.
    SerializedDataItemDef<long, SerializedChatMessageData_v2> changed{this, "changed", "TimeStamp"};
};

}  // namespace Messenger
