#pragma once

#include <QList>
#include <QString>

#include "core/api/calls/types/cachecallinfo.h"
#include "core/components/corecomponent.h"
#include "core/utils/optional.h"

// The call model as the chats facade and the call-history list see it. Lives on
// CoreExecutionThread.
class CallModelInterface : public CoreComponent {
    Q_OBJECT
public:
    explicit CallModelInterface(bool dropQueuedCalls) : CoreComponent(dropQueuedCalls) {}
    ~CallModelInterface() override = default;

public slots:
    virtual void deleteChatCallHistoryRecords(qint64 chatId) = 0;
    // callId is the local id of the history record.
    virtual void deleteCallHistoryRecord(qint64 callId) = 0;
    virtual utility::optional<CacheCallInfo> getCallInfoByInitiatoGeneratedId(
        const QString& callId) = 0;
    // Newest first by date, at most count.
    virtual QList<qint64> getLocalCallIds(CoreApi::CallSelectType type, qint64 count) = 0;
    // The same, restricted to records below sinceId.
    virtual QList<qint64> getMoreLocalCallIds(qint64 sinceId, CoreApi::CallSelectType type,
                                              qint64 count) = 0;

signals:
    void callbackNewCallHistoryItem(qlonglong callId, bool isIncoming,
                                    CoreApi::CallResult callResult);
    void callbackCallHistoryRecordDeleted(qlonglong callId);
};
