#include "core/storages/keyvaluesectionproxy.h"

#include "core/storages/localsettingsstorageinterface.h"

KeyValueSectionProxy::KeyValueSectionProxy(std::shared_ptr<LocalSettingsStorageInterface> storage,
                                           QString section)
    : storage_(std::move(storage)), section_(std::move(section)) {}

KeyValueSectionProxy::~KeyValueSectionProxy() = default;

bool KeyValueSectionProxy::storageOpen() const {
    return storage_ && storage_->isInitialized();
}

QVariant KeyValueSectionProxy::value(const QString& key) const {
    return storage_ ? storage_->getValue(section_, key) : QVariant();
}

bool KeyValueSectionProxy::setValue(const QString& key, const QVariant& value, bool isTemp) {
    return storage_ && storage_->setValue(section_, key, value, isTemp);
}

bool KeyValueSectionProxy::increment(const QString& key, qint64& count) {
    return storage_ && storage_->increment(section_, key, count);
}

void KeyValueSectionProxy::clearSectionOlderThan(const QDateTime& date) {
    if (storage_) {
        storage_->clearSectionOlderThan(section_, date);
    }
}
