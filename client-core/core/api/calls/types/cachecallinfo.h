#pragma once

#include "core/utils/optional.h"

#include <QDateTime>
#include <QMetaType>
#include <QString>

namespace CoreApi {

// How a call ended.
enum class CallResult : int {
    Incoming = 0,  // an incoming call that was talked
    Outgoing = 1,  // an outgoing call that was talked
    Busy = 2,
    Canceled = 3,  // outgoing, ended before it was answered
    Declined = 4,
    Missed = 5,  // incoming, ended before it was answered
    Error = 6,
};

// The filter of the call-history pages.
enum class CallSelectType : int {
    All = 0,
    Incoming = 1,
    Outgoing = 2,
    Missed = 3,
};

}  // namespace CoreApi

// One line of the call history.
struct CacheCallInfo {
    // A fresh record: id -1, made now, everything else empty.
    CacheCallInfo();

    // -1 until stored, then the history table's row id.
    qint64 id = -1;
    qint64 chatId = 0;
    // The chat message that shows the call; 0 until linked.
    qint64 messageId = 0;
    QDateTime dateTime;
    // Talk time in milliseconds.
    qint32 duration = 0;
    bool isIncoming = false;
    // A CoreApi::CallResult.
    qint32 callResult = 0;
    // The server's call id in lower-case hexadecimal; empty until known.
    QString callId;
    // When the call was established; in memory only, never stored.
    utility::optional<QDateTime> establishedDateTime;
};

Q_DECLARE_METATYPE(CoreApi::CallResult)
Q_DECLARE_METATYPE(CoreApi::CallSelectType)
Q_DECLARE_METATYPE(CacheCallInfo)
