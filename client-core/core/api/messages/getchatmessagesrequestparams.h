#pragma once

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>
#include <memory>

#include "core/api/messages/downloadedmessage.h"
#include "core/api/messages/filefordeviceexinternal2.h"

namespace CoreApi {
namespace ApiV2 {

// One history request, shared between the messages model, which fills it, and the transfer
// layer, which collects its messages.
struct GetChatMessagesRequestParams {
    qint16 requestedCount = 0;
    qint32 requestedOffset = 0;
    // Local chat id.
    qint64 chatId = 0;
    // The caller's request id.
    quint64 opaqueData = 0;
    qint64 chatIdOnServer = 0;
    qint64 fromMessageId = 0;
    // Local id of the anchor message; -1 to find it by fromMessageId after the answer.
    qint64 anchorMessageId = -1;
    qint16 count = 0;
    qint32 offset = 0;
    // Encrypted messages of this request still being downloaded or decrypted, by server id.
    QHash<quint64, std::shared_ptr<FileForDeviceExInternal2>> pendingRawMessages;
    QList<std::shared_ptr<DownloadedMessage>> messages;
    QString firstServiceMessage;
    qint64 horizon = 0;
    bool freeToJoinChannel = false;
    QString channelName;
    qint32 localAnchorIndex = 0;
    QList<qint64> localMessagesIds;
    bool localHaveMoreEarlier = false;
    bool localHaveMoreLater = false;
};

}  // namespace ApiV2
}  // namespace CoreApi

Q_DECLARE_METATYPE(std::shared_ptr<CoreApi::ApiV2::GetChatMessagesRequestParams>)
