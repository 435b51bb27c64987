#pragma once

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <memory>

#include "core/apigeneratedinterface.h"
#include "core/controllers/serviceinfogeneratedinterface.h"
#include "core/utils/delegate.h"

// The application's handle on the core: starts, stops and wipes it, hands out its facades (empty
// while it is not started) and relays the service-information events to the GUI thread. Lives on
// the GUI thread; one per process.
class CoreService : public QObject {
    Q_OBJECT
public:
    explicit CoreService(std::shared_ptr<CoreApi::ApiGeneratedInterface> core);
    ~CoreService() override;

    void startCore();
    void stopCore(CoreApi::OpResultDelegate delegate);
    // The callback is never called without a core.
    void destroyCore(CoreApi::OpResultDelegate delegate);
    // Wipes the local data, then starts the core again unless the account was destroyed.
    void deleteContainer();
    // This device was removed from the account: wipe and stay stopped.
    void setAccountDestroyed();
    // The user saw the removal: the core runs again.
    void acceptAccountDestruction();

    bool isCoreStarted() const;
    bool isClientVersionSupported() const;
    CoreApi::OnlineStatus getAccountOnlineStatus() const;
    // Read on the core's thread; answered through the callback's own delivery.
    void getServerTextMark(Delegate<const QString&> callback) const;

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
    std::shared_ptr<CoreApi::ServiceInfoGeneratedInterface> serviceInfo() const;
    std::shared_ptr<CoreApi::UnencryptedContactsStorageGeneratedInterface>
    unencryptedContactsStorage() const;
    std::shared_ptr<CoreApi::WalletGeneratedInterface> wallet() const;
    std::shared_ptr<CoreApi::AudioRecorderAndPlayerGeneratedInterface> audioRecorderAndPlayer()
        const;

signals:
    void coreStarted();
    void containerDeleted();
    void callbackOnlineStatusChanged(::CoreApi::OnlineStatus status);
    void callbackClientVersionNotSupported();
    void needRepeatAuthorization(CoreApi::ReauthorizeReason reason);
    // The wipe failed; the local data may be partly gone.
    void containerDeleteFailed(CoreApi::OpResult result);

protected slots:
    void onClientVersionNotSupported();

private:
    void onContainerDestroyed(CoreApi::OpResult result);
    void connectRelays();
    void disconnectRelays();
    template <typename Facade>
    std::shared_ptr<Facade> whenStarted(
        std::shared_ptr<Facade> (CoreApi::ApiGeneratedInterface::*getter)()) const;

    const std::shared_ptr<CoreApi::ApiGeneratedInterface> core_;
    bool accountDestroyed_ = false;
    bool clientVersionSupported_ = true;
    QList<QMetaObject::Connection> relays_;
};
