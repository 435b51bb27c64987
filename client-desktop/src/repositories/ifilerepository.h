#pragma once

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QUrl>

#include "core/controllers/filesgeneratedinterface.h"
#include "core/models/types/resizeinfoforsend.h"
#include "core/utils/delegate.h"
#include "entries/fileinfo.h"

// The renditions of one imported image, kept from the import until its message is sent. Each
// import has its own key, so two images of one file name never share a descriptor.
struct ImageDescriptor {
    QString key;
    // The image's own file name, which its message carries.
    QString fileName;
    QList<CoreApi::ResizeInfoForSend> resizes;
};

// The GUI side's door to the files of the encrypted container: entities by id, folder listings,
// thumbnails, removal, and the image descriptors of imports. Registered under this type. Every
// listing answer repeats its request's arguments before the result.
class IFileRepository : public QObject {
    Q_OBJECT
public:
    explicit IFileRepository(QObject* parent);
    ~IFileRepository() override;

    using FileInfoListAnswer =
        Delegate<QUrl, CoreApi::FileListSelectType, CoreApi::FileListSortType, Qt::SortOrder,
                 QList<CoreApi::FileInfo>>;
    using SortedIdListAnswer = Delegate<QUrl, CoreApi::FileListSelectType,
                                        CoreApi::FileListSortType, Qt::SortOrder, QList<qint64>>;
    using FilteredIdListAnswer =
        Delegate<QUrl, CoreApi::FileListSelectType, QString, QList<qint64>>;

    virtual QSharedPointer<FileInfo> getFileInfoById(qint64 id) = 0;
    virtual void clearCache() = 0;
    // Replaces a descriptor of the same key; returns the key.
    virtual QString registerImageDescriptor(const ImageDescriptor& descriptor) = 0;
    virtual void unregisterImageDescriptor(const QString& key) = 0;
    // An empty descriptor for a key never registered.
    virtual ImageDescriptor getImageDescriptor(const QString& key) const = 0;
    virtual void requestFileThumbnail(qint64 fileId, Delegate<qint64, QByteArray> answer) const = 0;
    virtual void requestFileInfoList(const QUrl& directory, CoreApi::FileListSelectType selectType,
                                     CoreApi::FileListSortType sortType, Qt::SortOrder order,
                                     FileInfoListAnswer answer) const = 0;
    virtual void requestSortedFileInfoIdList(const QUrl& directory,
                                             CoreApi::FileListSelectType selectType,
                                             CoreApi::FileListSortType sortType,
                                             Qt::SortOrder order,
                                             SortedIdListAnswer answer) const = 0;
    virtual void requestFilteredFileInfoIdList(const QUrl& directory,
                                               CoreApi::FileListSelectType selectType,
                                               const QString& filter,
                                               FilteredIdListAnswer answer) const = 0;
    // No answer: removals come back as fileRemoved.
    virtual void requestRemoveFiles(const QUrl& directory, const QList<qint64>& fileIds) const = 0;

signals:
    void fileRemoved(QSharedPointer<FileInfo> fileInfo);
    void fileAdded(QSharedPointer<FileInfo> fileInfo);
    void fileInfoDataChanged(QSharedPointer<FileInfo> fileInfo);
    // A change touched what the folder's order depends on.
    void sortInvalidated();
};

Q_DECLARE_METATYPE(ImageDescriptor)
