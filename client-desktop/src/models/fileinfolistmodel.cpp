#include "models/fileinfolistmodel.h"

#include <QLoggingCategory>

#include "core/utils/logger.h"
#include "entries/fileinfo.h"
#include "int64.h"
#include "models/fileinfolistprovider.h"
#include "registry.h"
#include "repositories/ifilerepository.h"
#include "utils/apputils.h"

Q_LOGGING_CATEGORY(lcFileInfoListModel, "com.nuvaro.models.FileInfoListModel")

namespace {

const char kParamsDiffer[] = "is ignored due to model params differ";
const char kLogicError[] = "is ignored due to logic error";
const char kUninitialized[] = "is ignored in uninitialized state";

}  // namespace

CoreApi::FileListSortType mapToCoreSortType(FileInfoListModel::SortType type) {
    const int value = int(type);
    if (value >= 0 && value <= 3) return value;
    NUVARO_DCHECK(false, "Enum changed");
    return 3;
}

FileInfoListModel::SortType mapFromCoreSortType(CoreApi::FileListSortType type) {
    if (type >= 0 && type <= 3) return FileInfoListModel::SortType(type);
    NUVARO_DCHECK(false, "Core enum changed");
    return FileInfoListModel::SortType::DateTime;
}

CoreApi::FileListSelectType mapToCoreSelectType(FileInfoListModel::SelectType type) {
    const int value = int(type);
    if (value >= 0 && value <= 5) return value;
    NUVARO_DCHECK(false, "Enum changed");
    return 0;
}

FileInfoListModel::SelectType mapFromCoreSelectType(CoreApi::FileListSelectType type) {
    if (type >= 0 && type <= 5) return FileInfoListModel::SelectType(type);
    NUVARO_DCHECK(false, "Core enum changed");
    return FileInfoListModel::SelectType::All;
}

FileInfoListModel::FileInfoListModel(QObject* parent)
    : QAbstractListModel(parent), provider_(new FileInfoListProvider(this)) {
    setObjectName(QStringLiteral("AbstractFileListModel"));
    // The provider's signals and the notify signals carry these to spies and QML.
    static const bool registered = [] {
        qRegisterMetaType<SortType>();
        qRegisterMetaType<SelectType>();
        qRegisterMetaType<Qt::SortOrder>();
        qRegisterMetaType<QList<QSharedPointer<FileInfo>>>();
        return true;
    }();
    Q_UNUSED(registered);
    internalReset();
    makeConnections();
}

FileInfoListModel::~FileInfoListModel() = default;

void FileInfoListModel::makeConnections() {
    connect(provider_, &FileInfoListProvider::loaded, this,
            &FileInfoListModel::handleDirectoryData);
    connect(provider_, &FileInfoListProvider::sorted, this, &FileInfoListModel::updateSorting);
    auto* repository = Registry::objectAs<IFileRepository>();
    if (!repository) return;
    connect(repository, &IFileRepository::fileAdded, this, &FileInfoListModel::onFileAdded);
    connect(repository, &IFileRepository::fileRemoved, this, &FileInfoListModel::onFileRemoved);
    connect(repository, &IFileRepository::fileInfoDataChanged, this,
            &FileInfoListModel::onFileInfoDataChanged);
    connect(repository, &IFileRepository::sortInvalidated, this,
            &FileInfoListModel::onSortInvalidated);
}

void FileInfoListModel::internalReset() {
    initialized_ = false;
    setSortType(SortType::DateTime);
    setSortOrder(Qt::DescendingOrder);
    requestedSortType_ = int(sortType_);
    requestedSortOrder_ = sortOrder_;
    if (!rows_.isEmpty()) {
        beginResetModel();
        rows_.clear();
        endResetModel();
    }
    entities_.clear();
}

int FileInfoListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_.size();
}

QVariant FileInfoListModel::data(const QModelIndex& index, int role) const {
    const QSharedPointer<FileInfo> file = fileInfoByIndex(index);
    if (!file) return QVariant();
    switch (intToRole(role)) {
        case Role::FileIdRole:
            return QVariant::fromValue(Int64(file->getId()));
        case Role::TypeRole:
            return file->getType();
        case Role::NameRole:
            return file->getName();
        case Role::SizeRole:
            return QVariant::fromValue(Int64(file->getSize()));
        case Role::SuffixRole:
            return AppUtils::getContentFileType(file->getName(), 4);
        case Role::ThumbnailUrlRole:
            return file->getThumbnailUrl();
        case Role::LastModifiedRole:
            return file->getLastModified();
        case Role::InitiatorIdRole:
            return QVariant::fromValue(Int64(file->getInitiatorId()));
        case Role::MessageId:
            return QVariant::fromValue(Int64(file->getMessageId()));
        default:
            return QVariant();
    }
}

QHash<int, QByteArray> FileInfoListModel::roleNames() const {
    static const QHash<int, QByteArray> names{
        {int(Role::FileIdRole), "fileId"},
        {int(Role::TypeRole), "fileType"},
        {int(Role::NameRole), "fileName"},
        {int(Role::SizeRole), "fileSize"},
        {int(Role::SuffixRole), "fileSuffix"},
        {int(Role::ThumbnailUrlRole), "fileThumbnailUrl"},
        {int(Role::LastModifiedRole), "fileLastModified"},
        {int(Role::InitiatorIdRole), "fileInitiatorId"},
        {int(Role::MessageId), "messageId"},
    };
    return names;
}

FileInfoListModel::Role FileInfoListModel::intToRole(int role) {
    if (role >= int(Role::Invalid) && role < int(Role::RoleCount)) return Role(role);
    return Role::Invalid;
}

void FileInfoListModel::setSortType(SortType sortType) {
    if (sortType_ == sortType) return;
    sortType_ = sortType;
    emit sortTypeChanged(sortType_);
}

void FileInfoListModel::setSortOrder(Qt::SortOrder sortOrder) {
    if (sortOrder_ == sortOrder) return;
    sortOrder_ = sortOrder;
    emit sortOrderChanged(sortOrder_);
}

qint64 FileInfoListModel::fileIdByIndex(const QModelIndex& index) const {
    if (!index.isValid() || index.row() >= rows_.size()) return 0;
    return rows_.at(index.row());
}

QSharedPointer<FileInfo> FileInfoListModel::fileInfoByIndex(const QModelIndex& index) const {
    const qint64 id = fileIdByIndex(index);
    return id == 0 ? QSharedPointer<FileInfo>() : entities_.value(id);
}

int FileInfoListModel::rowByFileId(qint64 fileId) const {
    return rows_.indexOf(fileId);
}

QModelIndex FileInfoListModel::indexByFileId(qint64 fileId) const {
    const int row = rowByFileId(fileId);
    return row < 0 ? QModelIndex() : index(row, 0);
}

void FileInfoListModel::setRootDirectory(const QUrl& directory) {
    if (rootDirectory_ == directory) return;
    qCDebug(lcFileInfoListModel) << Q_FUNC_INFO << directory;
    rootDirectory_ = directory;
    internalReset();
    provider_->requestData(rootDirectory_, selectType_);
    emit rootDirectoryChanged(rootDirectory_);
}

void FileInfoListModel::handleDirectoryData(const QUrl& directory, SelectType selectType,
                                            SortType sortType, Qt::SortOrder sortOrder,
                                            const QList<QSharedPointer<FileInfo>>& list) {
    if (directory != rootDirectory_ || selectType != selectType_) {
        qCWarning(lcFileInfoListModel) << "handleDirectoryData" << kParamsDiffer;
        return;
    }
    NUVARO_DCHECK(!initialized_, "Must be in uninitialized state");
    if (initialized_ || !rows_.isEmpty()) {
        qCWarning(lcFileInfoListModel) << "handleDirectoryData" << kLogicError;
        return;
    }
    setSortType(sortType);
    setSortOrder(sortOrder);
    QList<qint64> ids;
    for (const QSharedPointer<FileInfo>& file : list) {
        if (!file) continue;
        ids.append(file->getId());
        entities_.insert(file->getId(), file);
    }
    if (!ids.isEmpty()) {
        beginInsertRows(QModelIndex(), 0, ids.size() - 1);
        rows_ = ids;
        endInsertRows();
    }
    initialized_ = true;
}

void FileInfoListModel::sort(int type, Qt::SortOrder order) {
    if (!initialized_) {
        qCWarning(lcFileInfoListModel) << "sort" << kLogicError;
        return;
    }
    requestedSortType_ = type;
    requestedSortOrder_ = order;
    provider_->requestSortedData(rootDirectory_, selectType_, SortType(type), order);
}

void FileInfoListModel::updateSorting(const QUrl& directory, SelectType selectType,
                                      SortType sortType, Qt::SortOrder sortOrder,
                                      const QList<qint64>& ids) {
    if (!initialized_) {
        qCWarning(lcFileInfoListModel) << "updateSorting" << kUninitialized;
        return;
    }
    if (directory != rootDirectory_ || selectType != selectType_) {
        qCWarning(lcFileInfoListModel) << "updateSorting" << kParamsDiffer;
        return;
    }
    if (sortType == sortType_ && sortOrder == sortOrder_) {
        qCDebug(lcFileInfoListModel) << "updateSorting"
                                     << "is ignored due to model params same";
        return;
    }
    if (ids.size() != rows_.size()) {
        NUVARO_DCHECK(false, "Must have same size");
        qCWarning(lcFileInfoListModel) << "updateSorting" << kLogicError;
        return;
    }
    const QList<QPersistentModelIndex> parents{QPersistentModelIndex(QModelIndex())};
    emit layoutAboutToBeChanged(parents, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    QVector<QPair<qint64, int>> noted;
    noted.reserve(before.size());
    for (const QModelIndex& index : before) noted.append({fileIdByIndex(index), index.column()});
    rows_ = ids;
    setSortType(sortType);
    setSortOrder(sortOrder);
    QModelIndexList after;
    after.reserve(before.size());
    for (const auto& note : noted) {
        const int row = rowByFileId(note.first);
        after.append(row < 0 ? QModelIndex() : index(row, note.second));
    }
    changePersistentIndexList(before, after);
    emit layoutChanged(parents, QAbstractItemModel::VerticalSortHint);
}

void FileInfoListModel::onSortInvalidated() {
    sort(requestedSortType_, requestedSortOrder_);
}

bool FileInfoListModel::appendFileInfoId(qint64 fileId) {
    if (!initialized_) {
        qCWarning(lcFileInfoListModel) << "appendFileInfoId" << kUninitialized;
        return false;
    }
    if (rows_.contains(fileId)) {
        NUVARO_DCHECK(false, "FileInfo has been already presented in model");
        qCWarning(lcFileInfoListModel) << "appendFileInfoId"
                                       << "fileId#" << fileId << "ignored due to logic error";
        return false;
    }
    const int row = rows_.size();
    beginInsertRows(QModelIndex(), row, row);
    rows_.append(fileId);
    endInsertRows();
    return true;
}

bool FileInfoListModel::removeFileInfoId(qint64 fileId) {
    if (!initialized_) {
        qCWarning(lcFileInfoListModel) << "removeFileInfoId" << kUninitialized;
        return false;
    }
    const int row = rows_.indexOf(fileId);
    if (row < 0) {
        NUVARO_DCHECK(false, "FileInfo must be presented in model");
        qCWarning(lcFileInfoListModel) << "removeFileInfoId"
                                       << "fileId#" << fileId << "ignored due to logic error";
        return false;
    }
    beginRemoveRows(QModelIndex(), row, row);
    rows_.removeAt(row);
    endRemoveRows();
    return true;
}

void FileInfoListModel::onFileAdded(QSharedPointer<FileInfo> fileInfo) {
    if (!fileInfo || !appendFileInfoId(fileInfo->getId())) return;
    // The row must have its entity before anyone reads it.
    entities_.insert(fileInfo->getId(), fileInfo);
    onSortInvalidated();
}

void FileInfoListModel::onFileRemoved(QSharedPointer<FileInfo> fileInfo) {
    if (!fileInfo || !removeFileInfoId(fileInfo->getId())) return;
    entities_.remove(fileInfo->getId());
}

void FileInfoListModel::onFileInfoDataChanged(QSharedPointer<FileInfo> fileInfo) {
    if (!initialized_) {
        qCWarning(lcFileInfoListModel) << "onFileInfoDataChanged"
                                       << "signal is ignored in uninitialized state";
        return;
    }
    if (!fileInfo) return;
    const QModelIndex index = indexByFileId(fileInfo->getId());
    if (index.isValid()) emit dataChanged(index, index, {});
}

void FileInfoListModel::remove(const QModelIndexList& indexes) {
    if (!initialized_) {
        qCWarning(lcFileInfoListModel) << "remove" << kUninitialized;
        return;
    }
    QList<qint64> ids;
    for (const QModelIndex& index : indexes) ids.append(fileIdByIndex(index));
    auto* repository = Registry::objectAs<IFileRepository>();
    if (!repository) return;
    repository->requestRemoveFiles(QUrl(rootDirectory_.path(QUrl::FullyDecoded)), ids);
}
