#include <sqlite3.h>

#include <QDir>
#include <QMutexLocker>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlResult>
#include <QVariant>

#include "core/cryptocontainer/cryptocontainer.h"

namespace CoreApi {

namespace {

const char kReadChain[] = "select chainData, nextChain from fileChains where id = :id";
// The block and the one with the next id, by the table's own order; length() of a blob comes
// from the record's header, without its data.
const char kReadChainLinks[] =
    "select id, nextChain, length(chainData) from fileChains where id >= :id order by id limit 2";

// The connection a prepared statement of the container's driver runs on.
sqlite3* connectionOf(const QSqlQuery& query) {
    const QVariant handle = query.result() ? query.result()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3_stmt*") != 0) {
        return nullptr;
    }
    sqlite3_stmt* statement = *static_cast<sqlite3_stmt* const*>(handle.constData());
    return statement ? sqlite3_db_handle(statement) : nullptr;
}

// SQLite's datetime('now','localtime') text; anything else Qt can read as a date-time.
QDateTime parseStoredDateTime(const QVariant& value) {
    const QString text = value.toString();
    QDateTime parsed = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return parsed.isValid() ? parsed : value.toDateTime();
}

}  // namespace

bool CryptoContainer::insertInodeInternal(qint64& id) {
    QMutexLocker locker(&mutex_);
    return execStatement("insert into iNodes DEFAULT VALUES", {}, logAs("insertInodeInternal"),
                         [&id](QSqlQuery& query) {
                             id = static_cast<qint64>(query.lastInsertId().toULongLong());
                             return true;
                         });
}

bool CryptoContainer::inodeRefsCountIncInternal(qint64 id) {
    QMutexLocker locker(&mutex_);
    return execStatement("UPDATE iNodes SET refCount=refCount+1 WHERE id = ?", {{0, id}},
                         [this, id](const QSqlQuery& query) {
                             qCDebug(lcCryptoContainer)
                                 << objectName() << "inodeRefsCountIncInternal failed with error"
                                 << query.lastError().text() << "for id:" << id;
                         });
}

bool CryptoContainer::inodeRefsCountDecInternal(qint64 id) {
    QVariant count;
    {
        QMutexLocker locker(&mutex_);
        if (!readValue("SELECT refCount FROM Inodes where id = :id", {{":id", id}}, count)) {
            return false;
        }
    }

    if (count.toLongLong() == 1) {
        // The last name goes: the chain, then the inode; the cascade takes the inode's names and
        // attributes. Its thumbnail row keeps its count.
        if (!removeFileChainInternal(id)) {
            return false;
        }
        QMutexLocker locker(&mutex_);
        return execStatement("delete from Inodes where id = :id", {{":id", id}},
                             logAs("inodeRefsCountDecInternal"));
    }

    QMutexLocker locker(&mutex_);
    return execStatement("update Inodes set refCount=refCount-1 where id = :id", {{":id", id}},
                         logAs("inodeRefsCountDecInternal"));
}

qint64 CryptoContainer::getStartBlockInternal(qint64 inode) {
    QMutexLocker locker(&mutex_);
    QVariant start;
    if (!readValue("select startChain from iNodes where id = :inode", {{":inode", inode}}, start,
                   logAs("getStartBlockInternal"))) {
        return 0;
    }
    return static_cast<qint64>(start.toULongLong());
}

bool CryptoContainer::updateStartBlockInternal(qint64 inode, qint64 start) {
    QMutexLocker locker(&mutex_);
    return execStatement("UPDATE iNodes SET startChain = :start WHERE id = :inode",
                         {{":start", start}, {":inode", inode}}, logAs("updateStartBlockInternal"));
}

bool CryptoContainer::updateFileSizeInternal(qint64 inode, qint64 size) {
    QMutexLocker locker(&mutex_);
    return execStatement("update Files set fileSize = :size where inode = :inode",
                         {{":size", size}, {":inode", inode}}, logAs("updateFileSizeInternal"));
}

bool CryptoContainer::insertFileChainInternal(qint64 inode, const QByteArray& data, qint64& id) {
    return execStatement(
        "insert into fileChains(iNode,chainData) values (:inode,:data)",
        {{":inode", inode}, {":data", data}},
        [this](const QSqlQuery& query) {
            qCDebug(lcCryptoContainer)
                << objectName() << "insertFileChainInternal error: " << query.lastError().text();
        },
        [&id](QSqlQuery& query) {
            id = query.lastInsertId().toLongLong();
            return true;
        });
}

bool CryptoContainer::insertFileChainWithIdInternal(qint64 id, qint64 inode, const QByteArray& data,
                                                    qint64 next) {
    return execStatement(
        "insert into fileChains(id,iNode,chainData,nextChain) values (:id,:inode,:data,:next)",
        {{":id", id}, {":inode", inode}, {":data", data}, {":next", next}},
        logAs("insertFileChainWithIdInternal"));
}

qint64 CryptoContainer::lastFileChainIdInternal() {
    QVariant last;
    if (!readValue("select max(coalesce((select seq from sqlite_sequence where name = "
                   "'fileChains'), 0), coalesce((select max(id) from fileChains), 0))",
                   {}, last, logAs("lastFileChainIdInternal"))) {
        return -1;
    }
    return last.toLongLong();
}

bool CryptoContainer::reserveFileChainIdInternal(qint64 id) {
    return execStatement(
        "update sqlite_sequence set seq = :seq where name = 'fileChains' and seq < :floor",
        {{":seq", id}, {":floor", id}}, logAs("reserveFileChainIdInternal"));
}

bool CryptoContainer::updatePrevBlockInternal(qint64 next, qint64 id) {
    QMutexLocker locker(&mutex_);
    return execStatement("update fileChains set nextChain = :next where id = :id",
                         {{":next", next}, {":id", id}}, logAs("updatePrevBlockInternal"));
}

bool CryptoContainer::updateFileChainInternal(const QByteArray& data, qint64& id) {
    return execStatement("update fileChains set chainData = :data where id = :id",
                         {{":data", data}, {":id", id}}, [this](const QSqlQuery& query) {
                             qCDebug(lcCryptoContainer)
                                 << objectName()
                                 << "updateFileChainInternal error: " << query.lastError().text();
                         });
}

std::pair<FileResult, QByteArray> CryptoContainer::readFileChainInternal(qint64& id) {
    QSqlQuery* query = statement(kReadChain);
    if (!query) {
        qCDebug(lcCryptoContainer) << objectName() << "error:"
                                   << "cannot prepare"
                                   << "nextblock:" << id;
        return {FileResult::UnknownError, QByteArray()};
    }
    FinishGuard finisher(query);
    query->bindValue(QStringLiteral(":id"), id);
    if (!query->exec() || !query->next()) {
        qCDebug(lcCryptoContainer)
            << objectName() << "error:" << query->lastError().text() << "nextblock:" << id;
        return {FileResult::UnknownError, QByteArray()};
    }
    QByteArray data = query->value(0).toByteArray();
    id = query->value(1).toLongLong();
    return {FileResult::Ok, data};
}

// Reads the chainData of row `id` into `data` (its allocation kept when it is large enough);
// the SQLite result code. Callers hold a statement on the row, and with it the read
// transaction: opening the blob takes no lock of its own and finds the row's pages in SQLite's
// cache.
int readChainBlob(sqlite3* connection, qint64 id, QByteArray& data, QString* error) {
    sqlite3_blob* blob = nullptr;
    int rc = connection
                 ? sqlite3_blob_open(connection, "main", "fileChains", "chainData", id, 0, &blob)
                 : SQLITE_MISUSE;
    if (rc == SQLITE_OK) {
        const int length = sqlite3_blob_bytes(blob);
        if (data.isDetached() && data.capacity() >= length) {
            data.resize(length);
        } else {
            // Resizing a shared array would copy what it held first.
            data = QByteArray(length, Qt::Uninitialized);
        }
        rc = sqlite3_blob_read(blob, data.data(), data.size(), 0);
    }
    if (rc != SQLITE_OK) {
        *error = QString::fromUtf8(sqlite3_errstr(rc));
        data.clear();
    }
    sqlite3_blob_close(blob);
    return rc;
}

FileResult CryptoContainer::readFileChainsIntoInternal(qint64& id, QByteArray& data,
                                                       QByteArray& following,
                                                       qint64& afterFollowing) {
    following.clear();
    QSqlQuery* query = statement(kReadChainLinks);
    if (!query) {
        qCDebug(lcCryptoContainer) << objectName() << "error:"
                                   << "cannot prepare"
                                   << "nextblock:" << id;
        return FileResult::UnknownError;
    }
    FinishGuard finisher(query);
    query->bindValue(QStringLiteral(":id"), id);
    if (!query->exec() || !query->next() || query->value(0).toLongLong() != id) {
        qCDebug(lcCryptoContainer)
            << objectName() << "error:" << query->lastError().text() << "nextblock:" << id;
        return FileResult::UnknownError;
    }
    sqlite3* connection = connectionOf(*query);
    const qint64 next = query->value(1).toLongLong();
    QString error;
    if (query->value(2).toLongLong() <= 0) {
        data.clear();
    } else if (readChainBlob(connection, id, data, &error) != SQLITE_OK) {
        qCDebug(lcCryptoContainer) << objectName() << "error:" << error << "nextblock:" << id;
        return FileResult::UnknownError;
    }
    // The following block only when it is the one the chain goes on with; a failure to read it
    // only leaves it to be read on its own.
    if (next != CHAIN_EOF && query->next() && query->value(0).toLongLong() == next &&
        query->value(2).toLongLong() > 0) {
        afterFollowing = query->value(1).toLongLong();
        if (readChainBlob(connection, next, following, &error) != SQLITE_OK) {
            following.clear();
        }
    }
    id = next;
    return FileResult::Ok;
}

bool CryptoContainer::seekFileInternal(qint64 offset, qint64& block, qint64& current,
                                       QByteArray& data) {
    qint64 total = 0;
    if (offset < 0) {
        return true;
    }
    QSqlQuery* query = statement(kReadChain);
    if (!query) {
        return total >= offset;
    }
    for (;;) {
        query->bindValue(QStringLiteral(":id"), block);
        if (!query->exec() || !query->next()) {
            query->finish();
            return total >= offset;
        }
        data = query->value(0).toByteArray();
        current = block;
        block = query->value(1).toLongLong();
        query->finish();
        total += data.size();
        if (block == CHAIN_EOF) {
            block = 0;
            return total >= offset;
        }
        if (offset < total) {
            return true;
        }
    }
}

bool CryptoContainer::removeFileChainInternal(qint64 inode) {
    QMutexLocker locker(&mutex_);
    return execStatement("DELETE FROM fileChains where inode = :inode", {{":inode", inode}},
                         logAs("removeFileChainInternal"));
}

bool CryptoContainer::deleteDirectoryInternal(qint64 id) {
    QMutexLocker locker(&mutex_);
    return execStatement("delete from Dirs where id = :id", {{":id", id}},
                         logAs("deleteDirectoryInternal"));
}

bool CryptoContainer::parseFileInfoInternal(QSqlQuery& query, _InternalFileInfo& info) {
    if (!query.isValid() || !query.isSelect() || !query.isActive() ||
        query.value(QStringLiteral("iNode")).isNull()) {
        return false;
    }
    info.id = query.value(0).toLongLong();
    info.name = query.value(1).toString();
    info.size = query.value(2).toLongLong();
    info.type = query.value(3).toString();
    info.created = parseStoredDateTime(query.value(4));
    info.iNode = query.value(5).toLongLong();
    info.dirId = query.value(6).toLongLong();
    info.refCount = query.value(7).toInt();
    info.hasThumbnail = !query.value(8).isNull();
    if (query.record().count() > 9) {
        info.initiator = query.value(9).toString();
        info.messageId = query.value(10).toLongLong();
    } else {
        info.initiator.clear();
        info.messageId = 0;
    }
    return true;
}

bool CryptoContainer::parseDirInfoInternal(QSqlQuery& query, _InternalDirInfo& info) {
    if (!query.isValid() || !query.isSelect() || !query.isActive() ||
        query.value(QStringLiteral("path")).isNull()) {
        return false;
    }
    info.id = query.value(QStringLiteral("id")).toULongLong();
    info.created = parseStoredDateTime(query.value(QStringLiteral("dateTimeCreate")));
    info.parentId = query.value(QStringLiteral("parentDirId")).toULongLong();
    info.path = query.value(QStringLiteral("path")).toString();
    info.name = QDir(info.path).dirName();
    return true;
}

}  // namespace CoreApi
