#pragma once

#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QUrl>

#include "core/controllers/filesgeneratedinterface.h"
#include "models/fileinfolistmodel.h"

class FileInfo;

// The file list model's door to the file repository: asks for a folder's listing (always newest
// first) and for its ids in another order, and hands the answers back in the model's terms.
// Without a registered repository nothing is asked.
class FileInfoListProvider : public QObject {
    Q_OBJECT
public:
    explicit FileInfoListProvider(QObject* parent = nullptr);
    ~FileInfoListProvider() override;

    void requestData(const QUrl& directory, FileInfoListModel::SelectType selectType);
    void requestSortedData(const QUrl& directory, FileInfoListModel::SelectType selectType,
                           FileInfoListModel::SortType sortType, Qt::SortOrder sortOrder);

signals:
    void loaded(QUrl directory, FileInfoListModel::SelectType selectType,
                FileInfoListModel::SortType sortType, Qt::SortOrder sordOrder,
                QList<QSharedPointer<FileInfo>> list);
    void sorted(QUrl directory, FileInfoListModel::SelectType selectType,
                FileInfoListModel::SortType sortType, Qt::SortOrder sordOrder, QList<qint64> list);

public slots:
    void handleData(const QUrl& directory, CoreApi::FileListSelectType selectType,
                    CoreApi::FileListSortType sortType, Qt::SortOrder sortOrder,
                    const QList<CoreApi::FileInfo>& coreList);
    void handleSortedData(const QUrl& directory, CoreApi::FileListSelectType selectType,
                          CoreApi::FileListSortType sortType, Qt::SortOrder sortOrder,
                          const QList<qint64>& list);
};
