#pragma once

#include "core/components/corecomponent.h"

namespace CoreApi {
namespace ApiV2 {

// The message transfer layer as the messages model sees it.
class MessageSendReceiverApiInterface : public CoreComponent {
    Q_OBJECT
public:
    // Outcome of an upload or download operation; 0 is success.
    enum Result : int {
        Success = 0,
        // No certificate could take part in the message's public header.
        CertificatesFailed = 3,
        // Encrypting the message's headers or its file failed, or the container is gone.
        ProcessingFailed = 5,
    };
    Q_ENUM(Result)

    explicit MessageSendReceiverApiInterface(bool dropQueuedCalls)
        : CoreComponent(dropQueuedCalls) {}
    ~MessageSendReceiverApiInterface() override = default;
};

}  // namespace ApiV2
}  // namespace CoreApi
