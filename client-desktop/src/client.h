#pragma once

#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>

#include "core/api/types/accountstateresult.h"
#include "services/contactservice.h"
#include "services/containerservice.h"
#include "services/coreservice.h"

class AccountService;
class ApplicationSettings;
class AppLinkService;
class ClientFeatures;
class ContainerFileService;
class DeviceService;
class ClientProperties;
class RegistrationService;
class StatisticService;
class ShareHelper;
class UiServiceInterface;
class IChatService;

// The application's composition root: holds the core that main made, wraps it in the core
// service, makes and starts the services and keeps the URLs handed to the application until
// they can be opened. One per process, on the GUI thread, reachable as Client::self_.
class Client : public QObject {
    Q_OBJECT
public:
    explicit Client(QObject* parent = nullptr);
    ~Client() override;

    static Client* self_;

    // Registers the resource collections compiled into the program; first thing in main.
    static void initResources();

    // Makes the user-interface service; without one the client runs with no interface.
    using UiServiceFactory = std::function<UiServiceInterface*(QObject* parent)>;
    void setUiServiceFactory(UiServiceFactory factory) { uiServiceFactory_ = std::move(factory); }

    void preInitialise(std::shared_ptr<CoreApi::ApiGeneratedInterface> core);
    bool initialize();
    // Runs the event loop, deinitialises and returns the loop's exit code.
    int run();
    void deinitialize();

    std::shared_ptr<CoreApi::ApiGeneratedInterface> core() const { return core_; }
    std::shared_ptr<CoreService> coreService() const { return coreService_; }
    ContainerService* containerService() { return &containerService_; }
    // Null until initialize.
    AccountService* accountService() const { return accountService_; }
    // Null until initialize, and without a factory.
    UiServiceInterface* uiService() const { return uiService_; }
    virtual IContactService* contactService() { return &contactService_; }
    // Null until initialize.
    virtual IChatService* chatService() { return chatService_; }
    AppLinkService* appLinkService() const { return appLinkService_; }
    // Null until initialize.
    ContainerFileService* containerFileService() const { return containerFileService_; }
    // Null until initialize.
    StatisticService* statisticService() const { return statisticService_; }
    // Null until initialize.
    DeviceService* deviceService() const { return deviceService_; }
    // Null until initialize.
    ShareHelper* shareHelper() const { return shareHelper_; }
    virtual ClientFeatures* features() const { return features_; }
    ClientProperties* properties() const { return properties_; }
    // Made, with this as parent, and started on the first call.
    RegistrationService* registrationService();
    QStringList pendingUrls() const { return pendingUrls_; }
    ApplicationSettings* applicationSettings() const { return applicationSettings_; }

    // Empty while there is no core service or the core is not started.
    std::shared_ptr<CoreApi::ContainerGeneratedInterface> getContainerManager() const;
    std::shared_ptr<CoreApi::AccountsGeneratedInterface> getAccountManager() const;
    std::shared_ptr<CoreApi::InternalUrlDispatcherGeneratedInterface> getUrlDispatcher() const;
    std::shared_ptr<CoreApi::DevicesGeneratedInterface> getDeviceManager() const;
    std::shared_ptr<CoreApi::ContactsGeneratedInterface> getContactsManager() const;
    std::shared_ptr<CoreApi::ChatsGeneratedInterface> getChatsManager() const;
    std::shared_ptr<CoreApi::CallsGeneratedInterface> getCallsManager() const;
    std::shared_ptr<CoreApi::FilesGeneratedInterface> getFilesManager() const;
    std::shared_ptr<CoreApi::ImportAccountDataManagerGeneratedInterface>
    getImportAccountDataManager() const;
    std::shared_ptr<CoreApi::ServiceInfoGeneratedInterface> getServiceInfoManager() const;

    // Empties the repositories' caches once the local data are gone.
    void clearCaches();

    // The screen handlers below act for a user interface: a client made without one (the
    // services' tests) leaves the core, its container and account to its caller.
    // The first screen, once the core runs.
    void onCoreStarted();
    // The screen for the account's state, then the URLs waiting for a ready account.
    void onAccountStateChanged(CoreApi::AccountStateResult state);
    void onCertificatesUpdated();
    // Another device removed this one from the account: the local data go.
    void onThisDeviceDeleted();
    void onContainerDeleted();
    void onOpenSupportChat();
    void onSupportContactIdResolved(qint64 contactId, bool ok);

    // Opens the waiting URLs once the account is ready and authorised.
    void checkPendingUrls();
    void processPendingUrls();

public slots:
    void addPendingUrl(const QString& url);

private:
    // Switches the root window's screen, logged so that a watcher sees each change.
    void showScreen(const char* name, void (UiServiceInterface::*show)());
    void onContainerDeleteFailed();

    template <typename Facade>
    std::shared_ptr<Facade> fromCoreService(std::shared_ptr<Facade> (CoreService::*getter)()
                                                const) const;

    std::shared_ptr<CoreApi::ApiGeneratedInterface> core_;
    std::shared_ptr<CoreService> coreService_;
    ContainerService containerService_;
    AccountService* accountService_ = nullptr;
    UiServiceFactory uiServiceFactory_;
    UiServiceInterface* uiService_ = nullptr;
    ContactService contactService_;
    IChatService* chatService_ = nullptr;
    AppLinkService* appLinkService_ = nullptr;
    ContainerFileService* containerFileService_ = nullptr;
    StatisticService* statisticService_ = nullptr;
    DeviceService* deviceService_ = nullptr;
    ShareHelper* shareHelper_ = nullptr;
    ClientFeatures* features_ = nullptr;
    ClientProperties* properties_ = nullptr;
    RegistrationService* registrationService_ = nullptr;
    QStringList pendingUrls_;
    // A wipe that failed leaves the screen that asked for it in place on the next start.
    bool keepScreenAfterFailedWipe_ = false;
    // This device was removed from the account and its data are being deleted.
    bool signingOut_ = false;
    // A repeat sign-in of the signed-in account is running.
    bool repeatSignIn_ = false;
    ApplicationSettings* applicationSettings_ = nullptr;
};
