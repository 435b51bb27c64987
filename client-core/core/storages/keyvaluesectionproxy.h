#pragma once

#include <QString>
#include <QVariant>
#include <QtGlobal>
#include <memory>

class LocalSettingsStorageInterface;
class QDateTime;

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
    // False when the value was not stored. A temporary value goes with clearSectionOlderThan.
    bool setValue(const QString& key, const QVariant& value, bool isTemp = false);
    // Adds 1 to the key's counter; count receives the new count. False when nothing changed.
    bool increment(const QString& key, qint64& count);
    // The section's temporary values written before date.
    void clearSectionOlderThan(const QDateTime& date);

    const QString& section() const { return section_; }

private:
    std::shared_ptr<LocalSettingsStorageInterface> storage_;
    QString section_;
};
