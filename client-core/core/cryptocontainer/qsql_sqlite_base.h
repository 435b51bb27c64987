#pragma once

// What the encrypted and the plain SQLite driver have in common. Each driver adds how it opens
// its connection, the type of its handle and its notification signals.

#include <QSqlDriver>

struct sqlite3;

namespace nuvaro {
namespace sqlitedriver {

class DriverBasePrivate;

class DriverBase : public QSqlDriver {
    Q_OBJECT
    Q_DECLARE_PRIVATE(DriverBase)

public:
    ~DriverBase() override;

    bool beginTransaction() override;
    bool commitTransaction() override;
    bool rollbackTransaction() override;
    QStringList tables(QSql::TableType type) const override;
    QSqlIndex primaryIndex(const QString& table) const override;
    QSqlRecord record(const QString& table) const override;
    QString escapeIdentifier(const QString& identifier, IdentifierType type) const override;
    bool hasFeature(DriverFeature feature) const override;
    void close() override;
    bool subscribeToNotification(const QString& name) override;
    bool unsubscribeFromNotification(const QString& name) override;
    QStringList subscribedToNotifications() const override;

protected:
    DriverBase(DriverBasePrivate& dd, QObject* parent);

    // Takes an open connection: busy timeout, open, no open error.
    void finishOpen(sqlite3* connection, int busyTimeout);
    // Reports a failed open with `nativeCode`, then closes what SQLite handed back.
    void failOpen(sqlite3* connection, int nativeCode);
    // Emits both notification signals for a change of a subscribed table; false when the table
    // is not subscribed (any more).
    bool emitNotification(const QString& tableName, qint64 rowid);

private:
    // Runs BEGIN, COMMIT or ROLLBACK; a failure is reported with `failureText`.
    bool runTransactionStatement(const QString& statement, const char* failureText);

    Q_DISABLE_COPY(DriverBase)
};

}  // namespace sqlitedriver
}  // namespace nuvaro
