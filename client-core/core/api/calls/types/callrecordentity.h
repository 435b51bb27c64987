#pragma once

#include <QDateTime>
#include <QMetaType>

#include "cachecallinfo.h"

namespace CoreApi {

// One call of the history as the application sees it: the first fields of a CacheCallInfo.
struct CallRecordEntity {
    qint64 id = 0;
    qint64 chatId = 0;
    // The chat message that shows the call; 0 when none.
    qint64 messageId = 0;
    // Invalid until set.
    QDateTime dateTime;
    int duration = 0;
    bool isIncoming = false;
    CallResult callResult = CallResult::Incoming;
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::CallRecordEntity)
