#pragma once

// The service fixture with the composition root's repositories and further stand-in accounts
// taken into this core's contact list, for the contact list models' tests.

#include <QAbstractItemModel>
#include <QDataStream>
#include <QtTest>

#include "core/controllers/contactsgeneratedinterface.h"
#include "int64.h"
#include "models/abstractcontactlistmodel.h"
#include "registry.h"
#include "repositories/contactrepository.h"
#include "servicefixture.h"
#include "standin/frontendcontacts.h"

namespace servicetest {

// The "contactId" of each row, in row order.
inline QList<qint64> contactIdsOf(const QAbstractItemModel& model) {
    QList<qint64> ids;
    for (int row = 0; row < model.rowCount(); ++row) {
        ids << qint64(
            model.index(row, 0).data(ContactListModelRoles::ContactIdRole).value<Int64>());
    }
    return ids;
}

class ContactsFixture : public ServiceFixture {
protected:
    ContactRepository* contacts() { return Registry::objectAs<ContactRepository>(); }
    std::shared_ptr<CoreApi::ContactsGeneratedInterface> facade() {
        return api_->createContactsManager();
    }

    // This core signed in as anna and the peer program as bert.
    void signInWithPeer() {
        startAndSignIn();
        if (QTest::currentTestFailed()) return;
        startPeer();
    }

    // The contact of a login hash added and taken into the list under its name.
    qint64 takeIntoList(const QByteArray& hash, const QString& name, const QString& company = {}) {
        qint64 id = 0;
        onCoreThread([&] {
            core_->contactsModel_->addNewRegisteredContactByHash(hash, id);
            QVERIFY(facade()->addFoundContact(id));
        });
        setName(id, name, company);
        return id;
    }
    // A new stand-in account as a contact of the list.
    qint64 addAccount(const QString& login, quint8 seed, const QString& name,
                      const QString& company = {}) {
        server_->addAccount(login, seed);
        return takeIntoList(transfertest::loginHashOf(login), name, company);
    }
    void setName(qint64 id, const QString& name, const QString& company = {}) {
        onCoreThread([&] { QVERIFY(facade()->updateContactNameStrings(id, name, company)); });
    }
    // A card of the account's own, which searches need to find it.
    void giveOwnCard(const QString& login, const QString& name) {
        QByteArray card;
        QDataStream out(&card, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_4);
        out << qint8(1) << name << QString() << QByteArray() << qint8(1) << qint8(0) << login;
        server_->standin.server.contacts().setOwnCard(transfertest::loginHashOf(login),
                                                      {card, QByteArray()}, {});
    }
    // The repository's contact with its data.
    QSharedPointer<Contact> loaded(qint64 id) {
        const QSharedPointer<Contact> contact = contacts()->getContactById(id);
        contacts()->load(contact);
        [&] { QTRY_VERIFY_WITH_TIMEOUT(contact->isLoaded(), twocores::kWait); }();
        return contact;
    }
};

}  // namespace servicetest
