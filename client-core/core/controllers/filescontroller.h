#pragma once

#include <QHash>
#include <QString>
#include <memory>

#include "core/controllers/filesgeneratedinterface.h"

class CoreThread;
class UserMessagesModelInterface;

namespace CoreApi {

class FileSystemInterface;

// The files facade over the container's file system. Everything runs on the core execution
// thread, so the caches take no lock.
class FilesController : public FilesGeneratedInterface {
    Q_OBJECT
public:
    FilesController(const std::shared_ptr<CoreThread>& thread,
                    const std::shared_ptr<FileSystemInterface>& fileSystem,
                    const std::shared_ptr<UserMessagesModelInterface>& messagesModel);
    ~FilesController() override;

    std::shared_ptr<CoreApi::FileGeneratedInterface> getFile(const QString& path) override;
    bool setCurrentPath(const QString& path) override;
    QString getCurrentPath() override;
    QList<CoreApi::FileInfo> getFilesList(bool showHidden) override;

public slots:
    bool createDirectory(const QString& dirName) override;
    bool removeDirectory(const QString& dirName, bool force) override;
    bool removeFile(const QString& fileName) override;
    bool fileExist(const QString& fileName) override;
    bool pathExist(const QString& dirPath) override;
    bool moveFile(const QString& sourceFile, const QString& targetFile) override;
    bool moveDirectory(const QString& sourceDir, const QString& targetDir) override;
    CoreApi::FileInt64Result getFileSize(const QString& fileName) override;
    CoreApi::FileStringResult getFileType(const QString& fileName) override;
    QByteArray getThumbnail(const QString& filePath) override;
    bool setThumbnail(const QString& filePath, const QByteArray& thumbnail) override;
    bool makeHardLink(const QString& sourceFileName, const QString& targetFileName) override;
    CoreApi::Int64ListResult getFilesIdsList(const QString& path, const QString& filter,
                                             CoreApi::FileListSelectType selectType,
                                             CoreApi::FileListSortType sortType) override;
    CoreApi::FileInfo getFileInfoById(qint64 id) override;
    QByteArray getThumbnailById(qint64 id) override;
    qint64 getFileListSize(const QString& path, const QString& filter,
                           CoreApi::FileListSelectType selectType) override;
    CoreApi::MessageForwardResult forwardFile(qint64 fileId, qint64 toChatId) override;
    QList<CoreApi::MessageForwardResult> forwardFiles(QList<qint64> filesIds,
                                                      QList<qint64> toChatIds) override;

protected:
    bool doInitialize() override;
    void doDeinitialize() override;

private slots:
    void onCallbackFileSystemChanged(QString path);
    void onCallbackFileAdded(QString dir, QString fileName);
    void onCallbackFileRemoved(QString dir, QString fileName);
    void onCallbackFileChanged(QString dir, QString fileName);
    void onCallbackDirectoryAdded(QString dir, QString newDirName);
    void onCallbackDirectoryRemoved(QString dir, QString dirName);

private:
    // An absolute path as given; a relative one under the current path, joined without "//".
    QString resolve(const QString& path) const;
    bool passes(const CoreApi::FileInfo& info) const;

    std::shared_ptr<FileSystemInterface> fileSystem_;
    std::shared_ptr<UserMessagesModelInterface> messagesModel_;
    QString currentPath_;
    QString filter_;
    CoreApi::FileListSelectType selectType_ = 0;
    QHash<qint64, CoreApi::FileInfo> records_;
    QHash<QString, qint64> idsByName_;
    qint64 totalSize_ = 0;
};

}  // namespace CoreApi
