#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>

#include "int64.h"

class IContainerFileService;

// Puts one file into a chat's folder of the encrypted container for sending: a local file, or
// bytes or a long text under a name. Follows its own import task only and shows it as a content
// state with progress, then the container path. Lives on the GUI thread.
class ImportFilePresenter : public QObject {
    Q_OBJECT
    Q_PROPERTY(
        QUrl sourceFileUrl READ sourceFileUrl WRITE setSourceFileUrl NOTIFY sourceFileUrlChanged)
    Q_PROPERTY(QString fileName READ fileName NOTIFY fileNameChanged)
    Q_PROPERTY(Int64 fileSize READ fileSize NOTIFY fileSizeChanged)
    Q_PROPERTY(QVariant fileState READ fileState NOTIFY fileStateChanged)
    Q_PROPERTY(double fileProgress READ fileProgress NOTIFY fileProgressChanged)
    Q_PROPERTY(Int64 fileOwnerId READ fileOwnerId WRITE setFileOwnerId NOTIFY fileOwnerIdChanged)
    Q_PROPERTY(Int64 destinationChatId READ destinationChatId WRITE setDestinationChatId NOTIFY
                   destinationChatIdChanged)
    Q_PROPERTY(
        bool importAsImage READ importAsImage WRITE setImportAsImage NOTIFY importAsImageChanged)
public:
    explicit ImportFilePresenter(QObject* parent = nullptr);
    ~ImportFilePresenter() override;

    QUrl sourceFileUrl() const { return sourceFileUrl_; }
    QString fileName() const { return fileName_; }
    Int64 fileSize() const { return fileSize_; }
    // A MessageEntry::ContentState value.
    QVariant fileState() const { return fileState_; }
    double fileProgress() const { return fileProgress_; }
    Int64 fileOwnerId() const { return fileOwnerId_; }
    void setFileOwnerId(Int64 id);
    Int64 destinationChatId() const { return destinationChatId_; }
    void setDestinationChatId(Int64 id);
    bool importAsImage() const { return importAsImage_; }
    void setImportAsImage(bool importAsImage);

signals:
    void sourceFileUrlChanged(QUrl url);
    void fileNameChanged(QString name);
    void fileSizeChanged(Int64 size);
    void fileStateChanged(QVariant state);
    // Whole numbers only: QML reads the property.
    void fileProgressChanged(Int64 progress);
    void fileOwnerIdChanged();
    void destinationChatIdChanged();
    void importAsImageChanged();
    void canceled();
    void finished(QString containerFilePath);

public slots:
    void setSourceFileUrl(const QUrl& url);
    void startImportFileToDirectory();
    void startImportTextAsFile(const QString& largeText, const QString& fileName);
    void startImportBytesAsFile(const QByteArray& data, const QString& fileName);
    void cancelImportFile();
    void clear();

    void onImportToContainerFileStarted(qint64 taskId);
    void onImportToContainerFileProgressValueChanged(qint64 taskId, double progressValue);
    void onImportToContainerFileCanceled(qint64 taskId);
    void onImportToContainerFileFinished(qint64 taskId, const QString& containerFilePath);
    void onImportToContainerFileError(qint64 taskId);

private:
    void setFileName(const QString& name);
    void setFileSize(qint64 size);
    void setFileState(int state);
    void setFileProgress(double progress);

    IContainerFileService* fileService_ = nullptr;
    qint64 taskId_ = 0;
    QUrl sourceFileUrl_;
    QString fileName_;
    qint64 fileSize_ = 0;
    int fileState_ = 0;
    double fileProgress_ = 0;
    qint64 fileOwnerId_ = 0;
    qint64 destinationChatId_ = 0;
    bool importAsImage_ = false;
};
