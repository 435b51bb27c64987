/*
 * Runs the life of voice calls: it places, answers and ends one-to-one and group calls, turns the
 * reports of call contexts into signals keyed by chat id, and writes ended calls to the local
 * history. A call API announces a context, which is registered in the calls map and connected; the
 * incoming-call announcement then decides whether it rings or is settled at once. A NoConnection
 * report writes the record while the map entry still exists, and the context's death removes that
 * entry. Chat and end point must be bound beforehand, since state reports for an unbound end point
 * are dropped.
 */
#include "callmodel.h"

#include <QLoggingCategory>
#include <QMutexLocker>
#include <QThread>

#include "core/api/calls/callapiinterface.h"
#include "core/api/calls/callcontextinterface.h"
#include "core/api/calls/groupcallapiinterface.h"
#include "core/api/serviceinfoapiinterface.h"
#include "core/components/corestategeneratedinterface.h"
#include "core/components/statedispatcherinterface.h"
#include "core/network/calltimersource.h"
#include "core/rtaudio/audioinputoutputinterface.h"
#include "core/storages/localcallsstorageinterface.h"
#include "core/storages/localsettingsstorageinterface.h"
#include "core/utils/corethreadpool.h"
#include "core/utils/postcall.h"
#include "core/utils/stringutils.h"

namespace {

Q_LOGGING_CATEGORY(lcCallModel, "c.calls.md")

using CoreApi::CallDirection;
using CoreApi::CalledPartyReturnCode;
using CoreApi::CallError;
using CoreApi::CallResult;
using CoreApi::CallState;
using CoreApi::CallState2;

// The section and key names are part of the stored data: after a change, a missed-call count or a
// died-call mark written under the old name is no longer found.
const QString kSection = QStringLiteral("CallModel");
const QString kMissedCountKey = QStringLiteral("TotalMissedCallsCountKey");
const QString kDiedKeyPrefix = QStringLiteral("WasDied_");
constexpr int kAnalyticsCallEvent = 12;
// Died-call marks older than this go at the next change to Online.
constexpr qint64 kDiedMarkLifetimeSecs = 6 * 60 * 60;

// Lower-case hex without padding or prefix, so id 255 becomes "ff". The history record and the
// died-call mark both use this form, and diedKey(255) gives "WasDied_ff".
QString hexCallId(quint64 callId) {
    return QString::number(callId, 16);
}

QString diedKey(quint64 callId) {
    return kDiedKeyPrefix + hexCallId(callId);
}

// Contexts keep their sockets and timers on their own thread: every operation that may touch
// them runs there.
void onContextThread(const CallContextPtr& call, std::function<void(CallContextInterface&)> fn) {
    // A null call is accepted and ignored, so callers can pass the result of a map lookup straight
    // in, as onGroupCallEnded does.
    if (!call) {
        return;
    }
    // On the context's own thread fn has finished when this returns; from another thread it is
    // only queued. Callers therefore must not count on its effect, which is why the crossing-call
    // branch of onNewCallContextCreated forgets the own call itself instead of waiting for its
    // death.
    if (QThread::currentThread() == call->thread()) {
        fn(*call);
        return;
    }
    // The lambda holds a CallContextPtr of its own, so the context stays alive until the queued
    // operation has run, even if the map drops the call in the meantime.
    postCall(
        call.get(), [call, fn = std::move(fn)] { fn(*call); }, "CallModel");
}

// The result of a call that was never established.
CallResult unansweredResult(CalledPartyReturnCode code, bool incoming, bool* countAsMissed) {
    *countAsMissed = false;
    // The code is read together with the direction. NoAnswer on an incoming call gives Missed and
    // counts towards the missed total, while on an outgoing call it gives Canceled and counts
    // nothing. The default branch turns every code not listed here into Error.
    switch (code) {
        case CalledPartyReturnCode::NoError:
        case CalledPartyReturnCode::NoAnswer:
            *countAsMissed = incoming;
            return incoming ? CallResult::Missed : CallResult::Canceled;
        // A busy incoming call is listed as Missed but leaves countAsMissed false; only the two
        // codes above raise the counter.
        case CalledPartyReturnCode::Busy:
            return incoming ? CallResult::Missed : CallResult::Busy;
        case CalledPartyReturnCode::Rejected:
            return CallResult::Declined;
        default:
            return CallResult::Error;
    }
}

// Queued signals may have their argument types looked up by name, spelled as in the signal's
// signature. The same type is therefore registered under its fully qualified, qualified and bare
// names; a spelling left out could make a queued connection fail to deliver its arguments.
template <typename T>
void registerThreeWays(const char* name) {
    qRegisterMetaType<T>((QByteArray("::CoreApi::") + name).constData());
    qRegisterMetaType<T>((QByteArray("CoreApi::") + name).constData());
    qRegisterMetaType<T>(name);
}

}  // namespace

// ---- Calls map ---------------------------------------------------------------------------------

void CallModelUtils::CallsMap::cacheCall(qint64 chatId, const CallEndPoint& endPoint) {
    // Both directions are written under one lock, so another thread does not see a chat bound to
    // an end point without the way back. Binding a chat to a new end point overwrites the forward
    // entry only: after cacheCall(7, A) and cacheCall(7, B), getEndPointOf(7) gives B while
    // getChatIdOf(A) still gives 7.
    QMutexLocker locker(&mutex);
    chatIdByEndPoint.insert(endPoint, chatId);
    endPointByChatId.insert(chatId, endPoint);
}

utility::optional<qint64> CallModelUtils::CallsMap::getChatIdOf(const CallEndPoint& endPoint) {
    QMutexLocker locker(&mutex);
    const auto it = chatIdByEndPoint.constFind(endPoint);
    if (it == chatIdByEndPoint.constEnd()) {
        return {};
    }
    return it.value();
}

utility::optional<CallEndPoint> CallModelUtils::CallsMap::getEndPointOf(qint64 chatId) {
    QMutexLocker locker(&mutex);
    const auto it = endPointByChatId.constFind(chatId);
    if (it == endPointByChatId.constEnd()) {
        return {};
    }
    return it.value();
}

CallContextPtr CallModelUtils::CallsMap::getCallByChatId(qint64 chatId) {
    // getCallByEndPoint below takes the same mutex again while this lock is held, so this path
    // depends on the mutex being recursive.
    QMutexLocker locker(&mutex);
    const auto it = endPointByChatId.constFind(chatId);
    if (it == endPointByChatId.constEnd()) {
        return nullptr;
    }
    return getCallByEndPoint(it.value());
}

CallContextPtr CallModelUtils::CallsMap::getCallByEndPoint(const CallEndPoint& endPoint) {
    QMutexLocker locker(&mutex);
    const auto it = callByEndPoint.constFind(endPoint);
    // Null has two meanings here: no entry at all, or an entry that so far holds only a record, as
    // between upsertCallInfo in startNewVoiceCall and the announcement of the caller's context.
    // contains() returns true for the second case.
    return it == callByEndPoint.constEnd() ? nullptr : it.value().ctx;
}

bool CallModelUtils::CallsMap::contains(const CallEndPoint& endPoint) {
    QMutexLocker locker(&mutex);
    return callByEndPoint.contains(endPoint);
}

utility::optional<CacheCallInfo> CallModelUtils::CallsMap::getCallInfo(
    const CallEndPoint& endPoint) {
    QMutexLocker locker(&mutex);
    const auto it = callByEndPoint.constFind(endPoint);
    if (it == callByEndPoint.constEnd()) {
        return {};
    }
    // The record is handed out as a copy. A caller that changes it has to write it back with
    // upsertCallInfo, as processEstablished does.
    return it.value().info;
}

void CallModelUtils::CallsMap::upsertCallCtx(const CallEndPoint& endPoint,
                                             const CallContextPtr& ctx) {
    QMutexLocker locker(&mutex);
    // operator[] creates the entry when it is missing and otherwise leaves its other half alone,
    // so context and record can be set in either order without one wiping the other.
    callByEndPoint[endPoint].ctx = ctx;
}

void CallModelUtils::CallsMap::upsertCallInfo(const CallEndPoint& endPoint,
                                              const CacheCallInfo& info) {
    QMutexLocker locker(&mutex);
    callByEndPoint[endPoint].info = info;
}

void CallModelUtils::CallsMap::remove(const CallEndPoint& endPoint) {
    QMutexLocker locker(&mutex);
    // Only the call goes; the binding of chat and end point stays until clear(). onCallDied relies
    // on this when it looks up the chat after forgetCall, and getGroupCallMembers when it names
    // the group of a call that is over.
    callByEndPoint.remove(endPoint);
}

void CallModelUtils::CallsMap::clear() {
    QMutexLocker locker(&mutex);
    chatIdByEndPoint.clear();
    endPointByChatId.clear();
    callByEndPoint.clear();
}

std::vector<CallContextPtr> CallModelUtils::CallsMap::contexts() {
    // Returns a snapshot of shared pointers taken under the lock. doDeinitialize ends calls while
    // walking it, and ending a call may remove its map entry, which would disturb a walk over the
    // map itself.
    QMutexLocker locker(&mutex);
    std::vector<CallContextPtr> out;
    for (const Call& call : callByEndPoint) {
        if (call.ctx) out.push_back(call.ctx);
    }
    return out;
}

// ---- Model -------------------------------------------------------------------------------------

CallModel::CallModel(const std::shared_ptr<CoreThread>& thread,
                     const std::shared_ptr<CoreApi::StateDispatcherInterface>& stateDispatcher,
                     const std::shared_ptr<CallApiInterface>& oneToOneCallApi,
                     const std::shared_ptr<GroupCallApiInterface>& groupCallApi,
                     const std::shared_ptr<LocalCallsStorageInterface>& callsStorage,
                     const std::shared_ptr<LocalSettingsStorageInterface>& settingsStorage,
                     const std::shared_ptr<AudioInputOutputInterface>& audioDevice,
                     const std::shared_ptr<ServiceInfoApiInterface>& serviceInfoApi,
                     std::shared_ptr<CallTimerSource> clock)
    : CallModelInterface(true),
      KeyValueSectionProxy(settingsStorage, kSection),
      oneToOneCallApi_(oneToOneCallApi),
      groupCallApi_(groupCallApi),
      callsStorage_(callsStorage),
      settingsStorage_(settingsStorage),
      audioDevice_(audioDevice),
      stateDispatcher_(stateDispatcher),
      serviceInfoApi_(serviceInfoApi),
      clock_(clock ? std::move(clock) : CallTimerSource::real()) {
    // The types are registered before doInitialize makes any connection, so they are known by the
    // time a signal has to cross threads.
    registerCallTypes();
    qRegisterMetaType<CallContextPtr>("CallContextPtr");
    registerThreeWays<CoreApi::CallState>("CallState");
    registerThreeWays<CoreApi::CalledPartyReturnCode>("CalledPartyReturnCode");
    registerThreeWays<CoreApi::StartNewCallResult>("StartNewCallResult");
    qRegisterMetaType<CoreApi::CallResult>("::CoreApi::CallResult");
    qRegisterMetaType<CoreApi::CallResult>("CoreApi::CallResult");
    qRegisterMetaType<CacheCallInfo>("CacheCallInfo");
    qRegisterMetaType<CoreApi::CallState2>("::CoreApi::CallState2");
    qRegisterMetaType<CoreApi::CallError>("::CoreApi::CallError");
    qRegisterMetaType<QByteArrayList>("QByteArrayList");
    // Once moved, slots connected without an explicit type run on this thread when the signal
    // comes from another one. With a null thread the model stays on the thread that created it.
    if (thread) {
        moveToThread(thread.get());
    }
}

CallModel::~CallModel() = default;

QDateTime CallModel::now() const {
    // Deadlines, durations and the age of died-call marks are all read from clock_, which also
    // supplies the crossing timer. A clock handed to the constructor thus drives the deadline and
    // the timer together; a null one is replaced by the real source.
    return QDateTime::fromMSecsSinceEpoch(clock_->currentMSecsSinceEpoch());
}

// On the service's clock: the history holds the peers' records too, dated by the peer, and a
// local clock hours off would sort this device's calls hours away from them.
QDateTime CallModel::serviceNow() const {
    // The delta is taken as local time minus service time: with a delta of 5000 ms, 12:00:05 here
    // is recorded as 12:00:00. Without a delta function the local clock is used unchanged.
    return now().addMSecs(serviceTimeDelta_ ? -serviceTimeDelta_() : 0);
}

std::shared_ptr<CallApiInterface> CallModel::apiFor(const CallEndPoint& endPoint) const {
    // Any type other than SingleUser goes to the group API.
    if (endPoint.type() == CallEndPoint::SingleUser) {
        return oneToOneCallApi_;
    }
    return groupCallApi_;
}

bool CallModel::doInitialize() {
    const CoreComponent* dependencies[] = {oneToOneCallApi_.get(), groupCallApi_.get(),
                                           callsStorage_.get(), settingsStorage_.get(),
                                           stateDispatcher_.get()};
    // The check comes before the first connect, so a false return leaves no connections behind and
    // initialization can be tried again without doubling them. The audio device and the service
    // info API are not in the list; they may be null and are tested where they are used.
    for (const CoreComponent* dependency : dependencies) {
        if (!CoreComponent::dependencyReady(dependency)) {
            return false;
        }
    }
    connections_ << connect(stateDispatcher_.get(),
                            &CoreApi::StateDispatcherInterface::callbackStateChanged, this,
                            &CallModel::onStateChanged);
    // Both APIs feed the same slots, and the slots tell the two kinds of call apart by the type of
    // the end point.
    for (CallApiInterface* api :
         {oneToOneCallApi_.get(), static_cast<CallApiInterface*>(groupCallApi_.get())}) {
        connections_ << connect(api, &CallApiInterface::callbackIncomingCall, this,
                                &CallModel::onCallbackIncomingCall);
        // Direct: a new context is registered and given its first state before the API goes on.
        connections_ << connect(api, &CallApiInterface::callbackNewCallContextCreated, this,
                                &CallModel::onNewCallContextCreated, Qt::DirectConnection);
    }
    GroupCallApiInterface* group = groupCallApi_.get();
    connections_ << connect(group, &GroupCallApiInterface::callbackGroupCallMemberConnected, this,
                            &CallModel::onGroupCallMemberConnected);
    connections_ << connect(group, &GroupCallApiInterface::callbackGroupCallMemberDisconnected,
                            this, &CallModel::onGroupCallMemberDisconnected);
    // Queued even on the same thread, so the call is ended only after the group API has returned
    // from its emit, not in the middle of it.
    connections_ << connect(group, &GroupCallApiInterface::callbackGroupCallEnded, this,
                            &CallModel::onGroupCallEnded, Qt::QueuedConnection);
    connections_ << connect(group, &GroupCallApiInterface::callbackGroupCallActiveMembers, this,
                            &CallModelInterface::callbackGroupCallActiveMembers);
    connections_ << connect(group, &GroupCallApiInterface::callbackWeAreGroupCallInitiator, this,
                            &CallModel::onWeAreGroupCallInitiator);
    connections_ << connect(callsStorage_.get(),
                            &LocalCallsStorageInterface::callbackCallHistoryRecordDeleted, this,
                            &CallModelInterface::callbackCallHistoryRecordDeleted);
    // The timer is stopped before the handler runs, so one window yields one failure report even
    // if the timer source repeats.
    autoAcceptParams.crossCallTimer_ = clock_->createTimer([this] {
        autoAcceptParams.crossCallTimer_->stop();
        onCrossCallTimer();
    });
    return CallModelInterface::doInitialize();
}

void CallModel::doDeinitialize() {
    // A call still alive when the core stops ends here with its Bye; let go without one, its
    // context would only close its channel, and the peer would wait for this side to come back.
    for (const CallContextPtr& call : calls_.contexts()) {
        if (!call->alive()) continue;
        // A synchronous post to the current thread would wait for itself, so on the context's own
        // thread die() is called directly. Otherwise the wait matters: the maps are cleared next,
        // and the call has to be ended by then.
        if (QThread::currentThread() == call->thread()) {
            call->die(CoreApi::CalledPartyReturnCode::NoError);
        } else {
            postSyncCall(
                call.get(), [call]() { call->die(CoreApi::CalledPartyReturnCode::NoError); },
                "CallModel::doDeinitialize");
        }
    }
    calls_.clear();
    replacedCalls_.clear();
    offeredCalls_.clear();
    // The window is closed while the timer still exists, so that it is stopped before it is
    // destroyed. The null checks in closeCrossCallWindow cover calls that come after this point.
    closeCrossCallWindow();
    autoAcceptParams.crossCallTimer_.reset();
    isOnline_ = false;
    CallModelInterface::doDeinitialize();
}

// ---- Placing, answering, ending ------------------------------------------------------------

void CallModel::startNewVoiceCall(ChatId chatId, const CallEndPoint& callEndPoint) {
    qCDebug(lcCallModel).noquote()
        << objectName() << "startNewVoiceCall" << chatId << callEndPoint.toString();
    // There is one crossing window for the whole model, not one per chat. Placing any call drops
    // it, so a call from the peer it was waiting for is treated like any other afterwards.
    closeCrossCallWindow();
    if (const CallContextPtr existing = calls_.getCallByChatId(chatId)) {
        if (existing->callType() == CallContextType::Callee &&
            existing->state() == CallState::Incoming) {
            // Calling back the chat that rings answers it.
            qCDebug(lcCallModel).noquote()
                << objectName() << "accepting the ringing call of chat" << chatId;
            stateDispatcher_->setRingingState(false);
            stateDispatcher_->setStartingNewCallState(false);
            stateDispatcher_->setStartingNewGroupCallState(false);
            stateDispatcher_->setCallInProcessState(true);
            onContextThread(existing, [](CallContextInterface& c) { c.accept(); });
            return;
        }
        qCWarning(lcCallModel).noquote()
            << objectName() << "We already have call with such chatId, how could that be?";
    }
    // Binding and record have to be in place before the API starts, because the context is
    // announced inside startNewVoiceCall and its reports need the chat id. That announcement
    // writes a fresh record over this one, without the chat id; processNoConnection fills it in at
    // the end of the call.
    calls_.cacheCall(chatId, callEndPoint);
    if (callEndPoint.type() == CallEndPoint::SingleUser) {
        stateDispatcher_->setStartingNewCallState(true);
    } else if (callEndPoint.type() == CallEndPoint::Group) {
        stateDispatcher_->setStartingNewGroupCallState(true);
    }
    CacheCallInfo info;
    info.chatId = chatId;
    info.dateTime = serviceNow();
    calls_.upsertCallInfo(callEndPoint, info);
    // Announces the caller's context before it returns.
    apiFor(callEndPoint)->startNewVoiceCall(callEndPoint);
    if (serviceInfoApi_) {
        const char* type = callEndPoint.type() == CallEndPoint::Group
                               ? AnalyticsData::CallTypes::Group
                               : AnalyticsData::CallTypes::Single;
        serviceInfoApi_->addAnalyticsEvent(
            CoreApi::AnalyticsEventType(kAnalyticsCallEvent),
            QString::fromLatin1(AnalyticsData::CallPropertiesTemplate).arg(QLatin1String(type)),
            QString());
    }
}

void CallModel::acceptVoiceCall(ChatId chatId) {
    closeCrossCallWindow();
    const CallContextPtr call = calls_.getCallByChatId(chatId);
    // An unknown chat returns before the state words are touched, unlike in rejectCall, where the
    // ringing stops in either case.
    if (!call) {
        qCWarning(lcCallModel).noquote() << objectName() << "Unknown call";
        return;
    }
    onContextThread(call, [](CallContextInterface& c) { c.accept(); });
    stateDispatcher_->setRingingState(false);
    stateDispatcher_->setCallInProcessState(true);
    stateDispatcher_->setRingPushRecievedState(false);
}

void CallModel::rejectVoiceCall(ChatId chatId) {
    rejectCall(calls_.getCallByChatId(chatId));
}

void CallModel::rejectVoiceCallByCallEndPoint(CallEndPoint callEndPoint) {
    rejectCall(calls_.getCallByEndPoint(callEndPoint));
}

void CallModel::rejectCall(const CallContextPtr& call) {
    // Window and ringing are cleared before the null check, so a refusal that comes after the call
    // has vanished still silences the device.
    closeCrossCallWindow();
    stateDispatcher_->setRingingState(false);
    stateDispatcher_->setRingPushRecievedState(false);
    if (!call) {
        qCWarning(lcCallModel).noquote() << objectName() << "Unknown call";
        return;
    }
    call->reject(CalledPartyReturnCode::Rejected);
}

void CallModel::hangup(ChatId chatId) {
    qCDebug(lcCallModel).noquote() << objectName() << "hangup" << chatId;
    stateDispatcher_->setCallInProcessState(false);
    const CallContextPtr call = calls_.getCallByChatId(chatId);
    if (!call) {
        // Chat id 0 marks a closed window, so the test against 0 keeps a hangup for chat 0 from
        // matching it. No context is listed at this point, so the model itself reports the end to
        // its listeners.
        if (chatId != 0 && chatId == autoAcceptParams.chatId) {
            // The user gives up a call that waits for the peer's crossing call: it ends now, and
            // the peer's call is refused for a little while.
            using namespace CoreApi;
            emit callbackStateVoiceChanged(chatId, CallState::Outgoing, CallState::NoConnection,
                                           CalledPartyReturnCode::NoError);
            emit callbackStateVoiceChanged2(CallDirection::Outgoing, CallState2::Connecting,
                                            CallState2::RingingFailed, CallError::NetworkError,
                                            chatId);
            // The deadline is moved rather than cleared: until it passes, crossCallWindowHolds
            // still recognises the peer, and rejectOnArrival makes onCallbackIncomingCall refuse
            // the call instead of accepting it.
            autoAcceptParams.deadline = now().addMSecs(kCrossCallRejectMs);
            autoAcceptParams.rejectOnArrival = true;
            return;
        }
        qCWarning(lcCallModel).noquote() << objectName() << "Unknown call";
        closeCrossCallWindow();
        return;
    }
    const utility::optional<quint64> callId = call->callIdOpt();
    qCDebug(lcCallModel).noquote()
        << objectName() << "hangup alive:" << call->alive()
        << (callId ? QString::number(*callId) : QStringLiteral("no callId"));
    call->hangup();
    closeCrossCallWindow();
}

void CallModel::setMicrophoneMuteForCall(ChatId chatId, bool value) {
    const CallContextPtr call = calls_.getCallByChatId(chatId);
    if (!call) {
        return;
    }
    // The value is kept in the call as well as set on the device, because the device is set again
    // from the call when it acquires the audio and after each reconnection. A value set on the
    // device alone would be lost there.
    call->setMicrophoneMute(value);
    if (audioDevice_) {
        audioDevice_->setMicMuted(value);
    }
}

void CallModel::setLoudspeakerForCall(ChatId chatId, bool value) {
    const CallContextPtr call = calls_.getCallByChatId(chatId);
    if (!call) {
        return;
    }
    call->setLoudSpeaker(value);
    if (audioDevice_) {
        audioDevice_->setLoudSpeaker(value);
    }
}

QString CallModel::getVoiceCallInternalInfo() {
    return QString::fromUtf8("\xF0\x9F\x91\xBA");
}

void CallModel::rejectPeerIncomingConnection(const CallEndPoint& callEndPoint,
                                             CoreApi::CalledPartyReturnCode reason) {
    const CallContextPtr call = calls_.getCallByEndPoint(callEndPoint);
    // Taken off the offered calls before it dies: otherwise onCallDied would take the silent death
    // for a call answered on another device and report its end to the listeners.
    offeredCalls_.remove(call.get());
    onContextThread(call, [reason](CallContextInterface& c) { c.dieSilent(reason); });
}

bool CallModel::cacheIncomingCall(ChatId chatId, CallId callId, const CallEndPoint& callEndPoint) {
    qCDebug(lcCallModel).noquote()
        << objectName() << "cacheIncomingCall" << chatId << callId << callEndPoint.toString();
    // This binding has to exist before the user or the context acts on the call. Without it
    // acceptVoiceCall finds no call for the chat, and state reports are dropped for want of a chat
    // id.
    calls_.cacheCall(chatId, callEndPoint);
    return true;
}

bool CallModel::checkCallActiveByEndPoint(CallEndPoint callEndPoint) {
    // Tells whether a context is listed, not whether it is talking or even alive: a call that has
    // died still counts until onCallDied has removed it.
    return bool(calls_.getCallByEndPoint(callEndPoint));
}

bool CallModel::checkCallStillActive(ChatId chatId) {
    return bool(calls_.getCallByChatId(chatId));
}

bool CallModel::checkCallStillActiveByCallId(ChatId chatId, CallId callId) {
    const CallContextPtr call = calls_.getCallByChatId(chatId);
    if (!call) {
        return false;
    }
    const utility::optional<quint64> own = call->callIdOpt();
    // A call that has no id yet matches no id, so the answer is false until the id is known.
    return own && *own == callId;
}

// ---- Signals of the call APIs and contexts -------------------------------------------------

void CallModel::onCallbackIncomingCall(CallEndPoint callEndPoint, CallId serverCallId,
                                       utility::optional<QDateTime> startDate) {
    const utility::optional<qint64> chat = calls_.getChatIdOf(callEndPoint);
    qCDebug(lcCallModel).noquote()
        << objectName() << "onCallbackIncomingCall" << callEndPoint.toString()
        << "chat:" << (chat ? QString::number(*chat) : QStringLiteral("none"));
    const CallContextPtr call = calls_.getCallByEndPoint(callEndPoint);
    // Example: call 16 with a peer is going on and call 17 from the same peer arrives.
    // onNewCallContextCreated refused 17 as busy and left 16 listed, so the lookup by end point
    // finds 16 here, the ids differ, and the announcement of 17 ends at this point.
    if (call && callEndPoint.type() == CallEndPoint::SingleUser) {
        const utility::optional<quint64> listed = call->callIdOpt();
        if (listed && *listed != serverCallId) {
            // This call was refused as busy on its arrival; the one listed with the same peer
            // goes on and is not to be offered again, nor refused in its place.
            qCDebug(lcCallModel).noquote() << objectName() << "call" << serverCallId
                                           << "was refused, call" << *listed << "goes on";
            return;
        }
    }
    if (call && call->autoAccept()) {
        // The flag works once: it was set when this context took the place of the own crossing
        // call, and is cleared as it is used.
        call->autoAccept() = false;
        // The crossing is settled: a window the own call's result opened would fail it later.
        if (crossCallWindowHolds(callEndPoint)) {
            closeCrossCallWindow();
        }
        onContextThread(call, [](CallContextInterface& c) { c.accept(); });
        return;
    }
    if (call && crossCallWindowHolds(callEndPoint)) {
        const bool reject = autoAcceptParams.rejectOnArrival;
        qCDebug(lcCallModel).noquote()
            << objectName() << "the crossing call arrived:" << (reject ? "rejected" : "accepted");
        if (reject) {
            call->reject(CalledPartyReturnCode::Rejected);
        } else {
            onContextThread(call, [](CallContextInterface& c) { c.accept(); });
        }
        closeCrossCallWindow();
        return;
    }
    // This test comes after the crossing checks and before setRingingState, so the device does not
    // ring for a group call it already takes part in.
    if (callEndPoint.type() == CallEndPoint::Group && joinedGroupCall(callEndPoint, serverCallId)) {
        // Passed on for the bookkeeping of running group calls; nothing rings for it.
        emit callbackIncomingCall(callEndPoint, serverCallId, startDate);
        return;
    }
    stateDispatcher_->setRingingState(true);
    if (call && callEndPoint.type() == CallEndPoint::SingleUser) {
        // Marks the call as one that rang here. If it later dies without having reported
        // NoConnection, onCallDied knows that it still has to stop the ringing.
        offeredCalls_.insert(call.get());
    }
    emit callbackIncomingCall(callEndPoint, serverCallId, startDate);
}

void CallModel::onNewCallContextCreated(CallContextPtr call) {
    if (!call) {
        return;
    }
    const CallEndPoint endPoint = call->endPoint();
    const bool callee = call->callType() == CallContextType::Callee;
    // An earlier call is looked up only for an incoming one-to-one call. For a group call or an
    // own call this stays null, and the new context simply takes over the entry of its end point.
    CallContextPtr registered = callee && endPoint.type() == CallEndPoint::SingleUser
                                    ? calls_.getCallByEndPoint(endPoint)
                                    : nullptr;
    const utility::optional<quint64> announcedId = call->callIdOpt();
    if (callee && announcedId && endPoint.type() == CallEndPoint::Group &&
        joinedGroupCall(endPoint, *announcedId)) {
        // The service announces a running call anew to a device back online; this device is
        // in it already, restoring it: the announcement would take that call's place.
        qCDebug(lcCallModel).noquote()
            << objectName() << "already in the group call of" << endPoint.toString();
        // The context is dropped before it is registered or connected, so its death does not reach
        // this model and the running call keeps its entry and its record.
        onContextThread(
            call, [](CallContextInterface& c) { c.dieSilent(CalledPartyReturnCode::NoError); });
        return;
    }
    if (registered && registered->alive() && QThread::currentThread() != registered->thread()) {
        // The service ends the last call before it rings for this one, but that end reaches the
        // old context on its own thread: what that thread already holds for it runs first.
        postSyncCall(registered.get(), [] {});
    }
    if (registered && !registered->alive() && registered->state() == CallState::NoConnection) {
        // The call before with this peer has ended; its end is still queued for this thread. It
        // is set aside with its record, so that the peer's new call is not refused as busy and
        // the old end is not taken for the new call's. (An own call that died silently on a
        // crossing answer keeps its state and is taken over below.)
        qCDebug(lcCallModel).noquote()
            << objectName() << "a new call with" << endPoint.toString() << "replaces an ended one";
        Call& replaced = replacedCalls_[registered.get()];
        replaced.ctx = registered;
        // The record is copied before forgetCall, which removes the entry holding it.
        // processNoConnection reads this copy when the queued end of the old call arrives, so that
        // call still gets its own history record.
        if (const utility::optional<CacheCallInfo> info = calls_.getCallInfo(endPoint)) {
            replaced.info = *info;
        }
        forgetCall(registered);
        registered.reset();
    }
    if (registered) {
        // A crossing is accepted only if the listed call is our own, still Outgoing and without a
        // definition from the peer. In every other case, for instance a second call from a peer we
        // are already talking to, the new call is refused. It is not connected yet, so the refusal
        // writes no record here.
        if (registered->callType() != CallContextType::Caller ||
            registered->state() != CallState::Outgoing || registered->definitionArrived()) {
            qCDebug(lcCallModel).noquote()
                << objectName() << "a call with" << endPoint.toString() << "exists: busy";
            onContextThread(call,
                            [](CallContextInterface& c) { c.die(CalledPartyReturnCode::Busy); });
            return;
        }
        // Both called each other and the own call has no answer yet: the peer's call is taken
        // instead. The own call's death is handled here, before the new call is registered, as
        // it is announced later from the context's thread.
        onContextThread(registered, [](CallContextInterface& c) {
            c.dieSilent(CalledPartyReturnCode::NoError);
        });
        // Forgotten now, before the new call is registered under the same end point. When the own
        // call's death arrives later, onCallDied finds another context listed there and leaves it
        // alone.
        forgetCall(registered);
        // Set before silent is worked out below, and read when the incoming-call announcement
        // arrives, which then accepts the call instead of ringing.
        call->autoAccept() = true;
        qCDebug(lcCallModel).noquote()
            << objectName() << "crossing call, own call still listed:" << calls_.contains(endPoint);
    }
    CacheCallInfo info;
    info.dateTime = serviceNow();
    info.isIncoming = callee;
    calls_.upsertCallInfo(endPoint, info);
    calls_.upsertCallCtx(endPoint, call);
    // Connected before markInitialState, so that whatever the context reports with its first state
    // already finds the slots in place.
    connectContext(call);
    // Silent covers a call that the announcement will settle without ringing: one that took the
    // place of an own crossing call, or one from the peer the window waits for, whether it is then
    // accepted or refused.
    const bool silent = call->autoAccept() || crossCallWindowHolds(endPoint);
    CallContextInterface* raw = call.get();
    if (QThread::currentThread() == raw->thread()) {
        raw->markInitialState(silent);
    } else {
        postSyncCall(raw, [raw, silent] { raw->markInitialState(silent); });
    }
}

void CallModel::connectContext(const CallContextPtr& call) {
    using namespace CoreApi;
    // The lambdas hold a weak pointer because the context owns these connections: a shared one
    // would make it keep itself alive. When the context is gone by the time a queued report runs,
    // lock() gives null and the handler returns.
    const CallContextWeakPtr weak = call;
    const CallEndPoint endPoint = call->endPoint();
    // In the cross-call lambda raw is only compared, not dereferenced, so it does no harm there if
    // the context is already gone.
    CallContextInterface* raw = call.get();
    connect(raw, &CallContextInterface::callbackStateVoiceChanged, this,
            [this, weak](CallState state, CallState prevState, CalledPartyReturnCode code) {
                onCallStateVoiceChanged(weak.lock(), state, prevState, code);
            });
    connect(raw, &CallContextInterface::callbackStateVoiceChanged2, this,
            [this, weak](CallState2 state, CallState2 prevState, CallError code) {
                onCallStateVoiceChanged2(weak.lock(), state, prevState, code);
            });
    connect(raw, &CallContextInterface::sigRequestAudioDevice, this,
            [this, weak] { onCallAudioDeviceRequest(weak.lock()); });
    connect(raw, &CallContextInterface::callbackDied, this, &CallModel::onCallDied);
    connect(raw, &CallContextInterface::callbackStartNewVoiceCallResult, this,
            [this, endPoint](StartNewCallResult result) {
                onStartNewVoiceCallResult(endPoint, result);
            });
    connect(raw, &CallContextInterface::callbackStartNewVoiceCallCrossCallResult, this,
            [this, endPoint, raw] {
                // The peer's call may have replaced this one already and is being taken: no
                // window is opened for a call that is gone.
                if (calls_.getCallByEndPoint(endPoint).get() != raw) {
                    qCDebug(lcCallModel).noquote()
                        << objectName() << "cross-call result of a replaced call ignored";
                    return;
                }
                onStartNewVoiceCallCrossCallResult(endPoint);
            });
}

void CallModel::onStartNewVoiceCallResult(const CallEndPoint& callEndPoint,
                                          CoreApi::StartNewCallResult errorCode) {
    qCDebug(lcCallModel).noquote()
        << objectName() << "onStartNewVoiceCallResult" << callEndPoint.toString() << errorCode;
    const CallContextPtr call = calls_.getCallByEndPoint(callEndPoint);
    if (!call) {
        return;
    }
    using CoreApi::StartNewCallResult;
    // Ok and PushSent leave the call running; any other result ends it with UnknownError. PushSent
    // is also kept from the listeners below, so they are told about Ok and about failures only.
    if (errorCode != StartNewCallResult::Ok && errorCode != StartNewCallResult::PushSent) {
        onContextThread(
            call, [](CallContextInterface& c) { c.die(CalledPartyReturnCode::UnknownError); });
    }
    const utility::optional<qint64> chat = calls_.getChatIdOf(callEndPoint);
    if (chat && errorCode != StartNewCallResult::PushSent) {
        emit callbackStartNewVoiceCallResult(*chat, errorCode);
    }
}

void CallModel::onCallStateVoiceChanged(const CallContextPtr& call, CallState state,
                                        CallState prevState, CalledPartyReturnCode code) {
    if (!call) {
        return;
    }
    const CallEndPoint endPoint = call->endPoint();
    const utility::optional<qint64> chat = calls_.getChatIdOf(endPoint);
    // Without a bound chat nothing is reported and no history record is written, because both need
    // the chat id.
    if (!chat) {
        return;
    }
    switch (state) {
        case CallState::NoConnection:
            // For the called side these three codes become NoError, both for the history and in
            // the signal below. An incoming call that rang out with NoAnswer thus reaches
            // unansweredResult as NoError and becomes Missed with the counter raised. For the
            // calling side the code stays, so Busy is still listed as Busy.
            if (call->callType() == CallContextType::Callee &&
                (code == CalledPartyReturnCode::Busy || code == CalledPartyReturnCode::Rejected ||
                 code == CalledPartyReturnCode::NoAnswer)) {
                code = CalledPartyReturnCode::NoError;
            }
            processNoConnection(*chat, code, endPoint, call);
            break;
        case CallState::Established:
            processEstablished(*chat, prevState, endPoint);
            break;
        case CallState::Incoming:
            // Reported by the incoming-call announcement.
            return;
        default:
            break;
    }
    // The context reports the new state first; this signal carries the previous state first. The
    // order matters because both arguments have the same type, and the compiler would not notice a
    // swap.
    emit callbackStateVoiceChanged(*chat, prevState, state, code);
}

void CallModel::onCallStateVoiceChanged2(const CallContextPtr& call, CoreApi::CallState2 state,
                                         CoreApi::CallState2 prevState, CoreApi::CallError code) {
    if (!call) {
        return;
    }
    const utility::optional<qint64> chat = calls_.getChatIdOf(call->endPoint());
    if (!chat) {
        return;
    }
    const CoreApi::CallDirection direction = call->callType() == CallContextType::Callee
                                                 ? CoreApi::CallDirection::Incoming
                                                 : CoreApi::CallDirection::Outgoing;
    emit callbackStateVoiceChanged2(direction, prevState, state, code, *chat);
}

void CallModel::processEstablished(qint64 chatId, CallState prevState,
                                   const CallEndPoint& callEndPoint) {
    Q_UNUSED(chatId);
    stateDispatcher_->setStartingNewCallState(false);
    stateDispatcher_->setStartingNewGroupCallState(false);
    stateDispatcher_->setCallInProcessState(true);
    const CallContextPtr call = calls_.getCallByEndPoint(callEndPoint);
    // After a reconnection the device gets the speaker and mute settings kept in the call, so the
    // choices the user made earlier survive the break.
    if (prevState == CallState::Reconnecting && call && audioDevice_) {
        audioDevice_->setLoudSpeaker(call->getLoudSpeaker());
        audioDevice_->setMicMuted(call->getMicrophoneMute());
    }
    // The start of the talk is set only when coming from Establishing. A call established at
    // 10:00, reconnected at 10:05 and ended at 10:06 therefore lasts 360000 ms, not 60000.
    if (prevState == CallState::Establishing) {
        utility::optional<CacheCallInfo> info = calls_.getCallInfo(callEndPoint);
        if (info) {
            info->establishedDateTime = now();
            calls_.upsertCallInfo(callEndPoint, *info);
        }
    }
}

void CallModel::onCallAudioDeviceRequest(const CallContextPtr& call) {
    if (!call || !audioDevice_) {
        return;
    }
    const auto ignoreInput = [](std::shared_ptr<AudioInputProcessorInterface>) {};
    const auto ignorePlayer = [](std::shared_ptr<AudioPlayerInterface>) {};
    // When the device refuses, the call is ended with AudioFailed, and returning here leaves it
    // without the audio mark.
    if (!audioDevice_->setInputProcessorAndPlayer(call->audioProc(), ignoreInput,
                                                  call->audioPlayer(), ignorePlayer)) {
        qCWarning(lcCallModel).noquote() << objectName() << "the audio device refused the call";
        onContextThread(call,
                        [](CallContextInterface& c) { c.die(CalledPartyReturnCode::AudioFailed); });
        return;
    }
    audioDevice_->setLoudSpeaker(call->getLoudSpeaker());
    audioDevice_->setMicMuted(call->getMicrophoneMute());
    audioDevice_->setActive(true, true);
    // Set only after the device took the call. onCallDied releases the device for marked calls
    // alone, so the death of a call that never had the audio does not cut off the call that is
    // using it.
    call->markAudioAcquired();
}

void CallModel::onCallDied(const CallContextPtr& call, CoreApi::CalledPartyReturnCode code) {
    Q_UNUSED(code);
    if (!call) {
        return;
    }
    const utility::optional<quint64> callId = call->callIdOpt();
    // The mark is written for every death reported here, whatever its code, as long as the call
    // has an id and the container is open. checkWasDeclinedBefore reads it back by the same key.
    if (callId && stateDispatcher_->getCurrentState()->isContainerOpenState()) {
        KeyValueSectionProxy::setValue(diedKey(*callId), QString(QLatin1String("")), true);
    }
    // Both sets are cleaned first and for every death, so a pointer to a finished context does not
    // linger and get mistaken for a later one at the same address.
    const bool replaced = replacedCalls_.remove(call.get()) > 0;
    const bool offered = offeredCalls_.remove(call.get()) > 0;
    if (call->audioAcquired() && audioDevice_) {
        audioDevice_->setInputProcessor(nullptr,
                                        [](std::shared_ptr<AudioInputProcessorInterface>) {});
        audioDevice_->setPlayer(nullptr, [](std::shared_ptr<AudioPlayerInterface>) {});
        audioDevice_->setActive(false, false);
    }
    // A context that was replaced, or already forgotten as a crossing call, leaves the calls
    // that took its place alone.
    if (!replaced && calls_.getCallByEndPoint(call->endPoint()) == call) {
        const CallState state = call->state();
        const CallState2 state2 = call->state2();
        forgetCall(call);
        const utility::optional<qint64> chat = calls_.getChatIdOf(call->endPoint());
        // A call that ended in the ordinary way is already in NoConnection and has been reported.
        // Any other state on an offered call means a silent death, so the change from its last
        // state is reported here; with no bound chat there is no one to report it for.
        if (offered && state != CallState::NoConnection && chat) {
            // Answered on another device: it ends here without a word of its own and without a
            // record (that device keeps it), but it rang here and has to stop.
            qCDebug(lcCallModel).noquote()
                << objectName() << "the call of chat" << *chat << "was taken elsewhere";
            stateDispatcher_->setRingingState(false);
            emit callbackStateVoiceChanged(*chat, state, CallState::NoConnection,
                                           CalledPartyReturnCode::NoError);
            emit callbackStateVoiceChanged2(CallDirection::Incoming, state2, CallState2::CallEnded,
                                            CallError::NoError, *chat);
        }
    }
}

void CallModel::forgetCall(const CallContextPtr& call) {
    // The state words belong to the device as a whole, not to one call. For that reason a replaced
    // call is forgotten before its successor is registered, and not again when its death comes in.
    stateDispatcher_->setCallInProcessState(false);
    stateDispatcher_->setStartingNewCallState(false);
    stateDispatcher_->setStartingNewGroupCallState(false);
    calls_.remove(call->endPoint());
}

// ---- Group calls ---------------------------------------------------------------------------

void CallModel::onGroupCallMemberConnected(qulonglong, qlonglong groupId, QByteArray loginHash) {
    // The API speaks of groups and the listeners of chats. The group id is turned into an end
    // point and looked up; an event for a group not bound to a chat is dropped.
    if (const utility::optional<qint64> chat = calls_.getChatIdOf(CallEndPoint(qint64(groupId)))) {
        emit callbackGroupCallMemberConnected(*chat, loginHash);
    }
}

void CallModel::onGroupCallMemberDisconnected(qulonglong, qlonglong groupId, QByteArray loginHash) {
    if (const utility::optional<qint64> chat = calls_.getChatIdOf(CallEndPoint(qint64(groupId)))) {
        emit callbackGroupCallMemberDisconnected(*chat, loginHash);
    }
}

void CallModel::onWeAreGroupCallInitiator(qlonglong groupId, QDateTime date) {
    if (const utility::optional<qint64> chat = calls_.getChatIdOf(CallEndPoint(qint64(groupId)))) {
        emit callbackWeAreGroupCallInitiator(*chat, date);
    }
}

void CallModel::onGroupCallEnded(qlonglong groupId) {
    // The lookup may give null, in which case there is nothing to end, but the signal is sent all
    // the same. It carries the group id as received, not a chat id as the member signals do.
    onContextThread(calls_.getCallByEndPoint(CallEndPoint(qint64(groupId))),
                    [](CallContextInterface& c) { c.die(CalledPartyReturnCode::NoError); });
    emit callbackGroupCallEnded(groupId);
}

void CallModel::getGroupCallMembers(qint64 chatId) {
    const CallContextPtr call = calls_.getCallByChatId(chatId);
    const utility::optional<quint64> callId =
        call ? call->callIdOpt() : utility::optional<quint64>();
    // With a call and its id the API is asked, and its answer comes back through
    // callbackGroupCallActiveMembers, which doInitialize passes on. In the other case the same
    // signal is sent at once with an empty list, so the asker gets a reply on the same path.
    if (call && callId) {
        groupCallApi_->getGroupCallMembers(*callId, call->endPoint().groupChatServerId());
        return;
    }
    // No call to ask about: the group as far as this run knows it, or 0.
    const utility::optional<CallEndPoint> endPoint = calls_.getEndPointOf(chatId);
    const bool group = endPoint && endPoint->type() == CallEndPoint::Group;
    emit callbackGroupCallActiveMembers(group ? endPoint->groupChatServerId() : 0,
                                        QByteArrayList());
}

// ---- History -------------------------------------------------------------------------------

void CallModel::processNoConnection(qint64 chatId, CalledPartyReturnCode code,
                                    const CallEndPoint& callEndPoint,
                                    const CallContextPtr& reporter) {
    // A replaced call was forgotten when the new one came: the state word is the new call's.
    const auto replaced = replacedCalls_.constFind(reporter.get());
    const bool isReplaced = replaced != replacedCalls_.constEnd();
    if (!isReplaced) {
        stateDispatcher_->setCallInProcessState(false);
    }
    utility::optional<CacheCallInfo> stored = isReplaced
                                                  ? utility::optional<CacheCallInfo>(replaced->info)
                                                  : calls_.getCallInfo(callEndPoint);
    // For a replaced call both context and record come from the set-aside copy. A lookup by end
    // point would return the peer's new call here and write the old end into its history.
    const CallContextPtr call = isReplaced ? replaced->ctx : calls_.getCallByEndPoint(callEndPoint);
    // Nothing is recorded once the entry is gone, so this has to run before onCallDied removes it.
    if (!stored || !call) {
        return;
    }
    // The entry keeps its record; the completed copy goes to the history and the signals.
    CacheCallInfo info = *stored;
    if (const utility::optional<quint64> callId = call->callIdOpt()) {
        info.callId = hexCallId(*callId);
    }
    info.chatId = chatId;
    if (info.establishedDateTime) {
        // In milliseconds, with both ends taken from now() and not serviceNow(), so a change of
        // the service delta during the call does not alter the length. From 10:00:00.000 to
        // 10:01:30.500 gives 90500.
        info.duration = qint32(info.establishedDateTime->msecsTo(now()));
        // Once established, a call counts as talked if it ended with NoError or Rejected, and is
        // listed by direction. If it broke off after 30 seconds with NetworkError it is listed as
        // Error, but keeps its duration of 30000.
        const bool talked =
            code == CalledPartyReturnCode::NoError || code == CalledPartyReturnCode::Rejected;
        info.callResult = int(!talked           ? CallResult::Error
                              : info.isIncoming ? CallResult::Incoming
                                                : CallResult::Outgoing);
    } else {
        info.duration = 0;
        // For a replaced call the ringing belongs to the peer's new call already, and clearing it
        // here would silence that one.
        if (!isReplaced) {
            stateDispatcher_->setRingingState(false);
            stateDispatcher_->setRingPushRecievedState(false);
        }
        bool missed = false;
        info.callResult = int(unansweredResult(code, info.isIncoming, &missed));
        if (missed) {
            incrementMissedCallsCount();
        }
    }
    // Leaves no history record, though the state words are already cleared above and the caller
    // still sends the state change to the listeners.
    if (code == CalledPartyReturnCode::Unauthorized) {
        return;
    }
    // Only an own call gets here with Busy, as the code was changed to NoError for the called
    // side. If it ended before it had an id, a random one keeps the record from being stored with
    // an empty call id.
    if (code == CalledPartyReturnCode::Busy && info.callId.isEmpty()) {
        info.callId = stringutils::randString(16);
    }
    saveToCallHistory(info);
    // Sent for own one-to-one calls only, after the insert, so that info is in the state the
    // storage left it in. It is sent even if the insert failed.
    if (callEndPoint.type() == CallEndPoint::SingleUser && !info.isIncoming) {
        emit callbackNewOutgoingCallHistoryItem(info);
    }
}

void CallModel::saveToCallHistory(CacheCallInfo& info) {
    // info is passed as a changeable reference, so the storage can complete it before its id goes
    // out in the signal. After a failed insert there is no record to announce, and the signal is
    // left out.
    if (!callsStorage_->insertCall(info)) {
        qCWarning(lcCallModel).noquote()
            << objectName() << "the call was not stored, call id:" << info.callId;
        return;
    }
    emit callbackNewCallHistoryItem(info.id, info.isIncoming, CallResult(info.callResult));
}

void CallModel::incrementMissedCallsCount() {
    qint64 count = 0;
    // If the stored counter cannot be raised, the listeners are told 0 rather than whatever value
    // the failed call left in count.
    if (!increment(kMissedCountKey, count)) {
        count = 0;
    }
    emit callbackTotalMissedCallsCountChanged(int(count));
}

void CallModel::eraseTotalMissedCount() {
    KeyValueSectionProxy::setValue(kMissedCountKey, QVariant(), false);
    emit callbackTotalMissedCallsCountChanged(0);
}

bool CallModel::checkWasDeclinedBefore(CallId callId) {
    const QVariant value = KeyValueSectionProxy::value(diedKey(callId));
    // True for any call whose death left a mark, not only for one the user declined: onCallDied
    // does not look at the code when it writes it.
    return value.isValid() && !value.isNull();
}

void CallModel::onStateChanged(std::shared_ptr<CoreApi::CoreStateGeneratedInterface> state) {
    // Only a change of the online word goes further, so repeated state reports while online do not
    // clear the marks over and over. doDeinitialize resets isOnline_, so the next start counts as
    // a change again.
    if (!state || state->isOnlineState() == isOnline_) {
        return;
    }
    isOnline_ = state->isOnlineState();
    if (isOnline_) {
        // The settings store keeps whole seconds.
        clearSectionOlderThan(now().addSecs(-kDiedMarkLifetimeSecs));
    }
}

utility::optional<CacheCallInfo> CallModel::getCallInfoByLocalID(qint64 localCallID) {
    return callsStorage_->getCallInfoByLocalID(localCallID);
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

void CallModel::deleteCallHistoryRecord(qint64 callId) {
    // The deletions send no signal themselves; listeners hear of deleted records from the storage,
    // whose signal doInitialize passes on.
    callsStorage_->deleteCall(callId);
}

void CallModel::deleteChatCallHistoryRecords(qint64 chatId) {
    callsStorage_->deleteChatCalls(chatId);
}

void CallModel::deleteAllCallHistoryRecords() {
    callsStorage_->deleteAllCalls();
}

bool CallModel::storeCallInHistory(CacheCallInfo& callInfo) {
    // Only stores the record. Unlike saveToCallHistory it does not send
    // callbackNewCallHistoryItem, so whoever calls this has to tell the listeners if they need to
    // know.
    return callsStorage_->insertCall(callInfo);
}

bool CallModel::updateCallMessageId(qint64 localCallId, qint64 messageId) {
    return callsStorage_->updateCallMessageId(localCallId, messageId);
}

bool CallModel::updateActiveCallMessageId(qint64, qint64) {
    return true;
}

// ---- Crossing calls ------------------------------------------------------------------------

void CallModel::onStartNewVoiceCallCrossCallResult(const CallEndPoint& callEndPoint) {
    qCDebug(lcCallModel).noquote()
        << objectName() << "onStartNewVoiceCallCrossCallResult" << callEndPoint.toString();
    const utility::optional<qint64> chat = calls_.getChatIdOf(callEndPoint);
    if (!chat) {
        return;
    }
    // Deadline and timer get the same length but do different work: the deadline turns away a call
    // that arrives too late even if the timer's handler is delayed, and the timer reports the
    // failure when no call arrives. A second result starts the window afresh for its own chat.
    autoAcceptParams.deadline = now().addMSecs(kCrossCallWindowMs);
    autoAcceptParams.rejectOnArrival = false;
    autoAcceptParams.chatId = *chat;
    if (autoAcceptParams.crossCallTimer_) {
        autoAcceptParams.crossCallTimer_->start(kCrossCallWindowMs);
    }
}

void CallModel::onCrossCallTimer() {
    const qint64 chatId = autoAcceptParams.chatId;
    qCDebug(lcCallModel).noquote() << objectName() << "onCrossCallTimer" << chatId;
    // The failure is reported from the chat id alone, so it needs no context. It goes out before
    // the window is closed, and closing it sets the id back to 0.
    if (chatId != 0) {
        using namespace CoreApi;
        emit callbackStateVoiceChanged(chatId, CallState::Outgoing, CallState::NoConnection,
                                       CalledPartyReturnCode::NetworkError);
        emit callbackStateVoiceChanged2(CallDirection::Outgoing, CallState2::Connecting,
                                        CallState2::RingingFailed, CallError::NetworkError, chatId);
    }
    closeCrossCallWindow();
}

void CallModel::closeCrossCallWindow() {
    // May be called with no window open, and before initialization or after shutdown, when there
    // is no timer. Chat id 0 and an invalid deadline together are the closed state that
    // crossCallWindowHolds tests for.
    if (autoAcceptParams.crossCallTimer_) {
        autoAcceptParams.crossCallTimer_->stop();
    }
    autoAcceptParams.chatId = 0;
    autoAcceptParams.rejectOnArrival = false;
    autoAcceptParams.deadline = QDateTime();
}

bool CallModel::joinedGroupCall(const CallEndPoint& callEndPoint, quint64 callId) {
    const CallContextPtr call = calls_.getCallByEndPoint(callEndPoint);
    if (!call || !call->alive()) {
        return false;
    }
    // The id has to match as well as the end point, because the same group may start another call
    // later, and that one has to ring. A listed call that is still Incoming is not joined either,
    // so its announcement rings as usual.
    const utility::optional<quint64> own = call->callIdOpt();
    const CoreApi::CallState state = call->state();
    return own && *own == callId &&
           (state == CoreApi::CallState::Establishing || state == CoreApi::CallState::Established ||
            state == CoreApi::CallState::Reconnecting);
}

bool CallModel::crossCallWindowHolds(const CallEndPoint& callEndPoint) {
    // The deadline itself is already outside: a window opened at time T holds up to T +
    // kCrossCallWindowMs, but not at that moment. It holds just the same while rejectOnArrival is
    // set, so callers have to look at that flag to choose between accepting and refusing.
    if (!autoAcceptParams.deadline.isValid() || now() >= autoAcceptParams.deadline ||
        autoAcceptParams.chatId == 0) {
        return false;
    }
    const utility::optional<qint64> chat = calls_.getChatIdOf(callEndPoint);
    return chat && *chat == autoAcceptParams.chatId;
}
