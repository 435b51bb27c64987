/*
 * Gives receivers of a state change a read-only view of what the core is doing, without showing
 * them the bits behind it. The state dispatcher hands out implementations by shared pointer, in
 * its change signal and on request, so a receiver may keep one as long as it likes; a kept one
 * does not follow later changes.
 */
#pragma once

#include <QMetaType>

#include <memory>

namespace CoreApi {

// A snapshot of the 25-bit core state word; one query per bit, in bit order.
class CoreStateGeneratedInterface {
public:
    virtual ~CoreStateGeneratedInterface() = default;

    virtual bool isConnectingToFrontendState() const = 0;
    virtual bool isOnlineState() const = 0;
    virtual bool isRingingState() const = 0;
    virtual bool isStartingNewCallState() const = 0;
    virtual bool isStartingNewGroupCallState() const = 0;
    virtual bool isCallInProcessState() const = 0;
    virtual bool isSendingMessagesState() const = 0;
    virtual bool isSendingFilesState() const = 0;
    virtual bool isReceivingMessagesState() const = 0;
    virtual bool isReceivingFilesState() const = 0;
    virtual bool isPlayingAudioMsgState() const = 0;
    virtual bool isRecordingAudioMsgState() const = 0;
    virtual bool isContainerOpenState() const = 0;
    virtual bool isContainerLockedByPinState() const = 0;
    virtual bool isCoreIsStartingState() const = 0;
    virtual bool isCoreStartedState() const = 0;
    virtual bool isCoreIsStoppingState() const = 0;
    virtual bool isCoreStoppedState() const = 0;
    virtual bool isFetchingContactDataState() const = 0;
    virtual bool isFetchingGroupsDataState() const = 0;
    virtual bool isWritingContainerFile() const = 0;
    virtual bool isToneIsPlayingState() const = 0;
    virtual bool isRingPushReceivedState() const = 0;
    virtual bool isApplicationInBackgroundState() const = 0;
    virtual bool isImportingAccountData() const = 0;
};

}  // namespace CoreApi

// Lets the pointer travel in a QVariant and, once registered at run time, in queued signals. The
// macro must stand outside the namespace.
Q_DECLARE_METATYPE(std::shared_ptr<CoreApi::CoreStateGeneratedInterface>)
