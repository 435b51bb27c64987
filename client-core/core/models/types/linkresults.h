#pragma once

#include <QMetaType>
#include <QString>

namespace CoreApi {

// The instant view of a link.
enum class IVForUrlResult : int {
    Success = 0,
    Failed = 1,
};

// The instant view of the link a comments chat was opened for.
enum class IVForCommentsChatResult : int {
    Success = 0,
    // The chat's referrer cannot be read.
    NoReferrer = 1,
    // The referrer points at no message, or lacks the link.
    NotMessageReferrer = 2,
    RequestFailed = 3,
};

enum class ProcessUrlResult : int {
    Success = 0,
};

enum class ProcessUrlForMessageResult : int {
    Success = 0,
    NoPreview = 1,
    RequestFailed = 2,
};

enum class ChatByUrlCommentsCountResult : int {
    Success = 0,
};

// A link prepared for the user interface.
struct ProcessUrlInfo {
    QString url;
    QString resolvedUrl;
    // The instant-view kind of the link.
    int kind = 0;
    // The internal URL type of the resolved URL; only filled for kind 2.
    int internalUrlType = 0;
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::IVForUrlResult)
Q_DECLARE_METATYPE(CoreApi::IVForCommentsChatResult)
Q_DECLARE_METATYPE(CoreApi::ProcessUrlResult)
Q_DECLARE_METATYPE(CoreApi::ProcessUrlForMessageResult)
Q_DECLARE_METATYPE(CoreApi::ChatByUrlCommentsCountResult)
Q_DECLARE_METATYPE(CoreApi::ProcessUrlInfo)
