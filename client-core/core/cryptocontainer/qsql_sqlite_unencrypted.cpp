#include "core/cryptocontainer/qsql_sqlite_unencrypted.h"

#include <QMetaObject>
#include <QMutex>

#include "core/cryptocontainer/qsql_sqlite_base_p.h"

namespace nuvaro {

namespace {

// Runs inside SQLite on the thread of the changing statement: only posts to the driver's thread.
void handle_sqlite_callback(void* context, int /*operation*/, const char* /*database*/,
                            const char* table, sqlite3_int64 rowId) {
    auto* driver = static_cast<sqlitedriver::DriverBase*>(context);
    if (driver) {
        QMetaObject::invokeMethod(driver, "handleNotification", Qt::QueuedConnection,
                                  Q_ARG(QString, QString::fromUtf8(table)), Q_ARG(qint64, rowId));
    }
}

}  // namespace

class QSQLiteDriverPrivate : public sqlitedriver::DriverBasePrivate {
public:
    QSQLiteDriverPrivate() : DriverBasePrivate("QSqlDriver", &handle_sqlite_callback) {}
};

class QSQLiteResultPrivate : public sqlitedriver::ResultBasePrivate {
public:
    QSQLiteResultPrivate(QSqlCachedResult* q, const QSQLiteDriver* driver)
        : ResultBasePrivate(q, driver, false) {}
};

class QSQLiteResult : public sqlitedriver::ResultBase {
    Q_DECLARE_PRIVATE(QSQLiteResult)

public:
    explicit QSQLiteResult(const QSQLiteDriver* driver)
        : ResultBase(*new QSQLiteResultPrivate(this, driver)) {}

protected:
    QMutex& statementMutex() const override { return mutex_; }

private:
    mutable QMutex mutex_;
};

QSQLiteDriver::QSQLiteDriver(QObject* parent) : DriverBase(*new QSQLiteDriverPrivate, parent) {}

QSQLiteDriver::QSQLiteDriver(sqlite3* connection, QObject* parent)
    : DriverBase(*new QSQLiteDriverPrivate, parent) {
    Q_D(QSQLiteDriver);
    d->access = connection;
    setOpen(true);
    setOpenError(false);
}

QSQLiteDriver::~QSQLiteDriver() = default;

QVariant QSQLiteDriver::handle() const {
    Q_D(const QSQLiteDriver);
    return QVariant::fromValue(d->access);
}

QSqlResult* QSQLiteDriver::createResult() const {
    return new QSQLiteResult(this);
}

bool QSQLiteDriver::open(const QString& db, const QString&, const QString&, const QString&, int,
                         const QString& connOpts) {
    if (isOpen()) {
        close();
    }

    const sqlitedriver::ConnectOptions options = sqlitedriver::parseConnectOptions(connOpts);
    const int flags = sqlitedriver::openFlags(options, sqlitedriver::Threading::LibraryDefault);
    sqlite3_enable_shared_cache(options.sharedCache ? 1 : 0);

    sqlite3* connection = nullptr;
    int rc = sqlite3_open_v2(db.toUtf8().constData(), &connection, flags, nullptr);
    if (rc == SQLITE_OK) {
        // The tables' cascades need foreign keys, which this SQLite build leaves off.
        rc = sqlite3_exec(connection, "PRAGMA foreign_keys=ON", nullptr, nullptr, nullptr);
    }
    if (rc != SQLITE_OK) {
        failOpen(connection, -1);
        return false;
    }
    finishOpen(connection, options.busyTimeout);
    return true;
}

void QSQLiteDriver::handleNotification(const QString& tableName, qint64 rowid) {
    emitNotification(tableName, rowid);
}

}  // namespace nuvaro
