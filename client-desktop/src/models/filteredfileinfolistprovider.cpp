/*
 * Turns changes of the search into delayed requests and lets through the answers that still fit.
 * setFilterString stores the search and starts the timer; the timeout sends what is stored by
 * then. The answer carries its search back, and handleResult compares it with the stored one
 * before loaded is emitted.
 */
#include "models/filteredfileinfolistprovider.h"

#include "registry.h"
#include "repositories/ifilerepository.h"

FilteredFileInfoListProvider::FilteredFileInfoListProvider(QObject* parent)
    : QObject(parent), requestTimer_(new QTimer(this)) {
    setObjectName(QStringLiteral("FilteredFileInfoListProvider"));
    requestTimer_->setSingleShot(true);
    requestTimer_->setInterval(RequestDelayMs);
    connect(requestTimer_, &QTimer::timeout, this,
            &FilteredFileInfoListProvider::performDelayedDataRequest, Qt::QueuedConnection);
}

FilteredFileInfoListProvider::~FilteredFileInfoListProvider() = default;

void FilteredFileInfoListProvider::setFilterString(const QUrl& directory,
                                                   FileInfoListModel::SelectType selectType,
                                                   const QString& filter) {
    // The same search again starts no new request.
    if (directory == directory_ && selectType == selectType_ && filter == filter_) return;
    directory_ = directory;
    selectType_ = selectType;
    filter_ = filter;
    delayedRequestData();
}

// Changes at 0, 400 and 1200 ms lead to one request at about 1250 ms, with the text set at 1200. A
// change at 1300 ms starts a new wait.
void FilteredFileInfoListProvider::delayedRequestData() {
    // Not restarted: a burst of typing sends one request, with the text of that moment.
    if (!requestTimer_->isActive()) requestTimer_->start();
}

void FilteredFileInfoListProvider::performDelayedDataRequest() {
    auto* repository = Registry::objectAs<IFileRepository>();
    // With no repository there is no answer, and the model goes on matching by name.
    if (!repository) return;
    repository->requestFilteredFileInfoIdList(
        directory_, mapToCoreSelectType(selectType_), filter_,
        IFileRepository::FilteredIdListAnswer(
            this, [this](QUrl directory, CoreApi::FileListSelectType selectType, QString filter,
                         QList<qint64> ids) { handleResult(directory, selectType, filter, ids); }));
}

void FilteredFileInfoListProvider::handleResult(const QUrl& directory,
                                                CoreApi::FileListSelectType selectType,
                                                const QString& filter, const QList<qint64>& ids) {
    const FileInfoListModel::SelectType mapped = mapFromCoreSelectType(selectType);
    // An answer for "re" that arrives when the text is already "rep" stops here; its ids would
    // otherwise replace the name match for "rep".
    if (directory != directory_ || mapped != selectType_ || filter != filter_) return;
    emit loaded(directory, mapped, ids);
}
