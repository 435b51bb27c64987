#include "serializedchatmessagedata.h"

namespace Messenger {

SerializedChatMessageData_v1::SerializedChatMessageData_v1() {
    SerializedDataInternalVersion<SerializedChatMessageData_v1>::markInitialized(
        SerializedChatMessageData_v1::internalVersion());
}

bool SerializedChatMessageData_v1::isInternalInitialized() const {
    return SerializedDataInternalVersion<SerializedChatMessageData_v1>::initialized;
}

SerializedChatMessageData_v2::SerializedChatMessageData_v2() {
    SerializedDataInternalVersion<SerializedChatMessageData_v2>::markInitialized(
        SerializedChatMessageData_v2::internalVersion());
}

quint32 SerializedChatMessageData_v2::internalVersion() const {
    return SerializedDataInternalVersion<SerializedChatMessageData_v2>::derivedVersion(
        SerializedChatMessageData_v1::internalVersion());
}

bool SerializedChatMessageData_v2::isInternalInitialized() const {
    return SerializedDataInternalVersion<SerializedChatMessageData_v2>::initialized;
}

}  // namespace Messenger
