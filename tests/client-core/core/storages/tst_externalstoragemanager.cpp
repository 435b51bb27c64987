/*
 * Checks how an ExternalStorageManager opens, shares and closes one SQLite connection for a
 * database file. Each test gets a fresh temporary directory and registers its database path in
 * `connections_`, because the manager uses that path as the Qt connection name. Cleanup then drops
 * those connections before the directory goes. Two tests block the path on purpose and read the
 * captured log to tell the failing step.
 */
#include <QtTest>

#include "core/storages/external_storage_manager.h"
#include "core/utils/corethreadpool.h"
#include "storagetestsupport.h"

using namespace storagetest;

class TestExternalStorageManager : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void createsMissingDirectories();
    void fileInPlaceOfDirectory();
    void directoryInPlaceOfFile();
    void secondManagerReusesConnection();
    void deinitialiseClosesAndReopens();

private:
    std::unique_ptr<QTemporaryDir> dir_;
    QStringList connections_;
};

void TestExternalStorageManager::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

void TestExternalStorageManager::cleanup() {
    // Qt wants no live QSqlDatabase handle on a connection when it is removed. The managers and
    // handles are locals of the test, so they are gone by now, even after a failed check.
    for (const QString& name : qAsConst(connections_)) {
        QSqlDatabase::removeDatabase(name);
    }
    connections_.clear();
    dir_.reset();
}

void TestExternalStorageManager::createsMissingDirectories() {
    const QString path = dir_->filePath(QStringLiteral("app/data/unencrypted_db_file"));
    connections_ << path;
    {
        ExternalStorageManager manager(nullptr, path);
        // Constructing the manager registers the connection but leaves it closed; `initialize`
        // opens it.
        QVERIFY(!manager.getSqlDatabase().isOpen());
        QVERIFY(manager.initialize());
        QSqlDatabase db = manager.getSqlDatabase();
        QVERIFY(db.isOpen());
        QCOMPARE(db.connectionName(), path);
        QCOMPARE(db.driver()->metaObject()->className(), "nuvaro::QSQLiteDriver");
        QVERIFY(run(db, QStringLiteral("CREATE TABLE t(x)")));
        manager.deinitialize();
    }
    QVERIFY(QFileInfo(path).isFile());
}

void TestExternalStorageManager::fileInPlaceOfDirectory() {
    // A plain file sits where a parent directory is needed, so `blocker/sub` can't be made and the
    // failure comes before any attempt to open.
    QFile blocker(dir_->filePath(QStringLiteral("blocker")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString path = dir_->filePath(QStringLiteral("blocker/sub/unencrypted_db_file"));
    connections_ << path;
    ExternalStorageManager manager(nullptr, path);
    manager.setObjectName(QStringLiteral("externalStorageManager_"));
    LogCapture log;
    QVERIFY(!manager.initialize());
    QVERIFY(log.contains(QStringLiteral(
        "c.other.st \"externalStorageManager_\" doInitialize unable to create directory")));
    QVERIFY(!manager.getSqlDatabase().isOpen());
}

void TestExternalStorageManager::directoryInPlaceOfFile() {
    const QString path = dir_->filePath(QStringLiteral("unencrypted_db_file"));
    // With a directory at the database path itself, the parent exists and the directory step
    // passes, so this failure comes from opening.
    QVERIFY(QDir().mkpath(path));
    connections_ << path;
    ExternalStorageManager manager(nullptr, path);
    manager.setObjectName(QStringLiteral("externalStorageManager_"));
    LogCapture log;
    QVERIFY(!manager.initialize());
    QVERIFY(log.contains(QStringLiteral(
        "c.other.st \"externalStorageManager_\" doInitialize unable to open database")));
    QVERIFY(!manager.getSqlDatabase().isOpen());
    QCOMPARE(manager.getSqlDatabase().lastError().driverText(),
             QStringLiteral("Error opening database"));
}

void TestExternalStorageManager::secondManagerReusesConnection() {
    const QString path = dir_->filePath(QStringLiteral("unencrypted_db_file"));
    connections_ << path;
    ExternalStorageManager first(nullptr, path);
    ExternalStorageManager second(nullptr, path);
    // Equal driver pointers mean one shared connection, so opening it through `first` also opens
    // it for `second`.
    QCOMPARE(second.getSqlDatabase().driver(), first.getSqlDatabase().driver());
    QVERIFY(!second.getSqlDatabase().isOpen());
    QVERIFY(!QFile::exists(path));
    QVERIFY(first.initialize());
    QVERIFY(second.getSqlDatabase().isOpen());
    first.deinitialize();
}

void TestExternalStorageManager::deinitialiseClosesAndReopens() {
    CoreThreadPool pool;
    auto thread = pool.thread(CoreThreadPool::CoreExecutionThread);
    const QString path = dir_->filePath(QStringLiteral("unencrypted_db_file"));
    connections_ << path;
    {
        ExternalStorageManager manager(thread, path);
        QCOMPARE(manager.thread(), thread.get());
        QVERIFY(manager.initialize());
        QSqlDatabase db = manager.getSqlDatabase();
        QVERIFY(run(db, QStringLiteral("CREATE TABLE t(x)")));
        QVERIFY(run(db, QStringLiteral("INSERT INTO t VALUES(5)")));
        manager.deinitialize();
        // `db` is a handle on the shared connection, so it follows the manager closing and
        // reopening it. The 5 read back afterwards must come from the file.
        QVERIFY(!db.isOpen());
        QVERIFY(manager.initialize());
        QVERIFY(db.isOpen());
        QCOMPARE(scalar(db, QStringLiteral("SELECT x FROM t")), QVariant(5));
        manager.deinitialize();
        // The manager is deinitialised and the local thread handle released before the pool
        // dismisses its threads.
        thread.reset();
        pool.dismissThreads();
    }
}

QTEST_GUILESS_MAIN(TestExternalStorageManager)
#include "tst_externalstoragemanager.moc"
