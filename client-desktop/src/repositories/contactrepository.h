#pragma once

#include <QCache>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <functional>
#include <memory>

#include "core/apigeneratedinterface.h"
#include "core/controllers/contactsgeneratedinterface.h"
#include "entries/contact.h"
#include "repositories/contactdto.h"

class ContactListMetaInfoProvider;
class FilteredContactListProvider;

// The GUI side's door to the core's contacts: hands out Contact entities by id from a bounded
// cache, keeps them fresh from the contacts facade's events, holds the own contact apart from
// the cache, and answers the contact list and searches. Every read of the facade runs on the
// facade's thread; records come back by value and only the GUI thread touches entities and
// emits. Registered under its own type. Its log lines name ids only.
class ContactRepository : public QObject {
    Q_OBJECT
public:
    using Contacts = CoreApi::ContactsGeneratedInterface;

    ContactRepository(std::shared_ptr<CoreApi::ApiGeneratedInterface> api, QObject* parent);
    ~ContactRepository() override;

    // The cached contact, else a new cached ghost; null for id 0. Never fetches.
    QSharedPointer<Contact> getContactById(qint64 id);
    // Fetches a ghost's data; a contact in any other state is left alone.
    void load(QSharedPointer<Contact> contact);
    // The own contact, a placeholder of id 0 until its data arrived; fetched while a ghost.
    QSharedPointer<Contact> getSelfContact();
    // The translated "You" for the own contact, else the cached contact's name; empty for an id
    // that is not cached (nothing is fetched).
    QString getContactDisplayNameOrYou(qint64 id);
    // Answered by contactListLoaded, never before this returns.
    void requestContactList();
    // The contacts that match the provider's text of now, answered with that text.
    void load(FilteredContactListProvider* provider) const;
    // Every contact with its display name, to a provider that is still a ghost.
    void load(ContactListMetaInfoProvider* provider) const;
    // Answered by contactSearchResult.
    void requestContactSearch(const QString& credential) const;
    // The own contact stays.
    void clearCache();

signals:
    void contactListLoaded(QList<qint64> ids);
    void contactDataChanged(QSharedPointer<Contact> contact);
    void contactAdded(QSharedPointer<Contact> contact);
    void contactRemoved(QSharedPointer<Contact> contact);
    void contactSearchResult(qlonglong contactId, CoreApi::SearchContactResult result);

protected slots:
    void onCallbackContactChanged_nonGUI(qlonglong contactId,
                                         CoreApi::ContactChangedField changeDetails);
    void onCallbackContactAdded_nonGUI(qlonglong contactId);
    void onCallbackContactRemoved(qlonglong contactId);

private:
    QSharedPointer<Contact> findContact(qint64 id) const;
    QSharedPointer<Contact> addContact(Contact* contact);
    // Reads the contact's record on the facade's thread, maps it on the GUI thread and hands the
    // contact to announce, with whether it entered the contact list.
    void applyFreshRecord_nonGUI(
        qint64 contactId, std::function<void(const QSharedPointer<Contact>&, bool)> announce);
    void handleContactData(const ContactDTO& dto);
    void handleSelfContactData(const ContactDTO& dto);
    static ContactDTO fetchContactData_nonGUI(qint64 id, std::shared_ptr<Contacts> contacts);
    void makeConnections();

    std::shared_ptr<Contacts> contacts() const;
    // Runs read with the facade on the facade's thread: at once when this is that thread, else
    // posted there. Nothing runs when the API object or its facade is gone by then.
    void onContactsThread(std::function<void(const std::shared_ptr<Contacts>&)> read) const;
    QPointer<QObject> guard() { return this; }

    std::weak_ptr<CoreApi::ApiGeneratedInterface> api_;
    QSharedPointer<Contact> self_;
    mutable QCache<qint64, QSharedPointer<Contact>> cache_;
};
