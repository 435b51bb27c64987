#pragma once

#include <QSqlDatabase>
#include <QString>

#include "abstract_local_storage.h"
#include "core/models/types/contact.h"
#include "core/utils/optional.h"

#include <QByteArray>
#include <QList>

// The contacts storage as the contacts model sees it: contacts, their credentials and
// certificates, and the rows of the address-book import, in the encrypted database.
class LocalContactsStorageInterface : public AbstractLocalStorage {
    Q_OBJECT
public:
    LocalContactsStorageInterface(QSqlDatabase database, const QString& name)
        : AbstractLocalStorage(std::move(database), name) {}
    ~LocalContactsStorageInterface() override = default;

signals:
    // The user's own vCard has to be fetched again; emitted by the migration from a version
    // older than 3, on the storage's thread.
    void callbackNeedUpdateOwnVcard();

    // Operations: all on the storage's thread; each reports success only, data comes back
    // through out-parameters. A credential given as text is stored under the SHA-256 of its
    // lower-cased UTF-8 bytes.
public slots:
    // A contact with its credentials, none registered; nothing stays when one fails.
    virtual bool addNewContact(const QList<CoreApi::Credential>& credentials,
                               qint64& contactId) = 0;
    // A hidden contact that needs an update, known by a registered credential hash alone.
    virtual bool addNewContactWithCredentialHashOnly(const QByteArray& hash,
                                                     qint64& contactId) = 0;
    // A contact with its data and one registered credential.
    virtual bool addNewContact(const CoreApi::Credential& credential, const QString& name,
                               const QString& company,
                               const utility::optional<QByteArray>& photo,
                               qint64& contactId) = 0;
    // Keeps the contact (clears found) and rewrites the credential's row when it exists. The
    // photo is left as it is when none is given.
    virtual bool updateContact(qint64 contactId, const CoreApi::Credential& credential,
                               const QString& name, const QString& company,
                               const utility::optional<QByteArray>& photo) = 0;
    virtual bool getAllContactsSync(QList<_ContactSync>& entries) = 0;
    // Ordered by platform id.
    virtual bool getContactsSyncByStatus(QList<_ContactSync>& entries,
                                         _ContactSync::Status status) = 0;
    // Entries without platform id or original phone are skipped.
    virtual bool addNewContactsSync(const QList<_ContactSync>& entries, qint64 sessionId) = 0;
    // The session row and its entries, or nothing.
    virtual bool addNewContactsSync(const ContactsSyncSession& session) = 0;
    // The rows stored with that session; none when this device never stored it.
    virtual bool getContactsSyncOfSession(qint64 sessionId, QList<_ContactSync>& entries) = 0;
    virtual bool updateContactSyncStatus(const QString& credential,
                                         _ContactSync::Status status) = 0;
    virtual bool deleteContactSync(const QString& platformId) = 0;
    virtual bool deleteContactSyncByStatus(_ContactSync::Status status) = 0;
    virtual bool deleteContactSyncByLoginHash(const QByteArray& hash) = 0;
    // Rewrites the row stored under the credential's hash, if any.
    virtual bool updateContactCredential(const _ContactCredential& credential) = 0;
    // Its credentials and certificates go with it.
    virtual bool deleteContact(qint64 contactId) = 0;
    // The contacts that exist only as search results; found contacts that are members of a
    // chat are kept, as keepFoundChatMembers() keeps them.
    virtual bool deleteFoundContacts() = 0;
    // Clears the found flag of found contacts that are members of a chat and lists them in kept
    // (when given): the chat holds them, and deleting them would take its member rows.
    virtual bool keepFoundChatMembers(QList<qint64>* kept) = 0;
    virtual bool updateContactNameStrings(qint64 contactId, const QString& name,
                                          const QString& company) = 0;
    virtual bool updateContactSmallAvatar(qint64 contactId, const QByteArray& photo) = 0;
    virtual bool updateContactBigAvatar(qint64 contactId, const QByteArray& photo) = 0;
    // One credential, by its hash.
    virtual bool updateContactRegistered(const QByteArray& hash, bool registered) = 0;
    // Every credential of the contact.
    virtual bool updateContactRegistered(qint64 contactId, bool registered) = 0;
    virtual bool updateContactAuthorized(qint64 contactId, bool value) = 0;
    virtual bool updateContactBlocked(qint64 contactId, bool value) = 0;
    virtual bool updateContactFavorites(qint64 contactId, bool value) = 0;
    virtual bool updateContactInvited(qint64 contactId, bool value) = 0;
    // The six flags of the contact's flag word; each leaves the others as they are.
    virtual bool updateContactHidden(qint64 contactId, bool value) = 0;
    virtual bool updateContactLocalName(qint64 contactId, bool value) = 0;
    virtual bool updateContactLocalCompany(qint64 contactId, bool value) = 0;
    virtual bool updateContactLocalPhoto(qint64 contactId, bool value) = 0;
    virtual bool updateContactNeedUpdate(qint64 contactId, bool value) = 0;
    virtual bool updateContactNeedUpdateAvatar(qint64 contactId, bool value) = 0;
    virtual bool updateContactFound(qint64 contactId, bool value) = 0;
    // Now.
    virtual bool updateContactLastQuery(qint64 contactId) = 0;
    // Appends every contact with its credentials and readable certificates.
    virtual bool getContactsList(QList<_Contact>& contacts) = 0;
    // False, photo untouched, when the contact does not exist.
    virtual bool getContactSmallAvatar(QByteArray& photo, qint64 contactId) = 0;
    virtual bool getContactBigAvatar(QByteArray& photo, qint64 contactId) = 0;
    // Refuses an empty certificate and serial number 0; sets the record's row id.
    virtual bool addNewContactCertificate(qint64 contactId,
                                          _ContactCertificate& certificate) = 0;
};
