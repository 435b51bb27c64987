/*
 * Delays searches with a single-shot timer that a new text starts; its timeout calls the
 * subclass's request method. The answer comes back with the text it was made for, which decides
 * whether it is passed on.
 */
#include "providers/filteredlistprovider.h"

#include <QTimer>

FilteredListProvider::FilteredListProvider(QObject* parent)
    : QObject(parent), requestTimer_(new QTimer(this)) {
    requestTimer_->setSingleShot(true);
    requestTimer_->setInterval(RequestDelayMs);
    connect(requestTimer_, &QTimer::timeout, this, &FilteredListProvider::performDelayedDataRequest,
            Qt::QueuedConnection);
}

FilteredListProvider::~FilteredListProvider() = default;

void FilteredListProvider::setFilterString(const QString& filter) {
    if (filter == filter_) {
        return;
    }
    filter_ = filter;
    delayedRequestData();
}

void FilteredListProvider::delayedRequestData() {
    if (filter_.isEmpty()) {
        requestTimer_->stop();
        return;
    }
    // Not restarted: a burst of typing sends one request, with the text of that moment.
    if (!requestTimer_->isActive()) {
        // Texts set at 0, 400 and 1000 ms give one request at about 1250 ms, with the third text.
        requestTimer_->start();
    }
}

void FilteredListProvider::handleResult(const QString& filter, const QList<qint64>& ids) {
    // An answer for "an" that arrives after the text became "ann" is dropped.
    if (filter == filter_) {
        emit loaded(ids);
    }
}
