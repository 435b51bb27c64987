/*
 * Serves file entities from a bounded cache and passes listing, thumbnail and removal requests to
 * the core's files facade. Requests go through onFilesThread, so the answer delegate is invoked
 * from the facade's thread, or at once on the caller's thread when there is no facade. Insert and
 * change events run the other way: the record is read on the facade's thread, posted to the GUI
 * thread by value, mapped into the cached entity and then announced by a signal. The cache has no
 * lock, so it belongs to the GUI thread.
 */
#include "repositories/filerepository.h"

#include <QDir>
#include <QLoggingCategory>
#include <QThread>
#include <algorithm>

#include "core/utils/logger.h"
#include "core/utils/postcall.h"
#include "repositories/mapper.h"

Q_LOGGING_CATEGORY(lcFileRepository, "app.fileRepository", QtWarningMsg)

namespace {

// Entities are inserted at cost 1, so this is the number of files the cache keeps before it evicts
// the least recently used.
constexpr int kCacheSize = 1000;
// The filtered listing is always ordered by time.
constexpr CoreApi::FileListSortType kSortByDateTime = 3;

// The facade takes plain paths, so the scheme is dropped and percent escapes are decoded:
// "container:/.chats/7/a%20b" becomes "/.chats/7/a b".
QString folderPathOf(const QUrl& directory) {
    return directory.path(QUrl::FullyDecoded);
}

}  // namespace

FileRepository::FileRepository(std::shared_ptr<CoreApi::ApiGeneratedInterface> api, QObject* parent)
    : IFileRepository(parent), api_(api) {
    // Queued signal connections can only copy this argument type once it is registered under the
    // name the signals use.
    qRegisterMetaType<QSharedPointer<FileInfo>>("QSharedPointer<FileInfo>");
    // Replaces the name set by the base class; it also labels the calls posted to other threads.
    setObjectName(QStringLiteral("FileRepository"));
    makeConnections();
    cache_.setMaxCost(kCacheSize);
}

FileRepository::~FileRepository() = default;

QString FileRepository::getContainerFSScheme() {
    return QStringLiteral("container");
}

QUrl FileRepository::makeContainerChatDirectory(qint64 chatId) {
    QUrl url;
    url.setScheme(getContainerFSScheme());
    url.setPath(QStringLiteral("/.chats/") + QString::number(chatId), QUrl::DecodedMode);
    return url;
}

QString FileRepository::filePathIn(const QString& folderPath, const QString& name) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains(QLatin1Char('/'))) {
        return QString();
    }
    // cleanPath drops a trailing slash and resolves dot segments, so the folder and the joined
    // path are compared in the same form.
    const QString folder = QDir::cleanPath(folderPath);
    const QString path = QDir::cleanPath(folder + QLatin1Char('/') + name);
    // The prefix ends in a slash so that "/.chats/70/a" does not count as inside "/.chats/7". The
    // root folder already ends in one; a second would give "//", which "/a" does not start with.
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    return path.startsWith(prefix) && path.size() > prefix.size() ? path : QString();
}

QSharedPointer<FileInfo> FileRepository::getFileInfoById(qint64 id) {
    if (id == 0) {
        qCCritical(lcFileRepository)
            << "virtual QSharedPointer<FileInfo> FileRepository::getFileInfoById(qint64)"
            << "Invalid request";
        return {};
    }
    if (QSharedPointer<FileInfo> file = findFile(id)) {
        return file;
    }
    // A miss yields an entity that knows only its id; nothing is fetched here. It is cached at
    // once, so a record that arrives later fills the same object while it stays cached.
    return addFile(new FileInfo(id));
}

void FileRepository::clearCache() {
    // Drops only the cache's references: an entity still held elsewhere lives on, but the next
    // lookup of its id creates a new one.
    cache_.clear();
}

QString FileRepository::registerImageDescriptor(const ImageDescriptor& descriptor) {
    imageDescriptors_.insert(descriptor.key, descriptor);
    return descriptor.key;
}

void FileRepository::unregisterImageDescriptor(const QString& key) {
    imageDescriptors_.remove(key);
}

ImageDescriptor FileRepository::getImageDescriptor(const QString& key) const {
    return imageDescriptors_.value(key);
}

// The id is handed back with the bytes so the receiver can match the answer to its request.
// Without a facade the bytes are empty.
void FileRepository::requestFileThumbnail(qint64 fileId,
                                          Delegate<qint64, QByteArray> answer) const {
    onFilesThread([fileId, answer](const std::shared_ptr<Files>& files) {
        answer.callOnce(fileId, files ? files->getThumbnailById(fileId) : QByteArray());
    });
}

void FileRepository::requestFileInfoList(const QUrl& directory,
                                         CoreApi::FileListSelectType selectType,
                                         CoreApi::FileListSortType sortType, Qt::SortOrder order,
                                         FileInfoListAnswer answer) const {
    // The listing and the record of each listed id are read in one run on the facade's thread, so
    // a large folder occupies that thread until its last record is read. A failed listing gives an
    // empty list of records, which the receiver cannot tell from an empty folder.
    onFilesThread([=](const std::shared_ptr<Files>& files) {
        QList<CoreApi::FileInfo> records;
        if (files) {
            for (const qint64 id : listIds(files.get(), directory, selectType, sortType, order)) {
                records.append(fetchFileInfoData_nonGUI(id, files));
            }
        }
        answer.callOnce(directory, selectType, sortType, order, records);
    });
}

void FileRepository::requestSortedFileInfoIdList(const QUrl& directory,
                                                 CoreApi::FileListSelectType selectType,
                                                 CoreApi::FileListSortType sortType,
                                                 Qt::SortOrder order,
                                                 SortedIdListAnswer answer) const {
    onFilesThread([=](const std::shared_ptr<Files>& files) {
        answer.callOnce(
            directory, selectType, sortType, order,
            files ? listIds(files.get(), directory, selectType, sortType, order) : QList<qint64>());
    });
}

void FileRepository::requestFilteredFileInfoIdList(const QUrl& directory,
                                                   CoreApi::FileListSelectType selectType,
                                                   const QString& filter,
                                                   FilteredIdListAnswer answer) const {
    onFilesThread([=](const std::shared_ptr<Files>& files) {
        QList<qint64> ids;
        if (files) {
            // Unlike listIds, this passes the filter on and keeps the facade's order, since the
            // request carries no sort order.
            const CoreApi::Int64ListResult listed = files->getFilesIdsList(
                folderPathOf(directory), filter, selectType, kSortByDateTime);
            if (listed.result == 0) {
                ids = listed.value;
            }
        }
        answer.callOnce(directory, selectType, filter, ids);
    });
}

void FileRepository::requestRemoveFiles(const QUrl& directory, const QList<qint64>& fileIds) const {
    if (!hasFiles()) {
        return;
    }
    const QString folder = folderPathOf(directory);
    onFilesThread([folder, fileIds](const std::shared_ptr<Files>& files) {
        if (!files) {
            return;
        }
        for (const qint64 id : fileIds) {
            // The file's name is looked up here because the caller passes only ids; an id whose
            // record has no name is skipped and the loop goes on with the rest.
            const CoreApi::FileInfo record = files->getFileInfoById(id);
            if (record.name.isEmpty()) {
                continue;
            }
            // Names of received files come from peers: only a plain name inside the folder.
            const QString path = filePathIn(folder, record.name);
            if (path.isEmpty()) {
                qCWarning(lcFileRepository)
                    << "requestRemoveFiles: not a plain file name, fileId" << id;
                continue;
            }
            files->removeFile(path);
        }
    });
}

// ---- Core events -------------------------------------------------------------------------------

void FileRepository::onCallbackFileWithIdRemoved(qlonglong fileId) {
    if (fileId == 0) {
        NUVARO_DCHECK(false, "Invalid fileInfoId");
        return;
    }
    // The cached entity is passed on and stays cached. If the id was not cached, listeners get a
    // new entity that carries nothing but the id.
    emit fileRemoved(getFileInfoById(fileId));
}

void FileRepository::onCallbackFileWithIdInserted_nonGUI(qlonglong fileId) {
    applyFreshRecord_nonGUI(fileId,
                            [this](const QSharedPointer<FileInfo>& file) { emit fileAdded(file); });
}

void FileRepository::onCallbackFileWithIdChanged_nonGUI(qlonglong fileId, bool dirtySort) {
    applyFreshRecord_nonGUI(fileId, [this, dirtySort](const QSharedPointer<FileInfo>& file) {
        // The data change is announced first, so a listener that sorts again on sortInvalidated
        // already sees the new values.
        emit fileInfoDataChanged(file);
        if (dirtySort) {
            emit sortInvalidated();
        }
    });
}

// ---- Internals ---------------------------------------------------------------------------------

QSharedPointer<FileInfo> FileRepository::findFile(qint64 id) const {
    // A lookup also marks the entry as recently used, which delays its eviction.
    QSharedPointer<FileInfo>* found = cache_.object(id);
    return found ? *found : QSharedPointer<FileInfo>();
}

QSharedPointer<FileInfo> FileRepository::addFile(FileInfo* fileInfo) {
    // This local reference keeps the entity alive for the caller even if the cache drops its own
    // copy. Inserting an id that is already cached replaces the earlier entry.
    const QSharedPointer<FileInfo> shared(fileInfo);
    cache_.insert(fileInfo->getId(), new QSharedPointer<FileInfo>(shared), 1);
    return shared;
}

CoreApi::FileInfo FileRepository::fetchFileInfoData_nonGUI(qint64 id,
                                                           std::shared_ptr<Files> files) {
    NUVARO_DCHECK(files && QThread::currentThread() == files->thread(),
                  "Can't fetch data from non-core thread");
    return files->getFileInfoById(id);
}

QList<qint64> FileRepository::listIds(Files* files, const QUrl& directory,
                                      CoreApi::FileListSelectType selectType,
                                      CoreApi::FileListSortType sortType, Qt::SortOrder order) {
    const CoreApi::Int64ListResult listed =
        files->getFilesIdsList(folderPathOf(directory), QString(), selectType, sortType);
    if (listed.result != 0) {
        return {};
    }
    QList<qint64> ids = listed.value;
    // The facade lists largest first.
    if (order == Qt::AscendingOrder) {
        std::reverse(ids.begin(), ids.end());
    }
    return ids;
}

void FileRepository::applyFreshRecord_nonGUI(
    qint64 fileId, std::function<void(const QSharedPointer<FileInfo>&)> announce) {
    onFilesThread([this, self = guard(), fileId,
                   announce = std::move(announce)](const std::shared_ptr<Files>& files) {
        if (!files) {
            return;
        }
        // Read before the post, because the facade may only be asked on its own thread; the posted
        // step works on this copy.
        const CoreApi::FileInfo record = fetchFileInfoData_nonGUI(fileId, files);
        postWeak(
            self,
            [this, record, announce] {
                // A record with id 0 describes no file, so nothing is mapped or announced.
                if (record.id == 0) {
                    NUVARO_DCHECK(false, "Invalid fileInfoId");
                    return;
                }
                const QSharedPointer<FileInfo> file = getFileInfoById(record.id);
                file->markLoading();
                // Mapping comes before announce, so listeners receive an entity that already holds
                // the fresh record.
                Mapper::map(file, record);
                announce(file);
            },
            objectName().toStdString());
    });
}

// Runs only from the constructor, so a repository built while no facade is available receives no
// core events.
void FileRepository::makeConnections() {
    const std::shared_ptr<CoreApi::ApiGeneratedInterface> api = api_.lock();
    const std::shared_ptr<Files> files = api ? api->createFilesManager() : nullptr;
    if (!files) {
        return;
    }
    // The default connection type queues the call when the facade emits on another thread. This
    // slot needs that, as it uses the cache directly.
    connect(files.get(), &Files::callbackFileWithIdRemoved, this,
            &FileRepository::onCallbackFileWithIdRemoved);
    // Direct connections run the slot on the emitting thread, where the record can be read without
    // another post; the slot moves to the GUI thread itself.
    connect(files.get(), &Files::callbackFileWithIdInserted, this,
            &FileRepository::onCallbackFileWithIdInserted_nonGUI, Qt::DirectConnection);
    connect(files.get(), &Files::callbackFileWithIdChanged, this,
            &FileRepository::onCallbackFileWithIdChanged_nonGUI, Qt::DirectConnection);
}

bool FileRepository::hasFiles() const {
    const std::shared_ptr<CoreApi::ApiGeneratedInterface> api = api_.lock();
    return api && api->createFilesManager();
}

void FileRepository::onFilesThread(std::function<void(const std::shared_ptr<Files>&)> read) const {
    const std::shared_ptr<CoreApi::ApiGeneratedInterface> api = api_.lock();
    const std::shared_ptr<Files> files = api ? api->createFilesManager() : nullptr;
    // Without a core the answer is empty, at once.
    if (!files) {
        read(nullptr);
        return;
    }
    // A caller already on the facade's thread is served before this returns, so code after the
    // call must not assume the answer is still to come.
    if (QThread::currentThread() == files->thread()) {
        read(files);
        return;
    }
    // The posted call holds only a weak reference, so waiting in the queue does not keep the API
    // object alive. The facade is fetched again when the call runs, and read must therefore accept
    // null there too.
    const std::weak_ptr<CoreApi::ApiGeneratedInterface> weak = api_;
    postCall(
        files.get(),
        [weak, read = std::move(read)] {
            const std::shared_ptr<CoreApi::ApiGeneratedInterface> core = weak.lock();
            read(core ? core->createFilesManager() : nullptr);
        },
        objectName().toStdString());
}
