#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVector>

class IContainerFileService;

// Copies container files to a file or folder the user chose, one export pack per dialog, and
// shows which file runs, its progress and how many have ended. A task ends when it finishes,
// fails or is cancelled; the pack ends when all its tasks have. Lives on the GUI thread.
class ExportFilePresenter : public QObject {
    Q_OBJECT
    Q_PROPERTY(int totalFileCount READ totalFileCount NOTIFY totalFileCountChanged)
    Q_PROPERTY(int currentFileNumber READ currentFileNumber NOTIFY currentFileCountChanged)
    Q_PROPERTY(
        double currentFileProgress READ currentFileProgress NOTIFY currentFileProgressChanged)
    Q_PROPERTY(QString currentFileName READ currentFileName NOTIFY currentFileNameChanged)
public:
    explicit ExportFilePresenter(QObject* parent = nullptr);
    ~ExportFilePresenter() override;

    int totalFileCount() const { return tasks_.size(); }
    int currentFileNumber() const { return currentFileNumber_; }
    double currentFileProgress() const { return currentFileProgress_; }
    QString currentFileName() const { return currentFileName_; }

signals:
    void totalFileCountChanged(int totalFileCount);
    void currentFileCountChanged(int currentFileNumber);
    void currentFileProgressChanged(double currentFileProgress);
    void currentFileNameChanged(QString currentFileName);
    void exportError(QString errorMessage);
    void exportFinished();

public slots:
    void startExport(const QVariantList& containerFilePathList, const QUrl& saveFolderUrl);
    void startExport(const QVariant& containerFilePath, const QUrl& saveFileUrl);
    void cancelExport();

protected slots:
    void onExportFileByPathStarted(qint64 taskId, const QString& containerFilePath);
    void onExportFileByPathProgressValueChanged(qint64 taskId, double progressValue);
    void onExportFileByPathCanceled(qint64 taskId);
    void onExportFileByPathFinished(qint64 taskId, const QString& systemFilePath);
    void onExportFileByPathError(qint64 taskId);

private:
    struct ExportTask {
        qint64 id = 0;
        QString name;
        bool ended = false;
    };

    bool refuseWhileBusy();
    void requestExport(const QString& containerPath, const QString& folder, const QString& name);
    int indexOf(qint64 taskId) const;
    // Marks the task ended and moves the count to the first task still open.
    void endTask(int index);
    void setCurrentFileNumber(int number);
    void setCurrentFileProgress(double progress);
    void setCurrentFileName(const QString& name);

    IContainerFileService* fileService_ = nullptr;
    QVector<ExportTask> tasks_;
    int currentFileNumber_ = 0;
    double currentFileProgress_ = 0;
    QString currentFileName_;
    bool exportInProgress_ = false;
};
