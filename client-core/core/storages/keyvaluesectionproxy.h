#pragma once

#include <QString>
#include <QVariant>
#include <memory>

class LocalSettingsStorageInterface;

// Keeps a component's values in one section of the local settings storage.
class KeyValueSectionProxy {
public:
    KeyValueSectionProxy(std::shared_ptr<LocalSettingsStorageInterface> storage, QString section);
    virtual ~KeyValueSectionProxy();

protected:
    // Invalid when there is no value or no storage.
    QVariant value(const QString& key) const;
    // True while the storage is open: only then does value() say what is stored.
    bool storageOpen() const;
    // False when the value was not stored.
    bool setValue(const QString& key, const QVariant& value);

    const QString& section() const { return section_; }

private:
    std::shared_ptr<LocalSettingsStorageInterface> storage_;
    QString section_;
};
