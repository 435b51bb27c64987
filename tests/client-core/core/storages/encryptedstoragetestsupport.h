#pragma once

// Storages of the encrypted database on a real container: a fresh container file in a temporary
// directory, raw SQL to lay down older schemas, and schema inspection.

#include <QFile>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>
#include <memory>

#include "../cryptocontainer/containertesthelpers.h"
#include "core/cryptocontainer/cryptocontainer.h"

namespace encryptedstoragetest {

// A freshly created encrypted container; its connection is the one the storages share.
class Container {
public:
    Container() {
        path_ = dir_.filePath(QStringLiteral("container.bin"));
        container_ = containertest::makeContainer(path_);
        created_ = containertest::create(*container_, path_, password()) ==
                   CoreApi::ContainerCreationResult::Success;
    }
    ~Container() {
        if (container_) {
            container_->closeDB();
        }
    }

    static QString password() { return QStringLiteral("storage-test"); }
    bool isReady() const { return created_ && container_->getSqlDatabase().isOpen(); }
    QSqlDatabase db() const { return container_->getSqlDatabase(); }
    const std::shared_ptr<CoreApi::CryptoContainer>& container() const { return container_; }

    // Closes the container and opens it again, as after a restart of the core.
    bool reopen() {
        container_->closeDB();
        return containertest::open(*container_, path_, password()) ==
               CoreApi::OpenContainerResult::Ok;
    }

    // Closes the container, changes a byte in each of the database pages (1 is the schema) as a
    // bad disk would, and opens it again: its checksum fails every later read of the page.
    bool damagePages(const QList<qint64>& pages) {
        container_->closeDB();
        QFile file(path_);
        if (!file.open(QIODevice::ReadWrite)) {
            return false;
        }
        for (const qint64 page : pages) {
            // Page p is unit p of the file, after the key header's unit.
            const qint64 at = page * 4096 + 1000;
            char byte = 0;
            if (!file.seek(at) || !file.getChar(&byte) || !file.seek(at) ||
                !file.putChar(char(byte ^ 0x20))) {
                return false;
            }
        }
        file.close();
        return containertest::open(*container_, path_, password()) ==
               CoreApi::OpenContainerResult::Ok;
    }

private:
    QTemporaryDir dir_;
    QString path_;
    std::shared_ptr<CoreApi::CryptoContainer> container_;
    bool created_ = false;
};

// Runs every statement; false (with a warning naming it) at the first failure.
inline bool runAll(const QSqlDatabase& db, const QStringList& statements) {
    for (const QString& sql : statements) {
        if (!containertest::exec(db, sql)) {
            return false;
        }
    }
    return true;
}

inline QVariant scalar(const QSqlDatabase& db, const QString& sql) {
    return containertest::scalar(db, sql);
}

inline QStringList column(const QSqlDatabase& db, const QString& sql) {
    return containertest::column(db, sql);
}

inline bool tableExists(const QSqlDatabase& db, const QString& table) {
    return scalar(db, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type='table' AND "
                                     "name='%1'")
                          .arg(table))
               .toInt() == 1;
}

inline bool indexExists(const QSqlDatabase& db, const QString& index) {
    return scalar(db, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type='index' AND "
                                     "name='%1'")
                          .arg(index))
               .toInt() == 1;
}

// The table's column names, sorted.
inline QStringList columnsOf(const QSqlDatabase& db, const QString& table) {
    QStringList names =
        column(db, QStringLiteral("SELECT name FROM pragma_table_info('%1')").arg(table));
    names.sort(Qt::CaseInsensitive);
    return names;
}

// The declared indexes of the table, sorted.
inline QStringList indexesOf(const QSqlDatabase& db, const QString& table) {
    QStringList names = column(db, QStringLiteral("SELECT name FROM sqlite_master WHERE "
                                                  "type='index' AND sql NOT NULL AND "
                                                  "tbl_name='%1'")
                                       .arg(table));
    names.sort(Qt::CaseInsensitive);
    return names;
}

inline QVariant versionOf(const QSqlDatabase& db, const QString& storage) {
    return scalar(db,
                  QStringLiteral("SELECT value FROM storageMigrationVersionsTable WHERE key='%1'")
                      .arg(storage));
}

inline QString setVersion(const QString& storage, int version) {
    return QStringLiteral(
               "INSERT OR REPLACE INTO storageMigrationVersionsTable(key, value) "
               "VALUES('%1', %2)")
        .arg(storage)
        .arg(version);
}

// No transaction is open on the connection when a new one can begin.
inline bool noTransactionOpen(QSqlDatabase db) {
    if (!db.transaction()) {
        return false;
    }
    db.rollback();
    return true;
}

}  // namespace encryptedstoragetest
