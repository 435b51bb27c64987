#pragma once

#include <QMetaType>
#include <QString>

#include "chatresults.h"
#include "core/utils/chattypeproperties.h"
#include "core/utils/delegate.h"

namespace CoreApi {

// The properties of a chat being created. Only the twelve type flags it begins with reach the
// chats model.
struct ChatProperties : ChatTypeProperties {};

// Answers of the chat lifecycle and membership requests of the chats facade.
using OpenSingleChatResultDelegate = Delegate<CoreApi::OpenSingleChatResult, qint64>;
using GetChatResultDelegate = Delegate<CoreApi::GetChatResult, qint64>;
using ChatByUrlResultDelegate = Delegate<CoreApi::ChatByUrlResult, qint64>;
using ChatJoinUrlResultDelegate = Delegate<CoreApi::ChatJoinUrlResult, QString>;
using UpdateChatMembersResultDelegate = Delegate<CoreApi::UpdateChatMembersResult>;

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::ChatProperties)
Q_DECLARE_METATYPE(CoreApi::OpenSingleChatResultDelegate)
Q_DECLARE_METATYPE(CoreApi::GetChatResultDelegate)
Q_DECLARE_METATYPE(CoreApi::ChatByUrlResultDelegate)
Q_DECLARE_METATYPE(CoreApi::ChatJoinUrlResultDelegate)
Q_DECLARE_METATYPE(CoreApi::UpdateChatMembersResultDelegate)
