#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QTimeZone>

#include "core/api/messages/downloadedmessage.h"

namespace CoreApi {
namespace ApiV2 {

// One chat that changed on the server, as the messages model takes it.
struct ChatChangesInfo {
    // Chat id on the server.
    qint64 chatId = 0;
    QList<DownloadedMessage> lastMessages;
    qint64 unreadMessagesCount = 0;
    qint64 unreadMentionsCount = 0;
    QList<qint64> unreadMentionMessageIds;
    qint64 lastReadMessageId = 0;
    qint64 maxReadMessageId = 0;
    qint64 firstMessageId = 0;
    // Server id of the chat's newest message when the server counted its unread ones; 0 unknown.
    qint64 lastMessageId = 0;
    qint64 lastMessageSenderMessageId = 0;
    QByteArray lastMessageSenderId;
    QString firstServiceMessageId;
    QString lastServiceMessageId;
    QDateTime changed = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    bool muted = false;
};

}  // namespace ApiV2
}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::ApiV2::ChatChangesInfo)
