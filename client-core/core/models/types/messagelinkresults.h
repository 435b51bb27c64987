#pragma once

#include <QMetaType>

namespace CoreApi {

// Instant view of a message's link preview.
enum class IVForMessageResult : int {
    Success = 0,
    NoPreview = 1,
    RequestFailed = 2,
};

// The chat behind the link of a message.
enum class MessageMiniBubbleInfoResult : int {
    Success = 0,
    // No message text, or no request could be made.
    NoRequest = 1,
    RequestFailed = 2,
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::IVForMessageResult)
Q_DECLARE_METATYPE(CoreApi::MessageMiniBubbleInfoResult)
