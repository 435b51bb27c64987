#pragma once

#include <QByteArray>
#include <QList>
#include <experimental/optional>

#include "serialization/filedata.h"
#include "serialization/serializeddata.h"

namespace Messenger {

// A service message posted to a chat.
class PostChatServiceMessageData_v1 : public SerializedData<PostChatServiceMessageData_v1> {
public:
    PostChatServiceMessageData_v1();
    bool isInternalInitialized() const override;

    template <class V>
    using Field = SerializedDataItemDef<V, PostChatServiceMessageData_v1>;

    Field<long> chatId{this, "chatId", "ChatId"};
    Field<long> senderMessageId{this, "senderMessageId", "MessageId"};
    Field<bool> encrypted{this, "encrypted", "bool"};
    Field<QByteArray> message{this, "message", "QByteArray"};
    Field<QByteArray> serviceData{this, "serviceData", "QByteArray"};
    Field<bool> silent{this, "silent", "bool"};
    Field<std::experimental::optional<QList<FileData_v1>>> fileList{this, "fileList", "FileList"};
};

class PostChatServiceMessageData_v2 : public PostChatServiceMessageData_v1 {
public:
    PostChatServiceMessageData_v2();
    quint32 internalVersion() const override;
    bool isInternalInitialized() const override;

    template <class V>
    using Field = SerializedDataItemDef<V, PostChatServiceMessageData_v2>;

    Field<QList<QByteArray>> mentionList{this, "mentionList", "UserIdList"};
};

}  // namespace Messenger
