#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>

#include "abstract_local_storage.h"
#include "core/api/calls/types/cachecallinfo.h"
#include "core/utils/optional.h"

// The call history as the call model sees it: one row per call, paged by kind of call, with
// deletions reported as they happen.
class LocalCallsStorageInterface : public AbstractLocalStorage {
    Q_OBJECT
public:
    LocalCallsStorageInterface(QSqlDatabase database, const QString& name)
        : AbstractLocalStorage(std::move(database), name) {}
    ~LocalCallsStorageInterface() override = default;

public slots:
    // Stores the call and sets call.id to its row id (0 when the insert failed). Refused, with
    // nothing touched, when call.callId is empty.
    virtual bool insertCall(CacheCallInfo& call) = 0;
    virtual bool deleteCall(qint64 localCallId) = 0;
    virtual bool deleteChatCalls(qint64 chatId) = 0;
    // Clears the history without reporting each row.
    virtual bool deleteAllCalls() = 0;
    virtual bool updateCallMessageId(qint64 localCallId, qint64 messageId) = 0;
    // The newest calls of the kind, newest first; count -1 means all.
    virtual QList<qint64> getLocalCallIds(CoreApi::CallSelectType type, qint64 count) = 0;
    // The calls of the kind that follow sinceId (the last id of the previous page) in the same
    // order; when sinceId is no longer stored, the calls of the kind with a lower id.
    virtual QList<qint64> getMoreLocalCallIds(qint64 sinceId, CoreApi::CallSelectType type,
                                              qint64 count) = 0;
    virtual utility::optional<CacheCallInfo> getCallInfoByLocalID(qint64 localCallId) = 0;
    virtual utility::optional<CacheCallInfo> getCallInfoByInitiatoGeneratedId(
        const QString& callId) = 0;

signals:
    // A history row was deleted; callId is its local id. Emitted from the event loop after the
    // deleting statement, on the storage's thread.
    void callbackCallHistoryRecordDeleted(qint64 callId);
};
