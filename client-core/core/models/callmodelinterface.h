#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include "core/api/calls/types/cachecallinfo.h"
#include "core/api/calls/types/call_end_point.h"
#include "core/api/calls/types/calltypes.h"
#include "core/components/corecomponent.h"
#include "core/utils/optional.h"

// The calls of this device by local chat, and the call history, as the calls facade, the chats
// facade and the call-history list see them. Lives on CoreExecutionThread.
class CallModelInterface : public CoreComponent {
    Q_OBJECT
public:
    explicit CallModelInterface(bool dropQueuedCalls) : CoreComponent(dropQueuedCalls) {}
    ~CallModelInterface() override = default;

public slots:
    virtual void startNewVoiceCall(ChatId chatId, const CallEndPoint& callEndPoint) = 0;
    virtual void acceptVoiceCall(ChatId chatId) = 0;
    virtual void rejectVoiceCall(ChatId chatId) = 0;
    virtual void rejectVoiceCallByCallEndPoint(CallEndPoint callEndPoint) = 0;
    virtual void hangup(ChatId chatId) = 0;
    virtual void setMicrophoneMuteForCall(ChatId chatId, bool value) = 0;
    virtual void setLoudspeakerForCall(ChatId chatId, bool value) = 0;
    // A fixed text; it carries no call data.
    virtual QString getVoiceCallInternalInfo() = 0;
    // The end point's call, if any, ends without a state report.
    virtual void rejectPeerIncomingConnection(const CallEndPoint& callEndPoint,
                                              CoreApi::CalledPartyReturnCode reason) = 0;
    // Ties the ringing end point to its chat, so that the call's changes reach the chat.
    virtual bool cacheIncomingCall(ChatId chatId, CallId callId,
                                   const CallEndPoint& callEndPoint) = 0;
    virtual void eraseTotalMissedCount() = 0;
    // Callable from any thread.
    virtual bool checkCallActiveByEndPoint(CallEndPoint callEndPoint) = 0;
    virtual bool checkCallStillActive(ChatId chatId) = 0;
    virtual bool checkCallStillActiveByCallId(ChatId chatId, CallId callId) = 0;

    virtual utility::optional<CacheCallInfo> getCallInfoByLocalID(qint64 localCallID) = 0;
    virtual utility::optional<CacheCallInfo> getCallInfoByInitiatoGeneratedId(
        const QString& callId) = 0;
    // Newest first by date, at most count.
    virtual QList<qint64> getLocalCallIds(CoreApi::CallSelectType type, qint64 count) = 0;
    // The same, restricted to records below sinceId.
    virtual QList<qint64> getMoreLocalCallIds(qint64 sinceId, CoreApi::CallSelectType type,
                                              qint64 count) = 0;
    // callId is the local id of the history record.
    virtual void deleteCallHistoryRecord(qint64 callId) = 0;
    virtual void deleteChatCallHistoryRecords(qint64 chatId) = 0;
    virtual void deleteAllCallHistoryRecords() = 0;
    // On success callInfo.id holds the new row id; emits nothing.
    virtual bool storeCallInHistory(CacheCallInfo& callInfo) = 0;
    // Answered by callbackGroupCallActiveMembers.
    virtual void getGroupCallMembers(qint64 chatId) = 0;
    // Whether a call with this id has already died on this device.
    virtual bool checkWasDeclinedBefore(CallId callId) = 0;
    virtual bool updateCallMessageId(qint64 localCallId, qint64 messageId) = 0;
    virtual bool updateActiveCallMessageId(qint64 chatId, qint64 messageId) = 0;

signals:
    void callbackStartNewVoiceCallResult(ChatId chatId, CoreApi::StartNewCallResult errorCode);
    void callbackIncomingCall(CallEndPoint callEndPoint, CallId callId,
                              utility::optional<QDateTime> startDate);
    void callbackStateVoiceChanged(ChatId chatId, CoreApi::CallState prevState,
                                   CoreApi::CallState newState,
                                   CoreApi::CalledPartyReturnCode code);
    void callbackStateVoiceChanged2(CoreApi::CallDirection direction, CoreApi::CallState2 prevState,
                                    CoreApi::CallState2 newState, CoreApi::CallError code,
                                    ChatId chatId);
    void callbackTotalMissedCallsCountChanged(int count);
    // For the calls facade; the model never emits it.
    void callbackUnknownCallDroppedWithId(CallId callId);
    // callId is the new local record id.
    void callbackNewCallHistoryItem(qlonglong callId, bool isIncoming,
                                    CoreApi::CallResult callResult);
    void callbackNewOutgoingCallHistoryItem(CacheCallInfo callInfo);
    void callbackCallHistoryRecordDeleted(qlonglong callId);
    void callbackGroupCallMemberConnected(ChatId chatId, QByteArray loginHash);
    void callbackGroupCallMemberDisconnected(ChatId chatId, QByteArray loginHash);
    void callbackGroupCallActiveMembers(qlonglong groupId, QByteArrayList loginHashes);
    void callbackGroupCallEnded(qlonglong groupId);
    void callbackWeAreGroupCallInitiator(ChatId chatId, QDateTime date);
};
