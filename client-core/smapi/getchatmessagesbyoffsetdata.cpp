#include "getchatmessagesbyoffsetdata.h"

namespace Messenger {

GetChatMessagesByOffsetData_v1::GetChatMessagesByOffsetData_v1() {
    SerializedDataInternalVersion<GetChatMessagesByOffsetData_v1>::markInitialized(
        GetChatMessagesByOffsetData_v1::internalVersion());
}

bool GetChatMessagesByOffsetData_v1::isInternalInitialized() const {
    return SerializedDataInternalVersion<GetChatMessagesByOffsetData_v1>::initialized;
}

}  // namespace Messenger
