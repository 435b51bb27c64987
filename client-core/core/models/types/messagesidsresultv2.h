#pragma once

#include <QList>
#include <QMetaType>

namespace CoreApi {

// Outcome of a history window request.
enum class GetChatMessagesResult : int {
    Ok = 0,
    // Bad arguments or an unknown anchor message.
    InvalidId = 1,
    NetworkError = 2,
    ChatNotFoundOnServer = 3,
    CancelRequest = 4,
    // The window comes from the local store: the server could not be asked or did not answer.
    ErrorResultFromCache = 5,
    UnknownError = 6,
};

// One window of a chat's history: local message ids, oldest first.
struct MessagesIdsResultV2 {
    GetChatMessagesResult result = GetChatMessagesResult::Ok;
    // The caller's request id; 0 in cancellation answers.
    qint64 requestId = 0;
    // Position of the anchor message in messagesIds; -1 when it is not there.
    qint32 anchorIndex = -1;
    QList<qint64> messagesIds;
    bool haveMoreEarlier = false;
    bool haveMoreLater = false;
};

// Outcome of a first-unread-message request; the message id travels beside it.
enum class ChatFirstUnreadMessageResultV2 : int {
    Found = 0,
    NoUnreadMessage = 1,
    NoChatIdOnServer = 2,
    // Answered from the local store after a failed server request.
    FromCache = 3,
    NotDetermined = 4,
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::GetChatMessagesResult)
Q_DECLARE_METATYPE(CoreApi::MessagesIdsResultV2)
Q_DECLARE_METATYPE(CoreApi::ChatFirstUnreadMessageResultV2)
