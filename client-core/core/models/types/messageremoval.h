#pragma once

#include <QMetaType>
#include <QString>

namespace CoreApi {

// Declared with the chats facade.
enum class MessageMimeType : int;

// The answer to a batch removal; each message's own result travels beside it.
enum class RemoveChatMessagesResult : int {
    // The messages model answered; see the per-message results.
    Ok = 0,
    InvalidChatId = 1,
    // More ids than one request may carry.
    TooManyMessages = 2,
};

// A message search: by text, or by kind when the text is empty.
struct SearchFilter {
    QString searchText;
    MessageMimeType messageType{};
};

enum class StartResizeDownloadingResult : int {
    Ok = 0,
    InvalidId = 1,
    InvalidResizeNumber = 2,
    // The message is no image.
    NotImage = 3,
    UnknownError = 4,
};

enum class PreviewImageResult : int {
    Ok = 0,
    // The message is unknown or has no link preview.
    NoPreview = 1,
    NoImageAddress = 2,
    // Refused address, network error, time-out, oversized body or bytes that are no image.
    DownloadFailed = 3,
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::RemoveChatMessagesResult)
Q_DECLARE_METATYPE(CoreApi::SearchFilter)
Q_DECLARE_METATYPE(CoreApi::StartResizeDownloadingResult)
Q_DECLARE_METATYPE(CoreApi::PreviewImageResult)
