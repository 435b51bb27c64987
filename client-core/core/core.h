#pragma once

#include <QList>
#include <QReadWriteLock>
#include <QString>
#include <atomic>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "core/apigeneratedinterface.h"
#include "core/cryptocontainer/cryptocontainerinterface.h"
#include "core/utils/logscontrol.h"

class AccountsModel;
class AudioInputOutputInterface;
class AudioRecorderAndPlayerController;
// Chats facade and call history.
class CallApi;
class GroupCallApi;
class CallModel;
// End of chats facade and call history.
namespace CoreApi {
class DevicesModel;
}
class CDebugTools;
class ChatsLocalStorage;
class ChatsModel;
class ContactsModel;
class ContactsServerApi;
class CoreThreadPool;
class CrashReporter;
class ErrorsReportsApi;
class GroupChatServerAPI;
class ExternalStorageManager;
class FrontendConnection;
class LocalAccountStorage;
class LocalAnalyticsStorage;
class LocalCachedRequestsStorage;
class LocalCallsStorage;
class LocalContactsStorage;
class LocalMessagesStorage;
class LocalSettingsStorage;
class NetworkManager;
class PushMessagesStorage;
class ServiceInfoApi;
class ServiceInfoModel;
class QFile;
class StoragePacker;
class StorageRestorer;
class UserMessagesModel;

namespace CoreApi {
namespace ApiV2 {
class MessageServiceClient;
class MessageSendReceiveHttpApi;
}
class ContainerManager;
// Chats facade.
class CallController;
class CallsGeneratedInterface;
class ChatsController;
class ChatsGeneratedInterface;
// End of chats facade.
class CryptoContainer;
class FilesController;
class LocalCachedCertificatesStorage;
class StateDispatcher;
class DevicesController;
class ContactsController;
class ContactsGeneratedInterface;
class ServiceInfoGeneratedInterface;
class SettingsEncryptedGeneratedInterface;
class SettingsUnencryptedGeneratedInterface;
class StatesGeneratedInterface;
class StateDispatcherController;
// Accounts facade.
class AccountsController;
// URL dispatcher.
class InternalUrlDispatcherGeneratedInterface;
class UrlDispatcher;
// End of URL dispatcher.
}  // namespace CoreApi
class SettingsEncryptedController;
class ServiceInfoController;
// Import of account data.
namespace CoreApi {
class ImportAccountDataController;
}
class SettingsUnencryptedController;

namespace nuvaro {
class LocalContactsUnencryptedStorage;
class UnencryptedContactsController;
namespace settings {
class Settings;
}
}  // namespace nuvaro

// The composition root of the core: builds every core component once, each on its role
// thread, and starts them in two stages. Stage 0 (state word, network manager, container
// object, unencrypted database with its storages and settings, container manager) runs at
// startCore; stage 1 (the front-end connection and the storages inside the container) runs
// each time the container reports a successful open.
// Stopping deinitialises both in reverse. Lives on CoreExecutionThread.
class Core : public CoreApi::ApiGeneratedInterface {
    Q_OBJECT
public:
    // Wiping overwrites at most this many bytes at the head of a file ...
    static constexpr qint64 kWipeHeadBytes = 8192;
    // ... after cutting it down in steps of this many bytes.
    static constexpr qint64 kWipeBlockBytes = 4096;

    // The logging areas; every list of levels exchanged with the application follows this order.
    static const QList<QString> loggingCategories_;

    // The thread pool alone: no logging configuration, no components.
    Core();
    Core(const std::shared_ptr<CoreApi::PlatformInterface>& platform,
         const std::shared_ptr<CoreApi::PlatformAudioPlug>& audioPlug, const QString& name);
    ~Core() override;

    void startCore(CoreApi::OpResultDelegate delegate);
    bool isCoreStartedAndContainerOpened();

    // Refused (false) while the core is started. Wipes the five local files whatever the earlier
    // results; true only when all five were wiped.
    bool cleanupLocalFiles(CoreApi::ContainerWipeMode mode);
    // Overwrites, truncates and deletes one file; a missing file counts as wiped, an empty path
    // as a failure.
    static bool cleanupLocalFile(const QString& path, CoreApi::ContainerWipeMode mode);
    // The overwrite of an open file, without its truncation and removal: in modes 1 and 2 cuts
    // the file down to kWipeHeadBytes at most, then overwrites its head with random bytes. False
    // when a write fell short.
    static bool overwriteLocalFile(QFile& file, CoreApi::ContainerWipeMode mode);

    const std::shared_ptr<NetworkManager>& networkManager() const { return networkManager_; }

    // The process's audio device; the constructor calls it once and keeps the result for the
    // call model and the voice-message facade.
    virtual std::shared_ptr<AudioInputOutputInterface> createPlatformAudioInputAudio();

    bool initializeContainerDependedComponents();
    void deinitializeContainerDependedComponents();

    // Reads "logs.ini" beside the log file, rotates the log files and applies the area rules.
    void initLogs();
    static QString getFilter(const QString& area, bool enabled);

public slots:
    void startCore() override;
    bool isCoreStarted() override;
    void stopCore(CoreApi::OpResultDelegate delegate) override;
    void destroyCore(CoreApi::OpResultDelegate delegate) override;
    void cleanupLocalFiles(CoreApi::ContainerWipeMode mode,
                           CoreApi::OpResultDelegate delegate) override;

    std::shared_ptr<CoreApi::ContainerGeneratedInterface> getContainerManager() override;
    // Import of account data.
    std::shared_ptr<CoreApi::ImportAccountDataManagerGeneratedInterface>
    getImportAccountDataManager() override;
    std::shared_ptr<CoreApi::WalletGeneratedInterface> wallet() override;
    std::shared_ptr<CoreApi::FilesGeneratedInterface> createFilesManager() override;

    void setLoggingLevels(const QList<signed char>& levels) override;
    QList<signed char> getLoggingLevels() override;
    QList<QString> getLoggingCategories() override;
    void setAdditionalFilterRules(const QString& rules) override;
    void setLogsCount(signed char count) override;
    QString getLog(signed char index, long long size) override;

    std::shared_ptr<CoreApi::DevicesGeneratedInterface> createDeviceManager() override;
    std::shared_ptr<CoreApi::UnencryptedContactsStorageGeneratedInterface>
    unencryptedContactsStorage() override;
    // Settings, states and service-information facades.
    std::shared_ptr<CoreApi::ServiceInfoGeneratedInterface> serviceInfo() override;
    std::shared_ptr<CoreApi::SettingsUnencryptedGeneratedInterface>
    createSettingsUnencryptedManager() override;
    std::shared_ptr<CoreApi::SettingsEncryptedGeneratedInterface> createSettingsEncryptedManager()
        override;
    std::shared_ptr<CoreApi::StatesGeneratedInterface> getStateDispatcherManager() override;
    // Chats facade.
    std::shared_ptr<CoreApi::ChatsGeneratedInterface> createChatsManager() override;
    // End of chats facade.
    std::shared_ptr<CoreApi::CallsGeneratedInterface> createCallsManager() override;
    // Accounts facade.
    std::shared_ptr<CoreApi::AccountsGeneratedInterface> createAccountManager() override;
    // Contacts facade.
    std::shared_ptr<CoreApi::ContactsGeneratedInterface> createContactsManager() override;
    std::shared_ptr<CoreApi::AudioRecorderAndPlayerGeneratedInterface> audioRecorderAndPlayer()
        override;
    // URL dispatcher.
    std::shared_ptr<CoreApi::InternalUrlDispatcherGeneratedInterface> internalUrlDispatcher()
        override;
    // End of URL dispatcher.

    // Directly connected to the container's open result: runs on the container's thread.
    void onOpenContainerResult(CoreApi::OpenContainerResult result);

protected:
    // Stage 0; runs on CoreExecutionThread.
    bool doInitialize() override;

    // The components of a stage in the order they initialise, with the member names that the
    // start-up log prints.
    using StagedMember = std::pair<const char*, std::shared_ptr<CoreComponent>>;
    std::vector<StagedMember> stageMembers(int stage) const;

    std::shared_ptr<CoreApi::PlatformInterface> platform_;
    std::shared_ptr<CoreApi::PlatformAudioPlug> audioPlug_;
    std::shared_ptr<CoreThreadPool> threadPool_;

    std::shared_ptr<ExternalStorageManager> externalStorageManager_;
    std::shared_ptr<NetworkManager> networkManager_;
    std::shared_ptr<CoreApi::CryptoContainer> cryptoContainer_;
    std::shared_ptr<FrontendConnection> frontendConnection_;
    std::shared_ptr<LocalCachedRequestsStorage> localCachedRequestsStorage_;
    std::shared_ptr<LocalContactsStorage> localContactsStorage_;
    std::shared_ptr<nuvaro::LocalContactsUnencryptedStorage> localContactsUnencryptedStorage_;
    std::shared_ptr<LocalAnalyticsStorage> localAnalyticsStorage_;
    std::shared_ptr<PushMessagesStorage> pushMessagesStorage_;
    std::shared_ptr<LocalSettingsStorage> localSettingsStorage_;
    std::shared_ptr<LocalAccountStorage> localAccountStorage_;
    std::shared_ptr<AccountsModel> accountsModel_;
    std::shared_ptr<CoreApi::DevicesModel> deviceModel_;
    std::shared_ptr<nuvaro::settings::Settings> settings_;
    std::shared_ptr<CoreApi::ContainerManager> containerManager_;
    std::shared_ptr<CoreApi::StateDispatcher> stateDispatcher_;
    std::shared_ptr<CoreApi::LocalCachedCertificatesStorage> localCachedCertificatesStorage_;
    std::shared_ptr<CoreApi::ApiV2::MessageServiceClient> messageServiceClient_;
    std::shared_ptr<LocalMessagesStorage> localMessagesStorage_;
    std::shared_ptr<ChatsLocalStorage> chatsLocalStorage_;
    std::shared_ptr<LocalCallsStorage> localCallsStorage_;
    // Not a core component: never initialised by the core.
    std::shared_ptr<AudioInputOutputInterface> audioInputOutput_;
    std::shared_ptr<StoragePacker> storagePacker_;
    std::shared_ptr<StorageRestorer> storageRestorer_;
    std::shared_ptr<CDebugTools> diagnostics_;
    std::shared_ptr<CrashReporter> crashReporter_;
    std::shared_ptr<ErrorsReportsApi> errorsApi_;
    std::shared_ptr<ContactsServerApi> contactsServerApi_;
    std::shared_ptr<ServiceInfoApi> serviceInfoApi_;
    std::shared_ptr<GroupChatServerAPI> groupChatsServerApi_;
    std::shared_ptr<ServiceInfoModel> serviceInfoModel_;
    std::shared_ptr<ContactsModel> contactsModel_;
    std::shared_ptr<CoreApi::ApiV2::MessageSendReceiveHttpApi> messageSendReceiverHttpApi_;
    std::shared_ptr<UserMessagesModel> chatsMessagesModel_;
    std::shared_ptr<ChatsModel> chatsModel_;
    // Places and answers one-to-one calls.
    std::shared_ptr<CallApi> callApi_;
    // Starts and joins group calls.
    std::shared_ptr<GroupCallApi> groupCallApi_;
    std::shared_ptr<CoreApi::DevicesController> devicesController_;
    std::shared_ptr<nuvaro::UnencryptedContactsController> unencryptedContactsController_;
    // Settings, states and service-information facades.
    std::shared_ptr<ServiceInfoController> serviceInfoController_;
    std::shared_ptr<SettingsEncryptedController> settingsEncryptedController_;
    std::shared_ptr<SettingsUnencryptedController> settingsUnencryptedController_;
    std::shared_ptr<CoreApi::StateDispatcherController> statesManager_;
    std::shared_ptr<CoreApi::FilesController> filesController_;
    // Chats facade and call history.
    std::shared_ptr<CallModel> callModel_;
    std::shared_ptr<CoreApi::ChatsController> chatsController_;
    // End of chats facade and call history.
    // Accounts facade.
    std::shared_ptr<CoreApi::AccountsController> accountsController_;
    // Contacts facade.
    std::shared_ptr<CoreApi::ContactsController> contactsController_;
    std::shared_ptr<AudioRecorderAndPlayerController> audioRecorderAndPlayerController_;
    std::shared_ptr<CoreApi::CallController> callController_;
    // Import of account data.
    std::shared_ptr<CoreApi::ImportAccountDataController> importAccountDataManager_;
    // URL dispatcher.
    std::shared_ptr<CoreApi::UrlDispatcher> internalUrlDispatcher_;
    // End of URL dispatcher.

    QReadWriteLock startStopLock_;
    std::atomic<bool> started_{false};
    QString instanceName_;

    nuvaro::log::LogsControl logs_;

private:
    void createComponents();
    void initializeStage(int stage, const char* routine);
    void logBanner(const char* text) const;

    // Guards the table of staged components, which stage 1 (on the container's thread) and
    // stop (on the caller's thread) would otherwise change at the same time.
    std::mutex stageLock_;
};
