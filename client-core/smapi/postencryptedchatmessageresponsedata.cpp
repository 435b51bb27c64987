#include "postencryptedchatmessageresponsedata.h"

namespace Messenger {

PostEncryptedChatMessageResponseData_v2::PostEncryptedChatMessageResponseData_v2() {
    SerializedDataInternalVersion<PostEncryptedChatMessageResponseData_v2>::markInitialized(
        PostEncryptedChatMessageResponseData_v2::internalVersion());
}

bool PostEncryptedChatMessageResponseData_v2::isInternalInitialized() const {
    return SerializedDataInternalVersion<PostEncryptedChatMessageResponseData_v2>::initialized;
}

}  // namespace Messenger
