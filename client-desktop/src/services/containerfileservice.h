#pragma once

#include <QFuture>
#include <QFutureInterface>
#include <QFutureWatcher>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QPointer>
#include <QSharedPointer>
#include <QStringList>
#include <functional>
#include <memory>

#include "services/icontainerfileservice.h"

namespace CoreApi {
class ChatsGeneratedInterface;
class FilesGeneratedInterface;
}  // namespace CoreApi
class IFileRepository;
class QLoggingCategory;

// Moves file contents between the desktop and the encrypted container. Each queue runs its head
// task on a worker of the process-wide thread pool; the worker reports progress in whole percent
// and yields one byte array (the bytes, or the UTF-8 path written; empty for a failure). The
// queues, the watchers and every signal stay on the GUI thread.
class ContainerFileService : public IContainerFileService {
    Q_OBJECT
public:
    // The container's own block size: a copy moves one block at a time.
    static constexpr int FileBlockSize = 129440;
    // Bytes imported from memory above this get no thumbnail.
    static constexpr int MaxThumbnailSourceBytes = 20971520;
    static constexpr int ThumbnailSide = 144;

    // Decides, under its lock, whether a worker's result stands or a cancel wins: a result that
    // came before the cancel is undone (its file removed), so a cancelled task leaves nothing.
    struct Settlement {
        QMutex mutex;
        bool cancelled = false;
        QByteArray delivered;
        std::function<void(const QByteArray&)> undo;
    };

    struct TransferContainerTask {
        bool running = false;
        qint64 id = 0;
        qint64 chatId = 0;
        qint64 initiatorId = 0;
        int partId = -1;
        QString source;
        QString destination;
        QByteArray data;
        QString fileName;
        bool openAfterExport = false;
        bool importAsImage = false;
        QFutureWatcher<QByteArray> watcher;
        std::shared_ptr<Settlement> settlement;
    };
    using Task = QSharedPointer<TransferContainerTask>;
    using Future = QFutureInterface<QByteArray>;
    using Files = std::shared_ptr<CoreApi::FilesGeneratedInterface>;
    using Chats = std::shared_ptr<CoreApi::ChatsGeneratedInterface>;
    using Repository = QPointer<IFileRepository>;

    explicit ContainerFileService(QObject* parent = nullptr);
    // Waits for the workers still running: they use the core's facades.
    ~ContainerFileService() override;

    // Process-wide, the first being 1.
    static qint64 generateTaskId();

    QString temporaryFolder() const { return temporaryFolder_; }

    bool isExportInProgress(qint64 messageId, int partId) const override;
    void requestExportAndOpenFileFromContainer(qint64 messageId, qint64 chatId,
                                               const QString& containerFilePath) override;
    void requestExportFileFromContainer(qint64 messageId, qint64 chatId,
                                        const QString& containerFilePath,
                                        const QString& destinationFolder,
                                        const QString& fileName) override;
    qint64 requestImageResizeFromContainer(qint64 messageId, qint64 chatId,
                                           const QString& containerFilePath, int partId) override;
    void cancelExportFileFromContainerRequest(qint64 messageId, int partId) override;
    qint64 requestExportAndOpenFileFromContainerByPath(const QString& containerFilePath) override;
    qint64 requestExportFileFromContainerByPath(const QString& containerFilePath,
                                                const QString& destinationFolder,
                                                const QString& fileName,
                                                bool openAfterExport) override;
    void cancelExportFileFromContainerByPathRequest(qint64 taskId, int partId) override;
    void cancelAllPendingRequests() override;
    // Once the local data are deleted: cancels every task and removes the copies written for
    // opening, this run's and earlier runs', which hold the deleted account's files in the
    // clear.
    void removeOpenedCopies();
    bool isImportInProgress(qint64 taskId) const override;
    qint64 requestImportFile(const ImportSource& source, const ImportDestination& destination,
                             qint64 initiatorId, bool importAsImage) override;
    qint64 requestMessageAttachmentData(qint64 messageId, qint64 chatId,
                                        const QString& containerFilePath) override;
    void cancelImportFileToContainerRequest(qint64 taskId, int partId) override;

    // Workers; they run on a pool thread and touch no queue. An empty folder exports into
    // memory; a private folder (the one of export-and-open) must be this user's own.
    static QByteArray exportWorker(Future& future, const Files& files, const QString& path,
                                   const QString& folder, const QString& fileName,
                                   bool privateFolder);
    static QByteArray importFileWorker(Future& future, const Files& files,
                                       const QString& systemPath, const QString& folder,
                                       qint64 initiatorId);
    static QByteArray importBytesWorker(Future& future, const Files& files, const QByteArray& data,
                                        const QString& fileName, const QString& folder,
                                        qint64 initiatorId);
    // Writes the copies of an image message; the result is its image descriptor's key.
    static QByteArray importImage(Future& future, const Files& files, const Chats& chats,
                                  const Repository& repository, const Task& task);
    static void generateThumbnailForImage(const Files& files, const QImage& image,
                                          const QString& suffix, const QString& containerPath);

public slots:
    void start() override;
    void stop() override;

private:
    enum class Queue { Export, ExportByPath, Import };

    static const QLoggingCategory& categoryOf(Queue queue);
    // Appends the task unless the service is stopped.
    bool admit(QList<Task>& queue, const Task& task, Queue which, const char* function);
    // The head of the queue when it is to be started now, else null.
    Task nextToStart(const QList<Task>& queue, Queue which, const char* function) const;
    void addExportTask(const Task& task);
    void addExportByPathTask(const Task& task);
    void addImportTask(const Task& task);
    void processExportTask();
    void processExportByPathTask();
    void processImportTask();
    void handleExportResult(qint64 id, int partId);
    void handleExportFileByPathResult();
    void handleImportResult();

    bool isAcceptableExportTask(qint64 messageId, int partId, const QString& path) const;
    qint64 addMessageExport(qint64 messageId, qint64 chatId, const QString& path,
                            const QString& folder, const QString& fileName, bool open, int partId);
    // Follows the task's worker; the worker's reports reach handlers only while it is queued.
    void watch(const Task& task, Queue queue);
    // Chooses the export's folder and starts its worker.
    void runExport(const Task& task);
    // Starts the worker on the pool and hands its future to the task's watcher.
    // undo removes what a result names once the task was cancelled after all.
    void run(const Task& task, std::function<QByteArray(Future&)> work,
             std::function<void(const QByteArray&)> undo = nullptr);
    static Task findIn(const QList<Task>& queue, qint64 id, int partId);
    Task findExport(qint64 id, int partId) const;
    // Cancels the future, takes the task out of its queue and forgets its worker's reports.
    void drop(QList<Task>& queue, const Task& task);
    // Hands the exported file to the desktop's handler, unless it is one that runs.
    void openExported(qint64 id, qint64 chatId, const QString& path);

    bool stopped_ = true;
    bool holdQueues_ = false;
    QString temporaryFolder_;
    QString defaultImportDestination_;
    QList<Task> exportQueue_;
    QList<Task> exportByPathQueue_;
    QList<Task> importQueue_;
    QList<QFuture<QByteArray>> workers_;
    // The copies handed to the desktop's handler from the temporary folder.
    QStringList openedCopies_;
};
