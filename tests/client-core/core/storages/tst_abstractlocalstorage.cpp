/*
 * Runs an SQLite storage base class through creation, migration, transactions, cross-thread
 * execution and packs of operations, using a subclass whose version, tables and migration the
 * tests set. A typical test prepares the database file with raw SQL, constructs the storage on the
 * same connection, calls initialize() and then reads back tables, version row and transaction
 * state. The preparation has to come first, because initialize() chooses between creating,
 * migrating and refusing by what it finds. The pack flag is static and so shared by the tests,
 * which is why it is cleared around each of them. Where it matters what was really committed, a
 * second connection reads the same file.
 */
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QtTest>
#include <functional>

#include "core/cryptocontainer/cryptocontainerschema.h"
#include "core/storages/abstract_local_storage.h"
#include "core/utils/corethreadpool.h"
#include "storagetestsupport.h"

using namespace storagetest;

namespace {

// A storage whose tables, version and migration each test chooses.
class TestStorage : public AbstractLocalStorage {
    Q_OBJECT
public:
    // The name is the key of the storage's row in the versions table, so a test that prepares a
    // row must use the same one.
    TestStorage(const QSqlDatabase& db, const QString& name = QStringLiteral("TestStorage"))
        : AbstractLocalStorage(db, name) {
        // Expected log lines quote this object name, so changing it breaks the text comparisons.
        setObjectName(QStringLiteral("testStorage"));
    }

    // Notes the thread before passing the statement on, so even a statement that fails leaves a
    // trace of where it ran.
    bool doExec(QSqlQuery& q, bool batch) override {
        execThread = QThread::currentThread();
        return AbstractLocalStorage::doExec(q, batch);
    }
    // The call is recorded before the callback runs, so a failing migration is counted too. With
    // no callback the migration succeeds without touching the tables, which is enough for the
    // version to be raised.
    bool migrate(int previousVersion) override {
        migrateCalls << previousVersion;
        return onMigrate ? onMigrate(previousVersion) : true;
    }
    int getDbVersion() override { return version; }
    QList<QString> tablesDefinitions() override { return definitions; }

    // Leaves room on both sides: a stored 1 is older, 3 is current and 5 is newer.
    int version = 3;
    // T2 is the second entry because migrations in the tests create it through
    // tablesDefinitions().at(1). Its AUTOINCREMENT also makes SQLite keep the counter that
    // tableSeqNum reads.
    QList<QString> definitions{
        QStringLiteral("CREATE TABLE IF NOT EXISTS T1(id INTEGER PRIMARY KEY, a TEXT)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS T2(id INTEGER PRIMARY KEY AUTOINCREMENT)")};
    // Callbacks capture the storage or the connection by reference, so those must live as long as
    // initialize() may call them.
    std::function<bool(int)> onMigrate;
    QList<int> migrateCalls;
    // Null until a statement has run. A test sets it back to null to prove that a later statement
    // passed through doExec as well.
    QThread* execThread = nullptr;
    // When false, migrate runs outside the transaction of the base, so it can issue its own BEGIN
    // and COMMIT.
    bool inTransaction = true;

protected:
    bool migrateInTransaction() const override { return inTransaction; }
};

// A missing row compares equal to an invalid QVariant. The name is pasted into the SQL text, so it
// must not contain a quote.
QVariant versionRow(const QSqlDatabase& db, const QString& name = QStringLiteral("TestStorage")) {
    return scalar(
        db,
        QStringLiteral("SELECT value FROM storageMigrationVersionsTable WHERE key='%1'").arg(name));
}

// No transaction is open on the connection when a new one can begin.
bool noTransactionOpen(QSqlDatabase db) {
    // SQLite refuses a BEGIN inside an open transaction, so success proves there was none. The
    // parameter is a copied handle to the same connection, not a new connection, so the probe
    // tests the caller's state.
    if (!db.transaction()) {
        return false;
    }
    // Ends the probe itself, otherwise the check would leave behind the very state it looks for.
    db.rollback();
    return true;
}

}  // namespace

// Qt Test calls init and cleanup around each test function and around each data row, so rows of
// createTablesOutcomes do not see each other's tables.
class TestAbstractLocalStorage : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void createTablesOutcomes_data();
    void createTablesOutcomes();
    void migrationAddsTableRolledBackByCreation();
    void failedMigrationKeepsOldVersionAndRetries();
    void crashDuringMigrationLeavesOldVersion();
    void migrationTransactionsNestAndAreClosed();
    void migrationManagingItsOwnTransactions();
    void closedDatabaseFailsInitialisation();
    void execRunsOnStorageThread();
    void callsToFailedStorageAreDropped();
    void tableSeqNum();
    void failedCommitRollsBack();
    void packKeepsOperationsThatSucceeded();
    void packOnOtherConnectionCommitsItsOwn();
    void packRollbackWithoutOwnTransactionIsReported();

private:
    // Usable once init has made the directory. Tests open further connections on this path to see
    // what has been committed, since uncommitted changes are visible on the writing connection
    // alone.
    QString path() const { return dir_->filePath(QStringLiteral("db.sqlite")); }

    // Declared before the connection so that it is destroyed after it: the database closes before
    // its directory is removed.
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<PlainDatabase> db_;
};

void TestAbstractLocalStorage::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    db_ = std::make_unique<PlainDatabase>(path());
    QVERIFY(db_->db().isOpen());
    // With the flag left set, a commit in the next test could be taken for one operation inside a
    // pack.
    AbstractLocalStorage::packProcessingInProgress_ = false;
}

void TestAbstractLocalStorage::cleanup() {
    // A failed QVERIFY returns from the test at once and may skip the line that clears the flag,
    // so it is cleared here as well.
    AbstractLocalStorage::packProcessingInProgress_ = false;
    // The connection has to close before the directory that holds its file is deleted.
    db_.reset();
    dir_.reset();
}

// Each value adds to the one before it. The data table stores them as int, which needs no metatype
// registration.
enum Setup {
    NoTables,         // nothing in the database at all
    OtherTablesOnly,  // versions table and a table of someone else
    StorageTables,    // as above plus the storage's tables
};

// The outcome depends on two findings: whether the storage's tables exist and what its version row
// holds. Without a row, existing tables mean a migration from 0, while missing tables mean a new
// storage that just gets version 3 recorded.
void TestAbstractLocalStorage::createTablesOutcomes_data() {
    QTest::addColumn<int>("setup");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariant>("storedVersion");  // invalid: no row
    QTest::addColumn<bool>("result");
    QTest::addColumn<QList<int>>("migrations");
    QTest::addColumn<QVariant>("versionAfter");
    QTest::addColumn<QString>("logged");

    const QString name = QStringLiteral("TestStorage");
    // Under this name no version is recorded and no migration runs, even when the tables exist
    // without a row, where another storage would migrate from 0.
    const QString excluded = QStringLiteral("LocalContactsUnencryptedStorage");
    // Initialisation succeeds and creates T1, but it does not create the versions table, so there
    // is nowhere to record a version.
    QTest::newRow("no table at all")
        << int(NoTables) << name << QVariant() << true << QList<int>{} << QVariant() << QString();
    QTest::newRow("new storage") << int(OtherTablesOnly) << name << QVariant() << true
                                 << QList<int>{} << QVariant(3) << QString();
    QTest::newRow("current version") << int(StorageTables) << name << QVariant(3) << true
                                     << QList<int>{} << QVariant(3) << QString();
    QTest::newRow("older version") << int(StorageTables) << name << QVariant(1) << true
                                   << QList<int>{1} << QVariant(3) << QString();
    QTest::newRow("tables without row") << int(StorageTables) << name << QVariant() << true
                                        << QList<int>{0} << QVariant(3) << QString();
    // A refused storage keeps its stored 5. Writing 3 over it would make the newer layout look
    // current.
    QTest::newRow("newer version")
        << int(StorageTables) << name << QVariant(5) << false << QList<int>{} << QVariant(5)
        << QStringLiteral("]: Wrong migration version, previous is greater than current");
    // Text that is no number must fail and stay as it is, not be read as version 0 and migrated.
    QTest::newRow("version not a number")
        << int(StorageTables) << name << QVariant(QStringLiteral("abc")) << false << QList<int>{}
        << QVariant(QStringLiteral("abc")) << QStringLiteral("migration failed ");
    QTest::newRow("excluded, new") << int(OtherTablesOnly) << excluded << QVariant() << true
                                   << QList<int>{} << QVariant() << QString();
    QTest::newRow("excluded, tables exist") << int(StorageTables) << excluded << QVariant() << true
                                            << QList<int>{} << QVariant() << QString();
}

void TestAbstractLocalStorage::createTablesOutcomes() {
    QFETCH(int, setup);
    QFETCH(QString, name);
    QFETCH(QVariant, storedVersion);
    QFETCH(bool, result);
    QFETCH(QList<int>, migrations);
    QFETCH(QVariant, versionAfter);
    QFETCH(QString, logged);

    QSqlDatabase db = db_->db();
    if (setup != NoTables) {
        QVERIFY(run(db, QString::fromLatin1(CoreApi::SQL_CREATE_TABLE_VERSIONS)));
        QVERIFY(run(db, QStringLiteral("CREATE TABLE Other(x)")));
    }
    if (setup == StorageTables) {
        QVERIFY(run(db, QStringLiteral("CREATE TABLE T1(id INTEGER PRIMARY KEY, a TEXT)")));
        QVERIFY(run(db, QStringLiteral("CREATE TABLE T2(id INTEGER PRIMARY KEY AUTOINCREMENT)")));
    }
    // Binding lets one statement store both the integer and the text versions of the data rows.
    if (storedVersion.isValid()) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral(
            "INSERT INTO storageMigrationVersionsTable(key, value) VALUES(:key, :value)"));
        q.bindValue(QStringLiteral(":key"), name);
        q.bindValue(QStringLiteral(":value"), storedVersion);
        QVERIFY(q.exec());
    }

    TestStorage storage(db, name);
    // Both captures must exist before initialize() runs, because a message may come through the Qt
    // log or go straight to stderr, and the check below accepts either.
    LogCapture log;
    StderrCapture err;
    QCOMPARE(storage.initialize(), result);
    const QString assertions = err.text();

    QCOMPARE(storage.migrateCalls, migrations);
    QCOMPARE(storage.isInitialized(), result);
    // Without the versions table there is no row to ask for, so its absence is checked instead.
    if (setup == NoTables) {
        QVERIFY(!tableExists(db, QStringLiteral("storageMigrationVersionsTable")));
    } else {
        QCOMPARE(versionRow(db, name), versionAfter);
    }
    // T1 is there after success, or because the setup made it. The rows that fail all start with
    // the storage's tables, so T1 is expected in them too.
    QCOMPARE(tableExists(db, QStringLiteral("T1")), result || setup == StorageTables);
    QVERIFY(noTransactionOpen(db));
    if (!logged.isEmpty()) {
        QVERIFY2(assertions.contains(logged) || log.contains(logged),
                 qPrintable(assertions + log.lines().join('\n')));
    }
}

void TestAbstractLocalStorage::migrationAddsTableRolledBackByCreation() {
    // Version 1 had T1 only; version 3 adds T2, which only migrate may create.
    QSqlDatabase db = db_->db();
    QVERIFY(run(db, QString::fromLatin1(CoreApi::SQL_CREATE_TABLE_VERSIONS)));
    QVERIFY(run(db, QStringLiteral("CREATE TABLE T1(id INTEGER PRIMARY KEY, a TEXT)")));
    QVERIFY(run(
        db, QStringLiteral("INSERT INTO storageMigrationVersionsTable VALUES('TestStorage', 1)")));

    TestStorage storage(db);
    // Starts as true so that the test fails if the callback is not called at all.
    bool t2DuringMigration = true;
    storage.onMigrate = [&](int from) {
        // This looks through the same connection, so it would see even an uncommitted T2. Its
        // absence shows that tables made from the definitions are undone before migrate runs,
        // which lets a migration use a plain CREATE TABLE without meeting its own table.
        t2DuringMigration = tableExists(db, QStringLiteral("T2"));
        return from == 1 && storage.exec(storage.tablesDefinitions().at(1));
    };
    QVERIFY(storage.initialize());
    QVERIFY(!t2DuringMigration);
    QVERIFY(tableExists(db, QStringLiteral("T2")));
    QCOMPARE(versionRow(db), QVariant(3));
}

void TestAbstractLocalStorage::failedMigrationKeepsOldVersionAndRetries() {
    QSqlDatabase db = db_->db();
    QVERIFY(run(db, QString::fromLatin1(CoreApi::SQL_CREATE_TABLE_VERSIONS)));
    QVERIFY(run(db, QStringLiteral("CREATE TABLE T1(id INTEGER PRIMARY KEY)")));
    QVERIFY(run(
        db, QStringLiteral("INSERT INTO storageMigrationVersionsTable VALUES('TestStorage', 1)")));

    // Captured by reference, so clearing it later changes what the migration does. The callback is
    // built per storage because it calls exec on the storage it was given.
    bool failHalfway = true;
    auto migration = [&](TestStorage& storage) {
        return [&](int) {
            // Two real changes succeed before the last statement fails, so there is something to
            // undo. ADD COLUMN has no IF NOT EXISTS, so a leftover column would make the second
            // attempt fail.
            return storage.exec(QStringLiteral("ALTER TABLE T1 ADD COLUMN a TEXT")) &&
                   storage.exec(storage.tablesDefinitions().at(1)) &&
                   (!failHalfway || storage.exec(QStringLiteral("SELECT * FROM NoSuchTable")));
        };
    };
    {
        TestStorage storage(db);
        storage.onMigrate = migration(storage);
        LogCapture log;
        QVERIFY(!storage.initialize());
        QVERIFY(
            log.contains(QStringLiteral("c.other.st \"testStorage\" migration failed  "
                                        "\"TestStorage\"")));
        QVERIFY(!storage.lastError().text().isEmpty());
    }
    // Nothing of the half-done migration stayed: it can run again from the start.
    QCOMPARE(versionRow(db), QVariant(1));
    QVERIFY(!tableExists(db, QStringLiteral("T2")));
    // The first query shows that T1 itself survived, so the failure of the next one can only come
    // from the missing column.
    QVERIFY(run(db, QStringLiteral("SELECT id FROM T1")));
    QVERIFY(!run(db, QStringLiteral("SELECT a FROM T1")));

    failHalfway = false;
    TestStorage storage(db);
    storage.onMigrate = migration(storage);
    QVERIFY(storage.initialize());
    QCOMPARE(versionRow(db), QVariant(3));
    QVERIFY(run(db, QStringLiteral("SELECT a FROM T1")));
}

void TestAbstractLocalStorage::crashDuringMigrationLeavesOldVersion() {
    {
        // The scope drops this handle before the connection is closed below. An SQLite connection
        // must not be carried across fork, so the parent holds none when the child starts.
        QSqlDatabase db = db_->db();
        QVERIFY(run(db, QString::fromLatin1(CoreApi::SQL_CREATE_TABLE_VERSIONS)));
        QVERIFY(run(db, QStringLiteral("CREATE TABLE T1(id INTEGER PRIMARY KEY)")));
        QVERIFY(run(db, QStringLiteral("INSERT INTO T1 VALUES (1), (2)")));
        QVERIFY(run(db, QStringLiteral(
                            "INSERT INTO storageMigrationVersionsTable VALUES('TestStorage', 1)")));
    }
    db_.reset();

    // Buffered output would otherwise be copied into the child and could be printed twice.
    std::fflush(nullptr);
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // The process dies between two statements of the migration.
        PlainDatabase database(path());
        TestStorage storage(database.db());
        storage.onMigrate = [&](int) {
            storage.exec(QStringLiteral("ALTER TABLE T1 ADD COLUMN a TEXT"));
            storage.exec(QStringLiteral("UPDATE T1 SET a = 'x'"));
            storage.exec(storage.tablesDefinitions().at(1));
            // SIGKILL cannot be caught and runs no destructors, so no rollback code gets a chance.
            // Recovery is left to SQLite when the file is next opened and read.
            raise(SIGKILL);
            return true;
        };
        storage.initialize();
        // Reached if the migration did not kill the process. The child then exits normally and
        // WIFSIGNALED fails in the parent. _exit also keeps the child from running the parent's
        // exit handlers.
        _exit(3);
    }
    int status = 0;
    // Waits for the child to end, so the file is not reopened while the other process still uses
    // it.
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY(WIFSIGNALED(status));

    db_ = std::make_unique<PlainDatabase>(path());
    QSqlDatabase db = db_->db();
    QCOMPARE(versionRow(db), QVariant(1));
    QVERIFY(!run(db, QStringLiteral("SELECT a FROM T1")));
    QVERIFY(!tableExists(db, QStringLiteral("T2")));

    TestStorage storage(db);
    storage.onMigrate = [&](int from) {
        return from == 1 && storage.exec(QStringLiteral("ALTER TABLE T1 ADD COLUMN a TEXT")) &&
               storage.exec(storage.tablesDefinitions().at(1));
    };
    QVERIFY(storage.initialize());
    QCOMPARE(versionRow(db), QVariant(3));
    // The two rows inserted before the crash are still there, so neither the recovery nor the
    // second migration rebuilt the table empty.
    QCOMPARE(scalar(db, QStringLiteral("SELECT count(*) FROM T1")), QVariant(2));
}

void TestAbstractLocalStorage::migrationTransactionsNestAndAreClosed() {
    QSqlDatabase db = db_->db();
    QVERIFY(run(db, QString::fromLatin1(CoreApi::SQL_CREATE_TABLE_VERSIONS)));
    QVERIFY(run(db, QStringLiteral("CREATE TABLE T1(id INTEGER PRIMARY KEY, a TEXT)")));

    // A migration with transactions of its own, one of them left open.
    TestStorage storage(db);
    // Runs three inner transactions inside the one the base opened. The first is committed, the
    // second rolled back, and the third creates T2 and is left open while the callback reports
    // success.
    storage.onMigrate = [&](int) {
        bool ok = storage.beginTransaction() &&
                  storage.exec(QStringLiteral("INSERT INTO T1(a) VALUES('kept')")) &&
                  storage.commitTransaction();
        ok = ok && storage.beginTransaction() &&
             storage.exec(QStringLiteral("INSERT INTO T1(a) VALUES('undone')"));
        // Must undo the inner level alone. A rollback of the whole transaction would take 'kept'
        // with it.
        storage.rollbackTransaction();
        ok = ok && storage.beginTransaction() && storage.exec(storage.tablesDefinitions().at(1));
        return ok;
    };
    // The level left open has to be closed and its work kept, since T2 is expected below along
    // with version 3.
    QVERIFY(storage.initialize());
    QVERIFY(noTransactionOpen(db));
    QCOMPARE(scalar(db, QStringLiteral("SELECT group_concat(a) FROM T1")),
             QVariant(QStringLiteral("kept")));
    QVERIFY(tableExists(db, QStringLiteral("T2")));
    QCOMPARE(versionRow(db), QVariant(3));
}

void TestAbstractLocalStorage::migrationManagingItsOwnTransactions() {
    QSqlDatabase db = db_->db();
    QVERIFY(run(db, QString::fromLatin1(CoreApi::SQL_CREATE_TABLE_VERSIONS)));
    QVERIFY(run(db, QStringLiteral("CREATE TABLE T1(id INTEGER PRIMARY KEY)")));

    // Raw BEGIN and PRAGMA foreign_keys only work outside a transaction.
    const QStringList commands{QStringLiteral("PRAGMA foreign_keys=off;"),
                               QStringLiteral("BEGIN;"),
                               QStringLiteral("ALTER TABLE T1 ADD COLUMN a TEXT"),
                               QStringLiteral("CREATE TABLE T2(id INTEGER PRIMARY KEY)"),
                               QStringLiteral("COMMIT;"),
                               QStringLiteral("PRAGMA foreign_keys=on;")};
    {
        // Fails with its BEGIN open: the base closes it.
        TestStorage storage(db);
        // Must be set before initialize(), which asks for it when it gets to the migration.
        storage.inTransaction = false;
        // Stops after BEGIN and the ALTER, so the transaction that needs closing was opened by raw
        // SQL and not through beginTransaction().
        storage.onMigrate = [&](int) {
            return storage.exec(commands[0]) && storage.exec(commands[1]) &&
                   storage.exec(commands[2]) && storage.exec(QStringLiteral("bad sql"));
        };
        QVERIFY(!storage.initialize());
        QVERIFY(noTransactionOpen(db));
        QVERIFY(!run(db, QStringLiteral("SELECT a FROM T1")));
        // There was no row at the start and the failure adds none, so the next storage migrates
        // from 0 again. Its ALTER succeeds because the column was undone.
        QCOMPARE(versionRow(db), QVariant());
    }
    TestStorage storage(db);
    storage.inTransaction = false;
    storage.onMigrate = [&](int) {
        for (const QString& command : commands) {
            if (!storage.exec(command)) {
                return false;
            }
        }
        return true;
    };
    QVERIFY(storage.initialize());
    QCOMPARE(versionRow(db), QVariant(3));
    QVERIFY(run(db, QStringLiteral("SELECT a FROM T1")));
    QVERIFY(noTransactionOpen(db));
}

void TestAbstractLocalStorage::closedDatabaseFailsInitialisation() {
    QSqlDatabase db = db_->db();
    // The handle shares its connection with the fixture, so this closes the database for the
    // storage too.
    db.close();
    TestStorage storage(db);
    LogCapture log;
    QVERIFY(!storage.initialize());
    QVERIFY(log.contains(QStringLiteral(
        "c.other.st \"testStorage\" doInitialize \"TestStorage\" : database is not open.")));

    StderrCapture err;
    QVERIFY(!storage.exec(QStringLiteral("SELECT 1")));
    QVERIFY(err.text().contains(QStringLiteral("]: Must be opened")));
    QVERIFY(storage.lastError().isValid());
}

void TestAbstractLocalStorage::execRunsOnStorageThread() {
    CoreThreadPool pool;
    auto thread = pool.thread(CoreThreadPool::CoreExecutionThread);
    QVERIFY(thread);
    QSqlDatabase db = db_->db();
    TestStorage storage(db);
    // Moved before initialize(), so that the setup and the statements after it belong to the other
    // thread, while the test keeps calling from its own.
    storage.moveToThread(thread.get());
    QVERIFY(storage.initialize());

    QVERIFY(storage.exec(QStringLiteral("INSERT INTO T1(a) VALUES('x')")));
    // exec has returned a result by now, so the other thread has finished the statement and
    // written this field.
    QCOMPARE(storage.execThread, thread.get());
    QVERIFY(!storage.exec(QStringLiteral("INSERT INTO NoSuchTable VALUES(1)")));
    QVERIFY(storage.lastError().text().contains(QStringLiteral("NoSuchTable")));

    // A statement bound here is executed there.
    storage.execThread = nullptr;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT count(*) FROM T1 WHERE a = :a"));
    q.bindValue(QStringLiteral(":a"), QStringLiteral("x"));
    // The query object lives on this stack and is read right afterwards, so exec may not return
    // before the other thread is done with it.
    QVERIFY(storage.exec(q, false));
    QCOMPARE(storage.execThread, thread.get());
    QVERIFY(q.next());
    QCOMPARE(q.value(0), QVariant(1));
    // The result was read to its first row and no further. Finishing it ends the open read before
    // transactions begin and roll back on the same connection.
    q.finish();

    // Transactions asked for from here run there too.
    QVERIFY(storage.beginTransaction());
    QVERIFY(storage.exec(QStringLiteral("INSERT INTO T1(a) VALUES('y')")));
    storage.rollbackTransaction();
    // The count stays at 1: 'x' was stored outside the transaction, and 'y' went with the
    // rollback.
    QCOMPARE(scalar(db, QStringLiteral("SELECT count(*) FROM T1")), QVariant(1));

    // The storage is shut down while its thread still runs, and the pool goes last.
    storage.deinitialize();
    thread.reset();
    pool.dismissThreads();
}

void TestAbstractLocalStorage::callsToFailedStorageAreDropped() {
    CoreThreadPool pool;
    auto thread = pool.thread(CoreThreadPool::CoreExecutionThread);
    QSqlDatabase db = db_->db();
    QVERIFY(run(db, QString::fromLatin1(CoreApi::SQL_CREATE_TABLE_VERSIONS)));
    // Version 9 against the storage's 3 makes initialize() fail.
    QVERIFY(run(
        db, QStringLiteral("INSERT INTO storageMigrationVersionsTable VALUES('TestStorage', 9)")));
    // T1 is made by hand so that the count below can be read: 0 then means the insert did not run,
    // not that the table is missing.
    QVERIFY(run(db, QStringLiteral("CREATE TABLE T1(id INTEGER PRIMARY KEY, a TEXT)")));
    TestStorage storage(db);
    storage.moveToThread(thread.get());
    {
        StderrCapture quiet;
        QVERIFY(!storage.initialize());
    }
    // The queued execution is dropped, and the caller is released with a failure.
    QVERIFY(!storage.exec(QStringLiteral("INSERT INTO T1(a) VALUES('x')")));
    QVERIFY(!storage.beginTransaction());
    QCOMPARE(scalar(db, QStringLiteral("SELECT count(*) FROM T1")), QVariant(0));
    QVERIFY(noTransactionOpen(db));
    thread.reset();
    pool.dismissThreads();
}

void TestAbstractLocalStorage::tableSeqNum() {
    TestStorage storage(db_->db());
    QVERIFY(storage.initialize());
    // An unlikely start value shows that a failed lookup leaves the argument alone. SQLite has no
    // counter row for an AUTOINCREMENT table until its first insert, so the first call fails.
    qint64 seq = -7;
    QVERIFY(!storage.getTableSeqNum(QStringLiteral("T2"), seq));
    QCOMPARE(seq, qint64(-7));
    // An explicit id moves the counter too, so 41 is both the row's id and the expected sequence
    // number.
    QVERIFY(storage.exec(QStringLiteral("INSERT INTO T2(id) VALUES(41)")));
    QVERIFY(storage.getTableSeqNum(QStringLiteral("T2"), seq));
    QCOMPARE(seq, qint64(41));
    // A name is a value, never SQL.
    QVERIFY(!storage.getTableSeqNum(QStringLiteral("T2' OR '1'='1"), seq));
}

void TestAbstractLocalStorage::failedCommitRollsBack() {
    QSqlDatabase db = db_->db();
    QVERIFY(run(db, QStringLiteral("PRAGMA foreign_keys=ON")));
    TestStorage storage(db);
    storage.definitions = {
        QStringLiteral("CREATE TABLE IF NOT EXISTS Parent(id INTEGER PRIMARY KEY)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS Child(pid INTEGER REFERENCES Parent(id) "
                       "DEFERRABLE INITIALLY DEFERRED)")};
    QVERIFY(storage.initialize());

    // The deferred key is checked at COMMIT, which then fails and keeps the transaction open.
    QVERIFY(storage.beginTransaction());
    // No Parent row 42 exists, but the insert passes because the key is deferred until COMMIT.
    QVERIFY(storage.exec(QStringLiteral("INSERT INTO Child VALUES(42)")));
    QVERIFY(!storage.commitTransaction());
    QVERIFY(noTransactionOpen(db));
    QCOMPARE(scalar(db, QStringLiteral("SELECT count(*) FROM Child")), QVariant(0));

    // The same at the end of a pack: its result reaches the caller.
    AbstractLocalStorage::packProcessingInProgress_ = storage.beginTransaction();
    QVERIFY(AbstractLocalStorage::packProcessingInProgress_);
    // Inside the pack this is a nested level, so its commit succeeds although Parent has no row
    // 43. The key is checked when the pack itself commits, and that is where the failure must
    // appear.
    QVERIFY(storage.beginTransaction());
    QVERIFY(storage.exec(QStringLiteral("INSERT INTO Child VALUES(43)")));
    QVERIFY(storage.commitTransaction());
    AbstractLocalStorage::packProcessingInProgress_ = false;
    QVERIFY(!storage.commitTransaction());
    QVERIFY(noTransactionOpen(db));
}

void TestAbstractLocalStorage::packKeepsOperationsThatSucceeded() {
    QSqlDatabase db = db_->db();
    TestStorage storage(db);
    storage.definitions = {QStringLiteral("CREATE TABLE IF NOT EXISTS P(v INTEGER UNIQUE)")};
    QVERIFY(storage.initialize());
    // Opened after the table has been created and before the pack starts, so it sees P but none of
    // the uncommitted rows.
    PlainDatabase reader(path());

    // The transaction is opened while the flag is still false and the flag takes its result, which
    // makes this the outer transaction of the pack.
    AbstractLocalStorage::packProcessingInProgress_ = storage.beginTransaction();
    QVERIFY(AbstractLocalStorage::packProcessingInProgress_);
    int succeeded = 0;
    for (int i = 0; i < 1000; ++i) {
        // Operation 500 repeats a value and fails.
        const int value = i == 500 ? 7 : i;
        QVERIFY(storage.beginTransaction());
        // Operation 500 tries to insert 7 again, fails on the UNIQUE column and skips its second
        // insert. The other 999 operations add two rows each, which gives the 1998 expected at the
        // end.
        if (storage.exec(QStringLiteral("INSERT INTO P(v) VALUES(%1)").arg(value)) &&
            storage.exec(QStringLiteral("INSERT INTO P(v) VALUES(%1)").arg(value + 100000))) {
            QVERIFY(storage.commitTransaction());
            ++succeeded;
        } else {
            // Undoes this operation alone. The 500 before it belong to the same outer transaction
            // and must stay.
            storage.rollbackTransaction();
        }
    }
    QCOMPARE(succeeded, 999);
    // Nothing reached the file before the pack ends.
    QCOMPARE(scalar(reader.db(), QStringLiteral("SELECT count(*) FROM P")), QVariant(0));

    // The flag is cleared before the last commit, which marks that commit as the end of the pack
    // instead of one more operation.
    AbstractLocalStorage::packProcessingInProgress_ = false;
    QVERIFY(storage.commitTransaction());
    QCOMPARE(scalar(reader.db(), QStringLiteral("SELECT count(*) FROM P")), QVariant(1998));
    QCOMPARE(scalar(reader.db(), QStringLiteral("SELECT count(*) FROM P WHERE v = 100007")),
             QVariant(1));
    QVERIFY(noTransactionOpen(db));
}

void TestAbstractLocalStorage::packOnOtherConnectionCommitsItsOwn() {
    // The pack runs on another connection; this one must not be left in a transaction.
    QTemporaryDir otherDir;
    // Declared after its directory, so it closes before the directory is removed.
    PlainDatabase other(otherDir.filePath(QStringLiteral("other.sqlite")));
    TestStorage packOwner(other.db());
    QVERIFY(packOwner.initialize());
    TestStorage storage(db_->db());
    QVERIFY(storage.initialize());
    PlainDatabase reader(path());

    AbstractLocalStorage::packProcessingInProgress_ = packOwner.beginTransaction();
    // The flag is set, but the pack's transaction belongs to the other connection. This begin has
    // to open a real one here, and the commit has to write it, as the reader confirms with a count
    // of 1.
    QVERIFY(storage.beginTransaction());
    QVERIFY(storage.exec(QStringLiteral("INSERT INTO T1(a) VALUES('committed')")));
    QVERIFY(storage.commitTransaction());
    QCOMPARE(scalar(reader.db(), QStringLiteral("SELECT count(*) FROM T1")), QVariant(1));

    storage.rollbackTransaction();  // nothing of its own open: no transaction is opened
    QVERIFY(noTransactionOpen(db_->db()));
    AbstractLocalStorage::packProcessingInProgress_ = false;
    QVERIFY(packOwner.commitTransaction());
}

void TestAbstractLocalStorage::packRollbackWithoutOwnTransactionIsReported() {
    TestStorage storage(db_->db());
    QVERIFY(storage.initialize());
    PlainDatabase reader(path());

    AbstractLocalStorage::packProcessingInProgress_ = storage.beginTransaction();
    // Runs straight in the pack's transaction, with no level of its own. The rollback that follows
    // therefore has nothing smaller to undo and takes the whole pack so far.
    QVERIFY(storage.exec(QStringLiteral("INSERT INTO T1(a) VALUES('lost')")));
    LogCapture log;
    storage.rollbackTransaction();
    QVERIFY(log.contains(QStringLiteral("discards the message pack")));
    // The pack goes on in a new transaction ...
    QVERIFY(storage.beginTransaction());
    QVERIFY(storage.exec(QStringLiteral("INSERT INTO T1(a) VALUES('after')")));
    QVERIFY(storage.commitTransaction());
    QCOMPARE(scalar(reader.db(), QStringLiteral("SELECT count(*) FROM T1")), QVariant(0));
    // ... and its end says that not everything it reported stayed.
    AbstractLocalStorage::packProcessingInProgress_ = false;
    // False here does not mean that nothing was written: 'after' is committed, and the result
    // reports the earlier loss of 'lost'.
    QVERIFY(!storage.commitTransaction());
    QCOMPARE(scalar(reader.db(), QStringLiteral("SELECT group_concat(a) FROM T1")),
             QVariant(QStringLiteral("after")));
    QVERIFY(noTransactionOpen(db_->db()));
}

// Runs the tests with a core application and no GUI. The moc include has to follow, because the
// Q_OBJECT classes are defined in this source file.
QTEST_GUILESS_MAIN(TestAbstractLocalStorage)
#include "tst_abstractlocalstorage.moc"
