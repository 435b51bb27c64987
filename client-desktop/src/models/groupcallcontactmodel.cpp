/*
 * Keeps a row for each participant added to the call. Adding one starts the load of its contact,
 * and the repository's change signal later refreshes the row.
 */
#include "models/groupcallcontactmodel.h"

#include <QDebug>

#include "entries/contact.h"
#include "registry.h"
#include "repositories/contactrepository.h"

GroupCallContactModel::GroupCallContactModel(QObject* parent) : AbstractContactListModel(parent) {
    // There is no first load to wait for: the rows come one at a time through addContact.
    setInitialized(true);
    auto* contacts = Registry::objectAs<ContactRepository>();
    if (!contacts) {
        qWarning() << "Contact repository is not accessible";
        return;
    }
    connect(contacts, &ContactRepository::contactDataChanged, this,
            &GroupCallContactModel::onContactDataChanged);
}

GroupCallContactModel::~GroupCallContactModel() = default;

void GroupCallContactModel::addContact(qint64 id) {
    // The row is negative for an id that is not listed yet.
    if (rowByContactId(id) >= 0) {
        return;
    }
    auto* contacts = Registry::objectAs<ContactRepository>();
    if (!contacts) {
        qWarning() << "Contact repository is not accessible";
        return;
    }
    // Its name is still empty here, so participants end up ordered by id.
    const QSharedPointer<Contact> contact(new Contact(id));
    contacts->load(contact);
    // The row does not wait for the load: a name that comes later reaches it through
    // onContactDataChanged.
    insertContact(id, {id, contact->getDisplayName()});
}

void GroupCallContactModel::removeAllContacts() {
    removeAllRows();
}

void GroupCallContactModel::onContactDataChanged(QSharedPointer<Contact> contact) {
    refreshChangedContact(contact);
}
