#include "local_account_storage.h"

#include <openssl/rand.h>

#include <QCryptographicHash>
#include <QDebug>
#include <QSqlQuery>
#include <limits>

#include "core/utils/corethreadpool.h"
#include "core/utils/logger.h"
#include "core/utils/x509utils.h"
#include "localsettingsstorageinterface.h"

Q_LOGGING_CATEGORY(lcLocalAccountStorage, "c.accnt.st")

const QString SettingsSectionSession = QStringLiteral("Session:UNIQUESESSION");

namespace {

constexpr int kDbVersion = 3;

const QString sCurrentCredTypeKey = QStringLiteral("CurrentCredential");
const QString sCurrentCredOrigin = QStringLiteral("CurrentCredentialOrigin");
const QString sTestMark = QStringLiteral("TestMark");
const QString sSalt = QStringLiteral("Salt");
const QString sRegSessionIDKey = QStringLiteral("RegSessionIDKey");
const QString sRegSessionEndDate = QStringLiteral("RegSessionEndDate");
const QString sRegSessionCodeValidTill = QStringLiteral("RegSessionCodeValidTill");
const QString sRegSessionCodeChangePossibleFrom =
    QStringLiteral("RegSessionCodeChangePossibleFrom");
const QString sLastCheckLoginDateKey = QStringLiteral("LastCheckLoginDateKey");
const QString sRegSessionTmpPasswd = QStringLiteral("RegSessionTmpPasswd");
const QString sRegRepeatAuthorizKey = QStringLiteral("RegRepeatAutorizKey");
const QString sAccountNamePublished = QStringLiteral("__AccountNamePublished");
const QString sTlsSessionTicketFrontend = QStringLiteral("TlsSessionTicketFrontend");
const QString sTlsSessionTicketFrontendValidTill =
    QStringLiteral("TlsSessionTicketFrontendValidTill");
const QString sTlsSessionTicketSmapi = QStringLiteral("TlsSessionTicketSmapi");
const QString sTlsSessionTicketSmapiValidTill = QStringLiteral("TlsSessionTicketSmapiValidTill");

QString accountsTableSql() {
    return QStringLiteral(
        "CREATE TABLE IF NOT EXISTS Accounts(id INTEGER PRIMARY KEY AUTOINCREMENT NOT "
        "NULL,contactId INTEGER NOT NULL,deviceHash INTEGER,deviceUniqueHash BLOB,deviceName "
        "TEXT,serverAddress TEXT,UNIQUE(deviceHash),UNIQUE(contactId),FOREIGN KEY(contactId) "
        "REFERENCES Contacts(id) ON UPDATE CASCADE ON DELETE CASCADE)");
}

QString accountCredentialsTableSql() {
    return QStringLiteral(
        "CREATE TABLE IF NOT EXISTS AccountCredentials(hash BLOB PRIMARY KEY NOT NULL,accountId "
        "INTEGER NOT NULL,original TEXT,type INTEGER NOT NULL,FOREIGN KEY(accountId) REFERENCES "
        "Accounts(id) ON UPDATE CASCADE ON DELETE CASCADE)");
}

QString accountKeysTableSql() {
    return QStringLiteral(
        "CREATE TABLE IF NOT EXISTS AccountKeys(id INTEGER PRIMARY KEY AUTOINCREMENT NOT "
        "NULL,accountId INTEGER NOT NULL,reqId INTEGER,loginPrivKey BLOB,encPrivKey BLOB,state "
        "INTEGER,loginCert BLOB,encCert BLOB,UNIQUE(reqId),FOREIGN KEY(accountId) REFERENCES "
        "Accounts(id) ON UPDATE CASCADE ON DELETE CASCADE)");
}

// Versions 1 and 2: the keys without their certificates, which had a table of their own.
QString accountKeysVersion1TableSql() {
    return QStringLiteral(
        "CREATE TABLE IF NOT EXISTS AccountKeys(id INTEGER PRIMARY KEY AUTOINCREMENT NOT "
        "NULL,accountId INTEGER NOT NULL,reqId INTEGER,loginPrivKey BLOB,encPrivKey BLOB,state "
        "INTEGER,UNIQUE(reqId),FOREIGN KEY(accountId) REFERENCES Accounts(id) ON UPDATE CASCADE "
        "ON DELETE CASCADE)");
}

QString accountCredentialCertsTableSql() {
    return QStringLiteral(
        "CREATE TABLE IF NOT EXISTS AccountCredentialCerts(id INTEGER PRIMARY KEY AUTOINCREMENT "
        "NOT NULL,AccountCredentialHash INTEGER,reqId INTEGER,loginCert BLOB,encCert "
        "BLOB,UNIQUE(reqId),FOREIGN KEY(AccountCredentialHash) REFERENCES "
        "AccountCredentials(hash) ON UPDATE CASCADE ON DELETE CASCADE)");
}

// An id for a key row made without a certificate request: never positive, so it cannot meet
// a request id.
qint64 generateRequestId() {
    qint64 value = 0;
    RAND_bytes(reinterpret_cast<unsigned char*>(&value), sizeof(value));
    if (value == std::numeric_limits<qint64>::min()) {
        return value;
    }
    return value < 0 ? value : -value;
}

QByteArray subjectKeyIdOf(const QByteArray& pem) {
    const std::shared_ptr<X509> certificate = makeSharedX509(pem);
    return getX509SubjectKeyId(certificate.get());
}

// The driver stores a date-time as its text without a zone, which reads back as local time:
// local time keeps the instant.
QVariant storedDateTime(const QDateTime& time) {
    return time.isValid() ? QVariant(time.toLocalTime()) : QVariant(time);
}

}  // namespace

LocalAccountStorage::LocalAccountStorage(const std::shared_ptr<CoreThread>& thread, QSqlDatabase db,
                                         std::shared_ptr<LocalSettingsStorageInterface> settings)
    : LocalAccountStorageInterface(std::move(db), QStringLiteral("LocalAccountStorage")),
      settings_(std::move(settings)) {
    if (thread) {
        moveToThread(thread.get());
    }
}

LocalAccountStorage::~LocalAccountStorage() {
    statements_.clear();
    settings_.reset();
}

int LocalAccountStorage::getDbVersion() {
    return kDbVersion;
}

QList<QString> LocalAccountStorage::tablesDefinitions() {
    return {accountsTableSql(), accountCredentialsTableSql(), accountKeysTableSql()};
}

QSqlQuery* LocalAccountStorage::statement(Statement slot, const QString& sql) {
    return keptStatement(statements_, slot, sql, lcLocalAccountStorage);
}

// Migration

bool LocalAccountStorage::migrate(int previousVersion) {
    qCDebug(lcLocalAccountStorage)
        << objectName() << "LocalAccountStorage previousVersion:" << previousVersion;
    switch (previousVersion) {
        case 0:
            if (!migrateFrom0()) {
                return false;
            }
            Q_FALLTHROUGH();
        case 1:
            if (!migrateFrom1()) {
                return false;
            }
            Q_FALLTHROUGH();
        case 2:
            return migrateFrom2();
        default:
            return true;
    }
}

bool LocalAccountStorage::migrationStatementFailed(const QSqlQuery& query) {
    qCDebug(lcLocalAccountStorage) << objectName() << query.lastQuery() << query.lastError().text();
    return false;
}

// Private keys move from Accounts to AccountKeys, certificates from AccountCredentials to
// AccountCredentialCerts.
bool LocalAccountStorage::migrateFrom0() {
    if (!beginTransaction()) {
        return false;
    }
    QSqlQuery q(database_);
    const QStringList restructure{
        QStringLiteral("ALTER TABLE Accounts RENAME TO Accounts_old"),
        accountsTableSql(),
        QStringLiteral("ALTER TABLE AccountCredentials RENAME TO AccountCredentials_old"),
        accountCredentialsTableSql(),
        accountKeysVersion1TableSql(),
        accountCredentialCertsTableSql(),
    };
    for (const QString& sql : restructure) {
        if (!q.exec(sql)) {
            return migrationStatementFailed(q);
        }
    }
    if (!q.exec(QStringLiteral(
            "INSERT INTO Accounts (id, contactId, deviceHash, deviceUniqueHash, deviceName) "
            "SELECT id, contactId, deviceHash, deviceUniqueHash, deviceName FROM Accounts_old "
            "WHERE loginPrivKey IS NOT NULL AND encPrivKey IS NOT NULL LIMIT 1"))) {
        return migrationStatementFailed(q);
    }
    // The connection's last insert id outlives statements that insert nothing: only a copied
    // row gives the account id.
    const QVariant insertedId = q.lastInsertId();
    if (!insertedId.isValid() || q.numRowsAffected() < 1) {
        qCDebug(lcLocalAccountStorage) << objectName() << "invalid acoount_id";
        return false;
    }
    const qint64 accountId = insertedId.toLongLong();

    if (!q.exec(QStringLiteral(
            "INSERT INTO AccountCredentials (hash, accountId, original, type)SELECT hash, "
            "accountId, original, type FROM AccountCredentials_old WHERE loginCert IS NOT NULL "
            "AND encCert IS NOT NULL"))) {
        return migrationStatementFailed(q);
    }
    q.prepare(QStringLiteral("UPDATE AccountCredentials SET accountId=:accountId"));
    q.bindValue(QStringLiteral(":accountId"), accountId);
    if (!q.exec()) {
        return migrationStatementFailed(q);
    }
    if (!q.exec(QStringLiteral(
            "INSERT INTO AccountKeys (accountId, loginPrivKey, encPrivKey) SELECT id, "
            "loginPrivKey, encPrivKey FROM Accounts_old WHERE loginPrivKey IS NOT NULL AND "
            "encPrivKey IS NOT NULL  LIMIT 1"))) {
        return migrationStatementFailed(q);
    }
    q.prepare(QStringLiteral("UPDATE AccountKeys SET accountId=:accountId, reqId=1, state=:state"));
    q.bindValue(QStringLiteral(":accountId"), accountId);
    q.bindValue(QStringLiteral(":state"), static_cast<int>(CoreApi::CertificateState::Current));
    if (!q.exec()) {
        return migrationStatementFailed(q);
    }
    const QStringList moveCertificates{
        QStringLiteral("INSERT INTO AccountCredentialCerts (AccountCredentialHash, loginCert, "
                       "encCert) SELECT hash, loginCert, encCert FROM AccountCredentials_old "
                       "WHERE loginCert IS NOT NULL AND encCert IS NOT NULL"),
        QStringLiteral("UPDATE AccountCredentialCerts SET reqId=1"),
        // The old tables still hold the private keys: nothing may keep a copy once they moved.
        // The credentials refer to the old accounts, so they go first.
        QStringLiteral("DROP TABLE AccountCredentials_old"),
        QStringLiteral("DROP TABLE Accounts_old"),
    };
    for (const QString& sql : moveCertificates) {
        if (!q.exec(sql)) {
            return migrationStatementFailed(q);
        }
    }
    if (!commitTransaction()) {
        qCDebug(lcLocalAccountStorage) << objectName() << database_.lastError().text();
        return false;
    }
    qCDebug(lcLocalAccountStorage)
        << objectName() << "local account storage migration 1 completed!";
    return true;
}

bool LocalAccountStorage::migrateFrom1() {
    QSqlQuery q(database_);
    if (!q.exec(QStringLiteral("UPDATE AccountCredentialCerts SET reqId=1 WHERE reqId IS NULL"))) {
        return migrationStatementFailed(q);
    }
    return true;
}

// The certificates join their key rows by reqId; their own table goes.
bool LocalAccountStorage::migrateFrom2() {
    if (!beginTransaction()) {
        return false;
    }
    QSqlQuery q(database_);
    const QStringList addColumns{
        QStringLiteral("ALTER TABLE AccountKeys ADD COLUMN loginCert BLOB"),
        QStringLiteral("ALTER TABLE AccountKeys ADD COLUMN encCert BLOB"),
    };
    for (const QString& sql : addColumns) {
        if (!q.exec(sql)) {
            return migrationStatementFailed(q);
        }
    }
    const bool selected =
        q.exec(QStringLiteral("SELECT reqid, loginCert, encCert FROM AccountCredentialCerts"));
    QSqlQuery update(database_);
    update.prepare(QStringLiteral(
        "UPDATE AccountKeys SET loginCert=:loginCert, encCert=:encCert WHERE reqId =:reqId"));
    while (selected && q.next()) {
        update.bindValue(QStringLiteral(":reqId"), q.value(0).toLongLong());
        update.bindValue(QStringLiteral(":loginCert"), q.value(1).toByteArray());
        update.bindValue(QStringLiteral(":encCert"), q.value(2).toByteArray());
        if (!exec(update, false)) {
            return migrationStatementFailed(update);
        }
    }
    if (!selected) {
        return migrationStatementFailed(q);
    }
    q.finish();
    if (!q.exec(QStringLiteral("DROP TABLE AccountCredentialCerts;"))) {
        return migrationStatementFailed(q);
    }
    if (!commitTransaction()) {
        qCDebug(lcLocalAccountStorage) << objectName() << database_.lastError().text();
        return false;
    }
    qCDebug(lcLocalAccountStorage)
        << objectName() << "local account storage migration 2 completed!";
    return true;
}

// Account

AccountModelData LocalAccountStorage::loadAccount() {
    AccountModelData account;
    readAccount(account);
    return account;
}

bool LocalAccountStorage::readAccount(AccountModelData& out) {
    out = AccountModelData();
    QSqlQuery* accounts =
        statement(Statement::AccountRead, QStringLiteral("SELECT * FROM Accounts"));
    if (!accounts || !exec(*accounts, false)) {
        if (accounts) {
            accounts->finish();
        }
        return false;
    }
    AccountModelData account;
    if (!accounts->next()) {
        const bool none = !accounts->lastError().isValid();
        accounts->finish();
        return none;
    }
    account.id = accounts->value(QStringLiteral("id")).toLongLong();
    account.contactId = accounts->value(QStringLiteral("contactId")).toLongLong();
    account.deviceHash =
        static_cast<quint64>(accounts->value(QStringLiteral("deviceHash")).toLongLong());
    account.deviceName = accounts->value(QStringLiteral("deviceName")).toString();
    account.deviceUniqueHash = accounts->value(QStringLiteral("deviceUniqueHash")).toByteArray();

    QSqlQuery* keys = statement(Statement::KeyRead,
                                QStringLiteral("SELECT encPrivKey, loginPrivKey, encCert, "
                                               "loginCert, state, reqId FROM AccountKeys ORDER "
                                               "BY state"));
    if (!keys || !exec(*keys, false)) {
        if (keys) {
            keys->finish();
        }
        accounts->finish();
        return false;
    }
    while (keys->next()) {
        const qint64 reqId = keys->value(5).toLongLong();
        const auto state = static_cast<CoreApi::CertificateState>(keys->value(4).toInt());
        KeyPair encryption;
        encryption.id = reqId;
        encryption.state = state;
        encryption.privateKey = keys->value(0).toByteArray();
        encryption.certificate = keys->value(2).toByteArray();
        KeyPair login;
        login.id = reqId;
        login.state = state;
        login.privateKey = keys->value(1).toByteArray();
        login.certificate = keys->value(3).toByteArray();
        if (!login.certificate.isEmpty()) {
            login.subjectKeyId = subjectKeyIdOf(login.certificate);
            qCDebug(lcLocalAccountStorage)
                << objectName() << "LocalAccountStorage::loginKeyPair.subjectKeyId"
                << login.subjectKeyId.toHex() << "state:" << state;
        }
        if (!encryption.certificate.isEmpty()) {
            encryption.subjectKeyId = subjectKeyIdOf(encryption.certificate);
        }
        account.encryptionKeyPairs.append(encryption);
        account.loginKeyPairs.append(login);
    }
    const bool keysRead = !keys->lastError().isValid();
    keys->finish();
    if (!keysRead) {
        accounts->finish();
        return false;
    }

    if (!loadCredentials(account)) {
        NUVARO_DCHECK(false, "There is no credentials");
        accounts->finish();
        return false;
    }
    if (accounts->next()) {
        NUVARO_DCHECK(false, "Must exist only one");
    }
    accounts->finish();
    // The values that choose the account's state at start.
    QVariant mark;
    QVariant unused;
    if (!readSessionValue(sTestMark, mark) || !readSessionValue(sRegRepeatAuthorizKey, unused) ||
        !readSessionValue(sRegSessionEndDate, unused) ||
        !readSessionValue(sAccountNamePublished, unused)) {
        return false;
    }
    account.testMark = static_cast<quint8>(mark.toUInt() & 0xFF);
    out = std::move(account);
    return true;
}

bool LocalAccountStorage::loadCredentials(AccountModelData& account) {
    QSqlQuery* q =
        statement(Statement::CredentialRead, QStringLiteral("SELECT * FROM AccountCredentials"));
    if (!q) {
        return false;
    }
    const bool ran = exec(*q, false);
    if (ran && q->next()) {
        account.credentialOrigin = q->value(QStringLiteral("original")).toString();
        account.credentialType =
            static_cast<CoreApi::CredentialType>(q->value(QStringLiteral("type")).toUInt());
    }
    q->finish();
    return ran;
}

QSqlQuery* LocalAccountStorage::upsertCredentialQuery(CoreApi::CredentialType type,
                                                      QString origin) {
    QSqlQuery* q = statement(Statement::CredentialUpsert,
                             QStringLiteral("INSERT OR REPLACE INTO AccountCredentials(hash, "
                                            "accountId, original, type) VALUES(:hash, 1, "
                                            ":original, :type)"));
    if (!q) {
        return nullptr;
    }
    const QString lowered = origin.toLower();
    q->bindValue(QStringLiteral(":hash"),
                 QCryptographicHash::hash(lowered.toUtf8(), QCryptographicHash::Sha256));
    q->bindValue(QStringLiteral(":original"), lowered);
    q->bindValue(QStringLiteral(":type"), static_cast<int>(type));
    return q;
}

AccountModelData LocalAccountStorage::upsertAccount(qint64 contactId, QString origin,
                                                    CoreApi::DeviceIdent ident,
                                                    CoreApi::CredentialType type) {
    if (!beginTransaction()) {
        return AccountModelData();
    }
    QSqlQuery* account = statement(
        Statement::AccountUpsert,
        QStringLiteral("INSERT OR REPLACE INTO Accounts(id,  contactId, deviceHash, "
                       "deviceUniqueHash, deviceName) "
                       "VALUES(:id,:contactId,:deviceHash,:deviceUniqueHash,:deviceName)"));
    if (!account) {
        rollbackTransaction();
        return AccountModelData();
    }
    account->bindValue(QStringLiteral(":id"), 1);
    account->bindValue(QStringLiteral(":contactId"), contactId);
    account->bindValue(QStringLiteral(":deviceHash"), static_cast<qint64>(ident.deviceHash));
    account->bindValue(QStringLiteral(":deviceUniqueHash"), ident.deviceUniqueHash);
    account->bindValue(QStringLiteral(":deviceName"), ident.deviceName);
    if (!exec(*account, false)) {
        rollbackTransaction();
        account->finish();
        return AccountModelData();
    }
    QSqlQuery* credential = upsertCredentialQuery(type, origin);
    const bool written = credential && exec(*credential, false) && commitTransaction();
    if (!written) {
        rollbackTransaction();
    }
    if (credential) {
        credential->finish();
    }
    account->finish();
    if (!written) {
        return AccountModelData();
    }
    return loadAccount();
}

// Keys

bool LocalAccountStorage::updateAccountKeysAndCertificates(QByteArray loginPrivKey,
                                                           QByteArray encPrivKey,
                                                           QByteArray loginCert, QByteArray encCert,
                                                           qint64 reqId) {
    if (reqId == -1) {
        reqId = generateRequestId();
    }
    if (!beginTransaction()) {
        return false;
    }
    {
        QSqlQuery expire(database_);
        if (!expire.exec(QStringLiteral("UPDATE AccountKeys SET state = 2"))) {
            qCDebug(lcLocalAccountStorage) << objectName() << "UNABLE TO UPDATE OLD KEYS STATE";
        }
    }
    QSqlQuery insert(database_);
    insert.prepare(QStringLiteral(
        "INSERT INTO AccountKeys (accountId, loginPrivKey, encPrivKey, loginCert, encCert, "
        "state, reqId)VALUES( 1,       :loginPrivKey,:encPrivKey,:loginCert,:encCert,:state,"
        ":reqId)"));
    insert.bindValue(QStringLiteral(":loginPrivKey"), loginPrivKey);
    insert.bindValue(QStringLiteral(":encPrivKey"), encPrivKey);
    insert.bindValue(QStringLiteral(":loginCert"), loginCert);
    insert.bindValue(QStringLiteral(":encCert"), encCert);
    insert.bindValue(QStringLiteral(":state"), static_cast<int>(CoreApi::CertificateState::New));
    insert.bindValue(QStringLiteral(":reqId"), reqId);
    if (exec(insert, false) && commitTransaction()) {
        insert.finish();
        return true;
    }
    qCDebug(lcLocalAccountStorage)
        << objectName()
        << "LocalAccountStorage::updateAccountKeysAndCertificates error in queryUpdAccKeys_"
        << lastError_.text();
    rollbackTransaction();
    insert.finish();
    return false;
}

bool LocalAccountStorage::updateAccountKeysAndCertsState(qint64 reqId,
                                                         CoreApi::CertificateState state) {
    QSqlQuery q(database_);
    q.prepare(QStringLiteral("UPDATE AccountKeys SET state=:state WHERE reqId=:reqId"));
    q.bindValue(QStringLiteral(":state"), static_cast<int>(state));
    q.bindValue(QStringLiteral(":reqId"), reqId);
    return execAndFinish(q);
}

bool LocalAccountStorage::insertImportedAccountKeyAndCertificate(QByteArray privateKey,
                                                                 QByteArray certificate) {
    QSqlQuery q(database_);
    q.prepare(
        QStringLiteral("INSERT INTO AccountKeys (accountId, loginPrivKey, loginCert, "
                       "state, reqId) VALUES( 1,       :loginPrivKey,:loginCert,:state,"
                       ":reqId)"));
    q.bindValue(QStringLiteral(":loginPrivKey"), privateKey);
    q.bindValue(QStringLiteral(":loginCert"), certificate);
    q.bindValue(QStringLiteral(":state"), static_cast<int>(CoreApi::CertificateState::Expired));
    q.bindValue(QStringLiteral(":reqId"), generateRequestId());
    const bool ok = exec(q, false);
    if (!ok) {
        qDebug() << "LocalAccountStorage::insertImportedAccountKeyAndCertificate error in "
                    "queryUpdAccKeys_"
                 << lastError_.text();
    }
    q.finish();
    return ok;
}

void LocalAccountStorage::clearAccountKeyPairs() {
    QSqlQuery q(database_);
    if (!q.exec(QStringLiteral("DELETE FROM AccountKeys"))) {
        qCDebug(lcLocalAccountStorage) << objectName() << "UNABLE TO UPDATE DELETE Account Keys";
    }
}

// Session values

QVariant LocalAccountStorage::sessionValue(const QString& key) const {
    return settings_ ? settings_->getValue(SettingsSectionSession, key) : QVariant();
}

bool LocalAccountStorage::readSessionValue(const QString& key, QVariant& value) const {
    value = QVariant();
    return !settings_ || settings_->readValue(SettingsSectionSession, key, value);
}

void LocalAccountStorage::storeSessionValue(const QString& key, const QVariant& value) {
    if (settings_) {
        settings_->setValue(SettingsSectionSession, key, value, false);
    }
}

bool LocalAccountStorage::hasRegisterSession() {
    const QVariant stored = sessionValue(sRegSessionEndDate);
    if (stored.isNull()) {
        return false;
    }
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime endDate = stored.toDateTime();
    qCDebug(lcLocalAccountStorage)
        << objectName()
        << "Check if register session invalidated cur time:" << now.toString(Qt::ISODate)
        << " invalidation date:" << endDate.toString(Qt::ISODate);
    if (endDate < now) {
        clearRegisterSession(true);
        return false;
    }
    return true;
}

void LocalAccountStorage::clearRegisterSession(bool alsoTemporaryPassword) {
    if (alsoTemporaryPassword) {
        storeSessionValue(sRegSessionTmpPasswd, QVariant());
    }
    storeSessionValue(sRegSessionEndDate, QVariant());
    storeSessionValue(sRegSessionIDKey, QVariant());
}

void LocalAccountStorage::dropAllKeyValues() {
    if (settings_) {
        settings_->clearSection(SettingsSectionSession);
    }
}

void LocalAccountStorage::setRepeatAuthorizationInProcess(bool inProcess) {
    storeSessionValue(sRegRepeatAuthorizKey, inProcess);
}

bool LocalAccountStorage::getRepeatAuthorizationInProcess() {
    return sessionValue(sRegRepeatAuthorizKey).toBool();
}

void LocalAccountStorage::setAccountNamePublished() {
    storeSessionValue(sAccountNamePublished, true);
}

bool LocalAccountStorage::isAccountNamePublished() {
    return sessionValue(sAccountNamePublished).toBool();
}

void LocalAccountStorage::setRegSessionTmpPassword(QString password) {
    storeSessionValue(sRegSessionTmpPasswd, password);
}

QString LocalAccountStorage::regSessionTmpPassword() {
    return sessionValue(sRegSessionTmpPasswd).toString();
}

void LocalAccountStorage::setCurrentCredTypeAndOrigin(int type, QString origin) {
    storeSessionValue(sCurrentCredTypeKey, type);
    storeSessionValue(sCurrentCredOrigin, origin);
}

int LocalAccountStorage::currentCredType() {
    return sessionValue(sCurrentCredTypeKey).toInt();
}

QString LocalAccountStorage::currentCredOrigin() {
    return sessionValue(sCurrentCredOrigin).toString();
}

void LocalAccountStorage::setTestMark(quint8 mark) {
    storeSessionValue(sTestMark, static_cast<unsigned>(mark));
}

unsigned LocalAccountStorage::getTestMark() {
    return sessionValue(sTestMark).toUInt();
}

QDateTime LocalAccountStorage::getCodeValidTill() {
    return sessionValue(sRegSessionCodeValidTill).toDateTime();
}

void LocalAccountStorage::setSalt(qint64 salt) {
    storeSessionValue(sSalt, salt);
}

qint64 LocalAccountStorage::getSalt() {
    return sessionValue(sSalt).toLongLong();
}

void LocalAccountStorage::setRegSessionCheckLoginTime() {
    storeSessionValue(sLastCheckLoginDateKey, storedDateTime(QDateTime::currentDateTime()));
}

QDateTime LocalAccountStorage::getRegSessionCheckLoginTime() {
    return sessionValue(sLastCheckLoginDateKey).toDateTime();
}

void LocalAccountStorage::startRegisterSession(QByteArray sessionId, QDateTime endDate,
                                               QDateTime codeValidTill,
                                               QDateTime codeChangePossibleFrom) {
    storeSessionValue(sRegSessionIDKey, sessionId);
    storeSessionValue(sRegSessionEndDate, storedDateTime(endDate));
    storeSessionValue(sRegSessionCodeValidTill, storedDateTime(codeValidTill));
    storeSessionValue(sRegSessionCodeChangePossibleFrom, storedDateTime(codeChangePossibleFrom));
}

void LocalAccountStorage::setCodeChangePossibleFrom(QDateTime time) {
    storeSessionValue(sRegSessionCodeChangePossibleFrom, storedDateTime(time));
}

QDateTime LocalAccountStorage::getCodeChangePossibleFrom() {
    return sessionValue(sRegSessionCodeChangePossibleFrom).toDateTime();
}

QByteArray LocalAccountStorage::regSessionId() {
    return sessionValue(sRegSessionIDKey).toByteArray();
}

void LocalAccountStorage::storeFrontendSessionTicket(QByteArray ticket, QDateTime validTill) {
    storeSessionValue(sTlsSessionTicketFrontend, ticket);
    storeSessionValue(sTlsSessionTicketFrontendValidTill, storedDateTime(validTill));
}

void LocalAccountStorage::storeSMApiSessionTicket(QByteArray ticket, QDateTime validTill) {
    storeSessionValue(sTlsSessionTicketSmapi, ticket);
    storeSessionValue(sTlsSessionTicketSmapiValidTill, storedDateTime(validTill));
}

QByteArray LocalAccountStorage::getFrontendSessionTicket() {
    return sessionValue(sTlsSessionTicketFrontend).toByteArray();
}

QByteArray LocalAccountStorage::getSMApiSessionTicket() {
    return sessionValue(sTlsSessionTicketSmapi).toByteArray();
}

QDateTime LocalAccountStorage::getFrontendSessionTicketValidTill() {
    return sessionValue(sTlsSessionTicketFrontendValidTill).toDateTime();
}

QDateTime LocalAccountStorage::getSMApiSessionTicketValidTill() {
    return sessionValue(sTlsSessionTicketSmapiValidTill).toDateTime();
}
