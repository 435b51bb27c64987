/*
 * Builds the object graph of the core, starts and stops it in two stages and wipes its local data.
 * The static create() makes the one shared instance under a mutex, while the other static queries
 * copy the published pointer under a short spin lock. All components are constructed at once;
 * startCore() initialises stage 0, and a successful opening of the container initialises stage 1.
 * A stop takes the start/stop lock first and the stage lock second. The atomic started_ answers
 * queries without either lock, and the wipe refuses to run while it is set.
 */
#include "core/core.h"

#include <openssl/rand.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSqlDatabase>
#include <QThread>
#include <QWriteLocker>
#include <algorithm>
#include <vector>

#include "core/api/contactsserverapi.h"
#include "core/api/errorsreportsapi.h"
#include "core/api/groupchatserverapi.h"
#include "core/api/messages/messagesendreceivehttpapi.h"
#include "core/api/serviceinfoapi.h"
#include "core/api/serviceinfomodel.h"
#include "core/components/statedispatcher.h"
#include "core/models/accountsmodel.h"
#include "core/models/chatsmodel.h"
#include "core/models/contactsmodel.h"
#include "core/models/devicesmodel.h"
#include "core/controllers/devicescontroller.h"
// Accounts facade.
#include "core/controllers/accountscontroller.h"
#include "core/controllers/audiorecorderandplayercontroller.h"
#include "core/controllers/callcontroller.h"
#include "core/controllers/unencryptedcontactscontroller.h"
#include "core/models/usermessagesmodel.h"
#include "core/container_manager.h"
#include "core/controllers/filescontroller.h"
// Chats facade and call history.
#include "core/controllers/chatscontroller.h"
#include "core/models/callmodel.h"
// End of chats facade and call history.
#include "core/crashreporter.h"
#include "core/cryptocontainer/cryptocontainer.h"
#include "core/network/frontendconnection.h"
#include "core/network/http/messageserviceclient.h"
#include "core/network/networkmanager.h"
#include "core/rtaudio/audioinputoutputinterface.h"
#include "core/rtaudio/rtaudiobackend.h"
#include "core/controllers/serviceinfocontroller.h"
#include "core/controllers/settingsencryptedcontroller.h"
#include "core/controllers/settingsunencryptedcontroller.h"
#include "core/controllers/statedispatchercontroller.h"
// Contacts facade.
#include "core/controllers/contactscontroller.h"
// Import of account data.
#include "core/controllers/importaccountdatacontroller.h"
// URL dispatcher.
#include "core/controllers/urldispatcher.h"
#include "core/storages/chatslocalstorage.h"
#include "core/storages/external_storage_manager.h"
#include "core/storages/local_account_storage.h"
#include "core/storages/local_contacts_unencrypted_storage.h"
#include "core/storages/local_settings_storage.h"
#include "core/storages/localanalyticsstorage.h"
#include "core/storages/localcachedcertificatesstorage.h"
#include "core/storages/localcachedrequestsstorage.h"
#include "core/storages/localcallsstorage.h"
#include "core/api/calls/callapi.h"
#include "core/api/calls/groupcallapi.h"
#include "core/storages/localcontactsstorage.h"
#include "core/storages/localmessagesstorage.h"
#include "core/storages/push_messages_storage.h"
#include "core/storages/settings.h"
#include "core/storages/storagepacker.h"
#include "core/storages/storagerestorer.h"
#include "core/utils/cdebugtools.h"
#include "core/utils/corethreadpool.h"
#include "core/utils/logger.h"
#include "core/utils/platforminterface.h"
#include "core/utils/shareddeletelater.h"

Q_LOGGING_CATEGORY(lcCore, "c.other.  ")

namespace CoreApi {

// The one core of the process, released when the application object goes (or at exit).
std::shared_ptr<Core> sCore;
// Guards sCore for as long as it takes to copy the pointer: 1 taken, 0 free.
std::atomic<char> sCoreLock{0};

}  // namespace CoreApi

namespace {

// Busy-waits without yielding, so the guarded section must stay as short as a pointer copy or
// swap. The acquire on taking and the release on leaving make the pointer written by one thread
// fully visible to the next holder.
class SpinGuard {
public:
    explicit SpinGuard(std::atomic<char>& flag) : flag_(flag) {
        while (flag_.exchange(1, std::memory_order_acquire) != 0) {
        }
    }
    ~SpinGuard() { flag_.store(0, std::memory_order_release); }
    SpinGuard(const SpinGuard&) = delete;
    SpinGuard& operator=(const SpinGuard&) = delete;

private:
    std::atomic<char>& flag_;
};

// Returns a copy, so the caller's core cannot be destroyed during the call even if the application
// releases it at that moment.
std::shared_ptr<Core> currentCore() {
    SpinGuard guard(CoreApi::sCoreLock);
    return CoreApi::sCore;
}

// Runs while the application object is being destroyed, when its threads still deliver events:
// a core released later, at exit, could no longer have its objects' deferred deletions run.
void releaseCoreWithApplication() {
    // Declared outside the inner block so that the core's destructor runs after the spin lock is
    // free. Destroying it under the lock would leave any thread that asks for the core spinning
    // until all threads have stopped.
    std::shared_ptr<Core> released;
    {
        SpinGuard guard(CoreApi::sCoreLock);
        released.swap(CoreApi::sCore);
    }
}

// Serialises the making of the core. The constructor starts threads and so runs the caller's
// event loop: the queries above never wait for it, or an event delivered by that loop would
// wait for the very constructor it interrupted.
std::mutex sCreationLock;
// Lets create() recognise a call that comes back on the thread already constructing the core.
// Locking the mutex a second time there would hang, as it is not recursive.
std::atomic<QThread*> sCreatingThread{nullptr};

// Sets the mark for one scope, so it is cleared even when the constructor throws.
class CreatingThreadMark {
public:
    CreatingThreadMark() { sCreatingThread.store(QThread::currentThread()); }
    ~CreatingThreadMark() { sCreatingThread.store(nullptr); }
    CreatingThreadMark(const CreatingThreadMark&) = delete;
    CreatingThreadMark& operator=(const CreatingThreadMark&) = delete;
};

// Belongs to the process and not to one core: after the first start it stays false, also across
// stops and restarts.
std::atomic<bool> sFirstStart{true};

// Qt resolves the arguments of queued calls by type name as spelled in the signature, so a type
// that is written in two ways needs both names. Registering again with the same name is harmless,
// which allows each new core to call this.
void registerCoreTypes() {
    qRegisterMetaType<CoreApi::OpResult>("CoreApi::OpResult");
    qRegisterMetaType<CoreApi::ContainerWipeMode>("CoreApi::ContainerWipeMode");
    qRegisterMetaType<CoreApi::OpResultDelegate>("CoreApi::OpResultDelegate");
    qRegisterMetaType<CoreApi::OpResultDelegate>("OpResultDelegate");
    qRegisterMetaType<Delegate<>>("Delegate<>");
    qRegisterMetaType<QList<signed char>>("QList<signed char>");
}

void deliver(const CoreApi::OpResultDelegate& delegate, CoreApi::OpResult result) {
    delegate.callImpl(result);
}

// Appends count random bytes at the file's position; the number of bytes written, -1 when no
// random bytes could be had.
qint64 writeRandom(QFile& file, qint64 count) {
    // The count is narrowed to int, so callers must pass sizes that fit one. The buffer starts
    // uninitialised because the random generator fills all of it, and a failed fill returns before
    // anything reaches the file.
    QByteArray bytes(int(count), Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), int(count)) != 1) {
        return -1;
    }
    return file.write(bytes);
}

}  // namespace

namespace CoreApi {

ApiGeneratedInterface::ApiGeneratedInterface(bool dropQueuedCalls)
    : CoreComponent(dropQueuedCalls) {
    registerCoreTypes();
}

// Looks for an existing core twice: once before the mutex for the common case, and once under it,
// because another thread may have finished creating while this one waited. When a core exists,
// both arguments are ignored and that core is returned.
std::shared_ptr<ApiGeneratedInterface> ApiGeneratedInterface::create(
    const std::shared_ptr<PlatformInterface>& platform,
    const utility::optional<std::shared_ptr<PlatformAudioPlug>>& audioPlug) {
    qCDebug(lcCore) << "create";
    if (std::shared_ptr<Core> existing = currentCore()) {
        return existing;
    }
    if (sCreatingThread.load() == QThread::currentThread()) {
        // Reached from an event that the constructor's own event loop delivered.
        NUVARO_DCHECK(false, "create called while the core is being created");
        // A null pointer is a possible answer here, so callers must not take a core for granted.
        return {};
    }
    std::lock_guard<std::mutex> creating(sCreationLock);
    if (std::shared_ptr<Core> existing = currentCore()) {
        return existing;
    }
    std::shared_ptr<Core> core;
    {
        // The mark is cleared at the end of this block, before the core is published. An unset
        // audio plug becomes a null pointer, and the empty name makes component names begin with
        // an underscore.
        CreatingThreadMark mark;
        core = std::make_shared<Core>(
            platform, audioPlug ? *audioPlug : std::shared_ptr<PlatformAudioPlug>(), QString());
    }
    // The routine runs from the application object's destructor. If the core has already gone by
    // then, it swaps out a null pointer and does nothing.
    qAddPostRoutine(&releaseCoreWithApplication);
    SpinGuard guard(sCoreLock);
    sCore = core;
    // The returned copy is made before the guard is released, so it cannot race with the release
    // at application end.
    return sCore;
}

bool ApiGeneratedInterface::areCoreStarted() {
    const std::shared_ptr<Core> core = currentCore();
    return core && core->isCoreStarted();
}

bool ApiGeneratedInterface::areCoreAlive() {
    const std::shared_ptr<Core> core = currentCore();
    return core && core->isCoreStartedAndContainerOpened();
}

// With a core, the delegate is redirected to be called as a method on the core object, which lives
// on the core execution thread. Without one it is called as the caller set it up. The local shared
// pointer keeps the receiver alive at least until the call has been issued.
void ApiGeneratedInterface::doOnCoreExecutionThread(Delegate<> delegate) {
    if (const std::shared_ptr<Core> core = currentCore()) {
        delegate.receiver = core.get();
        delegate.mode = DeliveryMode::ObjectMethod;
    }
    delegate.callImpl();
}

}  // namespace CoreApi

const QList<QString> Core::loggingCategories_ = nuvaro::log::LogsControl::loggingCategories();

// Makes a core with a thread pool but no platform and no components, so its facade getters return
// null pointers.
Core::Core()
    : CoreApi::ApiGeneratedInterface(false), threadPool_(std::make_shared<CoreThreadPool>()) {}

Core::Core(const std::shared_ptr<CoreApi::PlatformInterface>& platform,
           const std::shared_ptr<CoreApi::PlatformAudioPlug>& audioPlug, const QString& name)
    : CoreApi::ApiGeneratedInterface(false),
      platform_(platform),
      audioPlug_(audioPlug),
      threadPool_(std::make_shared<CoreThreadPool>()),
      instanceName_(name) {
    CDebugTools::verboseLevel.store(2);
    // Logging is set up before the components, so that what they write while being constructed
    // already reaches the log.
    initLogs();
    createComponents();
}

Core::~Core() {
    // Holding the stage lock keeps stage 1 out: a container that opens now fails the try-lock in
    // initializeContainerDependedComponents() and leaves everything stopped.
    std::lock_guard<std::mutex> stage(stageLock_);
    deinitialize();
    // Each component was stopped on its own thread; the threads end before the components are
    // destroyed here, so no timer or posted call of theirs runs into a half-destroyed object.
    if (threadPool_) {
        threadPool_->stopThreads();
    }
}

// Constructs everything in dependency order. Pointers are passed by their current value, so moving
// a line above something it uses would silently hand over a null pointer. Nothing is initialised
// here; that follows the order in stageMembers(), which differs from this one.
void Core::createComponents() {
    const std::shared_ptr<CoreThread> coreThread =
        threadPool_->thread(CoreThreadPool::CoreExecutionThread);
    // Must run on the thread that constructs the core, since Qt lets an object be moved only from
    // the thread it belongs to. From here on, calls queued to the core run on the core execution
    // thread.
    moveToThread(coreThread.get());
    if (!platform_) {
        NUVARO_DCHECK(false, "the core needs a platform interface");
        return;
    }

    diagnostics_ = std::make_shared<CDebugTools>(platform_);
    crashReporter_ = std::make_shared<CrashReporter>(diagnostics_);
    crashReporter_->checkCrashes();

    stateDispatcher_ = std::make_shared<CoreApi::StateDispatcher>(coreThread);
    // The instance name keeps several cores apart in the log: the name "A" gives
    // "A_stateDispatcher", and the empty name used by create() gives "_stateDispatcher".
    stateDispatcher_->setObjectName(instanceName_ + QStringLiteral("_stateDispatcher"));

    audioInputOutput_ = createPlatformAudioInputAudio();

    networkManager_ = std::make_shared<NetworkManager>(coreThread, platform_);

    // Made before the settings store and given none: it keeps its built-in command timeouts.
    frontendConnection_ = std::make_shared<FrontendConnection>(
        threadPool_->thread(CoreThreadPool::ServerConnectionThread), networkManager_,
        stateDispatcher_, nullptr);
    frontendConnection_->setObjectName(instanceName_ + QStringLiteral("_frontEnd"));

    // The container and its manager receive this same path and have to agree on it. An application
    // directory of "/data/app" gives "/data/app/container.bin".
    const QString containerPath =
        platform_->getApplicationDirectory() + QStringLiteral("/container.bin");
    cryptoContainer_ =
        std::make_shared<CoreApi::CryptoContainer>(coreThread, stateDispatcher_, containerPath);
    // Not open yet: the storages of stage 1 use it once the container is open.
    const QSqlDatabase encryptedDatabase = cryptoContainer_->getSqlDatabase();

    externalStorageManager_ = std::make_shared<ExternalStorageManager>(
        coreThread, platform_->pathForUnencryptedDatabase());
    // Not open yet: the manager opens it in stage 0, before the settings store initialises.
    const QSqlDatabase unencryptedDatabase = externalStorageManager_->getSqlDatabase();

    settings_ = std::make_shared<nuvaro::settings::Settings>(
        coreThread, platform_->pathForSettings(), unencryptedDatabase);

    // QSqlDatabase copies refer to the same connection. The storages can therefore take their
    // handle now and find it usable as soon as the container opens, without being told.
    localSettingsStorage_ = std::make_shared<LocalSettingsStorage>(coreThread, encryptedDatabase);
    chatsLocalStorage_ = std::make_shared<ChatsLocalStorage>(coreThread, encryptedDatabase);
    localAccountStorage_ =
        std::make_shared<LocalAccountStorage>(coreThread, encryptedDatabase, localSettingsStorage_);
    localCachedRequestsStorage_ =
        std::make_shared<LocalCachedRequestsStorage>(coreThread, encryptedDatabase);
    localCachedCertificatesStorage_ =
        std::make_shared<CoreApi::LocalCachedCertificatesStorage>(coreThread, encryptedDatabase);
    localCallsStorage_ = std::make_shared<LocalCallsStorage>(coreThread, encryptedDatabase);
    localContactsStorage_ = std::make_shared<LocalContactsStorage>(coreThread, encryptedDatabase);

    localContactsUnencryptedStorage_ =
        std::make_shared<nuvaro::LocalContactsUnencryptedStorage>(coreThread, unencryptedDatabase);
    localAnalyticsStorage_ =
        std::make_shared<LocalAnalyticsStorage>(coreThread, unencryptedDatabase);
    pushMessagesStorage_ = std::make_shared<PushMessagesStorage>(coreThread, unencryptedDatabase);

    // First of the server APIs: the storages and the clients below report through it.
    errorsApi_ = std::make_shared<ErrorsReportsApi>(coreThread, frontendConnection_,
                                                    localCachedRequestsStorage_);
    contactsServerApi_ = std::make_shared<ContactsServerApi>(
        threadPool_->thread(CoreThreadPool::ServerConnectionThread), frontendConnection_,
        localCachedRequestsStorage_);
    contactsServerApi_->setObjectName(instanceName_ + QStringLiteral("_contactsServerApi"));
    // Needs both the container and the errors API, so it is made after them and apart from the
    // other encrypted storages.
    localMessagesStorage_ = std::make_shared<LocalMessagesStorage>(coreThread, encryptedDatabase,
                                                                   cryptoContainer_, errorsApi_);
    storagePacker_ = std::make_shared<StoragePacker>(coreThread, encryptedDatabase);
    storageRestorer_ = std::make_shared<StorageRestorer>(coreThread, encryptedDatabase);

    // Dies on its own thread.
    messageServiceClient_ = make_shared_delete_later<CoreApi::ApiV2::MessageServiceClient>(
        threadPool_->thread(CoreThreadPool::MessageServiceClientThread), errorsApi_,
        platform_->getUniqueDeviceIdentifier());

    accountsModel_ = std::make_shared<AccountsModel>(
        coreThread, platform_, localAccountStorage_, localSettingsStorage_, frontendConnection_,
        localCachedCertificatesStorage_, chatsLocalStorage_, stateDispatcher_, errorsApi_);
    accountsModel_->setObjectName(instanceName_ + QStringLiteral("_accountsModel"));
    deviceModel_ = std::make_shared<CoreApi::DevicesModel>(coreThread, platform_,
                                                           frontendConnection_,
                                                           localSettingsStorage_);
    deviceModel_->setObjectName(instanceName_ + QStringLiteral("_deviceModel"));

    contactsModel_ = std::make_shared<ContactsModel>(
        coreThread, stateDispatcher_, contactsServerApi_, localContactsStorage_,
        localContactsUnencryptedStorage_, accountsModel_, localSettingsStorage_, errorsApi_,
        platform_);

    serviceInfoApi_ = std::make_shared<ServiceInfoApi>(coreThread, frontendConnection_,
                                                       messageServiceClient_,
                                                       localAnalyticsStorage_, platform_);
    groupChatsServerApi_ = std::make_shared<GroupChatServerAPI>(
        coreThread, frontendConnection_, localCachedRequestsStorage_);
    messageSendReceiverHttpApi_ = std::make_shared<CoreApi::ApiV2::MessageSendReceiveHttpApi>(
        coreThread, threadPool_->thread(CoreThreadPool::CryptoServiceThread),
        threadPool_->thread(CoreThreadPool::MessageServiceClientThread), platform_,
        accountsModel_, frontendConnection_, localCachedRequestsStorage_,
        localCachedCertificatesStorage_, cryptoContainer_, serviceInfoApi_, stateDispatcher_,
        messageServiceClient_, QHash<QByteArray, QByteArray>(), errorsApi_);
    // The chats model is made after the messages model; the lazy pointer finds it on first use.
    chatsMessagesModel_ = std::make_shared<UserMessagesModel>(
        coreThread, messageSendReceiverHttpApi_, localMessagesStorage_, pushMessagesStorage_,
        contactsModel_, cryptoContainer_, accountsModel_, stateDispatcher_,
        LazyPtr<ChatInfoInterface>(
            [this]() -> std::shared_ptr<ChatInfoInterface> { return chatsModel_; }),
        platform_);
    // Closes the circle between the two models: this one holds the messages model, which reaches
    // back through the lazy pointer. Resolving that pointer before this assignment would yield
    // null.
    chatsModel_ = std::make_shared<ChatsModel>(
        coreThread, stateDispatcher_, groupChatsServerApi_, chatsMessagesModel_, chatsLocalStorage_,
        contactsModel_, localSettingsStorage_, serviceInfoApi_);
    filesController_ =
        std::make_shared<CoreApi::FilesController>(coreThread, cryptoContainer_, chatsMessagesModel_);
    // One-to-one calls: the API on the core thread, its call contexts on the direct-connection
    // thread.
    callApi_ = std::make_shared<CallApi>(coreThread,
                                         threadPool_->thread(CoreThreadPool::DirectConnectionThread),
                                         frontendConnection_, accountsModel_, stateDispatcher_);
    callApi_->setObjectName(instanceName_ + QStringLiteral("_CallAPI"));
    groupCallApi_ = std::make_shared<GroupCallApi>(
        coreThread, threadPool_->thread(CoreThreadPool::DirectConnectionThread), frontendConnection_,
        accountsModel_, stateDispatcher_);
    // The session key of a group call is wrapped only for members of its chat.
    groupCallApi_->setMembersOf([chats = std::weak_ptr<ChatsModel>(chatsModel_)](qint64 serverId) {
        // The callback holds the chats model weakly, so it does not keep the model alive. A server
        // id without a local chat gives chat id 0 and an empty member list, and so does a model
        // that has gone; the key is then wrapped for nobody.
        const std::shared_ptr<ChatsModel> model = chats.lock();
        const qint64 chatId = model ? model->getGroupChatId(serverId) : 0;
        return chatId != 0 ? model->getMembersHashes(chatId) : QList<QByteArray>();
    });
    // Chats facade and call history.
    // Hands the core's one audio device to the call that asks for it.
    callModel_ = std::make_shared<CallModel>(coreThread, stateDispatcher_, callApi_, groupCallApi_,
                                             localCallsStorage_, localSettingsStorage_,
                                             audioInputOutput_, serviceInfoApi_);
    callModel_->setObjectName(instanceName_ + QStringLiteral("_callModel"));
    callModel_->setServiceTimeDelta(
        [frontend = std::weak_ptr<FrontendConnection>(frontendConnection_)] {
            // Held weakly for the same reason. Once the connection has gone, the delta is 0, which
            // means the local clock is used uncorrected.
            const std::shared_ptr<FrontendConnection> connection = frontend.lock();
            return connection ? connection->getTimeDelta() : 0;
        });
    // The contacts model fills two neighbouring parameters, as one object serves both roles.
    chatsController_ = std::make_shared<CoreApi::ChatsController>(
        coreThread, platform_, accountsModel_, contactsModel_, contactsModel_, chatsModel_,
        chatsMessagesModel_, cryptoContainer_, callModel_, storagePacker_, storageRestorer_,
        stateDispatcher_);
    // End of chats facade and call history.
    serviceInfoModel_ = std::make_shared<ServiceInfoModel>(coreThread, serviceInfoApi_,
                                                           localSettingsStorage_, networkManager_,
                                                           stateDispatcher_, settings_);

    containerManager_ = std::make_shared<CoreApi::ContainerManager>(
        coreThread, cryptoContainer_, serviceInfoModel_, platform_, settings_, stateDispatcher_,
        containerPath);

    devicesController_ = std::make_shared<CoreApi::DevicesController>(coreThread, deviceModel_);
    unencryptedContactsController_ = std::make_shared<nuvaro::UnencryptedContactsController>(
        coreThread, localContactsUnencryptedStorage_);
    serviceInfoController_ = std::make_shared<ServiceInfoController>(
        coreThread, cryptoContainer_, serviceInfoModel_, accountsModel_, stateDispatcher_);
    settingsEncryptedController_ =
        std::make_shared<SettingsEncryptedController>(coreThread, localSettingsStorage_);
    settingsUnencryptedController_ =
        std::make_shared<SettingsUnencryptedController>(coreThread, settings_);
    statesManager_ = std::make_shared<CoreApi::StateDispatcherController>(coreThread, stateDispatcher_);
    // Accounts facade: the account model is also its account view.
    accountsController_ = std::make_shared<CoreApi::AccountsController>(
        coreThread, stateDispatcher_, localSettingsStorage_, accountsModel_, contactsModel_,
        accountsModel_, deviceModel_, serviceInfoModel_);
    accountsController_->setObjectName(instanceName_ + QStringLiteral("_accountsController"));
    // Voice messages: the same device as the calls, the container's files.
    audioRecorderAndPlayerController_ = std::make_shared<AudioRecorderAndPlayerController>(
        coreThread, audioInputOutput_, cryptoContainer_, stateDispatcher_);
    // Calls facade: raises the call thread while a call is active.
    callController_ = std::make_shared<CoreApi::CallController>(
        coreThread, platform_, threadPool_->thread(CoreThreadPool::DirectConnectionThread),
        threadPool_->thread(CoreThreadPool::UIInterchangeThread), stateDispatcher_, callModel_,
        chatsModel_, chatsMessagesModel_, contactsModel_, contactsModel_, chatsModel_,
        networkManager_);
    callController_->setObjectName(instanceName_ + QStringLiteral("_callController"));
    // Contacts facade: hands record data and the sorted view over on UIInterchangeThread.
    contactsController_ = std::make_shared<CoreApi::ContactsController>(
        coreThread, threadPool_->thread(CoreThreadPool::UIInterchangeThread), accountsModel_,
        contactsModel_);
    contactsController_->setObjectName(instanceName_ + QStringLiteral("_contactsController"));
    // Import of account data.
    importAccountDataManager_ = std::make_shared<CoreApi::ImportAccountDataController>(
        coreThread, stateDispatcher_, localSettingsStorage_, contactsModel_,
        messageSendReceiverHttpApi_, chatsModel_);
    importAccountDataManager_->setObjectName(instanceName_ +
                                             QStringLiteral("_importAccountDataManager"));
    // URL dispatcher: made last, initialised last of stage 1.
    internalUrlDispatcher_ = std::make_shared<CoreApi::UrlDispatcher>(coreThread, accountsModel_,
                                                                      contactsModel_, deviceModel_);
    // End of URL dispatcher.

    connect(cryptoContainer_.get(), &CryptoContainerInterface::callbackOpenContainerResult, this,
            &Core::onOpenContainerResult, Qt::DirectConnection);
}

// The one backend made here is shared by calls and voice messages. The audio plug may be null, as
// create() passes a null one when the caller gives none.
std::shared_ptr<AudioInputOutputInterface> Core::createPlatformAudioInputAudio() {
    return createRtAudioBackend(audioPlug_);
}

// The order of each list is the order of initialisation, so a component must stand after those
// whose readiness it checks. The unencrypted settings controller, for example, refuses to
// initialise before settings_ is ready. Each entry pairs the pointer with its member name for the
// log. The diagnostics, the crash reporter and the audio device are in neither list and are not
// initialised in stages.
std::vector<Core::StagedMember> Core::stageMembers(int stage) const {
    // Stage 0 holds what must work while the container is still closed: the container itself, the
    // unencrypted storages and the facades that rest on them.
    if (stage == 0) {
        return {
            {"stateDispatcher_", stateDispatcher_},
            {"networkManager_", networkManager_},
            {"cryptoContainer_", cryptoContainer_},
            {"externalStorageManager_", externalStorageManager_},
            {"localContactsUnencryptedStorage_", localContactsUnencryptedStorage_},
            {"localAnalyticsStorage_", localAnalyticsStorage_},
            {"pushMessagesStorage_", pushMessagesStorage_},
            {"settings_", settings_},
            {"serviceInfoModel_", serviceInfoModel_},
            {"settingsUnencryptedController_", settingsUnencryptedController_},
            {"unencryptedContactsController_", unencryptedContactsController_},
            {"containerManager_", containerManager_},
            {"statesManager_", statesManager_},
        };
    }
    // Stage 1 holds what depends on an open container. The connections and storages come first,
    // then the server APIs and models, then the facades. The URL dispatcher checks the accounts
    // model, which is why it can stand at the end but not before that model.
    if (stage == 1) {
        return {
            {"frontendConnection_", frontendConnection_},
            {"messageServiceClient_", messageServiceClient_},
            {"chatsLocalStorage_", chatsLocalStorage_},
            {"localAccountStorage_", localAccountStorage_},
            {"localCachedRequestsStorage_", localCachedRequestsStorage_},
            {"localCachedCertificatesStorage_", localCachedCertificatesStorage_},
            {"localCallsStorage_", localCallsStorage_},
            {"localContactsStorage_", localContactsStorage_},
            {"errorsApi_", errorsApi_},
            {"contactsServerApi_", contactsServerApi_},
            {"localMessagesStorage_", localMessagesStorage_},
            {"localSettingsStorage_", localSettingsStorage_},
            {"storagePacker_", storagePacker_},
            {"storageRestorer_", storageRestorer_},
            {"accountsModel_", accountsModel_},
            {"callApi_", callApi_},
            {"groupCallApi_", groupCallApi_},
            {"deviceModel_", deviceModel_},
            {"contactsModel_", contactsModel_},
            {"callModel_", callModel_},
            {"serviceInfoApi_", serviceInfoApi_},
            {"groupChatsServerApi_", groupChatsServerApi_},
            {"messageSendReceiverHttpApi_", messageSendReceiverHttpApi_},
            {"chatsMessagesModel_", chatsMessagesModel_},
            {"chatsModel_", chatsModel_},
            // Accounts facade.
            {"accountsController_", accountsController_},
            {"audioRecorderAndPlayerController_", audioRecorderAndPlayerController_},
            {"callController_", callController_},
            {"chatsController_", chatsController_},
            // Contacts facade.
            {"contactsController_", contactsController_},
            {"devicesController_", devicesController_},
            {"filesController_", filesController_},
            {"serviceInfoController_", serviceInfoController_},
            {"settingsEncryptedController_", settingsEncryptedController_},
            // Import of account data.
            {"importAccountDataManager_", importAccountDataManager_},
            // URL dispatcher.
            {"internalUrlDispatcher_", internalUrlDispatcher_},
        };
    }
    // An unknown stage yields an empty list, so initialising it does nothing.
    return {};
}

void Core::initializeStage(int stage, const char* routine) {
    // A failure is logged and the loop goes on. If settings_ fails, settingsUnencryptedController_
    // fails after it because its dependency is not ready, while components that do not need
    // settings_ still come up.
    for (const StagedMember& member : stageMembers(stage)) {
        if (!initializeStagedComponent(stage, member.second)) {
            qDebug().noquote() << routine << "Unable to initialize" << member.first;
        }
    }
}

// ---- Start and stop -----------------------------------------------------------------------

void Core::startCore() {
    startCore(CoreApi::OpResultDelegate());
}

void Core::logBanner(const char* text) const {
    // The object name in front tells several cores apart; noquote keeps the quotation marks that
    // QDebug puts around strings out of the banner.
    qCDebug(lcCore).noquote() << objectName() + QLatin1String(text);
}

// Runs the whole start under the start/stop lock, so a stop requested meanwhile waits until the
// start has finished. The delegate is answered while the lock is still held: a receiver called
// directly must not start or stop the core from there, because the lock would be waited for by its
// own holder.
void Core::startCore(CoreApi::OpResultDelegate delegate) {
    logBanner("#################### Start core #######################");
    // The exchange reads and clears the flag in one step, so two cores starting together cannot
    // both print the extra banner.
    if (sFirstStart.exchange(false)) {
        logBanner("################### Nuvaro edition ####################");
    }
    QWriteLocker locker(&startStopLock_);
    if (stateDispatcher_) {
        stateDispatcher_->setCoreIsStartingState();
    }
    if (initialize()) {
        // Set before the state changes, so a listener that reacts to the started state already
        // sees isCoreStarted() answer true.
        started_.store(true);
        logBanner("#################### Core Started #######################");
        if (stateDispatcher_) {
            stateDispatcher_->setCoreStartedState();
        }
        deliver(delegate, CoreApi::OpResult::Ok);
        return;
    }
    // On failure the delegate is answered first and the stopped state follows, the reverse of the
    // order on success.
    deliver(delegate, CoreApi::OpResult::Fail);
    if (stateDispatcher_) {
        stateDispatcher_->setCoreStoppedState();
    }
}

// Needs no stage lock: a stop cannot run meanwhile (the start holds the start/stop lock) and
// stage 1 runs on this same thread.
bool Core::doInitialize() {
    initializeStage(0, "doInitialize");
    // The result is the base class's alone. Stage 0 failures have only been logged, so a core can
    // start with some components not initialised.
    return CoreApi::ApiGeneratedInterface::doInitialize();
}

// Connected directly, so it runs on the thread that emits the signal and inside the emission:
// stage 1 has been gone through by the time this slot returns to the container. Any result but Ok
// leaves stage 1 untouched.
void Core::onOpenContainerResult(CoreApi::OpenContainerResult result) {
    if (result != CoreApi::OpenContainerResult::Ok) {
        return;
    }
    initializeContainerDependedComponents();
}

// Brings up stage 1 and then does the work that had to wait for the open container. The steps
// after the stage run under the stage lock too, so no stop can take a model away between the check
// that it is initialised and its use. The answer is true even when nothing was started.
bool Core::initializeContainerDependedComponents() {
    // Never waits for a stop: the stop deinitialises components on this very thread and would
    // wait for us in turn. A stop that holds the lock ends with everything deinitialised, so
    // there is nothing to start then; nor on a core that is not started.
    std::unique_lock<std::mutex> stage(stageLock_, std::try_to_lock);
    if (!stage.owns_lock() || !isInitialized()) {
        qCDebug(lcCore) << "initializeContainerDependedComponents: the core is not running";
        return true;
    }
    initializeStage(1, "initializeContainerDependedComponents");
    // The open reads only the container's own tables; an account that cannot be read makes the
    // container as unusable as a damaged first page.
    if (accountsModel_ && !accountsModel_->isInitialized() && cryptoContainer_) {
        // Reached when the container opened but the account model could not initialise from it.
        cryptoContainer_->markDamaged();
    }
    // Messages that came as push payloads while the container was closed.
    if (chatsMessagesModel_ && chatsMessagesModel_->isInitialized()) {
        // Comes before the autologin, so the stored push messages are handed over before the
        // account is told to go online.
        chatsMessagesModel_->processPushMessages();
    }
    // A signed-in account goes online again by itself after each open.
    if (accountsModel_ && accountsModel_->isInitialized()) {
        accountsModel_->processAutologin();
    }
    return true;
}

void Core::deinitializeContainerDependedComponents() {
    // Waits for the lock, unlike the start of stage 1. It must not be called by code that already
    // holds the stage lock, since the mutex is not recursive. Stage 0 keeps running, so the
    // container can be opened again.
    std::lock_guard<std::mutex> stage(stageLock_);
    deinitializeStagedComponents(1);
}

// Takes the start/stop lock and then the stage lock; code that needs both has to keep this order
// or risk a deadlock. A start in progress is waited for. The delegate is answered with Ok after
// the stopped state has been announced.
void Core::stopCore(CoreApi::OpResultDelegate delegate) {
    QWriteLocker locker(&startStopLock_);
    if (stateDispatcher_) {
        stateDispatcher_->setCoreIsStoppingState();
    }
    logBanner("#################### Stop core #######################");
    // Cleared before the components go down, so queries from other threads stop reporting a
    // running core while it is being taken apart.
    started_.store(false);
    {
        // Waits for a stage 1 that is still starting, then takes everything down.
        std::lock_guard<std::mutex> stage(stageLock_);
        deinitialize();
    }
    logBanner("#################### Core stopped #######################");
    if (stateDispatcher_) {
        stateDispatcher_->setCoreStoppedState();
    }
    deliver(delegate, CoreApi::OpResult::Ok);
}

bool Core::isCoreStarted() {
    // Reads the atomic without a lock, so the question can be asked during a long start or stop
    // without waiting for it.
    return started_.load();
}

bool Core::isCoreStartedAndContainerOpened() {
    // The container is not asked unless the core is started, so the answer is already false while
    // a stop is in progress. A core without a container manager also answers false.
    if (!started_.load()) {
        return false;
    }
    const std::shared_ptr<CoreApi::ContainerGeneratedInterface> manager = getContainerManager();
    return manager && manager->isContainerOpened();
}

// ---- Wiping the local data -----------------------------------------------------------------

void Core::destroyCore(CoreApi::OpResultDelegate delegate) {
    // The stop gets an empty delegate, so the caller hears one result, that of the wipe. The stop
    // has to come first because cleanupLocalFiles() refuses to work while started_ is set.
    stopCore(CoreApi::OpResultDelegate());
    cleanupLocalFiles(CoreApi::ContainerWipeMode::OverwriteHead, std::move(delegate));
}

void Core::cleanupLocalFiles(CoreApi::ContainerWipeMode mode, CoreApi::OpResultDelegate delegate) {
    deliver(delegate, cleanupLocalFiles(mode) ? CoreApi::OpResult::Ok : CoreApi::OpResult::Fail);
}

bool Core::cleanupLocalFiles(CoreApi::ContainerWipeMode mode) {
    // A running core still has these files open, so nothing is touched and the answer is false.
    if (started_.load()) {
        return false;
    }
    const QString logPath = platform_ ? platform_->pathForLogFile() : QString();
    // The platform and the container manager may name the same container. The second entry then
    // finds no file and counts as success. An empty path counts as a failure, so a core without a
    // platform cannot report a complete wipe.
    QStringList paths = {
        platform_ ? platform_->pathForContainer() : QString(),
        containerManager_ ? containerManager_->getContainerPath() : QString(),
        platform_ ? platform_->pathForUnencryptedDatabase() : QString(),
        logPath,
    };
    // The older log files hold the same session's lines as the current one.
    if (!logPath.isEmpty()) {
        // Adds just the older logs that exist, up to the highest number the log control uses.
        for (int n = 1; n <= nuvaro::log::LogsControl::kMaxLogFiles; ++n) {
            const QString older = nuvaro::log::LogsControl::logFilePath(logPath, n);
            if (QFileInfo::exists(older)) {
                paths << older;
            }
        }
    }
    paths << (platform_ ? platform_->pathForSettings() : QString());
    // A transfer cut short leaves its blocks in the message transfer's staging folders.
    QStringList stagingFolders;
    const QString app = platform_ ? platform_->getApplicationDirectory() : QString();
    if (!app.isEmpty()) {
        for (const char* name : {"uploads", "downloads"}) {
            // An application directory of "/data/app" gives "/data/app/uploads" and
            // "/data/app/downloads".
            const QString folder = app + QLatin1Char('/') + QLatin1String(name);
            // Symbolic links are left out, because opening one for the overwrite would write into
            // its target, which may lie outside the staging folder. Hidden and system files are
            // included.
            QDirIterator staged(folder,
                                QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                                QDirIterator::Subdirectories);
            // The paths are collected first and wiped later, so the iterator does not walk a tree
            // that is changing under it.
            while (staged.hasNext()) {
                paths << staged.next();
            }
            stagingFolders << folder;
        }
    }
    bool result = true;
    for (const QString& path : paths) {
        // The wipe stands on the left of the operator on purpose: with the operands swapped, the
        // first failure would short-circuit and leave the remaining files in place.
        result = cleanupLocalFile(path, mode) && result;
    }
    // The emptied folders of each transfer; the staging folders themselves stay.
    for (const QString& folder : qAsConst(stagingFolders)) {
        QDirIterator each(folder, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                          QDirIterator::Subdirectories);
        QStringList folders;
        while (each.hasNext()) {
            // The iterator names a folder before those inside it, so prepending puts the deepest
            // first. Finding "uploads/a" and then "uploads/a/b" gives the list "uploads/a/b",
            // "uploads/a", and each folder is empty when its turn comes.
            folders.prepend(each.next());
        }
        for (const QString& emptied : qAsConst(folders)) {
            // Removes empty folders only. One that still holds a file stays and does not change
            // the result.
            QDir().rmdir(emptied);
        }
    }
    return result;
}

// Wipes one file. An empty path is a failure, while a file that does not exist counts as wiped. A
// file that cannot be opened for writing is left as it is.
bool Core::cleanupLocalFile(const QString& path, CoreApi::ContainerWipeMode mode) {
    if (path.isEmpty()) {
        return false;
    }
    if (!QFileInfo::exists(path)) {
        return true;
    }
    QFile file(path);
    // Opened for reading and writing because QFile truncates a file opened with WriteOnly alone,
    // which would drop the contents before they could be overwritten.
    if (!file.open(QIODevice::ReadWrite)) {
        return false;
    }
    // The file is shortened to nothing and removed whether or not the overwrite succeeded; the
    // returned value reports the overwrite.
    const bool overwritten = overwriteLocalFile(file, mode);
    file.resize(0);
    file.close();
    QFile::remove(path);
    return overwritten;
}

// The two block modes first shorten the file from its end, with OverwriteBlocks filling each last
// block with random bytes before cutting it off. OverwriteHead skips that loop. In all modes the
// beginning of what is left is then overwritten.
bool Core::overwriteLocalFile(QFile& file, CoreApi::ContainerWipeMode mode) {
    if (mode == CoreApi::ContainerWipeMode::TruncateInBlocks ||
        mode == CoreApi::ContainerWipeMode::OverwriteBlocks) {
        // Stops as soon as the file is no larger than the head. Were the head 10 bytes and the
        // block 4, a file of 19 bytes would shrink to 15, 11 and 7, and the final step would
        // overwrite those 7 bytes.
        while (file.size() > kWipeHeadBytes) {
            const qint64 size = file.size();
            if (mode == CoreApi::ContainerWipeMode::OverwriteBlocks) {
                if (!file.seek(size - kWipeBlockBytes) ||
                    writeRandom(file, kWipeBlockBytes) != kWipeBlockBytes) {
                    return false;
                }
            }
            // A file that cannot be shortened would keep this loop going for ever.
            if (!file.resize(size - kWipeBlockBytes)) {
                return false;
            }
        }
    }
    // A file shorter than the head is overwritten over its real length only, so the wipe does not
    // make it grow.
    const qint64 count = std::min(file.size(), kWipeHeadBytes);
    if (!file.seek(0)) {
        return false;
    }
    const qint64 written = writeRandom(file, count);
    // Flushing pushes the random bytes out of QFile's buffer before the caller truncates the file.
    // A short write, or the -1 for missing random bytes, differs from count and makes the result
    // false.
    return file.flush() && written == count;
}

// ---- Facades ---------------------------------------------------------------------------------

std::shared_ptr<CoreApi::ContainerGeneratedInterface> Core::getContainerManager() {
    return containerManager_;
}

std::shared_ptr<CoreApi::WalletGeneratedInterface> Core::wallet() {
    // Returns a null pointer in every case, so callers have to check before using it.
    return {};
}

// Accounts facade.
std::shared_ptr<CoreApi::AccountsGeneratedInterface> Core::createAccountManager() {
    return accountsController_;
}

// Contacts facade.
std::shared_ptr<CoreApi::ContactsGeneratedInterface> Core::createContactsManager() {
    return contactsController_;
}

std::shared_ptr<CoreApi::DevicesGeneratedInterface> Core::createDeviceManager() {
    return devicesController_;
}

std::shared_ptr<CoreApi::UnencryptedContactsStorageGeneratedInterface>
Core::unencryptedContactsStorage() {
    return unencryptedContactsController_;
}

std::shared_ptr<CoreApi::ServiceInfoGeneratedInterface> Core::serviceInfo() {
    return serviceInfoController_;
}

std::shared_ptr<CoreApi::SettingsUnencryptedGeneratedInterface>
Core::createSettingsUnencryptedManager() {
    return settingsUnencryptedController_;
}

std::shared_ptr<CoreApi::SettingsEncryptedGeneratedInterface>
Core::createSettingsEncryptedManager() {
    return settingsEncryptedController_;
}

std::shared_ptr<CoreApi::StatesGeneratedInterface> Core::getStateDispatcherManager() {
    return statesManager_;
}

// Chats facade.
std::shared_ptr<CoreApi::ChatsGeneratedInterface> Core::createChatsManager() {
    return chatsController_;
}
// End of chats facade.

std::shared_ptr<CoreApi::CallsGeneratedInterface> Core::createCallsManager() {
    return callController_;
}

// Import of account data.
std::shared_ptr<CoreApi::ImportAccountDataManagerGeneratedInterface>
Core::getImportAccountDataManager() {
    return importAccountDataManager_;
}

std::shared_ptr<CoreApi::FilesGeneratedInterface> Core::createFilesManager() {
    return filesController_;
}

std::shared_ptr<CoreApi::AudioRecorderAndPlayerGeneratedInterface> Core::audioRecorderAndPlayer() {
    return audioRecorderAndPlayerController_;
}

// ---- Logging -------------------------------------------------------------------------------

void Core::initLogs() {
    // Without a platform there is no path for the log file, so logging keeps its defaults.
    if (!platform_) {
        return;
    }
    logs_.initLogs(platform_->pathForLogFile());
}

QString Core::getFilter(const QString& area, bool enabled) {
    return nuvaro::log::LogsControl::getFilter(area, enabled);
}

void Core::setLoggingLevels(const QList<signed char>& levels) {
    logs_.setLoggingLevels(levels);
}

QList<signed char> Core::getLoggingLevels() {
    return logs_.getLoggingLevels();
}

QList<QString> Core::getLoggingCategories() {
    // One list shared by all cores, filled during static initialisation.
    return loggingCategories_;
}

void Core::setAdditionalFilterRules(const QString& rules) {
    logs_.setAdditionalFilterRules(rules);
}

void Core::setLogsCount(signed char count) {
    logs_.setLogsCount(count);
}

QString Core::getLog(signed char index, long long size) {
    return logs_.getLog(index, size);
}

// URL dispatcher.
std::shared_ptr<CoreApi::InternalUrlDispatcherGeneratedInterface> Core::internalUrlDispatcher() {
    // Null on a core built without a platform, like the other facades.
    return internalUrlDispatcher_;
}
