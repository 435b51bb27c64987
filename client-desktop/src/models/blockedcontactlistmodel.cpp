/*
 * Serves the blocked contacts to a view and removes a row once its unblock has succeeded. The view
 * starts the load through canFetchMore and fetchMore; load asks the contact service for the ids,
 * and onDataLoaded turns them into contacts from the repository within a model reset. The rows
 * hold the contact entities themselves, so onContactDataChanged swaps in the entity it is given
 * before it announces the row. busy_ keeps fetchMore and unblock from starting a second request,
 * and loaded_ ends the fetching.
 */
#include "models/blockedcontactlistmodel.h"

#include <QLoggingCategory>

#include "client.h"
#include "entries/contact.h"
#include "registry.h"
#include "repositories/contactrepository.h"
#include "services/icontactservice.h"

namespace {

Q_LOGGING_CATEGORY(lcModel, "app.blockedContactListModel", QtWarningMsg)

const int kFirstRole = Qt::UserRole + 1;

const QHash<int, QByteArray>& roleTable() {
    static const QHash<int, QByteArray> roles{
        {kFirstRole + int(BlockedContactListModel::Role::ContactId), "contactId"},
        {kFirstRole + int(BlockedContactListModel::Role::AvatarUrl), "avatarUrl"},
        {kFirstRole + int(BlockedContactListModel::Role::DisplayName), "displayName"},
    };
    return roles;
}

// Qt::UserRole is 256, so ContactId is served as 257, AvatarUrl as 258 and DisplayName as 259.
// Qt::DisplayRole, which is 0, gives the value -257 and so Unknown, for which data returns an
// empty value.
BlockedContactListModel::Role roleOf(int role) {
    const int value = role - kFirstRole;
    return value >= 0 && value <= int(BlockedContactListModel::Role::Unknown)
               ? BlockedContactListModel::Role(value)
               : BlockedContactListModel::Role::Unknown;
}

}  // namespace

BlockedContactListModel::BlockedContactListModel(QObject* parent) : QAbstractListModel(parent) {}

BlockedContactListModel::~BlockedContactListModel() = default;

int BlockedContactListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : contacts_.size();
}

QVariant BlockedContactListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= contacts_.size()) return {};
    const QSharedPointer<Contact>& contact = contacts_.at(index.row());
    switch (roleOf(role)) {
        case Role::ContactId:
            return QVariant::fromValue(Int64(contact->getId()));
        case Role::AvatarUrl:
            return contact->getAvatarUrl();
        case Role::DisplayName:
            return contact->getDisplayName();
        case Role::Unknown:
            break;
    }
    return {};
}

// Stays true while the list is on its way; fetchMore then returns because of busy_, so a view that
// asks again sends no second request.
bool BlockedContactListModel::canFetchMore(const QModelIndex& parent) const {
    return !parent.isValid() && !loaded_;
}

void BlockedContactListModel::fetchMore(const QModelIndex& parent) {
    if (parent.isValid() || loaded_ || busy_) return;
    load();
}

QHash<int, QByteArray> BlockedContactListModel::roleNames() const {
    return roleTable();
}

void BlockedContactListModel::load() {
    setBusy(true);
    auto* contacts = Registry::objectAs<ContactRepository>();
    if (!contacts) {
        qCCritical(lcModel) << "void BlockedContactListModel::load()"
                            << "Unable to access contacts repository";
        return;
    }
    // Unique because load is public and can run again: a second connection would announce each
    // change twice.
    connect(contacts, &ContactRepository::contactDataChanged, this,
            &BlockedContactListModel::onContactDataChanged, Qt::UniqueConnection);
    if (!Client::self_ || !Client::self_->contactService()) return;
    Client::self_->contactService()->requestBlockedContactList(Delegate<QList<qint64>>(
        this, [this](QList<qint64> contactList) { onDataLoaded(contactList); }));
}

void BlockedContactListModel::onDataLoaded(const QList<qint64>& contactList) {
    auto* contacts = Registry::objectAs<ContactRepository>();
    if (!contacts) {
        qCCritical(lcModel)
            << "void BlockedContactListModel::onDataLoaded(const QList<long long int>&)"
            << "Unable to access contacts repository";
        return;
    }
    beginResetModel();
    contacts_.clear();
    for (qint64 id : contactList) {
        const QSharedPointer<Contact> contact = contacts->getContactById(id);
        // Ids without a contact in the repository are left out, so there can be fewer rows than
        // ids, and data can use each entry without a null test.
        if (!contact) continue;
        contacts_.append(contact);
        contacts->load(contact);
    }
    endResetModel();
    loaded_ = true;
    setBusy(false);
}

void BlockedContactListModel::onContactDataChanged(QSharedPointer<Contact> contact) {
    if (!contact) return;
    // By id: the repository may have made a new entity for the same contact since.
    const int row = getContactIndex(contact->getId());
    if (row < 0) return;
    contacts_[row] = contact;
    const QModelIndex changed = index(row);
    emit dataChanged(changed, changed);
}

void BlockedContactListModel::unblock(Int64 contactId) {
    if (busy_) return;
    setBusy(true);
    if (!Client::self_ || !Client::self_->contactService()) return;
    // The row stays until the service answers; onContactUnblockFinished removes it then.
    Client::self_->contactService()->setContactBlocked(
        contactId, false, Delegate<qint64, bool>(this, [this](qint64 id, bool succeeded) {
            onContactUnblockFinished(id, succeeded);
        }));
}

void BlockedContactListModel::onContactUnblockFinished(qint64 contactId, bool succeeded) {
    // Looked up when the answer comes, not when it was asked for. -1 covers a failed request and a
    // contact no longer listed: the rows stay, and the result is reported all the same.
    const int row = succeeded ? getContactIndex(contactId) : -1;
    if (row >= 0) {
        beginRemoveRows({}, row, row);
        contacts_.remove(row);
        endRemoveRows();
    }
    // busy_ is still true here, so an unblock called directly from a slot of this signal is
    // refused; the next one can start from busyChanged.
    emit contactUnblockedResult(succeeded);
    setBusy(false);
}

void BlockedContactListModel::setBusy(bool busy) {
    // A repeated value is only logged, then stored and announced like any other. Callers are
    // expected to switch it on once for a request and off once for its answer.
    if (busy == busy_) {
        qCritical() << "void BlockedContactListModel::setBusy(bool)"
                    << "Incoherent busy change!";
    }
    busy_ = busy;
    emit busyChanged();
}

int BlockedContactListModel::getContactIndex(qint64 id) const {
    for (int row = 0; row < contacts_.size(); ++row) {
        if (contacts_.at(row) && contacts_.at(row)->getId() == id) return row;
    }
    return -1;
}
