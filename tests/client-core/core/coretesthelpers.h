#pragma once

// Helpers shared by the core's tests.

#include <QMutex>
#include <QMutexLocker>
#include <QSignalSpy>
#include <QStringList>
#include <memory>

#include "core/apigeneratedinterface.h"
#include "core/components/corestategeneratedinterface.h"
#include "core/components/statedispatcherinterface.h"
#include "core/cryptocontainer/cryptocontainer.h"
#include "core/utils/postcall.h"
#include "logcapture.h"

namespace coretest {

// The 25-bit word that a state snapshot describes.
inline int wordOf(const CoreApi::CoreStateGeneratedInterface& s) {
    const bool bits[] = {
        s.isConnectingToFrontendState(),
        s.isOnlineState(),
        s.isRingingState(),
        s.isStartingNewCallState(),
        s.isStartingNewGroupCallState(),
        s.isCallInProcessState(),
        s.isSendingMessagesState(),
        s.isSendingFilesState(),
        s.isReceivingMessagesState(),
        s.isReceivingFilesState(),
        s.isPlayingAudioMsgState(),
        s.isRecordingAudioMsgState(),
        s.isContainerOpenState(),
        s.isContainerLockedByPinState(),
        s.isCoreIsStartingState(),
        s.isCoreStartedState(),
        s.isCoreIsStoppingState(),
        s.isCoreStoppedState(),
        s.isFetchingContactDataState(),
        s.isFetchingGroupsDataState(),
        s.isWritingContainerFile(),
        s.isToneIsPlayingState(),
        s.isRingPushReceivedState(),
        s.isApplicationInBackgroundState(),
        s.isImportingAccountData(),
    };
    int word = 0;
    for (int bit = 0; bit < int(sizeof(bits) / sizeof(bits[0])); ++bit) {
        word |= bits[bit] ? (1 << bit) : 0;
    }
    return word;
}

// The bits of the core's own start and stop.
constexpr int kCoreBits = 0x4000 | 0x8000 | 0x10000 | 0x20000;

// Every word the dispatcher publishes, in order, whichever thread publishes it.
class WordRecorder {
public:
    explicit WordRecorder(CoreApi::StateDispatcherInterface* dispatcher) {
        connection_ =
            QObject::connect(dispatcher, &CoreApi::StateDispatcherInterface::callbackStateChanged,
                             [this](std::shared_ptr<CoreApi::CoreStateGeneratedInterface> state) {
                                 QMutexLocker locker(&lock_);
                                 words_ << (wordOf(*state) & kCoreBits);
                             });
    }
    ~WordRecorder() { QObject::disconnect(connection_); }
    QList<int> words() {
        QMutexLocker locker(&lock_);
        return words_;
    }

private:
    QMetaObject::Connection connection_;
    QMutex lock_;
    QList<int> words_;
};

// The results a delegate received, on the receiver's thread.
class ResultCatcher : public QObject {
public:
    CoreApi::OpResultDelegate delegate() {
        return CoreApi::OpResultDelegate(this,
                                         [this](CoreApi::OpResult result) { results << result; });
    }
    QList<CoreApi::OpResult> results;
};

// Makes the core's container file on the core's thread and closes it again; true when it was
// created.
inline bool createCoreContainer(QObject* core, CoreApi::CryptoContainer* container,
                                const QString& password, qint64 size) {
    bool created = false;
    postSyncCall(core, std::function<void()>([&] {
                     QSignalSpy spy(container,
                                    &CryptoContainerInterface::callbackCreateContainerResult);
                     container->createContainer(container->getContainerFileName(), password, size);
                     created = spy.count() == 1;
                     container->closeDB();
                 }));
    return created;
}

// The client's log lines (categories "c."), or every line, on any thread.
class LogCapture : public testlog::LogCapture {
public:
    enum Scope { ClientLines, AllLines };
    explicit LogCapture(Scope scope = ClientLines)
        : testlog::LogCapture(scope == AllLines ? "" : "c.") {}
};

}  // namespace coretest
