#pragma once

#include "core/utils/chattypeproperties.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>

namespace CoreApi {

enum class ChatType : int {
    Single = 0,
    Group = 1,
    // The user alone: a chat with oneself.
    Private = 2,
    Channel = 3,
};

enum class ChatMemberRole : int {
    Admin = 0,
    User = 1,
    // Removed or kicked, or the chat was closed for the user.
    Excluded = 2,
    // Added by someone else; the invitation is not accepted yet.
    PendingUser = 3,
};

// One member of a chat; the contact id is the key of the hash that holds it.
struct ChatMemberInfo {
    ChatMemberRole role = ChatMemberRole::Admin;
    QString description;
};

// A chat draft.
struct ChatDraftV2 {
    QString text;
    // 0: a draft that refers to no message.
    qint32 type = 0;
    // The message the draft replies to; 0 none.
    qint64 replyId = 0;
    // The JSON list of TextEntity, kept as given.
    QByteArray textEntities;
};

// Chat creation and opening.
// One member to add, with the description shown for that member in the chat.
struct ContactIdWithDescription {
    qint64 contactId = 0;
    QString description;
};

}  // namespace CoreApi

// A chat's history horizon as the chats model keeps it; the model's chat-info interface
// publishes it as ChatInfoInterface::ChatFirstMessagesInfoInt.
struct ChatFirstMessagesInfoInt {
    // Local chat id.
    qint64 chatId = 0;
    qint64 firstMessageId = 0;
    // Id of the first service message.
    QString firstServiceMessage;
};

// One chat. The chats model shares it through std::shared_ptr; the chats storage fills plain
// copies from a default-made record.
struct _Chat {
    // Every number 0, every flag false, everything empty, an invalid creation date.
    _Chat() = default;
    // A new chat of the model: created now.
    _Chat(qint64 id, CoreApi::ChatType type);

    // Local chat id.
    qint64 id = 0;
    // 0: not known on the server.
    qint64 idOnServer = 0;
    QString chatName;
    // Small avatar.
    QByteArray chatAvatar;
    // Big avatar; loaded on demand.
    QByteArray chatBigAvatar;
    qint32 unreadMessagesCount = 0;
    qint32 unreadMentionsCount = 0;
    // Server message ids of the unread mentions, in the order they were added.
    QList<qint64> unreadMentionMessageIds;
    qint32 missedCallsCount = 0;
    QString senderDisplayName;
    CoreApi::ChatType type = CoreApi::ChatType::Single;
    CoreApi::ChatTypeProperties properties;
    // The date of the chat's oldest message.
    QDateTime creationDate;
    CoreApi::ChatDraftV2 draft;
    bool muted = false;
    QString parentUrl;
    QString referrer;
    bool hidden = false;
    // A chat looked at before joining it.
    bool temporary = false;
    qint64 lastReadServerMessageId = 0;
    // By contact id.
    QHash<qint64, CoreApi::ChatMemberInfo> members;
    ChatFirstMessagesInfoInt firstMessages;
    // The server's last unread count covered the incoming messages up to this server message id,
    // those not yet downloaded too; in memory only.
    qint64 unreadCountedUpTo = 0;
    // How a temporary chat was reached; in memory only.
    bool joinedByKey = false;
    qint64 joinKey = 0;
    QString joinReferrer;
    QString joinUrl;
};

Q_DECLARE_METATYPE(CoreApi::ChatType)
Q_DECLARE_METATYPE(CoreApi::ChatMemberRole)
Q_DECLARE_METATYPE(CoreApi::ChatMemberInfo)
Q_DECLARE_METATYPE(CoreApi::ChatDraftV2)
Q_DECLARE_METATYPE(_Chat)
// Chat creation and opening.
Q_DECLARE_METATYPE(CoreApi::ContactIdWithDescription)
