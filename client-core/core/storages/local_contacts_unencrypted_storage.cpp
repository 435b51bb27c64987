/*
 * Keeps contact hashes in one SQLite table and changes them in two phases, with the status column
 * marking a change that is only half done. Phase 1 writes status 0 for an addition or 2 for a
 * removal; phase 2 then sets 1 or deletes the row. checkConsistency() goes through the rows whose
 * status is not 1 and compares them with the set the caller expects. The statements that read and
 * change rows are prepared on first use, kept in statements_ and dropped when the storage is
 * initialized again.
 */
#include "local_contacts_unencrypted_storage.h"

#include <openssl/rand.h>

#include <QCryptographicHash>
#include <QList>
#include <QLoggingCategory>
#include <QPair>
#include <QSqlQuery>

#include "core/utils/corethreadpool.h"

namespace {
Q_LOGGING_CATEGORY(lcContactsUnencrypted, "c.cntcs.st")

const char* statementText(int which) {
    // Indexed by the Statement enum, so both lists must keep the same order: InsertContactP1 has
    // value 1 and picks the text that writes status 0. The phase 2 removal also asks for status 2,
    // so without phase 1 it deletes nothing.
    static const char* const texts[] = {
        "INSERT OR REPLACE INTO `Contacts`(`hash`,`status`) VALUES(:hash,1)",
        "INSERT OR REPLACE INTO `Contacts`(`hash`,`status`) VALUES(:hash,0)",
        "UPDATE `Contacts` SET `status` = 1 WHERE hash = :hash",
        "UPDATE `Contacts` SET `status` = 2 WHERE hash = :hash",
        "DELETE FROM `Contacts` WHERE `hash`=:hash AND status = 2",
        "SELECT `hash` FROM `Contacts` WHERE `hash` = :hash",
        "select count(*) from Contacts",
        "select * from contacts where status <> 1",
    };
    return texts[which];
}
}  // namespace

namespace nuvaro {

LocalContactsUnencryptedStorage::LocalContactsUnencryptedStorage(
    const std::shared_ptr<CoreThread>& thread, const QSqlDatabase& database)
    : LocalContactsUnencryptedStorageInterface(database,
                                               QStringLiteral("LocalContactsUnencryptedStorage")) {
    if (thread) {
        moveToThread(thread.get());
    }
}

LocalContactsUnencryptedStorage::~LocalContactsUnencryptedStorage() = default;

QList<QString> LocalContactsUnencryptedStorage::tablesDefinitions() {
    return {QStringLiteral(
        "CREATE TABLE IF NOT EXISTS Contacts(hash TEXT PRIMARY KEY NOT NULL, status INTEGER "
        "DEFAULT 0)")};
}

bool LocalContactsUnencryptedStorage::doInitialize() {
    // Statements prepared on an earlier opening of the connection were finalized by its close.
    for (auto& kept : statements_) {
        // With the slots empty, statement() prepares each text again on the reopened connection.
        kept.reset();
    }
    return AbstractLocalStorage::doInitialize();
}

QSqlQuery* LocalContactsUnencryptedStorage::statement(Statement which) {
    // The slot keeps ownership. Callers get a plain pointer that a later doInitialize() makes
    // invalid, so it must not be stored.
    std::unique_ptr<QSqlQuery>& kept = statements_[which];
    if (!kept) {
        auto q = std::make_unique<QSqlQuery>(database_);
        if (!q->prepare(QString::fromLatin1(statementText(which)))) {
            // Prepared again on the next call.
            noteResult(*q);
            return nullptr;
        }
        kept = std::move(q);
    }
    return kept.get();
}

bool LocalContactsUnencryptedStorage::execWithHash(Statement which, const QByteArray& hash) {
    QSqlQuery* q = statement(which);
    if (!q) {
        return false;
    }
    // A QByteArray is bound as a BLOB, and SQLite does not treat a BLOB as equal to TEXT with the
    // same bytes: a key bound as QString would miss the rows written here.
    q->bindValue(QStringLiteral(":hash"), hash);
    return execAndFinish(*q);
}

bool LocalContactsUnencryptedStorage::insertContact(const QByteArray& hash) {
    return execWithHash(InsertContact, hash);
}

// INSERT OR REPLACE also resets a hash that is already there: a row with status 1 goes back to 0
// until insertContactP2() confirms it.
bool LocalContactsUnencryptedStorage::insertContactP1(const QByteArray& hash) {
    return execWithHash(InsertContactP1, hash);
}

// Only updates: when phase 1 left no row for the hash, none is created.
bool LocalContactsUnencryptedStorage::insertContactP2(const QByteArray& hash) {
    return execWithHash(InsertContactP2, hash);
}

bool LocalContactsUnencryptedStorage::removeContactP1(const QByteArray& hash) {
    return execWithHash(RemoveContactP1, hash);
}

bool LocalContactsUnencryptedStorage::removeContactP2(const QByteArray& hash) {
    return execWithHash(RemoveContactP2, hash);
}

bool LocalContactsUnencryptedStorage::lookupContact(const QByteArray& hash) {
    QSqlQuery* q = statement(LookupContact);
    if (!q) {
        return false;
    }
    q->bindValue(QStringLiteral(":hash"), hash);
    // A row counts whatever its status, so a contact half added or half removed is still found. A
    // failed query gives the same false as an unknown hash.
    const bool found = exec(*q, false) && q->next();
    q->finish();
    return found;
}

bool LocalContactsUnencryptedStorage::isContactsEmpty() {
    QSqlQuery* q = statement(CountContacts);
    if (!q) {
        return true;
    }
    // Stays true when the count cannot be read. The count takes in rows of every status, the
    // decoys of generateTrash() included.
    bool empty = true;
    if (exec(*q, false) && q->next()) {
        empty = q->value(0).toLongLong() == 0;
    }
    q->finish();
    return empty;
}

void LocalContactsUnencryptedStorage::generateTrash(quint64 count) {
    qCDebug(lcContactsUnencrypted) << objectName() << "generateTrash" << count;
    // One transaction holds the whole batch; rows made before an early stop still go into the
    // commit below.
    beginTransaction();
    for (quint64 made = 0; made < count && isInitialized(); ++made) {
        unsigned char random[16];
        if (RAND_bytes(random, sizeof(random)) != 1) {
            // Decoys from a failed generator would be predictable.
            qCWarning(lcContactsUnencrypted) << objectName() << "generateTrash: no random bytes";
            break;
        }
        // Sixteen random bytes become an MD5 digest and then 32 hex characters. insertContact()
        // stores the key with status 1, so checkConsistency() does not pick up a decoy as an
        // unfinished change.
        const QByteArray key =
            QCryptographicHash::hash(
                QByteArray(reinterpret_cast<const char*>(random), sizeof(random)),
                QCryptographicHash::Md5)
                .toHex();
        insertContact(key);
    }
    commitTransaction();
}

void LocalContactsUnencryptedStorage::checkConsistency(const QSet<QByteArray>& expected) {
    qCDebug(lcContactsUnencrypted)
        << objectName() << "LocalContactsUnencryptedStorage::checkConsistency" << expected.size();
    QSqlQuery* q = statement(SelectUnconfirmed);
    if (!q) {
        return;
    }
    if (!q->exec()) {
        q->finish();
        return;
    }
    // Read first, repair after: the repairs change the rows the statement walks.
    QList<QPair<QByteArray, int>> rows;
    while (q->next()) {
        // Columns are read by position from a select *, so hash must stay first and status second
        // in tablesDefinitions().
        rows.append(qMakePair(q->value(0).toByteArray(), q->value(1).toInt()));
    }
    q->finish();
    for (const auto& row : qAsConst(rows)) {
        if (expected.contains(row.first)) {
            // Status 0 and 2 both become 1: a removal that stopped after phase 1 is undone if the
            // contact is still expected.
            insertContactP2(row.first);
            qCDebug(lcContactsUnencrypted)
                << objectName() << "restore contact insert staus:" << row.second;
        } else {
            removeContactP2(row.first);
            qCDebug(lcContactsUnencrypted)
                << objectName() << "restore contact remove status:" << row.second;
        }
    }
}

}  // namespace nuvaro
