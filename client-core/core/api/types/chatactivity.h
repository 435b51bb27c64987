#pragma once

#include <QMetaType>
#include <QtGlobal>

namespace CoreApi {

// What a user is doing in a chat (typing and the like). The values belong to the chats model
// and the facades; the server APIs carry them as a 16-bit status.
enum ChatActivity : quint16 {};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::ChatActivity)
