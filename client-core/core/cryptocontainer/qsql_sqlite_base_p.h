#pragma once

// Internals shared by the two SQLite drivers. Only their sources (and their tests) include this.

#include <QtSql/private/qsqlcachedresult_p.h>
#include <QtSql/private/qsqldriver_p.h>
#include <sqlite3.h>

#include <QList>
#include <QSqlError>
#include <QSqlRecord>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include "core/cryptocontainer/qsql_sqlite_base.h"

class QMutex;
class QSqlQuery;

Q_DECLARE_OPAQUE_POINTER(sqlite3*)
Q_DECLARE_METATYPE(sqlite3*)
Q_DECLARE_OPAQUE_POINTER(sqlite3_stmt*)
Q_DECLARE_METATYPE(sqlite3_stmt*)

namespace nuvaro {
namespace sqlitedriver {

// What the connect options string sets.
struct ConnectOptions {
    int busyTimeout = 5000;
    bool readOnly = false;
    bool uri = false;
    bool sharedCache = false;
};

// Entries separated by ";", each trimmed, names case-sensitive; unknown entries are ignored.
ConnectOptions parseConnectOptions(const QString& options);

enum class Threading { LibraryDefault, Serialized };

// Read-only, or read-write with create; URI when asked; SQLITE_OPEN_FULLMUTEX for Serialized.
// No cache-mode flag: the shared cache is the process-wide switch of each open.
int openFlags(const ConnectOptions& options, Threading threading);

// Driver text, SQLite's message of `connection` as database text, `code` as native code.
QSqlError makeError(sqlite3* connection, const QString& text, QSqlError::ErrorType type,
                    int code = -1);

// Qt type of a declared column type.
QVariant::Type columnType(const QString& declaredType);

// Columns of a table (all, or the primary-key ones only) from PRAGMA table_info.
QSqlIndex tableInfo(QSqlQuery& query, const QString& tableName, bool onlyPrimaryKey);

QString escapeIdentifier(const QString& identifier);

using UpdateHook = void (*)(void* context, int operation, const char* database, const char* table,
                            sqlite3_int64 rowId);

// The one owner of a prepared statement.
class Statement {
public:
    Statement() = default;
    ~Statement() { finalize(); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    sqlite3_stmt* get() const { return stmt_; }
    explicit operator bool() const { return stmt_ != nullptr; }
    // Finalises any statement held and hands out the slot for sqlite3_prepare*.
    sqlite3_stmt** receive() {
        finalize();
        return &stmt_;
    }
    void finalize() {
        if (stmt_) {
            sqlite3_finalize(stmt_);
            stmt_ = nullptr;
        }
    }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

class ResultBase;

class DriverBasePrivate : public QSqlDriverPrivate {
public:
    // `trContext` is the translation context of the driver's texts; `hook` is installed as
    // SQLite's update hook while at least one table is subscribed.
    DriverBasePrivate(const char* trContext, UpdateHook hook)
        : QSqlDriverPrivate(QSqlDriver::SQLite), trContext(trContext), updateHook(hook) {}

    QString tr(const char* text) const;

    sqlite3* access = nullptr;
    QList<ResultBase*> results;
    QStringList notificationid;

    const char* const trContext;
    const UpdateHook updateHook;
};

class ResultBasePrivate : public QSqlCachedResultPrivate {
public:
    ResultBasePrivate(QSqlCachedResult* q, const DriverBase* driver, bool reprepareAfterReopen)
        : QSqlCachedResultPrivate(q, driver), reprepareAfterReopen(reprepareAfterReopen) {}

    // Null once the driver is gone.
    DriverBasePrivate* driverPrivate() const;
    sqlite3* connection() const;

    Statement stmt;
    bool skippedStatus = false;  // status of the first fetch made by exec
    bool skipRow = false;        // exec already fetched the first row into firstRow
    QSqlRecord rInf;
    QVector<QVariant> firstRow;

    // A statement finalised by close is prepared again from lastQuery() on the next exec.
    const bool reprepareAfterReopen;
};

class ResultBase : public QSqlCachedResult {
    Q_DECLARE_PRIVATE(ResultBase)

public:
    ~ResultBase() override;

    QVariant handle() const override;

protected:
    explicit ResultBase(ResultBasePrivate& dd);

    bool exec() override;
    bool prepare(const QString& query) override;
    bool reset(const QString& query) override;
    int size() override;
    int numRowsAffected() override;
    QSqlRecord record() const override;
    QVariant lastInsertId() const override;
    void virtual_hook(int id, void* data) override;
    void detachFromResultSet() override;
    bool gotoNext(ValueCache& values, int index) override;

    // Serialises prepare, exec (with its first step), numRowsAffected and detachFromResultSet.
    virtual QMutex& statementMutex() const = 0;

private:
    friend class DriverBase;

    // Prepare without the open check and without the lock; the caller holds it.
    bool prepareLocked(const QString& query);
    bool fetchNext(ValueCache& values, int index, bool initialFetch);
    void initColumns(bool emptyResultSet);
    void cleanupStatement();
};

}  // namespace sqlitedriver
}  // namespace nuvaro
