#pragma once

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include "abstract_local_storage.h"

// Small named values of the core in the encrypted database: one value per (section, key), each
// with the second it was written and a temporary mark. The sections and keys belong to the
// callers.
class LocalSettingsStorageInterface : public AbstractLocalStorage {
    Q_OBJECT
public:
    LocalSettingsStorageInterface(QSqlDatabase database, const QString& name)
        : AbstractLocalStorage(std::move(database), name) {}
    ~LocalSettingsStorageInterface() override = default;

    // The key's value into value (invalid when there is none); false when the read fails, so
    // that a damaged database is not taken for one without the value.
    virtual bool readValue(const QString& section, const QString& key, QVariant& value) = 0;

public slots:
    // An invalid value when there is none or the read fails. Numbers and booleans come back as
    // their text.
    virtual QVariant getValue(const QString& section, const QString& key) = 0;
    // Replaces the key's value, write time and temporary mark.
    virtual bool setValue(const QString& section, const QString& key, QVariant value,
                          bool isTemp = false) = 0;
    // Adds 1 to a counter (a missing or non-numeric value counts as 0) and makes it lasting;
    // count receives the new count. The stored value changes only when it returns true.
    virtual bool increment(const QString& section, const QString& key, qint64& count) = 0;
    // Every value of the section.
    virtual void clearSection(const QString& section) = 0;
    // The section's temporary values written in a second before date's.
    virtual void clearSectionOlderThan(const QString& section, const QDateTime& date) = 0;
};
