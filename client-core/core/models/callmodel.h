#pragma once

#include <memory>

#include "callmodelinterface.h"

class CoreThread;
class LocalCallsStorageInterface;

// The call history over the calls storage. Lives on CoreExecutionThread.
class CallModel : public CallModelInterface {
    Q_OBJECT
public:
    CallModel(const std::shared_ptr<CoreThread>& thread,
              const std::shared_ptr<LocalCallsStorageInterface>& callsStorage);
    ~CallModel() override;

public slots:
    void deleteChatCallHistoryRecords(qint64 chatId) override;
    void deleteCallHistoryRecord(qint64 callId) override;
    utility::optional<CacheCallInfo> getCallInfoByInitiatoGeneratedId(
        const QString& callId) override;
    QList<qint64> getLocalCallIds(CoreApi::CallSelectType type, qint64 count) override;
    QList<qint64> getMoreLocalCallIds(qint64 sinceId, CoreApi::CallSelectType type,
                                      qint64 count) override;

protected:
    bool doInitialize() override;

private:
    std::shared_ptr<LocalCallsStorageInterface> callsStorage_;
};
