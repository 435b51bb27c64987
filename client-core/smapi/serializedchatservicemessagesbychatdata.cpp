#include "serializedchatservicemessagesbychatdata.h"

namespace Messenger {

SerializedChatServiceMessagesByChatData_v1::SerializedChatServiceMessagesByChatData_v1() {
    SerializedDataInternalVersion<SerializedChatServiceMessagesByChatData_v1>::markInitialized(
        SerializedChatServiceMessagesByChatData_v1::internalVersion());
}

bool SerializedChatServiceMessagesByChatData_v1::isInternalInitialized() const {
    return SerializedDataInternalVersion<SerializedChatServiceMessagesByChatData_v1>::initialized;
}

}  // namespace Messenger
