#include "core/controllers/callcontroller.h"

#include <QHostInfo>
#include <QLoggingCategory>
#include <QMutexLocker>
#include <QTimer>

#include "core/components/corestategeneratedinterface.h"
#include "core/components/statedispatcherinterface.h"
#include "core/models/callmodelinterface.h"
#include "core/models/chatinfointerface.h"
#include "core/models/chatsmodelinterface.h"
#include "core/models/contactidhashconverterinterface.h"
#include "core/models/contactsmodelinterface.h"
#include "core/models/usermessagesmodelinterface.h"
#include "core/network/networkmanagerinterface.h"
#include "core/utils/chattypeproperties.h"
#include "core/utils/corethreadpool.h"
#include "core/utils/disposer.h"
#include "core/utils/logger.h"

namespace CoreApi {

namespace {

const QLoggingCategory& lcCalls() {
    static const QLoggingCategory category("c.calls.cn");
    return category;
}

QString holdTag(qint64 chatId) {
    return QStringLiteral("calls_") + QString::number(chatId);
}

}  // namespace

CallController::CallController(
    const std::shared_ptr<CoreThread>& thread,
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
    const std::shared_ptr<NetworkManagerInterface>& networkManager)
    : CallsGeneratedInterface(true),
      platform_(platform),
      directConnectionThread_(directConnectionThread),
      uiInterchangeThread_(uiInterchangeThread),
      stateDispatcher_(stateDispatcher),
      callModel_(callModel),
      chatsModel_(chatsModel),
      messagesModel_(messagesModel),
      contactsModel_(contactsModel),
      converter_(converter),
      chatInfo_(chatInfo),
      networkManager_(networkManager) {
    if (thread) {
        moveToThread(thread.get());
    }
}

CallController::~CallController() = default;

// ---- Lifecycle ------------------------------------------------------------------------------

bool CallController::doInitialize() {
    for (const CoreComponent* dependency :
         std::initializer_list<const CoreComponent*>{
             callModel_.get(), chatsModel_.get(), messagesModel_.get(), contactsModel_.get(),
             converter_.get(), networkManager_.get(), stateDispatcher_.get()}) {
        if (!dependencyReady(dependency)) {
            return false;
        }
    }
    CallModelInterface* model = callModel_.get();
    connections_ << connect(stateDispatcher_.get(), &StateDispatcherInterface::callbackStateChanged,
                            this, &CallController::onStateChanged)
                 << connect(model, &CallModelInterface::callbackStartNewVoiceCallResult, this,
                            &CallController::onStartNewVoiceCallResult)
                 << connect(model, &CallModelInterface::callbackStateVoiceChanged, this,
                            &CallController::onStateVoiceChanged)
                 << connect(model, &CallModelInterface::callbackStateVoiceChanged2, this,
                            &CallController::onStateVoiceChanged2)
                 << connect(model, &CallModelInterface::callbackUnknownCallDroppedWithId, this,
                            &CallController::onUnknownCallDroppedWithId)
                 << connect(model, &CallModelInterface::callbackNewOutgoingCallHistoryItem, this,
                            &CallController::onNewOutgoingCallHistoryItem)
                 << connect(model, &CallModelInterface::callbackGroupCallActiveMembers, this,
                            &CallController::onGroupCallActiveMembers)
                 << connect(model, &CallModelInterface::callbackGroupCallEnded, this,
                            &CallController::onGroupCallEnded)
                 << connect(model, &CallModelInterface::callbackWeAreGroupCallInitiator, this,
                            &CallController::onWeAreGroupCallInitiator)
                 << connect(model, &CallModelInterface::callbackIncomingCall, this,
                            &CallController::onIncomingCall, Qt::QueuedConnection)
                 << connect(model, &CallModelInterface::callbackTotalMissedCallsCountChanged, this,
                            &CallsGeneratedInterface::callbackTotalMissedCallsCountChanged)
                 << connect(model, &CallModelInterface::callbackNewCallHistoryItem, this,
                            &CallController::callbackNewCallHistoryItem)
                 << connect(model, &CallModelInterface::callbackCallHistoryRecordDeleted, this,
                            &CallController::callbackCallHistoryRecordInvalidated)
                 << connect(model, &CallModelInterface::callbackGroupCallMemberConnected, this,
                            [this](ChatId chatId, const QByteArray& loginHash) {
                                onGroupCallMemberAction(chatId, loginHash, 0);
                            })
                 << connect(model, &CallModelInterface::callbackGroupCallMemberDisconnected, this,
                            [this](ChatId chatId, const QByteArray& loginHash) {
                                onGroupCallMemberAction(chatId, loginHash, 1);
                            })
                 << connect(chatsModel_.get(), &ChatsModelInterface::callbackChatCallService,
                            this, &CallController::onChatCallService);
    startCallTimer_ = new QTimer(this);
    startCallTimer_->setSingleShot(true);
    connect(startCallTimer_, &QTimer::timeout, this, &CallController::onStartCallTimer);
    return CallsGeneratedInterface::doInitialize();
}

void CallController::doDeinitialize() {
    qCDebug(lcCalls).noquote() << objectName() << "doDeinitialize";
    pendingStartDelegates_.clear();
    activeCall_.reset();
    unknownCallerHash_.clear();
    pendingVoicePushCalls_.clear();
    voicePushCallInfos_.clear();
    voicePushCallChats_.clear();
    {
        QMutexLocker locker(&callRecordDisposersMutex_);
        callRecordDisposers_.clear();
    }
    rejectViaPushData_ = RejectViaPushData();
    pendingGroupMembersDelegates_.clear();
    {
        QMutexLocker locker(&groupCallsMutex_);
        groupCalls_.clear();
    }
    pushCall_ = PushCall();
    pendingStartCall_ = nullptr;
    delete startCallTimer_;
    startCallTimer_ = nullptr;
    waitingOfflineStarts_.clear();
    wasOnline_ = false;
    wasContainerOpen_ = false;
    CallsGeneratedInterface::doDeinitialize();
}

// ---- Active call ----------------------------------------------------------------------------

void CallController::setActiveCall(qint64 chatId) {
    activeCall_ = chatId;
    emit networkManager_->sigNeedHoldCurrentNetwork(holdTag(chatId));
    if (directConnectionThread_) {
        directConnectionThread_->setPriority(QThread::HighestPriority);
    }
}

void CallController::dropActiveCall(qint64 chatId) {
    if (activeCall_ && *activeCall_ == chatId) {
        activeCall_.reset();
        unknownCallerHash_.clear();
    }
    emit networkManager_->sigCanSwitchCurrentNetwork(holdTag(chatId));
    if (directConnectionThread_) {
        directConnectionThread_->setPriority(QThread::NormalPriority);
    }
}

int CallController::hasOtherActiveCall(qint64 chatId) {
    if (!activeCall_) {
        return 0;
    }
    if (checkCallStillExists(*activeCall_)) {
        return *activeCall_ == chatId ? 2 : 1;
    }
    activeCall_.reset();
    unknownCallerHash_.clear();
    return 0;
}

bool CallController::checkCallStillExists(qint64 chatId) {
    return callModel_->checkCallStillActive(chatId);
}

QString CallController::getVoiceCallInternalInfo() {
    return callModel_->getVoiceCallInternalInfo();
}

// ---- Placing --------------------------------------------------------------------------------

void CallController::startNewVoiceCall(qint64 chatId, CoreApi::StartNewCallDelegate delegate) {
    qCDebug(lcCalls).noquote() << objectName() << "startNewVoiceCall callsDebug: chatId:"
                               << chatId;
    setActiveCall(chatId);
    QList<qint64> members;
    CoreApi::ChatType type = CoreApi::ChatType::Single;
    CoreApi::ChatTypeProperties properties;
    if (chatsModel_->getChatMembersList(chatId, members) != 0 ||
        chatsModel_->getChatType(chatId, type, properties) != 0) {
        NUVARO_DCHECK(false, "Are we supposed to be here?");
        failStart(chatId, delegate);
        return;
    }
    CallEndPoint endPoint;
    switch (type) {
        case CoreApi::ChatType::Single: {
            qint64 contactId = 0;
            const int result = chatsModel_->getSingleChatMemberId(chatId, contactId);
            if (result != 0) {
                qCCritical(lcCalls).noquote()
                    << objectName() << "invalid single chat member result" << result;
                failStart(chatId, delegate);
                return;
            }
            endPoint = CallEndPoint(converter_->getHash(contactId));
            break;
        }
        case CoreApi::ChatType::Group:
            endPoint = CallEndPoint(chatInfo_->getChatIdOnServer(chatId));
            break;
        case CoreApi::ChatType::Private:
        case CoreApi::ChatType::Channel:
            NUVARO_DCHECK(false, "Unexpected chat type");
            failStart(chatId, delegate);
            return;
        default:
            NUVARO_DCHECK(false, "Are we supposed to be here?");
            failStart(chatId, delegate);
            return;
    }
    pendingStartCall_ = [this, chatId, delegate, endPoint]() {
        if (!activeCall_ || *activeCall_ != chatId) {
            return false;
        }
        pendingStartDelegates_.insert(chatId, delegate);
        callModel_->startNewVoiceCall(chatId, endPoint);
        return true;
    };
    const std::shared_ptr<CoreStateGeneratedInterface> state = stateDispatcher_->getCurrentState();
    if (state && state->isOnlineState()) {
        const std::function<bool()> start = std::move(pendingStartCall_);
        pendingStartCall_ = nullptr;
        start();
        return;
    }
    waitingOfflineStarts_.append({chatId, delegate});
    if (startCallTimer_) {
        startCallTimer_->start(offlineStartTimeoutMs_);
    }
}

void CallController::failStart(qint64 chatId, const StartNewCallDelegate& delegate) {
    // A refused start must not keep the network pinned nor the call thread raised.
    dropActiveCall(chatId);
    delegate.callOnce(chatId, StartNewCallResult::Undefined);
    onStateVoiceChanged2(CallDirection::Outgoing, CallState2::NoConnection,
                         CallState2::RingingFailed, CallError::UnknownError, chatId);
}

void CallController::onStartCallTimer() {
    const QList<WaitingOfflineStart> waiting = std::move(waitingOfflineStarts_);
    waitingOfflineStarts_.clear();
    for (const WaitingOfflineStart& start : waiting) {
        qCDebug(lcCalls).noquote()
            << objectName()
            << "callsDebug: Unable to start new voice call. User is offline. Timeout.";
        pendingStartCall_ = nullptr;
        start.delegate.callOnce(start.chatId, StartNewCallResult::NetworkError);
        if (activeCall_ && *activeCall_ == start.chatId) {
            dropActiveCall(start.chatId);
            emit callbackStateVoiceChanged(start.chatId, CallState::NoConnection,
                                           CallState::NoConnection,
                                           CalledPartyReturnCode::NetworkError);
            onStateVoiceChanged2(CallDirection::Outgoing, CallState2::NoConnection,
                                 CallState2::RingingFailed, CallError::NetworkError,
                                 start.chatId);
        }
    }
}

void CallController::runPendingStartOnline() {
    if (startCallTimer_) {
        startCallTimer_->stop();
    }
    const std::function<bool()> start = std::move(pendingStartCall_);
    pendingStartCall_ = nullptr;
    // The deferred start is always the last one waiting; it leaves the list whether or not it
    // still runs, so the timer cannot answer it later.
    QList<WaitingOfflineStart> waiting = std::move(waitingOfflineStarts_);
    waitingOfflineStarts_.clear();
    utility::optional<WaitingOfflineStart> running;
    if (!waiting.isEmpty()) {
        running = waiting.takeLast();
    }
    const bool started = start();
    // The starts the last one superseded will never run: answer them now, and let go of the
    // network they held unless the running call is theirs.
    for (const WaitingOfflineStart& superseded : waiting) {
        superseded.delegate.callOnce(superseded.chatId, StartNewCallResult::NetworkError);
        if (!started || !running || superseded.chatId != running->chatId) {
            emit networkManager_->sigCanSwitchCurrentNetwork(holdTag(superseded.chatId));
        }
    }
    // Hung up while offline: the start is dead and the timer that would answer it is stopped.
    if (!started && running) {
        running->delegate.callOnce(running->chatId, StartNewCallResult::NetworkError);
    }
}

void CallController::onStartNewVoiceCallResult(ChatId chatId, CoreApi::StartNewCallResult result) {
    qCDebug(lcCalls).noquote() << objectName() << "onStartNewVoiceCallResult callsDebug: chatId:"
                               << chatId << "result:" << result;
    const auto found = pendingStartDelegates_.find(chatId);
    if (found == pendingStartDelegates_.end()) {
        return;
    }
    const StartNewCallDelegate delegate = found.value();
    pendingStartDelegates_.erase(found);
    delegate.callOnce(chatId, result);
}

// ---- Answering and ending -------------------------------------------------------------------

void CallController::acceptVoiceCall(qint64 chatId) {
    if (pushCall_.callId != 0 && pushCall_.chatId == chatId) {
        qCWarning(lcCalls).noquote() << "callsDebug: must call acceptVoiceCallViaPush! " << chatId;
        const qint64 pushChatId = pushCall_.chatId;
        pushCall_.callId = 0;
        onStateVoiceChanged2(CallDirection::Incoming, CallState2::Connecting,
                             CallState2::ConnectingFailed, CallError::NoError, pushChatId);
        return;
    }
    callModel_->acceptVoiceCall(chatId);
}

void CallController::rejectVoiceCall(qint64 chatId) {
    dropActiveCall(chatId);
    if (chatId != 0) {
        if (pushCall_.callId != 0 && pushCall_.chatId == chatId) {
            pushCall_.callId = 0;
            onStateVoiceChanged2(CallDirection::Incoming, CallState2::Connecting,
                                 CallState2::CallEnded, CallError::NoError, 0);
        } else {
            callModel_->rejectVoiceCall(chatId);
        }
        return;
    }
    if (pushCall_.callId != 0) {
        pushCall_.callId = 0;
        onStateVoiceChanged2(CallDirection::Incoming, CallState2::ConnectingUnknown,
                             CallState2::CallEnded, CallError::NoError, 0);
        return;
    }
    if (!unknownCallerHash_.isEmpty()) {
        callModel_->rejectVoiceCallByCallEndPoint(CallEndPoint(unknownCallerHash_));
        onStateVoiceChanged2(CallDirection::Incoming, CallState2::FetchingUnknown,
                             CallState2::CallEnded, CallError::NoError, 0);
    }
}

void CallController::hangup(qint64 chatId) {
    if (activeCall_ && *activeCall_ == chatId && !callModel_->checkCallStillActive(chatId)) {
        // The call never reached the model, as during an offline start.
        emit callbackStateVoiceChanged(chatId, CallState::NoConnection, CallState::NoConnection,
                                       CalledPartyReturnCode::NetworkError);
        onStateVoiceChanged2(CallDirection::Outgoing, CallState2::NoConnection,
                             CallState2::CallEnded, CallError::NoError, chatId);
        if (startCallTimer_ && startCallTimer_->isActive()) {
            startCallTimer_->stop();
        }
    }
    dropActiveCall(chatId);
    callModel_->hangup(chatId);
}

void CallController::setMicrophoneMuteForCall(qint64 chatId, bool value) {
    callModel_->setMicrophoneMuteForCall(chatId, value);
}

void CallController::setLoudspeakerForCall(qint64 chatId, bool value) {
    callModel_->setLoudspeakerForCall(chatId, value);
}

void CallController::eraseTotalMissedCount() {
    callModel_->eraseTotalMissedCount();
}

// ---- State events ---------------------------------------------------------------------------

void CallController::onStateVoiceChanged(ChatId chatId, CoreApi::CallState prevState,
                                         CoreApi::CallState newState,
                                         CoreApi::CalledPartyReturnCode code) {
    qCDebug(lcCalls).noquote() << objectName() << "onStateVoiceChanged callsDebug: chatId:"
                               << chatId << "prevState:" << prevState << ", newState:" << newState
                               << ", code:" << code;
    if (newState == CallState::NoConnection) {
        dropActiveCall(chatId);
    }
    emit callbackStateVoiceChanged(chatId, prevState, newState, code);
}

bool CallController::isGroupChat(qint64 chatId) {
    CoreApi::ChatType type = CoreApi::ChatType::Single;
    CoreApi::ChatTypeProperties properties;
    return chatsModel_->getChatType(chatId, type, properties) == 0 &&
           type == CoreApi::ChatType::Group;
}

void CallController::onStateVoiceChanged2(CoreApi::CallDirection direction,
                                          CoreApi::CallState2 prevState,
                                          CoreApi::CallState2 newState, CoreApi::CallError error,
                                          ChatId chatId) {
    if (chatId != 0 && isGroupChat(chatId)) {
        return;
    }
    qCDebug(lcCalls).noquote() << objectName() << "onStateVoiceChanged2 callsDebug: direction:"
                               << direction << "   chatId:" << chatId << "prevState:" << prevState
                               << ", newState:" << newState << ", code:" << error;
    emit callbackStateVoiceChanged2(direction, prevState, newState, error, chatId);
}

void CallController::onStateChanged(std::shared_ptr<CoreApi::CoreStateGeneratedInterface> state) {
    if (!state) {
        return;
    }
    const bool online = state->isOnlineState();
    if (online != wasOnline_) {
        wasOnline_ = online;
        if (online) {
            if (pendingStartCall_) {
                runPendingStartOnline();
            }
        } else {
            QList<qint64> ended;
            {
                QMutexLocker locker(&groupCallsMutex_);
                ended = groupCalls_.keys();
                groupCalls_.clear();
            }
            for (qint64 chatId : ended) {
                emit callbackGroupCallEnded(chatId);
            }
        }
    }
    const bool open = state->isContainerOpenState();
    if (open != wasContainerOpen_) {
        wasContainerOpen_ = open;
    }
}

// ---- Incoming and push calls, call history and group calls ----------------------------------
// Their bookkeeping comes with the incoming-call, history and group-call work.

void CallController::acceptVoiceCallViaPush(const QString& callId) {
    Q_UNUSED(callId);
}

void CallController::notifyAboutCallPush(const QString& callId) {
    Q_UNUSED(callId);
}

void CallController::notifyAboutCallPush2(const QString& callId,
                                          const QString& callerSaltedHash) {
    Q_UNUSED(callId);
    Q_UNUSED(callerSaltedHash);
}

void CallController::notifyAboutCallEndPush2(const QString& callId) {
    Q_UNUSED(callId);
}

void CallController::rejectVoiceCallViaPush(const QString& callId, const QString& key,
                                            const QString& calleeDevId,
                                            utility::optional<QString> callEndHost) {
    Q_UNUSED(callId);
    Q_UNUSED(key);
    Q_UNUSED(calleeDevId);
    Q_UNUSED(callEndHost);
}

void CallController::rejectVoiceCallViaPushImpl(QHostInfo hostInfo) {
    Q_UNUSED(hostInfo);
}

void CallController::onUnknownCallDroppedWithId(CallId callId) {
    Q_UNUSED(callId);
}

void CallController::onIncomingCall(CallEndPoint callEndPoint, CallId serverCallId,
                                    utility::optional<QDateTime> startDate) {
    Q_UNUSED(callEndPoint);
    Q_UNUSED(serverCallId);
    Q_UNUSED(startDate);
}

void CallController::onNewOutgoingCallHistoryItem(CacheCallInfo callInfo) {
    Q_UNUSED(callInfo);
}

void CallController::onChatCallService(qint64 chatId, QString body, QDateTime date,
                                       CoreApi::MessageType type,
                                       std::function<void(std::function<void(qint64)>)> callback) {
    Q_UNUSED(chatId);
    Q_UNUSED(body);
    Q_UNUSED(date);
    Q_UNUSED(type);
    Q_UNUSED(callback);
}

void CallController::cancelAllCallsRequests() {}

std::shared_ptr<CoreApi::Disposer> CallController::requestCallRecordData(
    qint64 localCallId, const std::shared_ptr<CoreApi::GetCallRecordListener>& listener) {
    Q_UNUSED(localCallId);
    Q_UNUSED(listener);
    return std::make_shared<DisposerImpl>();
}

void CallController::requestCallsDataVM(
    CoreApi::CallSelectType type, qint64 count,
    std::shared_ptr<CoreApi::GetRecordListDataViewModelListener> listener) {
    Q_UNUSED(type);
    Q_UNUSED(count);
    Q_UNUSED(listener);
}

void CallController::requestCallsDataVMFiltered(
    const QString& filter, CoreApi::CallSelectType type, qint64 count,
    std::shared_ptr<CoreApi::GetRecordListDataViewModelListener> listener) {
    Q_UNUSED(filter);
    Q_UNUSED(type);
    Q_UNUSED(count);
    Q_UNUSED(listener);
}

void CallController::requestMore(qint64 count,
                                 std::shared_ptr<CoreApi::RecordListDataViewModel> viewModel) {
    Q_UNUSED(count);
    Q_UNUSED(viewModel);
}

void CallController::deleteCallHistoryRecord(qint64 localCallID) {
    Q_UNUSED(localCallID);
}

void CallController::deleteAllHistoryRecords(
    std::shared_ptr<CoreApi::RecordListDataViewModel> viewModel) {
    Q_UNUSED(viewModel);
}

utility::optional<CoreApi::CallRecordEntity> CallController::getCallRecordByServiceMessageData(
    const QString& data) {
    Q_UNUSED(data);
    return {};
}

CoreApi::CallRecordEntity CallController::getOrCreateCallRecordByServiceMessageData(
    const QString& data, qint64 messageId) {
    Q_UNUSED(data);
    Q_UNUSED(messageId);
    return CoreApi::CallRecordEntity();
}

void CallController::getGroupCallMembers(qint64 chatId, CoreApi::GroupCallMembersDelegate delegate) {
    Q_UNUSED(chatId);
    Q_UNUSED(delegate);
}

bool CallController::checkIfGroupCallExists(qint64 chatId) {
    QMutexLocker locker(&groupCallsMutex_);
    return groupCalls_.contains(chatId);
}

void CallController::onGroupCallMemberAction(ChatId chatId, QByteArray loginHash, int action) {
    Q_UNUSED(chatId);
    Q_UNUSED(loginHash);
    Q_UNUSED(action);
}

void CallController::onGroupCallActiveMembers(qlonglong groupId, QByteArrayList loginHashes) {
    Q_UNUSED(groupId);
    Q_UNUSED(loginHashes);
}

void CallController::onGroupCallEnded(qlonglong groupId) {
    Q_UNUSED(groupId);
}

void CallController::onWeAreGroupCallInitiator(ChatId chatId, QDateTime date) {
    Q_UNUSED(chatId);
    Q_UNUSED(date);
}

}  // namespace CoreApi
