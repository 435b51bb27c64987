#include "serializedchatservicemessagedata.h"

namespace Messenger {

SerializedChatServiceMessageData_v1::SerializedChatServiceMessageData_v1() {
    SerializedDataInternalVersion<SerializedChatServiceMessageData_v1>::markInitialized(
        SerializedChatServiceMessageData_v1::internalVersion());
}

bool SerializedChatServiceMessageData_v1::isInternalInitialized() const {
    return SerializedDataInternalVersion<SerializedChatServiceMessageData_v1>::initialized;
}

}  // namespace Messenger
