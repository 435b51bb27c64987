#include "presenters/exportfilepresenter.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <algorithm>

#include "client.h"
#include "services/containerfileservice.h"
#include "utils/ioutils.h"
#include "utils/textutils.h"

Q_LOGGING_CATEGORY(lcExportFilePresenter, "app.exportFilePresenter")

namespace {

const char kForeignTask[] = "ignore signal not corresponding to export task pack";

// A container path from QML: a URL, or the path itself as text. Text is never parsed as a URL,
// so a "#" or "?" in a file name stays part of the path.
QString containerPathOf(const QVariant& entry) {
    if (entry.userType() == QMetaType::QUrl) return entry.toUrl().path(QUrl::FullyDecoded);
    if (!entry.canConvert<QString>()) return QString();
    const QString text = entry.toString();
    if (text.startsWith(QLatin1Char('/'))) return text;
    const QUrl url(text);
    return url.isValid() ? url.path(QUrl::FullyDecoded) : QString();
}

QString lastPart(const QString& path) {
    return path.isEmpty() ? QString() : path.split(QLatin1Char('/')).last();
}

}  // namespace

ExportFilePresenter::ExportFilePresenter(QObject* parent) : QObject(parent) {
    if (Client::self_) fileService_ = Client::self_->containerFileService();
    if (!fileService_) {
        qCWarning(lcExportFilePresenter) << Q_FUNC_INFO << "no container file service";
        return;
    }
    connect(fileService_, &IContainerFileService::exportFileByPathStarted, this,
            &ExportFilePresenter::onExportFileByPathStarted);
    connect(fileService_, &IContainerFileService::exportFileByPathProgressValueChanged, this,
            &ExportFilePresenter::onExportFileByPathProgressValueChanged);
    connect(fileService_, &IContainerFileService::exportFileByPathCanceled, this,
            &ExportFilePresenter::onExportFileByPathCanceled);
    connect(fileService_, &IContainerFileService::exportFileByPathFinished, this,
            &ExportFilePresenter::onExportFileByPathFinished);
    connect(fileService_, &IContainerFileService::exportFileByPathError, this,
            &ExportFilePresenter::onExportFileByPathError);
}

ExportFilePresenter::~ExportFilePresenter() = default;

bool ExportFilePresenter::refuseWhileBusy() {
    if (!exportInProgress_) return false;
    emit exportError(tr("Busy"));
    qCWarning(lcExportFilePresenter) << "startExport"
                                     << "ignore due to export in progress";
    return true;
}

void ExportFilePresenter::requestExport(const QString& containerPath, const QString& folder,
                                        const QString& name) {
    ExportTask task;
    task.id =
        fileService_->requestExportFileFromContainerByPath(containerPath, folder, name, false);
    task.name = lastPart(containerPath);
    tasks_.append(task);
    emit totalFileCountChanged(tasks_.size());
}

void ExportFilePresenter::startExport(const QVariant& containerFilePath, const QUrl& saveFileUrl) {
    if (!fileService_ || refuseWhileBusy()) return;
    const QString path = containerPathOf(containerFilePath);
    if (path.isEmpty()) return;
    exportInProgress_ = true;
    const QFileInfo destination(saveFileUrl.toLocalFile());
    requestExport(path, destination.path(), IoUtils::escapeFileName(destination.fileName()));
}

void ExportFilePresenter::startExport(const QVariantList& containerFilePathList,
                                      const QUrl& saveFolderUrl) {
    if (!fileService_ || refuseWhileBusy()) return;
    if (containerFilePathList.isEmpty()) {
        emit exportError(tr("Nothing to export"));
        qCWarning(lcExportFilePresenter) << "startExport"
                                         << "ignore signal empty pack";
        return;
    }
    exportInProgress_ = true;
    const QDir folder(saveFolderUrl.toLocalFile());
    for (const QVariant& entry : containerFilePathList) {
        const QString path = containerPathOf(entry);
        if (path.isEmpty()) continue;
        // Joined as a path, never as URL text: names come from other users.
        const QFileInfo destination(folder.filePath(IoUtils::escapeFileName(lastPart(path))));
        requestExport(path, destination.path(), destination.fileName());
    }
    if (tasks_.isEmpty() ||
        std::all_of(tasks_.begin(), tasks_.end(), [](const ExportTask& t) { return t.ended; })) {
        exportInProgress_ = false;
    }
}

void ExportFilePresenter::cancelExport() {
    if (!fileService_) return;
    for (int i = currentFileNumber_; i < tasks_.size(); ++i) {
        if (!tasks_[i].ended)
            fileService_->cancelExportFileFromContainerByPathRequest(tasks_[i].id, -1);
    }
}

int ExportFilePresenter::indexOf(qint64 taskId) const {
    for (int i = 0; i < tasks_.size(); ++i) {
        if (tasks_[i].id == taskId) return i;
    }
    return -1;
}

void ExportFilePresenter::onExportFileByPathStarted(qint64 taskId,
                                                    const QString& containerFilePath) {
    const int index = indexOf(taskId);
    if (index < 0) {
        qCWarning(lcExportFilePresenter) << "onExportFileByPathStarted"
                                         << "taskId#" << taskId << kForeignTask;
        return;
    }
    // The service also announces each task as it queues it; only the first open one runs.
    if (index != currentFileNumber_) return;
    setCurrentFileName(lastPart(containerFilePath));
}

void ExportFilePresenter::onExportFileByPathProgressValueChanged(qint64 taskId,
                                                                 double progressValue) {
    if (tasks_.isEmpty()) {
        qCWarning(lcExportFilePresenter) << "onExportFileByPathProgressValueChanged"
                                         << "taskId#" << taskId << kForeignTask;
        return;
    }
    if (currentFileNumber_ < tasks_.size() && tasks_[currentFileNumber_].id == taskId)
        setCurrentFileProgress(progressValue);
}

void ExportFilePresenter::onExportFileByPathCanceled(qint64 taskId) {
    qCDebug(lcExportFilePresenter) << "onExportFileByPathCanceled" << taskId;
    const int index = indexOf(taskId);
    if (index >= 0) endTask(index);
}

void ExportFilePresenter::onExportFileByPathFinished(qint64 taskId, const QString& systemFilePath) {
    Q_UNUSED(systemFilePath);
    const int index = indexOf(taskId);
    if (index < 0) {
        qCWarning(lcExportFilePresenter) << "onExportFileByPathFinished"
                                         << "taskId#" << taskId << kForeignTask;
        return;
    }
    endTask(index);
}

void ExportFilePresenter::onExportFileByPathError(qint64 taskId) {
    const int index = indexOf(taskId);
    if (index < 0) return;
    qCWarning(lcExportFilePresenter) << "onExportFileByPathError" << taskId;
    emit exportError(
        tr("Unable to export %1").arg(TextUtils::isolatedInSentence(tasks_[index].name)));
    endTask(index);
}

void ExportFilePresenter::endTask(int index) {
    if (tasks_[index].ended) return;
    tasks_[index].ended = true;
    int open = currentFileNumber_;
    while (open < tasks_.size() && tasks_[open].ended) ++open;
    if (open == currentFileNumber_) return;
    setCurrentFileNumber(open);
    if (open < tasks_.size()) {
        setCurrentFileProgress(0);
        setCurrentFileName(tasks_[open].name);
        return;
    }
    exportInProgress_ = false;
    emit exportFinished();
}

void ExportFilePresenter::setCurrentFileNumber(int number) {
    if (currentFileNumber_ == number) return;
    currentFileNumber_ = number;
    emit currentFileCountChanged(currentFileNumber_);
}

void ExportFilePresenter::setCurrentFileProgress(double progress) {
    if (qFuzzyCompare(currentFileProgress_ + 1, progress + 1)) return;
    currentFileProgress_ = progress;
    emit currentFileProgressChanged(currentFileProgress_);
}

void ExportFilePresenter::setCurrentFileName(const QString& name) {
    if (currentFileName_ == name) return;
    currentFileName_ = name;
    emit currentFileNameChanged(currentFileName_);
}
