#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <atomic>
#include <memory>

#include "core/api/messages/messagesendreceiverapiinterface.h"
#include "core/components/corestategeneratedinterface.h"
#include "core/models/types/contactresults.h"
#include "importaccountdatamanagergeneratedinterface.h"

class ChatsModelInterface;
class ContactsModelInterface;
class CoreThread;
class LocalSettingsStorageInterface;
class QTimer;

namespace CoreApi {

class StateDispatcherInterface;

// Rebuilds the account's data on this device from the servers and reports the progress: the
// contacts model fetches the contact list again, the chats model asks for the group chats and
// the messages that arrive on the ordinary receive path are counted. Runs on
// CoreExecutionThread; only the state is read from other threads.
class ImportAccountDataController : public ImportAccountDataManagerGeneratedInterface {
    Q_OBJECT
public:
    using MessageApi = ApiV2::MessageSendReceiverApiInterface;

    // Percentages are emitted at most this often, except the final one.
    static constexpr qint64 kProgressIntervalMs = 100;
    // Without a received message for this long an import of messages ends.
    static constexpr int kInactivityMs = 30000;

    ImportAccountDataController(const std::shared_ptr<CoreThread>& thread,
                                std::shared_ptr<StateDispatcherInterface> stateDispatcher,
                                std::shared_ptr<LocalSettingsStorageInterface> settingsStorage,
                                std::shared_ptr<ContactsModelInterface> contactsModel,
                                std::shared_ptr<MessageApi> messageApi,
                                std::shared_ptr<ChatsModelInterface> chatsModel);
    ~ImportAccountDataController() override;

    // Makes an import pending (NotStarted), so that the application offers it and start begins
    // it. Refused (false) before initialisation and while an import runs or waits for a retry.
    bool prepareImport();

    QTimer* inactivityTimer() const { return inactivityTimer_; }

public slots:
    CoreApi::ImportAccountDataState getCurrentState() override;
    qint64 getTotalContactsCount() override;
    qint64 getTotalMessagesCount() override;
    qint64 getCurrentContactsCount() override;
    qint64 getCurrentMessagesCount() override;
    void retry() override;
    void abort() override;
    void start() override;

    void setCurrentMessagesCount(qlonglong count);
    void setCurrentContactsCount(qlonglong count);
    void onContactsRecoveryProgressChanged(ContactRecoveryProgress progress);
    void onCoreStateChanged(std::shared_ptr<CoreApi::CoreStateGeneratedInterface> state);
    void onMessageReceivedNotify(qulonglong msgId, CoreApi::ApiV2::DownloadedMessage msg,
                                 bool haveMore);
    void onCallbackErrorOccurred(
        CoreApi::ApiV2::MessageSendReceiverApiInterface::OperationType opcode, qulonglong msgId,
        CoreApi::ApiV2::MessageSendReceiverApiInterface::Result errcode, QByteArray senderHash);
    void onCallbackIncomingMessagesListLoaded(qlonglong msg_count);

protected:
    bool doInitialize() override;
    void doDeinitialize() override;

    // Milliseconds on a monotonic clock: a wall clock would stall the progress after midnight
    // or a clock change.
    virtual qint64 monotonicMs() const;

private:
    void setCurrentState(ImportAccountDataState state);
    ImportAccountDataState state() const;
    qint64 contactsPercent() const;
    qint64 messagesPercent() const;
    // The throttle: true when less than the interval has passed since the last emission.
    bool tooSoon() const;
    void markEmission();

    void connectRecoveryProgress();
    // Online: the contacts are fetched; offline: waits for the server.
    void beginContacts();
    void writeFinishedFlag();
    void clearImportingBit();
    // The three ways an import ends.
    void finishAfterMessages();
    void giveUp();
    void onInactivity();

    qint64 lastEmissionMs_ = 0;
    QElapsedTimer clock_;
    std::shared_ptr<StateDispatcherInterface> stateDispatcher_;
    std::shared_ptr<ContactsModelInterface> contactsModel_;
    std::shared_ptr<MessageApi> messageApi_;
    std::shared_ptr<LocalSettingsStorageInterface> settingsStorage_;
    std::shared_ptr<ChatsModelInterface> chatsModel_;
    // Stored only on the controller's thread.
    std::atomic<qint16> state_{0};
    qint64 expectedContacts_ = 0;
    // Nothing supplies it: it stays 0.
    qint64 expectedMessages_ = 0;
    qint64 fetchedContacts_ = 0;
    qint64 receivedMessages_ = 0;
    qint64 lastMessagesPercent_ = 0;
    bool lastOnline_ = false;
    // Failures of the message layer other than network ones; never reset.
    qint32 failureCount_ = 0;
    QTimer* inactivityTimer_ = nullptr;
};

}  // namespace CoreApi
