#pragma once

#include "corecomponent.h"
#include "corestategeneratedinterface.h"

#include <QString>

#include <memory>

namespace CoreApi {

// The core state word. Setters may be called directly from any thread and return whether the
// word changed; every change is published with the new and the previous word.
class StateDispatcherInterface : public CoreComponent {
    Q_OBJECT
public:
    explicit StateDispatcherInterface(bool dropQueuedCalls) : CoreComponent(dropQueuedCalls) {}

    virtual bool setOnlineState(bool value) = 0;
    virtual bool setConnectingToFrontendState(bool value) = 0;
    virtual bool setRingingState(bool value) = 0;
    virtual bool setStartingNewCallState(bool value) = 0;
    virtual bool setStartingNewGroupCallState(bool value) = 0;
    virtual bool setCallInProcessState(bool value) = 0;
    virtual bool setSendingMessagesState(bool value) = 0;
    virtual bool setSendingFilesState(bool value) = 0;
    virtual bool setReceivingMessagesState(bool value) = 0;
    virtual bool setReceivingFilesState(bool value) = 0;
    virtual bool setPlayingAudioMsgState(bool value) = 0;
    virtual bool setRecordingAudioMsgState(bool value) = 0;
    virtual bool setContainerOpenState(bool value) = 0;
    virtual bool setContainerLockedByPinState() = 0;
    virtual bool setCoreIsStartingState() = 0;
    virtual bool setCoreStartedState() = 0;
    virtual bool setCoreIsStoppingState() = 0;
    virtual bool setCoreStoppedState() = 0;
    virtual bool setFetchingContactDataState(bool value) = 0;
    virtual bool setFetchingGroupsDataState(bool value) = 0;
    virtual bool setWritingContainerFileState(bool value) = 0;
    virtual bool setToneIsPlayingState(bool value) = 0;
    virtual bool setRingPushRecievedState(bool value) = 0;
    virtual bool setApplicationInBackgroundState(bool value) = 0;
    virtual bool setImportingAccountData(bool value) = 0;
    virtual std::shared_ptr<CoreStateGeneratedInterface> getCurrentState() = 0;
    virtual void setOperationDescription(const QString& description) = 0;
    virtual QString getOperationDescription() = 0;

signals:
    void callbackStateChanged(std::shared_ptr<CoreStateGeneratedInterface> state);
    // Relays: other components emit these on the dispatcher object; it never emits them itself.
    void callbackPaybotConsent(qlonglong chatId, QString url, QString consentId);
    void callbackPaybotConsentCompleted(bool success, QString consentId, QString code);
};

}  // namespace CoreApi
