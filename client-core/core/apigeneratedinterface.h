#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <memory>

#include "core/api/types/opresult.h"
#include "core/components/corecomponent.h"
#include "core/utils/delegate.h"
#include "core/utils/optional.h"

namespace CoreApi {

class ContainerGeneratedInterface;
// Accounts facade.
class AccountsGeneratedInterface;
class AudioRecorderAndPlayerGeneratedInterface;
class CallsGeneratedInterface;
class ChatsGeneratedInterface;
class ContactsGeneratedInterface;
class ServiceInfoGeneratedInterface;
class SettingsEncryptedGeneratedInterface;
class SettingsUnencryptedGeneratedInterface;
class StatesGeneratedInterface;
class DevicesGeneratedInterface;
class UnencryptedContactsStorageGeneratedInterface;
class FilesGeneratedInterface;
// URL dispatcher.
class InternalUrlDispatcherGeneratedInterface;
class PlatformAudioPlug;
class PlatformInterface;
class WalletGeneratedInterface;
// Import of account data.
class ImportAccountDataManagerGeneratedInterface;

// How a local file is wiped before it is deleted.
enum class ContainerWipeMode : int {
    // Overwrite the first 8192 bytes at most.
    OverwriteHead = 0,
    // Cut the file down to 8192 bytes at most in 4096-byte steps first.
    TruncateInBlocks = 1,
    // As TruncateInBlocks, overwriting each 4096-byte block before it is cut off.
    OverwriteBlocks = 2,
};

// The one object through which the application reaches the core library: start and stop, the
// wipe of the local data, the area facades and the logging switches. One per process.
class ApiGeneratedInterface : public CoreComponent {
    Q_OBJECT
public:
    // Makes the core on the first call; every later call returns that core and ignores its
    // arguments.
    static std::shared_ptr<ApiGeneratedInterface> create(
        const std::shared_ptr<CoreApi::PlatformInterface>& platform,
        const utility::optional<std::shared_ptr<CoreApi::PlatformAudioPlug>>& audioPlug = {});
    // False while no core exists, and while the first one is still being made.
    static bool areCoreStarted();
    static bool areCoreAlive();
    // Runs the delegate's function on the core's thread; without a core, as the delegate says.
    static void doOnCoreExecutionThread(Delegate<> delegate);

    ~ApiGeneratedInterface() override = default;

public slots:
    virtual void startCore() = 0;
    virtual bool isCoreStarted() = 0;
    virtual void stopCore(CoreApi::OpResultDelegate delegate) = 0;
    virtual void destroyCore(CoreApi::OpResultDelegate delegate) = 0;
    virtual void cleanupLocalFiles(CoreApi::ContainerWipeMode mode,
                                   CoreApi::OpResultDelegate delegate) = 0;
    virtual std::shared_ptr<CoreApi::ContainerGeneratedInterface> getContainerManager() = 0;
    // Import of account data.
    virtual std::shared_ptr<CoreApi::ImportAccountDataManagerGeneratedInterface>
    getImportAccountDataManager() = 0;
    virtual std::shared_ptr<CoreApi::WalletGeneratedInterface> wallet() = 0;
    virtual std::shared_ptr<CoreApi::FilesGeneratedInterface> createFilesManager() = 0;
    virtual void setLoggingLevels(const QList<signed char>& levels) = 0;
    virtual QList<signed char> getLoggingLevels() = 0;
    virtual QList<QString> getLoggingCategories() = 0;
    virtual void setAdditionalFilterRules(const QString& rules) = 0;
    virtual void setLogsCount(signed char count) = 0;
    virtual QString getLog(signed char index, long long size) = 0;

    // Devices and the unencrypted contact cache.
    virtual std::shared_ptr<CoreApi::DevicesGeneratedInterface> createDeviceManager() = 0;
    virtual std::shared_ptr<CoreApi::UnencryptedContactsStorageGeneratedInterface>
    unencryptedContactsStorage() = 0;

    // Accounts facade.
    virtual std::shared_ptr<CoreApi::AccountsGeneratedInterface> createAccountManager() = 0;

    // The other area facades; each call returns the same object.
    virtual std::shared_ptr<CoreApi::StatesGeneratedInterface> getStateDispatcherManager() = 0;
    virtual std::shared_ptr<CoreApi::ContactsGeneratedInterface> createContactsManager() = 0;
    virtual std::shared_ptr<CoreApi::ChatsGeneratedInterface> createChatsManager() = 0;
    virtual std::shared_ptr<CoreApi::CallsGeneratedInterface> createCallsManager() = 0;
    virtual std::shared_ptr<CoreApi::SettingsUnencryptedGeneratedInterface>
    createSettingsUnencryptedManager() = 0;
    virtual std::shared_ptr<CoreApi::SettingsEncryptedGeneratedInterface>
    createSettingsEncryptedManager() = 0;
    virtual std::shared_ptr<CoreApi::ServiceInfoGeneratedInterface> serviceInfo() = 0;
    virtual std::shared_ptr<CoreApi::AudioRecorderAndPlayerGeneratedInterface>
    audioRecorderAndPlayer() = 0;
    // URL dispatcher.
    virtual std::shared_ptr<CoreApi::InternalUrlDispatcherGeneratedInterface>
    internalUrlDispatcher() = 0;
    // End of URL dispatcher.

protected:
    explicit ApiGeneratedInterface(bool dropQueuedCalls);
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::ContainerWipeMode)
Q_DECLARE_METATYPE(Delegate<>)
