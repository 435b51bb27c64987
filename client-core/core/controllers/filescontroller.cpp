#include "core/controllers/filescontroller.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

#include "core/api/messages/types/mimetypes.h"
#include "core/utils/corethreadpool.h"
#include "core/cryptocontainer/filesysteminterface.h"
#include "core/models/usermessagesmodelinterface.h"

namespace CoreApi {

namespace {

// dir + "/" + name, without a doubled separator when dir is the root or ends in "/".
QString joinPath(const QString& dir, const QString& name) {
    return dir.endsWith(QLatin1Char('/')) ? dir + name : dir + QLatin1Char('/') + name;
}

// The container announces a new file before its data is written, with size -1; an unknown
// size counts as nothing so the total never drifts.
qint64 countedSize(const FileInfo& info) {
    return qMax<qint64>(0, info.size);
}

}  // namespace

void FilesGeneratedInterface::registerMetaTypes() {
    qRegisterMetaType<CoreApi::Int64ListResult>("CoreApi::Int64ListResult");
    qRegisterMetaType<int>("CoreApi::FileListSelectType");
    qRegisterMetaType<int>("CoreApi::FileListSortType");
    qRegisterMetaType<CoreApi::FileInfo>("CoreApi::FileInfo");
    qRegisterMetaType<CoreApi::FileInt64Result>("CoreApi::FileInt64Result");
    qRegisterMetaType<CoreApi::FileStringResult>("CoreApi::FileStringResult");
    qRegisterMetaType<CoreApi::MessageForwardResult>("CoreApi::MessageForwardResult");
    qRegisterMetaType<QList<CoreApi::MessageForwardResult>>("QList<CoreApi::MessageForwardResult>");
}

QString FilesGeneratedInterface::convertUrlToFileName(const QString& url) {
    return QString::fromLatin1(url.toUtf8().toHex());
}

FilesController::FilesController(const std::shared_ptr<CoreThread>& thread,
                                 const std::shared_ptr<FileSystemInterface>& fileSystem,
                                 const std::shared_ptr<UserMessagesModelInterface>& messagesModel)
    : FilesGeneratedInterface(true),
      fileSystem_(fileSystem),
      messagesModel_(messagesModel),
      currentPath_(QStringLiteral("/")) {
    if (thread) {
        moveToThread(thread.get());
    }
}

FilesController::~FilesController() = default;

bool FilesController::doInitialize() {
    if (!fileSystem_) {
        return false;
    }
    FileSystemInterface* fs = fileSystem_.get();
    connections_ << connect(fs, &FileSystemInterface::callbackFileSystemChanged, this,
                            &FilesController::onCallbackFileSystemChanged)
                 << connect(fs, &FileSystemInterface::callbackFileAdded, this,
                            &FilesController::onCallbackFileAdded)
                 << connect(fs, &FileSystemInterface::callbackFileRemoved, this,
                            &FilesController::onCallbackFileRemoved)
                 << connect(fs, &FileSystemInterface::callbackDirectoryAdded, this,
                            &FilesController::onCallbackDirectoryAdded)
                 << connect(fs, &FileSystemInterface::callbackDirectoryRemoved, this,
                            &FilesController::onCallbackDirectoryRemoved)
                 << connect(fs, &FileSystemInterface::callbackFileChanged, this,
                            &FilesController::onCallbackFileChanged);
    return FilesGeneratedInterface::doInitialize();
}

void FilesController::doDeinitialize() {
    currentPath_.clear();
    FilesGeneratedInterface::doDeinitialize();
}

QString FilesController::resolve(const QString& path) const {
    if (path.startsWith(QLatin1Char('/'))) {
        return path;
    }
    return joinPath(currentPath_, path);
}

bool FilesController::passes(const FileInfo& info) const {
    if (!filter_.isEmpty() && info.name.indexOf(filter_, 0, Qt::CaseInsensitive) == -1) {
        return false;
    }
    switch (selectType_) {
        case 1:
            return info.type.startsWith(QLatin1String("image/"));
        case 2:
            return info.type == QLatin1String(MIMETYPE_VOICE);
        case 3:
            return info.type.startsWith(QLatin1String("audio/")) ||
                   info.type.startsWith(QLatin1String("video/"));
        default:
            return true;
    }
}

std::shared_ptr<FileGeneratedInterface> FilesController::getFile(const QString& path) {
    return std::shared_ptr<FileGeneratedInterface>(fileSystem_->getFileDescriptor(resolve(path)));
}

bool FilesController::setCurrentPath(const QString& path) {
    const bool exists = fileSystem_->pathExist(path);
    if (exists) {
        currentPath_ = QDir::cleanPath(path);
    }
    return exists;
}

QString FilesController::getCurrentPath() {
    return currentPath_;
}

QList<FileInfo> FilesController::getFilesList(bool showHidden) {
    return fileSystem_->getFileInfos(currentPath_, showHidden);
}

bool FilesController::createDirectory(const QString& dirName) {
    return !dirName.isEmpty() && fileSystem_->createDirectory(resolve(dirName));
}

bool FilesController::removeDirectory(const QString& dirName, bool force) {
    return !dirName.isEmpty() && fileSystem_->removeDirectory(resolve(dirName), force);
}

bool FilesController::removeFile(const QString& fileName) {
    return !fileName.isEmpty() && fileSystem_->removeFile(resolve(fileName));
}

bool FilesController::fileExist(const QString& fileName) {
    return !fileName.isEmpty() && fileSystem_->fileExist(resolve(fileName));
}

bool FilesController::pathExist(const QString& dirPath) {
    return !dirPath.isEmpty() && fileSystem_->pathExist(resolve(dirPath));
}

bool FilesController::moveFile(const QString& sourceFile, const QString& targetFile) {
    return !sourceFile.isEmpty() && !targetFile.isEmpty() &&
           fileSystem_->moveFile(resolve(sourceFile), resolve(targetFile));
}

bool FilesController::moveDirectory(const QString& sourceDir, const QString& targetDir) {
    return !sourceDir.isEmpty() && !targetDir.isEmpty() &&
           fileSystem_->moveDirectory(resolve(sourceDir), resolve(targetDir));
}

FileInt64Result FilesController::getFileSize(const QString& fileName) {
    return fileSystem_->getFileSize(resolve(fileName));
}

FileStringResult FilesController::getFileType(const QString& fileName) {
    return fileSystem_->getFileType(resolve(fileName));
}

QByteArray FilesController::getThumbnail(const QString& filePath) {
    return fileSystem_->getThumbnail(resolve(filePath));
}

bool FilesController::setThumbnail(const QString& filePath, const QByteArray& thumbnail) {
    return fileSystem_->setThumbnail(resolve(filePath), thumbnail);
}

bool FilesController::makeHardLink(const QString& sourceFileName, const QString& targetFileName) {
    return !sourceFileName.isEmpty() && !targetFileName.isEmpty() &&
           fileSystem_->makeHardLink(resolve(sourceFileName), resolve(targetFileName));
}

Int64ListResult FilesController::getFilesIdsList(const QString& path, const QString& filter,
                                                 FileListSelectType selectType,
                                                 FileListSortType sortType) {
    Int64ListResult result;
    if (!fileSystem_->pathExist(path)) {
        totalSize_ = -1;
        result.result = 1;
        return result;
    }
    currentPath_ = QDir::cleanPath(path);
    filter_ = filter;
    selectType_ = selectType;
    totalSize_ = 0;
    records_.clear();
    idsByName_.clear();

    for (const FileInfo& info : fileSystem_->getFileInfosV2(currentPath_)) {
        if (!passes(info)) {
            continue;
        }
        records_.insert(info.id, info);
        idsByName_.insert(info.name, info.id);
        totalSize_ += countedSize(info);
        result.value.append(info.id);
    }

    QList<qint64>& ids = result.value;
    const auto sortBy = [&](auto greater) {
        std::sort(ids.begin(), ids.end(), [&](qint64 a, qint64 b) {
            return greater(records_.value(a), records_.value(b));
        });
    };
    switch (sortType) {
        case 0:
            sortBy([](const FileInfo& a, const FileInfo& b) {
                return a.name.toLower() > b.name.toLower();
            });
            break;
        case 1:
            sortBy([](const FileInfo& a, const FileInfo& b) { return a.type > b.type; });
            break;
        case 2:
            sortBy([](const FileInfo& a, const FileInfo& b) { return a.size > b.size; });
            break;
        case 3:
            sortBy([](const FileInfo& a, const FileInfo& b) { return a.created > b.created; });
            break;
        default:
            break;
    }
    return result;
}

FileInfo FilesController::getFileInfoById(qint64 id) {
    return records_.value(id);
}

QByteArray FilesController::getThumbnailById(qint64 id) {
    const auto it = records_.constFind(id);
    if (it == records_.constEnd()) {
        return QByteArray();
    }
    return fileSystem_->getThumbnail(joinPath(currentPath_, it->name));
}

MessageForwardResult FilesController::forwardFile(qint64 fileId, qint64 toChatId) {
    const auto it = records_.constFind(fileId);
    if (it == records_.constEnd() || !messagesModel_) {
        return MessageForwardResult::FileUnavailable;
    }
    const auto result = messagesModel_->forwardFile(joinPath(currentPath_, it->name), toChatId);
    return result == UserMessagesModelInterface::Success ? MessageForwardResult::Forwarded
                                                         : MessageForwardResult::FileUnavailable;
}

QList<MessageForwardResult> FilesController::forwardFiles(QList<qint64> filesIds,
                                                          QList<qint64> toChatIds) {
    QList<MessageForwardResult> results;
    for (const qint64 chatId : qAsConst(toChatIds)) {
        for (const qint64 fileId : qAsConst(filesIds)) {
            results.append(forwardFile(fileId, chatId));
        }
    }
    return results;
}

qint64 FilesController::getFileListSize(const QString& path, const QString& filter,
                                        FileListSelectType selectType) {
    if (path == currentPath_ && filter == filter_ && selectType == selectType_) {
        return totalSize_;
    }
    getFilesIdsList(path, filter, selectType, 0);
    return totalSize_;
}

void FilesController::onCallbackFileSystemChanged(QString path) {
    if (path == currentPath_) {
        emit callbackFileListChanged(path);
    }
}

void FilesController::onCallbackFileAdded(QString dir, QString fileName) {
    if (dir != currentPath_) {
        return;
    }
    const QString name = QFileInfo(fileName).fileName();
    const FileInfo info = fileSystem_->getFileInfo(joinPath(dir, fileName));
    if (!passes(info)) {
        return;
    }
    totalSize_ += countedSize(info);
    records_.insert(info.id, info);
    idsByName_.insert(name, info.id);
    emit callbackFileWithIdInserted(info.id);
}

void FilesController::onCallbackFileRemoved(QString dir, QString fileName) {
    if (dir != currentPath_) {
        return;
    }
    const QString name = QFileInfo(fileName).fileName();
    const auto it = idsByName_.constFind(name);
    if (it == idsByName_.constEnd()) {
        return;
    }
    const qint64 id = it.value();
    // Emitted first so that a directly connected slot can still read the record.
    emit callbackFileWithIdRemoved(id);
    // A slot may have listed again meanwhile; only a record still cached is dropped.
    if (idsByName_.value(name, -1) != id || !records_.contains(id)) {
        return;
    }
    totalSize_ -= countedSize(records_.value(id));
    idsByName_.remove(name);
    records_.remove(id);
}

void FilesController::onCallbackFileChanged(QString dir, QString fileName) {
    if (dir != currentPath_) {
        return;
    }
    const QString name = QFileInfo(fileName).fileName();
    const auto it = idsByName_.constFind(name);
    if (it == idsByName_.constEnd()) {
        return;
    }
    const qint64 id = it.value();
    // A file written after it was announced has its size and sender only now.
    const FileInfo info = fileSystem_->getFileInfo(joinPath(dir, name));
    if (info.id == id) {
        totalSize_ += countedSize(info) - countedSize(records_.value(id));
        records_.insert(id, info);
    }
    emit callbackFileWithIdChanged(id, true);
}

// Listings hold files only, so directory events change nothing.
void FilesController::onCallbackDirectoryAdded(QString, QString) {}

void FilesController::onCallbackDirectoryRemoved(QString, QString) {}

}  // namespace CoreApi
