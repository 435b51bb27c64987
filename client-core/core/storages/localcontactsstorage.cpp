/*
 * Creates and upgrades the tables for contacts, their credentials and certificates, and the
 * address-book import. On creation the base makes the tables listed in tablesDefinitions(), then
 * createTables() adds the certificate index and the two import tables. migrate() walks an older
 * database forward step by step and ends by emptying the import. The prepared statements used by
 * the operations of the class come from statement() and live in statements_ until the destructor.
 */
#include "localcontactsstorage.h"

#include <QSqlQuery>

#include "core/utils/corethreadpool.h"

Q_LOGGING_CATEGORY(lcLocalContactsStorage, "c.cntcs.st")

namespace {

// Used both for creation and as a migration step, so IF NOT EXISTS has to stay.
const QString sTableContactsSyncSessionCreationSql = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS ContactsSyncSession(id INTEGER PRIMARY KEY NOT NULL, "
    "contactsForImportCount INTEGER, normalizedPhonesCount INTEGER, serverReplyTimestamp "
    "INTEGER, importedContactsCount INTEGER);");

// A row is identified by platformId and credential together, so one address-book entry may have
// several credentials. ON CONFLICT IGNORE drops a repeated pair silently, and inserting it is no
// error. Deleting a session is declared to delete its rows too.
QString contactsSyncCreationSql() {
    return QStringLiteral(
        "CREATE TABLE IF NOT EXISTS ContactsSync(platformId TEXT NOT NULL DEFAULT '', "
        "credential TEXT NOT NULL DEFAULT '', credentialHash TEXT NOT NULL DEFAULT '', status "
        "INTEGER DEFAULT 0, originalPhone TEXT NOT NULL DEFAULT '', name INTEGER TEXT NOT NULL "
        "DEFAULT '', contactsSyncSessionId INTEGER ,PRIMARY KEY(platformId, credential) ON "
        "CONFLICT IGNORE, FOREIGN KEY(contactsSyncSessionId) REFERENCES ContactsSyncSession(id) "
        "ON UPDATE CASCADE ON DELETE CASCADE)");
}

QString certificatesIndexSql() {
    return QStringLiteral(
        "CREATE INDEX IF NOT EXISTS ContactCertificatesContactIdIndex ON ContactCertificates "
        "(contactId);");
}

// Raise it together with a new step in migrate(). A change to the import tables needs one as well,
// because CREATE TABLE IF NOT EXISTS leaves an existing table as it is.
constexpr int kDbVersion = 4;

}  // namespace

LocalContactsStorage::LocalContactsStorage(std::shared_ptr<CoreThread> thread,
                                           const QSqlDatabase& db)
    : LocalContactsStorageInterface(db, QStringLiteral("LocalContactsStorage")) {
    if (thread) {
        moveToThread(thread.get());
    }
}

LocalContactsStorage::~LocalContactsStorage() {
    statements_.clear();
}

int LocalContactsStorage::getDbVersion() {
    return kDbVersion;
}

// The credential hash is the primary key, so a credential belongs to one contact at most, and a
// certificate's serial number may occur only once. Both tables cascade from Contacts.
// hiddenInContactList holds several flag bits, not a plain yes or no.
QList<QString> LocalContactsStorage::tablesDefinitions() {
    return {
        QStringLiteral(
            "CREATE TABLE IF NOT EXISTS Contacts(id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
            "name TEXT,company TEXT,photo BLOB,photo_big BLOB,invisible INTEGER DEFAULT "
            "0,authorized INTEGER DEFAULT 1,blocked INTEGER DEFAULT 0,favorites INTEGER DEFAULT "
            "0,invited INTEGER DEFAULT 0,found INTEGER DEFAULT 0,lastRegisteredQuery "
            "INTEGER,senderDisplayName TEXT,hiddenInContactList INTEGER DEFAULT 0)"),
        QStringLiteral(
            "CREATE TABLE IF NOT EXISTS ContactCredentials(hash TEXT PRIMARY KEY NOT "
            "NULL,contactId INTEGER NOT NULL,original TEXT,type INTEGER NOT NULL,registered "
            "INTEGER DEFAULT 0,FOREIGN KEY(contactId) REFERENCES Contacts(id) ON UPDATE CASCADE "
            "ON DELETE CASCADE)"),
        QStringLiteral(
            "CREATE TABLE IF NOT EXISTS ContactCertificates(id INTEGER PRIMARY KEY AUTOINCREMENT "
            "NOT NULL,contactId INTEGER NOT NULL,cert BLOB,serialNumber INTEGER,confirmed "
            "INTEGER,FOREIGN KEY(contactId) REFERENCES Contacts(id) ON UPDATE CASCADE ON DELETE "
            "CASCADE,UNIQUE(serialNumber))"),
    };
}

bool LocalContactsStorage::createTables() {
    if (!AbstractLocalStorage::createTables()) {
        return false;
    }
    if (!exec(certificatesIndexSql())) {
        qCCritical(lcLocalContactsStorage) << objectName() << "createTables" << lastError_.text();
        return false;
    }
    return addTablesAfterCreationAndMigration();
}

// ContactsSync refers to ContactsSyncSession, hence the order. If the first table fails, the
// second is still tried so that both errors are logged, but the indexes are left out.
bool LocalContactsStorage::addTablesAfterCreationAndMigration() {
    const bool sessionCreated = exec(sTableContactsSyncSessionCreationSql);
    if (!sessionCreated) {
        qCCritical(lcLocalContactsStorage) << objectName() << "addTablesAfterCreationAndMigration"
                                           << "Unable to create table ContactsSyncSession";
    }
    if (!exec(contactsSyncCreationSql())) {
        qCCritical(lcLocalContactsStorage) << objectName() << "addTablesAfterCreationAndMigration"
                                           << "Unable to create table ContactsSync";
        return false;
    }
    if (!sessionCreated) {
        return false;
    }
    if (!exec(QStringLiteral("CREATE INDEX IF NOT EXISTS ContactsSyncCredentialHashIndex ON "
                             "ContactsSync (credentialHash)"))) {
        qCCritical(lcLocalContactsStorage) << objectName() << "addTablesAfterCreationAndMigration"
                                           << "Unable to create index "
                                              "ContactsSyncCredentialHashIndex";
        return false;
    }
    if (!exec(QStringLiteral(
            "CREATE INDEX IF NOT EXISTS ContactsSyncStatusIndex ON ContactsSync (status)"))) {
        qCCritical(lcLocalContactsStorage) << objectName() << "addTablesAfterCreationAndMigration"
                                           << "Unable to create index ContactsSyncStatusIndex";
        return false;
    }
    return true;
}

// Version 0 runs all steps, 2 asks for the own vCard update and then resets the import, and 3 only
// resets it. Negative versions and those from 4 on need nothing.
bool LocalContactsStorage::migrate(int previousVersion) {
    if (previousVersion < 0 || previousVersion >= kDbVersion) {
        return true;
    }
    QSqlQuery query(database_);
    const auto warnIfError = [this, &query]() {
        const QString text = query.lastError().text();
        if (!text.isEmpty()) {
            qCWarning(lcLocalContactsStorage) << objectName() << text;
        }
    };
    // Each step falls through into the next.
    switch (previousVersion) {
        // A failure of this step or of the index step is only logged, and the upgrade goes on. The
        // return value comes from the reset of the import alone.
        case 0:
            if (!query.exec(QStringLiteral("ALTER TABLE Contacts ADD COLUMN photo_big BLOB"))) {
                warnIfError();
            }
            Q_FALLTHROUGH();
        case 1:
            if (!query.exec(certificatesIndexSql())) {
                warnIfError();
            }
            Q_FALLTHROUGH();
        case 2:
            emit callbackNeedUpdateOwnVcard();
            Q_FALLTHROUGH();
        default:
            return resetAddressBookImport(query);
    }
}

bool LocalContactsStorage::resetAddressBookImport(QSqlQuery& query) {
    // Without the table there is no import to reset: createTables adds it in its current layout.
    if (!query.exec(QStringLiteral(
            "SELECT count(*) FROM sqlite_master WHERE type='table' AND name='ContactsSync'")) ||
        !query.next()) {
        qCWarning(lcLocalContactsStorage) << objectName() << query.lastError().text();
        return false;
    }
    const bool exists = query.value(0).toInt() > 0;
    // Releases the SELECT on the schema table before the same query object goes on to change the
    // schema.
    query.finish();
    if (!exists) {
        qCWarning(lcLocalContactsStorage)
            << objectName() << "migrate: no ContactsSync table, nothing to reset";
        return true;
    }

    // The order matters. Old rows are removed first, as they would only get an empty phone, an
    // empty name and no session. The session table has to come before the column that refers to
    // it. That column has no default and so starts as NULL, which SQLite asks of an added
    // REFERENCES column when foreign keys are enforced.
    const QStringList steps{
        QStringLiteral("DELETE FROM ContactsSync;"),
        QStringLiteral("ALTER TABLE ContactsSync ADD COLUMN originalPhone TEXT NOT NULL DEFAULT "
                       "'';"),
        QStringLiteral("ALTER TABLE ContactsSync ADD COLUMN name TEXT NOT NULL DEFAULT '';"),
        sTableContactsSyncSessionCreationSql,
        QStringLiteral("ALTER TABLE ContactsSync ADD COLUMN contactsSyncSessionId INTEGER "
                       "REFERENCES ContactsSyncSession(id) ON UPDATE CASCADE ON DELETE CASCADE;"),
    };
    // Stops at the first failure, since the later steps build on the earlier ones.
    for (const QString& sql : steps) {
        if (!query.exec(sql)) {
            const QString text = query.lastError().text();
            if (!text.isEmpty()) {
                qCWarning(lcLocalContactsStorage) << objectName() << text;
            }
            return false;
        }
    }
    return true;
}

QSqlQuery* LocalContactsStorage::statement(Statement slot, const QString& sql) {
    return keptStatement(statements_, slot, sql, lcLocalContactsStorage);
}
