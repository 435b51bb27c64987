#include "core/cryptocontainer/qsql_sqlite.h"

#include <QMetaObject>
#include <QMutex>

#include "core/cryptocontainer/cryptocontainer_vfs_impl.h"
#include "core/cryptocontainer/qsql_sqlite_base_p.h"

using nuvaro::sqlitedriver::ConnectOptions;
using nuvaro::sqlitedriver::DriverBase;
using nuvaro::sqlitedriver::DriverBasePrivate;
using nuvaro::sqlitedriver::ResultBase;
using nuvaro::sqlitedriver::ResultBasePrivate;

namespace {

void handle_sqlite_callback(void* context, int operation, const char* /*database*/,
                            const char* table, sqlite3_int64 rowId);

int32_t randProgress(void* context, int32_t step);

}  // namespace

class QSQLiteDriverPrivate : public DriverBasePrivate {
public:
    QSQLiteDriverPrivate() : DriverBasePrivate("QSQLiteDriver", &handle_sqlite_callback) {}

    // securefs keeps a pointer to this record, so it lives as long as the driver.
    SfsCallbacks progress{};
};

class QSQLiteResultPrivate : public ResultBasePrivate {
public:
    QSQLiteResultPrivate(QSqlCachedResult* q, const QSQLiteDriver* driver)
        : ResultBasePrivate(q, driver, true) {}
};

class QSQLiteResult : public ResultBase {
    Q_DECLARE_PRIVATE(QSQLiteResult)

public:
    explicit QSQLiteResult(const QSQLiteDriver* driver)
        : ResultBase(*new QSQLiteResultPrivate(this, driver)) {}

    // One lock for every result of every connection of this driver.
    static QMutex sqliteResultMutex;

protected:
    QMutex& statementMutex() const override { return sqliteResultMutex; }
};

QMutex QSQLiteResult::sqliteResultMutex;

namespace {

// Runs inside SQLite on the thread of the changing statement: only posts to the driver's thread.
void handle_sqlite_callback(void* context, int operation, const char* /*database*/,
                            const char* table, sqlite3_int64 rowId) {
    QSQLiteDriver::NotificationType type;
    switch (operation) {
        case SQLITE_INSERT:
            type = QSQLiteDriver::Insert;
            break;
        case SQLITE_DELETE:
            type = QSQLiteDriver::Delete;
            break;
        case SQLITE_UPDATE:
            type = QSQLiteDriver::Update;
            break;
        default:
            return;
    }
    auto* driver = static_cast<DriverBase*>(context);
    if (driver) {
        QMetaObject::invokeMethod(driver, "handleNotification", Qt::QueuedConnection,
                                  Q_ARG(QString, QString::fromUtf8(table)),
                                  Q_ARG(QSQLiteDriver::NotificationType, type),
                                  Q_ARG(qint64, rowId));
    }
}

// Called by securefs while it fills a new container; 0 lets the fill go on.
int32_t randProgress(void* context, int32_t step) {
    if (context) {
        emit static_cast<QSQLiteDriver*>(context)->callbackContainerCreationProgressChanged(step);
    }
    return 0;
}

}  // namespace

QSQLiteDriver::QSQLiteDriver(QObject* parent) : DriverBase(*new QSQLiteDriverPrivate, parent) {
    qRegisterMetaType<QSQLiteDriver::NotificationType>("QSQLiteDriver::NotificationType");
}

QSQLiteDriver::~QSQLiteDriver() = default;

QVariant QSQLiteDriver::handle() const {
    Q_D(const QSQLiteDriver);
    void* connection = d->access;
    return QVariant(QMetaType::VoidStar, &connection);
}

QSqlResult* QSQLiteDriver::createResult() const {
    return new QSQLiteResult(this);
}

bool QSQLiteDriver::open(const QString& db, const QString&, const QString&, const QString&, int,
                         const QString& connOpts) {
    Q_D(QSQLiteDriver);
    if (isOpen()) {
        close();
    }
    if (db.isEmpty()) {
        return false;
    }

    const ConnectOptions options = nuvaro::sqlitedriver::parseConnectOptions(connOpts);
    const int flags =
        nuvaro::sqlitedriver::openFlags(options, nuvaro::sqlitedriver::Threading::Serialized);
    sqlite3_enable_shared_cache(options.sharedCache ? 1 : 0);

    d->progress = SfsCallbacks{1, &randProgress, 100, this};
    // The name goes through unchanged: the file system reads its parameters from the URI.
    sqlite3* connection = nullptr;
    const int rc =
        nuvaro::securefs::openDatabase(db.toUtf8().constData(), flags, &d->progress, &connection);
    if (rc != SQLITE_OK) {
        // The native code is what the container tells a wrong password (11) or a full disk by.
        failOpen(connection, rc);
        return false;
    }
    finishOpen(connection, options.busyTimeout);
    return true;
}

void QSQLiteDriver::handleNotification(const QString& tableName, QSQLiteDriver::NotificationType nt,
                                       qint64 rowid) {
    if (emitNotification(tableName, rowid)) {
        emit sqliteNotification(tableName, nt, qulonglong(rowid));
    }
}
