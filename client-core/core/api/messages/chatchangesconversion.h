#pragma once

#include "core/api/messages/chatchangesinfo.h"

struct ModifiedChatsInfoV6Item;

namespace Messenger {
class ChatUserInfoData_v2;
}

namespace CoreApi {
namespace ApiV2 {

// The chat's own fields of the older modified-chats answer form; its last messages and a
// negative counter are the caller's to handle.
ChatChangesInfo chatChangesFromChatUserInfo(const Messenger::ChatUserInfoData_v2& chat);
// The chat's own fields of the newer answer form, the counter clamped at 0; the last message is
// the caller's to handle.
ChatChangesInfo chatChangesFromModifiedChatsItem(const ModifiedChatsInfoV6Item& item);

}  // namespace ApiV2
}  // namespace CoreApi
