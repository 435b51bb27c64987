/*
 * Turns the model's requests into file repository calls and the repository's answers into signals.
 * Both requests look the repository up, map the enums to their core values and pass a callback
 * bound to this object. The callbacks lead to the handle methods, which map the enums back and
 * emit. A listing also writes its records into the repository's entities before loaded is emitted,
 * so receivers get entities already filled; a sort answer passes on ids alone.
 */
#include "models/fileinfolistprovider.h"

#include "entries/fileinfo.h"
#include "registry.h"
#include "repositories/ifilerepository.h"
#include "repositories/mapper.h"

FileInfoListProvider::FileInfoListProvider(QObject* parent) : QObject(parent) {
    setObjectName(QStringLiteral("FileInfoListProvider"));
}

FileInfoListProvider::~FileInfoListProvider() = default;

void FileInfoListProvider::requestData(const QUrl& directory,
                                       FileInfoListModel::SelectType selectType) {
    auto* repository = Registry::objectAs<IFileRepository>();
    if (!repository) return;
    // The first listing is always newest first.
    repository->requestFileInfoList(
        directory, mapToCoreSelectType(selectType),
        mapToCoreSortType(FileInfoListModel::SortType::DateTime), Qt::DescendingOrder,
        IFileRepository::FileInfoListAnswer(
            this,
            [this](QUrl url, CoreApi::FileListSelectType select, CoreApi::FileListSortType sort,
                   Qt::SortOrder order, QList<CoreApi::FileInfo> records) {
                // The folder, selection and order come from the answer, not from the request's
                // arguments, so a receiver can tell which question is being answered when several
                // are under way.
                handleData(url, select, sort, order, records);
            }));
}

void FileInfoListProvider::requestSortedData(const QUrl& directory,
                                             FileInfoListModel::SelectType selectType,
                                             FileInfoListModel::SortType sortType,
                                             Qt::SortOrder sortOrder) {
    auto* repository = Registry::objectAs<IFileRepository>();
    if (!repository) return;
    // Only ids are asked for: another order changes the place of the files, not their data.
    repository->requestSortedFileInfoIdList(
        directory, mapToCoreSelectType(selectType), mapToCoreSortType(sortType), sortOrder,
        IFileRepository::SortedIdListAnswer(
            this, [this](QUrl url, CoreApi::FileListSelectType select,
                         CoreApi::FileListSortType sort, Qt::SortOrder order,
                         QList<qint64> ids) { handleSortedData(url, select, sort, order, ids); }));
}

void FileInfoListProvider::handleData(const QUrl& directory, CoreApi::FileListSelectType selectType,
                                      CoreApi::FileListSortType sortType, Qt::SortOrder sortOrder,
                                      const QList<CoreApi::FileInfo>& coreList) {
    auto* repository = Registry::objectAs<IFileRepository>();
    // Without the repository there are no entities to fill, so the answer ends here and loaded is
    // not emitted.
    if (!repository) return;
    QList<QSharedPointer<FileInfo>> list;
    list.reserve(coreList.size());
    for (const CoreApi::FileInfo& record : coreList) {
        QSharedPointer<FileInfo> file = repository->getFileInfoById(record.id);
        if (file) {
            file->markLoading();
            Mapper::map(file, record);
        }
        // Appended for each record, found or not, so entry i stands for record i. If the second of
        // three ids has no entity, the list is entity, null, entity.
        list.append(file);
    }
    emit loaded(directory, mapFromCoreSelectType(selectType), mapFromCoreSortType(sortType),
                sortOrder, list);
}

void FileInfoListProvider::handleSortedData(const QUrl& directory,
                                            CoreApi::FileListSelectType selectType,
                                            CoreApi::FileListSortType sortType,
                                            Qt::SortOrder sortOrder, const QList<qint64>& list) {
    emit sorted(directory, mapFromCoreSelectType(selectType), mapFromCoreSortType(sortType),
                sortOrder, list);
}
