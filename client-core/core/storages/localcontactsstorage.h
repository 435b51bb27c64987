#pragma once

#include <QLoggingCategory>
#include <QSqlDatabase>
#include <QPair>
#include <QString>
#include <QVariant>
#include <QVector>
#include <cstddef>
#include <memory>

#include "localcontactsstorageinterface.h"
#include "statementslots.h"

class CoreThread;
class QSqlQuery;

Q_DECLARE_LOGGING_CATEGORY(lcLocalContactsStorage)

// Tables: Contacts, ContactCredentials and ContactCertificates (versioned by the base), and the
// address-book tables ContactsSyncSession and ContactsSync, which createTables adds on every
// start. Lives on the core execution thread; its kept statements are not guarded, so callers
// stay on that thread.
//
// The operations are defined in further sources of this class (localcontactsstorage_*.cpp).
class LocalContactsStorage : public LocalContactsStorageInterface {
    Q_OBJECT
public:
    LocalContactsStorage(std::shared_ptr<CoreThread> thread, const QSqlDatabase& db);
    ~LocalContactsStorage() override;

    bool createTables() override;
    bool migrate(int previousVersion) override;
    int getDbVersion() override;
    QList<QString> tablesDefinitions() override;

private:
    // One slot per statement an operation keeps.
    enum class Statement : std::size_t {
        InsertContact,
        InsertContactWithFlags,
        InsertContactWithDetails,
        UpdateContactWithPhoto,
        UpdateContactWithoutPhoto,
        SelectAllContactsSync,
        SelectContactsSyncByStatus,
        InsertContactsSync,
        UpdateContactSyncStatus,
        DeleteContactSync,
        DeleteContactSyncByStatus,
        UpdateContactCredential,
        DeleteContact,
        DeleteFoundContacts,
        UpdateContactNameStrings,
        UpdateContactSmallAvatar,
        UpdateContactBigAvatar,
        UpdateRegisteredByHash,
        UpdateRegisteredByContact,
        UpdateContactAuthorized,
        UpdateContactBlocked,
        UpdateContactFavorites,
        UpdateContactInvited,
        SetContactFlagBits,
        ClearContactFlagBits,
        UpdateContactFound,
        UpdateContactLastQuery,
        SelectContacts,
        SelectContactSmallAvatar,
        SelectContactBigAvatar,
        InsertContactCertificate,
        // Address-book rows of one import session.
        SelectContactsSyncOfSession,
        Count
    };

    // The slot's statement, prepared from sql on first use; nullptr (logged, lastError() set)
    // when it cannot be prepared.
    QSqlQuery* statement(Statement slot, const QString& sql);

    // Creates the address-book tables and their indexes; they carry no version of their own.
    bool addTablesAfterCreationAndMigration();
    // Migration step from version 3: empties the address-book import and brings ContactsSync
    // to the current layout.
    bool resetAddressBookImport(QSqlQuery& query);

    StatementSlots<Statement> statements_;

    // Operations (localcontactsstorage_ops.cpp)
public:
    bool addNewContact(const QList<CoreApi::Credential>& credentials,
                       qint64& contactId) override;
    bool addNewContactWithCredentialHashOnly(const QByteArray& hash, qint64& contactId) override;
    bool addNewContact(const CoreApi::Credential& credential, const QString& name,
                       const QString& company, const utility::optional<QByteArray>& photo,
                       qint64& contactId) override;
    bool updateContact(qint64 contactId, const CoreApi::Credential& credential,
                       const QString& name, const QString& company,
                       const utility::optional<QByteArray>& photo) override;
    bool getAllContactsSync(QList<_ContactSync>& entries) override;
    bool getContactsSyncByStatus(QList<_ContactSync>& entries,
                                 _ContactSync::Status status) override;
    bool addNewContactsSync(const QList<_ContactSync>& entries, qint64 sessionId) override;
    bool addNewContactsSync(const ContactsSyncSession& session) override;
    bool getContactsSyncOfSession(qint64 sessionId, QList<_ContactSync>& entries) override;
    bool updateContactSyncStatus(const QString& credential, _ContactSync::Status status) override;
    bool deleteContactSync(const QString& platformId) override;
    bool deleteContactSyncByStatus(_ContactSync::Status status) override;
    bool deleteContactSyncByLoginHash(const QByteArray& hash) override;
    bool updateContactCredential(const _ContactCredential& credential) override;
    bool deleteContact(qint64 contactId) override;
    bool deleteFoundContacts() override;
    bool keepFoundChatMembers(QList<qint64>* kept) override;
    bool updateContactNameStrings(qint64 contactId, const QString& name,
                                  const QString& company) override;
    bool updateContactSmallAvatar(qint64 contactId, const QByteArray& photo) override;
    bool updateContactBigAvatar(qint64 contactId, const QByteArray& photo) override;
    bool updateContactRegistered(const QByteArray& hash, bool registered) override;
    bool updateContactRegistered(qint64 contactId, bool registered) override;
    bool updateContactAuthorized(qint64 contactId, bool value) override;
    bool updateContactBlocked(qint64 contactId, bool value) override;
    bool updateContactFavorites(qint64 contactId, bool value) override;
    bool updateContactInvited(qint64 contactId, bool value) override;
    bool updateContactHidden(qint64 contactId, bool value) override;
    bool updateContactLocalName(qint64 contactId, bool value) override;
    bool updateContactLocalCompany(qint64 contactId, bool value) override;
    bool updateContactLocalPhoto(qint64 contactId, bool value) override;
    bool updateContactNeedUpdate(qint64 contactId, bool value) override;
    bool updateContactNeedUpdateAvatar(qint64 contactId, bool value) override;
    bool updateContactFound(qint64 contactId, bool value) override;
    bool updateContactLastQuery(qint64 contactId) override;
    bool getContactsList(QList<_Contact>& contacts) override;
    bool getContactSmallAvatar(QByteArray& photo, qint64 contactId) override;
    bool getContactBigAvatar(QByteArray& photo, qint64 contactId) override;
    bool addNewContactCertificate(qint64 contactId, _ContactCertificate& certificate) override;

    bool addNewContactCredential(const _ContactCredential& credential);
    // Sets (set) or clears the mask's bits of the flag word.
    bool updateContactBitField(qint64 contactId, qint64 mask, bool set);
    bool getContactCredentials(qint64 contactId, QList<_ContactCredential>& credentials);
    // Leaves out rows whose bytes are not a DER certificate.
    bool getContactCertificates(qint64 contactId, QList<_ContactCertificate>& certificates);

private:
    // Binds the values to the slot's statement, executes it and finishes it.
    bool execKept(Statement slot, const QString& sql, const QVector<Binding>& values);
    // Writes the entries in batches, inside the caller's transaction.
    bool insertContactsSyncEntries(const QList<_ContactSync>& entries, qint64 sessionId);
    // The photo column of the contact; false when the contact does not exist.
    bool readPhoto(Statement slot, const QString& sql, QByteArray& photo, qint64 contactId);
};
