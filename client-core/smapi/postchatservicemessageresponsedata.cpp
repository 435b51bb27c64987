#include "postchatservicemessageresponsedata.h"

namespace Messenger {

PostChatServiceMessageResponseData_v1::PostChatServiceMessageResponseData_v1() {
    SerializedDataInternalVersion<PostChatServiceMessageResponseData_v1>::markInitialized(
        PostChatServiceMessageResponseData_v1::internalVersion());
}

bool PostChatServiceMessageResponseData_v1::isInternalInitialized() const {
    return SerializedDataInternalVersion<PostChatServiceMessageResponseData_v1>::initialized;
}

}  // namespace Messenger
