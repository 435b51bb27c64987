/*
 * Copies files between the encrypted-side container and the file system on pool threads, as
 * exports by message, exports by path and imports. A request builds a task and posts it to the
 * service's thread, where it joins one of three queues; each queue runs its first task and starts
 * the next when that one ends or is cancelled. Workers return a byte array holding a path, a key
 * or the content itself, with empty meaning failure. A mutex-guarded settlement shared by task and
 * job decides who removes the output when a cancel meets a finishing worker.
 */
#include "services/containerfileservice.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLoggingCategory>
#include <QPointer>
#include <QRunnable>
#include <QThread>
#include <QThreadPool>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

#include "client.h"
#include "core/controllers/chatsgeneratedinterface.h"
#include "core/controllers/filesgeneratedinterface.h"
#include "core/utils/postcall.h"
#include "core/utils/tsanannotations.h"
#include "registry.h"
#include "repositories/ifilerepository.h"
#include "services/applinkservice.h"
#include "utils/apputils.h"
#include "utils/imageutils.h"
#include "utils/ioutils.h"
#include "utils/runnablefiles.h"

// The warning threshold leaves the debug lines of both categories off unless logging rules enable
// them.
Q_LOGGING_CATEGORY(lcExport, "app.containerFileExport", QtWarningMsg)
Q_LOGGING_CATEGORY(lcImport, "app.containerFileImport", QtWarningMsg)

namespace {

using CoreApi::FileResult;

// A POSIX descriptor closed with its owner.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { reset(); }
    // A copy would close the same number twice, and the second close could hit a descriptor opened
    // in between by another thread.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Gives up ownership without closing. Used when a descriptor is returned to a caller, once a
    // QFile has taken it over, and where the result of close() itself has to be checked.
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes the old descriptor before storing the new one, so it must not be given the number it
    // already holds.
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// Runs call on the object's thread and waits for it; failure when the object is missing or the
// call was dropped.
template <typename Result, typename Call>
Result onThreadOf(QObject* object, Result failure, Call call) {
    if (!object) return failure;
    // On the object's own thread the call runs directly. Posting it and then waiting would block
    // the very thread that has to run it.
    if (QThread::currentThread() == object->thread()) return call();
    // Starts as the failure value, so a dropped call leaves a defined answer. Capturing by
    // reference is possible only because this function does not return before the posted call is
    // done with.
    Result result = failure;
    postSyncCall(object, [&] { result = call(); });
    return result;
}

// Only the lookup runs on the thread of the files manager; the workers then read or write the
// returned file on their own pool thread.
std::shared_ptr<CoreApi::FileGeneratedInterface> containerFile(
    const ContainerFileService::Files& files, const QString& path) {
    return onThreadOf(files.get(), std::shared_ptr<CoreApi::FileGeneratedInterface>(),
                      [&] { return files->getFile(path); });
}

bool removeContainerFile(const ContainerFileService::Files& files, const QString& path) {
    return onThreadOf(files.get(), false, [&] { return files->removeFile(path); });
}

// The container file for the suggested path, opened for writing under a name the container
// keeps free; null when there is none.
std::shared_ptr<CoreApi::FileGeneratedInterface> openForImport(
    const ContainerFileService::Files& files, const QString& suggested, const char* function) {
    qCDebug(lcImport) << function << "suggested container file path" << suggested;
    const std::shared_ptr<CoreApi::FileGeneratedInterface> file = containerFile(files, suggested);
    if (!file) {
        qCWarning(lcImport) << function << suggested << "is nullptr";
        return nullptr;
    }
    // The name actually used can differ from the suggested one, so the workers take it from
    // fileName() after this call and use that for the thumbnail, the removal and the result.
    if (file->openForWriteWithUniqueName() != FileResult::Ok) {
        qCWarning(lcImport) << function << "failed to open" << suggested;
        return nullptr;
    }
    return file;
}

// Writes the initiator and closes the file, which stores what is still buffered; false when
// that failed.
bool closeImported(CoreApi::FileGeneratedInterface& file, qint64 initiatorId,
                   const char* function) {
    file.setFileInitiator(initiatorId);
    // Buffered data may be written only now, so a failing close counts as a failed import even if
    // the writes before it returned Ok.
    if (file.close() == FileResult::Ok) return true;
    qCWarning(lcImport) << function << "failed to write" << file.fileName();
    return false;
}

// The import's result: its path, or nothing and no file once it failed or was cancelled.
QByteArray importResult(const ContainerFileService::Future& future,
                        const ContainerFileService::Files& files, const QString& containerPath,
                        bool failed) {
    // Checked once more at the very end, so a cancel that came after the last block still removes
    // the file. The worker then returns nothing, and the job has no path to deliver.
    if (failed || future.isCanceled()) {
        removeContainerFile(files, containerPath);
        return {};
    }
    return containerPath.toUtf8();
}

bool writeAll(int fd, const QByteArray& bytes) {
    const char* data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        // write() may take fewer bytes than offered. If 1000 are left and it takes 400, the
        // pointer moves on by 400 and the loop offers the other 600. An interrupted call (EINTR)
        // has written nothing and is simply repeated.
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        left -= n;
    }
    return true;
}

// Writes the bytes in blocks; false at the first block the container refuses.
bool writeToContainer(CoreApi::FileGeneratedInterface& file, const QByteArray& bytes,
                      const char* function) {
    for (int offset = 0; offset < bytes.size(); offset += ContainerFileService::FileBlockSize) {
        // mid() shortens the last block by itself: two and a half blocks of data give two full
        // writes and one half write. On failure the file stays open, and the caller closes it.
        const QByteArray chunk = bytes.mid(offset, ContainerFileService::FileBlockSize);
        if (file.write(chunk) != FileResult::Ok) {
            qCWarning(lcImport) << function << "Failed to write " << chunk.size()
                                << "bytes to container";
            return false;
        }
    }
    return true;
}

// The folder of export-and-open, made 0700 when missing. Refused (-1) when it is a symbolic
// link, not a folder or another user's: what is written there is opened by another program.
int openPrivateFolder(const QString& folder) {
    // Only the parent path is made here, with default permissions. The folder itself is left to
    // mkdir below, so that it has mode 0700 from its first moment.
    QDir().mkpath(QFileInfo(folder).path());
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) return -1;
    // The checks use the opened descriptor and not the path, so they describe the very folder that
    // is used later even if the name is changed meanwhile. O_NOFOLLOW makes the open fail when the
    // last path component is a symbolic link.
    Descriptor fd(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    if (!fd.valid() || ::fstat(fd.get(), &status) != 0 || !S_ISDIR(status.st_mode) ||
        status.st_uid != ::geteuid()) {
        return -1;
    }
    // An existing folder of this user is narrowed if group or others have any access: 0755 & 077
    // leaves 055, so it is set to 0700, while 0700 leaves 0 and is not touched.
    if ((status.st_mode & 077) != 0 && ::fchmod(fd.get(), 0700) != 0) return -1;
    return fd.release();
}

// Creates the name, or the first free "stem(i)suffix" (the stem being the part before the first
// dot), as a new file of the folder; an existing file is never opened. -1 when none was made.
// Names are cut to what the folder takes: a name from a system that counts characters, or a
// long one numbered, would otherwise never be written.
int createFreeFile(int folderFd, const QString& name, mode_t mode, QString* chosen) {
    const long limit = ::fpathconf(folderFd, _PC_NAME_MAX);
    // fpathconf returns -1 when there is no limit or on an error. That value, zero and anything
    // from 4096 up fall back to NAME_MAX, while a reported 143 is used as it is.
    const int maxBytes = limit > 0 && limit < 4096 ? int(limit) : NAME_MAX;
    for (qint64 i = 0; i < 1000000; ++i) {
        const QString candidate = IoUtils::numberedFileName(name, i, maxBytes);
        // O_EXCL makes the test for a free name and the creation one step, so two writers cannot
        // both get the same name. Opening relative to the folder descriptor keeps the file in the
        // folder that was checked, whatever its path points to by now.
        const int fd = ::openat(folderFd, QFile::encodeName(candidate).constData(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) {
            *chosen = candidate;
            return fd;
        }
        // Only a taken name is worth another number. A full disk or a missing permission would
        // fail in the same way for each of the up to one million candidates.
        if (errno != EEXIST) return -1;
    }
    return -1;
}

// Opens a file to import for reading. A FIFO, socket or device is refused before any read,
// which could wait for ever; the open itself does not wait for a writer.
bool openRegularFile(const QString& path, QFile& file, qint64* size,
                     struct stat* opened = nullptr) {
    Descriptor fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (!fd.valid() || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
    // Non-blocking mode was wanted for the open alone. It is cleared here, once the descriptor is
    // known to be a regular file, so later reads behave normally.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return false;
    // With AutoCloseHandle the QFile owns the descriptor once the open succeeds, which is why it
    // is released just below. If the open fails, the Descriptor still owns it and closes it on
    // return.
    if (!file.open(fd.get(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) return false;
    fd.release();
    *size = status.st_size;
    if (opened) *opened = status;
    return true;
}

// True while the open file is as it was at its open: a write, a truncation or a growth since
// moves its modification time or its size. Its change time is left out: a rename, or another
// file renamed over its name, moves it without touching the bytes being read.
bool unchangedSince(const QFile& file, const struct stat& opened) {
    // Compares size and both parts of the modification time, because two writes within one second
    // differ only in the nanoseconds.
    struct stat now {};
    return ::fstat(file.handle(), &now) == 0 && now.st_size == opened.st_size &&
           now.st_mtim.tv_sec == opened.st_mtim.tv_sec &&
           now.st_mtim.tv_nsec == opened.st_mtim.tv_nsec;
}

// Judged by the last suffix alone, in lower case: "Photo.JPG" gives "jpg". Whether the content
// really is an image shows only when it is decoded.
bool isSupportedImageName(const QString& name) {
    return AppUtils::supportedImageFormats().contains(QFileInfo(name).suffix().toLower());
}

// Rounded down: 3 of 8 gives 37. An empty file gives 100 and avoids the division by zero.
int percentOf(qint64 done, qint64 total) {
    return total > 0 ? int(done * 100.0 / total) : 100;
}

}  // namespace

ContainerFileService::ContainerFileService(QObject* parent)
    : IContainerFileService(parent),
      temporaryFolder_(AppUtils::getTempDirectoryLocation()),
      defaultImportDestination_(QStringLiteral("/")) {
    // Registered by name so that Qt can carry these types through queued signals and calls.
    qRegisterMetaType<ImportSource>("ImportSource");
    qRegisterMetaType<ImportDestination>("ImportDestination");
}

ContainerFileService::~ContainerFileService() {
    // Jobs hold a plain pointer to this service, so it must not go away before they finish. The
    // tasks are dropped first, which makes running workers stop at their next cancel check, and
    // then all workers are waited for, including those cancelled earlier.
    stopped_ = true;
    for (QList<Task>* queue : {&exportQueue_, &exportByPathQueue_, &importQueue_}) {
        // drop() removes the task from the queue, so the loop walks a copy of it.
        const QList<Task> tasks = *queue;
        for (const Task& task : tasks) drop(*queue, task);
    }
    for (QFuture<QByteArray>& worker : workers_) {
        worker.waitForFinished();
    }
}

qint64 ContainerFileService::generateTaskId() {
    // The first id is 1, which leaves 0 free as the answer for a refused request. The counter is
    // atomic and static, so ids stay distinct across threads and instances.
    static std::atomic<qint64> last{0};
    return ++last;
}

void ContainerFileService::start() {
    stopped_ = false;
}

void ContainerFileService::stop() {
    // Set before cancelling, so that a request already posted but not yet queued is refused by
    // admit() and reported as an error instead of being started after the stop.
    stopped_ = true;
    cancelAllPendingRequests();
}

bool ContainerFileService::isExportInProgress(qint64 messageId, int partId) const {
    // A task that still waits behind another one counts as in progress too, because the queue is
    // searched without looking at its running flag.
    return !findExport(messageId, partId).isNull();
}

bool ContainerFileService::isImportInProgress(qint64 taskId) const {
    return std::any_of(importQueue_.begin(), importQueue_.end(),
                       [taskId](const Task& task) { return task->id == taskId; });
}

ContainerFileService::Task ContainerFileService::findIn(const QList<Task>& queue, qint64 id,
                                                        int partId) {
    for (const Task& task : queue) {
        // Both parts of the key must match: the scaled copies of one image share the message id
        // and differ only in the part id.
        if (task->id == id && task->partId == partId) return task;
    }
    return {};
}

ContainerFileService::Task ContainerFileService::findExport(qint64 id, int partId) const {
    return findIn(exportQueue_, id, partId);
}

bool ContainerFileService::isAcceptableExportTask(qint64 messageId, int partId,
                                                  const QString& path) const {
    // Refused requests make addMessageExport return 0 and emit no signal. In particular, a
    // repeated request must not produce an error signal that would be taken for the failure of the
    // export already pending.
    if (findExport(messageId, partId)) {
        qCWarning(lcExport) << __func__ << "already pending"
                            << "msgId=" << messageId << "url=" << path;
        return false;
    }
    if (messageId == 0) {
        qCWarning(lcExport) << __func__ << "failed to export invalid"
                            << "msgId=" << messageId;
        return false;
    }
    if (path.isEmpty()) {
        qCWarning(lcExport) << __func__ << "failed to export empty container file path";
        return false;
    }
    qCDebug(lcExport) << __func__ << "msgId=" << messageId << "url=" << path;
    return true;
}

qint64 ContainerFileService::addMessageExport(qint64 messageId, qint64 chatId, const QString& path,
                                              const QString& folder, const QString& fileName,
                                              bool open, int partId) {
    if (!isAcceptableExportTask(messageId, partId, path)) return 0;
    // The pair of destination and open flag decides later what the worker produces: a file in the
    // temporary folder, a file in the given folder, or, with neither, the content in memory.
    Task task(new TransferContainerTask);
    task->id = messageId;
    task->chatId = chatId;
    task->partId = partId;
    task->source = path;
    task->destination = folder;
    task->fileName = fileName;
    task->openAfterExport = open;
    // Queued even on the service's own thread, so the caller has the returned id before the first
    // signal for it can arrive. The lambda shares ownership of the task until then.
    QMetaObject::invokeMethod(
        this, [this, task] { addExportTask(task); }, Qt::QueuedConnection);
    return messageId;
}

void ContainerFileService::requestExportAndOpenFileFromContainer(qint64 messageId, qint64 chatId,
                                                                 const QString& containerFilePath) {
    addMessageExport(messageId, chatId, containerFilePath, QString(), QString(), true, -1);
}

void ContainerFileService::requestExportFileFromContainer(qint64 messageId, qint64 chatId,
                                                          const QString& containerFilePath,
                                                          const QString& destinationFolder,
                                                          const QString& fileName) {
    addMessageExport(messageId, chatId, containerFilePath, destinationFolder, fileName, false, -1);
}

qint64 ContainerFileService::requestImageResizeFromContainer(qint64 messageId, qint64 chatId,
                                                             const QString& containerFilePath,
                                                             int partId) {
    // With no folder and no opening, the content comes back through exportBinaryResult. The part
    // id lets several copies of one message be exported side by side in the queue.
    return addMessageExport(messageId, chatId, containerFilePath, QString(), QString(), false,
                            partId);
}

qint64 ContainerFileService::requestMessageAttachmentData(qint64 messageId, qint64 chatId,
                                                          const QString& containerFilePath) {
    return addMessageExport(messageId, chatId, containerFilePath, QString(), QString(), false, -1);
}

qint64 ContainerFileService::requestExportAndOpenFileFromContainerByPath(
    const QString& containerFilePath) {
    return requestExportFileFromContainerByPath(containerFilePath, QString(), QString(), true);
}

qint64 ContainerFileService::requestExportFileFromContainerByPath(const QString& containerFilePath,
                                                                  const QString& destinationFolder,
                                                                  const QString& fileName,
                                                                  bool openAfterExport) {
    Task task(new TransferContainerTask);
    // These exports have no message, so a generated id identifies them. The request is not checked
    // here; an unusable path fails in the worker and is reported as an error.
    task->id = generateTaskId();
    task->source = containerFilePath;
    task->destination = destinationFolder;
    task->fileName = fileName;
    task->openAfterExport = openAfterExport;
    QMetaObject::invokeMethod(
        this, [this, task] { addExportByPathTask(task); }, Qt::QueuedConnection);
    return task->id;
}

qint64 ContainerFileService::requestImportFile(const ImportSource& source,
                                               const ImportDestination& destination,
                                               qint64 initiatorId, bool importAsImage) {
    // A file path takes precedence over bytes. Bytes are used only without a path, and then need a
    // file name as well, since the container path is built from it.
    if (!source.filePath.isEmpty()) {
        if (QFileInfo(source.filePath).isDir()) {
            qCWarning(lcImport) << __func__ << "failed to import a directory " << source.filePath;
            return 0;
        }
    } else if (source.data.isEmpty() || source.fileName.isEmpty()) {
        qCWarning(lcImport) << __func__ << "failed to import empty system file path";
        return 0;
    }
    Task task(new TransferContainerTask);
    task->id = generateTaskId();
    task->importAsImage = importAsImage;
    task->initiatorId = initiatorId;
    task->chatId = destination.chatId;
    if (!source.filePath.isEmpty()) {
        task->source = source.filePath;
    } else {
        // For bytes the source holds just the supplied name, used for the log and the name below.
        // Non-empty data is what later selects the worker for bytes.
        task->source = source.fileName;
        task->data = source.data;
    }
    // Drops leading folders from either kind of source: "a/b/photo.png" becomes "photo.png".
    task->fileName = QFileInfo(task->source).fileName();
    // A chat id wins over an explicit container path. If both are absent the destination stays
    // empty, and processImportTask uses the default folder.
    task->destination = destination.chatId != 0
                            ? AppUtils::getContainerChatDirectory(destination.chatId).path()
                            : destination.containerPath;
    QMetaObject::invokeMethod(
        this, [this, task] { addImportTask(task); }, Qt::QueuedConnection);
    return task->id;
}

const QLoggingCategory& ContainerFileService::categoryOf(Queue queue) {
    return queue == Queue::Import ? lcImport() : lcExport();
}

bool ContainerFileService::admit(QList<Task>& queue, const Task& task, Queue which,
                                 const char* function) {
    const char* idName = which == Queue::Export ? "msgId=" : "taskId=";
    // Checked here and not at the request, because the service may be stopped while the posted
    // call is waiting. The caller then emits the error signal of its own queue.
    if (stopped_) {
        qCWarning(categoryOf(which)) << function << "service stopped" << idName << task->id;
        return false;
    }
    queue.append(task);
    qCDebug(categoryOf(which)) << function << idName << task->id << "totalCount=" << queue.size();
    return true;
}

ContainerFileService::Task ContainerFileService::nextToStart(const QList<Task>& queue, Queue which,
                                                             const char* function) const {
    // Set while everything is being cancelled; see cancelAllPendingRequests.
    if (holdQueues_) return {};
    if (stopped_) {
        qCWarning(categoryOf(which)) << function << "service stopped";
        return {};
    }
    if (queue.isEmpty()) {
        qCDebug(categoryOf(which)) << function << "idle";
        return {};
    }
    // Only the head of a queue ever runs, so a running head means wait. The handlers that take the
    // first task for the finished one rely on this.
    return queue.first()->running ? Task() : queue.first();
}

void ContainerFileService::addExportTask(const Task& task) {
    if (!admit(exportQueue_, task, Queue::Export, __func__)) {
        emit exportError(task->id, task->chatId);
        return;
    }
    // Emitted when the task is queued, so a waiting export is already shown as started. The
    // watcher emits it again when the worker begins, so listeners have to accept it twice.
    emit exportStarted(task->id, task->chatId);
    emit exportProgressValueChanged(task->id, task->chatId, 0.0);
    processExportTask();
}

void ContainerFileService::addExportByPathTask(const Task& task) {
    if (!admit(exportByPathQueue_, task, Queue::ExportByPath, __func__)) {
        // A refused task was never queued, so there is nothing to remove and no next one to start.
        emit exportFileByPathError(task->id);
        return;
    }
    emit exportFileByPathStarted(task->id, task->source);
    emit exportFileByPathProgressValueChanged(task->id, 0.0);
    processExportByPathTask();
}

void ContainerFileService::addImportTask(const Task& task) {
    if (!admit(importQueue_, task, Queue::Import, __func__)) {
        emit importError(task->id);
        return;
    }
    emit importStarted(task->id);
    emit importProgressValueChanged(task->id, 0.0);
    processImportTask();
}

void ContainerFileService::processExportTask() {
    const Task task = nextToStart(exportQueue_, Queue::Export, __func__);
    if (!task) return;
    // The signals are connected before runExport gives the watcher its future. The other way
    // round, early events of a fast worker could be missed.
    watch(task, Queue::Export);
    qCDebug(lcExport) << __func__ << "msgId=" << task->id << "chatId=" << task->chatId
                      << "url=" << task->source;
    runExport(task);
}

void ContainerFileService::processExportByPathTask() {
    const Task task = nextToStart(exportByPathQueue_, Queue::ExportByPath, __func__);
    if (!task) return;
    watch(task, Queue::ExportByPath);
    qCDebug(lcExport) << __func__ << "taskId=" << task->id << "url=" << task->source;
    runExport(task);
}

void ContainerFileService::runExport(const Task& task) {
    // An explicit destination wins even when the file is to be opened afterwards. An empty folder
    // at the end of this choice tells the worker to return the content itself.
    QString folder = task->openAfterExport ? temporaryFolder_ : QString();
    if (!task->destination.isEmpty()) {
        folder = task->destination;
        qCDebug(lcExport) << __func__ << "export path override: " << folder;
    }
    // Only the service's own temporary folder gets the strict ownership and mode checks. A folder
    // chosen by the caller keeps its permissions.
    const bool privateFolder = task->openAfterExport && task->destination.isEmpty();
    const Files files = Client::self_ ? Client::self_->getFilesManager() : Files();
    const QString source = task->source;
    const QString fileName = task->fileName;
    // Undoes a finished export that was cancelled before its result was handled. It is passed on
    // only when there is a folder, because otherwise the result is file content and must not be
    // taken for a path.
    const auto removeWritten = [](const QByteArray& path) {
        QFile::remove(QString::fromUtf8(path));
    };
    run(
        task,
        [=](Future& future) {
            return exportWorker(future, files, source, folder, fileName, privateFolder);
        },
        folder.isEmpty() ? nullptr : std::function<void(const QByteArray&)>(removeWritten));
}

void ContainerFileService::processImportTask() {
    const Task task = nextToStart(importQueue_, Queue::Import, __func__);
    if (!task) return;
    watch(task, Queue::Import);
    qCDebug(lcImport) << __func__ << "taskId=" << task->id << "url=" << task->source;
    QString folder = defaultImportDestination_;
    if (!task->destination.isEmpty()) {
        folder = task->destination;
        qCDebug(lcImport) << __func__ << "destination path override: " << folder;
    }
    const Files files = Client::self_ ? Client::self_->getFilesManager() : Files();
    const auto removeImported = [files](const QByteArray& path) {
        const QString containerPath = QString::fromUtf8(path);
        // Posted without waiting, because the undo runs with the settlement's mutex held, either
        // on the service's thread or on a pool thread. The lambda holds the files manager so that
        // it still exists when the removal runs.
        postCall(files.get(), [files, containerPath] { files->removeFile(containerPath); });
    };
    // Tested before the data, since importImage handles both files and bytes. No undo is passed:
    // its result is a descriptor key, which removeImported would wrongly treat as a container
    // path.
    if (task->importAsImage) {
        const Chats chats = Client::self_ ? Client::self_->getChatsManager() : Chats();
        const Repository repository(Registry::objectAs<IFileRepository>());
        run(task,
            [=](Future& future) { return importImage(future, files, chats, repository, task); });
    } else if (!task->data.isEmpty()) {
        const QByteArray data = task->data;
        const QString name = task->fileName;
        const qint64 initiator = task->initiatorId;
        run(
            task,
            [=](Future& future) {
                return importBytesWorker(future, files, data, name, folder, initiator);
            },
            removeImported);
    } else {
        const QString source = task->source;
        const qint64 initiator = task->initiatorId;
        run(
            task,
            [=](Future& future) {
                return importFileWorker(future, files, source, folder, initiator);
            },
            removeImported);
    }
}

void ContainerFileService::watch(const Task& task, Queue queue) {
    QFutureWatcher<QByteArray>* watcher = &task->watcher;
    // The slots capture ids and not the task. The task owns the watcher, so a lambda holding the
    // task would keep both alive in a circle for good.
    const qint64 id = task->id;
    const int partId = task->partId;
    const QLoggingCategory& category = categoryOf(queue);
    connect(watcher, &QFutureWatcherBase::started, this, [this, queue, id, partId] {
        switch (queue) {
            case Queue::Export:
                // Looked up again by id and part because the chat id is needed. The by-path and
                // import queues can do without, as only their first task runs.
                if (const Task task = findExport(id, partId)) {
                    emit exportStarted(task->id, task->chatId);
                } else {
                    qCCritical(lcExport) << "ContainerFileService::watch"
                                         << "Fatal logic error";
                }
                break;
            case Queue::ExportByPath:
                if (!exportByPathQueue_.isEmpty()) {
                    emit exportFileByPathStarted(id, exportByPathQueue_.first()->source);
                }
                break;
            case Queue::Import:
                emit importStarted(id);
                break;
        }
    });
    connect(watcher, &QFutureWatcherBase::progressValueChanged, this,
            [this, queue, id, partId](int value) {
                // The workers count from 0 to 100 while the signals carry a fraction: 45 becomes
                // 0.45.
                const double progress = value / 100.0;
                switch (queue) {
                    case Queue::Export:
                        if (const Task task = findExport(id, partId)) {
                            emit exportProgressValueChanged(id, task->chatId, progress);
                        } else {
                            qCCritical(lcExport) << "ContainerFileService::watch"
                                                 << "Fatal logic error";
                        }
                        break;
                    case Queue::ExportByPath:
                        emit exportFileByPathProgressValueChanged(id, progress);
                        break;
                    case Queue::Import:
                        emit importProgressValueChanged(id, progress);
                        break;
                }
            });
    connect(watcher, &QFutureWatcherBase::progressRangeChanged, this,
            [&category, id](int minimum, int maximum) {
                qCDebug(category) << "ContainerFileService::watch"
                                  << "progress range" << id << minimum << maximum;
            });
    connect(watcher, &QFutureWatcherBase::canceled, this, [&category, id] {
        qCDebug(category) << "ContainerFileService::watch"
                          << "canceled" << id;
    });
    // The end of a worker always arrives on the service's thread through this slot, and its
    // handler removes the task and starts the next one. A cancelled task does not get here,
    // because drop() disconnects the watcher first.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, queue, id, partId] {
        switch (queue) {
            case Queue::Export:
                handleExportResult(id, partId);
                break;
            case Queue::ExportByPath:
                handleExportFileByPathResult();
                break;
            case Queue::Import:
                handleImportResult();
                break;
        }
    });
}

namespace {
// Marks the hand-over of a job to the thread pool; only its address is used.
char poolHandOver;
}  // namespace

void ContainerFileService::run(const Task& task, std::function<QByteArray(Future&)> work,
                               std::function<void(const QByteArray&)> undo) {
    const auto settlement = std::make_shared<Settlement>();
    settlement->undo = std::move(undo);
    task->settlement = settlement;
    // Reported as started before the watcher gets it, so the future is never seen as one that has
    // not begun and the destructor's wait covers a job that still sits in the pool's queue.
    Future future;
    future.reportStarted();
    task->watcher.setFuture(future.future());
    // From here on nextToStart leaves this task alone until it is taken out of its queue.
    task->running = true;
    // Finished workers are dropped at each start, so the list does not grow with the number of
    // transfers. Unfinished ones stay, even if their task was cancelled and left its queue.
    workers_.erase(std::remove_if(workers_.begin(), workers_.end(),
                                  [](const QFuture<QByteArray>& f) { return f.isFinished(); }),
                   workers_.end());
    workers_.append(future.future());
    // The pool copies the job inside Qt and reads it before the job's first line runs: the job
    // itself is a plain pointer (kept inside the function object), and what it points to is
    // read, and freed, after the hand-over.
    struct Job {
        ContainerFileService* service;
        Future future;
        std::shared_ptr<Settlement> settlement;
        std::function<QByteArray(Future&)> work;
    };
    Job* handedOver = new Job{this, future, settlement, std::move(work)};
    QRunnable* job = QRunnable::create([handedOver] {
        nuvaro::tsan::acquire(&poolHandOver);
        // The job owns the state from here and frees it when it returns, early result or not.
        const std::unique_ptr<Job> state(handedOver);
        ContainerFileService* service = state->service;
        Future future = state->future;
        std::shared_ptr<Settlement> settlement = std::move(state->settlement);
        std::function<QByteArray(Future&)> work = std::move(state->work);
        // A task cancelled while it waited in the pool does no work at all.
        QByteArray result = future.isCanceled() ? QByteArray() : work(future);
        {
            // Exactly one side undoes a cancelled result. If the cancel came first, the job sees
            // the flag and removes its own output. If the job came first, it records the result as
            // delivered and drop() removes it. The mutex leaves no gap between the two in which
            // the file would be forgotten.
            QMutexLocker lock(&settlement->mutex);
            if (settlement->cancelled) {
                if (!result.isEmpty() && settlement->undo) settlement->undo(result);
                result.clear();
            } else {
                settlement->delivered = result;
            }
        }
        // A failed or cancelled job reports no result at all, which resultOf turns into an empty
        // array.
        if (!result.isEmpty()) future.reportResult(result);
        // The work and its undo hold the core's controllers: once the core is stopped, theirs
        // may be the last references, and a controller (with the container it holds) must not
        // be destroyed on a pool thread while the core's thread tears down what it is connected
        // to. They are let go on this service's thread; before the finish, which the service's
        // destructor waits for.
        QMetaObject::invokeMethod(
            service, [work = std::move(work), settlement = std::move(settlement)] {},
            Qt::QueuedConnection);
        // Must stay the last step that touches the service: once it is reported, waitForFinished
        // can return and the destructor goes on.
        future.reportFinished();
    });
    // The pool hands the job over inside Qt, where the sanitizer cannot see it; the pool only
    // passes the pointer on.
    nuvaro::tsan::release(&poolHandOver);
    QThreadPool::globalInstance()->start(job);
}

namespace {

QByteArray resultOf(const QFuture<QByteArray>& future) {
    // resultAt(0) may only be called when there is a result, hence the count.
    return future.resultCount() > 0 ? future.resultAt(0) : QByteArray();
}

}  // namespace

void ContainerFileService::handleExportResult(qint64 id, int partId) {
    const Task task = findExport(id, partId);
    if (!task) {
        qCCritical(lcExport) << __func__ << "Fatal logic error"
                             << "msgId=" << id;
        return;
    }
    // Removed before the signals, so a slot that asks isExportInProgress gets false and may
    // request the same message again at once.
    exportQueue_.removeAll(task);
    const QFuture<QByteArray> future = task->watcher.future();
    if (!future.isCanceled()) {
        const QByteArray result = resultOf(future);
        if (!result.isEmpty()) {
            qCDebug(lcExport) << __func__ << "Result size:" << result.size();
            // The same two conditions chose a folder in runExport, so they tell here whether the
            // bytes are a path or the content. For content, exportFinished is sent with an empty
            // path and exportBinaryResult follows with the bytes.
            const QString path = task->openAfterExport || !task->destination.isEmpty()
                                     ? QString::fromUtf8(result)
                                     : QString();
            emit exportFinished(task->id, task->chatId, path);
            if (task->openAfterExport) openExported(task->id, task->chatId, path);
            if (path.isEmpty()) emit exportBinaryResult(task->id, result);
        } else {
            qCWarning(lcExport) << __func__ << "failed to export file " << task->source;
            emit exportError(task->id, task->chatId);
        }
    }
    // Called after success, failure and cancel alike; without it the tasks behind this one would
    // wait until another request arrives.
    processExportTask();
}

void ContainerFileService::handleExportFileByPathResult() {
    if (exportByPathQueue_.isEmpty()) {
        qCCritical(lcExport) << __func__ << "Fatal logic error";
        return;
    }
    // Only the head runs, so it must be the task that has just finished. Taking it out first lets
    // slots see a queue without it.
    const Task task = exportByPathQueue_.takeFirst();
    const QFuture<QByteArray> future = task->watcher.future();
    if (!future.isCanceled()) {
        const QByteArray result = resultOf(future);
        if (!result.isEmpty()) {
            const QString path = task->openAfterExport || !task->destination.isEmpty()
                                     ? QString::fromUtf8(result)
                                     : QString();
            emit exportFileByPathFinished(task->id, path);
            // There is no chat behind an export by path, so 0 stands in its place.
            if (task->openAfterExport) openExported(task->id, 0, path);
        } else {
            qCWarning(lcExport) << __func__ << "failed to export file " << task->source;
            emit exportFileByPathError(task->id);
        }
    }
    processExportByPathTask();
}

void ContainerFileService::handleImportResult() {
    if (importQueue_.isEmpty()) {
        qCCritical(lcImport) << __func__ << "Fatal logic error";
        return;
    }
    const Task task = importQueue_.takeFirst();
    const QFuture<QByteArray> future = task->watcher.future();
    if (!future.isCanceled()) {
        QByteArray result = resultOf(future);
        // Cuts the result at the first zero byte: "/a.txt", a zero and further bytes give
        // "/a.txt". If the zero comes first the path is empty and the import counts as failed.
        const int zero = result.indexOf('\0');
        if (zero >= 0) result.truncate(zero);
        const QString path = QString::fromUtf8(result);
        if (!path.isEmpty()) {
            emit importFinished(task->id, path);
        } else {
            qCWarning(lcImport) << __func__ << "failed to import file " << task->source;
            emit importError(task->id);
        }
    }
    processImportTask();
}

void ContainerFileService::drop(QList<Task>& queue, const Task& task) {
    // Disconnected before the cancel, so that neither the cancel itself nor an end already on its
    // way reaches the handlers, which would look for a task that is gone.
    task->watcher.disconnect(this);
    // Only marks the future. A running worker notices at its next check and may still be busy when
    // this returns, while the next task of the queue already starts.
    task->watcher.cancel();
    // A task that never ran has no settlement and left nothing behind.
    if (const std::shared_ptr<Settlement> settlement = task->settlement) {
        QMutexLocker lock(&settlement->mutex);
        settlement->cancelled = true;
        // A recorded result means the worker was done but its end had not been handled yet. Nobody
        // will be told of that file, so it is removed here.
        if (!settlement->delivered.isEmpty() && settlement->undo) {
            settlement->undo(settlement->delivered);
        }
        settlement->delivered.clear();
    }
    queue.removeAll(task);
}

void ContainerFileService::cancelExportFileFromContainerRequest(qint64 messageId, int partId) {
    const Task task = findExport(messageId, partId);
    if (!task) {
        qCCritical(lcExport) << __func__ << "Fatal logic error"
                             << "msgId=" << messageId;
        return;
    }
    qCDebug(lcExport) << __func__ << "msgId=" << messageId;
    drop(exportQueue_, task);
    // Emitted after the task has left the queue and before the next one starts, so listeners see
    // the cancel first. The local pointer keeps the task and its chat id valid although the queue
    // has let it go.
    emit exportCanceled(messageId, task->chatId);
    processExportTask();
}

void ContainerFileService::cancelExportFileFromContainerByPathRequest(qint64 taskId, int partId) {
    const Task task = findIn(exportByPathQueue_, taskId, partId);
    if (!task) {
        qCCritical(lcExport) << __func__ << "Fatal logic error"
                             << "taskId=" << taskId;
        return;
    }
    qCDebug(lcExport) << __func__ << "taskId=" << taskId;
    drop(exportByPathQueue_, task);
    // Also sent for a task that was still waiting; cancelling makes no difference between waiting
    // and running.
    emit exportFileByPathCanceled(taskId);
    processExportByPathTask();
}

void ContainerFileService::cancelImportFileToContainerRequest(qint64 taskId, int partId) {
    const Task task = findIn(importQueue_, taskId, partId);
    if (!task) {
        qCCritical(lcImport) << __func__ << "Fatal logic error"
                             << "taskId=" << taskId;
        return;
    }
    qCDebug(lcImport) << __func__ << "taskId=" << taskId;
    drop(importQueue_, task);
    emit importCanceled(taskId);
    processImportTask();
}

void ContainerFileService::cancelAllPendingRequests() {
    qCDebug(lcExport) << __func__ << "exports:" << exportQueue_.size()
                      << "by path:" << exportByPathQueue_.size();
    qCDebug(lcImport) << __func__ << "imports:" << importQueue_.size();
    // The calls below change the queues, so the loops run over copies taken beforehand.
    const QList<Task> exports = exportQueue_;
    const QList<Task> byPath = exportByPathQueue_;
    const QList<Task> imports = importQueue_;
    // No waiting task is started only to be cancelled.
    holdQueues_ = true;
    for (const Task& task : exports) cancelExportFileFromContainerRequest(task->id, task->partId);
    for (const Task& task : byPath) {
        cancelExportFileFromContainerByPathRequest(task->id, task->partId);
    }
    for (const Task& task : imports) cancelImportFileToContainerRequest(task->id, -1);
    // Requests made by slots during the cancelling are posted to the queues as later events, so
    // they are not caught by the hold and start themselves normally.
    holdQueues_ = false;
}

void ContainerFileService::openExported(qint64 id, qint64 chatId, const QString& path) {
    // A file that would execute when opened is deleted and reported through openRefused with its
    // bare name. exportFinished has already been sent by the handlers at this point.
    if (RunnableFiles::runs(path)) {
        qCWarning(lcExport) << __func__ << "not opening a file that runs" << path;
        QFile::remove(path);
        emit openRefused(id, chatId, QFileInfo(path).fileName());
        return;
    }
    // Only copies lying directly in the temporary folder are remembered for later removal. A file
    // exported to a folder of the caller's choice stays there.
    if (QFileInfo(path).path() == temporaryFolder_) openedCopies_ << path;
    AppLinkService* links = Client::self_ ? Client::self_->appLinkService() : nullptr;
    if (!links) {
        qCWarning(lcExport) << __func__ << "no link service to open" << path;
        return;
    }
    links->openExternalUrl(QUrl::fromLocalFile(path));
}

void ContainerFileService::removeOpenedCopies() {
    // Comes first, so that exports still running or just finished do not leave a new copy after
    // the folder has been emptied.
    cancelAllPendingRequests();
    // exchange() empties the list in the same step, so a second call does not try the same paths
    // again.
    for (const QString& path : std::exchange(openedCopies_, {})) {
        QFile::remove(path);
    }
    // The folder holds nothing but such copies: those of runs that ended before this one (quit,
    // killed or crashed) hold the account's files too.
    if (!QFileInfo(temporaryFolder_).isDir()) return;
    // Opened through the same checks as for writing, so nothing is deleted when the path is a link
    // or belongs to another user.
    Descriptor folder(openPrivateFolder(temporaryFolder_));
    // fdopendir takes over its descriptor and closedir closes it. The duplicate is given away,
    // while the original stays usable for the calls relative to the folder.
    DIR* entries = folder.valid() ? ::fdopendir(::dup(folder.get())) : nullptr;
    if (!entries) return;
    while (const dirent* entry = ::readdir(entries)) {
        struct stat status {};
        // Links are examined themselves and not followed, so a link is removed but its target
        // stays. Directories are skipped, which also covers the entries "." and "..".
        if (::fstatat(folder.get(), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            !S_ISDIR(status.st_mode)) {
            ::unlinkat(folder.get(), entry->d_name, 0);
        }
    }
    ::closedir(entries);
}

QByteArray ContainerFileService::exportWorker(Future& future, const Files& files,
                                              const QString& path, const QString& folder,
                                              const QString& fileName, bool privateFolder) {
    // Sets the scale that the watcher's progress slot divides by 100.
    future.setProgressRange(0, 100);
    future.setProgressValue(0);
    Descriptor folderFd;
    if (!folder.isEmpty()) {
        if (privateFolder) {
            // A refused folder fails the whole export; there is no fallback to another place.
            folderFd.reset(openPrivateFolder(folder));
            if (!folderFd.valid()) {
                qCWarning(lcExport) << __func__ << "refused folder not of this user" << folder;
                return {};
            }
        } else {
            if (!QDir(folder).exists()) QDir().mkpath(folder);
            // Unlike the private folder, a chosen one may be a symbolic link, so O_NOFOLLOW is
            // absent. Holding it open ties the later create and unlink to one folder.
            folderFd.reset(
                ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (!folderFd.valid()) {
                qCWarning(lcExport) << __func__ << "failed to open system tmp file" << folder;
                return {};
            }
        }
    }
    // Whatever the name holds, the file stays in the folder.
    const QString name =
        IoUtils::escapeFileName(fileName.isEmpty() ? QFileInfo(path).fileName() : fileName);
    if (!files) {
        qCWarning(lcExport) << __func__ << "fileManager is nullptr";
        return {};
    }
    // Asked first, so that a missing file gets its own log message instead of failing at the
    // lookup or the open.
    if (!onThreadOf(files.get(), false, [&] { return files->fileExist(path); })) {
        qCWarning(lcExport) << __func__ << path << "not present in container";
        return {};
    }
    const std::shared_ptr<CoreApi::FileGeneratedInterface> file = containerFile(files, path);
    if (!file) {
        qCWarning(lcExport) << __func__ << path << "is nullptr";
        return {};
    }
    if (future.isCanceled()) return {};
    if (file->open(CoreApi::FileOpenMode::Read) != FileResult::Ok) {
        qCWarning(lcExport) << __func__ << "failed to open container file" << path;
        return {};
    }
    // Used for the percentage only. The loop below ends at atEnd(), not after this many bytes.
    const qint64 size = file->size().second;

    Descriptor target;
    QString targetName;
    if (folderFd.valid()) {
        // The private copy is readable by its owner alone. In a chosen folder the mode is 0666
        // less the umask, as for ordinary new files. targetName receives the name used, which may
        // carry a number.
        target.reset(
            createFreeFile(folderFd.get(), name, privateFolder ? 0600 : 0666, &targetName));
        if (!target.valid()) {
            qCWarning(lcExport) << __func__ << "failed to open system tmp file"
                                << QDir(folder).absoluteFilePath(name);
            // The container file is already open here, so this early return has to close it.
            file->close();
            return {};
        }
    }
    QByteArray bytes;
    qint64 written = 0;
    bool failed = false;
    while (!file->atEnd()) {
        // Leaves the loop instead of returning, so the container file is closed and the partial
        // target is removed by the common code below.
        if (future.isCanceled()) break;
        const std::pair<FileResult, QByteArray> chunk = file->read(FileBlockSize);
        if (chunk.first != FileResult::Ok) {
            qCWarning(lcExport) << __func__ << "failed to read" << path;
            failed = true;
            break;
        }
        if (target.valid()) {
            if (!writeAll(target.get(), chunk.second)) {
                qCWarning(lcExport)
                    << __func__ << "failed to write" << targetName << ::strerror(errno);
                failed = true;
                break;
            }
        } else {
            // Without a target the whole content is collected in memory, as it will be the result.
            bytes.append(chunk.second);
        }
        written += chunk.second.size();
        future.setProgressValue(percentOf(written, size));
    }
    file->close();
    if (target.valid()) {
        // Some file systems report a failed write only at close, so its result counts too. Using
        // release() keeps the Descriptor from closing the number a second time.
        if (::close(target.release()) != 0) failed = true;
        if (failed || future.isCanceled()) {
            ::unlinkat(folderFd.get(), QFile::encodeName(targetName).constData(), 0);
            return {};
        }
        // Built from the name that was created and not the requested one, so after a clash it
        // points to the numbered file.
        return QDir(folder).absoluteFilePath(targetName).toUtf8();
    }
    if (failed || future.isCanceled()) return {};
    return bytes;
}

QByteArray ContainerFileService::importFileWorker(Future& future, const Files& files,
                                                  const QString& systemPath, const QString& folder,
                                                  qint64 initiatorId) {
    future.setProgressRange(0, 100);
    future.setProgressValue(0);
    if (!files) {
        qCWarning(lcImport) << __func__ << "fileManager is nullptr";
        return {};
    }
    const QString suggested = folder + QLatin1Char('/') + QFileInfo(systemPath).fileName();
    if (future.isCanceled()) return {};
    // Only for a clearer log message; the open below is what decides whether the file can be read.
    if (!QFileInfo::exists(systemPath)) {
        qCWarning(lcImport) << __func__ << systemPath << "not found";
        return {};
    }
    QFile source;
    qint64 total = 0;
    // Records the file's size and times at the open, to be compared after the last read.
    struct stat opened {};
    if (!openRegularFile(systemPath, source, &total, &opened)) {
        qCWarning(lcImport) << __func__ << "failed to open system file" << systemPath;
        return {};
    }
    const std::shared_ptr<CoreApi::FileGeneratedInterface> file =
        openForImport(files, suggested, __func__);
    if (!file) return {};
    const QString containerPath = file->fileName();
    QByteArray chunk(FileBlockSize, Qt::Uninitialized);
    qint64 written = 0;
    bool failed = false;
    while (!source.atEnd() && !future.isCanceled()) {
        const qint64 n = source.read(chunk.data(), FileBlockSize);
        // Reading nothing although the end was not reported is an error too. Accepting zero here
        // could keep the loop turning without progress.
        if (n <= 0) {
            qCWarning(lcImport) << __func__ << "failed to read" << systemPath;
            failed = true;
            break;
        }
        // fromRawData wraps the buffer without copying it; n and not the block size is used,
        // because the last read is usually shorter.
        if (file->write(QByteArray::fromRawData(chunk.constData(), int(n))) != FileResult::Ok) {
            qCWarning(lcImport) << __func__ << "failed to write" << containerPath;
            failed = true;
            break;
        }
        written += n;
        future.setProgressValue(percentOf(written, total));
    }
    // A file written while it was read would be sent as a mix of its old and new bytes.
    if (!failed && !future.isCanceled() && (written != total || !unchangedSince(source, opened))) {
        qCWarning(lcImport) << __func__ << systemPath << "changed while it was read";
        failed = true;
    }
    // Runs after a failure or a cancel as well, because the file must be closed before
    // importResult removes it.
    if (!closeImported(*file, initiatorId, __func__)) failed = true;
    // The copy loop has left the source at its end, so it is rewound for the decoder. Decoding
    // from the open file shows the same file that was copied, even if its name now belongs to
    // another. If no thumbnail can be made the import still succeeds.
    if (!failed && !future.isCanceled() && isSupportedImageName(systemPath) && source.seek(0)) {
        // A GIF gives its first frame.
        generateThumbnailForImage(files, ImageUtils::decodeImage(&source),
                                  QFileInfo(systemPath).suffix().toLower(), containerPath);
    }
    source.close();
    return importResult(future, files, containerPath, failed);
}

QByteArray ContainerFileService::importBytesWorker(Future& future, const Files& files,
                                                   const QByteArray& data, const QString& fileName,
                                                   const QString& folder, qint64 initiatorId) {
    future.setProgressRange(0, 100);
    future.setProgressValue(0);
    if (!files) {
        qCWarning(lcImport) << __func__ << "fileManager is nullptr";
        return {};
    }
    const QString suggested = folder + QLatin1Char('/') + fileName;
    if (future.isCanceled()) return {};
    const std::shared_ptr<CoreApi::FileGeneratedInterface> file =
        openForImport(files, suggested, __func__);
    if (!file) return {};
    const QString containerPath = file->fileName();
    bool failed = false;
    for (int offset = 0; offset < data.size(); offset += FileBlockSize) {
        // The last block is shorter: with a block of 4 and 10 bytes of data, the offsets 0, 4 and
        // 8 write 4, 4 and 2 bytes.
        const int length = qMin(FileBlockSize, data.size() - offset);
        if (file->write(QByteArray::fromRawData(data.constData() + offset, length)) !=
            FileResult::Ok) {
            qCWarning(lcImport) << __func__ << "Failed to write " << length << "bytes to container";
            failed = true;
            break;
        }
        // Counted from what is left, so the value is rounded up: after 1 of 3 equal blocks, 66.7
        // is cut to 66 and gives 34. After the last block nothing remains and it is exactly 100.
        // data.size() cannot be zero inside the loop.
        const qint64 remaining = data.size() - offset - length;
        future.setProgressValue(int(100 - int(remaining * 100.0 / data.size())));
    }
    if (!closeImported(*file, initiatorId, __func__)) failed = true;
    // Larger data is imported without a thumbnail, which avoids decoding it. The file import above
    // has no such limit.
    if (!failed && data.size() <= MaxThumbnailSourceBytes && isSupportedImageName(fileName)) {
        generateThumbnailForImage(files, ImageUtils::decodeImage(data),
                                  QFileInfo(fileName).suffix().toLower(), containerPath);
    }
    return importResult(future, files, containerPath, failed);
}

QByteArray ContainerFileService::importImage(Future& future, const Files& files, const Chats& chats,
                                             const Repository& repository, const Task& task) {
    future.setProgressRange(0, 100);
    future.setProgressValue(0);
    if (!chats) {
        qCWarning(lcImport) << __func__ << "chatsManager is a nullptr";
        return {};
    }
    if (!files) {
        qCWarning(lcImport) << __func__ << "fileManager is a nullptr";
        return {};
    }
    QImage image;
    if (!task->data.isEmpty()) {
        image = ImageUtils::decodeImage(task->data);
    } else {
        QFile source;
        qint64 size = 0;
        // A file that cannot be opened leaves the image null, and the check below reports it
        // together with one that cannot be decoded.
        if (openRegularFile(task->source, source, &size)) image = ImageUtils::decodeImage(&source);
    }
    if (image.isNull()) {
        qCWarning(lcImport) << __func__ << "failed to decode image" << task->source;
        return {};
    }
    const bool alpha = image.hasAlphaChannel();
    // The chats manager decides on its own thread which copies are needed, with their paths, sizes
    // and formats. It is given the properties of the decoded image, not of the file.
    const QList<CoreApi::ResizeInfoForSend> resizes =
        onThreadOf(chats.get(), QList<CoreApi::ResizeInfoForSend>(), [&] {
            return chats->getNeededImageResizes(task->chatId, task->fileName,
                                                alpha ? CoreApi::SendImageFormat::WithAlpha
                                                      : CoreApi::SendImageFormat::WithoutAlpha,
                                                alpha, image.width(), image.height(),
                                                image.sizeInBytes(), qint8(image.depth()));
        });
    for (const CoreApi::ResizeInfoForSend& resize : resizes) {
        qCWarning(lcImport) << __func__ << resize.path << resize.width << resize.height;
        // The manager gives the exact width and height, so the ratio is not adjusted again. Each
        // copy is scaled from the full image and not from the previous copy, which would add up
        // the loss.
        const QImage scaled = image.scaled(resize.width, resize.height, Qt::IgnoreAspectRatio,
                                           Qt::SmoothTransformation);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        // Format 0 is stored as PNG, anything else as JPEG. The quality is passed only for JPEG.
        if (resize.format == 0) {
            scaled.save(&buffer, "png");
        } else {
            scaled.save(&buffer, "jpg", resize.quality);
        }
        qCDebug(lcImport) << __func__ << "save file" << resize.path;
        const std::shared_ptr<CoreApi::FileGeneratedInterface> file =
            containerFile(files, resize.path);
        if (!file) {
            qCWarning(lcImport) << __func__ << "Unable to get a file descriptor for path"
                                << resize.path;
            return {};
        }
        // Opened at exactly the given path and not under a unique name, because the descriptor
        // registered below refers to these paths.
        if (file->open(CoreApi::FileOpenMode::Write) != FileResult::Ok) {
            qCWarning(lcImport) << __func__ << "failed to open" << resize.path;
            return {};
        }
        const bool stored = writeToContainer(*file, bytes, __func__);
        file->setFileInitiator(task->initiatorId);
        // close() stands on the left of the ||, so the file is closed even when storing has
        // already failed.
        if (file->close() != FileResult::Ok || !stored) return {};
    }
    // Keyed by the task, so that two images of one name keep their own copies.
    const ImageDescriptor descriptor{QStringLiteral("import-%1").arg(task->id), task->fileName,
                                     resizes};
    // Only tested for null on this thread; it is used solely in the call posted to the GUI thread,
    // where it is tested again.
    if (repository.isNull()) {
        qCWarning(lcImport) << __func__ << "no file repository";
        return {};
    }
    // The repository belongs to the GUI thread. Posted there before the result, so the
    // descriptor is registered by the time the import's end arrives.
    postCall(qApp, [repository, descriptor] {
        if (repository) repository->registerImageDescriptor(descriptor);
    });
    future.setProgressValue(100);
    // importFinished therefore carries a key such as "import-7" for task 7 and not a container
    // path. It has to be looked up in the file repository.
    return descriptor.key.toUtf8();
}

void ContainerFileService::generateThumbnailForImage(const Files& files, const QImage& image,
                                                     const QString& suffix,
                                                     const QString& containerPath) {
    // A file with an image suffix whose content could not be decoded simply gets no thumbnail.
    if (image.isNull()) return;
    // Shrinks only, keeping the proportions: a picture twice as wide as high fits the allowed
    // width and gets half of it as its height. One that already fits is used as it is.
    const QImage thumbnail = image.width() > ThumbnailSide || image.height() > ThumbnailSide
                                 ? image.scaled(ThumbnailSide, ThumbnailSide, Qt::KeepAspectRatio,
                                                Qt::SmoothTransformation)
                                 : image;
    // Chosen by suffix first; the transparency check that follows may replace it.
    AppUtils::ThumbnailFormat format = AppUtils::getThumbnailFormatForFileFormat(suffix.toLatin1());
    // A JPEG holds no transparency, and its clear pixels would turn black: a picture that has
    // some, whatever its name says, keeps it in a PNG.
    if (thumbnail.hasAlphaChannel()) format = AppUtils::getThumbnailFormatForFileFormat("png");
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!thumbnail.save(&buffer, format.format, format.quality)) {
        qCWarning(lcImport) << __func__ << "failed to encode thumbnail" << containerPath;
        return;
    }
    // Encoding runs on the pool thread, and only the storing waits for the thread of the files
    // manager. A failure is logged and not returned, so it cannot undo an import whose file is
    // complete.
    if (!onThreadOf(files.get(), false,
                    [&] { return files->setThumbnail(containerPath, bytes); })) {
        qCWarning(lcImport) << __func__ << "failed to store thumbnail" << containerPath;
    }
}
