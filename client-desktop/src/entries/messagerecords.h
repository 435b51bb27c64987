#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>

#include "core/controllers/chatsgeneratedinterface.h"
#include "core/utils/delegate.h"

// The values that cross the message repository's interface; plain copies between threads.

// The file state of an attachment message.
struct AttachmentData {
    qint64 messageId = 0;
    // The content file's path in the container.
    CoreApi::StringResult filePath;
    CoreApi::Int64Result fileSize;
    CoreApi::MessageContentStateResult contentState;
    CoreApi::Int64Result fileProgress;
    // Empty bytes when the message has no thumbnail.
    CoreApi::ByteArrayResult thumbnail;
};

// A page of a chat's history as a caller asks for it.
struct FetchOptions {
    // 0 when relativeMessage names the reference itself.
    qint64 messageId = 0;
    CoreApi::RelativeMessageType relativeMessage = CoreApi::RelativeMessageType::MessageId;
    // The caller's own marks, handed back unread.
    int flags = 0;
    // Greater than 0.
    int count = 0;
    // The page's first message relative to the anchor: 0 the anchor, 1 just after it, negative
    // that many before it.
    int offset = 0;
};

struct FetchResult {
    // In the core's order.
    QList<qint64> ids;
    bool hasPrevious = false;
    bool hasNext = false;
};

struct CommentsInfo {
    int commentsCount = 0;
    QList<qint64> commentatorsIds;
};

// The chat a mini-bubble message links to.
struct MiniBubbleInfo {
    QString internalUrl;
    QString chatDisplayName;
    QByteArray avatar;
};

// (chat id, options, page, request id).
using FetchMessagesDelegate = Delegate<qint64, const FetchOptions&, const FetchResult&, qint64>;
// (chat id, from-message id, limit, found ids).
using SearchMessagesDelegate = Delegate<qint64, qint64, qint64, const QList<qint64>&>;

Q_DECLARE_METATYPE(AttachmentData)
Q_DECLARE_METATYPE(FetchOptions)
Q_DECLARE_METATYPE(FetchResult)
Q_DECLARE_METATYPE(CommentsInfo)
Q_DECLARE_METATYPE(MiniBubbleInfo)
