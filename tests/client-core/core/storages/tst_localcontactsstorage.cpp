/*
 * Checks which tables, indexes and version number LocalContactsStorage::initialize() leaves behind
 * when it meets an empty, a current or an older SQLite database. Each test opens its own
 * Container, optionally fills it with plain SQL, runs initialize() on the container's connection
 * and then reads the result back with SQL, so no state passes from one test to the next. Old
 * layouts come from olderSchema() and have to be in place before initialize() runs, because that
 * call is where the migration happens. Two further tests look at what the finished schema
 * enforces: duplicate address-book rows and cascading deletes.
 */
#include <QSignalSpy>
#include <QtTest>

#include "core/storages/localcontactsstorage.h"
#include "encryptedstoragetestsupport.h"
#include "storagetestsupport.h"

using namespace encryptedstoragetest;

namespace {

const QString kName = QStringLiteral("LocalContactsStorage");

// The contact tables as every older version had them (photo_big came with version 1) and the
// address-book table before version 4, with one contact, its credential and two entries.
QStringList olderSchema(int version, bool withPhotoBig) {
    // The %1 marker becomes either the photo_big column or nothing, so one text serves databases
    // from before and after that column was added.
    QString contacts =
        QStringLiteral(
            "CREATE TABLE Contacts(id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, name "
            "TEXT,company "
            "TEXT,photo BLOB,%1invisible INTEGER DEFAULT 0,authorized INTEGER DEFAULT 1,blocked "
            "INTEGER DEFAULT 0,favorites INTEGER DEFAULT 0,invited INTEGER DEFAULT 0,found INTEGER "
            "DEFAULT 0,lastRegisteredQuery INTEGER,senderDisplayName TEXT,hiddenInContactList "
            "INTEGER DEFAULT 0)")
            .arg(withPhotoBig ? QStringLiteral("photo_big BLOB,") : QString());
    // The order matters twice. Tables come before the rows that refer to them, with contact 7
    // inserted ahead of its credential, and missingAddressBookTableIsCreated() removes statements
    // by position: index 3 is the ContactsSync table, index 6 its rows. Adding or moving a
    // statement means adjusting those indexes.
    return {
        contacts,
        QStringLiteral("CREATE TABLE ContactCredentials(hash TEXT PRIMARY KEY NOT "
                       "NULL,contactId INTEGER NOT NULL,original TEXT,type INTEGER NOT "
                       "NULL,registered INTEGER DEFAULT 0,FOREIGN KEY(contactId) REFERENCES "
                       "Contacts(id) ON UPDATE CASCADE ON DELETE CASCADE)"),
        QStringLiteral("CREATE TABLE ContactCertificates(id INTEGER PRIMARY KEY AUTOINCREMENT "
                       "NOT NULL,contactId INTEGER NOT NULL,cert BLOB,serialNumber "
                       "INTEGER,confirmed INTEGER,FOREIGN KEY(contactId) REFERENCES "
                       "Contacts(id) ON UPDATE CASCADE ON DELETE CASCADE,UNIQUE(serialNumber))"),
        QStringLiteral("CREATE TABLE ContactsSync(platformId TEXT NOT NULL DEFAULT '', "
                       "credential TEXT NOT NULL DEFAULT '', credentialHash TEXT NOT NULL "
                       "DEFAULT '', status INTEGER DEFAULT 0, PRIMARY KEY(platformId, "
                       "credential) ON CONFLICT IGNORE)"),
        QStringLiteral("INSERT INTO Contacts(id, name) VALUES(7, 'Ann')"),
        QStringLiteral("INSERT INTO ContactCredentials VALUES(x'0102', 7, 'ann', 1, 1)"),
        QStringLiteral("INSERT INTO ContactsSync VALUES('p1', '+100', 'aa', 2), ('p2', '+200', "
                       "'bb', 0)"),
        setVersion(kName, version),
    };
}

}  // namespace

class TestLocalContactsStorage : public QObject {
    Q_OBJECT
private slots:
    void freshContainerCreatesEverything();
    void restartChangesNothing();
    void migratesOlderVersions_data();
    void migratesOlderVersions();
    void failedMigrationKeepsVersionAndRows();
    void missingAddressBookTableIsCreated();
    void addressBookDuplicateKeepsFirstRow();
    void removalsCascade();
};

// Starting from an empty database, initialize() has to create the current layout directly and must
// not ask for an update of the own vCard, which is reserved for some of the migrations.
void TestLocalContactsStorage::freshContainerCreatesEverything() {
    Container container;
    QVERIFY(container.isReady());
    LocalContactsStorage storage(nullptr, container.db());
    // The spy is attached before initialize(), since a signal sent during that call would
    // otherwise go unrecorded.
    QSignalSpy vcard(&storage, &LocalContactsStorage::callbackNeedUpdateOwnVcard);

    QVERIFY(storage.initialize());

    const QSqlDatabase db = container.db();
    QCOMPARE(versionOf(db, kName).toInt(), 4);
    // The loop variable doubles as the failure message, so a failing run names the table that is
    // absent.
    for (const char* table : {"Contacts", "ContactCredentials", "ContactCertificates",
                              "ContactsSyncSession", "ContactsSync"}) {
        QVERIFY2(tableExists(db, QLatin1String(table)), table);
    }
    for (const char* index : {"ContactCertificatesContactIdIndex",
                              "ContactsSyncCredentialHashIndex", "ContactsSyncStatusIndex"}) {
        QVERIFY2(indexExists(db, QLatin1String(index)), index);
    }
    QCOMPARE(vcard.count(), 0);
}

void TestLocalContactsStorage::restartChangesNothing() {
    Container container;
    QVERIFY(container.isReady());
    {
        // The inner scope destroys this storage before the container is reopened below, so no
        // object still holds the old connection at that point.
        LocalContactsStorage storage(nullptr, container.db());
        QVERIFY(storage.initialize());
    }
    // The session row goes in before the address-book row that refers to it as session 11. The ids
    // are fixed so that the checks after reopening can look for exactly these rows.
    QVERIFY(
        runAll(container.db(), {QStringLiteral("INSERT INTO Contacts(id, name) VALUES(3, 'Bo')"),
                                QStringLiteral("INSERT INTO ContactsSyncSession(id) VALUES(11)"),
                                QStringLiteral("INSERT INTO ContactsSync(platformId, credential, "
                                               "contactsSyncSessionId) VALUES('p', 'c', 11)")}));
    QVERIFY(container.reopen());

    LocalContactsStorage storage(nullptr, container.db());
    QSignalSpy vcard(&storage, &LocalContactsStorage::callbackNeedUpdateOwnVcard);
    QVERIFY(storage.initialize());

    QCOMPARE(versionOf(container.db(), kName).toInt(), 4);
    QCOMPARE(
        scalar(container.db(), QStringLiteral("SELECT name FROM Contacts WHERE id=3")).toString(),
        QStringLiteral("Bo"));
    // A migration would have emptied ContactsSync, so the surviving row shows that initialize()
    // skips the reset when the version is already 4.
    QCOMPARE(scalar(container.db(), QStringLiteral("SELECT count(*) FROM ContactsSync")).toInt(),
             1);
    QCOMPARE(vcard.count(), 0);
}

// Qt Test pairs this function with migratesOlderVersions() by the _data suffix and runs that test
// once per row.
void TestLocalContactsStorage::migratesOlderVersions_data() {
    QTest::addColumn<int>("version");
    QTest::addColumn<bool>("withPhotoBig");
    QTest::addColumn<int>("vcardSignals");
    QTest::addColumn<bool>("photoBigWarning");

    // Version 3 differs from current only in the address book, so no vCard signal is expected;
    // versions 2, 1 and 0 each cause exactly one, not one per step passed through.
    QTest::newRow("3") << 3 << true << 0 << false;
    QTest::newRow("2") << 2 << true << 1 << false;
    QTest::newRow("1") << 1 << true << 1 << false;
    QTest::newRow("0") << 0 << false << 1 << false;
    // Here the version says 0 but photo_big already exists. Adding the column again fails, and the
    // migration is expected to log that and carry on to version 4.
    QTest::newRow("0 with photo_big") << 0 << true << 1 << true;
}

void TestLocalContactsStorage::migratesOlderVersions() {
    QFETCH(int, version);
    QFETCH(bool, withPhotoBig);
    QFETCH(int, vcardSignals);
    QFETCH(bool, photoBigWarning);

    Container container;
    QVERIFY(container.isReady());
    const QSqlDatabase db = container.db();
    QVERIFY(runAll(db, olderSchema(version, withPhotoBig)));

    // Capturing starts before the storage is built, so that warnings logged by initialize() are
    // included.
    storagetest::LogCapture log;
    LocalContactsStorage storage(nullptr, db);
    // The object name is one of the two texts looked for in the log at the end, so the check
    // depends on it being set here.
    storage.setObjectName(QStringLiteral("contactsStorage"));
    QSignalSpy vcard(&storage, &LocalContactsStorage::callbackNeedUpdateOwnVcard);
    QVERIFY(storage.initialize());

    QCOMPARE(vcard.count(), vcardSignals);
    QCOMPARE(versionOf(db, kName).toInt(), 4);
    // The address-book import starts afresh in the current layout.
    QCOMPARE(scalar(db, QStringLiteral("SELECT count(*) FROM ContactsSync")).toInt(), 0);
    // The comparison is order-sensitive; the expected names are listed alphabetically, not in the
    // order in which a table would declare them.
    QCOMPARE(columnsOf(db, QStringLiteral("ContactsSync")),
             QStringList({"contactsSyncSessionId", "credential", "credentialHash", "name",
                          "originalPhone", "platformId", "status"}));
    QVERIFY(tableExists(db, QStringLiteral("ContactsSyncSession")));
    QVERIFY(columnsOf(db, QStringLiteral("Contacts")).contains(QStringLiteral("photo_big")));
    QVERIFY(indexExists(db, QStringLiteral("ContactCertificatesContactIdIndex")));
    QVERIFY(indexExists(db, QStringLiteral("ContactsSyncStatusIndex")));
    // The contacts themselves are untouched.
    QCOMPARE(scalar(db, QStringLiteral("SELECT name FROM Contacts WHERE id=7")).toString(),
             QStringLiteral("Ann"));
    QCOMPARE(scalar(db, QStringLiteral("SELECT original FROM ContactCredentials")).toString(),
             QStringLiteral("ann"));

    // Both texts have to appear, the storage's name and SQLite's own error. The result is compared
    // for each data row, so the warning turning up for a database that did not have the column too
    // early is a failure as well.
    const bool warned = log.contains(QStringLiteral("contactsStorage")) &&
                        log.contains(QStringLiteral("duplicate column name: photo_big"));
    QCOMPARE(warned, photoBigWarning);
}

// Unlike a duplicate photo_big, an error in the address-book reset is fatal: initialize() returns
// false and the database must look as it did before the call.
void TestLocalContactsStorage::failedMigrationKeepsVersionAndRows() {
    Container container;
    QVERIFY(container.isReady());
    const QSqlDatabase db = container.db();
    // An address-book table that already has one of the columns the reset adds.
    QVERIFY(runAll(db, olderSchema(3, true)));
    // The version stays at 3 while the name column is already there, which makes the reset fail on
    // a column it wants to add itself.
    QVERIFY(runAll(db, {QStringLiteral("ALTER TABLE ContactsSync ADD COLUMN name TEXT NOT NULL "
                                       "DEFAULT ''")}));

    LocalContactsStorage storage(nullptr, db);
    QVERIFY(!storage.initialize());

    QCOMPARE(versionOf(db, kName).toInt(), 3);
    // Both old rows are still present, and originalPhone is checked next for absence: together
    // they show that the whole step was rolled back, not just the failing statement.
    QCOMPARE(scalar(db, QStringLiteral("SELECT count(*) FROM ContactsSync")).toInt(), 2);
    QVERIFY(
        !columnsOf(db, QStringLiteral("ContactsSync")).contains(QStringLiteral("originalPhone")));
    // A transaction left open would block or swallow later writes on the same connection.
    QVERIFY(noTransactionOpen(db));
}

void TestLocalContactsStorage::missingAddressBookTableIsCreated() {
    Container container;
    QVERIFY(container.isReady());
    const QSqlDatabase db = container.db();
    QStringList schema = olderSchema(2, true);
    // The higher index goes first. Removing index 3 beforehand would shift the list, and index 6
    // would then be the version statement instead of the row insert.
    schema.removeAt(6);  // the ContactsSync rows
    schema.removeAt(3);  // the ContactsSync table
    QVERIFY(runAll(db, schema));

    LocalContactsStorage storage(nullptr, db);
    QVERIFY(storage.initialize());

    QCOMPARE(versionOf(db, kName).toInt(), 4);
    // These are the same seven columns that migratesOlderVersions() lists by name, reached here
    // without an old table to replace.
    QCOMPARE(columnsOf(db, QStringLiteral("ContactsSync")).size(), 7);
}

void TestLocalContactsStorage::addressBookDuplicateKeepsFirstRow() {
    Container container;
    QVERIFY(container.isReady());
    LocalContactsStorage storage(nullptr, container.db());
    QVERIFY(storage.initialize());

    const QSqlDatabase db = container.db();
    // Both inserts share the key ('p', '+1'). The second reports success but stores nothing, so
    // callers cannot tell from the result that a row was dropped.
    QVERIFY(runAll(db, {QStringLiteral("INSERT INTO ContactsSync(platformId, credential, "
                                       "originalPhone) VALUES('p', '+1', 'first')"),
                        QStringLiteral("INSERT INTO ContactsSync(platformId, credential, "
                                       "originalPhone) VALUES('p', '+1', 'second')")}));
    QCOMPARE(column(db, QStringLiteral("SELECT originalPhone FROM ContactsSync")),
             QStringList{QStringLiteral("first")});
}

void TestLocalContactsStorage::removalsCascade() {
    Container container;
    QVERIFY(container.isReady());
    LocalContactsStorage storage(nullptr, container.db());
    QVERIFY(storage.initialize());

    const QSqlDatabase db = container.db();
    // Every child table gets one row for a parent that is deleted and one for a parent that stays:
    // contact 1 and session 5 go, contact 2 and session 6 remain. That way the test notices both a
    // missing cascade and one that deletes too much.
    QVERIFY(runAll(
        db, {QStringLiteral("INSERT INTO Contacts(id) VALUES(1), (2)"),
             QStringLiteral("INSERT INTO ContactCredentials(hash, contactId, type) VALUES(x'01', "
                            "1, 1), (x'02', 2, 1)"),
             QStringLiteral("INSERT INTO ContactCertificates(contactId, serialNumber) VALUES(1, "
                            "10), (2, 20)"),
             QStringLiteral("INSERT INTO ContactsSyncSession(id) VALUES(5), (6)"),
             QStringLiteral("INSERT INTO ContactsSync(platformId, credential, "
                            "contactsSyncSessionId) VALUES('a', '1', 5), ('b', '2', 6)"),
             QStringLiteral("DELETE FROM Contacts WHERE id = 1"),
             QStringLiteral("DELETE FROM ContactsSyncSession WHERE id = 5")}));

    // column() yields texts, so the integer id 2 is compared as "2".
    QCOMPARE(column(db, QStringLiteral("SELECT contactId FROM ContactCredentials")),
             QStringList{QStringLiteral("2")});
    QCOMPARE(column(db, QStringLiteral("SELECT serialNumber FROM ContactCertificates")),
             QStringList{QStringLiteral("20")});
    QCOMPARE(column(db, QStringLiteral("SELECT platformId FROM ContactsSync")),
             QStringList{QStringLiteral("b")});
    // A credential of a contact that does not exist is refused.
    QVERIFY(!storagetest::run(db, QStringLiteral("INSERT INTO ContactCredentials(hash, "
                                                 "contactId, type) VALUES(x'03', 99, 1)")));
}

// The generated main() creates a QCoreApplication, so no display is needed. The .moc include after
// it is required because a class with Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestLocalContactsStorage)
#include "tst_localcontactsstorage.moc"
