#pragma once

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>
#include <memory>

#include "core/api/calls/types/cachecallinfo.h"
#include "core/api/calls/types/callrecordentity.h"
#include "core/api/calls/types/calltypes.h"
#include "core/components/corecomponent.h"
#include "core/datamodels/recordlistdataviewmodel.h"
#include "core/utils/delegate.h"
#include "core/utils/optional.h"

namespace CoreApi {

class CancellationToken;
class Disposer;

using StartNewCallDelegate = Delegate<qint64, CoreApi::StartNewCallResult>;
using GroupCallMembersDelegate = Delegate<QList<qint64>>;

// Receives one call record of the history.
class GetCallRecordListener {
public:
    virtual ~GetCallRecordListener() = default;
    virtual void then(const CoreApi::CallRecordEntity& record,
                      const std::shared_ptr<CoreApi::CancellationToken>& token) = 0;
};

// The calls facade: places, answers and ends calls by chat id and reports their states. Slots
// run on the facade's thread; asynchronous answers come through delegates, events through the
// callback signals.
class CallsGeneratedInterface : public CoreComponent {
    Q_OBJECT
public:
    explicit CallsGeneratedInterface(bool dropQueuedCalls);
    ~CallsGeneratedInterface() override = default;

    // Called directly on the facade's thread.
    virtual bool checkCallStillExists(qint64 chatId) = 0;
    virtual QString getVoiceCallInternalInfo() = 0;
    // Callable from any thread.
    virtual void cancelAllCallsRequests() = 0;
    virtual std::shared_ptr<CoreApi::Disposer> requestCallRecordData(
        qint64 localCallId, const std::shared_ptr<CoreApi::GetCallRecordListener>& listener) = 0;
    virtual utility::optional<QDateTime> checkIfGroupCallExists(qint64 chatId) = 0;

public slots:
    virtual void startNewVoiceCall(qint64 chatId, CoreApi::StartNewCallDelegate delegate) = 0;
    virtual void acceptVoiceCall(qint64 chatId) = 0;
    virtual void acceptVoiceCallViaPush(const QString& callId) = 0;
    virtual void notifyAboutCallPush(const QString& callId) = 0;
    virtual void notifyAboutCallPush2(const QString& callId, const QString& callerSaltedHash) = 0;
    virtual void notifyAboutCallEndPush2(const QString& callId) = 0;
    // chatId 0 is the call of an unknown or push-announced caller.
    virtual void rejectVoiceCall(qint64 chatId) = 0;
    virtual void rejectVoiceCallViaPush(const QString& callId, const QString& key,
                                        const QString& calleeDevId,
                                        utility::optional<QString> callEndHost) = 0;
    virtual void hangup(qint64 chatId) = 0;
    virtual void setMicrophoneMuteForCall(qint64 chatId, bool value) = 0;
    virtual void setLoudspeakerForCall(qint64 chatId, bool value) = 0;
    virtual void eraseTotalMissedCount() = 0;
    virtual void requestCallsDataVM(
        CoreApi::CallSelectType type, qint64 count,
        std::shared_ptr<CoreApi::GetRecordListDataViewModelListener> listener) = 0;
    virtual void requestCallsDataVMFiltered(
        const QString& filter, CoreApi::CallSelectType type, qint64 count,
        std::shared_ptr<CoreApi::GetRecordListDataViewModelListener> listener) = 0;
    virtual void requestMore(qint64 count,
                             std::shared_ptr<CoreApi::RecordListDataViewModel> viewModel) = 0;
    virtual void deleteCallHistoryRecord(qint64 localCallID) = 0;
    virtual void deleteAllHistoryRecords(
        std::shared_ptr<CoreApi::RecordListDataViewModel> viewModel) = 0;
    virtual utility::optional<CoreApi::CallRecordEntity> getCallRecordByServiceMessageData(
        const QString& data) = 0;
    virtual CoreApi::CallRecordEntity getOrCreateCallRecordByServiceMessageData(
        const QString& data, qint64 messageId) = 0;
    virtual void getGroupCallMembers(qint64 chatId, CoreApi::GroupCallMembersDelegate delegate) = 0;

signals:
    void callbackStateVoiceChanged(qint64 chatId, CoreApi::CallState prevState,
                                   CoreApi::CallState newState,
                                   CoreApi::CalledPartyReturnCode code);
    void callbackIncomingCall(qint64 chatId);
    void callbackIncomingCallViaPush(qint64 chatId);
    void callbackIncomingCallViaPushDropped(QString callId);
    void callbackTotalMissedCallsCountChanged(int count);
    void callbackGroupCallMemberDisconnected(qint64 chatId, qint64 contactId);
    void callbackGroupCallMemberConnected(qint64 chatId, qint64 contactId);
    void callbackGroupCallStarted(qint64 chatId);
    void callbackGroupCallEnded(qint64 chatId);
    void callbackStateVoiceChanged2(CoreApi::CallDirection direction,
                                    CoreApi::CallState2 prevState, CoreApi::CallState2 newState,
                                    CoreApi::CallError error, qint64 chatId);
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::StartNewCallDelegate)
Q_DECLARE_METATYPE(CoreApi::GroupCallMembersDelegate)
