#pragma once

#include <QMetaType>
#include <QtGlobal>

namespace CoreApi {

// What a member is doing in a chat (typing and the like); the value travels unread between the
// chats model and the server as a 16-bit status.
enum class ChatActivity : quint16 {};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::ChatActivity)
