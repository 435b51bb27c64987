/*
 * Wraps one SQLite connection and the statements prepared on it, turning SQLite's result codes
 * into bools. A statement is prepared by its constructor, bound, then stepped by next() for rows
 * or exec() for none, and finalized by its destructor. A failed step or bind sets a flag that
 * stops later steps. Column values must be read while next() has just returned true.
 */
#include "sqlitedatabase.h"

#include <sqlite3.h>

namespace nuvaro {
namespace standin {

SqliteStatement::SqliteStatement(sqlite3* db, const char* sql) {
    // With no statement, bind, next and exec all return false, so callers may check only their
    // results.
    if (!db || sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        failed_ = true;
    }
}

SqliteStatement::~SqliteStatement() {
    sqlite3_finalize(stmt_);
}

bool SqliteStatement::bind(std::initializer_list<QVariant> values) {
    if (!stmt_) return false;
    // SQLite numbers parameters from 1, but result columns from 0.
    int index = 1;
    for (const QVariant& value : values) {
        int rc = SQLITE_OK;
        if (value.isNull()) {
            rc = sqlite3_bind_null(stmt_, index);
        } else if (value.type() == QVariant::ByteArray) {
            const QByteArray bytes = value.toByteArray();
            // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because the local
            // array dies before the statement is stepped.
            rc = sqlite3_bind_blob(stmt_, index, bytes.constData(), bytes.size(), SQLITE_TRANSIENT);
        } else if (value.type() == QVariant::String) {
            const QByteArray text = value.toString().toUtf8();
            rc = sqlite3_bind_text(stmt_, index, text.constData(), text.size(), SQLITE_TRANSIENT);
        } else {
            rc = sqlite3_bind_int64(stmt_, index, value.toLongLong());
        }
        if (rc != SQLITE_OK) {
            failed_ = true;
            return false;
        }
        ++index;
    }
    return true;
}

bool SqliteStatement::next() {
    if (!stmt_ || failed_) return false;
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) failed_ = true;
    return false;
}

bool SqliteStatement::exec() {
    if (!stmt_ || failed_) return false;
    const int rc = sqlite3_step(stmt_);
    // A returned row counts as a failure here.
    if (rc != SQLITE_DONE) failed_ = true;
    return rc == SQLITE_DONE;
}

qint64 SqliteStatement::int64(int column) const {
    return sqlite3_column_int64(stmt_, column);
}

QByteArray SqliteStatement::blob(int column) const {
    const void* data = sqlite3_column_blob(stmt_, column);
    const int size = sqlite3_column_bytes(stmt_, column);
    return data ? QByteArray(static_cast<const char*>(data), size) : QByteArray();
}

SqliteDatabase::~SqliteDatabase() {
    sqlite3_close(db_);
}

bool SqliteDatabase::open(const QString& path) {
    const QByteArray name = path.isEmpty() ? QByteArrayLiteral(":memory:") : path.toUtf8();
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    // The handle is kept on failure, so lastError can read it and the destructor closes it.
    if (sqlite3_open_v2(name.constData(), &db_, flags, nullptr) != SQLITE_OK) return false;
    // SQLite enforces foreign keys per connection; ON DELETE CASCADE needs this.
    return execScript("PRAGMA foreign_keys = ON;");
}

bool SqliteDatabase::execScript(const char* sql) {
    return db_ && sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

int SqliteDatabase::changes() const {
    return db_ ? sqlite3_changes(db_) : 0;
}

QString SqliteDatabase::lastError() const {
    return db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QStringLiteral("no database");
}

}  // namespace standin
}  // namespace nuvaro
