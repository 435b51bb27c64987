#pragma once

#include <QMetaType>
#include <memory>

#include "core/api/messages/types/cachedcertificatesinfo.h"
#include "core/api/messages/types/messagedestinationinfo.h"
#include "core/api/messages/types/messageuploadattributes.h"

namespace CoreApi {
namespace ApiV2 {

// One outgoing message; always held by std::shared_ptr, since the queues, the transfer layer and
// the encryption task share one instance.
struct PendingUpload {
    MessageUploadAttributes attributes;
    MessageDestinationInfo destination;
    // Recipient certificates and the key material of the public header made for them.
    CachedCertificatesInfo certificatesInfo;
};

}  // namespace ApiV2
}  // namespace CoreApi

Q_DECLARE_METATYPE(std::shared_ptr<CoreApi::ApiV2::PendingUpload>)
