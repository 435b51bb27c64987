#include "pendingupload.h"

namespace CoreApi {
namespace ApiV2 {

bool PendingUpload::toUserOwnDevices() const {
    return !attributes.groupChat && destination.receivers.size() == 1 &&
           destination.receivers.first() == destination.senderHash;
}

void PendingUpload::markCertsUpdateNeeded() {
    certificatesInfo.certsUpdateNeeded = attributes.groupChat || !toUserOwnDevices();
}

}  // namespace ApiV2
}  // namespace CoreApi
