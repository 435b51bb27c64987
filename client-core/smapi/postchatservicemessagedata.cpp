#include "postchatservicemessagedata.h"

namespace Messenger {

PostChatServiceMessageData_v1::PostChatServiceMessageData_v1() {
    SerializedDataInternalVersion<PostChatServiceMessageData_v1>::markInitialized(
        PostChatServiceMessageData_v1::internalVersion());
}

bool PostChatServiceMessageData_v1::isInternalInitialized() const {
    return SerializedDataInternalVersion<PostChatServiceMessageData_v1>::initialized;
}

PostChatServiceMessageData_v2::PostChatServiceMessageData_v2() {
    SerializedDataInternalVersion<PostChatServiceMessageData_v2>::markInitialized(
        PostChatServiceMessageData_v2::internalVersion());
}

quint32 PostChatServiceMessageData_v2::internalVersion() const {
    return SerializedDataInternalVersion<PostChatServiceMessageData_v2>::derivedVersion(
        PostChatServiceMessageData_v1::internalVersion());
}

bool PostChatServiceMessageData_v2::isInternalInitialized() const {
    return SerializedDataInternalVersion<PostChatServiceMessageData_v2>::initialized;
}

}  // namespace Messenger
