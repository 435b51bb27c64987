#include "getchatservicemessagesresponsedata.h"

namespace Messenger {

GetChatServiceMessagesResponseData_v1::GetChatServiceMessagesResponseData_v1() {
    SerializedDataInternalVersion<GetChatServiceMessagesResponseData_v1>::markInitialized(
        GetChatServiceMessagesResponseData_v1::internalVersion());
}

bool GetChatServiceMessagesResponseData_v1::isInternalInitialized() const {
    return SerializedDataInternalVersion<GetChatServiceMessagesResponseData_v1>::initialized;
}

}  // namespace Messenger
