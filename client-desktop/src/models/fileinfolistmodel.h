/*
 * Keeps a folder's row order and its row data apart, so a new order can arrive as a bare list of
 * ids while the entities stay as they are. Listings and orders come as answers from
 * FileInfoListProvider, whose two signals carry the same parameters as handleDirectoryData and
 * updateSorting take. Each answer names the folder, selection, sort type and order it belongs to,
 * beside the rows themselves. The enums and the mapping functions at the end are shared with the
 * provider, which converts them on the way to the repository and back.
 */
#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QSharedPointer>
#include <QUrl>

#include "core/controllers/filesgeneratedinterface.h"

class FileInfo;
// Declared only: the provider's header includes this one for the enums, so including it here would
// make the two headers depend on each other.
class FileInfoListProvider;

// The files of one folder of the encrypted container, one row per file id, newest first until
// another order is asked. Rows hold ids; the row data are the file repository's shared entities,
// which it updates in place. Lives on the GUI thread.
class FileInfoListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(
        QUrl rootDirectory READ rootDirectory WRITE setRootDirectory NOTIFY rootDirectoryChanged)
    Q_PROPERTY(FileInfoListModel::SelectType selectType READ selectType NOTIFY selectTypeChanged)
    Q_PROPERTY(FileInfoListModel::SortType sortType READ sortType NOTIFY sortTypeChanged)
    Q_PROPERTY(Qt::SortOrder sortOrder READ sortOrder NOTIFY sortOrderChanged)
public:
    // Invalid and RoleCount are bounds, not data. Qt::UserRole is 256, so Invalid is 257,
    // FileIdRole 258 and RoleCount 267; a new role goes between the two bounds.
    enum class Role : int {
        Invalid = Qt::UserRole + 1,
        FileIdRole,
        TypeRole,
        NameRole,
        SizeRole,
        SuffixRole,
        ThumbnailUrlRole,
        LastModifiedRole,
        InitiatorIdRole,
        MessageId,
        RoleCount,
    };
    Q_ENUM(Role)

    enum class SelectType : int { All = 0, Images, Voice, Media, Links, Phones };
    Q_ENUM(SelectType)

    enum class SortType : int { Name = 0, Type, Size, DateTime };
    Q_ENUM(SortType)

    explicit FileInfoListModel(QObject* parent = nullptr);
    ~FileInfoListModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    // type is a SortType value; the rows change when the repository answers.
    Q_INVOKABLE void sort(int type, Qt::SortOrder order = Qt::AscendingOrder) override;

    bool isInitialized() const { return initialized_; }
    QUrl rootDirectory() const { return rootDirectory_; }
    SelectType selectType() const { return selectType_; }
    SortType sortType() const { return sortType_; }
    Qt::SortOrder sortOrder() const { return sortOrder_; }
    void setSortType(SortType sortType);
    void setSortOrder(Qt::SortOrder sortOrder);

    // 0 for an invalid index or a row past the end.
    qint64 fileIdByIndex(const QModelIndex& index) const;
    QSharedPointer<FileInfo> fileInfoByIndex(const QModelIndex& index) const;
    int rowByFileId(qint64 fileId) const;
    QModelIndex indexByFileId(qint64 fileId) const;
    static Role intToRole(int role);
    static int roleToInt(Role role) { return int(role); }

signals:
    void rootDirectoryChanged(QUrl rootDirectory);
    void selectTypeChanged(FileInfoListModel::SelectType selectType);
    void sortTypeChanged(FileInfoListModel::SortType sortType);
    void sortOrderChanged(Qt::SortOrder sortOrder);

public slots:
    void setRootDirectory(const QUrl& directory);
    void remove(const QModelIndexList& indexes);

protected slots:
    void onFileAdded(QSharedPointer<FileInfo> fileInfo);
    void onFileRemoved(QSharedPointer<FileInfo> fileInfo);
    void onFileInfoDataChanged(QSharedPointer<FileInfo> fileInfo);
    void onSortInvalidated();

private:
    void internalReset();
    void makeConnections();
    void handleDirectoryData(const QUrl& directory, SelectType selectType, SortType sortType,
                             Qt::SortOrder sortOrder, const QList<QSharedPointer<FileInfo>>& list);
    void updateSorting(const QUrl& directory, SelectType selectType, SortType sortType,
                       Qt::SortOrder sortOrder, const QList<qint64>& ids);
    bool appendFileInfoId(qint64 fileId);
    bool removeFileInfoId(qint64 fileId);

    bool initialized_ = false;
    // The position in this list is the row number; entities_ is a hash and has no order of its
    // own.
    QList<qint64> rows_;
    QHash<qint64, QSharedPointer<FileInfo>> entities_;
    QUrl rootDirectory_;
    SelectType selectType_ = SelectType::All;
    // The two order defaults match the first listing, which the provider asks for by date,
    // descending.
    SortType sortType_ = SortType::DateTime;
    Qt::SortOrder sortOrder_ = Qt::DescendingOrder;
    // Held as the int that sort() receives, unlike sortType_; the requested pair and the current
    // pair start out equal.
    int requestedSortType_ = int(SortType::DateTime);
    Qt::SortOrder requestedSortOrder_ = Qt::DescendingOrder;
    FileInfoListProvider* provider_ = nullptr;
};

// The two sides number their values alike; an unknown value is asserted and falls back.
CoreApi::FileListSortType mapToCoreSortType(FileInfoListModel::SortType type);
// The provider applies the mapping to core to a request and this one to its answer, so the two
// must undo each other, or an answer would name another order than the one asked for.
FileInfoListModel::SortType mapFromCoreSortType(CoreApi::FileListSortType type);
CoreApi::FileListSelectType mapToCoreSelectType(FileInfoListModel::SelectType type);
FileInfoListModel::SelectType mapFromCoreSelectType(CoreApi::FileListSelectType type);
