#include "services/containerservice.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>

#include "client.h"
#include "containerdefaults.h"
#include "core/controllers/accountsgeneratedinterface.h"
#include "core/models/types/chatactivity.h"
#include "core/models/types/contactresults.h"
#include "core/utils/postcall.h"

Q_LOGGING_CATEGORY(lcContainerService, "app.containerService")

namespace {

using Container = CoreApi::ContainerGeneratedInterface;
using Accounts = CoreApi::AccountsGeneratedInterface;

std::shared_ptr<Container> containerManager() {
    return Client::self_ ? Client::self_->getContainerManager() : nullptr;
}

std::shared_ptr<Accounts> accountManager() {
    return Client::self_ ? Client::self_->getAccountManager() : nullptr;
}

}  // namespace

ContainerService::ContainerService(QObject* parent) : IClientService(parent) {
    setObjectName(QStringLiteral("ContainerService"));
    qRegisterMetaType<CreationResultDelegate>("ContainerCreationResultDelegate");
    qRegisterMetaType<CreationProgressDelegate>("ContainerCreationProgressDelegate");
    qRegisterMetaType<OpenResultDelegate>("OpenContainerResultDelegate");
    // The names the slots' signatures carry, so that they can also be invoked queued by name.
    qRegisterMetaType<CreationResultDelegate>("CreationResultDelegate");
    qRegisterMetaType<CreationProgressDelegate>("CreationProgressDelegate");
    qRegisterMetaType<OpenResultDelegate>("OpenResultDelegate");
    qRegisterMetaType<CoreApi::ContactChangedField>("CoreApi::ContactChangedField");
    qRegisterMetaType<CoreApi::ChatActivity>("CoreApi::ChatActivity");
    qRegisterMetaType<CoreApi::SearchContactResult>("CoreApi::SearchContactResult");
}

ContainerService::~ContainerService() = default;

QString ContainerService::defaultPassword() {
    return QString::fromLatin1(nuvaro::containerdefaults::kDefaultContainerPassword);
}

void ContainerService::start() {}

void ContainerService::stop() {
    disconnect();
}

template <typename Query>
bool ContainerService::askContainer(Query query) const {
    const std::shared_ptr<Container> manager = containerManager();
    if (!manager) {
        return false;
    }
    Container* target = manager.get();
    postSyncCall(
        target, [&query, target]() { query(target); }, std::string());
    return true;
}

namespace {
// A text handed to the container's thread gets data of its own: a string from QML shares its
// data with the engine, which drops its reference inside Qt, so the last release of the shared
// data would not be ordered with our thread's for the thread sanitizer.
QString ownCopy(const QString& text) {
    return QString(text.constData(), text.size());
}
}  // namespace

template <typename Work>
void ContainerService::onContainerThread(Work work) {
    const std::shared_ptr<Container> manager = containerManager();
    if (!manager) {
        return;
    }
    // The function keeps the manager alive until it has run.
    postCall(
        manager.get(), [manager, work = std::move(work)]() { work(manager.get()); }, std::string());
}

int ContainerService::getContainerState() const {
    int state = NoCore;
    askContainer([&state](Container* manager) {
        if (manager->needRecreateContainer()) {
            state = NeedRecreate;
            return;
        }
        state = 0;
        if (manager->isContainerExists()) {
            state |= Exists;
            if (manager->isContainerOpened()) {
                state |= Opened;
            }
        }
    });
    return state;
}

bool ContainerService::isContainerExists() const {
    bool exists = false;
    askContainer([&exists](Container* manager) { exists = manager->isContainerExists(); });
    return exists;
}

bool ContainerService::isContainerWritable() const {
    QString path;
    askContainer([&path](Container* manager) { path = manager->getContainerPath(); });
    const QFileInfo info(path);
    return path.isEmpty() || !info.exists() || info.isWritable();
}

bool ContainerService::isContainerOpened() const {
    bool opened = false;
    askContainer([&opened](Container* manager) { opened = manager->isContainerOpened(); });
    return opened;
}

bool ContainerService::canBeOpenedByPinCode() const {
    bool canOpen = false;
    askContainer([&canOpen](Container* manager) { canOpen = manager->canBeOpenedByPinCode(); });
    return canOpen;
}

qint64 ContainerService::getContainerSize() const {
    qint64 size = -1;
    askContainer([&size](Container* manager) { size = manager->getContainerSize(); });
    return size;
}

bool ContainerService::changePassword(const QString& current, const QString& newPassword) {
    bool changed = false;
    askContainer(
        [&](Container* manager) { changed = manager->changePassword(current, newPassword); });
    return changed;
}

bool ContainerService::isContainerPasswordValid(const QString& password) const {
    bool valid = false;
    askContainer([&](Container* manager) { valid = manager->isContainerPasswordValid(password); });
    return valid;
}

void ContainerService::checkPassword(const QString& password, Delegate<QString, bool> delegate) {
    onContainerThread([password = ownCopy(password), delegate](Container* manager) {
        delegate.callOnce(password, manager->isContainerPasswordValid(password));
    });
}

void ContainerService::changePassword(const QString& current, const QString& newPassword,
                                      Delegate<bool> delegate) {
    onContainerThread([current = ownCopy(current), newPassword = ownCopy(newPassword),
                       delegate](Container* manager) {
        delegate.callOnce(manager->changePassword(current, newPassword));
    });
}

void ContainerService::createContainer(QString password, CreationResultDelegate resultDelegate,
                                       CreationProgressDelegate progressDelegate) {
    onContainerThread([password = ownCopy(password), resultDelegate,
                       progressDelegate](Container* manager) {
        manager->createContainer(password, kInitialContainerSize, resultDelegate, progressDelegate);
    });
}

void ContainerService::openContainer(QString password, OpenResultDelegate delegate) {
    if (!containerManager()) {
        return;
    }
    // Bound to this service: nothing is delivered once it is gone.
    const OpenResultDelegate wrapper(this, [this, delegate](CoreApi::OpenContainerResult result) {
        onOpened(delegate, result);
    });
    onContainerThread(
        [password = ownCopy(password), wrapper](Container* manager) {
            manager->openContainer(password, wrapper);
        });
}

void ContainerService::onOpened(const OpenResultDelegate& delegate,
                                CoreApi::OpenContainerResult result) {
    delegate.callOnce(result);
    if (result != CoreApi::OpenContainerResult::Ok) {
        return;
    }
    // Posted behind the caller's own delivery, so that a caller on this thread hears its result
    // before the signal.
    postCall(
        this, [this]() { emit containerOpened(); }, std::string());
}

void ContainerService::openContainerByPinCode(QString pincode, OpenResultDelegate delegate) {
    onContainerThread([pincode = ownCopy(pincode), delegate](Container* manager) {
        manager->openContainerByPinCode(pincode, delegate);
    });
}

void ContainerService::exportKeys(QUrl path, QString password) {
    // Only a local file is written: another scheme would hand the key backup elsewhere.
    if (path.isEmpty() || !path.isValid() || !path.isLocalFile() || path.toLocalFile().isEmpty() ||
        password.isEmpty()) {
        qCWarning(lcContainerService)
            << "ContainerService::exportKeys: no local file to write or no password";
        emit keysExportError();
        return;
    }
    const std::shared_ptr<Accounts> manager = accountManager();
    if (!manager) {
        return;
    }
    const QString fileName = path.toLocalFile();
    // The outcome is told on this service's thread, whichever thread did the work.
    const Delegate<bool> done(this, [this](bool written) {
        if (written) {
            emit keysExportSuccess();
        } else {
            emit keysExportError();
        }
    });
    postCall(
        manager.get(),
        [manager, fileName = ownCopy(fileName), password = ownCopy(password), done]() {
            done.callOnce(writeKeysBackup(
                manager->exportKeysAndChatsHorizonsIntoEncryptedData(password), fileName));
        },
        std::string());
}

void ContainerService::importKeys(QByteArray data, QString password) {
    if (data.isEmpty() || password.isEmpty()) {
        emit keysImportError(importErrorMessage(CoreApi::KeysImportResult::InternalError));
        return;
    }
    const std::shared_ptr<Accounts> manager = accountManager();
    if (!manager) {
        return;
    }
    const Delegate<CoreApi::KeysImportResult> done(this, [this](CoreApi::KeysImportResult result) {
        if (result == CoreApi::KeysImportResult::Ok) {
            emit keysImportSuccess();
        } else {
            qCWarning(lcContainerService)
                << "ContainerService::importKeys: the import failed with" << int(result);
            emit keysImportError(importErrorMessage(result));
        }
    });
    postCall(
        manager.get(),
        [manager, data, password = ownCopy(password), done]() {
            done.callOnce(manager->importKeyPairsAndChatsHorizons(data, password));
        },
        std::string());
}

bool ContainerService::writeKeysBackup(const QByteArray& bytes, const QString& fileName) {
    if (bytes.isEmpty()) {
        qCWarning(lcContainerService) << "ContainerService::writeKeysBackup: the export is empty";
        return false;
    }
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(lcContainerService)
            << "ContainerService::writeKeysBackup: cannot open the file:" << file.errorString();
        return false;
    }
    if (file.write(bytes) != bytes.size()) {
        qCWarning(lcContainerService)
            << "ContainerService::writeKeysBackup: cannot write the file:" << file.errorString();
        // Dropped with the file object; the target is left as it was.
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        qCWarning(lcContainerService)
            << "ContainerService::writeKeysBackup: cannot save the file:" << file.errorString();
        return false;
    }
    return true;
}

QString ContainerService::importErrorMessage(CoreApi::KeysImportResult result) {
    switch (result) {
        case CoreApi::KeysImportResult::PasswordMismatch:
            return tr("Password isn't match.");
        case CoreApi::KeysImportResult::VersionNotSupported:
            return tr("Version isn't supported.");
        case CoreApi::KeysImportResult::AccountMismatch:
            return tr("Account isn't match.");
        case CoreApi::KeysImportResult::DataCorrupted:
            return tr("Data is corrupted.");
        case CoreApi::KeysImportResult::InternalError:
            return tr("Internal error.");
        case CoreApi::KeysImportResult::Ok:
            break;
    }
    return QString();
}
