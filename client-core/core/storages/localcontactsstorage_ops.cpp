/*
 * Reads and writes contacts, credentials, certificates and the entries of the address-book import.
 * Most single-statement changes go through execKept(), which binds values to a kept statement,
 * while methods that touch several rows or tables open a transaction and roll it back on the first
 * error. Credentials are found by a hash of their lower-cased text, which ties the contact rows to
 * later lookups. The list readers append to the caller's list without clearing it. A contact is
 * put together in getContactsList() from its own row, its credentials and its certificates.
 */
#include <QCryptographicHash>
#include <QDateTime>
#include <QSqlQuery>
#include <QSqlRecord>

#include "core/utils/opensslhandles.h"
#include "localcontactsstorage.h"

namespace {

// Bits of Contacts.hiddenInContactList.
constexpr qint64 kHiddenBit = 1;
// The values are stored in the database, so they must keep their meaning, and a new flag needs a
// bit of its own, 64 being the next free one. A stored 10 is 2 + 8: the contact needs an update
// and has a local name.
constexpr qint64 kNeedUpdateBit = 2;
constexpr qint64 kNeedUpdateAvatarBit = 4;
constexpr qint64 kLocalNameBit = 8;
constexpr qint64 kLocalCompanyBit = 16;
constexpr qint64 kLocalPhotoBit = 32;

// More than this many collected entries close a batch, so a batch holds at most 1001 rows.
constexpr int kSyncBatchLimit = 1000;

// Lower-casing first gives "AbC" and "abc" the same hash, so they count as one credential. The
// result is the raw 32 bytes; ContactCredentials takes them as they are, while ContactsSync stores
// them as hex. Any change here would make the rows already stored impossible to find.
QByteArray credentialHash(const QString& credential) {
    return QCryptographicHash::hash(credential.toLower().toUtf8(), QCryptographicHash::Sha256);
}

// A null string binds NULL, which the NOT NULL text columns refuse.
QString text(const QString& value) {
    return value.isNull() ? QStringLiteral("") : value;
}

// The hash ignores case, but original keeps the text as it was given.
_ContactCredential makeCredential(qint64 contactId, const CoreApi::Credential& credential,
                                  bool registered) {
    _ContactCredential row;
    row.contactId = contactId;
    row.hash = credentialHash(credential.text);
    row.original = credential.text;
    row.type = static_cast<qint8>(credential.type);
    row.registered = registered;
    return row;
}

std::shared_ptr<X509> parseDer(const QByteArray& der) {
    // d2i_X509 moves the pointer it is given past the bytes it has read, so it gets this local
    // copy and not the array's own pointer.
    const unsigned char* data = reinterpret_cast<const unsigned char*>(der.constData());
    nuvaro::ossl::X509Cert certificate(d2i_X509(nullptr, &data, der.size()));
    if (!certificate) {
        return nullptr;
    }
    // Ownership passes from the handle to the shared pointer, so the certificate is freed once,
    // with its last user.
    return std::shared_ptr<X509>(std::move(certificate));
}

// Reads by position. Every SELECT handed in must list platformId, credential, credentialHash,
// status, originalPhone and name in this order.
void readContactsSync(QSqlQuery& query, QList<_ContactSync>& entries) {
    while (query.next()) {
        _ContactSync entry;
        entry.platformId = query.value(0).toString();
        entry.credential = query.value(1).toString();
        // The column holds hex text; entries carry the raw hash bytes.
        entry.credentialHash = QByteArray::fromHex(query.value(2).toByteArray());
        entry.status = static_cast<_ContactSync::Status>(query.value(3).toInt());
        entry.originalPhone = query.value(4).toString();
        entry.name = query.value(5).toString();
        entries.append(entry);
    }
}

}  // namespace

// For statements that return no rows. The slot is prepared from sql on first use, so a slot must
// be given the same text on every call; only the values may differ.
bool LocalContactsStorage::execKept(Statement slot, const QString& sql,
                                    const QVector<Binding>& values) {
    return execBound(statement(slot, sql), values);
}

// Contacts and credentials

bool LocalContactsStorage::addNewContactCredential(const _ContactCredential& credential) {
    // Opens no transaction, since the addNewContact methods call it inside theirs. The hash is the
    // primary key: a credential that is already stored, even for another contact, makes the insert
    // fail, and those callers then roll back the new contact as well.
    QSqlQuery query(database_);
    query.prepare(
        QStringLiteral("INSERT INTO ContactCredentials(hash, contactId, original, type, "
                       "registered) VALUES(:hash, :contactId, :original, :type, "
                       ":registered)"));
    query.bindValue(QStringLiteral(":hash"), credential.hash);
    query.bindValue(QStringLiteral(":contactId"), credential.contactId);
    query.bindValue(QStringLiteral(":original"), text(credential.original));
    query.bindValue(QStringLiteral(":type"), static_cast<int>(credential.type));
    query.bindValue(QStringLiteral(":registered"), credential.registered);
    return execAndFinish(query);
}

// Stores an empty contact row and then one credential row for each list item, all or nothing. Two
// items that differ only in case, such as "Ab" and "aB", have the same hash, so the second one
// fails and the contact is not stored. contactId is meaningful only when the result is true.
bool LocalContactsStorage::addNewContact(const QList<CoreApi::Credential>& credentials,
                                         qint64& contactId) {
    if (credentials.isEmpty()) {
        qCDebug(lcLocalContactsStorage) << objectName()
                                        << "virtual bool LocalContactsStorage::addNewContact(const "
                                           "QList<CoreApi::Credential>&, qint64&)"
                                        << "ERROR: empty credential!";
        return false;
    }
    QSqlQuery* query =
        statement(Statement::InsertContact, QStringLiteral("INSERT INTO Contacts DEFAULT VALUES"));
    // The statement is fetched before the transaction starts, so a failed preparation leaves no
    // transaction open.
    if (!query || !beginTransaction()) {
        return false;
    }
    if (!exec(*query, false)) {
        rollbackTransaction();
        query->finish();
        return false;
    }
    // Read before finish() and before the credentials are inserted: SQLite keeps a single last row
    // id per connection, and the next insert replaces it.
    contactId = query->lastInsertId().toLongLong();
    query->finish();
    for (const CoreApi::Credential& credential : credentials) {
        // The credentials start as not registered; updateContactRegistered() changes that later.
        if (!addNewContactCredential(makeCredential(contactId, credential, false))) {
            rollbackTransaction();
            return false;
        }
    }
    return commitTransaction();
}

// For a contact of whom only the credential's hash is known. The row is stored hidden and marked
// for update, and the hash must be made the way credentialHash() does it, or later lookups by text
// will miss it.
bool LocalContactsStorage::addNewContactWithCredentialHashOnly(const QByteArray& hash,
                                                               qint64& contactId) {
    if (hash.isEmpty()) {
        qCDebug(lcLocalContactsStorage)
            << objectName()
            << "virtual bool LocalContactsStorage::addNewContactWithCredentialHashOnly(const "
               "QByteArray&, qint64&)"
            << "ERROR: empty credential!";
        return false;
    }
    QSqlQuery* query = statement(Statement::InsertContactWithFlags,
                                 QStringLiteral("INSERT INTO Contacts(hiddenInContactList) "
                                                "VALUES(:hiddenInContactList)"));
    if (!query || !beginTransaction()) {
        return false;
    }
    // 1 | 2 gives 3, which getContactsList() reads back as hidden and needUpdate.
    query->bindValue(QStringLiteral(":hiddenInContactList"), kHiddenBit | kNeedUpdateBit);
    if (!exec(*query, false)) {
        rollbackTransaction();
        query->finish();
        return false;
    }
    contactId = query->lastInsertId().toLongLong();
    query->finish();

    // Filled by hand because makeCredential() would compute the hash from a text, and there is
    // none here. The text stays empty and the type Unknown until updateContactCredential() finds
    // the row by its hash.
    _ContactCredential credential;
    credential.contactId = contactId;
    credential.hash = hash;
    credential.original = QStringLiteral("");
    credential.type = static_cast<qint8>(CoreApi::CredentialType::Unknown);
    credential.registered = true;
    if (!addNewContactCredential(credential)) {
        rollbackTransaction();
        return false;
    }
    return commitTransaction();
}

// Adds a contact with its details and a single credential, which counts as registered from the
// start, unlike those of the list overload.
bool LocalContactsStorage::addNewContact(const CoreApi::Credential& credential, const QString& name,
                                         const QString& company,
                                         const utility::optional<QByteArray>& photo,
                                         qint64& contactId) {
    if (credential.text.isEmpty()) {
        qCDebug(lcLocalContactsStorage)
            << objectName()
            << "virtual bool LocalContactsStorage::addNewContact(const CoreApi::Credential&, "
               "const QString&, const QString&, const utility::optional<QByteArray>&, qint64&)"
            << "ERROR: empty credential!";
        return false;
    }
    QSqlQuery* query = statement(Statement::InsertContactWithDetails,
                                 QStringLiteral("INSERT INTO Contacts(name, company, photo) "
                                                "VALUES(:name, :company, :photo)"));
    if (!query || !beginTransaction()) {
        return false;
    }
    query->bindValue(QStringLiteral(":name"), name);
    query->bindValue(QStringLiteral(":company"), company);
    // Without a photo a typed null is bound, so the column becomes NULL and not an empty blob.
    query->bindValue(QStringLiteral(":photo"),
                     photo.has_value() ? QVariant(*photo) : QVariant(QVariant::ByteArray));
    if (!exec(*query, false)) {
        rollbackTransaction();
        query->finish();
        return false;
    }
    contactId = query->lastInsertId().toLongLong();
    query->finish();
    if (!addNewContactCredential(makeCredential(contactId, credential, true))) {
        rollbackTransaction();
        return false;
    }
    return commitTransaction();
}

// Rewrites name and company and clears found, so the contact is no longer removed by
// deleteFoundContacts(). The contact row and the credential row change in one transaction.
bool LocalContactsStorage::updateContact(qint64 contactId, const CoreApi::Credential& credential,
                                         const QString& name, const QString& company,
                                         const utility::optional<QByteArray>& photo) {
    if (credential.text.isEmpty()) {
        qCDebug(lcLocalContactsStorage)
            << objectName()
            << "virtual bool LocalContactsStorage::updateContact(qint64, const "
               "CoreApi::Credential&, const QString&, const QString&, const "
               "utility::optional<QByteArray>&)"
            << "ERROR: empty credential!";
        return false;
    }
    if (!beginTransaction()) {
        return false;
    }
    QVector<Binding> values{{QStringLiteral(":name"), name},
                            {QStringLiteral(":company"), company},
                            {QStringLiteral(":found"), 0},
                            {QStringLiteral(":id"), contactId}};
    bool ok = false;
    // No photo means the stored one is kept, not erased. That takes a statement without the photo
    // column, and :photo is added to the values only for the statement that has this placeholder.
    // A photo that is present but empty does replace the stored one.
    if (photo.has_value()) {
        values.append({QStringLiteral(":photo"), *photo});
        ok = execKept(Statement::UpdateContactWithPhoto,
                      QStringLiteral("UPDATE Contacts SET name = :name, company = :company, found "
                                     "= :found, photo = :photo WHERE id = :id"),
                      values);
    } else {
        ok = execKept(Statement::UpdateContactWithoutPhoto,
                      QStringLiteral("UPDATE Contacts SET name = :name, company = :company, found "
                                     "= :found WHERE id = :id"),
                      values);
    }
    if (!ok) {
        rollbackTransaction();
        return false;
    }
    // Only an existing credential row changes; its absence is no failure.
    updateContactCredential(makeCredential(contactId, credential, true));
    return commitTransaction();
}

bool LocalContactsStorage::updateContactCredential(const _ContactCredential& credential) {
    // The row is chosen by the hash alone, so the contactId in the argument plays no part and a
    // credential does not move to another contact. As the hash is the primary key, one row changes
    // at most.
    return execKept(Statement::UpdateContactCredential,
                    QStringLiteral("UPDATE ContactCredentials SET original = :original, type = "
                                   ":type, registered = :registered WHERE hash = :hash"),
                    {{QStringLiteral(":original"), text(credential.original)},
                     {QStringLiteral(":type"), static_cast<int>(credential.type)},
                     {QStringLiteral(":registered"), credential.registered},
                     {QStringLiteral(":hash"), credential.hash}});
}

bool LocalContactsStorage::deleteContact(qint64 contactId) {
    // Credentials and certificates are not deleted here, because their tables declare ON DELETE
    // CASCADE on the contact.
    return execKept(Statement::DeleteContact, QStringLiteral("DELETE FROM Contacts WHERE id=:id"),
                    {{QStringLiteral(":id"), contactId}});
}

bool LocalContactsStorage::deleteFoundContacts() {
    // A found contact someone wrote to is a chat's member: its row going would take the member
    // row with it, and the chat, left without members, goes with its messages at the next load.
    if (!keepFoundChatMembers(nullptr)) {
        // Must come before the DELETE, which goes by the found flag alone. If the members could
        // not be kept, nothing is deleted.
        return false;
    }
    return execKept(Statement::DeleteFoundContacts,
                    QStringLiteral("DELETE FROM Contacts WHERE found = 1"), {});
}

// Clears the found flag of those found contacts that are members of a chat. With found contacts 4,
// 7 and 9 and only 7 in ChatUsers, 7 becomes an ordinary contact, and a following
// deleteFoundContacts() removes 4 and 9.
bool LocalContactsStorage::keepFoundChatMembers(QList<qint64>* kept) {
    // ChatUsers is not among the tables this storage creates. A SELECT that names a table that
    // does not exist cannot be prepared, so its presence is checked first; without it no contact
    // is a member and the method succeeds with an empty list.
    QSqlQuery table(database_);
    table.prepare(QStringLiteral(
        "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'ChatUsers'"));
    if (!exec(table, false)) {
        return false;
    }
    const bool chats = table.next();
    table.finish();
    // The ids are collected first and the SELECT is finished, so the updates below do not change
    // Contacts while it is being read.
    QList<qint64> members;
    if (chats) {
        QSqlQuery select(database_);
        select.prepare(QStringLiteral("SELECT id FROM Contacts WHERE found = 1 AND id IN "
                                      "(SELECT contactId FROM ChatUsers)"));
        if (!exec(select, false)) {
            return false;
        }
        while (select.next()) {
            members.append(select.value(0).toLongLong());
        }
        select.finish();
    }
    for (qint64 id : qAsConst(members)) {
        if (!updateContactFound(id, false)) {
            return false;
        }
    }
    // Written only after all the updates have succeeded; on failure the caller's list stays as it
    // was. Null means that the caller does not need the ids.
    if (kept) {
        *kept = members;
    }
    return true;
}

bool LocalContactsStorage::updateContactNameStrings(qint64 contactId, const QString& name,
                                                    const QString& company) {
    // Unlike updateContact(), this leaves the found flag, the photo and the credentials alone.
    return execKept(
        Statement::UpdateContactNameStrings,
        QStringLiteral("UPDATE Contacts SET name = :name, company = :company WHERE id = :id"),
        {{QStringLiteral(":name"), name},
         {QStringLiteral(":company"), company},
         {QStringLiteral(":id"), contactId}});
}

bool LocalContactsStorage::updateContactSmallAvatar(qint64 contactId, const QByteArray& photo) {
    // The small picture is in photo, which getContactsList() also delivers. The big one is in
    // photo_big and is read only through getContactBigAvatar().
    return execKept(Statement::UpdateContactSmallAvatar,
                    QStringLiteral("UPDATE Contacts SET photo = :photo WHERE id=:id"),
                    {{QStringLiteral(":photo"), photo}, {QStringLiteral(":id"), contactId}});
}

bool LocalContactsStorage::updateContactBigAvatar(qint64 contactId, const QByteArray& photo) {
    return execKept(Statement::UpdateContactBigAvatar,
                    QStringLiteral("UPDATE Contacts SET photo_big = :photo_big WHERE id=:id"),
                    {{QStringLiteral(":photo_big"), photo}, {QStringLiteral(":id"), contactId}});
}

bool LocalContactsStorage::updateContactRegistered(const QByteArray& hash, bool registered) {
    // Changes the one credential with this hash; the overload below changes every credential of a
    // contact.
    return execKept(
        Statement::UpdateRegisteredByHash,
        QStringLiteral("UPDATE ContactCredentials SET registered = :registered WHERE hash = :hash"),
        {{QStringLiteral(":registered"), registered}, {QStringLiteral(":hash"), hash}});
}

bool LocalContactsStorage::updateContactRegistered(qint64 contactId, bool registered) {
    // getContactsList() calls a contact registered when one of its credentials is, so clearing the
    // state for a contact has to reach all of them.
    return execKept(
        Statement::UpdateRegisteredByContact,
        QStringLiteral("UPDATE ContactCredentials SET registered = :registered WHERE "
                       "contactId = :contactId"),
        {{QStringLiteral(":registered"), registered}, {QStringLiteral(":contactId"), contactId}});
}

// Flags

bool LocalContactsStorage::updateContactAuthorized(qint64 contactId, bool value) {
    // As with the other flag updates here, an unknown contactId is no SQL error: the UPDATE just
    // matches no row.
    return execKept(Statement::UpdateContactAuthorized,
                    QStringLiteral("UPDATE Contacts SET authorized = :authorized WHERE id = :id"),
                    {{QStringLiteral(":authorized"), value}, {QStringLiteral(":id"), contactId}});
}

bool LocalContactsStorage::updateContactBlocked(qint64 contactId, bool value) {
    return execKept(Statement::UpdateContactBlocked,
                    QStringLiteral("UPDATE Contacts SET blocked = :blocked WHERE id = :id"),
                    {{QStringLiteral(":blocked"), value}, {QStringLiteral(":id"), contactId}});
}

bool LocalContactsStorage::updateContactFavorites(qint64 contactId, bool value) {
    return execKept(Statement::UpdateContactFavorites,
                    QStringLiteral("UPDATE Contacts SET favorites = :favorites WHERE id = :id"),
                    {{QStringLiteral(":favorites"), value}, {QStringLiteral(":id"), contactId}});
}

bool LocalContactsStorage::updateContactInvited(qint64 contactId, bool value) {
    return execKept(Statement::UpdateContactInvited,
                    QStringLiteral("UPDATE Contacts SET invited = :invited WHERE id = :id"),
                    {{QStringLiteral(":invited"), value}, {QStringLiteral(":id"), contactId}});
}

bool LocalContactsStorage::updateContactFound(qint64 contactId, bool value) {
    // Contacts with found set are the ones deleteFoundContacts() removes, so clearing the flag
    // makes a contact permanent.
    return execKept(Statement::UpdateContactFound,
                    QStringLiteral("UPDATE Contacts SET found = :found WHERE id = :id"),
                    {{QStringLiteral(":found"), value}, {QStringLiteral(":id"), contactId}});
}

// The bits are combined inside the UPDATE, so the other flags need not be read first and cannot be
// overwritten with an old value. With 11 stored (1 + 2 + 8), setting mask 4 gives 15, while
// clearing mask 2 gives 9. The two operations differ in their SQL and so use two slots.
bool LocalContactsStorage::updateContactBitField(qint64 contactId, qint64 mask, bool set) {
    if (set) {
        return execKept(
            Statement::SetContactFlagBits,
            QStringLiteral("UPDATE Contacts SET hiddenInContactList = "
                           "hiddenInContactList | :hiddenInContactList WHERE id = :id"),
            {{QStringLiteral(":hiddenInContactList"), mask}, {QStringLiteral(":id"), contactId}});
    }
    // The inverted mask has every bit set except those to clear, across all 64 bits, so the
    // remaining flags pass through the AND unchanged.
    return execKept(
        Statement::ClearContactFlagBits,
        QStringLiteral("UPDATE Contacts SET hiddenInContactList = hiddenInContactList "
                       "& :hiddenInContactList WHERE id = :id"),
        {{QStringLiteral(":hiddenInContactList"), ~mask}, {QStringLiteral(":id"), contactId}});
}

bool LocalContactsStorage::updateContactHidden(qint64 contactId, bool value) {
    // This method and the five after it only choose the bit; they all change the same column.
    return updateContactBitField(contactId, kHiddenBit, value);
}

bool LocalContactsStorage::updateContactLocalName(qint64 contactId, bool value) {
    return updateContactBitField(contactId, kLocalNameBit, value);
}

bool LocalContactsStorage::updateContactLocalCompany(qint64 contactId, bool value) {
    return updateContactBitField(contactId, kLocalCompanyBit, value);
}

bool LocalContactsStorage::updateContactLocalPhoto(qint64 contactId, bool value) {
    return updateContactBitField(contactId, kLocalPhotoBit, value);
}

bool LocalContactsStorage::updateContactNeedUpdate(qint64 contactId, bool value) {
    return updateContactBitField(contactId, kNeedUpdateBit, value);
}

bool LocalContactsStorage::updateContactNeedUpdateAvatar(qint64 contactId, bool value) {
    return updateContactBitField(contactId, kNeedUpdateAvatarBit, value);
}

bool LocalContactsStorage::updateContactLastQuery(qint64 contactId) {
    // Stores the present time in milliseconds since the epoch, the unit getContactsList() converts
    // back. A contact that was never queried has NULL there, which reads as 0 and so as the start
    // of 1970.
    return execKept(Statement::UpdateContactLastQuery,
                    QStringLiteral("UPDATE Contacts SET lastRegisteredQuery = :lastRegisteredQuery "
                                   "WHERE id = :id"),
                    {{QStringLiteral(":lastRegisteredQuery"), QDateTime::currentMSecsSinceEpoch()},
                     {QStringLiteral(":id"), contactId}});
}

// Reading contacts

bool LocalContactsStorage::getContactCredentials(qint64 contactId,
                                                 QList<_ContactCredential>& credentials) {
    // A query of its own and not a kept one; getContactsList() calls this for each contact while
    // its own statement is still being read.
    QSqlQuery query(database_);
    query.prepare(QStringLiteral("SELECT * FROM ContactCredentials WHERE contactId = :contactId"));
    query.bindValue(QStringLiteral(":contactId"), contactId);
    if (!exec(query, false)) {
        return false;
    }
    // The column positions are looked up once before the loop, by name, because SELECT * does not
    // fix their order.
    const QSqlRecord record = query.record();
    const int hashColumn = record.indexOf(QStringLiteral("hash"));
    const int contactColumn = record.indexOf(QStringLiteral("contactId"));
    const int originalColumn = record.indexOf(QStringLiteral("original"));
    const int typeColumn = record.indexOf(QStringLiteral("type"));
    const int registeredColumn = record.indexOf(QStringLiteral("registered"));
    while (query.next()) {
        _ContactCredential credential;
        credential.contactId = query.value(contactColumn).toLongLong();
        credential.hash = query.value(hashColumn).toByteArray();
        credential.type = static_cast<qint8>(query.value(typeColumn).toInt());
        credential.original = query.value(originalColumn).toString();
        credential.registered = query.value(registeredColumn).toBool();
        credentials.append(credential);
    }
    return true;
}

// Rows whose certificate cannot be parsed are logged and passed over. They stay in the table, and
// the method still returns true, so the list may be shorter than the number of stored rows.
bool LocalContactsStorage::getContactCertificates(qint64 contactId,
                                                  QList<_ContactCertificate>& certificates) {
    QSqlQuery query(database_);
    query.prepare(QStringLiteral("SELECT * FROM ContactCertificates WHERE contactId = :contactId"));
    query.bindValue(QStringLiteral(":contactId"), contactId);
    if (!exec(query, false)) {
        return false;
    }
    const QSqlRecord record = query.record();
    const int idColumn = record.indexOf(QStringLiteral("id"));
    const int certColumn = record.indexOf(QStringLiteral("cert"));
    const int serialColumn = record.indexOf(QStringLiteral("serialNumber"));
    const int confirmedColumn = record.indexOf(QStringLiteral("confirmed"));
    while (query.next()) {
        _ContactCertificate certificate;
        certificate.id = query.value(idColumn).toLongLong();
        // The column holds Base64 text, as addNewContactCertificate() writes it. cert gets the DER
        // bytes back, and x509 is parsed from them.
        certificate.cert = QByteArray::fromBase64(query.value(certColumn).toByteArray());
        certificate.x509 = parseDer(certificate.cert);
        if (!certificate.x509) {
            qCDebug(lcLocalContactsStorage)
                << objectName() << "getContactCertificates: unreadable certificate"
                << certificate.id << "of contact" << contactId;
            continue;
        }
        certificate.confirmed = query.value(confirmedColumn).toBool();
        certificate.serialNumber = query.value(serialColumn).toLongLong();
        certificates.append(certificate);
    }
    return true;
}

// The kept statement stays open during the whole loop, while the credentials and certificates of
// each contact are read through separate queries. It is finished on every path after execution so
// that its slot can be used again.
bool LocalContactsStorage::getContactsList(QList<_Contact>& contacts) {
    QSqlQuery* query =
        statement(Statement::SelectContacts, QStringLiteral("SELECT * FROM Contacts"));
    if (!query) {
        return false;
    }
    if (!exec(*query, false)) {
        query->finish();
        return false;
    }
    const QSqlRecord record = query->record();
    // Positions are found by name since a migrated table has photo_big at its end, while a newly
    // created one has it right after photo.
    const auto column = [&record](const char* name) { return record.indexOf(QLatin1String(name)); };
    const int idColumn = column("id");
    const int nameColumn = column("name");
    const int companyColumn = column("company");
    const int photoColumn = column("photo");
    const int lastQueryColumn = column("lastRegisteredQuery");
    const int authorizedColumn = column("authorized");
    const int blockedColumn = column("blocked");
    const int favoritesColumn = column("favorites");
    const int invitedColumn = column("invited");
    const int foundColumn = column("found");
    const int flagsColumn = column("hiddenInContactList");

    while (query->next()) {
        _Contact contact(query->value(idColumn).toLongLong());
        contact.name = query->value(nameColumn).toString();
        contact.company = query->value(companyColumn).toString();
        contact.photo = query->value(photoColumn).toByteArray();
        contact.lastRegisteredQuery =
            QDateTime::fromMSecsSinceEpoch(query->value(lastQueryColumn).toLongLong());
        getContactCredentials(contact.id, contact.credentials);
        getContactCertificates(contact.id, contact.certificates);
        contact.authorized = query->value(authorizedColumn).toBool();
        contact.blocked = query->value(blockedColumn).toBool();
        contact.favorites = query->value(favoritesColumn).toBool();
        contact.invited = query->value(invitedColumn).toBool();
        contact.found = query->value(foundColumn).toBool();
        // One number carries six flags, and each test keeps a single bit. 9, for example, is 1 +
        // 8: hidden and localName are true, the other four false.
        const qint64 flags = query->value(flagsColumn).toLongLong();
        contact.hidden = flags & kHiddenBit;
        contact.needUpdate = flags & kNeedUpdateBit;
        contact.needUpdateAvatar = flags & kNeedUpdateAvatarBit;
        contact.localName = flags & kLocalNameBit;
        contact.localCompany = flags & kLocalCompanyBit;
        contact.localPhoto = flags & kLocalPhotoBit;
        // A contact has no registered column of its own; a single registered credential is enough
        // to count it as registered.
        for (const _ContactCredential& credential : qAsConst(contact.credentials)) {
            contact.registered = contact.registered || credential.registered;
        }
        contacts.append(contact);
    }
    query->finish();
    return true;
}

// sql must have the photo as its first column and :id as its only placeholder. For a contact
// without a picture the result is true with an empty array, and when the result is false photo is
// left unchanged.
bool LocalContactsStorage::readPhoto(Statement slot, const QString& sql, QByteArray& photo,
                                     qint64 contactId) {
    QSqlQuery* query = statement(slot, sql);
    if (!query) {
        return false;
    }
    query->bindValue(QStringLiteral(":id"), contactId);
    // The row is fetched only if the execution succeeded; a failed query and an unknown contact
    // both give false.
    const bool found = exec(*query, false) && query->next();
    if (found) {
        photo = query->value(0).toByteArray();
    }
    query->finish();
    return found;
}

bool LocalContactsStorage::getContactSmallAvatar(QByteArray& photo, qint64 contactId) {
    return readPhoto(Statement::SelectContactSmallAvatar,
                     QStringLiteral("SELECT photo FROM Contacts WHERE id = :id"), photo, contactId);
}

bool LocalContactsStorage::getContactBigAvatar(QByteArray& photo, qint64 contactId) {
    return readPhoto(Statement::SelectContactBigAvatar,
                     QStringLiteral("SELECT photo_big FROM Contacts WHERE id = :id"), photo,
                     contactId);
}

// Certificates

bool LocalContactsStorage::addNewContactCertificate(qint64 contactId,
                                                    _ContactCertificate& certificate) {
    // An empty certificate or a serial number of 0 is refused before the database is touched. The
    // bytes are not parsed here; that happens when they are read back.
    if (certificate.cert.isEmpty() || certificate.serialNumber == 0) {
        return false;
    }
    QSqlQuery* query = statement(Statement::InsertContactCertificate,
                                 QStringLiteral("INSERT INTO ContactCertificates(contactId, cert, "
                                                "serialNumber, confirmed) VALUES(:contactId, "
                                                ":cert, :serialNumber, :confirmed)"));
    if (!query) {
        return false;
    }
    query->bindValue(QStringLiteral(":contactId"), contactId);
    // Base64 here has to match the decoding in getContactCertificates().
    query->bindValue(QStringLiteral(":cert"), certificate.cert.toBase64());
    query->bindValue(QStringLiteral(":serialNumber"), certificate.serialNumber);
    query->bindValue(QStringLiteral(":confirmed"), certificate.confirmed);
    // The serial number is unique in the whole table, so a second certificate with the same number
    // fails even for a different contact. certificate.id is then left as it was.
    const bool ok = exec(*query, false);
    if (ok) {
        certificate.id = query->lastInsertId().toLongLong();
    }
    query->finish();
    return ok;
}

// Address-book import

bool LocalContactsStorage::getAllContactsSync(QList<_ContactSync>& entries) {
    // The column order is the one readContactsSync() reads by position. No order of rows is asked
    // for.
    QSqlQuery* query =
        statement(Statement::SelectAllContactsSync,
                  QStringLiteral("SELECT platformId, credential, credentialHash, status, "
                                 "originalPhone, name FROM ContactsSync"));
    if (!query) {
        return false;
    }
    const bool ok = exec(*query, false);
    if (ok) {
        readContactsSync(*query, entries);
    }
    query->finish();
    return ok;
}

bool LocalContactsStorage::getContactsSyncOfSession(qint64 sessionId,
                                                    QList<_ContactSync>& entries) {
    QSqlQuery* query = statement(
        Statement::SelectContactsSyncOfSession,
        QStringLiteral("SELECT platformId, credential, credentialHash, status, originalPhone, "
                       "name FROM ContactsSync WHERE contactsSyncSessionId = :session"));
    if (!query) {
        return false;
    }
    // Only rows stored under this session match; a row whose session is NULL is not found by a
    // comparison.
    query->bindValue(QStringLiteral(":session"), sessionId);
    const bool ok = exec(*query, false);
    if (ok) {
        readContactsSync(*query, entries);
    }
    query->finish();
    return ok;
}

bool LocalContactsStorage::getContactsSyncByStatus(QList<_ContactSync>& entries,
                                                   _ContactSync::Status status) {
    // Sorting by platformId puts the rows of one address-book entry next to each other, as an
    // entry has one row per credential.
    QSqlQuery* query = statement(
        Statement::SelectContactsSyncByStatus,
        QStringLiteral("SELECT platformId, credential, credentialHash, status, originalPhone, "
                       "name FROM ContactsSync WHERE status = :status ORDER BY platformId"));
    if (!query) {
        return false;
    }
    query->bindValue(QStringLiteral(":status"), static_cast<int>(status));
    const bool ok = exec(*query, false);
    if (ok) {
        readContactsSync(*query, entries);
    }
    query->finish();
    return ok;
}

// Opens no transaction itself; both addNewContactsSync() overloads call it inside theirs, so a
// later batch that fails also undoes the earlier ones. A pair of platformId and credential that is
// already stored is ignored by the table's conflict rule and does not count as a failure.
bool LocalContactsStorage::insertContactsSyncEntries(const QList<_ContactSync>& entries,
                                                     qint64 sessionId) {
    QSqlQuery* query =
        statement(Statement::InsertContactsSync,
                  QStringLiteral("INSERT INTO ContactsSync(platformId, credential, "
                                 "credentialHash, status, originalPhone, name, "
                                 "contactsSyncSessionId) VALUES (?, ?, ?, ?, ?, ?, ?);"));
    if (!query) {
        return false;
    }
    // Shared by both loops: the inner one moves it on, and the next batch starts where the last
    // one ended.
    int next = 0;
    while (next < entries.size()) {
        QVariantList platformIds, credentials, hashes, statuses, phones, names, sessions;
        // The size is tested before an entry is added, so a batch closes at 1001 rows. 2500 valid
        // entries make batches of 1001, 1001 and 498.
        for (; next < entries.size() && platformIds.size() <= kSyncBatchLimit; ++next) {
            const _ContactSync& entry = entries.at(next);
            // An entry without a platformId or an originalPhone is logged and skipped; the import
            // goes on and can still succeed. Skipped entries do not count towards the batch size.
            if (entry.platformId.isEmpty() || entry.originalPhone.isEmpty()) {
                qCWarning(lcLocalContactsStorage)
                    << objectName() << "addNewContactsSync"
                    << "Invalid parameters! PlatformId:" << entry.platformId
                    << "Credential:" << entry.credential
                    << "CredentialHash:" << entry.credentialHash.toHex();
                continue;
            }
            platformIds << entry.platformId;
            credentials << text(entry.credential);
            // Hex text, as readContactsSync() and deleteContactSyncByLoginHash() expect; the 32
            // bytes of a SHA-256 hash become 64 characters.
            hashes << entry.credentialHash.toHex();
            statuses << static_cast<int>(entry.status);
            phones << entry.originalPhone;
            names << text(entry.name);
            sessions << sessionId;
        }
        // Happens only when all the entries that were left were skipped. next is then at the end,
        // so the outer loop stops too.
        if (platformIds.isEmpty()) {
            continue;
        }
        // The placeholders are positional, so the lists must be bound in the order of the columns
        // in the INSERT. Each valid entry adds one value to every list, which keeps them equally
        // long, and the values at one index form one row.
        query->addBindValue(platformIds);
        query->addBindValue(credentials);
        query->addBindValue(hashes);
        query->addBindValue(statuses);
        query->addBindValue(phones);
        query->addBindValue(names);
        query->addBindValue(sessions);
        // The true goes with the bound lists; the statements that bind single values pass false.
        const bool ok = exec(*query, true);
        query->finish();
        if (!ok) {
            return false;
        }
    }
    return true;
}

bool LocalContactsStorage::addNewContactsSync(const QList<_ContactSync>& entries,
                                              qint64 sessionId) {
    // Nothing to store is a success, and no transaction is opened for it.
    if (entries.isEmpty()) {
        return true;
    }
    if (!beginTransaction()) {
        return false;
    }
    if (!insertContactsSyncEntries(entries, sessionId)) {
        rollbackTransaction();
        return false;
    }
    return commitTransaction();
}

// Stores the session and its entries together or not at all. The entries go in through
// insertContactsSyncEntries() and not through the other overload, because that one would begin a
// transaction of its own.
bool LocalContactsStorage::addNewContactsSync(const ContactsSyncSession& session) {
    if (!beginTransaction()) {
        return false;
    }
    QSqlQuery query(database_);
    query.prepare(
        QStringLiteral("INSERT INTO ContactsSyncSession (id, contactsForImportCount, "
                       "normalizedPhonesCount) VALUES (:id, :contactsForImportCount, "
                       ":normalizedPhonesCount)"));
    query.bindValue(QStringLiteral(":id"), session.id);
    // Counts all entries handed over, including those that will be skipped: with 10 entries, 2 of
    // them without a phone, the session says 10 while at most 8 rows are stored.
    query.bindValue(QStringLiteral(":contactsForImportCount"), session.entries.size());
    query.bindValue(QStringLiteral(":normalizedPhonesCount"), session.normalizedPhonesCount);
    // The session row must come first, since the entries refer to its id. If that insert fails,
    // for instance because the id is already in use, the entries are not tried.
    const bool ok = exec(query, false) && insertContactsSyncEntries(session.entries, session.id);
    query.finish();
    if (!ok) {
        qCCritical(lcLocalContactsStorage)
            << objectName() << "addNewContactsSync" << lastError_.text();
        rollbackTransaction();
        return false;
    }
    return commitTransaction();
}

bool LocalContactsStorage::updateContactSyncStatus(const QString& credential,
                                                   _ContactSync::Status status) {
    // Goes by the credential alone, so every row with that text gets the status, whichever
    // platformId it has. The comparison is exact, including upper and lower case.
    return execKept(
        Statement::UpdateContactSyncStatus,
        QStringLiteral("UPDATE ContactsSync SET status = :status WHERE credential = :credential"),
        {{QStringLiteral(":status"), static_cast<int>(status)},
         {QStringLiteral(":credential"), text(credential)}});
}

bool LocalContactsStorage::deleteContactSync(const QString& platformId) {
    // Removes all rows of the address-book entry, one for each of its credentials.
    return execKept(Statement::DeleteContactSync,
                    QStringLiteral("DELETE FROM ContactsSync WHERE platformId = :id"),
                    {{QStringLiteral(":id"), text(platformId)}});
}

bool LocalContactsStorage::deleteContactSyncByStatus(_ContactSync::Status status) {
    // Removes rows of every import session that have this status; the session rows themselves
    // stay.
    return execKept(Statement::DeleteContactSyncByStatus,
                    QStringLiteral("DELETE FROM ContactsSync WHERE status = :status"),
                    {{QStringLiteral(":status"), static_cast<int>(status)}});
}

bool LocalContactsStorage::deleteContactSyncByLoginHash(const QByteArray& hash) {
    QSqlQuery query(database_);
    query.prepare(
        QStringLiteral("DELETE FROM ContactsSync WHERE credentialHash = :credentialHash"));
    // Takes the raw hash and compares it as hex, the form in which the column is written; the raw
    // bytes would match no row. Several entries may share the hash, and all of them are removed.
    query.bindValue(QStringLiteral(":credentialHash"), hash.toHex());
    const bool ok = exec(query, false);
    if (!ok) {
        qCCritical(lcLocalContactsStorage)
            << objectName() << "deleteContactSyncByLoginHash" << lastError_.text();
    }
    query.finish();
    return ok;
}
