#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QHostInfo>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "core/controllers/callsgeneratedinterface.h"
#include "core/api/calls/types/call_end_point.h"
#include "core/models/types/message.h"
#include "core/utils/optional.h"

class CallModelInterface;
class ChatInfoInterface;
class ChatsModelInterface;
class ContactIdHashConverterInterface;
class ContactsModelInterface;
class CallsRecordViewModel;
class CoreThread;
class NetworkManagerInterface;
class QTimer;
class UserMessagesModelInterface;

namespace CoreApi {

class CoreStateGeneratedInterface;
class PlatformInterface;
class StateDispatcherInterface;

// The calls facade. It runs no call itself: the call model does. It maps chat ids to call end
// points, keeps the one active call (which holds the network and raises the call thread's
// priority), defers starts made while offline, and turns the model's signals into callbacks.
// Lives on CoreExecutionThread with the model, so only the members read from other threads
// take a lock.
class CallController : public CallsGeneratedInterface {
    Q_OBJECT
public:
    static constexpr int kOfflineStartTimeoutMs = 10000;
    // A push stands for its call this long.
    static constexpr int kPushValidityMs = 60000;
    static constexpr quint16 kRejectPort = 9000;
    static constexpr int kRejectDatagramCopies = 3;

    struct CallByPushInfo_ {
        QDateTime validUntil;
        QByteArray callerSaltedHash;
    };

    CallController(const std::shared_ptr<CoreThread>& thread,
                   const std::shared_ptr<CoreApi::PlatformInterface>& platform,
                   const std::shared_ptr<CoreThread>& directConnectionThread,
                   const std::shared_ptr<CoreThread>& uiInterchangeThread,
                   const std::shared_ptr<CoreApi::StateDispatcherInterface>& stateDispatcher,
                   const std::shared_ptr<CallModelInterface>& callModel,
                   const std::shared_ptr<ChatsModelInterface>& chatsModel,
                   const std::shared_ptr<UserMessagesModelInterface>& messagesModel,
                   const std::shared_ptr<ContactsModelInterface>& contactsModel,
                   const std::shared_ptr<ContactIdHashConverterInterface>& converter,
                   const std::shared_ptr<ChatInfoInterface>& chatInfo,
                   const std::shared_ptr<NetworkManagerInterface>& networkManager);
    ~CallController() override;

    bool checkCallStillExists(qint64 chatId) override;
    QString getVoiceCallInternalInfo() override;
    void cancelAllCallsRequests() override;
    std::shared_ptr<CoreApi::Disposer> requestCallRecordData(
        qint64 localCallId,
        const std::shared_ptr<CoreApi::GetCallRecordListener>& listener) override;
    utility::optional<QDateTime> checkIfGroupCallExists(qint64 chatId) override;

    // Tests shorten the offline start timeout.
    void setOfflineStartTimeout(int milliseconds) { offlineStartTimeoutMs_ = milliseconds; }
    // Tests move the clock that ages pushes; null is the system's.
    void setClock(std::function<QDateTime()> clock) { clock_ = std::move(clock); }

public slots:
    void startNewVoiceCall(qint64 chatId, CoreApi::StartNewCallDelegate delegate) override;
    void acceptVoiceCall(qint64 chatId) override;
    void acceptVoiceCallViaPush(const QString& callId) override;
    void notifyAboutCallPush(const QString& callId) override;
    void notifyAboutCallPush2(const QString& callId, const QString& callerSaltedHash) override;
    void notifyAboutCallEndPush2(const QString& callId) override;
    void rejectVoiceCall(qint64 chatId) override;
    void rejectVoiceCallViaPush(const QString& callId, const QString& key,
                                const QString& calleeDevId,
                                utility::optional<QString> callEndHost) override;
    void hangup(qint64 chatId) override;
    void setMicrophoneMuteForCall(qint64 chatId, bool value) override;
    void setLoudspeakerForCall(qint64 chatId, bool value) override;
    void eraseTotalMissedCount() override;
    void requestCallsDataVM(
        CoreApi::CallSelectType type, qint64 count,
        std::shared_ptr<CoreApi::GetRecordListDataViewModelListener> listener) override;
    void requestCallsDataVMFiltered(
        const QString& filter, CoreApi::CallSelectType type, qint64 count,
        std::shared_ptr<CoreApi::GetRecordListDataViewModelListener> listener) override;
    void requestMore(qint64 count,
                     std::shared_ptr<CoreApi::RecordListDataViewModel> viewModel) override;
    void deleteCallHistoryRecord(qint64 localCallID) override;
    void deleteAllHistoryRecords(
        std::shared_ptr<CoreApi::RecordListDataViewModel> viewModel) override;
    utility::optional<CoreApi::CallRecordEntity> getCallRecordByServiceMessageData(
        const QString& data) override;
    CoreApi::CallRecordEntity getOrCreateCallRecordByServiceMessageData(
        const QString& data, qint64 messageId) override;
    void getGroupCallMembers(qint64 chatId, CoreApi::GroupCallMembersDelegate delegate) override;

signals:
    void callbackNewCallHistoryItem(qint64 callId, bool isIncoming, CoreApi::CallResult callResult);
    void callbackCallHistoryRecordInvalidated(qint64 callId);

protected:
    bool doInitialize() override;
    void doDeinitialize() override;

    void setActiveCall(qint64 chatId);
    void dropActiveCall(qint64 chatId);
    // 0 no active call, 1 another chat's, 2 this chat's.
    int hasOtherActiveCall(qint64 chatId);

private slots:
    void onStartNewVoiceCallResult(ChatId chatId, CoreApi::StartNewCallResult result);
    void onStateVoiceChanged(ChatId chatId, CoreApi::CallState prevState,
                             CoreApi::CallState newState, CoreApi::CalledPartyReturnCode code);
    void onStateVoiceChanged2(CoreApi::CallDirection direction, CoreApi::CallState2 prevState,
                              CoreApi::CallState2 newState, CoreApi::CallError error,
                              ChatId chatId);
    void onUnknownCallDroppedWithId(CallId callId);
    void onIncomingCall(CallEndPoint callEndPoint, CallId serverCallId,
                        utility::optional<QDateTime> startDate);
    void onNewOutgoingCallHistoryItem(CacheCallInfo callInfo);
    void onGroupCallMemberAction(ChatId chatId, QByteArray loginHash, int action);
    void onGroupCallActiveMembers(qlonglong groupId, QByteArrayList loginHashes);
    void onGroupCallEnded(qlonglong groupId);
    void onWeAreGroupCallInitiator(ChatId chatId, QDateTime date);
    void onChatCallService(qint64 chatId, QString body, QDateTime date, CoreApi::MessageType type,
                           std::function<void(std::function<void(qint64)>)> callback);
    void rejectVoiceCallViaPushImpl(QHostInfo hostInfo);
    void onStateChanged(std::shared_ptr<CoreApi::CoreStateGeneratedInterface> state);
    void onStartCallTimer();

private:
    struct WaitingOfflineStart {
        qint64 chatId;
        StartNewCallDelegate delegate;
    };
    struct RejectViaPushData {
        QString callId;
        QString key;
        QString calleeDevId;
    };
    struct PushCall {
        quint64 callId = 0;
        qint64 chatId = 0;
    };

    void failStart(qint64 chatId, const StartNewCallDelegate& delegate);
    void incomingTransition(CoreApi::CallState2 prevState, CoreApi::CallState2 newState,
                            qint64 chatId);
    void onIncomingSingleCall(const QByteArray& loginHash, quint64 callId);
    void onIncomingGroupCall(qint64 groupChatServerId, quint64 callId, const QDateTime& startDate);
    // Opens the caller's single chat and caches the call there; continuation(false) when another
    // call holds the line.
    void openIncomingChat(qint64 contactId, quint64 callId, const QByteArray& loginHash,
                          std::function<void(bool)> continuation);
    void emitIncomingCall(qint64 chatId, quint64 callId);
    void checkPushCall();
    // The shown push call ends without its call.
    void failShownPushCall();
    quint64 pushId(const QString& text, const char* what, bool datagramField = false);
    QDateTime now() const;
    void deliverViewModel(CoreApi::CallSelectType type, const QList<qint64>& ids,
                          const std::shared_ptr<CoreApi::GetRecordListDataViewModelListener>& listener);
    std::shared_ptr<CallsRecordViewModel> callsViewModel(
        const std::shared_ptr<CoreApi::RecordListDataViewModel>& viewModel);
    // The name a filter is matched against: the other person's, or the chat's.
    QString callName(const CacheCallInfo& info, bool* ok);
    utility::optional<CacheCallInfo> onChatCallServiceImpl(qint64 chatId, const QString& data,
                                                           CoreApi::MessageType type,
                                                           qint64 messageId);
    bool isGroupChat(qint64 chatId);
    // The contact id of a login hash, 0 when it is no contact.
    qint64 knownContactId(const QByteArray& loginHash);
    void resolveGroupCallMembers(const GroupCallMembersDelegate& delegate, const QList<qint64>& ids,
                                 QByteArrayList unknown);
    // The waiting offline starts when the core comes online.
    void runPendingStartOnline();

    std::shared_ptr<CoreApi::PlatformInterface> platform_;
    std::shared_ptr<CoreThread> directConnectionThread_;
    std::shared_ptr<CoreThread> uiInterchangeThread_;
    std::shared_ptr<CoreApi::StateDispatcherInterface> stateDispatcher_;
    std::shared_ptr<CallModelInterface> callModel_;
    std::shared_ptr<ChatsModelInterface> chatsModel_;
    std::shared_ptr<UserMessagesModelInterface> messagesModel_;
    std::shared_ptr<ContactsModelInterface> contactsModel_;
    std::shared_ptr<ContactIdHashConverterInterface> converter_;
    std::shared_ptr<ChatInfoInterface> chatInfo_;
    std::shared_ptr<NetworkManagerInterface> networkManager_;

    QHash<qint64, StartNewCallDelegate> pendingStartDelegates_;
    utility::optional<qint64> activeCall_;
    QByteArray unknownCallerHash_;
    QSet<quint64> pendingVoicePushCalls_;
    QSet<quint64> endedVoicePushCalls_;
    QHash<quint64, CallByPushInfo_> voicePushCallInfos_;
    QHash<quint64, qint64> voicePushCallChats_;
    QMutex callRecordDisposersMutex_;
    std::vector<std::weak_ptr<CoreApi::Disposer>> callRecordDisposers_;
    RejectViaPushData rejectViaPushData_;
    QHash<qint64, utility::optional<GroupCallMembersDelegate>> pendingGroupMembersDelegates_;
    QMutex groupCallsMutex_;
    QHash<qint64, utility::optional<QDateTime>> groupCalls_;
    // Returns whether it handed the call to the model.
    std::function<bool()> pendingStartCall_;
    QTimer* startCallTimer_ = nullptr;
    QList<WaitingOfflineStart> waitingOfflineStarts_;
    bool wasOnline_ = false;
    bool wasContainerOpen_ = false;
    PushCall pushCall_;
    int offlineStartTimeoutMs_ = kOfflineStartTimeoutMs;
    std::function<QDateTime()> clock_;
};

}  // namespace CoreApi
