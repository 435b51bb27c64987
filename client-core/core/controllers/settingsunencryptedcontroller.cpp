/*
 * Stores and reads text settings for callers on other threads, answering through delegates. Both
 * slots go straight to the shared settings store, and initialisation is refused until that store
 * is ready. Reading turns whatever type the store holds into text before it answers.
 */
#include "core/controllers/settingsunencryptedcontroller.h"

#include <QLoggingCategory>
#include <QVariant>

#include "core/storages/settings.h"
#include "core/utils/corethreadpool.h"

Q_LOGGING_CATEGORY(lcSettingsUnencrypted, "c.stngs.cn")

SettingsUnencryptedController::SettingsUnencryptedController(
    const std::shared_ptr<CoreThread>& thread,
    const std::shared_ptr<nuvaro::settings::Settings>& settings)
    : SettingsUnencryptedGeneratedInterface(true), settings_(settings) {
    // Without a thread the object stays on the one that constructed it.
    if (thread) {
        moveToThread(thread.get());
    }
}

SettingsUnencryptedController::~SettingsUnencryptedController() = default;

bool SettingsUnencryptedController::doInitialize() {
    if (!dependencyReady(settings_.get())) {
        return false;
    }
    return SettingsUnencryptedGeneratedInterface::doInitialize();
}

void SettingsUnencryptedController::set(const QString& key, const QString& value,
                                        CoreApi::SettingsUnencryptedSetValueDelegate delegate) {
    if (settings_) {
        settings_->setVariant(key, QVariant(value));
    }
    delegate.callOnce(true);
}

void SettingsUnencryptedController::get(const QString& key,
                                        CoreApi::SettingsUnencryptedGetValueDelegate delegate) {
    QVariant value;
    if (settings_) {
        settings_->getVariant(key, &value);
    }
    // An invalid variant means that nothing was read, either because the key is missing or because
    // there is no store.
    if (!value.isValid()) {
        delegate.callOnce(QString(QLatin1String("")));
        return;
    }
    if (value.type() == QVariant::String) {
        delegate.callOnce(value.toString());
        return;
    }
    // Other types are converted in place: a stored number 42 is answered as "42".
    if (!value.convert(QMetaType::QString)) {
        delegate.callOnce(QString());
        return;
    }
    delegate.callOnce(value.toString());
}
