/*
 * Keeps contact rows sorted by their sort records and turns contact events into row insertions,
 * moves, removals and data changes. Events are ignored with a warning until
 * onFullContactListLoaded has taken the full list. After that insertContact and moveContact find a
 * row's place by binary search, so records_ must stay sorted through each change. Reading a row in
 * data goes through contactByIndex, which asks the repository for the contact and notes the row in
 * cache_; refreshContact later announces changes only for contacts noted there.
 */
#include "models/abstractcontactlistmodel.h"

#include <algorithm>

#include "core/utils/logger.h"
#include "entries/contact.h"
#include "int64.h"
#include "registry.h"
#include "repositories/contactrepository.h"

// Warnings only by default: the move lines carry names.
Q_LOGGING_CATEGORY(lcContactListModel, "com.nuvaro.models.ContactListModel", QtWarningMsg)

namespace {

using Roles = ContactListModelRoles;

}  // namespace

AbstractContactListModel::AbstractContactListModel(QObject* parent) : QAbstractListModel(parent) {
    setObjectName(QStringLiteral("AbstractContactListModel"));
}

AbstractContactListModel::~AbstractContactListModel() = default;

// Clears initialized_ too, since onFullContactListLoaded refuses a new list while it is set or
// while rows remain.
void AbstractContactListModel::reset() {
    initialized_ = false;
    records_.clear();
    cache_.clear();
}

// Id 0 stands for no contact, and contactByIndex and cachedIndex rely on it. A valid index has no
// negative row, so only the upper end is tested.
qint64 AbstractContactListModel::contactIdByIndex(const QModelIndex& index) const {
    if (!index.isValid() || index.row() >= records_.size()) {
        return 0;
    }
    return records_.at(index.row()).contactId;
}

// A linear search: the records are ordered by sort record and not by id, so there is nothing to
// bisect.
int AbstractContactListModel::rowByContactId(qint64 id) const {
    for (int row = 0; row < records_.size(); ++row) {
        if (records_.at(row).contactId == id) {
            return row;
        }
    }
    return -1;
}

int AbstractContactListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : records_.size();
}

// ChatContactRole, ContactFlagsRole and CommentRole lie above the tested range: they give an empty
// value here and are left out of roleNames.
QVariant AbstractContactListModel::data(const QModelIndex& index, int role) const {
    // Other roles never fetch the contact, nor mark the row as shown.
    if (!index.isValid() || index.row() >= records_.size() || role < Roles::ContactIdRole ||
        role > Roles::CredentialsRole) {
        return {};
    }
    const QSharedPointer<Contact> contact = contactByIndex(index);
    if (!contact) {
        return {};
    }
    switch (role) {
        case Roles::ContactIdRole:
            return QVariant::fromValue(Int64(contact->getId()));
        case Roles::NameRole:
            return contact->getDisplayName();
        case Roles::CompanyNameRole:
            return contact->getCompanyName();
        case Roles::AvatarUrlRole:
            return contact->getAvatarUrl();
        case Roles::CredentialsRole:
            return contact->getAnyCredential();
        default:
            return {};
    }
}

QHash<int, QByteArray> AbstractContactListModel::roleNames() const {
    static const QHash<int, QByteArray> roles{
        {Roles::ContactIdRole, "contactId"},
        {Roles::NameRole, "contactName"},
        {Roles::CompanyNameRole, "contactCompanyName"},
        {Roles::AvatarUrlRole, "contactAvatarUrl"},
        {Roles::CredentialsRole, "contactCredentials"},
    };
    return roles;
}

QModelIndex AbstractContactListModel::indexByContactId(qint64 id) const {
    const int row = rowByContactId(id);
    return row < 0 ? QModelIndex() : index(row, 0);
}

// For a row past the end index gives an invalid index, whose id is 0. contactByIndex never notes
// id 0, so the answer is invalid as well.
QModelIndex AbstractContactListModel::cachedIndex(int row) const {
    const QModelIndex at = index(row, 0);
    return cache_.contains(contactIdByIndex(at)) ? at : QModelIndex();
}

// Const, yet not a plain read: it has the repository load the contact and marks the row as shown
// in the mutable cache_. Code that needs the id alone can use contactIdByIndex, which does
// neither.
QSharedPointer<Contact> AbstractContactListModel::contactByIndex(const QModelIndex& index) const {
    const qint64 id = contactIdByIndex(index);
    if (id == 0) {
        return {};
    }
    auto* contacts = Registry::objectAs<ContactRepository>();
    if (!contacts) {
        return {};
    }
    // Asked every time: the repository's cache is bounded and may hold a newer entity.
    const QSharedPointer<Contact> contact = contacts->getContactById(id);
    contacts->load(contact);
    CachedInfo& cached = cache_[id];
    // The persistent index follows its row as others come and go, so it is replaced only when it
    // differs from the row being read, as after a removal and a new insertion.
    if (cached.index != index) {
        cached.index = QPersistentModelIndex(index);
    }
    return contact;
}

// The row is built from info alone and id serves the log, so both must name the same contact. A
// contact already listed is not detected here: onAddContact tests for it first, and a direct
// caller must do so too or the contact gets a second row.
bool AbstractContactListModel::insertContact(qint64 id, const ContactMetaInformation& info) {
    if (!initialized_) {
        qCWarning(lcContactListModel)
            << "insertContact"
            << "contactId#" << id << "signal is ignored in uninitialized state";
        return false;
    }
    qCDebug(lcContactListModel) << "insertContact"
                                << "contactId#" << id;
    const int row = lowerBound(info);
    beginInsertRows({}, row, row);
    records_.insert(row, info);
    rowInserted(row);
    endInsertRows();
    return true;
}

// info replaces the whole record, so it must carry the same id. An unchanged record counts as
// success and raises no signal.
bool AbstractContactListModel::moveContact(qint64 id, const ContactMetaInformation& info) {
    if (!initialized_) {
        qCWarning(lcContactListModel) << "moveContact"
                                      << "is ignored in uninitialized state";
        return false;
    }
    const int from = rowByContactId(id);
    if (from < 0) {
        qCWarning(lcContactListModel)
            << "moveContact"
            << "contactId#" << id << "signal is ignored contact not found in contact list";
        return false;
    }
    if (records_.at(from) == info) {
        return true;
    }
    // In the numbering before the move, as beginMoveRows expects it.
    const int to = lowerBound(info);
    qCDebug(lcContactListModel) << "moveContact"
                                << "was: " << QString(records_.at(from)) << "|" << from
                                << "become:" << QString(info) << "|" << to;
    // Written only after lowerBound has run: the binary search needs the records in order, which
    // the new record at the old place could break.
    records_[from] = info;
    // beginMoveRows refuses a target of from or from + 1, since both leave the row where it is.
    if (beginMoveRows({}, from, from, {}, to)) {
        // The other rows are in order: moving the one record sorts the stretch between.
        const int place = to > from ? to - 1 : to;
        // A record at row 0 that now belongs just before row 3 has to at 3; once it is taken out,
        // the rows behind it step up by one and its place is 2. Moving up, from row 3 to row 1,
        // needs no such correction.
        records_.move(from, place);
        rowMoved(from, place);
        endMoveRows();
    } else {
        // The place holds: only the row's data changed.
        const QModelIndex changed = index(from, 0);
        emit dataChanged(changed, changed);
    }
    return true;
}

bool AbstractContactListModel::removeContact(qint64 id) {
    if (!initialized_) {
        qCWarning(lcContactListModel)
            << "removeContact"
            << "contactId#" << id << "signal is ignored in uninitialized state";
        return false;
    }
    const int row = rowByContactId(id);
    if (row < 0) {
        qCWarning(lcContactListModel)
            << "removeContact"
            << "contactId#" << id << "signal is ignored due to contact not present in contact list";
        return false;
    }
    const int before = records_.size();
    beginRemoveRows({}, row, row);
    records_.removeAt(row);
    rowRemoved(row);
    endRemoveRows();
    NUVARO_DCHECK(records_.size() == before - 1, "Must be same");
    return true;
}

bool AbstractContactListModel::onFullContactListLoaded(QList<ContactMetaInformation> list) {
    if (initialized_) {
        NUVARO_DCHECK(false, "Must be initialized with full contact list data only once");
        qCWarning(lcContactListModel) << "onFullContactListLoaded"
                                      << "signal is ignored in initialized state";
        return false;
    }
    if (!records_.isEmpty()) {
        NUVARO_DCHECK(false, "Must be empty");
        qCWarning(lcContactListModel) << "onFullContactListLoaded"
                                      << "signal is ignored due to logic error";
        return false;
    }
    // An empty list has no range to announce, as its last row would be -1.
    if (!list.isEmpty()) {
        // Stable, so records that compare equal keep the order in which they were delivered.
        std::stable_sort(list.begin(), list.end());
        beginInsertRows({}, 0, list.size() - 1);
        records_ = list;
        rowsLoaded();
        endInsertRows();
    }
    // Set for an empty list as well: insertContact refuses contacts until then, so the first one
    // could otherwise never be added.
    initialized_ = true;
    return true;
}

void AbstractContactListModel::onAddContact(QSharedPointer<Contact> contact) {
    if (!contact) {
        return;
    }
    const qint64 id = contact->getId();
    // The repository may announce a listed contact again, for one it had evicted.
    if (initialized_ && rowByContactId(id) >= 0) {
        qCDebug(lcContactListModel) << "onAddContact"
                                    << "contactId#" << id << "is listed already";
        return;
    }
    // Before the full load the search for a listed contact is skipped, and insertContact turns the
    // contact away with its warning.
    insertContact(id, {id, contact->getDisplayName()});
}

void AbstractContactListModel::onDeleteContact(QSharedPointer<Contact> contact) {
    if (contact) {
        removeContact(contact->getId());
    }
}

void AbstractContactListModel::refreshContact(qint64 id) {
    const auto cached = cache_.constFind(id);
    if (cached == cache_.cend()) {
        return;
    }
    // The entry outlives its row: once the row is removed the persistent index turns invalid, and
    // the search by id finds the new row, if there is one.
    QModelIndex changed = cached->index;
    // A removed and added again row has a new place.
    if (!changed.isValid() || contactIdByIndex(changed) != id) {
        changed = indexByContactId(id);
    }
    if (changed.isValid()) {
        emit dataChanged(changed, changed);
    }
}

void AbstractContactListModel::refreshChangedContact(const QSharedPointer<Contact>& contact) {
    if (!contact) {
        return;
    }
    if (!initialized_) {
        qCWarning(lcContactListModel)
            << "onContactDataChanged"
            << "contactId#" << contact->getId() << "signal is ignored in uninitialized state";
        return;
    }
    refreshContact(contact->getId());
}

// initialized_ and cache_ stay as they are, so an initialised model still takes single contacts
// afterwards but refuses a full list until reset.
void AbstractContactListModel::removeAllRows() {
    if (records_.isEmpty()) {
        return;
    }
    beginRemoveRows({}, 0, records_.size() - 1);
    records_.clear();
    rowRemoved(-1);
    endRemoveRows();
}

// Finds the first record not less than info, which requires records_ to be in order. A record
// greater than all others gives the size, which appends it; one with equals gives the place before
// the first of them.
int AbstractContactListModel::lowerBound(const ContactMetaInformation& info) const {
    return int(std::lower_bound(records_.cbegin(), records_.cend(), info) - records_.cbegin());
}
