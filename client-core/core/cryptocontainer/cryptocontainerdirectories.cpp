#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSqlError>
#include <QSqlQuery>

#include "core/cryptocontainer/cryptocontainer.h"

namespace CoreApi {

namespace {

const char kFileLookup[] =
    "SELECT Files.id, Files.fileName, Files.fileSize, Files.fileType, Files.dateTimeCreate, "
    "Files.iNode, Files.dirsId, iNodes.refCount, iNodes.thumbnailId,  (SELECT Value from xAttr "
    "where xAttr.iNodeId=  Files.iNode and xAttr.Attribute = 'sourceID' ) initiator, (SELECT "
    "Value from xAttr where xAttr.iNodeId=  Files.iNode and xAttr.Attribute = 'messageID' ) "
    "messageId  FROM Files  INNER JOIN iNodes ON Files.iNode = iNodes.id  WHERE Files.dirsId = "
    ":dirsId AND Files.fileName = :fileName ";

QString parentOf(const QString& cleanedPath) {
    return QDir::cleanPath(cleanedPath + QStringLiteral("/.."));
}

}  // namespace

bool CryptoContainer::pathExistInternal(const QString& path, _InternalDirInfo& info) {
    checkOpened();
    info.path = QDir::cleanPath(path);
    info.name = QDir(info.path).dirName();
    QMutexLocker locker(&mutex_);
    QSqlQuery* query = statement("select * from Dirs where path = :path");
    if (!query) {
        return false;
    }
    FinishGuard finisher(query);
    query->bindValue(QStringLiteral(":path"), info.path);
    if (!query->exec()) {
        logFailure("pathExistInternal", *query);
        return false;
    }
    if (!query->next()) {
        return false;
    }
    return parseDirInfoInternal(*query, info);
}

bool CryptoContainer::fileExistInternal(const QString& path, _InternalFileInfo& info) {
    checkOpened();
    info.path = QDir::cleanPath(path);
    info.name = QFileInfo(info.path).fileName();
    info.dirPath = parentOf(info.path);
    _InternalDirInfo dir;
    if (!pathExistInternal(info.dirPath, dir)) {
        return false;
    }
    QMutexLocker locker(&mutex_);
    QSqlQuery* query = statement(kFileLookup);
    if (!query) {
        return false;
    }
    FinishGuard finisher(query);
    query->bindValue(QStringLiteral(":dirsId"), static_cast<qint64>(dir.id));
    query->bindValue(QStringLiteral(":fileName"), info.name);
    if (!query->exec()) {
        logFailure("fileExistInternal", *query);
        return false;
    }
    if (!query->next()) {
        return false;
    }
    return parseFileInfoInternal(*query, info);
}

bool CryptoContainer::insertDirInternal(const _InternalDirInfo& info) {
    QMutexLocker locker(&mutex_);
    QSqlQuery* query = statement("insert into Dirs(path,parentDirId) values(:path,:parentId)");
    if (!query) {
        return false;
    }
    FinishGuard finisher(query);
    query->bindValue(QStringLiteral(":path"), info.path);
    query->bindValue(QStringLiteral(":parentId"), static_cast<qint64>(info.parentId));
    if (!query->exec()) {
        qCDebug(lcCryptoContainer) << objectName() << "insertDirInternal"
                                   << "exec query" << query->lastQuery()
                                   << "Failed with error:" << query->lastError().text();
        return false;
    }
    return true;
}

bool CryptoContainer::insertFileInternal(const _InternalFileInfo& info) {
    QMutexLocker locker(&mutex_);
    QSqlQuery* query = statement(
        "insert into Files(fileName,dirsId,inode,fileSize,fileType) "
        "values(:name,:dirId,:inode,:size,:type)");
    if (!query) {
        return false;
    }
    FinishGuard finisher(query);
    query->bindValue(QStringLiteral(":name"), info.name);
    query->bindValue(QStringLiteral(":dirId"), info.dirId);
    query->bindValue(QStringLiteral(":inode"), info.iNode);
    query->bindValue(QStringLiteral(":size"), info.size);
    query->bindValue(QStringLiteral(":type"), info.type);
    if (!query->exec()) {
        qCDebug(lcCryptoContainer) << objectName() << "insertFileInternal"
                                   << "exec query" << query->lastQuery()
                                   << "Failed with error:" << query->lastError().text()
                                   << "iNode:" << info.iNode << "dirId:" << info.dirId;
        return false;
    }
    return true;
}

bool CryptoContainer::createDirectory(const QString& dirPath) {
    const QString path = QDir::cleanPath(dirPath);
    const QString parent = parentOf(path);
    _InternalDirInfo info;
    info.path = path;
    info.parentId = 0;
    if (path != ROOT_DIR) {
        _InternalDirInfo parentInfo;
        if (!pathExistInternal(parent, parentInfo)) {
            return false;
        }
        info.parentId = parentInfo.id;
    }
    _InternalFileInfo file;
    if (fileExistInternal(path, file)) {
        return false;
    }
    if (!insertDirInternal(info)) {
        return false;
    }
    emit callbackFileSystemChanged(parent);
    emit callbackDirectoryAdded(parent, dirPath);
    return true;
}

bool CryptoContainer::pathExist(const QString& dirPath) {
    _InternalDirInfo info;
    return pathExistInternal(dirPath, info);
}

bool CryptoContainer::fileExist(const QString& filePath) {
    _InternalFileInfo info;
    return fileExistInternal(filePath, info);
}

FileInt64Result CryptoContainer::getFileSize(const QString& filePath) {
    if (filePath.isEmpty()) {
        return {FileResult::UnknownError, 0};
    }
    _InternalFileInfo info;
    if (!fileExistInternal(filePath, info)) {
        return {FileResult::FileNotExist, 0};
    }
    return {FileResult::Ok, info.size};
}

FileStringResult CryptoContainer::getFileType(const QString& filePath) {
    if (filePath.isEmpty()) {
        return {FileResult::UnknownError, QString()};
    }
    _InternalFileInfo info;
    if (!fileExistInternal(filePath, info)) {
        return {FileResult::FileNotExist, QString()};
    }
    return {FileResult::Ok, info.type};
}

// The listings, links, moves and removals of files and directories are not part of this
// library yet; until they are, they report failure and change nothing.

FileInfo CryptoContainer::getFileInfo(const QString& filePath) {
    Q_UNUSED(filePath);
    return FileInfo();
}

QList<FileInfo> CryptoContainer::getFileInfos(const QString& dirPath, bool showHidden) {
    Q_UNUSED(dirPath);
    Q_UNUSED(showHidden);
    return {};
}

QList<FileInfo> CryptoContainer::getFileInfosV2(const QString& dirPath) {
    Q_UNUSED(dirPath);
    return {};
}

bool CryptoContainer::removeDirectory(const QString& dirPath, bool force) {
    Q_UNUSED(dirPath);
    Q_UNUSED(force);
    return false;
}

bool CryptoContainer::removeFile(const QString& filePath) {
    Q_UNUSED(filePath);
    return false;
}

bool CryptoContainer::makeHardLink(const QString& sourceFileName, const QString& targetFileName) {
    Q_UNUSED(sourceFileName);
    Q_UNUSED(targetFileName);
    return false;
}

bool CryptoContainer::moveFile(const QString& sourceFile, const QString& targetFile) {
    Q_UNUSED(sourceFile);
    Q_UNUSED(targetFile);
    return false;
}

bool CryptoContainer::moveDirectory(const QString& sourcePath, const QString& targetPath) {
    Q_UNUSED(sourcePath);
    Q_UNUSED(targetPath);
    return false;
}

}  // namespace CoreApi
