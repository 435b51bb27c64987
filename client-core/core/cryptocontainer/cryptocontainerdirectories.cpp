#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSqlError>
#include <QSqlQuery>

#include "core/cryptocontainer/cryptocontainer.h"

namespace CoreApi {

namespace {

#define NUVARO_FILE_COLUMNS                                                                      \
    "SELECT Files.id, Files.fileName, Files.fileSize, Files.fileType, Files.dateTimeCreate, "    \
    "Files.iNode, Files.dirsId, iNodes.refCount, iNodes.thumbnailId,  (SELECT Value from xAttr " \
    "where xAttr.iNodeId=  Files.iNode and xAttr.Attribute = 'sourceID' ) initiator, (SELECT "   \
    "Value from xAttr where xAttr.iNodeId=  Files.iNode and xAttr.Attribute = 'messageID' ) "    \
    "messageId  FROM Files  INNER JOIN iNodes ON Files.iNode = iNodes.id  "

const char kFileLookup[] =
    NUVARO_FILE_COLUMNS "WHERE Files.dirsId = :dirsId AND Files.fileName = :fileName ";
const char kFileListingV2[] = NUVARO_FILE_COLUMNS "WHERE dirsId = ?";

#undef NUVARO_FILE_COLUMNS

const char kFileListing[] =
    "select Files.id, Files.fileName, Files.fileSize, Files.fileType,Files.dateTimeCreate, "
    "Files.iNode, Files.dirsId, iNodes.refCount, iNodes.thumbnailid from Files INNER JOIN iNodes "
    "ON Files.iNode = iNodes.id where dirsId = :dirId";
const char kDirListing[] = "select * from Dirs where parentDirId = :dirId";
const char kUnfinishedFiles[] =
    "select Dirs.path, Files.fileName from Files INNER JOIN Dirs ON Files.dirsId = Dirs.id "
    "where Files.fileSize = -1";

// Descendants of a moved directory: the old beginning is compared as text (never as a LIKE
// pattern) without regard to ASCII case, as the path column compares, and only it is replaced.
const char kMoveDescendants[] =
    "UPDATE Dirs SET path = :newPrefix || substr(path, length(:oldPrefix1) + 1) "
    "WHERE substr(path, 1, length(:oldPrefix2)) = :oldPrefix3 COLLATE NOCASE";

// One savepoint name serves every level: RELEASE and ROLLBACK TO act on the innermost one.
const char kSavepoint[] = "SAVEPOINT nuvaro_fs";
const char kRelease[] = "RELEASE nuvaro_fs";
const char kRollbackTo[] = "ROLLBACK TO nuvaro_fs";

QString parentOf(const QString& cleanedPath) {
    return QDir::cleanPath(cleanedPath + QStringLiteral("/.."));
}

bool isHidden(const QString& name) {
    return name.startsWith(QLatin1Char('.'));
}

FileInfo fileInfoFrom(const CryptoContainer::_InternalFileInfo& file) {
    FileInfo info;
    info.id = file.id;
    info.iNode = file.iNode;
    info.refCount = file.refCount;
    info.name = file.name;
    info.type = file.type;
    info.created = file.created;
    info.size = file.size;
    info.isFolder = false;
    bool ok = false;
    const qint64 initiator = file.initiator.toLongLong(&ok, 10);
    info.initiatorId = ok ? initiator : 0;
    info.messageId = file.messageId;
    info.hasThumbnail = file.hasThumbnail;
    return info;
}

FileInfo dirInfoFrom(const CryptoContainer::_InternalDirInfo& dir) {
    FileInfo info;
    info.id = static_cast<qint64>(dir.id);
    info.refCount = 1;
    info.name = dir.name;
    info.created = dir.created;
    info.isFolder = true;
    return info;
}

}  // namespace

// ---- Transactions and change signals ------------------------------------------------------

bool CryptoContainer::beginTransactionInternal() {
    if (!execStatement(kSavepoint, {}, logAs("beginTransactionInternal"))) {
        return false;
    }
    savepointMarks_.push_back(pendingSignals_.size());
    return true;
}

void CryptoContainer::keepBatchInCacheInternal(bool on) {
    // SQLite's pages are 4096 bytes; 1 is its own threshold (spill whenever the cache is full).
    static_assert(kStreamBatchBytes / 4096 * 5 / 4 == 5120, "keep the threshold in step");
    execStatement(on ? "PRAGMA cache_spill=5120" : "PRAGMA cache_spill=1", {},
                  logAs("keepBatchInCacheInternal"));
    // A cache smaller than the batch recycles its clean pages for the batch's new ones: the
    // table and index pages each row looks up would be read and decrypted again for every row.
    // -2000 is SQLite's default.
    execStatement(on ? "PRAGMA cache_size=5376" : "PRAGMA cache_size=-2000", {},
                  logAs("keepBatchInCacheInternal"));
}

bool CryptoContainer::commitTransactionInternal() {
    if (savepointMarks_.empty()) {
        return false;
    }
    if (!execStatement(kRelease, {}, logAs("commitTransactionInternal"))) {
        rollbackTransactionInternal();
        return false;
    }
    savepointMarks_.pop_back();
    if (savepointMarks_.empty()) {
        // Subscribers may start file-system operations of their own from a signal.
        std::vector<std::function<void()>> signalsToSend;
        signalsToSend.swap(pendingSignals_);
        for (const auto& emitter : signalsToSend) {
            emitter();
        }
    }
    return true;
}

void CryptoContainer::rollbackTransactionInternal() {
    if (savepointMarks_.empty()) {
        return;
    }
    for (const char* sql : {kRollbackTo, kRelease}) {
        execStatement(sql, {}, logAs("rollbackTransactionInternal"));
    }
    pendingSignals_.resize(savepointMarks_.back());
    savepointMarks_.pop_back();
}

bool CryptoContainer::inFileSystemTransaction(const std::function<bool()>& change) {
    if (!beginTransactionInternal()) {
        return false;
    }
    if (!change()) {
        rollbackTransactionInternal();
        return false;
    }
    return commitTransactionInternal();
}

void CryptoContainer::notify(std::function<void()> emitter) {
    if (savepointMarks_.empty()) {
        emitter();
    } else {
        pendingSignals_.push_back(std::move(emitter));
    }
}

void CryptoContainer::notifyFileSystemChanged(const QString& path) {
    notify([this, path]() { emit callbackFileSystemChanged(path); });
}

void CryptoContainer::notifyFileAdded(const QString& dir, const QString& fileName) {
    notify([this, dir, fileName]() { emit callbackFileAdded(dir, fileName); });
}

void CryptoContainer::notifyFileRemoved(const QString& dir, const QString& fileName) {
    notify([this, dir, fileName]() { emit callbackFileRemoved(dir, fileName); });
}

void CryptoContainer::notifyFileChanged(const QString& dir, const QString& fileName) {
    notify([this, dir, fileName]() { emit callbackFileChanged(dir, fileName); });
}

void CryptoContainer::notifyDirectoryAdded(const QString& dir, const QString& newDirName) {
    notify([this, dir, newDirName]() { emit callbackDirectoryAdded(dir, newDirName); });
}

// ---- Lookups --------------------------------------------------------------------------------

bool CryptoContainer::pathExistInternal(const QString& path, _InternalDirInfo& info) {
    checkOpened();
    info.path = QDir::cleanPath(path);
    info.name = QDir(info.path).dirName();
    QMutexLocker locker(&mutex_);
    return readRow("select * from Dirs where path = :path", {{":path", info.path}},
                   logAs("pathExistInternal"),
                   [this, &info](QSqlQuery& query) { return parseDirInfoInternal(query, info); });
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
    return readRow(kFileLookup,
                   {{":dirsId", static_cast<qint64>(dir.id)}, {":fileName", info.name}},
                   logAs("fileExistInternal"),
                   [this, &info](QSqlQuery& query) { return parseFileInfoInternal(query, info); });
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

qint64 CryptoContainer::storedChainSizeInternal(qint64 inode) {
    QSqlQuery* query =
        statement("SELECT ifnull(sum(length(chainData)), 0) FROM fileChains WHERE iNode = :inode");
    if (!query) {
        return -1;
    }
    FinishGuard finisher(query);
    query->bindValue(QStringLiteral(":inode"), inode);
    if (!query->exec() || !query->next()) {
        logFailure("storedChainSizeInternal", *query);
        return -1;
    }
    return query->value(0).toLongLong();
}

// ---- Listings -------------------------------------------------------------------------------

bool CryptoContainer::listDirectoryInternal(quint64 dirId, bool showHidden,
                                            QList<FileInfo>& entries) {
    QList<FileInfo> result;
    const Bindings byDir = {{":dirId", static_cast<qint64>(dirId)}};
    const bool listed =
        forEachRow(
            kFileListing, byDir, logAs("getFileInfos"),
            [&](QSqlQuery& query) {
                _InternalFileInfo file;
                if (!parseFileInfoInternal(query, file) || (!showHidden && isHidden(file.name))) {
                    return;
                }
                FileInfo info = fileInfoFrom(file);
                info.refCount = 1;
                info.initiatorId = 0;
                info.messageId = 0;
                info.hasThumbnail = false;
                result << info;
            }) &&
        forEachRow(kDirListing, byDir, logAs("getFileInfos"), [&](QSqlQuery& query) {
            _InternalDirInfo dir;
            if (!parseDirInfoInternal(query, dir) || (!showHidden && isHidden(dir.name))) {
                return;
            }
            result << dirInfoFrom(dir);
        });
    if (!listed) {
        return false;
    }
    entries = result;
    return true;
}

QList<FileInfo> CryptoContainer::getFileInfos(const QString& dirPath, bool showHidden) {
    _InternalDirInfo dir;
    if (!pathExistInternal(dirPath, dir)) {
        return {};
    }
    QList<FileInfo> entries;
    if (!listDirectoryInternal(dir.id, showHidden, entries)) {
        return {};
    }
    return entries;
}

QList<FileInfo> CryptoContainer::getFileInfosV2(const QString& dirPath) {
    _InternalDirInfo dir;
    if (!pathExistInternal(dirPath, dir)) {
        return {};
    }
    QList<FileInfo> entries;
    const bool listed = forEachRow(kFileListingV2, {{0, static_cast<qint64>(dir.id)}},
                                   logAs("getFileInfosV2"), [this, &entries](QSqlQuery& query) {
                                       _InternalFileInfo file;
                                       if (parseFileInfoInternal(query, file)) {
                                           entries << fileInfoFrom(file);
                                       }
                                   });
    if (!listed) {
        return {};
    }
    return entries;
}

FileInfo CryptoContainer::getFileInfo(const QString& filePath) {
    _InternalFileInfo file;
    if (fileExistInternal(filePath, file)) {
        return fileInfoFrom(file);
    }
    _InternalDirInfo dir;
    if (pathExistInternal(filePath, dir)) {
        return dirInfoFrom(dir);
    }
    return FileInfo();
}

// ---- Rows -----------------------------------------------------------------------------------

bool CryptoContainer::insertDirInternal(const _InternalDirInfo& info) {
    QMutexLocker locker(&mutex_);
    return execStatement("insert into Dirs(path,parentDirId) values(:path,:parentId)",
                         {{":path", info.path}, {":parentId", static_cast<qint64>(info.parentId)}},
                         [this](const QSqlQuery& query) {
                             qCDebug(lcCryptoContainer)
                                 << objectName() << "insertDirInternal"
                                 << "exec query" << query.lastQuery()
                                 << "Failed with error:" << query.lastError().text();
                         });
}

bool CryptoContainer::insertFileInternal(const _InternalFileInfo& info) {
    QMutexLocker locker(&mutex_);
    return execStatement(
        "insert into Files(fileName,dirsId,inode,fileSize,fileType) "
        "values(:name,:dirId,:inode,:size,:type)",
        {{":name", info.name},
         {":dirId", info.dirId},
         {":inode", info.iNode},
         {":size", info.size},
         {":type", info.type}},
        [this, &info](const QSqlQuery& query) {
            qCDebug(lcCryptoContainer) << objectName() << "insertFileInternal"
                                       << "exec query" << query.lastQuery()
                                       << "Failed with error:" << query.lastError().text()
                                       << "iNode:" << info.iNode << "dirId:" << info.dirId;
        });
}

bool CryptoContainer::deleteFileInternal(qint64 fileId) {
    QMutexLocker locker(&mutex_);
    return execStatement("DELETE FROM Files WHERE id = :id", {{":id", fileId}},
                         logAs("deleteFileInternal"));
}

// ---- Directories ----------------------------------------------------------------------------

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
    notifyFileSystemChanged(parent);
    notifyDirectoryAdded(parent, dirPath);
    return true;
}

bool CryptoContainer::moveDirectory(const QString& sourcePath, const QString& targetPath) {
    if (sourcePath.isEmpty() || targetPath.isEmpty()) {
        return false;
    }
    const QString source = QDir::cleanPath(sourcePath);
    const QString target = QDir::cleanPath(targetPath);
    const QString sourceParent = parentOf(source);
    const QString targetParent = parentOf(target);
    if (source == ROOT_DIR) {
        return false;
    }
    _InternalDirInfo sourceInfo;
    if (!pathExistInternal(source, sourceInfo)) {
        return false;
    }
    // A directory cannot go into its own subtree: the rewritten paths would name no real place.
    const QString underSource = lockKey(source) + QLatin1Char('/');
    if (lockKey(target).startsWith(underSource)) {
        return false;
    }
    {
        QMutexLocker locker(&mutex_);
        for (const auto& entry : readLocks_) {
            if (entry.first.startsWith(underSource)) {
                return false;
            }
        }
        for (const QString& key : qAsConst(writeLocks_)) {
            if (key.startsWith(underSource)) {
                return false;
            }
        }
    }
    _InternalFileInfo targetFile;
    if (fileExistInternal(target, targetFile)) {
        return false;
    }
    _InternalDirInfo targetParentInfo;
    if (!pathExistInternal(targetParent, targetParentInfo)) {
        return false;
    }
    _InternalDirInfo targetInfo;
    targetInfo.path = target;
    targetInfo.id = targetParentInfo.id;
    return inFileSystemTransaction([&]() {
        if (!moveDirectoryInternal(sourceInfo, targetInfo)) {
            return false;
        }
        notifyFileSystemChanged(targetParent);
        notifyFileSystemChanged(sourceParent);
        return true;
    });
}

bool CryptoContainer::moveDirectoryInternal(_InternalDirInfo& source, _InternalDirInfo& target) {
    const FailureReport report = [this](const QSqlQuery& query) {
        qCDebug(lcCryptoContainer) << objectName() << "error:" << query.lastError().text();
    };
    const QString oldPrefix = source.path + QLatin1Char('/');
    QMutexLocker locker(&mutex_);
    return execStatement("update Dirs set path = :path, parentDirId = :parentDirId where id = :id",
                         {{":path", target.path},
                          {":parentDirId", static_cast<qint64>(target.id)},
                          {":id", static_cast<qint64>(source.id)}},
                         report) &&
           execStatement(kMoveDescendants,
                         {{":newPrefix", target.path + QLatin1Char('/')},
                          {":oldPrefix1", oldPrefix},
                          {":oldPrefix2", oldPrefix},
                          {":oldPrefix3", oldPrefix}},
                         report);
}

bool CryptoContainer::removeDirectory(const QString& dirPath, bool force) {
    _InternalDirInfo dir;
    if (!pathExistInternal(dirPath, dir)) {
        return false;
    }
    return inFileSystemTransaction([&]() { return recursiveDeleteInternal(dir, force); });
}

bool CryptoContainer::recursiveDeleteInternal(const _InternalDirInfo& dir, bool force) {
    QList<FileInfo> entries;
    // A listing that fails must not pass for an empty directory: deleting the row would drop
    // its files without releasing their inodes.
    if (!listDirectoryInternal(dir.id, true, entries)) {
        return false;
    }
    if (!entries.isEmpty() && !force) {
        return false;
    }
    for (const FileInfo& entry : qAsConst(entries)) {
        const QString child = QDir::cleanPath(dir.path + QLatin1Char('/') + entry.name);
        if (entry.isFolder) {
            _InternalDirInfo subdir;
            if (!pathExistInternal(child, subdir) || !recursiveDeleteInternal(subdir, force)) {
                return false;
            }
        } else if (!removeFileInternal(child)) {
            return false;
        }
    }
    const QString path = QDir::cleanPath(dir.path);
    if (path == ROOT_DIR) {
        notifyFileSystemChanged(ROOT_DIR);
        return true;
    }
    if (!deleteDirectoryInternal(static_cast<qint64>(dir.id))) {
        return false;
    }
    notifyFileSystemChanged(parentOf(path));
    return true;
}

// ---- Files ----------------------------------------------------------------------------------

bool CryptoContainer::removeFile(const QString& filePath) {
    return inFileSystemTransaction([&]() { return removeFileInternal(filePath); });
}

bool CryptoContainer::removeFileOnceClosed(const QString& filePath) {
    return inFileSystemTransaction([&]() {
        const QString key = lockKey(filePath);
        {
            QMutexLocker locker(&mutex_);
            if (writeLocks_.contains(key) || readLocks_.find(key) == readLocks_.end()) {
                locker.unlock();
                return removeFileInternal(filePath);
            }
        }
        _InternalFileInfo file;
        if (!fileExistInternal(filePath, file)) {
            return false;
        }
        QMutexLocker locker(&mutex_);
        // Unfinished to a reopen, it goes there should the program end while it is read.
        if (!execStatement("update Files set fileSize = -1 where id = :id", {{":id", file.id}},
                           logAs("removeFileOnceClosed"))) {
            return false;
        }
        removeOnceClosed_.insert(key);
        // Its last reader may have closed it meanwhile.
        if (readLocks_.find(key) == readLocks_.end()) {
            removeOnceClosed_.remove(key);
            locker.unlock();
            return removeFileInternal(filePath);
        }
        return true;
    });
}

bool CryptoContainer::removeFileInternal(const QString& path) {
    if (fileIsLockedForWrite(path) || fileIsLockedForRead(path)) {
        return false;
    }
    _InternalFileInfo file;
    if (!fileExistInternal(path, file)) {
        return false;
    }
    if (!inodeRefsCountDecInternal(file.iNode)) {
        return false;
    }
    if (!deleteFileInternal(file.id)) {
        return false;
    }
    notifyFileSystemChanged(file.dirPath);
    notifyFileRemoved(file.dirPath, path);
    return true;
}

void CryptoContainer::removeUnfinishedFilesInternal() {
    QStringList paths;
    forEachRow(kUnfinishedFiles, {}, logAs("removeUnfinishedFilesInternal"),
               [&paths](QSqlQuery& query) {
                   paths << QDir::cleanPath(query.value(0).toString() + QLatin1Char('/') +
                                            query.value(1).toString());
               });
    // Such a file can never be read, and it keeps its name taken and its blocks stored: a
    // download stored again after a crash would get another name.
    for (const QString& path : qAsConst(paths)) {
        if (fileIsLockedForWrite(path) || fileIsLockedForRead(path)) {
            continue;
        }
        if (!inFileSystemTransaction([&]() { return removeFileInternal(path); })) {
            qCWarning(lcCryptoContainer) << objectName() << "unfinished file stays:" << path;
        }
    }
}

bool CryptoContainer::makeHardLink(const QString& sourceFileName, const QString& targetFileName) {
    return inFileSystemTransaction(
        [&]() { return makeHardLinkInternal(sourceFileName, targetFileName); });
}

bool CryptoContainer::makeHardLinkInternal(const QString& source, const QString& target) {
    const QString targetPath = QDir::cleanPath(target);
    const QString name = QFileInfo(targetPath).fileName();
    const QString targetParent = parentOf(targetPath);
    _InternalFileInfo sourceFile;
    if (!fileExistInternal(source, sourceFile)) {
        return false;
    }
    _InternalDirInfo dir;
    if (pathExistInternal(targetPath, dir)) {
        return false;
    }
    if (!pathExistInternal(targetParent, dir)) {
        return false;
    }
    _InternalFileInfo link;
    link.name = name;
    link.dirId = static_cast<qint64>(dir.id);
    link.iNode = sourceFile.iNode;
    link.size = sourceFile.size;
    link.type = sourceFile.type;
    if (!insertFileInternal(link) || !inodeRefsCountIncInternal(sourceFile.iNode)) {
        return false;
    }
    notifyFileSystemChanged(targetParent);
    notifyFileAdded(targetParent, name);
    return true;
}

bool CryptoContainer::moveFile(const QString& sourceFile, const QString& targetFile) {
    if (sourceFile.isEmpty() || targetFile.isEmpty()) {
        return false;
    }
    _InternalFileInfo file;
    if (!fileExistInternal(sourceFile, file)) {
        return false;
    }
    if (fileIsLockedForWrite(file.path) || fileIsLockedForRead(file.path)) {
        return false;
    }
    const QString target = QDir::cleanPath(targetFile);
    const QString name = QFileInfo(target).fileName();
    const QString targetParent = parentOf(target);
    _InternalDirInfo dir;
    if (pathExistInternal(target, dir)) {
        return false;
    }
    if (!pathExistInternal(targetParent, dir)) {
        return false;
    }
    // Directory and name change in one statement: a move is refused only when the new name is
    // taken in the target directory, not when the old one is.
    const bool moved = inFileSystemTransaction([&]() {
        return execStatement(
            "UPDATE files SET dirsId=:dirsId, fileName=:fileName WHERE id=:fileId",
            {{":dirsId", static_cast<qint64>(dir.id)}, {":fileName", name}, {":fileId", file.id}},
            [this](const QSqlQuery& query) {
                qCDebug(lcCryptoContainer)
                    << objectName() << "moveFile failed:" << query.lastError().text();
            });
    });
    if (!moved) {
        return false;
    }
    notifyFileSystemChanged(targetParent);
    notifyFileSystemChanged(file.dirPath);
    notifyFileAdded(targetParent, name);
    notifyFileRemoved(file.dirPath, file.name);
    return true;
}

}  // namespace CoreApi
