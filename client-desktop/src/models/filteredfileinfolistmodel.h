#pragma once

#include <QList>
#include <QSet>
#include <QSortFilterProxyModel>
#include <QUrl>
#include <QVariant>

#include "int64.h"
#include "models/fileinfolistmodel.h"

class FilteredFileInfoListProvider;

// The rows of a file list model whose names hold the search text. The names are searched at
// once, here; once the repository answers for the text, its ids decide alone. Works only over a
// FileInfoListModel. Lives on the GUI thread.
class FilteredFileInfoListModel : public QSortFilterProxyModel {
    Q_OBJECT
    Q_PROPERTY(QString filterString READ filterString WRITE setFilterString)
public:
    explicit FilteredFileInfoListModel(QObject* parent = nullptr);
    ~FilteredFileInfoListModel() override;

    void setSourceModel(QAbstractItemModel* sourceModel) override;
    FileInfoListModel* fileInfoListModel() const { return sourceListModel_; }
    QString filterString() const;

    // The sum of the shown rows' sizes.
    Q_INVOKABLE Int64 totalSize() const;
    Q_INVOKABLE QVariant initiatorId(const QModelIndex& proxyIndex) const;
    // Container URLs of the rows' files.
    Q_INVOKABLE QVariantList filePathList(const QModelIndexList& proxyIndexes) const;

public slots:
    void setFilterString(const QString& string);
    void setVisibleFileInfos(const QUrl& directory, FileInfoListModel::SelectType selectType,
                             const QList<qint64>& accepted);
    void remove(const QModelIndexList& indexes);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    FileInfoListModel* sourceListModel_ = nullptr;
    QSet<qint64> accepted_;
    FilteredFileInfoListProvider* provider_ = nullptr;
};
