#include "chatuserinfodata.h"

namespace Messenger {

ChatUserInfoData_v1::ChatUserInfoData_v1() {
    SerializedDataInternalVersion<ChatUserInfoData_v1>::markInitialized(
        ChatUserInfoData_v1::internalVersion());
}

bool ChatUserInfoData_v1::isInternalInitialized() const {
    return SerializedDataInternalVersion<ChatUserInfoData_v1>::initialized;
}

ChatUserInfoData_v2::ChatUserInfoData_v2() {
    SerializedDataInternalVersion<ChatUserInfoData_v2>::markInitialized(
        ChatUserInfoData_v2::internalVersion());
}

quint32 ChatUserInfoData_v2::internalVersion() const {
    return SerializedDataInternalVersion<ChatUserInfoData_v2>::derivedVersion(
        ChatUserInfoData_v1::internalVersion());
}

bool ChatUserInfoData_v2::isInternalInitialized() const {
    return SerializedDataInternalVersion<ChatUserInfoData_v2>::initialized;
}

}  // namespace Messenger
