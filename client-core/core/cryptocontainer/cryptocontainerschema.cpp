#include "core/cryptocontainer/cryptocontainerschema.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include "core/cryptocontainer/cryptocontainer.h"
#include "core/utils/logger.h"

namespace CoreApi {

namespace {

// Step 3 moves the thumbnails out of iNodes into their own counted table and rebuilds iNodes
// and Files. Every inode that had a thumbnail gets its own row with the count 1.
QStringList migrationStep3Statements() {
    return {
        QStringLiteral("ALTER TABLE iNodes RENAME TO old_inodes;"),
        QStringLiteral("ALTER TABLE Files RENAME TO old_files;"),
        QString::fromLatin1(SQL_CREATE_TABLE_THUMBNAILS),
        QString::fromLatin1(SQL_CREATE_TABLE_INODES),
        QString::fromLatin1(SQL_CREATE_TABLE_FILES),
        QString::fromLatin1(SQL_CREATE_TABLE_XATTR),
        QStringLiteral("INSERT INTO iNodes SELECT id, refCount,startChain, NULL FROM old_inodes;"),
        QStringLiteral("CREATE TABLE thumbnails_from_inodes (  Id  INTEGER NOT NULL PRIMARY KEY "
                       "AUTOINCREMENT,  iNode_id  INTEGER,  thumbnail BLOB);"),
        QStringLiteral("INSERT INTO thumbnails_from_inodes SELECT null, id, thumbnail FROM "
                       "old_inodes WHERE old_inodes.thumbnail is not null;"),
        QStringLiteral(
            "INSERT INTO thumbnails SELECT id, thumbnail, 1 FROM thumbnails_from_inodes;"),
        QStringLiteral("UPDATE iNodes SET  thumbnailId = (SELECT thumbnails_from_inodes.Id FROM "
                       "thumbnails_from_inodes WHERE thumbnails_from_inodes.iNode_id = "
                       "iNodes.id);"),
        QStringLiteral("INSERT INTO Files SELECT * FROM old_files;"),
        QString::fromLatin1(SQL_CREATE_INDEX_XATTR_INODES),
        QString::fromLatin1(SQL_CREATE_INDEX_INODES_THUMBNAILS),
        QStringLiteral("CREATE INDEX IF NOT EXISTS FilesDirsIdIndex_2 ON Files (dirsId)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS FilesINodesIndex_2 ON Files (iNode)"),
        QStringLiteral("DELETE FROM old_inodes;"),
        QStringLiteral("DELETE FROM old_files;"),
        QStringLiteral("DELETE FROM thumbnails_from_inodes;"),
        QStringLiteral("DROP TABLE IF EXISTS old_inodes;"),
        QStringLiteral("DROP TABLE old_files;"),
        QStringLiteral("DROP TABLE thumbnails_from_inodes;"),
        QStringLiteral("DROP INDEX IF EXISTS FilesINodeIndex;"),
        QStringLiteral("DROP INDEX IF EXISTS FilesDirsIdIndex;"),
    };
}

}  // namespace

void CryptoContainer::noteSchemaFailure(const QSqlError& error) {
    bool ok = false;
    // Primary code of a possibly extended one: SQLITE_CORRUPT (a page, the journal) or
    // SQLITE_NOTADB.
    const int code = error.nativeErrorCode().toInt(&ok) & 0xff;
    if (ok && (code == 11 || code == 26)) {
        schemaDamage_ = true;
    }
}

bool CryptoContainer::execSchemaStatement(const QString& sql) {
    QSqlQuery query(db_);
    if (query.exec(sql)) {
        return true;
    }
    noteSchemaFailure(query.lastError());
    qCDebug(lcCryptoContainer) << objectName() << sql
                               << "failed with error:" << query.lastError().text();
    return false;
}

bool CryptoContainer::commitSchemaTransaction() {
    if (!schemaTransactionOpen_) {
        return true;
    }
    if (!db_.commit()) {
        qCDebug(lcCryptoContainer) << objectName() << "commit failed:" << db_.lastError().text();
        return false;
    }
    schemaTransactionOpen_ = false;
    return true;
}

void CryptoContainer::rollbackSchemaTransaction() {
    if (schemaTransactionOpen_) {
        db_.rollback();
        schemaTransactionOpen_ = false;
    }
}

bool CryptoContainer::initDatabaseStructure(bool create) {
    schemaTransactionOpen_ = db_.transaction();
    if (!schemaTransactionOpen_) {
        qCDebug(lcCryptoContainer)
            << objectName() << "initDatabaseStructure: begin failed:" << db_.lastError().text();
        return false;
    }

    if (!create) {
        // Each migration step commits by itself; what is left open here is at most the
        // transaction around the version check.
        if (migrateIfNeeded() && commitSchemaTransaction()) {
            return true;
        }
        rollbackSchemaTransaction();
        return false;
    }

    const QStringList creation = {
        QString::fromLatin1(SQL_CREATE_TABLE_VERSIONS),
        QStringLiteral("INSERT INTO storageMigrationVersionsTable(key, value) VALUES('") +
            ContainerVersionKey + QStringLiteral("', ") +
            QString::number(CONTAINER_SCHEMA_VERSION) + QStringLiteral(")"),
        QString::fromLatin1(SQL_CREATE_TABLE_THUMBNAILS),
        QString::fromLatin1(SQL_CREATE_TABLE_INODES),
        QString::fromLatin1(SQL_CREATE_TABLE_XATTR),
        QString::fromLatin1(SQL_CREATE_TABLE_FILECHAINS),
        QString::fromLatin1(SQL_CREATE_TABLE_FILES),
        QString::fromLatin1(SQL_CREATE_TABLE_DIRS),
        QString::fromLatin1(SQL_CREATE_INDEX_FILES_DIRS),
        QString::fromLatin1(SQL_CREATE_INDEX_FILES_INODES),
        QString::fromLatin1(SQL_CREATE_INDEX_DIRS_PARENT_DIRS),
        QString::fromLatin1(SQL_CREATE_INDEX_INODES_THUMBNAILS),
        QString::fromLatin1(SQL_CREATE_INDEX_XATTR_INODES),
        QString::fromLatin1(SQL_CREATE_INDEX_FILECHAINS_INODES),
    };
    for (const QString& sql : creation) {
        if (!execSchemaStatement(sql)) {
            rollbackSchemaTransaction();
            return false;
        }
    }
    if (!createDirectory(ROOT_DIR) || !createDirectory(QStringLiteral("/.chats"))) {
        rollbackSchemaTransaction();
        return false;
    }
    if (!migrateIfNeeded() || !commitSchemaTransaction()) {
        rollbackSchemaTransaction();
        return false;
    }
    return true;
}

bool CryptoContainer::migrateIfNeeded() {
    QSqlQuery query(db_);
    if (!query.exec(
            QStringLiteral("SELECT value FROM storageMigrationVersionsTable WHERE key = '") +
            ContainerVersionKey + QStringLiteral("'"))) {
        noteSchemaFailure(query.lastError());
        qCCritical(lcCryptoContainer) << objectName() << "migrateIfNeeded"
                                      << "failed:" << query.lastError().text();
        return false;
    }
    if (!query.next()) {
        query.finish();
        return migrate(0);
    }
    bool ok = false;
    const int version = query.value(0).toInt(&ok);
    if (!ok) {
        return false;
    }
    query.finish();
    if (version < CONTAINER_SCHEMA_VERSION) {
        return migrate(version);
    }
    if (version == CONTAINER_SCHEMA_VERSION) {
        return true;
    }
    NUVARO_DCHECK(false, "Wrong migration version, previous is greater than current");
    return false;
}

bool CryptoContainer::migrate(int from) {
    for (int version = from + 1; version <= CONTAINER_SCHEMA_VERSION; ++version) {
        qCInfo(lcCryptoContainer) << objectName()
                                  << "CryptoContainer migration to version:" << version;
        // SQLite ignores the foreign-key pragma inside a transaction.
        if (!commitSchemaTransaction()) {
            return false;
        }
        execSchemaStatement(QStringLiteral("PRAGMA foreign_keys=off"));
        schemaTransactionOpen_ = db_.transaction();
        if (!schemaTransactionOpen_) {
            return false;
        }
        if (!runMigrationStep(version)) {
            return false;
        }
        // The step and its version row commit together: a step whose version was not written
        // would run again on the next open.
        if (!execSchemaStatement(
                QStringLiteral(
                    "INSERT OR REPLACE INTO storageMigrationVersionsTable(key, value) VALUES('") +
                ContainerVersionKey + QStringLiteral("', '") + QString::number(version) +
                QStringLiteral("')"))) {
            return false;
        }
        if (!commitSchemaTransaction()) {
            return false;
        }
        execSchemaStatement(QStringLiteral("PRAGMA foreign_keys=on"));
    }
    return true;
}

bool CryptoContainer::runMigrationStep(int version) {
    switch (version) {
        case 1:
            return execSchemaStatement(
                QStringLiteral("ALTER TABLE iNodes add column thumbnail BLOB"));
        case 2:
            return execSchemaStatement(QString::fromLatin1(SQL_CREATE_INDEX_FILES_DIRS)) &&
                   execSchemaStatement(QString::fromLatin1(SQL_CREATE_INDEX_DIRS_PARENT_DIRS));
        case 3:
            return runMigrationStep3();
        case 4:
            return execSchemaStatement(QString::fromLatin1(SQL_CREATE_INDEX_FILECHAINS_INODES));
        default:
            NUVARO_DCHECK(false, "Unknown container migration step");
            return false;
    }
}

bool CryptoContainer::runMigrationStep3() {
    // Since SQLite 3.26 a table rename rewrites the foreign keys of other tables even with
    // foreign keys off; an existing xAttr would then end up referring to old_inodes, which is
    // dropped below. The legacy rename leaves those references naming iNodes.
    execSchemaStatement(QStringLiteral("PRAGMA legacy_alter_table=ON"));
    bool ok = true;
    for (const QString& sql : migrationStep3Statements()) {
        qCDebug(lcCryptoContainer) << objectName() << "migrate"
                                   << "Exec migration query:" << sql;
        QSqlQuery query(db_);
        if (!query.exec(sql)) {
            noteSchemaFailure(query.lastError());
            qCDebug(lcCryptoContainer) << objectName() << "migrate"
                                       << "Failed to execute:" << query.lastError().text();
            rollbackSchemaTransaction();
            ok = false;
            break;
        }
    }
    execSchemaStatement(QStringLiteral("PRAGMA legacy_alter_table=OFF"));
    return ok;
}

}  // namespace CoreApi
