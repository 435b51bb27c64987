#pragma once

// An in-memory database on the project's plain SQLite driver, for targets whose reader works
// on a connection. Lives for the whole run.

#include <QSqlDatabase>
#include <QString>

#include "core/cryptocontainer/qsql_sqlite_unencrypted.h"

namespace fuzz {

inline QSqlDatabase memoryDatabase(const QString& name) {
    QSqlDatabase db = QSqlDatabase::addDatabase(new nuvaro::QSQLiteDriver(), name);
    db.setDatabaseName(QStringLiteral(":memory:"));
    db.open();
    return db;
}

}  // namespace fuzz
