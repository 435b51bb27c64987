#include <sqlite3.h>

#include <QDir>
#include <QMutexLocker>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlResult>
#include <QVariant>

#include "core/cryptocontainer/cryptocontainer.h"

namespace CoreApi {

namespace {

const char kReadChain[] = "select chainData, nextChain from fileChains where id = :id";
// The block and the ones with the ids after it, by the table's own order; length() of a blob
// comes from the record's header, without its data. Rows are stepped one at a time, so a chain
// that goes elsewhere costs at most one row read for nothing.
const char kReadChainRun[] =
    "select id, nextChain, length(chainData) from fileChains where id >= :id order by id "
    "limit 8";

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

namespace {

// Reads the chain block `id` into `data` through an incremental blob handle (opened, or moved
// to the row when `blob` already is one), reusing the array's allocation when it is large
// enough; the SQLite result code. Callers hold a statement on the row, and with it the read
// transaction: opening the blob takes no lock of its own and finds the row's pages in SQLite's
// cache.
int readChainBlob(sqlite3* connection, sqlite3_blob*& blob, qint64 id, QByteArray& data,
                  QString* error) {
    int rc = SQLITE_MISUSE;
    if (blob) {
        rc = sqlite3_blob_reopen(blob, id);
    } else if (connection) {
        rc = sqlite3_blob_open(connection, "main", "fileChains", "chainData", id, 0, &blob);
    }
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
    return rc;
}

// Closes the blob handle when it goes out of scope.
class BlobCloser {
public:
    explicit BlobCloser(sqlite3_blob*& blob) : blob_(blob) {}
    ~BlobCloser() { sqlite3_blob_close(blob_); }
    BlobCloser(const BlobCloser&) = delete;
    BlobCloser& operator=(const BlobCloser&) = delete;

private:
    sqlite3_blob*& blob_;
};

}  // namespace

int CryptoContainer::readFileChainRunInternal(qint64 id, std::vector<FileChainBlock>& run) {
    if (run.empty()) {
        return -1;
    }
    QSqlQuery* query = statement(kReadChainRun);
    if (!query) {
        qCDebug(lcCryptoContainer) << objectName() << "error:"
                                   << "cannot prepare"
                                   << "nextblock:" << id;
        return -1;
    }
    FinishGuard finisher(query);
    query->bindValue(QStringLiteral(":id"), id);
    if (!query->exec() || !query->next() || query->value(0).toLongLong() != id) {
        qCDebug(lcCryptoContainer)
            << objectName() << "error:" << query->lastError().text() << "nextblock:" << id;
        return -1;
    }
    sqlite3* connection = connectionOf(*query);
    sqlite3_blob* blob = nullptr;
    const BlobCloser closer(blob);
    QString error;
    int count = 0;
    for (;;) {
        FileChainBlock& block = run[size_t(count)];
        block.id = query->value(0).toLongLong();
        block.next = query->value(1).toLongLong();
        if (query->value(2).toLongLong() <= 0) {
            // An empty block ends a read: only the first is handed back as such.
            if (count > 0) {
                break;
            }
            block.data.clear();
        } else if (readChainBlob(connection, blob, block.id, block.data, &error) != SQLITE_OK) {
            if (count == 0) {
                qCDebug(lcCryptoContainer)
                    << objectName() << "error:" << error << "nextblock:" << id;
                return -1;
            }
            // A failure after the first only leaves that block to be read on its own.
            break;
        }
        ++count;
        // Only while the chain goes on with the row that follows: any other row would be read
        // for nothing. An empty block ends the run, as it ends a read.
        const qint64 next = block.next;
        if (count == int(run.size()) || block.data.isEmpty() || next == CHAIN_EOF ||
            !query->next() || query->value(0).toLongLong() != next) {
            break;
        }
    }
    return count;
}

qint64 CryptoContainer::changeCountInternal() {
    const QVariant handle = db_.isOpen() && db_.driver() ? db_.driver()->handle() : QVariant();
    auto* connection = handle.isValid() && handle.userType() == QMetaType::VoidStar
                           ? static_cast<sqlite3*>(*static_cast<void* const*>(handle.constData()))
                           : nullptr;
    if (!connection) {
        return -1;
    }
    return connectionCountBase_ + sqlite3_total_changes(connection);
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
