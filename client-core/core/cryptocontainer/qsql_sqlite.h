#pragma once

// Qt SQL driver for the database inside the encrypted container. It opens its connections
// through the encrypting file system "securefs", takes the database name as a "file:" URI that
// carries the container's parameters, and reports the progress of filling a new container.
// Not a plug-in: the container creates it with new and hands it to QSqlDatabase::addDatabase.

#include "core/cryptocontainer/qsql_sqlite_base.h"

class QSQLiteDriverPrivate;

class QSQLiteDriver : public nuvaro::sqlitedriver::DriverBase {
    Q_OBJECT
    Q_DECLARE_PRIVATE(QSQLiteDriver)

public:
    enum NotificationType {
        Insert = 0,
        Delete = 1,
        Update = 2,
    };
    Q_ENUM(NotificationType)

    explicit QSQLiteDriver(QObject* parent = nullptr);
    ~QSQLiteDriver() override;

    // The connection as a void*, null while closed.
    QVariant handle() const override;
    QSqlResult* createResult() const override;
    bool open(const QString& db, const QString& user, const QString& password, const QString& host,
              int port, const QString& connOpts) override;

Q_SIGNALS:
    void callbackContainerCreationProgressChanged(int val);
    void sqliteNotification(const QString& name, QSQLiteDriver::NotificationType nt,
                            qulonglong rowId);

private Q_SLOTS:
    void handleNotification(const QString& tableName, QSQLiteDriver::NotificationType nt,
                            qint64 rowid);

private:
    Q_DISABLE_COPY(QSQLiteDriver)
};
