#include "postencryptedchatmessagedata.h"

namespace Messenger {

PostEncryptedChatMessageData_v1::PostEncryptedChatMessageData_v1() {
    SerializedDataInternalVersion<PostEncryptedChatMessageData_v1>::markInitialized(
        PostEncryptedChatMessageData_v1::internalVersion());
}

bool PostEncryptedChatMessageData_v1::isInternalInitialized() const {
    return SerializedDataInternalVersion<PostEncryptedChatMessageData_v1>::initialized;
}

PostEncryptedChatMessageData_v2::PostEncryptedChatMessageData_v2() {
    SerializedDataInternalVersion<PostEncryptedChatMessageData_v2>::markInitialized(
        PostEncryptedChatMessageData_v2::internalVersion());
}

quint32 PostEncryptedChatMessageData_v2::internalVersion() const {
    return SerializedDataInternalVersion<PostEncryptedChatMessageData_v2>::derivedVersion(
        PostEncryptedChatMessageData_v1::internalVersion());
}

bool PostEncryptedChatMessageData_v2::isInternalInitialized() const {
    return SerializedDataInternalVersion<PostEncryptedChatMessageData_v2>::initialized;
}

PostEncryptedChatMessageData_v3::PostEncryptedChatMessageData_v3() {
    SerializedDataInternalVersion<PostEncryptedChatMessageData_v3>::markInitialized(
        PostEncryptedChatMessageData_v3::internalVersion());
}

quint32 PostEncryptedChatMessageData_v3::internalVersion() const {
    return SerializedDataInternalVersion<PostEncryptedChatMessageData_v3>::derivedVersion(
        PostEncryptedChatMessageData_v2::internalVersion());
}

bool PostEncryptedChatMessageData_v3::isInternalInitialized() const {
    return SerializedDataInternalVersion<PostEncryptedChatMessageData_v3>::initialized;
}

}  // namespace Messenger
