#include "models/contactlistmodel.h"

#include <QDebug>

#include "entries/contact.h"
#include "providers/contactlistmetainfoprovider.h"
#include "registry.h"
#include "repositories/contactrepository.h"

ContactListModel::ContactListModel(QObject* parent)
    : AbstractContactListModel(parent), provider_(new ContactListMetaInfoProvider(this)) {
    setObjectName(QStringLiteral("ContactListModel"));
    qDebug() << "ContactListModel::makeConnections()" << this;
    connect(provider_, &ContactListMetaInfoProvider::loaded, this,
            &ContactListModel::onFullContactListLoaded);
    if (auto* contacts = Registry::objectAs<ContactRepository>()) {
        connect(contacts, &ContactRepository::contactAdded, this, &ContactListModel::onAddContact);
        connect(contacts, &ContactRepository::contactRemoved, this,
                &ContactListModel::onDeleteContact);
        connect(contacts, &ContactRepository::contactDataChanged, this,
                &ContactListModel::onContactDataChanged);
    }
}

ContactListModel::~ContactListModel() = default;

bool ContactListModel::canFetchMore(const QModelIndex& parent) const {
    return !parent.isValid() && provider_->isGhost();
}

void ContactListModel::fetchMore(const QModelIndex& parent) {
    if (!parent.isValid()) {
        provider_->requestData();
    }
}

void ContactListModel::onContactDataChanged(QSharedPointer<Contact> contact) {
    if (!contact || !isInitialized()) {
        // Only warns: there is no row yet.
        refreshChangedContact(contact);
        return;
    }
    const qint64 id = contact->getId();
    if (contact->getInContactListFlag()) {
        moveContact(id, {id, contact->getDisplayName()});
        refreshContact(id);
    } else {
        removeContact(id);
    }
}
