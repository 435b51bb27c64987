#pragma once

#include <QList>
#include <QMetaType>

#include "core/controllers/chatsgeneratedinterface.h"

// Everything the application knows of one chat, read on the chats facade's thread in one go and
// carried by value to the GUI thread. A fresh record has every code 0 and every value empty.
struct ChatDTO {
    qint64 chatId = 0;
    CoreApi::ChatTypeResultV2 type{0, CoreApi::ChatType::Single, {}};
    CoreApi::StringResult name{0, {}};
    CoreApi::BoolResult smallAvatarEmpty{0, false};
    CoreApi::IntResult unreadMessageCount{0, 0};
    CoreApi::IntResult unreadMentionCount{0, 0};
    CoreApi::BoolResult muted{0, false};
    CoreApi::BoolResult joined{0, false};
    CoreApi::ChatDraftV2Result draft{0, {}};
    CoreApi::Int64ListResult memberIds{0, {}};
    // One per member id, in the same order; empty when the member ids failed.
    QList<CoreApi::ChatMemberInfoResult> memberInfos;
    CoreApi::DateTimeResult creationDateTime{0, {}};
};

// One chat of the chat list with its two times, read for the chat list's provider.
struct ChatMetaInfoDTO {
    qint64 chatId = 0;
    CoreApi::DateTimeResult creationDateTime{0, {}};
    // Carries the last-message id's code when the chat has no readable last message.
    CoreApi::DateTimeResult lastMessageDateTime{0, {}};
};

Q_DECLARE_METATYPE(ChatDTO)
Q_DECLARE_METATYPE(ChatMetaInfoDTO)
