#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>

#include "services/iclientservice.h"

// What an import reads: a file on disk (filePath), or bytes in memory with the name they go by.
struct ImportSource {
    QByteArray data;
    QString fileName;
    QString filePath;
};

// Where an import lands: the chat's folder when chatId is set, else containerPath (empty: "/").
struct ImportDestination {
    qint64 chatId = 0;
    QString containerPath;
};

Q_DECLARE_METATYPE(ImportSource)
Q_DECLARE_METATYPE(ImportDestination)

// The transfers between the desktop and the encrypted container, in three queues (message
// exports, exports by container path, imports) of one running task each. Requests and signals
// belong to the GUI thread; a request returns before its task stands in its queue.
class IContainerFileService : public IClientService {
    Q_OBJECT
public:
    using IClientService::IClientService;
    ~IContainerFileService() override = default;

public slots:
    virtual bool isExportInProgress(qint64 messageId, int partId) const = 0;
    virtual void requestExportAndOpenFileFromContainer(qint64 messageId, qint64 chatId,
                                                       const QString& containerFilePath) = 0;
    // An empty folder exports into memory.
    virtual void requestExportFileFromContainer(qint64 messageId, qint64 chatId,
                                                const QString& containerFilePath,
                                                const QString& destinationFolder,
                                                const QString& fileName) = 0;
    // The message id, or 0 when refused.
    virtual qint64 requestImageResizeFromContainer(qint64 messageId, qint64 chatId,
                                                   const QString& containerFilePath,
                                                   int partId) = 0;
    virtual void cancelExportFileFromContainerRequest(qint64 messageId, int partId) = 0;
    virtual qint64 requestExportAndOpenFileFromContainerByPath(
        const QString& containerFilePath) = 0;
    virtual qint64 requestExportFileFromContainerByPath(const QString& containerFilePath,
                                                        const QString& destinationFolder,
                                                        const QString& fileName,
                                                        bool openAfterExport) = 0;
    virtual void cancelExportFileFromContainerByPathRequest(qint64 taskId, int partId) = 0;
    virtual void cancelAllPendingRequests() = 0;
    virtual bool isImportInProgress(qint64 taskId) const = 0;
    // The new task id, or 0 when refused.
    virtual qint64 requestImportFile(const ImportSource& source,
                                     const ImportDestination& destination, qint64 initiatorId,
                                     bool importAsImage) = 0;
    // The message id, or 0 when refused.
    virtual qint64 requestMessageAttachmentData(qint64 messageId, qint64 chatId,
                                                const QString& containerFilePath) = 0;
    virtual void cancelImportFileToContainerRequest(qint64 taskId, int partId) = 0;

signals:
    void exportStarted(qint64 messageId, qint64 chatId);
    void exportProgressValueChanged(qint64 messageId, qint64 chatId, double progressValue);
    void exportCanceled(qint64 messageId, qint64 chatId);
    // The path is empty for an export into memory; its bytes follow as exportBinaryResult.
    void exportFinished(qint64 messageId, qint64 chatId, QString systemFilePath);
    void exportError(qint64 messageId, qint64 chatId);
    // An export to open held a file that runs: it was not handed to the desktop's handler and
    // its copy is gone; the user may save it instead. chatId is 0 for an export by path.
    void openRefused(qint64 messageId, qint64 chatId, QString fileName);
    void exportBinaryResult(qint64 taskId, QByteArray data);
    void exportFileByPathStarted(qint64 taskId, QString containerFilePath);
    void exportFileByPathProgressValueChanged(qint64 taskId, double progressValue);
    void exportFileByPathCanceled(qint64 fileId);
    void exportFileByPathFinished(qint64 fileId, QString systemFilePath);
    void exportFileByPathError(qint64 fileId);
    void importStarted(qint64 taskId);
    void importProgressValueChanged(qint64 taskId, double progressValue);
    void importCanceled(qint64 taskId);
    // For an image import the path is the key of its image descriptor.
    void importFinished(qint64 taskId, QString containerFilePath);
    void importError(qint64 taskId);
};
