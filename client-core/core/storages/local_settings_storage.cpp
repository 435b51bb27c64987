/*
 * Stores settings as rows addressed by section and key, each with its time of writing and a flag
 * for temporary values. Reads and writes go through prepared statements kept per slot, and each
 * use ends with finish() so that the statement can be bound again. readValue() is the base of
 * getValue(), and increment() joins a read and a write in one transaction. The two clearing
 * methods remove a whole section or only its temporary rows older than a given time.
 */
#include "local_settings_storage.h"

#include <QSqlQuery>

#include "core/utils/corethreadpool.h"
#include "core/utils/logger.h"

Q_LOGGING_CATEGORY(lcLocalSettingsStorage, "c.stngs.st")

namespace {

constexpr int kDbVersion = 1;

// The date column holds whole seconds since the epoch.
qint64 toSeconds(qint64 msecsSinceEpoch) {
    // The fraction is cut off: 1700000000999 ms gives 1700000000. The stored date and the limit in
    // clearSectionOlderThan() both pass through here, so they compare in the same unit.
    return msecsSinceEpoch / 1000;
}

}  // namespace

LocalSettingsStorage::LocalSettingsStorage(std::shared_ptr<CoreThread> thread,
                                           const QSqlDatabase& db)
    : LocalSettingsStorageInterface(db, QStringLiteral("LocalSettingsStorage")) {
    // The database name of the encrypted connection carries the container password: only the
    // connection's name is logged.
    qCDebug(lcLocalSettingsStorage) << objectName() << metaObject()->className()
                                    << db.connectionName() << static_cast<const void*>(this);
    if (thread) {
        moveToThread(thread.get());
    }
}

LocalSettingsStorage::~LocalSettingsStorage() {
    statements_.clear();
}

int LocalSettingsStorage::getDbVersion() {
    return kDbVersion;
}

QList<QString> LocalSettingsStorage::tablesDefinitions() {
    return {QStringLiteral(
        "CREATE TABLE IF NOT EXISTS Settings(id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
        "section TEXT NOT NULL, key TEXT NOT NULL, value TEXT, date INTEGER, isTemp INTEGER, "
        "UNIQUE(section,key))")};
}

// Rows that exist before the upgrade get NULL in both new columns. They do not match isTemp = 1,
// so clearSectionOlderThan() leaves them alone until setValue() writes them again.
bool LocalSettingsStorage::migrate(int from) {
    if (from != 0) {
        return true;
    }
    QSqlQuery query(database_);
    // The && stops at the first failure, so lastError() below belongs to the statement that
    // failed.
    if (query.exec(QStringLiteral("ALTER TABLE Settings ADD COLUMN date INTEGER")) &&
        query.exec(QStringLiteral("ALTER TABLE Settings ADD COLUMN isTemp INTEGER"))) {
        return true;
    }
    const QString text = query.lastError().text();
    if (!text.isEmpty()) {
        qCWarning(lcLocalSettingsStorage) << objectName() << text;
    }
    return false;
}

QSqlQuery* LocalSettingsStorage::statement(Statement slot, const QString& sql) {
    return keptStatement(statements_, slot, sql, lcLocalSettingsStorage);
}

QVariant LocalSettingsStorage::getValue(const QString& section, const QString& key) {
    QVariant value;
    // The result is dropped, so a missing key and a failed read both give an invalid value.
    // Callers that must tell them apart use readValue().
    readValue(section, key, value);
    return value;
}

bool LocalSettingsStorage::readValue(const QString& section, const QString& key, QVariant& value) {
    NUVARO_DCHECK(database_.isOpen(), "");
    value = QVariant();
    QSqlQuery* query = statement(
        Statement::SelectValue,
        QStringLiteral("SELECT value FROM settings WHERE section = :section AND key = :key"));
    if (!query) {
        return false;
    }
    query->bindValue(QStringLiteral(":section"), section);
    query->bindValue(QStringLiteral(":key"), key);
    bool read = exec(*query, false);
    // next() returns false both when there is no row and when stepping fails; only lastError()
    // separates them. A missing key therefore returns true with an invalid value.
    if (read && query->next()) {
        value = query->value(0);
    } else if (read && query->lastError().isValid()) {
        read = false;
    }
    query->finish();
    return read;
}

bool LocalSettingsStorage::setValue(const QString& section, const QString& key, QVariant value,
                                    bool isTemp) {
    NUVARO_DCHECK(database_.isOpen(), "");
    // A write to an existing section and key replaces the whole row through the UNIQUE constraint:
    // id and date are new, and a temporary value written with isTemp false becomes a lasting one.
    QSqlQuery* query =
        statement(Statement::ReplaceValue,
                  QStringLiteral("INSERT OR REPLACE INTO settings(section, key, value, date, "
                                 "isTemp) VALUES(:section, :key, :value, :date, :isTemp)"));
    if (!query) {
        return false;
    }
    query->bindValue(QStringLiteral(":section"), section);
    query->bindValue(QStringLiteral(":key"), key);
    query->bindValue(QStringLiteral(":value"), value);
    query->bindValue(QStringLiteral(":date"), toSeconds(QDateTime::currentMSecsSinceEpoch()));
    query->bindValue(QStringLiteral(":isTemp"), isTemp);
    return execAndFinish(*query);
}

bool LocalSettingsStorage::increment(const QString& section, const QString& key, qint64& count) {
    // The read and the write form one unit, so each failure after this point has to roll back
    // before returning.
    if (!beginTransaction()) {
        return false;
    }
    const QVariant value = getValue(section, key);
    // Used as it is when the key has no row or holds NULL: the first increment yields 1.
    qint64 next = 1;
    if (!value.isNull()) {
        if (!value.canConvert<qint64>()) {
            rollbackTransaction();
            return false;
        }
        if (value.userType() == QMetaType::LongLong) {
            next = value.toLongLong() + 1;
        } else {
            // The value column has TEXT affinity, so a stored number comes back as text: "41"
            // converts and gives 42, while "abc" gives 1. canConvert() above looks only at the
            // type, not at the content.
            bool converted = false;
            const qint64 current = value.toLongLong(&converted);
            // Text that is no number starts the counter afresh.
            next = converted ? current + 1 : 1;
        }
    }
    // Set before the write, so count is meaningful only when true is returned.
    count = next;
    if (!setValue(section, key, QVariant(next), false)) {
        rollbackTransaction();
        return false;
    }
    return commitTransaction();
}

void LocalSettingsStorage::clearSection(const QString& section) {
    // Takes temporary and lasting values alike.
    QSqlQuery* query = statement(Statement::DeleteSection,
                                 QStringLiteral("DELETE FROM settings WHERE section = :section"));
    if (!query) {
        return;
    }
    query->bindValue(QStringLiteral(":section"), section);
    exec(*query, false);
    query->finish();
}

void LocalSettingsStorage::clearSectionOlderThan(const QString& section, const QDateTime& date) {
    // The comparison is strict and in whole seconds: with a limit of 1000999 ms, a row dated 999
    // goes and one dated 1000 stays.
    QSqlQuery* query = statement(Statement::DeleteTemporaryBefore,
                                 QStringLiteral("DELETE FROM settings WHERE section = :section AND "
                                                "isTemp = 1 AND date < :date"));
    if (!query) {
        return;
    }
    query->bindValue(QStringLiteral(":section"), section);
    query->bindValue(QStringLiteral(":date"), toSeconds(date.toMSecsSinceEpoch()));
    exec(*query, false);
    query->finish();
}
