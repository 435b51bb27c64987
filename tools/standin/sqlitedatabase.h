#pragma once

// A small owner of one SQLite connection and its prepared statements. Values are always bound,
// never pasted into SQL text.

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <initializer_list>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace nuvaro {
namespace standin {

class SqliteStatement {
public:
    SqliteStatement(sqlite3* db, const char* sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    bool isValid() const { return stmt_ != nullptr; }
    // Binds the values in order (QByteArray as blob, integers, QString as text, null variant
    // as NULL).
    bool bind(std::initializer_list<QVariant> values);
    // True with a row to read; false at the end or on error (see failed()).
    bool next();
    bool failed() const { return failed_; }
    // Runs a statement that returns no rows.
    bool exec();

    qint64 int64(int column) const;
    QByteArray blob(int column) const;

private:
    sqlite3_stmt* stmt_ = nullptr;
    bool failed_ = false;
};

class SqliteDatabase {
public:
    SqliteDatabase() = default;
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    // An empty path opens a private in-memory database.
    bool open(const QString& path);
    bool execScript(const char* sql);
    sqlite3* handle() const { return db_; }
    QString lastError() const;
    // Rows changed by the last statement.
    int changes() const;

private:
    sqlite3* db_ = nullptr;
};

}  // namespace standin
}  // namespace nuvaro
