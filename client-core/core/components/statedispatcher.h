#pragma once

#include "statedispatcherinterface.h"

#include <QMutex>

#include <atomic>

class CoreThread;

namespace CoreApi {

class StateDispatcher : public StateDispatcherInterface {
    Q_OBJECT
public:
    static constexpr int kInitialWord = 0x20000;  // CoreStopped alone

    explicit StateDispatcher(const std::shared_ptr<CoreThread>& thread);
    ~StateDispatcher() override;

    bool setOnlineState(bool value) override;
    bool setConnectingToFrontendState(bool value) override;
    bool setRingingState(bool value) override;
    bool setStartingNewCallState(bool value) override;
    bool setStartingNewGroupCallState(bool value) override;
    bool setCallInProcessState(bool value) override;
    bool setSendingMessagesState(bool value) override;
    bool setSendingFilesState(bool value) override;
    bool setReceivingMessagesState(bool value) override;
    bool setReceivingFilesState(bool value) override;
    bool setPlayingAudioMsgState(bool value) override;
    bool setRecordingAudioMsgState(bool value) override;
    bool setContainerOpenState(bool value) override;
    bool setContainerLockedByPinState() override;
    bool setCoreIsStartingState() override;
    bool setCoreStartedState() override;
    bool setCoreIsStoppingState() override;
    bool setCoreStoppedState() override;
    bool setFetchingContactDataState(bool value) override;
    bool setFetchingGroupsDataState(bool value) override;
    bool setWritingContainerFileState(bool value) override;
    bool setToneIsPlayingState(bool value) override;
    bool setRingPushRecievedState(bool value) override;
    bool setApplicationInBackgroundState(bool value) override;
    bool setImportingAccountData(bool value) override;
    std::shared_ptr<CoreStateGeneratedInterface> getCurrentState() override;
    void setOperationDescription(const QString& description) override;
    QString getOperationDescription() override;

private:
    bool setState(short bit, bool value);
    bool setNewValue(int set, int clear);

    std::atomic<int> word_{kInitialWord};
    QString operationDescription_;
    QMutex operationDescriptionLock_;
};

}  // namespace CoreApi
