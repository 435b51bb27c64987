#pragma once

// Helpers shared by the container's tests: real encrypted container files in a temporary
// directory, built either by the container itself or raw from SQL (older layouts).

#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QTemporaryDir>
#include <QUuid>
#include <QVariant>
#include <QtTest>
#include <memory>

#include "core/cryptocontainer/cryptocontainer.h"
#include "core/cryptocontainer/qsql_sqlite.h"

namespace containertest {

// Small enough to fill quickly, large enough that no test grows the file.
constexpr qulonglong kInitialSize = 4 * 1024 * 1024;

inline std::shared_ptr<CoreApi::CryptoContainer> makeContainer(const QString& path) {
    return std::make_shared<CoreApi::CryptoContainer>(nullptr, nullptr, path);
}

inline CoreApi::ContainerCreationResult create(CoreApi::CryptoContainer& container,
                                               const QString& path, const QString& password,
                                               qulonglong size = kInitialSize) {
    QSignalSpy spy(&container, &CryptoContainerInterface::callbackCreateContainerResult);
    container.createContainer(path, password, size);
    if (spy.count() != 1) {
        return CoreApi::ContainerCreationResult::IncorrectPassword;  // never emitted: a fault
    }
    return spy.at(0).at(0).value<CoreApi::ContainerCreationResult>();
}

inline CoreApi::OpenContainerResult open(CoreApi::CryptoContainer& container, const QString& path,
                                         const QString& password) {
    QSignalSpy spy(&container, &CryptoContainerInterface::callbackOpenContainerResult);
    container.openContainer(path, password);
    if (spy.count() != 1) {
        return CoreApi::OpenContainerResult::OpeningInProgress;  // never emitted: a fault
    }
    return spy.at(0).at(0).value<CoreApi::OpenContainerResult>();
}

inline QVariant scalar(const QSqlDatabase& db, const QString& sql) {
    QSqlQuery query(db);
    if (!query.exec(sql) || !query.next()) {
        return QVariant();
    }
    return query.value(0);
}

inline QStringList column(const QSqlDatabase& db, const QString& sql) {
    QStringList values;
    QSqlQuery query(db);
    if (!query.exec(sql)) {
        return {QStringLiteral("<failed: %1>").arg(query.lastError().text())};
    }
    while (query.next()) {
        values << query.value(0).toString();
    }
    return values;
}

inline bool exec(const QSqlDatabase& db, const QString& sql) {
    QSqlQuery query(db);
    if (!query.exec(sql)) {
        qWarning() << sql << query.lastError().text();
        return false;
    }
    return true;
}

// Runs fn on a connection of its own to the encrypted container at path (created when the
// file does not exist yet). The connection is closed and removed afterwards.
template <typename Fn>
bool withRawConnection(const QString& path, const QString& password, Fn&& fn) {
    const QString name = QUuid::createUuid().toString();
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(new QSQLiteDriver(nullptr), name);
        db.setDatabaseName(
            CoreApi::CryptoContainer::makeConnectionString(path, password, kInitialSize));
        db.setConnectOptions(
            QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_OPEN_READWRITE;QSQLITE_OPEN_CREATE"));
        if (db.open()) {
            ok = fn(db);
            db.close();
        } else {
            qWarning() << "raw open failed:" << db.lastError().text();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

// A container file whose database holds exactly the given statements' result.
inline bool buildRaw(const QString& path, const QString& password, const QStringList& sql) {
    return withRawConnection(path, password, [&sql](QSqlDatabase& db) {
        for (const QString& statement : sql) {
            if (!exec(db, statement)) {
                return false;
            }
        }
        return true;
    });
}

}  // namespace containertest
