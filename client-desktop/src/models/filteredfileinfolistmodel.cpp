/*
 * Narrows a file list by a search text and serves questions about the shown rows by mapping them
 * back to the source. A search is the text together with the source's directory and select type.
 * setFilterString hands all three to the provider, and its loaded signal returns the ids with the
 * directory and type they were found for. filterAcceptsRow uses those ids, or the names while
 * there are none.
 */
#include "models/filteredfileinfolistmodel.h"

#include "core/utils/logger.h"
#include "models/filteredfileinfolistprovider.h"

namespace {

int role(FileInfoListModel::Role r) {
    return FileInfoListModel::roleToInt(r);
}

}  // namespace

FilteredFileInfoListModel::FilteredFileInfoListModel(QObject* parent)
    : QSortFilterProxyModel(parent), provider_(new FilteredFileInfoListProvider(this)) {
    setObjectName(QStringLiteral("FilteredFileInfoListModel"));
    setDynamicSortFilter(false);
    connect(provider_, &FilteredFileInfoListProvider::loaded, this,
            &FilteredFileInfoListModel::setVisibleFileInfos);
}

FilteredFileInfoListModel::~FilteredFileInfoListModel() = default;

void FilteredFileInfoListModel::setSourceModel(QAbstractItemModel* sourceModel) {
    if (!sourceModel) {
        sourceListModel_ = nullptr;
        QSortFilterProxyModel::setSourceModel(nullptr);
        return;
    }
    auto* listModel = qobject_cast<FileInfoListModel*>(sourceModel);
    if (!listModel) {
        NUVARO_DCHECK(false, "Source model must be FileInfoListModel");
        return;
    }
    // Needed before the base call, whose reset can make views count rows and so run the filter.
    sourceListModel_ = listModel;
    QSortFilterProxyModel::setSourceModel(listModel);
}

QString FilteredFileInfoListModel::filterString() const {
    return provider_->filterString();
}

void FilteredFileInfoListModel::setFilterString(const QString& string) {
    // Without an initialized source there is no directory to search, so the text is not taken over
    // and filterString() keeps its former value.
    if (!sourceListModel_ || !sourceListModel_->isInitialized()) return;
    const QUrl directory = sourceListModel_->rootDirectory();
    const FileInfoListModel::SelectType selectType = sourceListModel_->selectType();
    // The provider comes first: the filter run at the end of this method asks it for the text.
    provider_->setFilterString(directory, selectType, string);
    // Until the repository answers for this text, the names decide.
    setVisibleFileInfos(directory, selectType, {});
}

void FilteredFileInfoListModel::setVisibleFileInfos(const QUrl& directory,
                                                    FileInfoListModel::SelectType selectType,
                                                    const QList<qint64>& accepted) {
    // Ids belong to one directory and select type. An answer for /a that comes in while the source
    // shows /b is dropped, since its ids would hide the rows of /b.
    if (!sourceListModel_ || directory != sourceListModel_->rootDirectory() ||
        selectType != sourceListModel_->selectType())
        return;
    accepted_ = QSet<qint64>(accepted.begin(), accepted.end());
    invalidateFilter();
}

bool FilteredFileInfoListModel::filterAcceptsRow(int sourceRow,
                                                 const QModelIndex& sourceParent) const {
    if (!sourceListModel_) return false;
    if (!provider_->filterEnabled()) return true;
    const QModelIndex index = sourceListModel_->index(sourceRow, 0, sourceParent);
    // Ids outrank names: a row whose name lacks the text still shows when its id is in the set.
    if (!accepted_.isEmpty()) return accepted_.contains(sourceListModel_->fileIdByIndex(index));
    // Letter case does not count: "rep" finds "Report.pdf".
    return index.isValid() && index.data(role(FileInfoListModel::Role::NameRole))
                                  .toString()
                                  .contains(provider_->filterString(), Qt::CaseInsensitive);
}

// Counts the rows left by the filter, not the whole source. Sizes of 100, -1 and 50 give 150, as a
// negative size adds nothing. With no source the result is a default Int64.
Int64 FilteredFileInfoListModel::totalSize() const {
    if (!sourceListModel_) return Int64();
    qint64 sum = 0;
    for (int row = 0; row < rowCount(); ++row) {
        QVariant value = mapToSource(index(row, 0)).data(role(FileInfoListModel::Role::SizeRole));
        qint64 size = 0;
        if (value.userType() == qMetaTypeId<Int64>()) {
            // A size held as another type is converted in place by the branch below and then read
            // the same way; one that cannot be converted leaves its row out of the sum.
            size = value.value<Int64>();
        } else if (value.convert(qMetaTypeId<Int64>())) {
            size = value.value<Int64>();
        } else {
            continue;
        }
        if (size >= 0) sum += size;
    }
    return Int64(sum);
}

QVariant FilteredFileInfoListModel::initiatorId(const QModelIndex& proxyIndex) const {
    if (!sourceListModel_) return QVariant();
    // An invalid proxy index maps to an invalid source index, whose data is an empty QVariant.
    return mapToSource(proxyIndex).data(role(FileInfoListModel::Role::InitiatorIdRole));
}

QVariantList FilteredFileInfoListModel::filePathList(const QModelIndexList& proxyIndexes) const {
    QVariantList list;
    if (!sourceListModel_) return list;
    const QUrl root = sourceListModel_->rootDirectory();
    for (const QModelIndex& proxyIndex : proxyIndexes) {
        const QString name =
            mapToSource(proxyIndex).data(role(FileInfoListModel::Role::NameRole)).toString();
        QUrl url;
        url.setScheme(root.scheme());
        // Decoded mode takes the name literally: a file named "a%20b" keeps these five characters
        // and does not become "a b". A root path of /docs and the name a.txt give /docs/a.txt.
        url.setPath(root.path(QUrl::FullyDecoded) + QLatin1Char('/') + name, QUrl::DecodedMode);
        list.append(url);
    }
    return list;
}

void FilteredFileInfoListModel::remove(const QModelIndexList& indexes) {
    if (!sourceListModel_) return;
    QModelIndexList mapped;
    // The indexes are mapped before the source removes anything, because a removal shifts rows and
    // would make the remaining proxy indexes point elsewhere.
    for (const QModelIndex& index : indexes) mapped.append(mapToSource(index));
    sourceListModel_->remove(mapped);
}
