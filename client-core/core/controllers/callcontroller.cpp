/*
 * Carries voice calls between the call model, the chats and contacts models and the listeners
 * above, and keeps the call history in step with the service messages in chats. Events of the
 * model arrive in the slots connected in doInitialize and leave as two parallel state streams,
 * callbackStateVoiceChanged and callbackStateVoiceChanged2. One chat at most is the active call,
 * and at most one call known through its push is shown in pushCall_, where a zero callId means
 * none. Group calls and record requests have a mutex each, while the other state has no lock.
 * History views are built and changed on the interchange thread, reached by posted calls.
 */
#include "core/controllers/callcontroller.h"

#include <QHostInfo>
#include <QPointer>
#include <QUdpSocket>
#include <QLoggingCategory>
#include <QMutexLocker>
#include <QThread>
#include <QTimer>

#include "core/components/corestategeneratedinterface.h"
#include "core/controllers/callpushids.h"
#include "core/controllers/callservicemessage.h"
#include "core/datamodels/callsrecordviewmodel.h"
#include "core/components/statedispatcherinterface.h"
#include "core/models/callmodelinterface.h"
#include "core/models/chatinfointerface.h"
#include "core/models/chatsmodelinterface.h"
#include "core/models/contactidhashconverterinterface.h"
#include "core/models/contactsmodelinterface.h"
#include "core/models/usermessagesmodelinterface.h"
#include "core/network/networkmanagerinterface.h"
#include "core/utils/chattypeproperties.h"
#include "core/utils/core_config.h"
#include "core/utils/corethreadpool.h"
#include "core/utils/cancellationtoken.h"
#include "core/utils/disposer.h"
#include "core/utils/logger.h"
#include "core/utils/postcall.h"
#include "core/utils/shareddeletelater.h"

namespace CoreApi {

namespace {

// Built on first use, so logging does not depend on the order in which static objects of different
// files are constructed.
const QLoggingCategory& lcCalls() {
    static const QLoggingCategory category("c.calls.cn");
    return category;
}

// Names the network hold of one chat's call. Hold and release must carry the same text, so both
// build it here: chat 42 gives calls_42.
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
    // Without a thread the controller stays on the one that built it. An object can be pushed only
    // from its current thread, which is the case inside its own constructor.
    if (thread) {
        moveToThread(thread.get());
    }
}

CallController::~CallController() {
    // Call history views dropped before this go later on their own thread, still connected to
    // this controller: they go first.
    waitForThreadQueue(uiInterchangeThread_.get());
}

// ---- Lifecycle ------------------------------------------------------------------------------

bool CallController::doInitialize() {
    // Checked before the first connect, so a refusal leaves neither connections nor a timer
    // behind.
    for (const CoreComponent* dependency :
         std::initializer_list<const CoreComponent*>{
             callModel_.get(), chatsModel_.get(), messagesModel_.get(), contactsModel_.get(),
             converter_.get(), networkManager_.get(), stateDispatcher_.get()}) {
        if (!dependencyReady(dependency)) {
            return false;
        }
    }
    CallModelInterface* model = callModel_.get();
    // The incoming call is queued on purpose: its handler calls back into the model, and the queue
    // lets the model finish its own emit first. The other connections are automatic, which means
    // direct when the model emits on this object's thread and queued otherwise.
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
                                // Action 0 stands for connected; the disconnect below passes 1,
                                // and onGroupCallMemberAction tests for zero.
                                onGroupCallMemberAction(chatId, loginHash, 0);
                            })
                 << connect(model, &CallModelInterface::callbackGroupCallMemberDisconnected, this,
                            [this](ChatId chatId, const QByteArray& loginHash) {
                                onGroupCallMemberAction(chatId, loginHash, 1);
                            })
                 << connect(chatsModel_.get(), &ChatsModelInterface::callbackChatCallService,
                            this, &CallController::onChatCallService);
    // Created here and not in the constructor, because a timer that is a child of this object must
    // be made, started and stopped on this object's thread.
    startCallTimer_ = new QTimer(this);
    startCallTimer_->setSingleShot(true);
    // Not kept in connections_: deleting the timer in doDeinitialize ends this connection as well.
    connect(startCallTimer_, &QTimer::timeout, this, &CallController::onStartCallTimer);
    return CallsGeneratedInterface::doInitialize();
}

void CallController::doDeinitialize() {
    qCDebug(lcCalls).noquote() << objectName() << "doDeinitialize";
    // Waiting delegates are let go without callOnce here and in the clears below, so a start or a
    // member request still open at this point gets no answer from this controller.
    pendingStartDelegates_.clear();
    activeCall_.reset();
    unknownCallerHash_.clear();
    pendingVoicePushCalls_.clear();
    voicePushCallInfos_.clear();
    voicePushCallChats_.clear();
    {
        // requestCallRecordData and cancelAllCallsRequests use the list under the same mutex. The
        // inner scope keeps the lock to this one clear.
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
    // The closure captures this controller and its chat. Left in place, it would run at the first
    // online report after a new doInitialize.
    pendingStartCall_ = nullptr;
    delete startCallTimer_;
    // The other methods test this pointer before they use the timer, so it must not dangle after
    // the delete.
    startCallTimer_ = nullptr;
    waitingOfflineStarts_.clear();
    // Both flags go back to false so that, after a new doInitialize, a first report of online or
    // of an open container counts as a change and is acted on.
    wasOnline_ = false;
    wasContainerOpen_ = false;
    CallsGeneratedInterface::doDeinitialize();
}

// ---- Active call ----------------------------------------------------------------------------

void CallController::setActiveCall(qint64 chatId) {
    // Replaces whichever chat was active before. The hold sent below is kept per chat, so the hold
    // of a superseded offline start is released separately, in runPendingStartOnline.
    activeCall_ = chatId;
    emit networkManager_->sigNeedHoldCurrentNetwork(holdTag(chatId));
    // The raised priority lasts until dropActiveCall. Qt ignores setPriority on a thread that is
    // not running.
    if (directConnectionThread_) {
        directConnectionThread_->setPriority(QThread::HighestPriority);
    }
}

// Forgets the active call only when it is this chat's: with chat 5 active, a drop of chat 7 leaves
// 5 in place. The network release goes out in both cases, since a chat can hold the network
// without being the active call any more.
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

// Returns 0 when no call is live, 1 when one is live in another chat and 2 when it is in this
// chat. With chat 5 live, asking for 5 gives 2 and asking for 7 gives 1. The question also cleans
// up: an active call that the model no longer knows is forgotten together with the unknown
// caller's hash, and counts as none.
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
    // Set before the checks, so the network is held from the first moment. Each refusal below
    // therefore has to leave through failStart, which takes this back.
    setActiveCall(chatId);
    QList<qint64> members;
    CoreApi::ChatType type = CoreApi::ChatType::Single;
    CoreApi::ChatTypeProperties properties;
    // These model calls return zero for success.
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
            // A single chat is called by the hash of its one contact, a group by the id the chat
            // has on the server.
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
    // Kept as a closure so that the online and the offline path run the same steps. It returns
    // false and starts nothing when the chat is no longer the active call, for instance after a
    // hangup while offline. Assigning it replaces an earlier start that still waits; the delegate
    // of that one stays in waitingOfflineStarts_ and is answered from there.
    pendingStartCall_ = [this, chatId, delegate, endPoint]() {
        if (!activeCall_ || *activeCall_ != chatId) {
            return false;
        }
        // Stored before the model is called, so that a result emitted from inside that call
        // already finds its delegate.
        pendingStartDelegates_.insert(chatId, delegate);
        callModel_->startNewVoiceCall(chatId, endPoint);
        return true;
    };
    const std::shared_ptr<CoreStateGeneratedInterface> state = stateDispatcher_->getCurrentState();
    if (state && state->isOnlineState()) {
        const std::function<bool()> start = std::move(pendingStartCall_);
        // A moved-from std::function is in an unspecified state, so it is emptied explicitly. This
        // happens before the start runs, so an online report that comes in during the start cannot
        // run it a second time.
        pendingStartCall_ = nullptr;
        start();
        return;
    }
    waitingOfflineStarts_.append({chatId, delegate});
    if (startCallTimer_) {
        // Starting a running timer begins its interval again, so after two offline starts both
        // wait for the full timeout of the later one.
        startCallTimer_->start(offlineStartTimeoutMs_);
    }
}

// Ends a start that did not reach the model, and expects setActiveCall to have run for the chat.
// The delegate is told first, then the second state stream reports a failed ringing. For a group
// chat that stream is filtered out in onStateVoiceChanged2, which leaves the delegate as the
// answer.
void CallController::failStart(qint64 chatId, const StartNewCallDelegate& delegate) {
    // A refused start must not keep the network pinned nor the call thread raised.
    dropActiveCall(chatId);
    delegate.callOnce(chatId, StartNewCallResult::Undefined);
    onStateVoiceChanged2(CallDirection::Outgoing, CallState2::NoConnection,
                         CallState2::RingingFailed, CallError::UnknownError, chatId);
}

// Runs when no online report came within the timeout of the last start. With starts to chat 5 and
// then chat 7 waiting, both delegates get NetworkError, but only 7, the active call, also reports
// a failed call on the state streams.
void CallController::onStartCallTimer() {
    const QList<WaitingOfflineStart> waiting = std::move(waitingOfflineStarts_);
    // The list is emptied before delegates run, so a start made from inside one of them is
    // appended to the member and not to the list being walked.
    waitingOfflineStarts_.clear();
    for (const WaitingOfflineStart& start : waiting) {
        qCDebug(lcCalls).noquote()
            << objectName()
            << "callsDebug: Unable to start new voice call. User is offline. Timeout.";
        pendingStartCall_ = nullptr;
        start.delegate.callOnce(start.chatId, StartNewCallResult::NetworkError);
        // The drop clears the active call, so when the same chat waits twice both delegates are
        // answered but the failure is reported once.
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

// Needs pendingStartCall_ to be set, which onStateChanged checks, because calling an empty
// std::function throws. With starts to chat 5 and then chat 7 waiting, going online runs 7,
// answers 5 with NetworkError and releases the hold of 5.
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
    // Run before the superseded starts are answered, because its outcome decides which network
    // holds may be released.
    const bool started = start();
    // The starts the last one superseded will never run: answer them now, and let go of the
    // network they held unless the running call is theirs.
    for (const WaitingOfflineStart& superseded : waiting) {
        superseded.delegate.callOnce(superseded.chatId, StartNewCallResult::NetworkError);
        // Holds are named by chat. With starts to 5, 7 and 5 again, the last one runs, so the hold
        // of 5 is kept for it although the first start to 5 is answered as failed, and the hold of
        // 7 is released.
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
    // No entry means that the start was answered already or was not made through
    // startNewVoiceCall, so there is nobody to tell.
    if (found == pendingStartDelegates_.end()) {
        return;
    }
    // Copied and erased before it is called: the delegate may place a new call in the same chat,
    // and the entry of that call must survive.
    const StartNewCallDelegate delegate = found.value();
    pendingStartDelegates_.erase(found);
    delegate.callOnce(chatId, result);
}

// ---- Answering and ending -------------------------------------------------------------------

void CallController::acceptVoiceCall(qint64 chatId) {
    // A call known only through its push has no counterpart in the model yet, so it cannot be
    // accepted here. It is closed as failed instead; clearing callId is enough to mark pushCall_
    // as empty, and the chat id is left as it was.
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

// Chat 0 means a caller for whom no chat is known yet. A call with a chat is ended as a push call
// or in the model; with chat 0, a shown push call is tried first and then the caller whose hash
// onIncomingSingleCall kept.
void CallController::rejectVoiceCall(qint64 chatId) {
    dropActiveCall(chatId);
    if (chatId != 0) {
        if (pushCall_.callId != 0 && pushCall_.chatId == chatId) {
            // Cleared before the event is sent, so a listener that rejects again from its slot
            // does not end the same push call twice.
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
        // The hash is all that is known of this caller, so the model is addressed by end point and
        // not by chat.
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
        // The closure and its waiting entry stay behind. At the next online report
        // runPendingStartOnline finds the chat no longer active and answers the delegate with
        // NetworkError.
        if (startCallTimer_ && startCallTimer_->isActive()) {
            startCallTimer_->stop();
        }
    }
    // Comes after the test above, which needs activeCall_ still set to recognise a start that
    // waits offline.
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
    // NoConnection as the new state is the end of a call. The network and the thread priority are
    // let go before listeners hear of it, so a listener that places the next call at once does not
    // lose its hold to this drop.
    if (newState == CallState::NoConnection) {
        dropActiveCall(chatId);
    }
    emit callbackStateVoiceChanged(chatId, prevState, newState, code);
}

// Also false when the type cannot be read, in which case onStateVoiceChanged2 reports the state as
// for a single chat.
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
    // Group calls are left out of this stream and appear in callbackStateVoiceChanged and the
    // group call signals. Chat 0, a caller without a chat, must pass, so it is not looked up.
    if (chatId != 0 && isGroupChat(chatId)) {
        return;
    }
    qCDebug(lcCalls).noquote() << objectName() << "onStateVoiceChanged2 callsDebug: direction:"
                               << direction << "   chatId:" << chatId << "prevState:" << prevState
                               << ", newState:" << newState << ", code:" << error;
    emit callbackStateVoiceChanged2(direction, prevState, newState, error, chatId);
}

// Acts on changes and not on levels: a report that repeats both values does nothing. Each flag is
// updated before the work it triggers, so a report arriving during that work is not handled as the
// same change again.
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
                // The chats are copied out under the lock and the signals sent after it is
                // released. Slots thus run without the mutex, and one that calls
                // checkIfGroupCallExists already finds the call gone.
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
        if (open) {
            // A push that came while the container was closed has waited for this moment. When the
            // container is already open, notifyAboutCallPush2 makes the check itself.
            checkPushCall();
        }
    }
}

// ---- Incoming calls -------------------------------------------------------------------------

void CallController::incomingTransition(CoreApi::CallState2 prevState,
                                        CoreApi::CallState2 newState, qint64 chatId) {
    // Sent with NoError even when the new state is a failed one; here the state alone tells how
    // the call went.
    onStateVoiceChanged2(CallDirection::Incoming, prevState, newState, CallError::NoError, chatId);
}

void CallController::onIncomingCall(CallEndPoint callEndPoint, CallId serverCallId,
                                    utility::optional<QDateTime> startDate) {
    qCDebug(lcCalls).noquote() << objectName() << "onIncomingCall callsDebug:"
                               << "callId: " << serverCallId;
    if (callEndPoint.type() == CallEndPoint::SingleUser) {
        onIncomingSingleCall(callEndPoint.loginHash(), serverCallId);
        return;
    }
    // The start date is what checkIfGroupCallExists later answers with, so a group call that lacks
    // it is not recorded at all.
    if (!startDate) {
        NUVARO_DCHECK(false, "a group call without its start date");
        return;
    }
    onIncomingGroupCall(callEndPoint.groupChatServerId(), serverCallId, *startDate);
}

void CallController::onIncomingGroupCall(qint64 groupChatServerId, quint64 callId,
                                         const QDateTime& startDate) {
    const qint64 chatId = chatInfo_->getGroupChatId(groupChatServerId);
    // Zero means that no chat is known for this server id, and the call is ignored.
    if (chatId == 0) {
        return;
    }
    {
        // Recorded and announced as started before it is decided whether to ring. A group call
        // that arrives during another call, or that was declined earlier, is thus still listed as
        // running.
        QMutexLocker locker(&groupCallsMutex_);
        groupCalls_.insert(chatId, startDate);
    }
    emit callbackGroupCallStarted(chatId);
    if (!callModel_->cacheIncomingCall(chatId, callId, CallEndPoint(groupChatServerId))) {
        dropActiveCall(chatId);
        return;
    }
    // No ringing while a call runs; the group call itself is left running.
    if (hasOtherActiveCall(chatId) != 0) {
        return;
    }
    // The same call can be reported more than once; having declined it, the user is not rung
    // again.
    if (callModel_->checkWasDeclinedBefore(callId)) {
        return;
    }
    onStateVoiceChanged(chatId, CallState::NoConnection, CallState::Incoming,
                        CalledPartyReturnCode::NoError);
    emitIncomingCall(chatId, callId);
}

// Sorts the caller into one of three ways: refused because of a running call or a block, known and
// taken straight to the chat, or unknown and first added as a contact. If a push has already shown
// this call, the states it sent are not repeated, so listeners see one unbroken sequence in either
// case.
void CallController::onIncomingSingleCall(const QByteArray& loginHash, quint64 callId) {
    qCDebug(lcCalls).noquote() << objectName() << "onIncomingSingleCall callsDebug:"
                               << "callId: " << callId
                               << "loginHash:" << loginHash.left(8).toHex();
    ContactIdHashConverterInterface::ContactByHashQuery query;
    query.hash = loginHash;
    const utility::optional<long long> contactId = converter_->getIdQuery(query);
    // The caller's chat is not known yet, so chat 0 is passed, and a live call in a real chat
    // gives 1. A second call from the person one is already talking to is therefore answered busy
    // as well.
    if (hasOtherActiveCall(0) == 1) {
        callModel_->rejectPeerIncomingConnection(CallEndPoint(loginHash),
                                                 CalledPartyReturnCode::Busy);
        return;
    }
    if (contactId) {
        bool blocked = false;
        // Only a lookup that succeeds and says blocked refuses the call; when the lookup fails,
        // the call goes on.
        if (contactsModel_->isContactBlocked(*contactId, blocked) == 0 && blocked) {
            callModel_->rejectPeerIncomingConnection(CallEndPoint(loginHash),
                                                     CalledPartyReturnCode::Unauthorized);
            // A push has already shown this call as connecting, so that display has to be ended
            // too. Without a push nothing was shown, and the block stays silent.
            if (pushCall_.callId == callId) {
                pushCall_.callId = 0;
                incomingTransition(CallState2::Connecting, CallState2::ConnectingFailed, 0);
            }
            return;
        }
        // Fetched before the chat is opened below, because the continuation is given a bool and
        // needs the chat id for its states.
        const qint64 chatA = chatsModel_->requestOpenSingleChat(*contactId);
        openIncomingChat(*contactId, callId, loginHash, [this, callId, chatA](bool opened) {
            if (opened) {
                // After a push, checkPushCall has already sent ViaPush and Connecting, so just the
                // step to IncomingCall remains. Otherwise the two missing steps are sent first:
                // NoConnection to ViaPush, ViaPush to Connecting, Connecting to IncomingCall.
                if (pushCall_.callId == callId) {
                    pushCall_.callId = 0;
                } else {
                    incomingTransition(CallState2::NoConnection, CallState2::ViaPush, 0);
                    incomingTransition(CallState2::ViaPush, CallState2::Connecting, chatA);
                }
                incomingTransition(CallState2::Connecting, CallState2::IncomingCall, chatA);
            } else if (pushCall_.callId == callId) {
                pushCall_.callId = 0;
                incomingTransition(CallState2::Connecting, CallState2::ConnectingFailed, chatA);
            }
        });
        return;
    }
    // As for a known caller, the steps a push has already shown are skipped, here those up to
    // ConnectingUnknown.
    if (pushCall_.callId == callId) {
        pushCall_.callId = 0;
    } else {
        incomingTransition(CallState2::NoConnection, CallState2::ViaPush, 0);
        incomingTransition(CallState2::ViaPush, CallState2::ConnectingUnknown, 0);
    }
    // Kept so that rejectVoiceCall with chat 0 can refuse this caller while the contact is still
    // being fetched.
    unknownCallerHash_ = loginHash;
    incomingTransition(CallState2::ConnectingUnknown, CallState2::FetchingUnknown, 0);
    // The contact request may be answered after the controller is gone. The pointer is null by
    // then and the callback does nothing.
    QPointer<CallController> self(this);
    contactsModel_->requestAddContactWithDataByOriginHash(
        loginHash,
        [self, loginHash, callId](utility::optional<long long> added) {
            if (!self) {
                return;
            }
            // When the request brings no id, the contacts model is asked for the one it may hold
            // for the same hash.
            const qint64 contactId = added ? *added : self->contactsModel_->getId(loginHash);
            self->openIncomingChat(contactId, callId, loginHash, [self, contactId](bool opened) {
                if (!self) {
                    return;
                }
                if (opened) {
                    const qint64 chatB = self->chatsModel_->requestOpenSingleChat(contactId);
                    self->incomingTransition(CallState2::FetchingUnknown,
                                             CallState2::IncomingCall, chatB);
                } else {
                    self->incomingTransition(CallState2::FetchingUnknown, CallState2::CallEnded,
                                             0);
                }
            });
        },
        true);
}

// The common last part for single calls: opens the chat, looks again for a running call, lets the
// model cache the call and announces it. The continuation gets true once the call is announced and
// false when a call is already live. It is not called when the chat cannot be opened or the model
// does not cache the call.
void CallController::openIncomingChat(qint64 contactId, quint64 callId,
                                      const QByteArray& loginHash,
                                      std::function<void(bool)> continuation) {
    chatsModel_->requestOpenSingleChatV2(
        contactId,
        Delegate<CoreApi::OpenSingleChatResult, qint64>(
            this, [this, callId, loginHash, continuation](CoreApi::OpenSingleChatResult result,
                                                          qint64 chatId) {
                if (result != CoreApi::OpenSingleChatResult::Ok) {
                    return;
                }
                // Asked a second time because the chat is opened asynchronously, and another call
                // may have become active since onIncomingSingleCall looked. A call in another chat
                // answers the caller busy; one in this same chat sends no rejection.
                switch (hasOtherActiveCall(chatId)) {
                    case 1:
                        callModel_->rejectPeerIncomingConnection(CallEndPoint(loginHash),
                                                                 CalledPartyReturnCode::Busy);
                        continuation(false);
                        return;
                    case 2:
                        continuation(false);
                        return;
                    default:
                        break;
                }
                if (!callModel_->cacheIncomingCall(chatId, callId, CallEndPoint(loginHash))) {
                    return;
                }
                onStateVoiceChanged(chatId, CallState::NoConnection, CallState::Incoming,
                                    CalledPartyReturnCode::NoError);
                // Marks the chat active at once but only posts the announcement, so the states
                // sent by the continuation go out before callbackIncomingCall.
                emitIncomingCall(chatId, callId);
                continuation(true);
            }));
}

void CallController::emitIncomingCall(qint64 chatId, quint64 callId) {
    // Done now and not in the posted part, so that a second caller who arrives in between is
    // already answered busy.
    setActiveCall(chatId);
    // After the current event, so that the model has settled the call meanwhile.
    postCall(this, [this, chatId, callId]() {
        if (!callModel_->checkCallStillActiveByCallId(chatId, callId)) {
            // The caller hung up while the chat was being found: that end reached no chat, so
            // what was announced ends here, or the chat would stay the active call, shown as
            // ringing, and the caller's next call would be answered busy.
            if (activeCall_ && *activeCall_ == chatId &&
                !callModel_->checkCallStillActive(chatId)) {
                // Both streams have announced the call, so both are told of its end. The first of
                // the two also drops the active call and the network hold.
                onStateVoiceChanged(chatId, CallState::Incoming, CallState::NoConnection,
                                    CalledPartyReturnCode::NoError);
                incomingTransition(CallState2::IncomingCall, CallState2::CallEnded, chatId);
            }
            return;
        }
        // A call that a push announced earlier goes out through the push signal instead of the
        // plain one. Its chat is remembered so that acceptVoiceCallViaPush can send that signal
        // again.
        if (pendingVoicePushCalls_.contains(callId)) {
            voicePushCallChats_.insert(callId, chatId);
            qCDebug(lcCalls).noquote()
                << objectName() << "callsDebug callbackIncomingCallViaPush  callId: " << callId;
            emit callbackIncomingCallViaPush(chatId);
            return;
        }
        qCDebug(lcCalls).noquote() << objectName() << "callsDebug callbackIncomingCall:"
                                   << "callId: " << callId;
        emit callbackIncomingCall(chatId);
    });
}

void CallController::onUnknownCallDroppedWithId(CallId callId) {
    // Reported just for calls a push has announced; for others no listener has heard of the id.
    // Removing it here also means that one drop is reported once.
    if (!pendingVoicePushCalls_.remove(callId)) {
        return;
    }
    voicePushCallInfos_.remove(callId);
    // Given back as decimal text, the form in which the push methods receive ids.
    emit callbackIncomingCallViaPushDropped(QString::number(callId));
}

// ---- Push calls -----------------------------------------------------------------------------

QDateTime CallController::now() const {
    // clock_, when set, takes the place of the system time, so the validity of a push can be
    // measured against a chosen time.
    return clock_ ? clock_() : QDateTime::currentDateTime();
}

// Reads a number that arrived as text. Text that is not a decimal number is logged by its label
// and does not stop the caller. datagramField selects the parser for the fields of the reject
// datagram.
quint64 CallController::pushId(const QString& text, const char* what, bool datagramField) {
    bool ok = false;
    const quint64 id = datagramField ? callpushids::parseDatagramField(text, &ok)
                                     : callpushids::parseId(text, &ok);
    if (!ok) {
        // Never the text itself: a key must not reach the log.
        qCWarning(lcCalls).noquote() << objectName() << "callsDebug: not a decimal number, sent as 0:"
                                     << what;
    }
    return id;
}

void CallController::notifyAboutCallPush(const QString& callId) {
    qCDebug(lcCalls).noquote() << objectName() << "notifyAboutCallPush callsDebug: callId: "
                               << callId;
    // Without a caller hash there is nothing to show yet, and checkPushCall passes this id over.
    // The mark takes effect when the call itself arrives and is announced as a push call.
    pendingVoicePushCalls_.insert(pushId(callId, "call id"));
}

void CallController::notifyAboutCallPush2(const QString& callId,
                                          const QString& callerSaltedHash) {
    qCDebug(lcCalls).noquote() << objectName() << "notifyAboutCallPush2 callsDebug:"
                               << "callId: " << callId << ", callerSaltedHash "
                               << callpushids::loggableHash(callerSaltedHash);
    const quint64 id = pushId(callId, "call id");
    pendingVoicePushCalls_.insert(id);
    // A hash that cannot be decoded leaves the id pending without caller details: the push is not
    // shown early, but the call is still announced as a push call when it arrives.
    if (const utility::optional<QByteArray> hash =
            callpushids::decodeSaltedHash(callerSaltedHash)) {
        // Valid for kPushValidityMs from now; after that checkPushCall passes the entry over, so
        // an old push is not shown when the container is opened much later.
        voicePushCallInfos_.insert(id, {now().addMSecs(kPushValidityMs), *hash});
    }
    const std::shared_ptr<CoreStateGeneratedInterface> state = stateDispatcher_->getCurrentState();
    // With the container closed the push just waits, and onStateChanged makes the check when it
    // opens.
    if (state && state->isContainerOpenState()) {
        checkPushCall();
    }
}

// Shows at most one call known only through its push: it takes the first pending id whose caller
// details are still valid and returns, whatever comes of it. A known contact is shown as
// Connecting once the chat is open, an unknown one as ConnectingUnknown right away.
void CallController::checkPushCall() {
    qCDebug(lcCalls).noquote() << objectName() << "checkPushCall callsDebug: pendingVoicePushCalls_.count():"
                               << pendingVoicePushCalls_.count();
    // The push for the end of a call can overtake the push for its start. Ids known to have ended
    // are removed first, so such a late start is not shown.
    for (const quint64 ended : qAsConst(endedVoicePushCalls_)) {
        pendingVoicePushCalls_.remove(ended);
    }
    const QDateTime current = now();
    for (const quint64 id : qAsConst(pendingVoicePushCalls_)) {
        const auto info = voicePushCallInfos_.constFind(id);
        if (info == voicePushCallInfos_.constEnd() || info->validUntil < current) {
            continue;
        }
        qint64 contactId = 0;
        // The caller is not among the contacts, so the push is shown with chat 0.
        // failShownPushCall later relies on that zero to choose the matching states.
        if (contactsModel_->getContactIdBySaltedHash(info->callerSaltedHash, contactId) != 0) {
            pushCall_ = {id, 0};
            incomingTransition(CallState2::NoConnection, CallState2::ViaPush, 0);
            incomingTransition(CallState2::ViaPush, CallState2::ConnectingUnknown, 0);
            return;
        }
        QByteArray hash;
        // Once the model has the call for this caller, it is announced through the normal path,
        // and showing the push as well would double it.
        if (contactsModel_->getContactHash(contactId, hash) != 0 ||
            callModel_->checkCallActiveByEndPoint(CallEndPoint(hash))) {
            return;
        }
        chatsModel_->requestOpenSingleChatV2(
            contactId, Delegate<CoreApi::OpenSingleChatResult, qint64>(
                           this, [this, id](CoreApi::OpenSingleChatResult result, qint64 chatId) {
                               if (result != CoreApi::OpenSingleChatResult::Ok) {
                                   return;
                               }
                               // Set before the two transitions, so a listener that rejects from
                               // its slot already finds the push call.
                               pushCall_ = {id, chatId};
                               incomingTransition(CallState2::NoConnection, CallState2::ViaPush,
                                                  0);
                               incomingTransition(CallState2::ViaPush, CallState2::Connecting,
                                                  chatId);
                           }));
        return;
    }
}

// Ends the shown push call from the state it was left in. A known caller goes from Connecting to
// ConnectingFailed, an unknown one, with chat 0, from ConnectingUnknown to
// ConnectingUnknownFailed. It expects pushCall_ to hold a call, which both callers check first.
void CallController::failShownPushCall() {
    if (pushCall_.chatId != 0) {
        incomingTransition(CallState2::Connecting, CallState2::ConnectingFailed, pushCall_.chatId);
    } else {
        incomingTransition(CallState2::ConnectingUnknown, CallState2::ConnectingUnknownFailed, 0);
    }
    pushCall_.callId = 0;
}

void CallController::notifyAboutCallEndPush2(const QString& callId) {
    qCDebug(lcCalls).noquote() << objectName() << "notifyAboutCallEndPush2 callsDebug: callId: "
                               << callId;
    const quint64 id = pushId(callId, "call id");
    // The zero test comes first because unreadable text may parse to 0, which would otherwise
    // match an empty pushCall_.
    if (pushCall_.callId != 0 && pushCall_.callId == id) {
        failShownPushCall();
    }
    pendingVoicePushCalls_.remove(id);
    voicePushCallInfos_.remove(id);
    // Remembered so that a start push arriving later for the same call is discarded in
    // checkPushCall and acceptVoiceCallViaPush.
    endedVoicePushCalls_.insert(id);
}

void CallController::acceptVoiceCallViaPush(const QString& callId) {
    qCDebug(lcCalls).noquote() << objectName() << "acceptVoiceCallViaPush callsDebug: callId: "
                               << callId;
    // A start push that came after its end push has put the id back among the pending ones; taken
    // out here, it cannot be accepted.
    for (const quint64 ended : qAsConst(endedVoicePushCalls_)) {
        pendingVoicePushCalls_.remove(ended);
    }
    const quint64 id = pushId(callId, "call id");
    // The call itself has arrived and its chat is known, so the announcement is repeated for that
    // chat. The id stays pending, and accepting again does the same.
    if (pendingVoicePushCalls_.contains(id) && voicePushCallChats_.contains(id)) {
        emit callbackIncomingCallViaPush(voicePushCallChats_.value(id));
        return;
    }
    // Accepted while nothing but the push is there, so there is no call to take up and the shown
    // one is ended as failed.
    if (pushCall_.callId != 0 && pushCall_.callId == id) {
        failShownPushCall();
    } else {
        qCWarning(lcCalls).noquote() << objectName() << "callId: " << callId << " CALL NOT FOUND!";
    }
    // From here on the id no longer counts as a push call: if the call does arrive later, it is
    // announced with callbackIncomingCall.
    pendingVoicePushCalls_.remove(id);
}

void CallController::rejectVoiceCallViaPush(const QString& callId, const QString& key,
                                            const QString& calleeDevId,
                                            utility::optional<QString> callEndHost) {
    // The host lookup answers later, through a slot that receives just the host info, so the three
    // values wait in a member until then.
    rejectViaPushData_ = {callId, key, calleeDevId};
    const QString host = callEndHost ? *callEndHost : Config::serverEntryPoint();
    qCDebug(lcCalls).noquote() << objectName() << "rejectVoiceCallViaPush callsDebug: callId:"
                               << callId << "calleeDevId:" << calleeDevId << "host:" << host;
    // The lookup does not block. Because this object is the receiver, no result is delivered after
    // it has been destroyed.
    QHostInfo::lookupHost(host, this, &CallController::rejectVoiceCallViaPushImpl);
    // Parsed without a warning, since the same text is parsed again, with one, when the datagram
    // is built.
    const quint64 id = callpushids::parseId(callId);
    if (pushCall_.callId != 0 && pushCall_.callId == id) {
        pushCall_.callId = 0;
    }
    // With the id gone, checkPushCall cannot show the rejected call again when the container
    // opens.
    if (pendingVoicePushCalls_.remove(id)) {
        voicePushCallInfos_.remove(id);
    }
}

void CallController::rejectVoiceCallViaPushImpl(QHostInfo hostInfo) {
    const QList<QHostAddress> addresses = hostInfo.addresses();
    qCDebug(lcCalls).noquote() << objectName() << "rejectVoiceCallViaPushImpl callsDebug:"
                               << hostInfo.hostName() << addresses.size();
    // An unsuccessful lookup brings no addresses, and then no datagram is sent.
    if (addresses.isEmpty()) {
        return;
    }
    const QByteArray datagram = callpushids::rejectDatagram(
        pushId(rejectViaPushData_.callId, "call id", true),
        pushId(rejectViaPushData_.key, "key", true),
        pushId(rejectViaPushData_.calleeDevId, "callee device id", true));
    QUdpSocket socket;
    // Port 0 lets the system choose a free local port; no answer is read from this socket.
    const bool bound = socket.bind(QHostAddress(QHostAddress::Any), 0);
    qCDebug(lcCalls).noquote() << objectName() << "udp_bind:" << (bound ? "true" : "false");
    if (!bound) {
        return;
    }
    // UDP does not report a lost datagram, so the same bytes are sent several times and one copy
    // getting through is enough. The copies go to the first address of the lookup, and a failed
    // write is logged without ending the loop.
    for (int attempt = 0; attempt < kRejectDatagramCopies; ++attempt) {
        const qint64 written = socket.writeDatagram(datagram, addresses.first(), kRejectPort);
        qCDebug(lcCalls).noquote() << objectName() << "wBytes:" << written << "try:" << attempt;
    }
    socket.close();
}

// ---- Call history ---------------------------------------------------------------------------

namespace {

CallRecordEntity toEntity(const CacheCallInfo& info) {
    CallRecordEntity entity;
    entity.id = info.id;
    entity.chatId = info.chatId;
    entity.messageId = info.messageId;
    entity.dateTime = info.dateTime;
    entity.duration = info.duration;
    entity.isIncoming = info.isIncoming;
    // The model keeps the result as a plain integer, converted here for the listeners.
    entity.callResult = CallResult(info.callResult);
    return entity;
}

// The service message carries the result as the caller saw it, and this turns it into the view of
// the person called. Outgoing, a call that was answered, becomes Incoming; Busy and Canceled
// become Missed; other results read the same from both ends and are kept.
CallResult receivedResult(qint32 senderResult) {
    switch (CallResult(senderResult)) {
        case CallResult::Outgoing:
            return CallResult::Incoming;
        case CallResult::Busy:
        case CallResult::Canceled:
            return CallResult::Missed;
        default:
            return CallResult(senderResult);
    }
}

}  // namespace

// Builds a history view on the interchange thread and hands it to the listener there. The ids were
// read by the caller beforehand, so the call model is not touched from that thread.
void CallController::deliverViewModel(
    CoreApi::CallSelectType type, const QList<qint64>& ids,
    const std::shared_ptr<CoreApi::GetRecordListDataViewModelListener>& listener) {
    QPointer<CallController> self(this);
    postCallInThread(uiInterchangeThread_.get(), [self, type, ids, listener]() {
        if (!self) {
            return;
        }
        // Lives on this thread, wherever its last owner lets it go.
        const std::shared_ptr<CallsRecordViewModel> viewModel =
            make_shared_delete_later<CallsRecordViewModel>(type, ids);
        // A shared pointer inside the connections below would keep the view alive, and the
        // connections last as long as the view, so it would not be freed. The weak one lets it go.
        const std::weak_ptr<CallsRecordViewModel> weak = viewModel;
        // The view is the context object: the lambda runs on the view's thread, and the connection
        // ends when the view is destroyed.
        connect(self.data(), &CallController::callbackNewCallHistoryItem, viewModel.get(),
                [weak](qint64 callId, bool isIncoming, CoreApi::CallResult result) {
                    if (const std::shared_ptr<CallsRecordViewModel> alive = weak.lock()) {
                        alive->onCallAdded(callId, isIncoming, result);
                    }
                });
        connect(self.data(), &CallController::callbackCallHistoryRecordInvalidated,
                viewModel.get(), [weak](qint64 callId) {
                    if (const std::shared_ptr<CallsRecordViewModel> alive = weak.lock()) {
                        alive->onRecordRemoved(callId);
                    }
                });
        // Handed over after both connections are made, so a listener does not receive a view that
        // is still deaf to new and removed calls.
        if (listener) {
            listener->then(viewModel);
        }
    });
}

void CallController::requestCallsDataVM(
    CoreApi::CallSelectType type, qint64 count,
    std::shared_ptr<CoreApi::GetRecordListDataViewModelListener> listener) {
    deliverViewModel(type, callModel_->getLocalCallIds(type, count), listener);
}

// Finds the name a call is filtered by: the contact's name for single and private chats, the
// chat's own name for others. ok tells a failed lookup apart from a name that is really empty.
QString CallController::callName(const CacheCallInfo& info, bool* ok) {
    *ok = false;
    QString name;
    if (chatInfo_->isChatSingle(info.chatId) || chatInfo_->isChatPrivate(info.chatId)) {
        qint64 contactId = 0;
        if (chatsModel_->getSingleChatMemberId(info.chatId, contactId) != 0 ||
            contactsModel_->getContactDisplayName(contactId, name) != 0) {
            return {};
        }
    } else if (chatsModel_->getChatName(info.chatId, name) != 0) {
        return {};
    }
    *ok = true;
    return name;
}

void CallController::requestCallsDataVMFiltered(
    const QString& filter, CoreApi::CallSelectType type, qint64 count,
    std::shared_ptr<CoreApi::GetRecordListDataViewModelListener> listener) {
    QList<qint64> kept;
    // The count limits the calls that are read, not those that are kept: with 50 read and 3
    // matching, the view starts with 3.
    for (const qint64 id : callModel_->getLocalCallIds(type, count)) {
        const utility::optional<CacheCallInfo> info = callModel_->getCallInfoByLocalID(id);
        if (!info) {
            continue;
        }
        bool ok = false;
        const QString name = callName(*info, &ok);
        // A call whose name cannot be found is left out whatever the filter is. An empty filter
        // matches each name that was found.
        if (ok && name.contains(filter, Qt::CaseInsensitive)) {
            kept.append(id);
        }
    }
    deliverViewModel(type, kept, listener);
}

std::shared_ptr<CallsRecordViewModel> CallController::callsViewModel(
    const std::shared_ptr<CoreApi::RecordListDataViewModel>& viewModel) {
    // The static cast below does not check anything, so the type has to be settled here. Callers
    // get null for a missing or foreign view and give up.
    if (!viewModel || viewModel->type() != RecordListDataVMType::CallHistory) {
        NUVARO_DCHECK(false, "not a call history view model");
        return nullptr;
    }
    return std::static_pointer_cast<CallsRecordViewModel>(viewModel);
}

void CallController::requestMore(qint64 count,
                                 std::shared_ptr<CoreApi::RecordListDataViewModel> viewModel) {
    const std::shared_ptr<CallsRecordViewModel> calls = callsViewModel(viewModel);
    if (!calls) {
        return;
    }
    const utility::optional<qint64> lastId = calls->getLastCallId();
    // Continues behind the last call the view has. A view without calls has nothing to continue
    // from and gets the first portion instead.
    const QList<qint64> ids =
        lastId ? callModel_->getMoreLocalCallIds(*lastId, calls->selectType(), count)
               : callModel_->getLocalCallIds(calls->selectType(), count);
    // Posted because the view may change only on its own thread. The captured pointer keeps it
    // alive until then, even if its owner lets go.
    postCallInThread(uiInterchangeThread_.get(), [calls, ids]() { calls->addMoreCalls(ids); });
}

void CallController::deleteCallHistoryRecord(qint64 localCallID) {
    // Read before the delete, since the chat and message ids are needed afterwards and go away
    // with the record.
    const utility::optional<CacheCallInfo> info = callModel_->getCallInfoByLocalID(localCallID);
    callModel_->deleteCallHistoryRecord(localCallID);
    // Message id 0 means that no service message is linked to the call, so there is none to remove
    // from the chat.
    if (info && info->messageId != 0) {
        messagesModel_->markMessagesRemoved(info->chatId, {info->messageId});
    }
}

void CallController::deleteAllHistoryRecords(
    std::shared_ptr<CoreApi::RecordListDataViewModel> viewModel) {
    const std::shared_ptr<CallsRecordViewModel> calls = callsViewModel(viewModel);
    if (!calls) {
        return;
    }
    // Emptied before the reload is posted, so the view does not read the old records again.
    callModel_->deleteAllCallHistoryRecords();
    postCallInThread(uiInterchangeThread_.get(), [calls]() { calls->onNeedReloadAllData(); });
}

// Answers in two steps: the record is read in a call posted to this controller, then the listener
// is called on the interchange thread. The returned disposer cancels the request, and its token is
// checked in both steps.
std::shared_ptr<CoreApi::Disposer> CallController::requestCallRecordData(
    qint64 localCallId, const std::shared_ptr<CoreApi::GetCallRecordListener>& listener) {
    const auto disposer = std::make_shared<DisposerImpl>();
    const std::shared_ptr<CancellationToken> token = disposer->cancelToken();
    {
        QMutexLocker locker(&callRecordDisposersMutex_);
        // The list holds weak pointers, as cancelAllCallsRequests shows, so the caller's pointer
        // decides how long the disposer lives.
        callRecordDisposers_.push_back(disposer);
    }
    QPointer<CallController> self(this);
    postCall(this, [self, localCallId, listener, token]() {
        if (!self) {
            return;
        }
        const utility::optional<CacheCallInfo> info =
            self->callModel_->getCallInfoByLocalID(localCallId);
        if (!info) {
            // Comes before the cancellation check: that a record is gone concerns the open history
            // views too, and they listen to this signal.
            emit self->callbackCallHistoryRecordInvalidated(localCallId);
            return;
        }
        if (token->isCancelled()) {
            return;
        }
        // Copied into a plain value, so the second step needs neither the model nor this
        // controller.
        const CallRecordEntity record = toEntity(*info);
        postCallInThread(self->uiInterchangeThread_.get(), [listener, token, record]() {
            // Checked again because the request may have been cancelled while this step waited in
            // the other thread's queue.
            if (!token->isCancelled() && listener) {
                listener->then(record, token);
            }
        });
    });
    return disposer;
}

void CallController::cancelAllCallsRequests() {
    std::vector<std::weak_ptr<Disposer>> taken;
    {
        QMutexLocker locker(&callRecordDisposersMutex_);
        // Swapped out under the lock and disposed of after it, so code run by dispose does not
        // meet a held mutex. Requests made meanwhile go into the new, empty list.
        taken.swap(callRecordDisposers_);
    }
    // The newest request is cancelled first. Disposers whose owners have let them go no longer
    // lock and are skipped.
    for (auto it = taken.rbegin(); it != taken.rend(); ++it) {
        if (const std::shared_ptr<Disposer> disposer = it->lock()) {
            disposer->dispose();
        }
    }
}

// ---- Call service messages ------------------------------------------------------------------

void CallController::onNewOutgoingCallHistoryItem(CacheCallInfo callInfo) {
    // The id travels in the service message, and onChatCallServiceImpl finds the record by it.
    // Without an id the message could not be matched to a call, so none is sent.
    if (callInfo.callId.isEmpty()) {
        return;
    }
    const bool talked = callInfo.callResult == int(CallResult::Outgoing);
    qint64 messageId = 0;
    chatsModel_->sendChatCallService(callInfo.chatId, callservicemessage::encode(callInfo),
                                     !talked, messageId);
    // Left at 0 when the chat gave no message, and then the record stays without a link to one.
    if (messageId != 0) {
        callModel_->updateCallMessageId(callInfo.id, messageId);
    }
}

// Turns a service message into a history record: links the record that already has the message's
// id, or stores a new one from its contents. The result is empty when the id or the contents
// cannot be read, when the message type is not one of the two handled below, or when storing
// fails.
utility::optional<CacheCallInfo> CallController::onChatCallServiceImpl(qint64 chatId,
                                                                       const QString& data,
                                                                       CoreApi::MessageType type,
                                                                       qint64 messageId) {
    const QString id = callservicemessage::readId(data);
    if (id.isEmpty()) {
        return {};
    }
    // A known call is just linked to the message, so reading the same message twice does not add a
    // second record.
    if (utility::optional<CacheCallInfo> known = callModel_->getCallInfoByInitiatoGeneratedId(id)) {
        callModel_->updateCallMessageId(known->id, messageId);
        known->messageId = messageId;
        return known;
    }
    const utility::optional<callservicemessage::Record> record = callservicemessage::decode(data);
    if (!record) {
        qCWarning(lcCalls).noquote() << objectName() << "callsDebug: unreadable call record";
        return {};
    }
    CacheCallInfo info;
    // In an incoming message the result is the other person's view and has to be turned round. A
    // message from another device of the same user already has the right view, so its result is
    // taken as it is.
    if (type == MessageType::Incoming) {
        info.isIncoming = true;
        info.callResult = int(receivedResult(record->callResult));
    } else if (type == MessageType::OutgoingFromOtherDevice) {
        info.isIncoming = false;
        info.callResult = record->callResult;
    } else {
        return {};
    }
    info.chatId = chatId;
    info.messageId = messageId;
    info.dateTime = record->dateTime;
    info.duration = record->duration;
    info.callId = record->id;
    if (!callModel_->storeCallInHistory(info)) {
        return {};
    }
    return info;
}

void CallController::onChatCallService(qint64 chatId, QString body, QDateTime date,
                                       CoreApi::MessageType type,
                                       std::function<void(std::function<void(qint64)>)> callback) {
    Q_UNUSED(date);
    // The message has no id at this point, so the record is stored with 0. The function passed to
    // the callback puts the real id in once it is known.
    const utility::optional<CacheCallInfo> info = onChatCallServiceImpl(chatId, body, type, 0);
    if (!callback) {
        return;
    }
    // The function below may be kept longer than the model lives. It holds the model weakly and
    // captures no pointer to this controller, so a late call finds nothing and returns.
    const std::weak_ptr<CallModelInterface> model = callModel_;
    const qint64 localId = info ? info->id : 0;
    const bool stored = bool(info);
    callback([model, localId, stored](qint64 messageId) {
        if (!stored) {
            return;
        }
        if (const std::shared_ptr<CallModelInterface> alive = model.lock()) {
            alive->updateCallMessageId(localId, messageId);
        }
    });
}

utility::optional<CoreApi::CallRecordEntity> CallController::getCallRecordByServiceMessageData(
    const QString& data) {
    const QString id = callservicemessage::readId(data);
    if (id.isEmpty()) {
        return {};
    }
    const utility::optional<CacheCallInfo> info = callModel_->getCallInfoByInitiatoGeneratedId(id);
    if (!info) {
        return {};
    }
    return toEntity(*info);
}

CoreApi::CallRecordEntity CallController::getOrCreateCallRecordByServiceMessageData(
    const QString& data, qint64 messageId) {
    // Returns a record in every case: the stored one, one made now from the message, or a
    // placeholder. A second request for the same message finds the record made by the first.
    if (const utility::optional<CallRecordEntity> found = getCallRecordByServiceMessageData(data)) {
        return *found;
    }
    qint64 chatId = 0;
    if (messagesModel_->getMessageChatId(messageId, chatId) == UserMessagesModelInterface::Success) {
        // Stored as an incoming call, since this path does not know the message's own type. The
        // result is not used; the lookup below shows whether a record exists now.
        onChatCallServiceImpl(chatId, data, MessageType::Incoming, messageId);
        if (const utility::optional<CallRecordEntity> made =
                getCallRecordByServiceMessageData(data)) {
            return *made;
        }
    }
    // Neither found nor made, for instance because the text is unreadable. This record is not
    // stored, and its Error result marks it for the caller.
    CallRecordEntity placeholder;
    placeholder.isIncoming = true;
    placeholder.callResult = CallResult::Error;
    return placeholder;
}

void CallController::getGroupCallMembers(qint64 chatId, CoreApi::GroupCallMembersDelegate delegate) {
    // A newer request replaces the pending one, whose delegate is never called.
    pendingGroupMembersDelegates_.insert(chatId, delegate);
    // Answered through onGroupCallActiveMembers. The delegate is stored first, so an answer given
    // from inside this call finds it.
    callModel_->getGroupCallMembers(chatId);
}

utility::optional<QDateTime> CallController::checkIfGroupCallExists(qint64 chatId) {
    QMutexLocker locker(&groupCallsMutex_);
    const auto found = groupCalls_.constFind(chatId);
    if (found == groupCalls_.constEnd()) {
        return {};
    }
    // Copied while the lock is held, since another thread could remove the entry right after it is
    // released.
    return found.value();
}

qint64 CallController::knownContactId(const QByteArray& loginHash) {
    ContactIdHashConverterInterface::ContactByHashQuery query;
    query.hash = loginHash;
    const utility::optional<long long> id = converter_->getIdQuery(query);
    // Zero stands for an unknown contact, which lets callers test the result as a condition.
    return id ? qint64(*id) : 0;
}

void CallController::onGroupCallMemberAction(ChatId chatId, QByteArray loginHash, int action) {
    qCDebug(lcCalls).noquote() << objectName() << "onGroupCallMemberAction";
    QPointer<CallController> self(this);
    // Holds the controller weakly, because for an unknown member it runs after a contact request
    // and the controller may be gone by then.
    const auto report = [self, chatId, action](qint64 contactId) {
        if (!self) {
            return;
        }
        if (action == 0) {
            emit self->callbackGroupCallMemberConnected(chatId, contactId);
        } else {
            emit self->callbackGroupCallMemberDisconnected(chatId, contactId);
        }
    };
    if (const qint64 contactId = knownContactId(loginHash)) {
        report(contactId);
        return;
    }
    // An unknown member is added as a contact first, so the signal can name an id. If that fails,
    // the member's coming or going is not reported.
    contactsModel_->requestAddContactWithDataByOriginHash(
        loginHash,
        [report](utility::optional<long long> added) {
            if (added) {
                report(*added);
            }
        },
        true);
}

void CallController::onGroupCallActiveMembers(qlonglong groupId, QByteArrayList loginHashes) {
    const qint64 chatId = chatInfo_->getGroupChatId(groupId);
    const auto pending = pendingGroupMembersDelegates_.find(chatId);
    // Nobody has asked for the members of this chat, or the request has been answered already.
    if (pending == pendingGroupMembersDelegates_.end()) {
        return;
    }
    // Taken out of the map before it is answered, so a new request made from inside the delegate
    // is not erased.
    const utility::optional<GroupCallMembersDelegate> delegate = pending.value();
    pendingGroupMembersDelegates_.erase(pending);
    if (!delegate) {
        return;
    }
    QList<qint64> ids;
    QByteArrayList unknown;
    // Known members come first and the added ones follow. If the hashes are A, B and C and only B
    // is known, the ids arrive as B, A, C.
    for (const QByteArray& hash : loginHashes) {
        if (const qint64 contactId = knownContactId(hash)) {
            ids << contactId;
        } else {
            unknown << hash;
        }
    }
    resolveGroupCallMembers(*delegate, ids, unknown);
}

// Adds the unknown members one after the other so that they keep their order.
void CallController::resolveGroupCallMembers(const GroupCallMembersDelegate& delegate,
                                             const QList<qint64>& ids, QByteArrayList unknown) {
    // Ends the chain: each round takes one hash off the list, so it gets here after as many rounds
    // as there were unknown members, and the delegate is called once with the whole list.
    if (unknown.isEmpty()) {
        delegate.callOnce(ids);
        return;
    }
    const QByteArray hash = unknown.takeFirst();
    QPointer<CallController> self(this);
    contactsModel_->requestAddContactWithDataByOriginHash(
        hash,
        [self, delegate, ids, unknown](utility::optional<long long> added) {
            if (!self) {
                return;
            }
            // A member who could not be added is left out, so the list may be shorter than the
            // call's. The chain goes on in both cases, as the delegate would otherwise stay
            // unanswered.
            QList<qint64> collected = ids;
            if (added) {
                collected << qint64(*added);
            }
            self->resolveGroupCallMembers(delegate, collected, unknown);
        },
        true);
}

void CallController::onGroupCallEnded(qlonglong groupId) {
    const qint64 chatId = chatInfo_->getGroupChatId(groupId);
    {
        QMutexLocker locker(&groupCallsMutex_);
        // Removed before the signal and with the lock released by then, so a listener that asks
        // checkIfGroupCallExists gets no date. The signal is sent even if the call was not
        // recorded here.
        groupCalls_.remove(chatId);
    }
    emit callbackGroupCallEnded(chatId);
}

void CallController::onWeAreGroupCallInitiator(ChatId chatId, QDateTime date) {
    qint64 messageId = 0;
    if (chatsModel_->sendConferenceCallStarted(chatId, messageId) != 0) {
        // When the message cannot be sent, the call goes on without one: 0 is stored as its
        // message id, and it is still recorded and announced as started.
        messageId = 0;
    }
    callModel_->updateActiveCallMessageId(chatId, messageId);
    {
        QMutexLocker locker(&groupCallsMutex_);
        groupCalls_.insert(chatId, date);
    }
    emit callbackGroupCallStarted(chatId);
}

}  // namespace CoreApi
