/*
 * Keeps the core's state as bits in one atomic word and announces changes to it. The named setters
 * go through setState for one bit or setNewValue for several; both swap the word without a lock,
 * then emit a snapshot with the old and new words if something changed, and return whether it did.
 * Setters that replace one phase by another do so in a single swap, so no reader sees the word
 * halfway. The operation description is separate text under its own mutex.
 */
#include "statedispatcher.h"

#include "state.h"

#include "core/utils/corethreadpool.h"

#include <QLoggingCategory>
#include <QMutexLocker>

Q_LOGGING_CATEGORY(lcStateDispatcher, "c.state.  ")

namespace CoreApi {

namespace {
constexpr int maskOf(State::Bit bit) {
    return State::mask(bit);
}
}  // namespace

StateDispatcher::StateDispatcher(const std::shared_ptr<CoreThread>& thread)
    : StateDispatcherInterface(true) {
    // Queued connections look up an argument type by its name as text, so the type is registered
    // under both spellings, with and without the namespace.
    qRegisterMetaType<std::shared_ptr<CoreApi::CoreStateGeneratedInterface>>(
        "std::shared_ptr<CoreApi::CoreStateGeneratedInterface>");
    qRegisterMetaType<std::shared_ptr<CoreApi::CoreStateGeneratedInterface>>(
        "std::shared_ptr<CoreStateGeneratedInterface>");
    // Works from construction on and after its own deinitialisation at stop.
    dropQueuedCalls_ = false;
    removeEventFilter(this);
    // Without a thread the object stays on the one that created it. Moving requires an object
    // without a parent, which the CoreComponent base ensures.
    if (thread) {
        moveToThread(thread.get());
    }
}

StateDispatcher::~StateDispatcher() = default;

bool StateDispatcher::setState(short bit, bool value) {
    // The bit must be a valid position in an int; the callers here pass State::Bit values.
    const int bitMask = 1 << bit;
    int previous = word_.load();
    int next = 0;
    do {
        next = value ? (previous | bitMask) : (previous & ~bitMask);
    } while (!word_.compare_exchange_weak(previous, next));
    // The bit already had this value, so no signal goes out. With word 2, setRingingState(true)
    // gives 6 and returns true; a second call finds the bit set and returns false.
    if (((previous & bitMask) != 0) == value) {
        return false;
    }
    // Read again: the snapshot may already hold another thread's change.
    auto snapshot = std::make_shared<State>(word_.load(), previous);
    qCDebug(lcStateDispatcher).noquote() << objectName() << snapshot->toString();
    // Emitted on the caller's thread with no lock held, so a directly connected slot may call the
    // setters again.
    emit callbackStateChanged(snapshot);
    return true;
}

bool StateDispatcher::setNewValue(int set, int clear) {
    int previous = word_.load();
    int next = 0;
    do {
        // Clearing comes last, so a bit in both masks ends up cleared.
        next = (previous | set) & ~clear;
    } while (!word_.compare_exchange_weak(previous, next));
    if (next == previous) {
        return false;
    }
    // One signal covers all the bits changed by the call; receivers should check each bit they
    // care about, since toString names just the lowest.
    emit callbackStateChanged(std::make_shared<State>(next, previous));
    return true;
}

// Going online ends the connecting phase: word 1 becomes (1 | 2) & ~1 = 2. Going offline clears
// Online alone and does not set ConnectingToFrontend.
bool StateDispatcher::setOnlineState(bool value) {
    return value ? setNewValue(maskOf(State::Online), maskOf(State::ConnectingToFrontend))
                 : setState(State::Online, false);
}

bool StateDispatcher::setConnectingToFrontendState(bool value) {
    return setState(State::ConnectingToFrontend, value);
}

bool StateDispatcher::setRingingState(bool value) {
    return setState(State::Ringing, value);
}

bool StateDispatcher::setStartingNewCallState(bool value) {
    return setState(State::StartingNewCall, value);
}

bool StateDispatcher::setStartingNewGroupCallState(bool value) {
    return setState(State::StartingNewGroupCall, value);
}

bool StateDispatcher::setCallInProcessState(bool value) {
    if (!value) {
        return setState(State::CallInProcess, false);
    }
    // A running call ends the phases that lead to it. With Online and Ringing set, the word 6
    // becomes 34: Ringing (4) goes, CallInProcess (32) comes and Online (2) stays.
    return setNewValue(maskOf(State::CallInProcess),
                       maskOf(State::Ringing) | maskOf(State::StartingNewCall) |
                           maskOf(State::StartingNewGroupCall) | maskOf(State::RingPushRecieved));
}

bool StateDispatcher::setSendingMessagesState(bool value) {
    return setState(State::SendingMessages, value);
}

bool StateDispatcher::setSendingFilesState(bool value) {
    return setState(State::SendingFiles, value);
}

bool StateDispatcher::setReceivingMessagesState(bool value) {
    return setState(State::ReceivingMessages, value);
}

bool StateDispatcher::setReceivingFilesState(bool value) {
    return setState(State::ReceivingFiles, value);
}

bool StateDispatcher::setPlayingAudioMsgState(bool value) {
    return setState(State::PlayingAudioMsg, value);
}

bool StateDispatcher::setRecordingAudioMsgState(bool value) {
    return setState(State::RecordingAudioMsg, value);
}

// Opening removes the PIN lock in the same step. Closing with false leaves ContainerLockedByPin as
// it is.
bool StateDispatcher::setContainerOpenState(bool value) {
    return value ? setNewValue(maskOf(State::ContainerOpen), maskOf(State::ContainerLockedByPin))
                 : setState(State::ContainerOpen, false);
}

bool StateDispatcher::setContainerLockedByPinState() {
    return setNewValue(maskOf(State::ContainerLockedByPin), maskOf(State::ContainerOpen));
}

// The four core setters form a cycle of starting, started, stopping and stopped, where each clears
// the phase before it. They do not check that the earlier phase was set, so the caller must keep
// the order.
bool StateDispatcher::setCoreIsStartingState() {
    return setNewValue(maskOf(State::CoreIsStarting), maskOf(State::CoreStopped));
}

bool StateDispatcher::setCoreStartedState() {
    return setNewValue(maskOf(State::CoreStarted), maskOf(State::CoreIsStarting));
}

bool StateDispatcher::setCoreIsStoppingState() {
    return setNewValue(maskOf(State::CoreIsStopping), maskOf(State::CoreStarted));
}

bool StateDispatcher::setCoreStoppedState() {
    // A failed start goes straight from starting to stopped: CoreIsStarting must not stay set.
    return setNewValue(maskOf(State::CoreStopped),
                       maskOf(State::CoreIsStopping) | maskOf(State::CoreIsStarting));
}

bool StateDispatcher::setFetchingContactDataState(bool value) {
    return setState(State::FetchingContactData, value);
}

bool StateDispatcher::setFetchingGroupsDataState(bool value) {
    return setState(State::FetchingGroupsData, value);
}

bool StateDispatcher::setWritingContainerFileState(bool value) {
    return setState(State::WritingContainerFile, value);
}

bool StateDispatcher::setToneIsPlayingState(bool value) {
    return setState(State::ToneIsPlaying, value);
}

bool StateDispatcher::setRingPushRecievedState(bool value) {
    return setState(State::RingPushRecieved, value);
}

bool StateDispatcher::setApplicationInBackgroundState(bool value) {
    return setState(State::ApplicationInBackground, value);
}

bool StateDispatcher::setImportingAccountData(bool value) {
    return setState(State::ImportingAccountData, value);
}

std::shared_ptr<CoreStateGeneratedInterface> StateDispatcher::getCurrentState() {
    // The same word serves as current and previous, so the snapshot reports no changes. A single
    // load keeps the two equal even if another thread changes the state meanwhile.
    const int word = word_.load();
    return std::make_shared<State>(word, word);
}

void StateDispatcher::setOperationDescription(const QString& description) {
    // A QString cannot be assigned in one thread while another reads it, hence the mutex. Setting
    // the text emits no signal.
    QMutexLocker locker(&operationDescriptionLock_);
    operationDescription_ = description;
}

QString StateDispatcher::getOperationDescription() {
    QMutexLocker locker(&operationDescriptionLock_);
    // The copy is made while the lock is held, so the caller's string is unaffected by later
    // changes.
    return operationDescription_;
}

}  // namespace CoreApi
