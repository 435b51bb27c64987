/*
 * Runs LocalAccountStorage against a real database container and checks its account, key pair and
 * session data, both through its getters and by direct SQL. Each test builds its own Fixture,
 * optionally with tables of an older schema, checks `ready` and then calls `initialize`, which
 * creates or migrates the tables to version 3. Accounts and keys live in tables, while session
 * values go through the shared LocalSettingsStorage. Failure tests also check that the old rows
 * remain and that no transaction stays open.
 */
#include <QtTest>
#include <cstdlib>
#include <ctime>

#include "core/storages/local_account_storage.h"
#include "core/storages/local_settings_storage.h"
#include "core/storages/localcontactsstorage.h"
#include "encryptedstoragetestsupport.h"
#include "storagetestsupport.h"
#include "testcertificateauthority.h"

using namespace encryptedstoragetest;
using CoreApi::CertificateState;
using CoreApi::CredentialType;

namespace {

// Key under which this storage's schema version is kept; the helpers read and write the version by
// this name.
const QString kName = QStringLiteral("LocalAccountStorage");

// The storages the account storage needs, on one container, with contacts 1 and 2.
struct Fixture {
    // `before` holds SQL that runs before the account storage exists, so a test can plant an old
    // schema for `initialize` to find. The constructor leaves that `initialize` call to the test,
    // since some tests expect it to fail.
    explicit Fixture(const QStringList& before = {}) {
        const QSqlDatabase db = container.db();
        LocalContactsStorage contacts(nullptr, db);
        // The order matters: the Contacts table must exist before its rows, and contacts 1 and 2
        // before `before`, whose accounts refer to them by foreign key. The first failure skips
        // the remaining steps.
        ready = container.isReady() && contacts.initialize() &&
                runAll(db, {QStringLiteral("INSERT INTO Contacts(id, name) VALUES(1, 'me'), "
                                           "(2, 'other')")}) &&
                runAll(db, before);
        settings = std::make_shared<LocalSettingsStorage>(nullptr, db);
        ready = ready && settings->initialize();
        // Built even when an earlier step failed, so `storage` is not null; `ready` alone tells
        // whether it can be used.
        storage = std::make_unique<LocalAccountStorage>(nullptr, db, settings);
        storage->setObjectName(QStringLiteral("accountStorage"));
    }
    QSqlDatabase db() const { return container.db(); }

    // Declared first and so destroyed last: the storages below work on its connection and must go
    // before it.
    Container container;
    // False if a setup step failed. A constructor can't make the test function return through
    // QVERIFY, so each test checks this flag itself.
    bool ready = false;
    std::shared_ptr<LocalSettingsStorage> settings;
    std::unique_ptr<LocalAccountStorage> storage;
};

CoreApi::DeviceIdent ident() {
    CoreApi::DeviceIdent device;
    // The top bit is set on purpose. SQLite integers are signed 64-bit, so this value fits only as
    // -1152921504606846685 and must come back as the same unsigned number.
    device.deviceHash = 0xF000000000000123ULL;
    device.deviceName = QStringLiteral("laptop");
    device.deviceUniqueHash = QByteArrayLiteral("unique");
    return device;
}

// Computes the expected `hash` key of a credential independently of the storage.
QByteArray sha256(const QByteArray& text) {
    return QCryptographicHash::hash(text, QCryptographicHash::Sha256);
}

// Version 0: private keys in Accounts, certificates in AccountCredentials. Account 7 has both
// keys, account 8 none.
QStringList version0Schema(bool withKeys = true) {
    // No version is written here, and that absence is what marks version 0. The blobs are readable
    // letters: X'4C4B' is LK, X'454B' EK, X'4C43' LC and X'4543' EC. Without `withKeys`, account 7
    // loses just its encryption key, which leaves no account with a full pair.
    return {
        QStringLiteral("CREATE TABLE Accounts(id INTEGER PRIMARY KEY AUTOINCREMENT NOT "
                       "NULL,contactId INTEGER NOT NULL,deviceHash INTEGER,deviceUniqueHash "
                       "BLOB,deviceName TEXT,loginPrivKey BLOB,encPrivKey BLOB,UNIQUE(deviceHash),"
                       "UNIQUE(contactId),FOREIGN KEY(contactId) REFERENCES Contacts(id) ON UPDATE "
                       "CASCADE ON DELETE CASCADE)"),
        QStringLiteral("CREATE TABLE AccountCredentials(hash BLOB PRIMARY KEY NOT NULL,accountId "
                       "INTEGER NOT NULL,original TEXT,type INTEGER NOT NULL,loginCert "
                       "BLOB,encCert BLOB,FOREIGN KEY(accountId) REFERENCES Accounts(id) ON "
                       "UPDATE CASCADE ON DELETE CASCADE)"),
        withKeys ? QStringLiteral("INSERT INTO Accounts VALUES(7, 1, 77, X'AA', 'old device', "
                                  "X'4C4B', X'454B')")
                 : QStringLiteral("INSERT INTO Accounts VALUES(7, 1, 77, X'AA', 'old device', "
                                  "X'4C4B', NULL)"),
        QStringLiteral("INSERT INTO Accounts VALUES(8, 2, 88, X'BB', 'other', NULL, NULL)"),
        QStringLiteral("INSERT INTO AccountCredentials VALUES(X'01', 7, 'ann@example.org', 2, "
                       "X'4C43', X'4543')"),
        QStringLiteral("INSERT INTO AccountCredentials VALUES(X'02', 7, 'no certs', 1, NULL, "
                       "NULL)"),
    };
}

// Versions 1 and 2: keys without certificates; certificates of request 5, of request 9 (no
// key row) and of a row without a request.
QStringList version2Schema(int version) {
    // Both versions share these tables and rows; only the number written by the last statement
    // differs. Keys exist for requests 1 and 5, certificates for 5, 9 and NULL. UNIQUE(reqId)
    // allows the NULL, as SQLite doesn't count NULLs as duplicates.
    return {
        QStringLiteral("CREATE TABLE Accounts(id INTEGER PRIMARY KEY AUTOINCREMENT NOT "
                       "NULL,contactId INTEGER NOT NULL,deviceHash INTEGER,deviceUniqueHash "
                       "BLOB,deviceName TEXT,serverAddress TEXT,UNIQUE(deviceHash),UNIQUE("
                       "contactId),FOREIGN KEY(contactId) REFERENCES Contacts(id) ON UPDATE "
                       "CASCADE ON DELETE CASCADE)"),
        QStringLiteral("CREATE TABLE AccountCredentials(hash BLOB PRIMARY KEY NOT NULL,accountId "
                       "INTEGER NOT NULL,original TEXT,type INTEGER NOT NULL,FOREIGN "
                       "KEY(accountId) REFERENCES Accounts(id) ON UPDATE CASCADE ON DELETE "
                       "CASCADE)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS AccountKeys(id INTEGER PRIMARY KEY "
                       "AUTOINCREMENT NOT NULL,accountId INTEGER NOT NULL,reqId "
                       "INTEGER,loginPrivKey BLOB,encPrivKey BLOB,state "
                       "INTEGER,UNIQUE(reqId),FOREIGN KEY(accountId) REFERENCES Accounts(id) ON "
                       "UPDATE CASCADE ON DELETE CASCADE)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS AccountCredentialCerts(id INTEGER PRIMARY KEY "
                       "AUTOINCREMENT NOT NULL,AccountCredentialHash INTEGER,reqId "
                       "INTEGER,loginCert BLOB,encCert BLOB,UNIQUE(reqId),FOREIGN "
                       "KEY(AccountCredentialHash) REFERENCES AccountCredentials(hash) ON UPDATE "
                       "CASCADE ON DELETE CASCADE)"),
        QStringLiteral("INSERT INTO Accounts(id, contactId, deviceHash, deviceName) VALUES(1, 1, "
                       "5, 'dev')"),
        QStringLiteral("INSERT INTO AccountCredentials VALUES(X'01', 1, 'ann', 0)"),
        QStringLiteral("INSERT INTO AccountKeys(accountId, reqId, loginPrivKey, encPrivKey, "
                       "state) VALUES(1, 1, X'01', X'02', 2), (1, 5, X'05', X'06', 0)"),
        QStringLiteral("INSERT INTO AccountCredentialCerts(AccountCredentialHash, reqId, "
                       "loginCert, encCert) VALUES(X'01', 5, X'4C35', X'4535'), (X'01', 9, "
                       "X'4C39', X'4539'), (X'01', NULL, X'4C31', X'4531')"),
        setVersion(kName, version),
    };
}

// Joins the rows of a one-column query with commas, so one comparison covers both content and row
// count: two rows `01:7` and `02:7` would give `01:7,02:7`. Any hex conversion is done by the SQL
// passed in.
QString hexColumn(const QSqlDatabase& db, const QString& sql) {
    return column(db, sql).join(QLatin1Char(','));
}

}  // namespace

class TestLocalAccountStorage : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void freshDatabaseGivesEmptyAccount();
    void upsertKeepsOneLowerCaseCredential();
    void accountWithoutCredential();
    void secondAccountRowIsReported();
    void keyPairsAndStates();
    void duplicateRequestIdRollsBack();
    void importedKeysAndClearing();
    void migratesFromVersion0();
    void version0WithoutKeysFails();
    void migratesFromVersions1And2_data();
    void migratesFromVersions1And2();
    void registerSession();
    void sessionValuesRoundTrip();
};

void TestLocalAccountStorage::initTestCase() {
    // A zone off UTC, so that a date-time stored without its zone shows.
    qputenv("TZ", "XST-05:30");
    // Makes the C library reread TZ. POSIX signs run backwards, so `-05:30` is five and a half
    // hours ahead of UTC: 07:08 UTC is 12:38 local time.
    tzset();
}

void TestLocalAccountStorage::freshDatabaseGivesEmptyAccount() {
    Fixture f;
    QVERIFY(f.ready);
    QVERIFY(f.storage->initialize());
    // A fresh database goes directly to the current version, the same number the migrations below
    // must reach.
    QCOMPARE(versionOf(f.db(), kName).toInt(), 3);

    // Starts after `initialize`, so only output of `loadAccount` counts. An empty database is a
    // normal state and must not trip a debug check.
    storagetest::StderrCapture err;
    const AccountModelData account = f.storage->loadAccount();
    QVERIFY(!err.text().contains(QStringLiteral("DCHECK")));
    QCOMPARE(account.id, 0);
    QCOMPARE(account.credentialType, CredentialType::Unknown);
    // Credential types are stored as numbers, so the number is pinned as well as the name.
    QCOMPARE(static_cast<int>(account.credentialType), 3);
    QVERIFY(account.loginKeyPairs.isEmpty() && account.encryptionKeyPairs.isEmpty());
    QCOMPARE(account.testMark, quint8(0));
}

void TestLocalAccountStorage::upsertKeepsOneLowerCaseCredential() {
    Fixture f;
    QVERIFY(f.ready);
    QVERIFY(f.storage->initialize());
    // Set before the account exists; `loadAccount` and `upsertAccount` add it to the returned
    // data. 200 doesn't fit a signed byte, so a signed conversion on the way would show.
    f.storage->setTestMark(200);

    // The same address is written twice in different case. The credential key is the hash of the
    // lower-case text, so the second call meets the first row instead of adding another, and the
    // account keeps id 1.
    AccountModelData account = f.storage->upsertAccount(1, QStringLiteral("Ann@Example.ORG"),
                                                        ident(), CredentialType::Email);
    QCOMPARE(account.id, 1);
    account = f.storage->upsertAccount(1, QStringLiteral("ann@example.org"), ident(),
                                       CredentialType::Email);
    QCOMPARE(account.id, 1);
    QCOMPARE(account.contactId, 1);
    QCOMPARE(account.deviceHash, 0xF000000000000123ULL);
    QCOMPARE(account.deviceName, QStringLiteral("laptop"));
    QCOMPARE(account.deviceUniqueHash, QByteArrayLiteral("unique"));
    QCOMPARE(account.credentialOrigin, QStringLiteral("ann@example.org"));
    QCOMPARE(account.credentialType, CredentialType::Email);
    QCOMPARE(account.testMark, quint8(200));

    // The column holds all rows, so a list of one also proves that there is no second credential.
    QCOMPARE(column(f.db(), QStringLiteral("SELECT original FROM AccountCredentials")),
             QStringList{QStringLiteral("ann@example.org")});
    QCOMPARE(scalar(f.db(), QStringLiteral("SELECT hash FROM AccountCredentials")).toByteArray(),
             sha256("ann@example.org"));

    // A missing contact fails the account write; nothing changes.
    QCOMPARE(f.storage->upsertAccount(9, QStringLiteral("new"), ident(), CredentialType::Phone).id,
             0);
    // Contact 9 doesn't exist, so the foreign key rejects the row and the call answers with id 0.
    // The account of contact 1 and its single credential must survive.
    QCOMPARE(f.storage->loadAccount().contactId, 1);
    QCOMPARE(scalar(f.db(), QStringLiteral("SELECT count(*) FROM AccountCredentials")).toInt(), 1);
    // A failed write has to end its transaction too, or it would stay open on the connection the
    // other storages share.
    QVERIFY(noTransactionOpen(f.db()));
}

void TestLocalAccountStorage::accountWithoutCredential() {
    Fixture f;
    QVERIFY(f.ready);
    QVERIFY(f.storage->initialize());
    // Written by plain SQL because `upsertAccount` takes a credential along with the account.
    QVERIFY(runAll(f.db(), {QStringLiteral("INSERT INTO Accounts(id, contactId, deviceHash) "
                                           "VALUES(1, 1, 5)")}));
    storagetest::StderrCapture err;
    const AccountModelData account = f.storage->loadAccount();
    // An account row without a credential is accepted quietly: the origin is empty and the type
    // Unknown.
    QVERIFY(!err.text().contains(QStringLiteral("DCHECK")));
    QCOMPARE(account.id, 1);
    QCOMPARE(account.credentialOrigin, QString());
    QCOMPARE(account.credentialType, CredentialType::Unknown);
}

void TestLocalAccountStorage::secondAccountRowIsReported() {
    Fixture f;
    QVERIFY(f.ready);
    QVERIFY(f.storage->initialize());
    // Contact and device hash differ between the rows because both columns are UNIQUE. Only the
    // number of accounts is out of order here.
    QVERIFY(runAll(f.db(), {QStringLiteral("INSERT INTO Accounts(id, contactId, deviceHash) "
                                           "VALUES(1, 1, 5), (2, 2, 6)")}));
    storagetest::StderrCapture err;
    const AccountModelData account = f.storage->loadAccount();
    // The surplus row is reported on stderr, yet loading goes on and returns the account with id
    // 1.
    QVERIFY(err.text().contains(QStringLiteral("]: Must exist only one")));
    QCOMPARE(account.id, 1);
}

void TestLocalAccountStorage::keyPairsAndStates() {
    Fixture f;
    QVERIFY(f.ready);
    QVERIFY(f.storage->initialize());
    // Keys belong to an account row through a foreign key, so the account has to come first.
    f.storage->upsertAccount(1, QStringLiteral("ann"), ident(), CredentialType::Username);

    TestCertificateAuthority ca;
    TestCertificateAuthority::Spec spec;
    spec.subject = {{"CN", "1"}};
    // Both certificates share one subject but are issued separately, so their subject key ids can
    // be told apart below.
    const QByteArray loginCert = ca.issue(spec).certificatePem;
    const QByteArray encCert = ca.issue(spec).certificatePem;

    // Request 10 is stored as New and then set to Current. Storing the next pair moves it on to
    // Expired, which is why it loads with that state although no call here asks for it.
    QVERIFY(f.storage->updateAccountKeysAndCertificates("lk1", "ek1", loginCert, encCert, 10));
    QVERIFY(f.storage->updateAccountKeysAndCertsState(10, CertificateState::Current));
    // Text that is not a certificate doesn't fail the call; the pair is kept and its
    // `subjectKeyId` stays empty. With -1 as request id, the pair loads with an id of zero or
    // below.
    QVERIFY(f.storage->updateAccountKeysAndCertificates("lk2", "ek2", "not pem", QByteArray(), -1));

    const AccountModelData account = f.storage->loadAccount();
    QCOMPARE(account.loginKeyPairs.size(), 2);
    QCOMPARE(account.encryptionKeyPairs.size(), 2);
    // Ascending state: the new pair, then the one made Expired by it.
    const KeyPair& fresh = account.loginKeyPairs.at(0);
    QCOMPARE(fresh.state, CertificateState::New);
    QVERIFY(fresh.id <= 0);
    QCOMPARE(fresh.privateKey, QByteArrayLiteral("lk2"));
    QVERIFY(fresh.subjectKeyId.isEmpty());
    const KeyPair& login = account.loginKeyPairs.at(1);
    // One row feeds both lists at the same index, so login and encryption entries at index 1 both
    // carry request 10.
    const KeyPair& enc = account.encryptionKeyPairs.at(1);
    QCOMPARE(login.id, 10);
    QCOMPARE(enc.id, 10);
    QCOMPARE(login.state, CertificateState::Expired);
    QCOMPARE(enc.state, CertificateState::Expired);
    QCOMPARE(login.privateKey, QByteArrayLiteral("lk1"));
    QCOMPARE(enc.privateKey, QByteArrayLiteral("ek1"));
    QCOMPARE(login.certificate, loginCert);
    QCOMPARE(enc.certificate, encCert);
    // 20 bytes is the length of a SHA-1 digest, the usual form of a subject key id.
    QCOMPARE(login.subjectKeyId.size(), 20);
    QCOMPARE(enc.subjectKeyId.size(), 20);
    QVERIFY(login.subjectKeyId != enc.subjectKeyId);
}

void TestLocalAccountStorage::duplicateRequestIdRollsBack() {
    Fixture f;
    QVERIFY(f.ready);
    QVERIFY(f.storage->initialize());
    f.storage->upsertAccount(1, QStringLiteral("ann"), ident(), CredentialType::Username);
    QVERIFY(f.storage->updateAccountKeysAndCertificates("a", "b", "c", "d", 3));
    // Makes request 3 Current, so that the failing call below has a state it could wrongly change.
    QVERIFY(f.storage->updateAccountKeysAndCertsState(3, CertificateState::Current));

    // Storing a pair expires the Current one, but request 3 is taken and UNIQUE(reqId) refuses the
    // new row. Both steps must be undone together: the only row left still has state 1, Current.
    // Otherwise the account would lose its current key without getting a new one.
    QVERIFY(!f.storage->updateAccountKeysAndCertificates("x", "y", "z", "w", 3));
    QCOMPARE(column(f.db(), QStringLiteral("SELECT state FROM AccountKeys")),
             QStringList{QStringLiteral("1")});
    QVERIFY(noTransactionOpen(f.db()));
}

void TestLocalAccountStorage::importedKeysAndClearing() {
    Fixture f;
    QVERIFY(f.ready);
    QVERIFY(f.storage->initialize());
    f.storage->upsertAccount(1, QStringLiteral("ann"), ident(), CredentialType::Username);
    // Imported keys have a login part only and no request id. They are stored as Expired, so
    // importing one doesn't make it the current key.
    QVERIFY(f.storage->insertImportedAccountKeyAndCertificate("old key", "old cert"));
    QVERIFY(f.storage->insertImportedAccountKeyAndCertificate("older key", "older cert"));

    const AccountModelData account = f.storage->loadAccount();
    QCOMPARE(account.loginKeyPairs.size(), 2);
    for (const KeyPair& pair : account.loginKeyPairs) {
        QCOMPARE(pair.state, CertificateState::Expired);
        QVERIFY(pair.id <= 0);
    }
    // Without a request number the ids are zero or below, but they must still differ so that the
    // two pairs can be told apart.
    QVERIFY(account.loginKeyPairs.at(0).id != account.loginKeyPairs.at(1).id);
    // Counts both rows, which shows that the missing encryption parts are stored as NULL and not
    // as empty blobs.
    QCOMPARE(scalar(f.db(), QStringLiteral("SELECT count(*) FROM AccountKeys WHERE encPrivKey "
                                           "IS NULL AND encCert IS NULL"))
                 .toInt(),
             2);

    f.storage->clearAccountKeyPairs();
    QVERIFY(f.storage->loadAccount().loginKeyPairs.isEmpty());
}

void TestLocalAccountStorage::migratesFromVersion0() {
    // The fixture creates the old tables first, so `initialize` finds data without a version and
    // migrates it.
    Fixture f(version0Schema());
    QVERIFY(f.ready);
    QVERIFY(f.storage->initialize());
    const QSqlDatabase db = f.db();

    QCOMPARE(versionOf(db, kName).toInt(), 3);
    // Nothing keeps the private keys besides AccountKeys.
    QVERIFY(!tableExists(db, QStringLiteral("Accounts_old")));
    QVERIFY(!tableExists(db, QStringLiteral("AccountCredentials_old")));
    QVERIFY(!tableExists(db, QStringLiteral("AccountCredentialCerts")));
    // Names are listed alphabetically. The two private key columns have left Accounts and
    // `serverAddress` has been added.
    QCOMPARE(columnsOf(db, QStringLiteral("Accounts")),
             QStringList({"contactId", "deviceHash", "deviceName", "deviceUniqueHash", "id",
                          "serverAddress"}));
    // Only credential 01, which has certificates, is carried over; keeping 02 as well would give
    // `01:7,02:7`.
    QCOMPARE(hexColumn(db, QStringLiteral("SELECT hex(hash) || ':' || accountId FROM "
                                          "AccountCredentials")),
             QStringLiteral("01:7"));
    // The old key pair and its certificates become one row: account 7, request 1, state 1
    // (Current), then LK, EK, LC and EC. In SQL, joining with NULL gives NULL, so a single missing
    // part would spoil the whole text.
    QCOMPARE(hexColumn(db, QStringLiteral("SELECT accountId || ':' || reqId || ':' || state || "
                                          "':' || loginPrivKey || encPrivKey || loginCert || "
                                          "encCert FROM AccountKeys")),
             QStringLiteral("7:1:1:LKEKLCEC"));

    // The same data read through the storage: account 7 is chosen, and its stored type 2 comes
    // back as Email.
    const AccountModelData account = f.storage->loadAccount();
    QCOMPARE(account.id, 7);
    QCOMPARE(account.contactId, 1);
    QCOMPARE(account.deviceHash, quint64(77));
    QCOMPARE(account.deviceName, QStringLiteral("old device"));
    QCOMPARE(account.credentialOrigin, QStringLiteral("ann@example.org"));
    QCOMPARE(account.credentialType, CredentialType::Email);
    QCOMPARE(account.loginKeyPairs.size(), 1);
    QCOMPARE(account.loginKeyPairs.at(0).state, CertificateState::Current);
    QCOMPARE(account.loginKeyPairs.at(0).id, 1);
    QCOMPARE(account.loginKeyPairs.at(0).certificate, QByteArrayLiteral("LC"));
    QCOMPARE(account.encryptionKeyPairs.at(0).privateKey, QByteArrayLiteral("EK"));
}

void TestLocalAccountStorage::version0WithoutKeysFails() {
    // Account 7 now lacks its encryption key and account 8 has no keys, so the migration finds no
    // account to move keys for.
    Fixture f(version0Schema(false));
    QVERIFY(f.ready);
    storagetest::LogCapture log;
    QVERIFY(!f.storage->initialize());
    QVERIFY(log.contains(QStringLiteral("invalid acoount_id")));
    const QSqlDatabase db = f.db();
    // The version stays unset, so the next start sees version 0 again rather than a half-migrated
    // database.
    QVERIFY(versionOf(db, kName).isNull());
    // SQLite rolls back table changes together with row changes. The renamed and new tables are
    // gone, and Accounts has its key columns and both rows as before.
    QVERIFY(!tableExists(db, QStringLiteral("Accounts_old")));
    QVERIFY(!tableExists(db, QStringLiteral("AccountKeys")));
    QVERIFY(columnsOf(db, QStringLiteral("Accounts")).contains(QStringLiteral("loginPrivKey")));
    QCOMPARE(scalar(db, QStringLiteral("SELECT count(*) FROM Accounts")).toInt(), 2);
    QVERIFY(noTransactionOpen(db));
}

void TestLocalAccountStorage::migratesFromVersions1And2_data() {
    // Each row runs the test once with a fresh fixture. `keys` lists the expected key rows as
    // request:state:login certificate:encryption certificate.
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("keys");
    // From version 1 a certificate row without a request belongs to request 1.
    QTest::newRow("1") << 1 << QStringLiteral("1:2:4C31:4531,5:0:4C35:4535");
    // From version 2 the certificate row without a request is dropped, so request 1 keeps its key
    // and state 2 but has empty certificate fields. Request 5 gets its own certificates from
    // either version, and those of request 9 find no key and vanish.
    QTest::newRow("2") << 2 << QStringLiteral("1:2::,5:0:4C35:4535");
}

void TestLocalAccountStorage::migratesFromVersions1And2() {
    QFETCH(int, version);
    QFETCH(QString, keys);
    Fixture f(version2Schema(version));
    QVERIFY(f.ready);
    QVERIFY(f.storage->initialize());
    const QSqlDatabase db = f.db();
    QCOMPARE(versionOf(db, kName).toInt(), 3);
    QVERIFY(!tableExists(db, QStringLiteral("AccountCredentialCerts")));
    // Sorted by request so the text is stable. The states 2 and 0 must come through unchanged.
    QCOMPARE(hexColumn(db, QStringLiteral("SELECT reqId || ':' || state || ':' || "
                                          "ifnull(hex(loginCert), '') || ':' || "
                                          "ifnull(hex(encCert), '') FROM AccountKeys ORDER BY "
                                          "reqId")),
             keys);
    // Both pairs load, including the one that has no certificates after migrating from version 2.
    QCOMPARE(f.storage->loadAccount().loginKeyPairs.size(), 2);
}

void TestLocalAccountStorage::registerSession() {
    Fixture f;
    QVERIFY(f.ready);
    QVERIFY(f.storage->initialize());
    LocalAccountStorage& s = *f.storage;

    // Nothing stored: closed, and nothing is cleared.
    s.setRegSessionTmpPassword(QStringLiteral("tmp"));
    QVERIFY(!s.hasRegisterSession());
    // Read after `hasRegisterSession` because that call may itself clear stored values. With no
    // session stored it must leave the password alone.
    QCOMPARE(s.regSessionTmpPassword(), QStringLiteral("tmp"));

    // Taken once, so the times read back can be compared exactly, to the millisecond and in the
    // shifted zone.
    const QDateTime now = QDateTime::currentDateTime();
    // The arguments are the session id, its end, the time the code is valid till and the time from
    // which it can be changed. Only the end, here 600 seconds ahead, decides whether the session
    // is open.
    s.startRegisterSession("session", now.addSecs(600), now.addSecs(60), now.addSecs(30));
    QVERIFY(s.hasRegisterSession());
    QCOMPARE(s.regSessionId(), QByteArrayLiteral("session"));
    QCOMPARE(s.getCodeValidTill(), now.addSecs(60));
    QCOMPARE(s.getCodeChangePossibleFrom(), now.addSecs(30));

    // With `false` the session id and end go but the temporary password stays.
    s.clearRegisterSession(false);
    QVERIFY(!s.hasRegisterSession());
    QCOMPARE(s.regSessionTmpPassword(), QStringLiteral("tmp"));
    QVERIFY(s.regSessionId().isEmpty());
    // The code times stay.
    QCOMPARE(s.getCodeValidTill(), now.addSecs(60));

    // An end a millisecond ago closes the session and clears it with the temporary password.
    s.startRegisterSession("again", QDateTime::currentDateTime().addMSecs(-1), now, now);
    // This check does the clearing, so it has to run before the values are read. Unlike the call
    // with `false` above, expiry also removes the temporary password.
    QVERIFY(!s.hasRegisterSession());
    QVERIFY(s.regSessionId().isEmpty());
    QVERIFY(s.regSessionTmpPassword().isEmpty());
    QVERIFY(
        f.settings->getValue(SettingsSectionSession, QStringLiteral("RegSessionEndDate")).isNull());
}

void TestLocalAccountStorage::sessionValuesRoundTrip() {
    Fixture f;
    QVERIFY(f.ready);
    QVERIFY(f.storage->initialize());
    LocalAccountStorage& s = *f.storage;

    // Defaults before anything is stored: flags false, salt 0 and an invalid date.
    QVERIFY(!s.getRepeatAuthorizationInProcess());
    QVERIFY(!s.isAccountNamePublished());
    QCOMPARE(s.getSalt(), 0);
    QVERIFY(!s.getFrontendSessionTicketValidTill().isValid());

    s.setRepeatAuthorizationInProcess(true);
    s.setAccountNamePublished();
    s.setCurrentCredTypeAndOrigin(1, QStringLiteral("+15550100"));
    s.setTestMark(255);
    // Negative and beyond 32 bits, so losing the sign or cutting the width would change it.
    s.setSalt(-1234567890123LL);
    s.setRegSessionCheckLoginTime();
    // A validity given in UTC keeps its instant.
    const QDateTime validTill = QDateTime(QDate(2031, 5, 6), QTime(7, 8, 9, 10), Qt::UTC);
    s.storeFrontendSessionTicket("front", validTill);
    // One day later than the other ticket, so mixing up the two stored validities would fail the
    // checks below.
    s.storeSMApiSessionTicket("smapi", validTill.addDays(1));

    QVERIFY(s.getRepeatAuthorizationInProcess());
    QVERIFY(s.isAccountNamePublished());
    QCOMPARE(s.currentCredType(), 1);
    QCOMPARE(s.currentCredOrigin(), QStringLiteral("+15550100"));
    QCOMPARE(s.getTestMark(), 255u);
    QCOMPARE(s.getSalt(), -1234567890123LL);
    // The setter reads the clock itself, so the exact value isn't known here; a minute of slack
    // covers a slow run. An offset lost in storage would be off by hours.
    QVERIFY(qAbs(s.getRegSessionCheckLoginTime().secsTo(QDateTime::currentDateTime())) < 60);
    QCOMPARE(s.getFrontendSessionTicket(), QByteArrayLiteral("front"));
    QCOMPARE(s.getSMApiSessionTicket(), QByteArrayLiteral("smapi"));
    // Compares instants instead of QDateTime objects, so the time zone in which the value is
    // returned doesn't matter.
    QCOMPARE(s.getFrontendSessionTicketValidTill().toMSecsSinceEpoch(),
             validTill.toMSecsSinceEpoch());
    QCOMPARE(s.getSMApiSessionTicketValidTill().toMSecsSinceEpoch(),
             validTill.addDays(1).toMSecsSinceEpoch());

    // Drops the stored values in one go; the getters then answer with their defaults again.
    s.dropAllKeyValues();
    QVERIFY(s.getFrontendSessionTicket().isEmpty());
    QVERIFY(!s.isAccountNamePublished());
    QCOMPARE(s.getTestMark(), 0u);
}

QTEST_GUILESS_MAIN(TestLocalAccountStorage)
#include "tst_localaccountstorage.moc"
