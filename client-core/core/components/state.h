#pragma once

#include "corestategeneratedinterface.h"

#include <QString>

namespace CoreApi {

// The state word after a change and the word just before it.
class State : public CoreStateGeneratedInterface {
public:
    enum Bit : unsigned short {
        ConnectingToFrontend = 0,
        Online,
        Ringing,
        StartingNewCall,
        StartingNewGroupCall,
        CallInProcess,
        SendingMessages,
        SendingFiles,
        ReceivingMessages,
        ReceivingFiles,
        PlayingAudioMsg,
        RecordingAudioMsg,
        ContainerOpen,
        ContainerLockedByPin,
        CoreIsStarting,
        CoreStarted,
        CoreIsStopping,
        CoreStopped,
        FetchingContactData,
        FetchingGroupsData,
        WritingContainerFile,
        ToneIsPlaying,
        RingPushRecieved,
        ApplicationInBackground,
        ImportingAccountData,
        BitCount
    };

    static constexpr int mask(Bit bit) { return 1 << bit; }
    // The name of a bit as toString prints it; empty past the last bit.
    static QString bitName(unsigned short bit);

    State();
    State(int current, int previous);
    State(const State& other);

    bool isConnectingToFrontendState() const override;
    bool isOnlineState() const override;
    bool isRingingState() const override;
    bool isStartingNewCallState() const override;
    bool isStartingNewGroupCallState() const override;
    bool isCallInProcessState() const override;
    bool isSendingMessagesState() const override;
    bool isSendingFilesState() const override;
    bool isReceivingMessagesState() const override;
    bool isReceivingFilesState() const override;
    bool isPlayingAudioMsgState() const override;
    bool isRecordingAudioMsgState() const override;
    bool isContainerOpenState() const override;
    bool isContainerLockedByPinState() const override;
    bool isCoreIsStartingState() const override;
    bool isCoreStartedState() const override;
    bool isCoreIsStoppingState() const override;
    bool isCoreStoppedState() const override;
    bool isFetchingContactDataState() const override;
    bool isFetchingGroupsDataState() const override;
    bool isWritingContainerFile() const override;
    bool isToneIsPlayingState() const override;
    bool isRingPushReceivedState() const override;
    bool isApplicationInBackgroundState() const override;
    bool isImportingAccountData() const override;

    // False when the bit is the same in both words; otherwise value becomes "true" or "false"
    // after the current word.
    bool hasChanged(unsigned short bit, QString& value) const;
    // "#CORE_STATE_CHANGED <name> <value>" for the lowest bit that differs; empty if none does.
    QString toString() const;

private:
    bool isSet(Bit bit) const { return (current_ & mask(bit)) != 0; }

    int current_;
    int previous_;
};

}  // namespace CoreApi
