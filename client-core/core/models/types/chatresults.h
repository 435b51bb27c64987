#pragma once

#include <QMetaType>

#include "chatactivity.h"

namespace CoreApi {

// Outcomes of the chat operations of the chats model, as the chats facade passes them on.

enum class NewChatResult : int {
    Ok = 0,
    UnknownError = 1,
    NetworkError = 2,
    UnacceptableGroupName = 3,
    AvatarOversize = 4,
};

// Renaming, changing the avatar and adding or removing one member.
enum class UpdateChatResult : int {
    Ok = 0,
    InvalidChatId = 1,
    InsufficientPrivileges = 2,
    UnknownError = 3,
    NetworkError = 4,
    // Another change of the chat is in progress.
    Pending = 5,
    NotForSingleChat = 6,
    UnacceptableName = 7,
    AvatarOversize = 8,
};

enum class SetAdminResult : int {
    Ok = 0,
    InvalidChatId = 1,
    InvalidContactId = 2,
    InsufficientPrivileges = 3,
    WrongCurrentRole = 4,
    UnknownError = 5,
    NetworkError = 6,
    Pending = 7,
    NotForSingleChat = 8,
};

// Changing the member list in one request.
enum class UpdateChatMembersResult : int {
    Ok = 0,
    InvalidChatId = 1,
    InsufficientPrivileges = 3,
    UnknownError = 4,
    NetworkError = 5,
    NotForSingleChat = 7,
};

enum class CloseChatResult : int {
    Ok = 0,
    InvalidId = 1,
    InsufficientPrivileges = 2,
    UnknownError = 3,
    NetworkError = 4,
    NotForSingleChat = 5,
};

enum class LeaveChatResult : int {
    Ok = 0,
    InvalidId = 1,
    LastAdminError = 2,
    UnknownError = 3,
    NetworkError = 4,
    NotForSingleChat = 5,
};

enum class DeleteChatResult : int {
    Ok = 0,
    InvalidId = 1,
    UnknownError = 2,
};

// Chat creation and opening.
// Opening a single chat that the server confirms.
enum class OpenSingleChatResult : int {
    Ok = 0,
    ServerRefused = 2,
    StoreFailed = 3,
};

enum class ChatScreenshonTakenResult : int {
    Ok = 0,
    RejectedByServer = 1,
    NetworkError = 2,
};

// Chat administration.
// Asking for a chat's join link.
enum class ChatJoinUrlResult : int {
    Ok = 0,
    InvalidChatId = 1,
    ServerError = 2,
};

// Joining chats.
// Joining by id and key, by URL and a temporary chat.
enum class GetChatResult : int {
    Ok = 0,
    NotFound = 1,
    InvalidChat = 2,
    AlreadyMember = 3,
    NetworkError = 4,
    UnknownError = 5,
};

// The chat linked to a URL.
enum class ChatByUrlResult : int {
    Ok = 0,
    NotFound = 2,
    UnknownError = 3,
};

// The comments information of a URL.
enum class ChatCommentsInfoByUrlResult : int {
    Ok = 0,
    NotFound = 2,
    ServerError = 3,
    UnknownError = 4,
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::NewChatResult)
Q_DECLARE_METATYPE(CoreApi::UpdateChatResult)
Q_DECLARE_METATYPE(CoreApi::SetAdminResult)
Q_DECLARE_METATYPE(CoreApi::UpdateChatMembersResult)
Q_DECLARE_METATYPE(CoreApi::CloseChatResult)
Q_DECLARE_METATYPE(CoreApi::LeaveChatResult)
Q_DECLARE_METATYPE(CoreApi::DeleteChatResult)
Q_DECLARE_METATYPE(CoreApi::ChatScreenshonTakenResult)
// Chat creation and opening.
Q_DECLARE_METATYPE(CoreApi::OpenSingleChatResult)
// Chat administration.
Q_DECLARE_METATYPE(CoreApi::ChatJoinUrlResult)
// Joining chats.
Q_DECLARE_METATYPE(CoreApi::GetChatResult)
Q_DECLARE_METATYPE(CoreApi::ChatByUrlResult)
Q_DECLARE_METATYPE(CoreApi::ChatCommentsInfoByUrlResult)
