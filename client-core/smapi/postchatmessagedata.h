#pragma once

#include <QByteArray>
#include <QList>
#include <experimental/optional>

#include "serialization/filedata.h"
#include "serialization/serializeddata.h"

namespace Messenger {

// A chat message sent without end-to-end encryption.
class PostChatMessageData_v1 : public SerializedData<PostChatMessageData_v1> {
public:
    PostChatMessageData_v1();
    bool isInternalInitialized() const override;

    template <class V>
    using Field = SerializedDataItemDef<V, PostChatMessageData_v1>;

    Field<long> chatId{this, "chatId", "ChatId"};
    // The sender's own number for the message; the reply carries it back.
    Field<long> senderMessageId{this, "senderMessageId", "MessageId"};
    Field<QByteArray> data{this, "data", "QByteArray"};
    Field<std::experimental::optional<QList<FileData_v1>>> fileList{this, "fileList", "FileList"};
};

class PostChatMessageData_v2 : public PostChatMessageData_v1 {
public:
    PostChatMessageData_v2();
    quint32 internalVersion() const override;
    bool isInternalInitialized() const override;

    template <class V>
    using Field = SerializedDataItemDef<V, PostChatMessageData_v2>;

    // The message that this one replaces.
    Field<std::experimental::optional<long>> editMessageId{this, "editMessageId", "MessageId"};
};

class PostChatMessageData_v3 : public PostChatMessageData_v2 {
public:
    PostChatMessageData_v3();
    quint32 internalVersion() const override;
    bool isInternalInitialized() const override;

    template <class V>
    using Field = SerializedDataItemDef<V, PostChatMessageData_v3>;

    // User ids mentioned in the text.
    Field<QList<QByteArray>> mentionList{this, "mentionList", "UserIdList"};
};

}  // namespace Messenger
