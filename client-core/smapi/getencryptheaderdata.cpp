#include "getencryptheaderdata.h"

namespace Messenger {

GetEncryptHeaderData_v1::GetEncryptHeaderData_v1() {
    SerializedDataInternalVersion<GetEncryptHeaderData_v1>::markInitialized(
        GetEncryptHeaderData_v1::internalVersion());
}

bool GetEncryptHeaderData_v1::isInternalInitialized() const {
    return SerializedDataInternalVersion<GetEncryptHeaderData_v1>::initialized;
}

}  // namespace Messenger
