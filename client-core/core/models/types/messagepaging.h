#pragma once

#include <QList>
#include <QMetaType>

#include "core/models/types/messagesidsresultv2.h"

class QDebug;

namespace CoreApi {

// What a history page is anchored to.
enum class RelativeMessageType : int {
    MessageId = 0,
    LastMessage = 1,
    FirstUnreadMessage = 2,
    FistUnreadMentionMessage = 3,
};

// A page read from the local store alone: result 0 success, 1 unknown chat.
struct MessagesIdsResult {
    int result = 1;
    // The anchor's index in ids, as the messages model fills it.
    int position = 0;
    QList<qint64> ids;
};

// A value that may be absent even when the query succeeded.
struct OptionalInt64Result {
    int result = 1;
    bool hasValue = false;
    qint64 value = 0;
};

// The value's name ("Ok", "InvalidId", ...), or "::CoreApi::GetChatMessagesResult(<Invalid>)".
QDebug operator<<(QDebug debug, GetChatMessagesResult result);

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::RelativeMessageType)
Q_DECLARE_METATYPE(CoreApi::MessagesIdsResult)
Q_DECLARE_METATYPE(CoreApi::OptionalInt64Result)
