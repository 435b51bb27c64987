/*
 * Shows the rows of a contact list that fit a typed text, and hides the ignored contacts. A new
 * text goes to the provider and empties the id set, so the names decide until the provider's
 * loaded signal brings ids. The text lives in the provider alone; the two id collections live
 * here, and filterAcceptsRow combines them. After a change, invalidateFilter judges the rows
 * again.
 */
#include "models/filteredcontactlistmodel.h"

#include "core/utils/logger.h"
#include "int64.h"
#include "models/contactlistmodel.h"
#include "providers/filteredcontactlistprovider.h"

namespace {

using Roles = ContactListModelRoles;

// Read as Int64, then converted to the plain number that the id collections hold.
qint64 contactIdAt(const QModelIndex& index) {
    return index.data(Roles::ContactIdRole).value<Int64>();
}

}  // namespace

FilteredContactListModel::FilteredContactListModel(QObject* parent)
    : QSortFilterProxyModel(parent), provider_(new FilteredContactListProvider(this)) {
    setObjectName(QStringLiteral("FilteredContactListModel"));
    setDynamicSortFilter(false);
    connect(provider_, &FilteredContactListProvider::loaded, this,
            &FilteredContactListModel::setVisibleContacts);
}

FilteredContactListModel::~FilteredContactListModel() = default;

void FilteredContactListModel::setSourceModel(QAbstractItemModel* model) {
    if (!model) {
        contactList_ = nullptr;
        QSortFilterProxyModel::setSourceModel(nullptr);
        return;
    }
    auto* list = qobject_cast<ContactListModel*>(model);
    if (!list) {
        // When execution goes on past this check, the previous source and its rows stay in place.
        NUVARO_DCHECK(false, "Source model must be a ContactListModel");
        return;
    }
    // Set before the base call: a view that answers the reset by counting rows runs
    // filterAcceptsRow, which rejects rows while contactList_ is null.
    contactList_ = list;
    QSortFilterProxyModel::setSourceModel(list);
    invalidateFilter();
}

QString FilteredContactListModel::filterString() const {
    return provider_->filterString();
}

void FilteredContactListModel::setFilterString(QString string) {
    // The same text again would drop the repository's answer with no new request to follow.
    if (string == provider_->filterString()) {
        return;
    }
    provider_->setFilterString(string);
    // Comes after the provider has the new text, because the filter run started here reads the
    // text from it.
    setVisibleContacts({});
}

void FilteredContactListModel::setVisibleContacts(QList<qint64> accepted) {
    if (!contactList_) {
        return;
    }
    visibleContacts_ = QSet<qint64>(accepted.cbegin(), accepted.cend());
    invalidateFilter();
}

QVariantList FilteredContactListModel::ignoredContactIds() const {
    QVariantList ids;
    ids.reserve(ignoredContacts_.size());
    for (qint64 id : ignoredContacts_) {
        ids.append(QVariant::fromValue(id));
    }
    return ids;
}

void FilteredContactListModel::setIgnoredContactIds(const QVariantList& ids) {
    ignoredContacts_ = Int64::fromVariantList(ids);
    invalidateFilter();
}

// With the text "ann" and no ids yet, a cached row named "Joanna" passes. Once the ids are {7},
// contact 7 passes whatever its name is. The ignored ids are taken out in each of the three cases,
// also when there is no text.
bool FilteredContactListModel::filterAcceptsRow(int row, const QModelIndex& parent) const {
    if (!contactList_) {
        return false;
    }
    if (!provider_->filterEnabled()) {
        return !ignoredContacts_.contains(contactIdAt(contactList_->index(row, 0, parent)));
    }
    if (!visibleContacts_.isEmpty()) {
        const qint64 id = contactList_->contactIdByIndex(contactList_->index(row, 0, parent));
        return visibleContacts_.contains(id) && !ignoredContacts_.contains(id);
    }
    // Before the answer: only rows whose names are at hand can match.
    const QModelIndex cached = contactList_->cachedIndex(row);
    if (!cached.isValid()) {
        return false;
    }
    const QString text = provider_->filterString();
    const bool matches =
        cached.data(Roles::NameRole).toString().contains(text, Qt::CaseInsensitive) ||
        cached.data(Roles::CompanyNameRole).toString().contains(text, Qt::CaseInsensitive);
    return matches && !ignoredContacts_.contains(contactIdAt(cached));
}
