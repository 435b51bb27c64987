#include "postchatmessagedata.h"

namespace Messenger {

PostChatMessageData_v1::PostChatMessageData_v1() {
    SerializedDataInternalVersion<PostChatMessageData_v1>::markInitialized(
        PostChatMessageData_v1::internalVersion());
}

bool PostChatMessageData_v1::isInternalInitialized() const {
    return SerializedDataInternalVersion<PostChatMessageData_v1>::initialized;
}

PostChatMessageData_v2::PostChatMessageData_v2() {
    SerializedDataInternalVersion<PostChatMessageData_v2>::markInitialized(
        PostChatMessageData_v2::internalVersion());
}

quint32 PostChatMessageData_v2::internalVersion() const {
    return SerializedDataInternalVersion<PostChatMessageData_v2>::derivedVersion(
        PostChatMessageData_v1::internalVersion());
}

bool PostChatMessageData_v2::isInternalInitialized() const {
    return SerializedDataInternalVersion<PostChatMessageData_v2>::initialized;
}

PostChatMessageData_v3::PostChatMessageData_v3() {
    SerializedDataInternalVersion<PostChatMessageData_v3>::markInitialized(
        PostChatMessageData_v3::internalVersion());
}

quint32 PostChatMessageData_v3::internalVersion() const {
    return SerializedDataInternalVersion<PostChatMessageData_v3>::derivedVersion(
        PostChatMessageData_v2::internalVersion());
}

bool PostChatMessageData_v3::isInternalInitialized() const {
    return SerializedDataInternalVersion<PostChatMessageData_v3>::initialized;
}

}  // namespace Messenger
