#pragma once

#include <QCache>
#include <QHash>
#include <QPointer>
#include <functional>
#include <memory>

#include "core/apigeneratedinterface.h"
#include "repositories/ifilerepository.h"

// The file repository over the core's files facade. Reads run on the facade's thread; entities
// and signals stay on the GUI thread. Without an API object every listing and thumbnail request
// is answered at once, empty. Its log lines name file ids only: names of received files come
// from peers.
class FileRepository : public IFileRepository {
    Q_OBJECT
public:
    using Files = CoreApi::FilesGeneratedInterface;

    FileRepository(std::shared_ptr<CoreApi::ApiGeneratedInterface> api, QObject* parent);
    ~FileRepository() override;

    static QString getContainerFSScheme();
    // "container:/.chats/<id>".
    static QUrl makeContainerChatDirectory(qint64 chatId);
    // The container path of the named file in the folder; empty when the name is no plain file
    // name ("", ".", "..", or one holding "/") or the joined path leaves the folder.
    static QString filePathIn(const QString& folderPath, const QString& name);

    QSharedPointer<FileInfo> getFileInfoById(qint64 id) override;
    // The image descriptors stay.
    void clearCache() override;
    QString registerImageDescriptor(const ImageDescriptor& descriptor) override;
    void unregisterImageDescriptor(const QString& key) override;
    ImageDescriptor getImageDescriptor(const QString& key) const override;
    void requestFileThumbnail(qint64 fileId, Delegate<qint64, QByteArray> answer) const override;
    void requestFileInfoList(const QUrl& directory, CoreApi::FileListSelectType selectType,
                             CoreApi::FileListSortType sortType, Qt::SortOrder order,
                             FileInfoListAnswer answer) const override;
    void requestSortedFileInfoIdList(const QUrl& directory, CoreApi::FileListSelectType selectType,
                                     CoreApi::FileListSortType sortType, Qt::SortOrder order,
                                     SortedIdListAnswer answer) const override;
    void requestFilteredFileInfoIdList(const QUrl& directory,
                                       CoreApi::FileListSelectType selectType,
                                       const QString& filter,
                                       FilteredIdListAnswer answer) const override;
    void requestRemoveFiles(const QUrl& directory, const QList<qint64>& fileIds) const override;

protected slots:
    void onCallbackFileWithIdRemoved(qlonglong fileId);
    void onCallbackFileWithIdInserted_nonGUI(qlonglong fileId);
    void onCallbackFileWithIdChanged_nonGUI(qlonglong fileId, bool dirtySort);

private:
    QSharedPointer<FileInfo> findFile(qint64 id) const;
    QSharedPointer<FileInfo> addFile(FileInfo* fileInfo);
    static CoreApi::FileInfo fetchFileInfoData_nonGUI(qint64 id, std::shared_ptr<Files> files);
    // The folder's ids in the order asked for; empty when the listing failed.
    static QList<qint64> listIds(Files* files, const QUrl& directory,
                                 CoreApi::FileListSelectType selectType,
                                 CoreApi::FileListSortType sortType, Qt::SortOrder order);
    // Reads the file's record on the facade's thread, maps it on the GUI thread and hands the
    // entity to announce.
    void applyFreshRecord_nonGUI(qint64 fileId,
                                 std::function<void(const QSharedPointer<FileInfo>&)> announce);
    void makeConnections();
    bool hasFiles() const;
    void onFilesThread(std::function<void(const std::shared_ptr<Files>&)> read) const;
    QPointer<QObject> guard() { return this; }

    std::weak_ptr<CoreApi::ApiGeneratedInterface> api_;
    mutable QCache<qint64, QSharedPointer<FileInfo>> cache_;
    QHash<QString, ImageDescriptor> imageDescriptors_;
};
