#include <QDir>
#include <QMutexLocker>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include "core/cryptocontainer/cryptocontainer.h"

namespace CoreApi {

namespace {

const char kReadChain[] = "select chainData, nextChain from fileChains where id = :id";

// SQLite's datetime('now','localtime') text; anything else Qt can read as a date-time.
QDateTime parseStoredDateTime(const QVariant& value) {
    const QString text = value.toString();
    QDateTime parsed = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return parsed.isValid() ? parsed : value.toDateTime();
}

}  // namespace

bool CryptoContainer::insertInodeInternal(qint64& id) {
    QMutexLocker locker(&mutex_);
    QSqlQuery* query = statement("insert into iNodes DEFAULT VALUES");
    if (!query) {
        return false;
    }
    FinishGuard finisher(query);
    if (!query->exec()) {
        logFailure("insertInodeInternal", *query);
        return false;
    }
    id = static_cast<qint64>(query->lastInsertId().toULongLong());
    return true;
}

bool CryptoContainer::inodeRefsCountIncInternal(qint64 id) {
    QMutexLocker locker(&mutex_);
    QSqlQuery* query = statement("UPDATE iNodes SET refCount=refCount+1 WHERE id = ?");
    if (!query) {
        return false;
    }
    FinishGuard finisher(query);
    query->bindValue(0, id);
    if (!query->exec()) {
        qCDebug(lcCryptoContainer) << objectName() << "inodeRefsCountIncInternal failed with error"
                                   << query->lastError().text() << "for id:" << id;
        return false;
    }
    return true;
}

bool CryptoContainer::inodeRefsCountDecInternal(qint64 id) {
    qint64 count = 0;
    {
        QMutexLocker locker(&mutex_);
        QSqlQuery* query = statement("SELECT refCount FROM Inodes where id = :id");
        if (!query) {
            return false;
        }
        FinishGuard finisher(query);
        query->bindValue(QStringLiteral(":id"), id);
        if (!query->exec() || !query->next()) {
            return false;
        }
        count = query->value(0).toLongLong();
    }

    if (count == 1) {
        // The last name goes: the chain, then the inode; the cascade takes the inode's names and
        // attributes. Its thumbnail row keeps its count.
        if (!removeFileChainInternal(id)) {
            return false;
        }
        QMutexLocker locker(&mutex_);
        QSqlQuery* query = statement("delete from Inodes where id = :id");
        if (!query) {
            return false;
        }
        FinishGuard finisher(query);
        query->bindValue(QStringLiteral(":id"), id);
        if (!query->exec()) {
            logFailure("inodeRefsCountDecInternal", *query);
            return false;
        }
        return true;
    }

    QMutexLocker locker(&mutex_);
    QSqlQuery* query = statement("update Inodes set refCount=refCount-1 where id = :id");
    if (!query) {
        return false;
    }
    FinishGuard finisher(query);
    query->bindValue(QStringLiteral(":id"), id);
    if (!query->exec()) {
        logFailure("inodeRefsCountDecInternal", *query);
        return false;
    }
    return true;
}

qint64 CryptoContainer::getStartBlockInternal(qint64 inode) {
    QMutexLocker locker(&mutex_);
    QSqlQuery* query = statement("select startChain from iNodes where id = :inode");
    if (!query) {
        return 0;
    }
    FinishGuard finisher(query);
    query->bindValue(QStringLiteral(":inode"), inode);
    if (!query->exec()) {
        logFailure("getStartBlockInternal", *query);
        return 0;
    }
    if (!query->next()) {
        return 0;
    }
    return static_cast<qint64>(query->value(0).toULongLong());
}

bool CryptoContainer::updateStartBlockInternal(qint64 inode, qint64 start) {
    QMutexLocker locker(&mutex_);
    QSqlQuery* query = statement("UPDATE iNodes SET startChain = :start WHERE id = :inode");
    if (!query) {
        return false;
    }
    FinishGuard finisher(query);
    query->bindValue(QStringLiteral(":start"), start);
    query->bindValue(QStringLiteral(":inode"), inode);
    if (!query->exec()) {
        logFailure("updateStartBlockInternal", *query);
        return false;
    }
    return true;
}

bool CryptoContainer::updateFileSizeInternal(qint64 inode, qint64 size) {
    QMutexLocker locker(&mutex_);
    QSqlQuery* query = statement("update Files set fileSize = :size where inode = :inode");
    if (!query) {
        return false;
    }
    FinishGuard finisher(query);
    query->bindValue(QStringLiteral(":size"), size);
    query->bindValue(QStringLiteral(":inode"), inode);
    if (!query->exec()) {
        logFailure("updateFileSizeInternal", *query);
        return false;
    }
    return true;
}

bool CryptoContainer::insertFileChainInternal(qint64 inode, const QByteArray& data, qint64& id) {
    QSqlQuery* query = statement("insert into fileChains(iNode,chainData) values (:inode,:data)");
    if (!query) {
        return false;
    }
    FinishGuard finisher(query);
    query->bindValue(QStringLiteral(":inode"), inode);
    query->bindValue(QStringLiteral(":data"), data);
    if (!query->exec()) {
        qCDebug(lcCryptoContainer)
            << objectName() << "insertFileChainInternal error: " << query->lastError().text();
        return false;
    }
    id = query->lastInsertId().toLongLong();
    return true;
}

bool CryptoContainer::updatePrevBlockInternal(qint64 next, qint64 id) {
    QMutexLocker locker(&mutex_);
    QSqlQuery* query = statement("update fileChains set nextChain = :next where id = :id");
    if (!query) {
        return false;
    }
    FinishGuard finisher(query);
    query->bindValue(QStringLiteral(":next"), next);
    query->bindValue(QStringLiteral(":id"), id);
    if (!query->exec()) {
        logFailure("updatePrevBlockInternal", *query);
        return false;
    }
    return true;
}

bool CryptoContainer::updateFileChainInternal(const QByteArray& data, qint64& id) {
    QSqlQuery* query = statement("update fileChains set chainData = :data where id = :id");
    if (!query) {
        return false;
    }
    FinishGuard finisher(query);
    query->bindValue(QStringLiteral(":data"), data);
    query->bindValue(QStringLiteral(":id"), id);
    if (!query->exec()) {
        qCDebug(lcCryptoContainer)
            << objectName() << "updateFileChainInternal error: " << query->lastError().text();
        return false;
    }
    return true;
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
    QSqlQuery* query = statement("DELETE FROM fileChains where inode = :inode");
    if (!query) {
        return false;
    }
    FinishGuard finisher(query);
    query->bindValue(QStringLiteral(":inode"), inode);
    if (!query->exec()) {
        logFailure("removeFileChainInternal", *query);
        return false;
    }
    return true;
}

bool CryptoContainer::deleteDirectoryInternal(qint64 id) {
    QMutexLocker locker(&mutex_);
    QSqlQuery* query = statement("delete from Dirs where id = :id");
    if (!query) {
        return false;
    }
    FinishGuard finisher(query);
    query->bindValue(QStringLiteral(":id"), id);
    if (!query->exec()) {
        logFailure("deleteDirectoryInternal", *query);
        return false;
    }
    return true;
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
