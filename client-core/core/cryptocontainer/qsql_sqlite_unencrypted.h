#pragma once

// Qt SQL driver for ordinary SQLite files (the unencrypted database), opened through SQLite's
// default file system. Not a plug-in: its user creates it with new and hands it to
// QSqlDatabase::addDatabase. Lives in nuvaro:: beside the container's driver of the same name.

#include "core/cryptocontainer/qsql_sqlite_base.h"

struct sqlite3;

namespace nuvaro {

class QSQLiteDriverPrivate;

class QSQLiteDriver : public sqlitedriver::DriverBase {
    Q_OBJECT
    Q_DECLARE_PRIVATE(QSQLiteDriver)

public:
    explicit QSQLiteDriver(QObject* parent = nullptr);
    // Takes over a connection that is already open; the driver closes it. The parent is not
    // optional, so that QSQLiteDriver(nullptr) stays unambiguous.
    QSQLiteDriver(sqlite3* connection, QObject* parent);
    ~QSQLiteDriver() override;

    // The connection as the registered type "sqlite3*".
    QVariant handle() const override;
    QSqlResult* createResult() const override;
    bool open(const QString& db, const QString& user, const QString& password, const QString& host,
              int port, const QString& connOpts) override;

private Q_SLOTS:
    void handleNotification(const QString& tableName, qint64 rowid);

private:
    Q_DISABLE_COPY(QSQLiteDriver)
};

}  // namespace nuvaro
