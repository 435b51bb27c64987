#include "getchatservicemessagesdata.h"

namespace Messenger {

GetChatServiceMessagesData_v1::GetChatServiceMessagesData_v1() {
    SerializedDataInternalVersion<GetChatServiceMessagesData_v1>::markInitialized(
        GetChatServiceMessagesData_v1::internalVersion());
}

bool GetChatServiceMessagesData_v1::isInternalInitialized() const {
    return SerializedDataInternalVersion<GetChatServiceMessagesData_v1>::initialized;
}

}  // namespace Messenger
