#include "postchatmessageresponsedata.h"

namespace Messenger {

PostChatMessageResponseData_v1::PostChatMessageResponseData_v1() {
    SerializedDataInternalVersion<PostChatMessageResponseData_v1>::markInitialized(
        PostChatMessageResponseData_v1::internalVersion());
}

bool PostChatMessageResponseData_v1::isInternalInitialized() const {
    return SerializedDataInternalVersion<PostChatMessageResponseData_v1>::initialized;
}

PostChatMessageResponseData_v2::PostChatMessageResponseData_v2() {
    SerializedDataInternalVersion<PostChatMessageResponseData_v2>::markInitialized(
        PostChatMessageResponseData_v2::internalVersion());
}

quint32 PostChatMessageResponseData_v2::internalVersion() const {
    return SerializedDataInternalVersion<PostChatMessageResponseData_v2>::derivedVersion(
        PostChatMessageResponseData_v1::internalVersion());
}

bool PostChatMessageResponseData_v2::isInternalInitialized() const {
    return SerializedDataInternalVersion<PostChatMessageResponseData_v2>::initialized;
}

}  // namespace Messenger
