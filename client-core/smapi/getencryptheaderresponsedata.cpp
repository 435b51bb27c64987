#include "getencryptheaderresponsedata.h"

namespace Messenger {

GetEncryptHeaderResponseData_v1::GetEncryptHeaderResponseData_v1() {
    SerializedDataInternalVersion<GetEncryptHeaderResponseData_v1>::markInitialized(
        GetEncryptHeaderResponseData_v1::internalVersion());
}

bool GetEncryptHeaderResponseData_v1::isInternalInitialized() const {
    return SerializedDataInternalVersion<GetEncryptHeaderResponseData_v1>::initialized;
}

}  // namespace Messenger
