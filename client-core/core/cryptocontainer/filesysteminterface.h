/*
 * Sets the contract through which callers reach the encrypted container's files without seeing how
 * they are stored. Operations on names, thumbnails and attributes are pure virtual calls answered
 * directly by value, while file content goes through a separate stream object obtained from
 * getFileDescriptor. Being a QObject, the class also declares signals, which let listeners follow
 * changes to the tree without polling it.
 */
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>

#include "core/components/corecomponent.h"
#include "core/cryptocontainer/filegeneratedinterface.h"
#include "core/cryptocontainer/fileinfo.h"

namespace CoreApi {

// The container's small file system: directories, files, hard links, thumbnails and extended
// attributes. Paths are absolute, "/"-separated and rooted at "/".
class FileSystemInterface : public CoreComponent {
    Q_OBJECT
public:
    // The flag is only handed on to CoreComponent; this class keeps no copy of it.
    explicit FileSystemInterface(bool dropQueuedCalls) : CoreComponent(dropQueuedCalls) {}
    ~FileSystemInterface() override = default;

    // The caller owns the returned stream and ends its life by dropping the pointer. No mode is
    // given here because the stream has its own open, which takes it.
    virtual std::unique_ptr<FileGeneratedInterface> getFileDescriptor(const QString& path) = 0;
    virtual FileInfo getFileInfo(const QString& filePath) = 0;
    virtual QList<FileInfo> getFileInfos(const QString& dirPath, bool showHidden = false) = 0;
    virtual QList<FileInfo> getFileInfosV2(const QString& dirPath) = 0;
    virtual bool createDirectory(const QString& dirPath) = 0;
    virtual bool pathExist(const QString& dirPath) = 0;
    virtual bool removeDirectory(const QString& dirPath, bool force = false) = 0;
    virtual bool removeFile(const QString& filePath) = 0;
    virtual bool fileExist(const QString& filePath) = 0;
    virtual bool makeHardLink(const QString& sourceFileName, const QString& targetFileName) = 0;
    virtual bool isOpen() = 0;
    virtual bool moveFile(const QString& sourceFile, const QString& targetFile) = 0;
    virtual bool moveDirectory(const QString& sourcePath, const QString& targetPath) = 0;
    // The result code travels with the number, since a value of 0 alone could not tell an empty
    // file from a failed lookup.
    virtual FileInt64Result getFileSize(const QString& filePath) = 0;
    virtual FileStringResult getFileType(const QString& filePath) = 0;
    virtual bool setThumbnail(const QString& filePath, const QByteArray& thumbnail) = 0;
    virtual QByteArray getThumbnail(const QString& filePath) = 0;
    virtual qlonglong getThumbnailId(const QString& filePath) = 0;
    virtual bool setThumbnailForFileWithExistingThumbnailId(const QString& filePath,
                                                            qlonglong thumbnailId) = 0;
    // Takes no file path; the id it returns is what the calls with a thumbnailId parameter work
    // on.
    virtual qlonglong createNewThumbnailAndReturnId(const QByteArray& thumbnail) = 0;
    virtual bool incrementRefCountOfThumbnail(qlonglong thumbnailId) = 0;
    virtual bool decrementRefCountOfThumbnailAndDeleteIfNeed(qlonglong thumbnailId) = 0;
    virtual FileStringResult getExtAttributes(const QString& filePath,
                                              const QString& attribute) = 0;
    virtual bool setExtAttributes(const QString& filePath, const QString& attribute,
                                  const QString& value) = 0;

signals:
    // Carries one path, while the signals after it give the directory and the entry's name apart.
    void callbackFileSystemChanged(QString path);
    void callbackFileAdded(QString dir, QString fileName);
    void callbackFileRemoved(QString dir, QString fileName);
    void callbackFileChanged(QString dir, QString fileName);
    void callbackDirectoryAdded(QString dir, QString newDirName);
    void callbackDirectoryRemoved(QString dir, QString dirName);
};

}  // namespace CoreApi
