/*
 * Reads and writes text settings in the local settings storage and reports each outcome through a
 * delegate. Initialisation is refused until the storage is ready. Both operations also tolerate a
 * missing storage, so the delegate is answered in either case.
 */
#include "core/controllers/settingsencryptedcontroller.h"

#include <QLoggingCategory>
#include <QVariant>

#include "core/storages/localsettingsstorageinterface.h"
#include "core/utils/corethreadpool.h"

Q_LOGGING_CATEGORY(lcSettingsEncrypted, "c.stngs.cn")

SettingsEncryptedController::SettingsEncryptedController(
    const std::shared_ptr<CoreThread>& thread,
    const std::shared_ptr<LocalSettingsStorageInterface>& storage)
    : SettingsEncryptedGeneratedInterface(true), storage_(storage) {
    if (thread) {
        moveToThread(thread.get());
    }
}

SettingsEncryptedController::~SettingsEncryptedController() = default;

bool SettingsEncryptedController::doInitialize() {
    if (!dependencyReady(storage_.get())) {
        return false;
    }
    return SettingsEncryptedGeneratedInterface::doInitialize();
}

void SettingsEncryptedController::get(const QString& section, const QString& key,
                                      CoreApi::SettingsEncryptedGetValueDelegate delegate) {
    // A missing storage gives the same empty text as a missing row, so the caller cannot
    // distinguish them, nor either from a stored empty text.
    const QString value = storage_ ? storage_->getValue(section, key).toString() : QString();
    delegate.callOnce(value);
}

void SettingsEncryptedController::set(const QString& section, const QString& key,
                                      const QString& value,
                                      CoreApi::SettingsEncryptedSetValueDelegate delegate) {
    // The storage's own result is passed on; false also stands for no storage.
    const bool stored = storage_ && storage_->setValue(section, key, QVariant(value), false);
    delegate.callOnce(stored);
}
