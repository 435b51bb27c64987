#include "getchatmessagesbyoffsetresponsedata.h"

namespace Messenger {

GetChatMessagesByOffsetResponseData_v1::GetChatMessagesByOffsetResponseData_v1() {
    SerializedDataInternalVersion<GetChatMessagesByOffsetResponseData_v1>::markInitialized(
        GetChatMessagesByOffsetResponseData_v1::internalVersion());
}

bool GetChatMessagesByOffsetResponseData_v1::isInternalInitialized() const {
    return SerializedDataInternalVersion<GetChatMessagesByOffsetResponseData_v1>::initialized;
}

}  // namespace Messenger
