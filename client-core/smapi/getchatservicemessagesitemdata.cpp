#include "getchatservicemessagesitemdata.h"

namespace Messenger {

GetChatServiceMessagesItemData_v1::GetChatServiceMessagesItemData_v1() {
    SerializedDataInternalVersion<GetChatServiceMessagesItemData_v1>::markInitialized(
        GetChatServiceMessagesItemData_v1::internalVersion());
}

bool GetChatServiceMessagesItemData_v1::isInternalInitialized() const {
    return SerializedDataInternalVersion<GetChatServiceMessagesItemData_v1>::initialized;
}

}  // namespace Messenger
