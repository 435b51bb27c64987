/*
 * Builds the running application around a core and decides which screen the user sees. The calls
 * go preInitialise, initialize, run, and run ends in deinitialize. Signals of the core service and
 * the account service come back to handlers here, which read the container state or the account
 * state and pick one screen through showScreen. Links from outside wait in pendingUrls_ until the
 * account is ready and authorised, and each account state that gets a screen here checks them
 * again. Three flags carry what a failed wipe, a sign-out or a repeat sign-in means for the next
 * event.
 */
#include "client.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QUrl>
#include <utility>

#include "applicationsettings.h"
#include "clientfeatures.h"
#include "clientproperties.h"
#include "entries/messagerepository.h"
#include "providers/lastmessageprovider.h"
#include "registry.h"
#include "repositories/audiodevicerepository.h"
#include "repositories/callrepository.h"
#include "repositories/chatrepository.h"
#include "repositories/contactrepository.h"
#include "repositories/filerepository.h"
#include "services/accountservice.h"
#include "services/applinkservice.h"
#include "services/chatservice.h"
#include "services/containerfileservice.h"
#include "services/deviceservice.h"
#include "services/importaccountdataservice.h"
#include "services/registrationservice.h"
#include "services/statisticservice.h"
#include "services/uiserviceinterface.h"
#include "utils/sharehelper.h"

Q_LOGGING_CATEGORY(lcClient, "app.client")

Client* Client::self_ = nullptr;

// self_ is set in the body, after the members are built, so the constructors of the container
// service, the features and the properties run while it is not yet set.
Client::Client(QObject* parent)
    : QObject(parent),
      containerService_(this),
      features_(new ClientFeatures(this)),
      properties_(new ClientProperties(this)) {
    self_ = this;
}

// Cleared before the members and child objects go, so a callback that arrives during teardown and
// tests self_ finds null and does nothing.
Client::~Client() {
    self_ = nullptr;
}

// Qt needs this macro for collections linked in from a static library, which the linker could
// otherwise leave out. Each argument is the base name of a .qrc file, so renaming such a file
// means changing its line here.
void Client::initResources() {
    Q_INIT_RESOURCE(client_desktop_controls);
    Q_INIT_RESOURCE(client_desktop);
    Q_INIT_RESOURCE(theme);
    Q_INIT_RESOURCE(fonts);
    Q_INIT_RESOURCE(design);
    Q_INIT_RESOURCE(images);
    Q_INIT_RESOURCE(sounds);
    Q_INIT_RESOURCE(common_images);
    Q_INIT_RESOURCE(common_icons);
    Q_INIT_RESOURCE(custom_texts);
}

// Makes the core service and connects to it but starts nothing. The connections have to exist
// before initialize calls startCore, or a signal sent during the start would reach nobody.
void Client::preInitialise(std::shared_ptr<CoreApi::ApiGeneratedInterface> core) {
    core_ = std::move(core);
    coreService_ = std::make_shared<CoreService>(core_);

    // Arrives queued from the service-information facade, so it runs on the GUI thread.
    connect(
        coreService_.get(), &CoreService::callbackClientVersionNotSupported, coreService_.get(),
        [] {
            // The interface is made only in initialize, and only with a factory, so this signal
            // can find none; then nothing is shown or logged.
            if (Client::self_ && Client::self_->uiService_) {
                Client::self_->showScreen("Update", &UiServiceInterface::showUpdateWindow);
            }
        },
        Qt::DirectConnection);

    // Turns the core's reason into a status in properties_. A status other than AuthorizationOk
    // also makes checkPendingUrls hold links back. A reason not listed leaves the status as it
    // was.
    connect(
        coreService_.get(), &CoreService::needRepeatAuthorization, this,
        [this](CoreApi::ReauthorizeReason reason) {
            switch (reason) {
                case CoreApi::ReauthorizeReason::CertificatesExpired:
                    properties_->onAuthorizationStatusChanged(ClientProperties::CertificateExpired);
                    break;
                case CoreApi::ReauthorizeReason::DeviceSessionRemovedByMe:
                    properties_->onAuthorizationStatusChanged(
                        ClientProperties::DeviceSessionRevoked);
                    break;
                case CoreApi::ReauthorizeReason::UnknownError:
                    properties_->onAuthorizationStatusChanged(
                        ClientProperties::ReAuthorizationRequired);
                    break;
                default:
                    break;
            }
        });

    connect(coreService_.get(), &CoreService::coreStarted, this, &Client::onCoreStarted);
    connect(coreService_.get(), &CoreService::containerDeleted, this, &Client::onContainerDeleted);
    connect(coreService_.get(), &CoreService::containerDeleteFailed, this,
            &Client::onContainerDeleteFailed);
}

// Starts the core, makes the services and repositories, connects them and only then starts the
// services, so that what they look up or signal on starting has its counterpart in place. Returns
// true on every path.
bool Client::initialize() {
    if (coreService_) {
        coreService_->startCore();
    }
    // Made early, so that the handlers have an interface to show screens on, but started further
    // down, after the repositories are registered and the other services it may ask are running.
    if (uiServiceFactory_) {
        uiService_ = uiServiceFactory_(this);
    }
    applicationSettings_ = new ApplicationSettings(this);
    accountService_ = new AccountService(this);
    // Not started: it acts only when a link is opened.
    appLinkService_ = new AppLinkService(this);
    statisticService_ = new StatisticService(this);
    chatService_ = new ChatService(this);
    containerFileService_ = new ContainerFileService(this);
    // Not started: it keeps no state and answers requests only.
    deviceService_ = new DeviceService(this);
    // The typeid is the key under which other code looks the object up: some are registered under
    // an interface, others under their own class. deinitialize removes them by the same keys, so a
    // changed key must change in both places.
    Registry::registerObject(typeid(IAudioDeviceRepository),
                             new AudioDeviceRepository(core_, this));
    Registry::registerObject(typeid(ContactRepository), new ContactRepository(core_, this));
    Registry::registerObject(typeid(ChatRepository), new ChatRepository(core_, this));
    Registry::registerObject(typeid(IFileRepository), new FileRepository(core_, this));
    Registry::registerObject(typeid(ICallRepository), new CallRepository(core_, this));
    // Kept as the concrete type because the connection to reloadHistories below needs it; the
    // registry entry is under the interface.
    auto* messages = new MessageRepository(core_, this);
    Registry::registerObject(typeid(IMessageRepository), messages);
    // Connects to the repositories above as it is made.
    Registry::registerObject(typeid(LastMessageProvider), new LastMessageProvider(this));
    // Connected before accountService_->start(), so a state reported while it starts still chooses
    // a screen.
    connect(accountService_, &AccountService::accountStateChanged, this,
            &Client::onAccountStateChanged);
    connect(accountService_, &AccountService::certificatesUpdated, this,
            &Client::onCertificatesUpdated);
    // deinitialize stops container files, chat, contacts, account and container in the reverse of
    // this order, so a service stops before the ones started ahead of it.
    containerService_.start();
    accountService_->start();
    contactService_.start();
    chatService_->start();
    // Asks the chat service for its limits as it is made; the interface publishes it.
    shareHelper_ = new ShareHelper(this);
    containerFileService_->start();
    if (uiService_) {
        uiService_->start();
    }
    statisticService_->start();
    // This link completes the opening of a container: onCoreStarted shows no screen on success,
    // and the account state update scheduled here leads to onAccountStateChanged, which does.
    connect(&containerService_, &ContainerService::containerOpened, accountService_,
            &AccountService::scheduleAccountStateUpdate);
    // Imported keys can read what this device dropped unread; only asking again shows it.
    connect(&containerService_, &ContainerService::keysImportSuccess, messages,
            &MessageRepository::reloadHistories);
    if (uiService_) {
        connect(uiService_, &UiServiceInterface::userFocusLost, accountService_,
                &AccountService::onUserFocusLost);
        connect(uiService_, &UiServiceInterface::userLastActionTimeChanged, accountService_,
                &AccountService::onUserLastActionTimeChanged);
    }
    connect(accountService_, &AccountService::userIdleChanged, properties_,
            &ClientProperties::onAccountUserIdleChanged);
    connect(accountService_, &AccountService::deviceDeletedByUser, this,
            &Client::onThisDeviceDeleted);
    connect(appLinkService_, &AppLinkService::openSupportChat, this, &Client::onOpenSupportChat);
    qCInfo(lcClient) << "Client::initialize: core started" << bool(core_ && core_->isCoreStarted());
    return true;
}

// The exit code is kept while the services stop, so the shutdown work cannot change what the
// process returns.
int Client::run() {
    const int code = QCoreApplication::exec();
    deinitialize();
    return code;
}

// Undoes initialize. The pointer checks let it run when initialize never did; the container and
// contact services are members and need none.
void Client::deinitialize() {
    qCDebug(lcClient) << "Client::deinitialize" << this;
    if (containerFileService_) {
        containerFileService_->stop();
    }
    if (chatService_) {
        chatService_->stop();
    }
    contactService_.stop();
    if (accountService_) {
        accountService_->stop();
    }
    containerService_.stop();
    if (uiService_) {
        uiService_->stop();
    }
    if (statisticService_) {
        statisticService_->stop();
    }
    // Has to come before the unregistering below, since the repository is found through the
    // registry.
    if (auto* messages = Registry::objectAs<IMessageRepository>()) {
        messages->clearCache();
    }
    Registry::unregisterObject(typeid(IAudioDeviceRepository));
    Registry::unregisterObject(typeid(IFileRepository));
    Registry::unregisterObject(typeid(ChatRepository));
    Registry::unregisterObject(typeid(ICallRepository));
    Registry::unregisterObject(typeid(ContactRepository));
    Registry::unregisterObject(typeid(IMessageRepository));
    Registry::unregisterObject(typeid(LastMessageProvider));
    // The core stops last, after the services that use it. The delegate is empty, so nothing here
    // waits for or learns the result.
    if (coreService_) {
        coreService_->stopCore(CoreApi::OpResultDelegate());
    }
}

RegistrationService* Client::registrationService() {
    if (!registrationService_) {
        registrationService_ = new RegistrationService(this);
        registrationService_->start();
    }
    return registrationService_;
}

// Each lookup is checked because the registry holds these objects only between initialize and
// deinitialize.
void Client::clearCaches() {
    if (auto* contacts = Registry::objectAs<ContactRepository>()) {
        contacts->clearCache();
    }
    if (auto* chats = Registry::objectAs<ChatRepository>()) {
        chats->clearCache();
    }
    if (auto* files = Registry::objectAs<IFileRepository>()) {
        files->clearCache();
    }
    if (auto* messages = Registry::objectAs<IMessageRepository>()) {
        messages->clearCache();
    }
    if (auto* lastMessages = Registry::objectAs<LastMessageProvider>()) {
        lastMessages->clearCache();
    }
}

// The name serves the log alone; the member pointer decides what is shown. The line is logged
// before the check, so it appears even without an interface.
void Client::showScreen(const char* name, void (UiServiceInterface::*show)()) {
    qCInfo(lcClient).noquote() << "Client: screen" << name;
    if (uiService_) {
        (uiService_->*show)();
    }
}

// Chooses the first screen from the container state. With a container already open it shows
// nothing, as the account state then decides.
void Client::onCoreStarted() {
    if (!uiService_) {
        return;
    }
    if (keepScreenAfterFailedWipe_) {
        // What is left of the data is neither a container to open nor a fresh start.
        keepScreenAfterFailedWipe_ = false;
        qCInfo(lcClient) << "Client::onCoreStarted: the local data were not all deleted, the"
                         << "screen stays";
        return;
    }
    const int state = containerService_.getContainerState();
    qCInfo(lcClient) << "Client::onCoreStarted: container state" << state;
    // NeedRecreate is compared as a whole value, while Exists and Opened below are bits tested one
    // at a time. It comes first, so a container to be made anew is neither taken for a missing one
    // nor tried with a password.
    if (state == ContainerService::NeedRecreate) {
        showScreen("NeedRecreateContainer", &UiServiceInterface::showNeedRecreateContainerWindow);
        return;
    }
    if (!(state & ContainerService::Exists)) {
        showScreen("Onboarding", &UiServiceInterface::showOnboarding);
        return;
    }
    // The default password is tried without asking: if it fits, the user never sees the password
    // screen; if not, OpenContainer asks for one. The delegate is tied to the application object,
    // which can outlive this client, hence the self_ check inside.
    if (!(state & ContainerService::Opened)) {
        containerService_.openContainer(
            ContainerService::defaultPassword(),
            ContainerService::OpenResultDelegate(qApp, [](CoreApi::OpenContainerResult result) {
                if (!Client::self_) {
                    return;
                }
                // A container that took the password but whose data cannot be read is neither
                // locked nor a fresh start: it can only be made anew, if the user so chooses.
                if (Client::self_->containerService_.getContainerState() ==
                    ContainerService::NeedRecreate) {
                    Client::self_->showScreen("NeedRecreateContainer",
                                              &UiServiceInterface::showNeedRecreateContainerWindow);
                    return;
                }
                // A success is followed by the account state, which chooses the screen.
                if (result != CoreApi::OpenContainerResult::Ok) {
                    Client::self_->showScreen("OpenContainer",
                                              &UiServiceInterface::showOpenContainerWindow);
                }
            }));
    }
}

// The order matters: the version check comes before any other screen, the sign-in flag is read
// before it is renewed, and the waiting links come last, when the status is up to date. Without an
// interface none of it runs.
void Client::onAccountStateChanged(CoreApi::AccountStateResult state) {
    if (!uiService_) {
        return;
    }
    using State = CoreApi::AccountStateResult;
    contactService_.setSelfContactIdAvailable(state != State::NoAccountPresent);
    // An unsupported version ends the handling here, so repeatSignIn_ keeps its value and the
    // links go on waiting.
    if (coreService_ && !coreService_->isClientVersionSupported()) {
        showScreen("Update", &UiServiceInterface::showUpdateWindow);
        return;
    }
    // The core reports the repeat sign-in's state once more after its new certificates, so a
    // status reset by them would stay at "required": the sign-in ending ready is what ends it.
    if (state == State::Ready && repeatSignIn_) {
        properties_->onAuthorizationStatusChanged(ClientProperties::AuthorizationOk);
    }
    // Remembers only whether the last state was a repeat sign-in. In process sets it to true; the
    // Ready after that resets the status and sets it to false; a second Ready leaves the status
    // alone.
    repeatSignIn_ = state == State::AccountRepeatAuthorizationInProcess;
    switch (state) {
        case State::Ready: {
            const auto importer = getImportAccountDataManager();
            // An empty importer, or an import in any state but NotStarted, goes to the main
            // window.
            if (importer &&
                importer->getCurrentState() == CoreApi::ImportAccountDataState::NotStarted) {
                // Repeated reports of the same state keep the one service the screen uses.
                if (!Registry::hasObject(typeid(ImportAccountDataService))) {
                    Registry::registerObject(typeid(ImportAccountDataService),
                                             new ImportAccountDataService(core_));
                }
                showScreen("ImportData", &UiServiceInterface::showImportDataWindow);
            } else {
                showScreen("MainWindow", &UiServiceInterface::showMainWindow);
            }
            break;
        }
        // The main window stays in use during a repeat sign-in; the status set here marks it and
        // keeps links waiting.
        case State::AccountRepeatAuthorizationInProcess:
            properties_->onAuthorizationStatusChanged(ClientProperties::ReAuthorizationRequired);
            showScreen("MainWindow", &UiServiceInterface::showMainWindow);
            break;
        case State::NoAccountPresent:
        case State::AccountRegistrationInProcess:
        case State::AccountRegistrationIncomplete:
        case State::NeedSetUserName:
            showScreen("RegistrationWizard", &UiServiceInterface::showRegistrationWindow);
            break;
        default:
            break;
    }
    checkPendingUrls();
}

// Only the status changes here. Links held back by the old one are looked at again with the next
// account state or the next addPendingUrl.
void Client::onCertificatesUpdated() {
    properties_->onAuthorizationStatusChanged(ClientProperties::AuthorizationOk);
}

void Client::onThisDeviceDeleted() {
    if (!uiService_) {
        return;
    }
    showScreen("ThisSessionDestroyed", &UiServiceInterface::showSessionDestroyedWindow);
    // Set before setAccountDestroyed, so that a deletion result arriving during that call already
    // finds it; onContainerDeleteFailed reads it.
    signingOut_ = true;
    if (coreService_) {
        coreService_->setAccountDestroyed();
    }
}

void Client::onContainerDeleted() {
    keepScreenAfterFailedWipe_ = false;
    signingOut_ = false;
    // The banner of an expired or revoked sign-in was the deleted account's; kept, it would
    // greet the next account and hold back the links opened for it.
    properties_->onAuthorizationStatusChanged(ClientProperties::AuthorizationOk);
    // The signal is connected in preInitialise, before this service and the settings exist, so
    // both are checked.
    if (containerFileService_) {
        containerFileService_->removeOpenedCopies();
    }
    clearCaches();
    if (applicationSettings_) {
        applicationSettings_->reset();
    }
}

// Decides what the next onCoreStarted does. If the wipe failed with signingOut_ false, the flag
// becomes true and the current screen stays; if this device had been removed, signingOut_ is true,
// the flag becomes false and a screen is chosen from the container state.
void Client::onContainerDeleteFailed() {
    // Signed out, the core waits for the user's acknowledgement; the screen that follows it
    // is chosen as at any start.
    keepScreenAfterFailedWipe_ = !signingOut_;
    // Reset only after the line above has read it, so a later failure is judged afresh.
    signingOut_ = false;
}

void Client::onOpenSupportChat() {
    contactService_.getSupportContactId(
        Delegate<qint64, bool>(this, &Client::onSupportContactIdResolved));
}

// Second half of onOpenSupportChat. It emits the link service's own signal, so whatever opens a
// chat for a link opens this one too; on failure it only logs.
void Client::onSupportContactIdResolved(qint64 contactId, bool ok) {
    if (!ok) {
        qCWarning(lcClient) << Q_FUNC_INFO << "Something went wrong...";
        return;
    }
    if (appLinkService_) {
        emit appLinkService_->openChatWithContact(Int64(contactId));
    }
}

// fromUserInput completes loosely typed text, such as a host name without a scheme. The link is
// queued first and then checked, so with a ready account it opens within this call.
void Client::addPendingUrl(const QString& url) {
    pendingUrls_.append(QUrl::fromUserInput(url).toString());
    checkPendingUrls();
}

// A link given at launch stops at the missing account service and stays queued. Later it needs
// both conditions: an account that is Ready but whose certificates have expired still holds it.
void Client::checkPendingUrls() {
    if (pendingUrls_.isEmpty() || !accountService_ ||
        accountService_->accountState() != CoreApi::AccountStateResult::Ready ||
        properties_->authorizationStatus() != ClientProperties::AuthorizationOk) {
        return;
    }
    processPendingUrls();
}

// Tests no conditions itself; checkPendingUrls does that. If two links wait and opening the first
// adds a third, the third goes into the emptied list and may open at once, before the second,
// while this loop still covers just its two.
void Client::processPendingUrls() {
    // Taken first: opening a link may come back here.
    const QStringList urls = std::exchange(pendingUrls_, {});
    for (const QString& url : urls) {
        if (appLinkService_) {
            appLinkService_->openLink(url, AppLinkService::LinkOrigin::OutsideTheApplication);
        }
    }
}

// Takes a pointer to one of the core service's const getters, from which Facade is deduced. Being
// private, it is used only by the getters below, so its body can stay out of the header.
template <typename Facade>
std::shared_ptr<Facade> Client::fromCoreService(std::shared_ptr<Facade> (CoreService::*getter)()
                                                    const) const {
    return coreService_ ? ((*coreService_).*getter)() : std::shared_ptr<Facade>();
}

// Nothing is cached in this and the following getters: each call asks the core service again, so
// one that came back empty can succeed later, and callers have to test the result.
std::shared_ptr<CoreApi::ContainerGeneratedInterface> Client::getContainerManager() const {
    return fromCoreService(&CoreService::getContainerManager);
}

std::shared_ptr<CoreApi::AccountsGeneratedInterface> Client::getAccountManager() const {
    return fromCoreService(&CoreService::getAccountManager);
}

std::shared_ptr<CoreApi::InternalUrlDispatcherGeneratedInterface> Client::getUrlDispatcher() const {
    return fromCoreService(&CoreService::getUrlDispatcher);
}

std::shared_ptr<CoreApi::DevicesGeneratedInterface> Client::getDeviceManager() const {
    return fromCoreService(&CoreService::getDeviceManager);
}

std::shared_ptr<CoreApi::ContactsGeneratedInterface> Client::getContactsManager() const {
    return fromCoreService(&CoreService::getContactsManager);
}

std::shared_ptr<CoreApi::ChatsGeneratedInterface> Client::getChatsManager() const {
    return fromCoreService(&CoreService::getChatsManager);
}

std::shared_ptr<CoreApi::CallsGeneratedInterface> Client::getCallsManager() const {
    return fromCoreService(&CoreService::getCallsManager);
}

std::shared_ptr<CoreApi::FilesGeneratedInterface> Client::getFilesManager() const {
    return fromCoreService(&CoreService::getFilesManager);
}

// onAccountStateChanged takes an empty result to mean that there is no import to offer.
std::shared_ptr<CoreApi::ImportAccountDataManagerGeneratedInterface>
Client::getImportAccountDataManager() const {
    return fromCoreService(&CoreService::getImportAccountDataManager);
}

std::shared_ptr<CoreApi::ServiceInfoGeneratedInterface> Client::getServiceInfoManager() const {
    return fromCoreService(&CoreService::getServiceInfoManager);
}
