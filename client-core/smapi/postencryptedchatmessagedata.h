#pragma once

#include <QByteArray>
#include <QList>
#include <experimental/optional>

#include "serialization/filedata.h"
#include "serialization/serializeddata.h"
#include "smapi/encryptheaderdata.h"

namespace Messenger {

// An end-to-end encrypted chat message.
class PostEncryptedChatMessageData_v1 : public SerializedData<PostEncryptedChatMessageData_v1> {
public:
    PostEncryptedChatMessageData_v1();
    bool isInternalInitialized() const override;

    template <class V>
    using Field = SerializedDataItemDef<V, PostEncryptedChatMessageData_v1>;

    Field<long> chatId{this, "chatId", "ChatId"};
    Field<long> senderMessageId{this, "senderMessageId", "MessageId"};
    Field<QByteArray> encryptedData{this, "encryptedData", "QByteArray"};
    // Hash over the recipient certificates the body was encrypted for.
    Field<long> certificateListHash{this, "certificateListHash", "CertificateListHash"};
    Field<std::experimental::optional<EncryptHeaderData_v1>> encryptHeader{this, "encryptHeader",
                                                                           "EncryptHeaderData"};
    Field<std::experimental::optional<QList<FileData_v1>>> fileList{this, "fileList", "FileList"};
};

class PostEncryptedChatMessageData_v2 : public PostEncryptedChatMessageData_v1 {
public:
    PostEncryptedChatMessageData_v2();
    quint32 internalVersion() const override;
    bool isInternalInitialized() const override;

    template <class V>
    using Field = SerializedDataItemDef<V, PostEncryptedChatMessageData_v2>;

    Field<std::experimental::optional<long>> editMessageId{this, "editMessageId", "MessageId"};
};

class PostEncryptedChatMessageData_v3 : public PostEncryptedChatMessageData_v2 {
public:
    PostEncryptedChatMessageData_v3();
    quint32 internalVersion() const override;
    bool isInternalInitialized() const override;

    template <class V>
    using Field = SerializedDataItemDef<V, PostEncryptedChatMessageData_v3>;

    Field<QList<QByteArray>> mentionList{this, "mentionList", "UserIdList"};
};

}  // namespace Messenger
