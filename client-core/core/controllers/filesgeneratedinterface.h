#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>
#include <memory>

#include "core/components/corecomponent.h"
#include "core/cryptocontainer/filegeneratedinterface.h"
#include "core/cryptocontainer/fileinfo.h"
#include "core/models/types/messageforwardresult.h"

namespace CoreApi {

// Which files a listing keeps: 1 images, 2 voice messages, 3 audio and video, anything else all.
using FileListSelectType = int;
// The key a listing is sorted by, largest first: 0 name, 1 type, 2 size, 3 time; anything else
// keeps the container's order.
using FileListSortType = int;

struct Int64ListResult {
    int result = 0;
    QList<qint64> value;
};

// The file system inside the encrypted container as the application sees it: a current
// directory, one listed directory at a time with its records cached by id, and id-based events.
class FilesGeneratedInterface : public CoreComponent {
    Q_OBJECT
public:
    explicit FilesGeneratedInterface(bool dropQueuedCalls) : CoreComponent(dropQueuedCalls) {
        registerMetaTypes();
    }
    ~FilesGeneratedInterface() override = default;

    virtual std::shared_ptr<CoreApi::FileGeneratedInterface> getFile(const QString& path) = 0;
    virtual bool setCurrentPath(const QString& path) = 0;
    virtual QString getCurrentPath() = 0;
    virtual QList<CoreApi::FileInfo> getFilesList(bool showHidden) = 0;

    // The lower-case hexadecimal text of the UTF-8 bytes.
    static QString convertUrlToFileName(const QString& url);

public slots:
    virtual bool createDirectory(const QString& dirName) = 0;
    virtual bool removeDirectory(const QString& dirName, bool force) = 0;
    virtual bool removeFile(const QString& fileName) = 0;
    virtual bool fileExist(const QString& fileName) = 0;
    virtual bool pathExist(const QString& dirPath) = 0;
    virtual bool moveFile(const QString& sourceFile, const QString& targetFile) = 0;
    virtual bool moveDirectory(const QString& sourceDir, const QString& targetDir) = 0;
    virtual CoreApi::FileInt64Result getFileSize(const QString& fileName) = 0;
    virtual CoreApi::FileStringResult getFileType(const QString& fileName) = 0;
    virtual QByteArray getThumbnail(const QString& filePath) = 0;
    virtual bool setThumbnail(const QString& filePath, const QByteArray& thumbnail) = 0;
    virtual bool makeHardLink(const QString& sourceFileName, const QString& targetFileName) = 0;
    virtual CoreApi::Int64ListResult getFilesIdsList(const QString& path, const QString& filter,
                                                     CoreApi::FileListSelectType selectType,
                                                     CoreApi::FileListSortType sortType) = 0;
    virtual CoreApi::FileInfo getFileInfoById(qint64 id) = 0;
    virtual QByteArray getThumbnailById(qint64 id) = 0;
    virtual qint64 getFileListSize(const QString& path, const QString& filter,
                                   CoreApi::FileListSelectType selectType) = 0;
    // Sends a listed file to the chat as a new file message.
    virtual CoreApi::MessageForwardResult forwardFile(qint64 fileId, qint64 toChatId) = 0;
    // One result per (chat, file) pair, grouped by chat.
    virtual QList<CoreApi::MessageForwardResult> forwardFiles(QList<qint64> filesIds,
                                                              QList<qint64> toChatIds) = 0;

signals:
    void callbackFileListChanged(QString path);
    void callbackFileWithIdRemoved(qlonglong id);
    void callbackFileWithIdInserted(qlonglong id);
    void callbackFileWithIdChanged(qlonglong id, bool dataThatUsedInSortHasChanged);

private:
    static void registerMetaTypes();
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::Int64ListResult)
