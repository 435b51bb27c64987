/*
 * Answers questions about two fixed state words, the one after a change and the one before it. The
 * is... queries test a bit of the current word, while hasChanged and toString compare both words.
 * Nothing here modifies an object once it is built.
 */
#include "state.h"

namespace CoreApi {

namespace {
// Indexed by State::Bit, so the order must follow the enumeration. A surplus name does not
// compile, but a forgotten one compiles and leaves a null entry at the end.
const char* const kBitNames[State::BitCount] = {
    "ConnectingToFrontend",
    "Online",
    "Ringing",
    "StartingNewCall",
    "StartingNewGroupCall",
    "CallInProcess",
    "SendingMessages",
    "SendingFiles",
    "ReceivingMessages",
    "ReceivingFiles",
    "PlayingAudioMsg",
    "RecordingAudioMsg",
    "ContainerOpen",
    "ContainerLockedByPin",
    "CoreIsStarting",
    "CoreStarted",
    "CoreIsStopping",
    "CoreStopped",
    "FetchingContactData",
    "FetchingGroupsData",
    "WritingContainerFile",
    "ToneIsPlaying",
    "RingPushRecieved",
    "ApplicationInBackground",
    "ImportingAccountData",
};
}  // namespace

QString State::bitName(unsigned short bit) {
    return bit < BitCount ? QString::fromLatin1(kBitNames[bit]) : QString();
}

// With both words zero, every query answers false and toString is empty.
State::State() : current_(0), previous_(0) {}

// Both arguments are plain ints, so swapping them compiles and reports the change backwards.
State::State(int current, int previous) : current_(current), previous_(previous) {}

State::State(const State& other) = default;

bool State::isConnectingToFrontendState() const {
    return isSet(ConnectingToFrontend);
}
// Online is bit 1, so its mask is 2: a current word of 6 answers true here and in isRingingState,
// whose mask is 4.
bool State::isOnlineState() const {
    return isSet(Online);
}
bool State::isRingingState() const {
    return isSet(Ringing);
}
bool State::isStartingNewCallState() const {
    return isSet(StartingNewCall);
}
bool State::isStartingNewGroupCallState() const {
    return isSet(StartingNewGroupCall);
}
bool State::isCallInProcessState() const {
    return isSet(CallInProcess);
}
bool State::isSendingMessagesState() const {
    return isSet(SendingMessages);
}
bool State::isSendingFilesState() const {
    return isSet(SendingFiles);
}
bool State::isReceivingMessagesState() const {
    return isSet(ReceivingMessages);
}
bool State::isReceivingFilesState() const {
    return isSet(ReceivingFiles);
}
bool State::isPlayingAudioMsgState() const {
    return isSet(PlayingAudioMsg);
}
bool State::isRecordingAudioMsgState() const {
    return isSet(RecordingAudioMsg);
}
bool State::isContainerOpenState() const {
    return isSet(ContainerOpen);
}
// Not the opposite of isContainerOpenState: both are false when neither bit is set.
bool State::isContainerLockedByPinState() const {
    return isSet(ContainerLockedByPin);
}
bool State::isCoreIsStartingState() const {
    return isSet(CoreIsStarting);
}
bool State::isCoreStartedState() const {
    return isSet(CoreStarted);
}
bool State::isCoreIsStoppingState() const {
    return isSet(CoreIsStopping);
}
// A zero word answers false here and in isCoreStartedState, so a core that is not started need not
// count as stopped.
bool State::isCoreStoppedState() const {
    return isSet(CoreStopped);
}
bool State::isFetchingContactDataState() const {
    return isSet(FetchingContactData);
}
bool State::isFetchingGroupsDataState() const {
    return isSet(FetchingGroupsData);
}
bool State::isWritingContainerFile() const {
    return isSet(WritingContainerFile);
}
bool State::isToneIsPlayingState() const {
    return isSet(ToneIsPlaying);
}
bool State::isRingPushReceivedState() const {
    return isSet(RingPushRecieved);
}
bool State::isApplicationInBackgroundState() const {
    return isSet(ApplicationInBackground);
}
bool State::isImportingAccountData() const {
    return isSet(ImportingAccountData);
}

bool State::hasChanged(unsigned short bit, QString& value) const {
    // Shifting a 32-bit value by 32 or more is undefined. Bits 25 to 31 are accepted although they
    // have no name.
    if (bit >= 32) {
        return false;
    }
    const unsigned bitMask = 1u << bit;
    const bool now = (unsigned(current_) & bitMask) != 0;
    const bool before = (unsigned(previous_) & bitMask) != 0;
    // An unchanged bit leaves the caller's value untouched, so value may be read after a true
    // result alone.
    if (now == before) {
        return false;
    }
    value = now ? QStringLiteral("true") : QStringLiteral("false");
    return true;
}

QString State::toString() const {
    QString value;
    for (unsigned short bit = 0; bit < BitCount; ++bit) {
        if (hasChanged(bit, value)) {
            // Stops at the first difference. Going from word 1 to word 2 changes bits 0 and 1, and
            // the text is "#CORE_STATE_CHANGED ConnectingToFrontend false".
            return QStringLiteral("#CORE_STATE_CHANGED %1 %2").arg(bitName(bit), value);
        }
    }
    return QString();
}

}  // namespace CoreApi
