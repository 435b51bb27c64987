#include "presenters/importfilepresenter.h"

#include <QFileInfo>
#include <QLoggingCategory>

#include "client.h"
#include "entries/messageentry.h"
#include "services/containerfileservice.h"

Q_LOGGING_CATEGORY(lcImportFilePresenter, "app.importFilePresenter")

ImportFilePresenter::ImportFilePresenter(QObject* parent) : QObject(parent) {
    if (Client::self_) fileService_ = Client::self_->containerFileService();
    if (!fileService_) {
        qCWarning(lcImportFilePresenter) << Q_FUNC_INFO << "no container file service";
        return;
    }
    connect(fileService_, &IContainerFileService::importStarted, this,
            &ImportFilePresenter::onImportToContainerFileStarted);
    connect(fileService_, &IContainerFileService::importProgressValueChanged, this,
            &ImportFilePresenter::onImportToContainerFileProgressValueChanged);
    connect(fileService_, &IContainerFileService::importCanceled, this,
            &ImportFilePresenter::onImportToContainerFileCanceled);
    connect(fileService_, &IContainerFileService::importFinished, this,
            &ImportFilePresenter::onImportToContainerFileFinished);
    connect(fileService_, &IContainerFileService::importError, this,
            &ImportFilePresenter::onImportToContainerFileError);
}

ImportFilePresenter::~ImportFilePresenter() {
    if (fileState_ != MessageEntry::ContentAvailable) cancelImportFile();
}

void ImportFilePresenter::setSourceFileUrl(const QUrl& url) {
    if (sourceFileUrl_ == url) return;
    sourceFileUrl_ = url;
    emit sourceFileUrlChanged(sourceFileUrl_);
    if (url.isLocalFile()) {
        const QFileInfo info(url.toLocalFile());
        setFileName(info.fileName());
        setFileSize(info.size());
    } else {
        setFileName(QString());
        setFileSize(0);
    }
}

void ImportFilePresenter::setFileOwnerId(Int64 id) {
    if (fileOwnerId_ == id.value()) return;
    fileOwnerId_ = id;
    emit fileOwnerIdChanged();
}

void ImportFilePresenter::setDestinationChatId(Int64 id) {
    if (destinationChatId_ == id.value()) return;
    destinationChatId_ = id;
    emit destinationChatIdChanged();
}

void ImportFilePresenter::setImportAsImage(bool importAsImage) {
    if (importAsImage_ == importAsImage) return;
    importAsImage_ = importAsImage;
    emit importAsImageChanged();
}

void ImportFilePresenter::startImportFileToDirectory() {
    if (!fileService_ || taskId_ != 0) return;
    if (!sourceFileUrl_.isLocalFile()) {
        qCWarning(lcImportFilePresenter)
            << "startImportFileToDirectory"
            << "ignore request import file to container: " << sourceFileUrl_ << "is not local file";
        return;
    }
    ImportSource source;
    source.filePath = sourceFileUrl_.toLocalFile();
    ImportDestination destination;
    destination.chatId = destinationChatId_;
    taskId_ = fileService_->requestImportFile(source, destination, fileOwnerId_, importAsImage_);
}

void ImportFilePresenter::startImportTextAsFile(const QString& largeText, const QString& fileName) {
    startImportBytesAsFile(largeText.toUtf8(), fileName);
}

void ImportFilePresenter::startImportBytesAsFile(const QByteArray& data, const QString& fileName) {
    if (!fileService_) return;
    ImportSource source;
    source.data = data;
    source.fileName = fileName;
    ImportDestination destination;
    destination.chatId = destinationChatId_;
    taskId_ = fileService_->requestImportFile(source, destination, fileOwnerId_, importAsImage_);
}

void ImportFilePresenter::cancelImportFile() {
    if (!fileService_) return;
    if (!fileService_->isImportInProgress(taskId_)) {
        emit canceled();
        return;
    }
    fileService_->cancelImportFileToContainerRequest(taskId_, -1);
}

void ImportFilePresenter::clear() {
    if (fileState_ != MessageEntry::ContentAvailable) cancelImportFile();
    taskId_ = 0;
    sourceFileUrl_ = QUrl();
    fileName_.clear();
    fileSize_ = 0;
    fileState_ = MessageEntry::ContentAbsent;
    fileProgress_ = 0;
}

void ImportFilePresenter::onImportToContainerFileStarted(qint64 taskId) {
    if (taskId == 0 || taskId != taskId_) return;
    setFileState(MessageEntry::ContentImporting);
}

void ImportFilePresenter::onImportToContainerFileProgressValueChanged(qint64 taskId,
                                                                      double progressValue) {
    if (taskId == 0 || taskId != taskId_) return;
    setFileProgress(progressValue);
}

void ImportFilePresenter::onImportToContainerFileCanceled(qint64 taskId) {
    if (taskId == 0 || taskId != taskId_) return;
    setFileState(MessageEntry::ContentAbsent);
    taskId_ = 0;
    emit canceled();
}

void ImportFilePresenter::onImportToContainerFileFinished(qint64 taskId,
                                                          const QString& containerFilePath) {
    if (taskId == 0 || taskId != taskId_) return;
    setFileState(MessageEntry::ContentAvailable);
    taskId_ = 0;
    emit finished(containerFilePath);
}

void ImportFilePresenter::onImportToContainerFileError(qint64 taskId) {
    if (taskId == 0 || taskId != taskId_) return;
    setFileState(MessageEntry::ContentError);
}

void ImportFilePresenter::setFileName(const QString& name) {
    if (fileName_ == name) return;
    fileName_ = name;
    emit fileNameChanged(fileName_);
}

void ImportFilePresenter::setFileSize(qint64 size) {
    if (fileSize_ == size) return;
    fileSize_ = size;
    emit fileSizeChanged(Int64(fileSize_));
}

void ImportFilePresenter::setFileState(int state) {
    if (fileState_ == state) return;
    fileState_ = state;
    emit fileStateChanged(QVariant(fileState_));
}

void ImportFilePresenter::setFileProgress(double progress) {
    if (qFuzzyCompare(fileProgress_ + 1, progress + 1)) return;
    fileProgress_ = progress;
    emit fileProgressChanged(Int64(qint64(fileProgress_)));
}
