/*
 * Gives the rows of a contact list the role and comment each member has in one chat. The base
 * class owns the rows: it sorts records_, and its row hooks (rowsLoaded, rowInserted, rowRemoved,
 * rowMoved) repeat its changes on members_. setMembers and addContact leave the member data in
 * pendingMembers_ or pendingMember_ before they call the base, since the hooks get row numbers at
 * most. Role and comment changes touch members_ alone and announce the row themselves.
 */
#include "models/chatcontactlistmodel.h"

#include <QDebug>

#include "core/utils/logger.h"
#include "entries/contact.h"
#include "registry.h"
#include "repositories/contactrepository.h"

namespace {

using Roles = ContactListModelRoles;

qint64 selfContactId() {
    auto* contacts = Registry::objectAs<ContactRepository>();
    return contacts ? contacts->getSelfContact()->getId() : 0;
}

}  // namespace

ChatContactListModel::ChatContactListModel(QObject* parent) : AbstractContactListModel(parent) {
    setObjectName(QStringLiteral("ChatContactListModel"));
    qDebug() << "ChatContactListModel::makeConnections()" << this;
    if (auto* contacts = Registry::objectAs<ContactRepository>()) {
        connect(contacts, &ContactRepository::contactDataChanged, this,
                &ChatContactListModel::onContactDataChanged);
        // Starts fetching the own contact, which marks the own row once it is known.
        contacts->getSelfContact();
    }
}

ChatContactListModel::~ChatContactListModel() = default;

void ChatContactListModel::reset() {
    // The members are dropped before the reset ends, so a view that reloads then finds nothing of
    // the former list.
    beginResetModel();
    AbstractContactListModel::reset();
    members_.clear();
    endResetModel();
}

qint64 ChatContactListModel::contactIdByIndex(const QModelIndex& index) const {
    if (!index.isValid() || index.row() >= members_.size()) {
        return 0;
    }
    return members_.at(index.row()).contactId;
}

int ChatContactListModel::rowByContactId(qint64 id) const {
    for (int row = 0; row < members_.size(); ++row) {
        if (members_.at(row).contactId == id) {
            return row;
        }
    }
    return -1;
}

QVariant ChatContactListModel::data(const QModelIndex& index, int role) const {
    // The test relies on the chat's own roles lying between ChatContactRole and CommentRole in the
    // enum; a role outside that span is the base's to answer.
    if (role < Roles::ChatContactRole || role > Roles::CommentRole) {
        return AbstractContactListModel::data(index, role);
    }
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    // A row whose member isn't stored yet is answered from a default-made member instead of
    // reading past the end of members_.
    const Chat::Member member =
        index.row() < members_.size() ? members_.at(index.row()) : Chat::Member();
    switch (role) {
        case Roles::ChatContactRole:
            return int(member.role);
        case Roles::ContactFlagsRole: {
            // Asked each time: the own contact may have loaded since the last answer.
            const qint64 self = selfContactId();
            // An unknown own contact has id 0, which must not match a member whose id is 0 too.
            return int(self != 0 && member.contactId == self ? IsSelfContact : NoFlags);
        }
        default:
            return member.comment;
    }
}

QHash<int, QByteArray> ChatContactListModel::roleNames() const {
    static const QHash<int, QByteArray> roles{
        {Roles::ContactIdRole, "contactId"},
        {Roles::NameRole, "contactName"},
        {Roles::CompanyNameRole, "contactCompanyName"},
        {Roles::AvatarUrlRole, "contactAvatarUrl"},
        {Roles::ChatContactRole, "chatContactRole"},
        {Roles::ContactFlagsRole, "contactFlags"},
        {Roles::CommentRole, "comment"},
    };
    return roles;
}

void ChatContactListModel::setMembers(const QList<Chat::Member>& members) {
    auto* contacts = Registry::objectAs<ContactRepository>();
    QList<ContactMetaInformation> records;
    records.reserve(members.size());
    for (const Chat::Member& member : members) {
        const QSharedPointer<Contact> contact =
            contacts ? contacts->getContactById(member.contactId) : QSharedPointer<Contact>();
        // A contact the repository doesn't have still gets a row, with an empty name to sort by.
        records.append({member.contactId, contact ? contact->getDisplayName() : QString()});
    }
    // Must be set before onFullContactListLoaded, because rowsLoaded takes the members from here
    // while that call runs.
    pendingMembers_ = members;
    // An empty list initialises too: it has no rows to store members with.
    if (onFullContactListLoaded(records) && records.isEmpty()) {
        members_.clear();
    }
    pendingMembers_.clear();
    NUVARO_DCHECK(rowCount() == members_.size(), "Must have same size");
}

QList<qint64> ChatContactListModel::getMembers() const {
    QList<qint64> ids;
    ids.reserve(members_.size());
    for (const Chat::Member& member : members_) {
        ids.append(member.contactId);
    }
    return ids;
}

void ChatContactListModel::addContact(QSharedPointer<Contact> contact, Chat::ContactRole role,
                                      const QString& comment) {
    if (!contact) {
        return;
    }
    pendingMember_ = {contact->getId(), role, comment};
    onAddContact(contact);
    // Left in place, it would give its role and comment to the same contact inserted later by
    // another way.
    pendingMember_ = {};
}

void ChatContactListModel::deleteContact(QSharedPointer<Contact> contact) {
    onDeleteContact(contact);
}

void ChatContactListModel::setContactRole(qint64 id, Chat::ContactRole role) {
    const QModelIndex at = indexByContactId(id);
    if (!at.isValid()) {
        NUVARO_DCHECK(false, "Must present in model");
        return;
    }
    Chat::Member& member = members_[at.row()];
    // Setting the role a member already has changes nothing, so the comment survives it.
    if (member.role == role) {
        return;
    }
    member.role = role;
    member.comment = QString();
    emit dataChanged(at, at, {Roles::ChatContactRole});
}

void ChatContactListModel::setContactComment(qint64 id, const QString& text) {
    const QModelIndex at = indexByContactId(id);
    if (!at.isValid() || members_.at(at.row()).comment == text) {
        return;
    }
    members_[at.row()].comment = text;
    emit dataChanged(at, at, {Roles::CommentRole});
}

void ChatContactListModel::deleteAllContacts() {
    removeAllRows();
    cache_.clear();
    members_.clear();
}

void ChatContactListModel::onContactDataChanged(QSharedPointer<Contact> contact) {
    refreshChangedContact(contact);
}

void ChatContactListModel::rowsLoaded() {
    // The base sorted its records: the members follow them, each id taken once in given order.
    QHash<qint64, QList<Chat::Member>> byId;
    for (const Chat::Member& member : qAsConst(pendingMembers_)) {
        byId[member.contactId].append(member);
    }
    members_.clear();
    members_.reserve(records_.size());
    for (const ContactMetaInformation& record : qAsConst(records_)) {
        // With members 5, 3 given and records sorted as 3, 5, the result is 3, 5. An id given
        // twice has two entries, used up in turn. takeFirst needs one left, so records_ may hold
        // no id beyond those in pendingMembers_.
        members_.append(byId[record.contactId].takeFirst());
    }
}

void ChatContactListModel::rowInserted(int row) {
    const qint64 id = records_.at(row).contactId;
    // A contact inserted other than through addContact has no role yet.
    members_.insert(row, pendingMember_.contactId == id ? pendingMember_ : Chat::Member{id});
}

void ChatContactListModel::rowRemoved(int row) {
    // A negative row stands for all rows at once.
    if (row < 0) {
        members_.clear();
    } else {
        members_.removeAt(row);
    }
}

void ChatContactListModel::rowMoved(int from, int to) {
    // Here to is the final position: moving 0 to 2 in a, b, c gives b, c, a. The destination of
    // beginMoveRows counts differently, so the two can't be swapped.
    members_.move(from, to);
}
