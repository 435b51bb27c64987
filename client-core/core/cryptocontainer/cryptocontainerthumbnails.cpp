#include <QMutexLocker>
#include <QSqlError>
#include <QSqlQuery>

#include "core/cryptocontainer/cryptocontainer.h"
#include "core/utils/logger.h"

namespace CoreApi {

bool CryptoContainer::setThumbnail(const QString& filePath, const QByteArray& thumbnail) {
    _InternalFileInfo info;
    if (!fileExistInternal(filePath, info)) {
        return false;
    }
    // A change of several rows runs as one: a step that fails leaves no count changed half-way.
    const bool set = inFileSystemTransaction(
        [&]() { return setNewThumbnailInternal(static_cast<quint64>(info.iNode), thumbnail); });
    if (set) {
        notifyFileChanged(info.dirPath, info.name);
    }
    return set;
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
    const bool set = inFileSystemTransaction([&]() {
        return setExistingThumbnailInternal(static_cast<quint64>(info.iNode), thumbnailId);
    });
    if (set) {
        notifyFileChanged(info.dirPath, info.name);
    }
    return set;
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
    // The sender and the message of a received file are written after it was announced.
    if (!setExtAttributeInternal(info.iNode, attribute, value)) {
        return false;
    }
    notifyFileChanged(info.dirPath, info.name);
    return true;
}

qint64 CryptoContainer::createNewThumbnailAndReturnIdInternal(const QByteArray& data) {
    qint64 id = 0;
    const bool created = execStatement(
        "INSERT INTO thumbnails (thumbnail, refCount) VALUES(:thumbnail,1)", {{":thumbnail", data}},
        [this](const QSqlQuery& query) {
            qCDebug(lcCryptoContainer)
                << objectName() << "createNewThumbnailAndReturnIdInternal" << query.lastQuery()
                << "failed:" << query.lastError().text();
        },
        [&id](QSqlQuery& query) {
            id = query.lastInsertId().toLongLong();
            return true;
        });
    if (!created) {
        return 0;
    }
    qCDebug(lcCryptoContainer) << objectName() << "createNewThumbnailAndReturnIdInternal"
                               << "New Thumbnail created with ID :" << id;
    return id;
}

bool CryptoContainer::incrementRefCountOfThumbnail(qlonglong thumbnailId) {
    return execStatement("UPDATE thumbnails set refCount = refCount + 1 where id = ?",
                         {{0, thumbnailId}}, logAs("incrementRefCountOfThumbnail"));
}

bool CryptoContainer::updateRefCountOfThumbnail(qint64 id, int count) {
    checkOpened();
    return execStatement(
        "UPDATE thumbnails SET refCount=:refCount WHERE id = :thumbnailId",
        {{":refCount", count}, {":thumbnailId", id}}, [this](const QSqlQuery& query) {
            qCCritical(lcCryptoContainer)
                << objectName() << "updateRefCountOfThumbnail"
                << "Failed to Exec query:" << query.lastQuery() << query.lastError().text();
        });
}

bool CryptoContainer::decrementRefCountOfThumbnailAndDeleteIfNeed(qlonglong id) {
    checkOpened();
    const FailureReport report = [this](const QSqlQuery& query) {
        qCCritical(lcCryptoContainer)
            << objectName() << "decrementRefCountOfThumbnailAndDeleteIfNeed"
            << "Failed to Exec query:" << query.lastQuery() << query.lastError().text();
    };
    QVariant count;
    if (!readValue("SELECT refCount from thumbnails WHERE id = ?", {{0, id}}, count, report)) {
        return false;
    }
    if (count.toInt() > 1) {
        return updateRefCountOfThumbnail(id, count.toInt() - 1);
    }
    // The last counted reference goes (a row left uncounted earlier, or one with no count at
    // all, reads 0 and goes no lower). Deleting a row that an inode still refers to would take
    // that inode, its names and its attributes with it through the cascade, so such a row stays,
    // uncounted, and only a row that no inode refers to is removed.
    bool removed = false;
    const bool ran = execStatement(
        "DELETE FROM thumbnails WHERE id = :id AND NOT EXISTS "
        "(SELECT 1 FROM iNodes WHERE iNodes.thumbnailId = thumbnails.id)",
        {{":id", id}}, report, [&removed](QSqlQuery& query) {
            removed = query.numRowsAffected() > 0;
            return true;
        });
    if (!ran) {
        return false;
    }
    if (removed) {
        return true;
    }
    return updateRefCountOfThumbnail(id, 0);
}

bool CryptoContainer::setExistingThumbnailInternal(quint64 iNodeId, qint64 thumbnailId) {
    checkOpened();
    qCDebug(lcCryptoContainer) << objectName() << "setExistingThumbnailInternal"
                               << "inodeId" << iNodeId << "thumbnailId" << thumbnailId;
    return execStatement("UPDATE iNodes SET thumbnailId = :thumbnailId  WHERE id = :id",
                         {{":thumbnailId", thumbnailId}, {":id", static_cast<qint64>(iNodeId)}},
                         logAs("setExistingThumbnailInternal")) &&
           incrementRefCountOfThumbnail(thumbnailId);
}

bool CryptoContainer::setNewThumbnailInternal(quint64 iNodeId, const QByteArray& data) {
    checkOpened();
    qint64 oldId = 0;
    QVariant old;
    if (readValue("SELECT thumbnailId from iNodes WHERE id = ?",
                  {{0, static_cast<qint64>(iNodeId)}}, old)) {
        oldId = old.toLongLong();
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
    return execStatement("UPDATE iNodes SET thumbnailId = NULL WHERE id = :iNodeId",
                         {{":iNodeId", static_cast<qint64>(iNodeId)}},
                         logAs("setNewThumbnailInternal"));
}

QByteArray CryptoContainer::getThumbnailInternal(quint64 iNodeId) {
    checkOpened();
    QVariant thumbnail;
    if (!readValue("SELECT thumbnails.thumbnail FROM iNodes LEFT OUTER JOIN thumbnails ON "
                   "iNodes.thumbnailid  = thumbnails.id WHERE iNodes.id = :id",
                   {{":id", static_cast<qint64>(iNodeId)}}, thumbnail)) {
        return QByteArray();
    }
    return thumbnail.toByteArray();
}

qint64 CryptoContainer::getThumbnailIdInternal(quint64 iNodeId) {
    checkOpened();
    QVariant id;
    if (!readValue("SELECT thumbnailId FROM iNodes WHERE id = ?",
                   {{0, static_cast<qint64>(iNodeId)}}, id)) {
        return 0;
    }
    return id.toLongLong();
}

bool CryptoContainer::setExtAttributeInternal(qint64 iNodeId, const QString& attribute,
                                              const QString& value) {
    checkOpened();
    QMutexLocker locker(&mutex_);
    return execStatement(
        "INSERT OR REPLACE INTO xAttr(iNodeId, Attribute, Value) VALUES(:iNodeId, :attribute, "
        ":value)",
        {{":iNodeId", iNodeId}, {":attribute", attribute}, {":value", value}},
        [&](const QSqlQuery& query) {
            qCDebug(lcCryptoContainer)
                << objectName() << "setExtAttributeInternal" << query.lastQuery()
                << "failed with error:" << query.lastError().text() << iNodeId << attribute
                << value;
        });
}

QString CryptoContainer::getExtAttributeInternal(qint64 iNodeId, const QString& attribute) {
    checkOpened();
    QMutexLocker locker(&mutex_);
    QVariant value;
    if (!readValue("SELECT value FROM xAttr WHERE iNodeId = :id AND Attribute = :attribute",
                   {{":id", iNodeId}, {":attribute", attribute}}, value)) {
        return QString();
    }
    return value.toString();
}

}  // namespace CoreApi
