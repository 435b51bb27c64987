#include "services/coreservice.h"

#include <QLoggingCategory>

#include "core/utils/postcall.h"

Q_LOGGING_CATEGORY(lcCoreService, "app.coreService")

CoreService::CoreService(std::shared_ptr<CoreApi::ApiGeneratedInterface> core)
    : QObject(nullptr), core_(std::move(core)) {
    qRegisterMetaType<CoreApi::OpResultDelegate>("OpResultDelegate");
    qRegisterMetaType<CoreApi::OnlineStatus>("::CoreApi::OnlineStatus");
    qRegisterMetaType<CoreApi::ReauthorizeReason>("::CoreApi::ReauthorizeReason");
    qRegisterMetaType<CoreApi::ReauthorizeReason>("CoreApi::ReauthorizeReason");
    qRegisterMetaType<CoreApi::OpResult>("CoreApi::OpResult");
}

CoreService::~CoreService() {
    disconnectRelays();
}

void CoreService::startCore() {
    if (!core_) {
        return;
    }
    core_->startCore();
    connectRelays();
    // Receivers connected right after this call still hear it.
    QMetaObject::invokeMethod(
        this, [this]() { emit coreStarted(); }, Qt::QueuedConnection);
}

void CoreService::stopCore(CoreApi::OpResultDelegate delegate) {
    if (!core_) {
        return;
    }
    disconnectRelays();
    core_->stopCore(std::move(delegate));
}

void CoreService::destroyCore(CoreApi::OpResultDelegate delegate) {
    if (!core_) {
        return;
    }
    core_->destroyCore(std::move(delegate));
}

void CoreService::deleteContainer() {
    destroyCore(CoreApi::OpResultDelegate(this, &CoreService::onContainerDestroyed));
}

void CoreService::onContainerDestroyed(CoreApi::OpResult result) {
    if (result == CoreApi::OpResult::Ok) {
        emit containerDeleted();
    } else {
        qCWarning(lcCoreService) << "CoreService::onContainerDestroyed: the local data were not"
                                 << "all deleted, result" << int(result);
        emit containerDeleteFailed(result);
    }
    if (!accountDestroyed_) {
        startCore();
    }
}

void CoreService::setAccountDestroyed() {
    accountDestroyed_ = true;
    deleteContainer();
}

void CoreService::acceptAccountDestruction() {
    if (!accountDestroyed_) {
        return;
    }
    accountDestroyed_ = false;
    if (!isCoreStarted()) {
        startCore();
    }
}

void CoreService::onClientVersionNotSupported() {
    clientVersionSupported_ = false;
    emit callbackClientVersionNotSupported();
}

// A start after a wipe (the core stopped itself) or a second start would otherwise add a second
// copy of every relay.
void CoreService::connectRelays() {
    disconnectRelays();
    const std::shared_ptr<CoreApi::ServiceInfoGeneratedInterface> info = core_->serviceInfo();
    if (!info) {
        return;
    }
    using Info = CoreApi::ServiceInfoGeneratedInterface;
    relays_ << connect(info.get(), &Info::callbackOnlineStatusChanged, this,
                       &CoreService::callbackOnlineStatusChanged, Qt::QueuedConnection);
    relays_ << connect(info.get(), &Info::callbackClientVersionNotSupported, this,
                       &CoreService::onClientVersionNotSupported, Qt::QueuedConnection);
    relays_ << connect(info.get(), &Info::callbackNeedRepeatAuthorization, this,
                       &CoreService::needRepeatAuthorization, Qt::QueuedConnection);
}

void CoreService::disconnectRelays() {
    for (const QMetaObject::Connection& relay : qAsConst(relays_)) {
        disconnect(relay);
    }
    relays_.clear();
}

bool CoreService::isCoreStarted() const {
    return core_ && core_->isCoreStarted();
}

bool CoreService::isClientVersionSupported() const {
    return clientVersionSupported_;
}

CoreApi::OnlineStatus CoreService::getAccountOnlineStatus() const {
    const std::shared_ptr<CoreApi::ServiceInfoGeneratedInterface> info =
        core_ ? core_->serviceInfo() : nullptr;
    return info ? info->getAccountOnlineStatus() : CoreApi::OnlineStatus(0);
}

void CoreService::getServerTextMark(Delegate<const QString&> callback) const {
    if (!core_) {
        callback.callOnce(QString());
        return;
    }
    const std::weak_ptr<CoreApi::ApiGeneratedInterface> weakCore = core_;
    postCall(
        core_.get(),
        [weakCore, callback]() {
            QString mark;
            if (const std::shared_ptr<CoreApi::ApiGeneratedInterface> core = weakCore.lock()) {
                if (const auto info = core->serviceInfo()) {
                    mark = info->getServerTextMark();
                }
            }
            callback.callOnce(mark);
        },
        std::string());
}

template <typename Facade>
std::shared_ptr<Facade> CoreService::whenStarted(
    std::shared_ptr<Facade> (CoreApi::ApiGeneratedInterface::*getter)()) const {
    if (!isCoreStarted()) {
        return nullptr;
    }
    return (core_.get()->*getter)();
}

std::shared_ptr<CoreApi::ContainerGeneratedInterface> CoreService::getContainerManager() const {
    return whenStarted(&CoreApi::ApiGeneratedInterface::getContainerManager);
}

std::shared_ptr<CoreApi::AccountsGeneratedInterface> CoreService::getAccountManager() const {
    return whenStarted(&CoreApi::ApiGeneratedInterface::createAccountManager);
}

std::shared_ptr<CoreApi::InternalUrlDispatcherGeneratedInterface> CoreService::getUrlDispatcher()
    const {
    return whenStarted(&CoreApi::ApiGeneratedInterface::internalUrlDispatcher);
}

std::shared_ptr<CoreApi::DevicesGeneratedInterface> CoreService::getDeviceManager() const {
    return whenStarted(&CoreApi::ApiGeneratedInterface::createDeviceManager);
}

std::shared_ptr<CoreApi::ContactsGeneratedInterface> CoreService::getContactsManager() const {
    return whenStarted(&CoreApi::ApiGeneratedInterface::createContactsManager);
}

std::shared_ptr<CoreApi::ChatsGeneratedInterface> CoreService::getChatsManager() const {
    return whenStarted(&CoreApi::ApiGeneratedInterface::createChatsManager);
}

std::shared_ptr<CoreApi::CallsGeneratedInterface> CoreService::getCallsManager() const {
    return whenStarted(&CoreApi::ApiGeneratedInterface::createCallsManager);
}

std::shared_ptr<CoreApi::FilesGeneratedInterface> CoreService::getFilesManager() const {
    return whenStarted(&CoreApi::ApiGeneratedInterface::createFilesManager);
}

std::shared_ptr<CoreApi::ImportAccountDataManagerGeneratedInterface>
CoreService::getImportAccountDataManager() const {
    return whenStarted(&CoreApi::ApiGeneratedInterface::getImportAccountDataManager);
}

std::shared_ptr<CoreApi::ServiceInfoGeneratedInterface> CoreService::getServiceInfoManager() const {
    return whenStarted(&CoreApi::ApiGeneratedInterface::serviceInfo);
}

std::shared_ptr<CoreApi::ServiceInfoGeneratedInterface> CoreService::serviceInfo() const {
    return getServiceInfoManager();
}

std::shared_ptr<CoreApi::UnencryptedContactsStorageGeneratedInterface>
CoreService::unencryptedContactsStorage() const {
    return whenStarted(&CoreApi::ApiGeneratedInterface::unencryptedContactsStorage);
}

std::shared_ptr<CoreApi::WalletGeneratedInterface> CoreService::wallet() const {
    return whenStarted(&CoreApi::ApiGeneratedInterface::wallet);
}

std::shared_ptr<CoreApi::AudioRecorderAndPlayerGeneratedInterface>
CoreService::audioRecorderAndPlayer() const {
    return whenStarted(&CoreApi::ApiGeneratedInterface::audioRecorderAndPlayer);
}
