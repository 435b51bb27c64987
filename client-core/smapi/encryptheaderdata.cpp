#include "encryptheaderdata.h"

namespace Messenger {

EncryptHeaderData_v1::EncryptHeaderData_v1() {
    SerializedDataInternalVersion<EncryptHeaderData_v1>::markInitialized(
        EncryptHeaderData_v1::internalVersion());
}

bool EncryptHeaderData_v1::isInternalInitialized() const {
    return SerializedDataInternalVersion<EncryptHeaderData_v1>::initialized;
}

}  // namespace Messenger
