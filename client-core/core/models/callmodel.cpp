#include "callmodel.h"

#include "core/storages/localcallsstorageinterface.h"
#include "core/utils/corethreadpool.h"

CallModel::CallModel(const std::shared_ptr<CoreThread>& thread,
                     const std::shared_ptr<LocalCallsStorageInterface>& callsStorage)
    : CallModelInterface(true), callsStorage_(callsStorage) {
    if (thread) {
        moveToThread(thread.get());
    }
}

CallModel::~CallModel() = default;

bool CallModel::doInitialize() {
    if (!CoreComponent::dependencyReady(callsStorage_.get())) {
        return false;
    }
    // Every deleted row is announced, whoever deleted it.
    connections_.append(
        connect(callsStorage_.get(), &LocalCallsStorageInterface::callbackCallHistoryRecordDeleted,
                this, [this](qint64 callId) { emit callbackCallHistoryRecordDeleted(callId); }));
    return CoreComponent::doInitialize();
}

void CallModel::deleteChatCallHistoryRecords(qint64 chatId) {
    callsStorage_->deleteChatCalls(chatId);
}

void CallModel::deleteCallHistoryRecord(qint64 callId) {
    callsStorage_->deleteCall(callId);
}

utility::optional<CacheCallInfo> CallModel::getCallInfoByInitiatoGeneratedId(
    const QString& callId) {
    return callsStorage_->getCallInfoByInitiatoGeneratedId(callId);
}

QList<qint64> CallModel::getLocalCallIds(CoreApi::CallSelectType type, qint64 count) {
    return callsStorage_->getLocalCallIds(type, count);
}

QList<qint64> CallModel::getMoreLocalCallIds(qint64 sinceId, CoreApi::CallSelectType type,
                                             qint64 count) {
    return callsStorage_->getMoreLocalCallIds(sinceId, type, count);
}
