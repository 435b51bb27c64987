#pragma once

#include <QHash>
#include <QRecursiveMutex>
#include <QSet>
#include <functional>
#include <memory>
#include <vector>

#include "callmodelinterface.h"
#include "core/storages/keyvaluesectionproxy.h"

class AudioInputOutputInterface;
class CallApiInterface;
class CallContextInterface;
class CallTimer;
class CallTimerSource;
class CoreThread;
class GroupCallApiInterface;
class LocalCallsStorageInterface;
class LocalSettingsStorageInterface;
class ServiceInfoApiInterface;
namespace CoreApi {
class CoreStateGeneratedInterface;
class StateDispatcherInterface;
}  // namespace CoreApi

using CallContextPtr = std::shared_ptr<CallContextInterface>;
using CallContextWeakPtr = std::weak_ptr<CallContextInterface>;

class CallModelUtils {
public:
    // One call: its context (null while it is being placed) and its history record.
    struct Call {
        CallContextPtr ctx;
        CacheCallInfo info;
    };

    // The calls by end point and the chats of end points. Every operation holds the mutex for
    // its whole run, so queries may come from any thread.
    class CallsMap {
    public:
        // Kept until clear(), so that the chat of an ended call is still found.
        void cacheCall(qint64 chatId, const CallEndPoint& endPoint);
        utility::optional<qint64> getChatIdOf(const CallEndPoint& endPoint);
        utility::optional<CallEndPoint> getEndPointOf(qint64 chatId);
        CallContextPtr getCallByChatId(qint64 chatId);
        CallContextPtr getCallByEndPoint(const CallEndPoint& endPoint);
        bool contains(const CallEndPoint& endPoint);
        utility::optional<CacheCallInfo> getCallInfo(const CallEndPoint& endPoint);
        void upsertCallCtx(const CallEndPoint& endPoint, const CallContextPtr& ctx);
        void upsertCallInfo(const CallEndPoint& endPoint, const CacheCallInfo& info);
        // The call goes; its chat relation stays.
        void remove(const CallEndPoint& endPoint);
        void clear();
        // Every call's context that exists.
        std::vector<CallContextPtr> contexts();

    private:
        QHash<CallEndPoint, qint64> chatIdByEndPoint;
        QHash<qint64, CallEndPoint> endPointByChatId;
        QHash<CallEndPoint, Call> callByEndPoint;
        QRecursiveMutex mutex;
    };
};

// Places, answers and ends voice calls for chats through the one-to-one and group call APIs,
// hands the audio device to the call that asks for it, re-emits each call's changes per chat,
// keeps the calling bits of the core state word and writes each ended call to the history.
// Lives on CoreExecutionThread; its calls' contexts live on the call-context thread.
class CallModel : public CallModelInterface, public KeyValueSectionProxy, public CallModelUtils {
    Q_OBJECT
public:
    // The window for a peer's call that crosses this device's call to the same chat.
    static constexpr int kCrossCallWindowMs = 5000;
    // After the user gave up the waiting call, the peer's call is refused this long.
    static constexpr int kCrossCallRejectMs = 2000;

    // A null clock is the system's; tests pass their own for the crossing-call window and the
    // expiry of died-call marks.
    CallModel(const std::shared_ptr<CoreThread>& thread,
              const std::shared_ptr<CoreApi::StateDispatcherInterface>& stateDispatcher,
              const std::shared_ptr<CallApiInterface>& oneToOneCallApi,
              const std::shared_ptr<GroupCallApiInterface>& groupCallApi,
              const std::shared_ptr<LocalCallsStorageInterface>& callsStorage,
              const std::shared_ptr<LocalSettingsStorageInterface>& settingsStorage,
              const std::shared_ptr<AudioInputOutputInterface>& audioDevice,
              const std::shared_ptr<ServiceInfoApiInterface>& serviceInfoApi,
              std::shared_ptr<CallTimerSource> clock = nullptr);
    ~CallModel() override;

    // The local clock less the service's (ms), as the login answer told; unset: 0.
    void setServiceTimeDelta(std::function<qint64()> delta) {
        serviceTimeDelta_ = std::move(delta);
    }

public slots:
    void startNewVoiceCall(ChatId chatId, const CallEndPoint& callEndPoint) override;
    void acceptVoiceCall(ChatId chatId) override;
    void rejectVoiceCall(ChatId chatId) override;
    void rejectVoiceCallByCallEndPoint(CallEndPoint callEndPoint) override;
    void hangup(ChatId chatId) override;
    void setMicrophoneMuteForCall(ChatId chatId, bool value) override;
    void setLoudspeakerForCall(ChatId chatId, bool value) override;
    QString getVoiceCallInternalInfo() override;
    void rejectPeerIncomingConnection(const CallEndPoint& callEndPoint,
                                      CoreApi::CalledPartyReturnCode reason) override;
    bool cacheIncomingCall(ChatId chatId, CallId callId, const CallEndPoint& callEndPoint) override;
    void eraseTotalMissedCount() override;
    bool checkCallActiveByEndPoint(CallEndPoint callEndPoint) override;
    bool checkCallStillActive(ChatId chatId) override;
    bool checkCallStillActiveByCallId(ChatId chatId, CallId callId) override;
    utility::optional<CacheCallInfo> getCallInfoByLocalID(qint64 localCallID) override;
    utility::optional<CacheCallInfo> getCallInfoByInitiatoGeneratedId(
        const QString& callId) override;
    QList<qint64> getLocalCallIds(CoreApi::CallSelectType type, qint64 count) override;
    QList<qint64> getMoreLocalCallIds(qint64 sinceId, CoreApi::CallSelectType type,
                                      qint64 count) override;
    void deleteCallHistoryRecord(qint64 callId) override;
    void deleteChatCallHistoryRecords(qint64 chatId) override;
    void deleteAllCallHistoryRecords() override;
    bool storeCallInHistory(CacheCallInfo& callInfo) override;
    void getGroupCallMembers(qint64 chatId) override;
    bool checkWasDeclinedBefore(CallId callId) override;
    bool updateCallMessageId(qint64 localCallId, qint64 messageId) override;
    bool updateActiveCallMessageId(qint64 chatId, qint64 messageId) override;

protected:
    bool doInitialize() override;
    void doDeinitialize() override;

private slots:
    void onStateChanged(std::shared_ptr<CoreApi::CoreStateGeneratedInterface> state);
    void onCallbackIncomingCall(CallEndPoint callEndPoint, CallId serverCallId,
                                utility::optional<QDateTime> startDate);
    void onNewCallContextCreated(CallContextPtr call);
    void onGroupCallMemberConnected(qulonglong callId, qlonglong groupId, QByteArray loginHash);
    void onGroupCallMemberDisconnected(qulonglong callId, qlonglong groupId, QByteArray loginHash);
    void onGroupCallEnded(qlonglong groupId);
    void onWeAreGroupCallInitiator(qlonglong groupId, QDateTime date);

private:
    void onCallStateVoiceChanged(const CallContextPtr& call, CoreApi::CallState state,
                                 CoreApi::CallState prevState, CoreApi::CalledPartyReturnCode code);
    void onCallStateVoiceChanged2(const CallContextPtr& call, CoreApi::CallState2 state,
                                  CoreApi::CallState2 prevState, CoreApi::CallError code);
    void onCallAudioDeviceRequest(const CallContextPtr& call);
    void onCallDied(const CallContextPtr& call, CoreApi::CalledPartyReturnCode code);
    void onStartNewVoiceCallResult(const CallEndPoint& callEndPoint,
                                   CoreApi::StartNewCallResult errorCode);
    // Ringing and the ring push are over; the call, if any, ends Rejected.
    void rejectCall(const CallContextPtr& call);
    // Makes the connections of one announced context.
    void connectContext(const CallContextPtr& call);
    // The call's entry goes and the calling bits are cleared.
    void forgetCall(const CallContextPtr& call);
    void onStartNewVoiceCallCrossCallResult(const CallEndPoint& callEndPoint);
    void onCrossCallTimer();
    void closeCrossCallWindow();
    bool crossCallWindowHolds(const CallEndPoint& callEndPoint);
    // This device takes part in the group call: its context has the id and was answered.
    bool joinedGroupCall(const CallEndPoint& callEndPoint, quint64 callId);
    void processEstablished(qint64 chatId, CoreApi::CallState prevState,
                            const CallEndPoint& callEndPoint);
    void processNoConnection(qint64 chatId, CoreApi::CalledPartyReturnCode code,
                             const CallEndPoint& callEndPoint, const CallContextPtr& reporter);
    void saveToCallHistory(CacheCallInfo& info);
    void incrementMissedCallsCount();
    std::shared_ptr<CallApiInterface> apiFor(const CallEndPoint& endPoint) const;
    QDateTime now() const;
    // A call's date in the history.
    QDateTime serviceNow() const;

    std::function<qint64()> serviceTimeDelta_;
    std::shared_ptr<CallApiInterface> oneToOneCallApi_;
    std::shared_ptr<GroupCallApiInterface> groupCallApi_;
    std::shared_ptr<LocalCallsStorageInterface> callsStorage_;
    std::shared_ptr<LocalSettingsStorageInterface> settingsStorage_;
    std::shared_ptr<AudioInputOutputInterface> audioDevice_;
    std::shared_ptr<CoreApi::StateDispatcherInterface> stateDispatcher_;
    std::shared_ptr<ServiceInfoApiInterface> serviceInfoApi_;
    std::shared_ptr<CallTimerSource> clock_;
    CallsMap calls_;
    // Ended calls whose end was still on its way when a new call with the same peer came: set
    // aside with their records until their death is handled.
    QHash<CallContextInterface*, Call> replacedCalls_;
    // Incoming calls offered to the calls facade and not refused by it: their silent end (the
    // call answered on another device of the user) is still told, as an end without a record.
    QSet<const CallContextInterface*> offeredCalls_;
    bool isOnline_ = false;
    // The crossing-call window: open while chatId is not 0 and the deadline is ahead.
    struct AutoAcceptParams {
        qint64 chatId = 0;
        QDateTime deadline;
        std::unique_ptr<CallTimer> crossCallTimer_;
        bool rejectOnArrival = false;
    } autoAcceptParams;
};
