#include <QMutexLocker>
#include <QSqlError>
#include <QSqlQuery>

#include "core/cryptocontainer/cryptocontainer.h"
#include "core/utils/logger.h"

namespace CoreApi {

namespace {

// Runs a change of several rows as one: a step that fails leaves no count changed half-way.
template <typename Fn>
bool inTransaction(CryptoContainer& container, Fn&& change) {
    if (!container.beginTransactionInternal()) {
        return false;
    }
    if (!change()) {
        container.rollbackTransactionInternal();
        return false;
    }
    return container.commitTransactionInternal();
}

}  // namespace

bool CryptoContainer::setThumbnail(const QString& filePath, const QByteArray& thumbnail) {
    _InternalFileInfo info;
    if (!fileExistInternal(filePath, info)) {
        return false;
    }
    return inTransaction(*this, [&]() {
        return setNewThumbnailInternal(static_cast<quint64>(info.iNode), thumbnail);
    });
}

QByteArray CryptoContainer::getThumbnail(const QString& filePath) {
    _InternalFileInfo info;
    if (!fileExistInternal(filePath, info)) {
        return QByteArray();
    }
    return getThumbnailInternal(static_cast<quint64>(info.iNode));
}

qlonglong CryptoContainer::getThumbnailId(const QString& filePath) {
    _InternalFileInfo info;
    if (!fileExistInternal(filePath, info)) {
        return 0;
    }
    return getThumbnailIdInternal(static_cast<quint64>(info.iNode));
}

bool CryptoContainer::setThumbnailForFileWithExistingThumbnailId(const QString& filePath,
                                                                 qlonglong thumbnailId) {
    _InternalFileInfo info;
    if (!fileExistInternal(filePath, info)) {
        return false;
    }
    return inTransaction(*this, [&]() {
        return setExistingThumbnailInternal(static_cast<quint64>(info.iNode), thumbnailId);
    });
}

qlonglong CryptoContainer::createNewThumbnailAndReturnId(const QByteArray& thumbnail) {
    NUVARO_DCHECK(!thumbnail.isEmpty(), "Try to create new thumbnail with empty data");
    return createNewThumbnailAndReturnIdInternal(thumbnail);
}

FileStringResult CryptoContainer::getExtAttributes(const QString& filePath,
                                                   const QString& attribute) {
    _InternalFileInfo info;
    if (!fileExistInternal(filePath, info)) {
        return {FileResult::FileNotExist, QString()};
    }
    return {FileResult::Ok, getExtAttributeInternal(info.iNode, attribute)};
}

bool CryptoContainer::setExtAttributes(const QString& filePath, const QString& attribute,
                                       const QString& value) {
    _InternalFileInfo info;
    if (!fileExistInternal(filePath, info)) {
        return false;
    }
    return setExtAttributeInternal(info.iNode, attribute, value);
}

qint64 CryptoContainer::createNewThumbnailAndReturnIdInternal(const QByteArray& data) {
    QSqlQuery* query =
        statement("INSERT INTO thumbnails (thumbnail, refCount) VALUES(:thumbnail,1)");
    if (!query) {
        return 0;
    }
    FinishGuard finisher(query);
    query->bindValue(QStringLiteral(":thumbnail"), data);
    if (!query->exec()) {
        qCDebug(lcCryptoContainer) << objectName() << "createNewThumbnailAndReturnIdInternal"
                                   << query->lastQuery() << "failed:" << query->lastError().text();
        return 0;
    }
    const qint64 id = query->lastInsertId().toLongLong();
    qCDebug(lcCryptoContainer) << objectName() << "createNewThumbnailAndReturnIdInternal"
                               << "New Thumbnail created with ID :" << id;
    return id;
}

bool CryptoContainer::incrementRefCountOfThumbnail(qlonglong thumbnailId) {
    QSqlQuery* query = statement("UPDATE thumbnails set refCount = refCount + 1 where id = ?");
    if (!query) {
        return false;
    }
    FinishGuard finisher(query);
    query->bindValue(0, thumbnailId);
    if (!query->exec()) {
        qCDebug(lcCryptoContainer)
            << objectName() << "incrementRefCountOfThumbnail" << query->lastQuery()
            << "failed with error:" << query->lastError().text();
        return false;
    }
    return true;
}

bool CryptoContainer::updateRefCountOfThumbnail(qint64 id, int count) {
    checkOpened();
    QSqlQuery* query =
        statement("UPDATE thumbnails SET refCount=:refCount WHERE id = :thumbnailId");
    if (!query) {
        return false;
    }
    FinishGuard finisher(query);
    query->bindValue(QStringLiteral(":refCount"), count);
    query->bindValue(QStringLiteral(":thumbnailId"), id);
    if (!query->exec()) {
        qCCritical(lcCryptoContainer)
            << objectName() << "updateRefCountOfThumbnail"
            << "Failed to Exec query:" << query->lastQuery() << query->lastError().text();
        return false;
    }
    return true;
}

bool CryptoContainer::decrementRefCountOfThumbnailAndDeleteIfNeed(qint64 id) {
    checkOpened();
    int count = 0;
    {
        QSqlQuery* query = statement("SELECT refCount from thumbnails WHERE id = ?");
        if (!query) {
            return false;
        }
        FinishGuard finisher(query);
        query->bindValue(0, id);
        if (!query->exec()) {
            qCCritical(lcCryptoContainer)
                << objectName() << "decrementRefCountOfThumbnailAndDeleteIfNeed"
                << "Failed to Exec query:" << query->lastQuery() << query->lastError().text();
            return false;
        }
        if (!query->next()) {
            return false;
        }
        count = query->value(0).toInt();
    }
    if (count > 1) {
        return updateRefCountOfThumbnail(id, count - 1);
    }
    // The last counted reference goes (a row left uncounted earlier, or one with no count at
    // all, reads 0 and goes no lower). Deleting a row that an inode still refers to would take
    // that inode, its names and its attributes with it through the cascade, so such a row stays,
    // uncounted, and only a row that no inode refers to is removed.
    QSqlQuery* remove = statement(
        "DELETE FROM thumbnails WHERE id = :id AND NOT EXISTS "
        "(SELECT 1 FROM iNodes WHERE iNodes.thumbnailId = thumbnails.id)");
    if (!remove) {
        return false;
    }
    {
        FinishGuard finisher(remove);
        remove->bindValue(QStringLiteral(":id"), id);
        if (!remove->exec()) {
            qCCritical(lcCryptoContainer)
                << objectName() << "decrementRefCountOfThumbnailAndDeleteIfNeed"
                << "Failed to Exec query:" << remove->lastQuery() << remove->lastError().text();
            return false;
        }
        if (remove->numRowsAffected() > 0) {
            return true;
        }
    }
    return updateRefCountOfThumbnail(id, 0);
}

bool CryptoContainer::setExistingThumbnailInternal(quint64 iNodeId, qint64 thumbnailId) {
    checkOpened();
    qCDebug(lcCryptoContainer) << objectName() << "setExistingThumbnailInternal"
                               << "inodeId" << iNodeId << "thumbnailId" << thumbnailId;
    QSqlQuery* query = statement("UPDATE iNodes SET thumbnailId = :thumbnailId  WHERE id = :id");
    if (!query) {
        return false;
    }
    bool ok = false;
    {
        FinishGuard finisher(query);
        query->bindValue(QStringLiteral(":thumbnailId"), thumbnailId);
        query->bindValue(QStringLiteral(":id"), static_cast<qint64>(iNodeId));
        ok = query->exec();
        if (!ok) {
            qCDebug(lcCryptoContainer)
                << objectName() << "setExistingThumbnailInternal" << query->lastQuery()
                << "failed with error:" << query->lastError().text();
        }
    }
    return ok && incrementRefCountOfThumbnail(thumbnailId);
}

bool CryptoContainer::setNewThumbnailInternal(quint64 iNodeId, const QByteArray& data) {
    checkOpened();
    qint64 oldId = 0;
    {
        QSqlQuery* query = statement("SELECT thumbnailId from iNodes WHERE id = ?");
        if (query) {
            FinishGuard finisher(query);
            query->bindValue(0, static_cast<qint64>(iNodeId));
            if (query->exec() && query->next()) {
                oldId = query->value(0).toLongLong();
            }
        }
    }
    if (oldId != 0) {
        decrementRefCountOfThumbnailAndDeleteIfNeed(oldId);
    }
    if (!data.isEmpty()) {
        const qint64 newId = createNewThumbnailAndReturnIdInternal(data);
        if (newId == 0) {
            return false;
        }
        return setExistingThumbnailInternal(iNodeId, newId);
    }
    QSqlQuery* clear = statement("UPDATE iNodes SET thumbnailId = NULL WHERE id = :iNodeId");
    if (!clear) {
        return false;
    }
    FinishGuard finisher(clear);
    clear->bindValue(QStringLiteral(":iNodeId"), static_cast<qint64>(iNodeId));
    if (!clear->exec()) {
        logFailure("setNewThumbnailInternal", *clear);
        return false;
    }
    return true;
}

QByteArray CryptoContainer::getThumbnailInternal(quint64 iNodeId) {
    checkOpened();
    QSqlQuery* query = statement(
        "SELECT thumbnails.thumbnail FROM iNodes LEFT OUTER JOIN thumbnails ON "
        "iNodes.thumbnailid  = thumbnails.id WHERE iNodes.id = :id");
    if (!query) {
        return QByteArray();
    }
    FinishGuard finisher(query);
    query->bindValue(QStringLiteral(":id"), static_cast<qint64>(iNodeId));
    if (!query->exec() || !query->next()) {
        return QByteArray();
    }
    return query->value(0).toByteArray();
}

qint64 CryptoContainer::getThumbnailIdInternal(quint64 iNodeId) {
    checkOpened();
    QSqlQuery* query = statement("SELECT thumbnailId FROM iNodes WHERE id = ?");
    if (!query) {
        return 0;
    }
    FinishGuard finisher(query);
    query->bindValue(0, static_cast<qint64>(iNodeId));
    if (!query->exec() || !query->next()) {
        return 0;
    }
    return query->value(0).toLongLong();
}

bool CryptoContainer::setExtAttributeInternal(qint64 iNodeId, const QString& attribute,
                                              const QString& value) {
    checkOpened();
    QMutexLocker locker(&mutex_);
    QSqlQuery* query = statement(
        "INSERT OR REPLACE INTO xAttr(iNodeId, Attribute, Value) VALUES(:iNodeId, :attribute, "
        ":value)");
    if (!query) {
        return false;
    }
    FinishGuard finisher(query);
    query->bindValue(QStringLiteral(":iNodeId"), iNodeId);
    query->bindValue(QStringLiteral(":attribute"), attribute);
    query->bindValue(QStringLiteral(":value"), value);
    if (!query->exec()) {
        qCDebug(lcCryptoContainer)
            << objectName() << "setExtAttributeInternal" << query->lastQuery()
            << "failed with error:" << query->lastError().text() << iNodeId << attribute << value;
        return false;
    }
    return true;
}

QString CryptoContainer::getExtAttributeInternal(qint64 iNodeId, const QString& attribute) {
    checkOpened();
    QMutexLocker locker(&mutex_);
    QSqlQuery* query =
        statement("SELECT value FROM xAttr WHERE iNodeId = :id AND Attribute = :attribute");
    if (!query) {
        return QString();
    }
    FinishGuard finisher(query);
    query->bindValue(QStringLiteral(":id"), iNodeId);
    query->bindValue(QStringLiteral(":attribute"), attribute);
    if (!query->exec() || !query->next()) {
        return QString();
    }
    return query->value(0).toString();
}

}  // namespace CoreApi
