// The container's SQL driver on real encrypted container files.

#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlResult>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include "core/cryptocontainer/cryptocontainer_vfs_impl.h"
#include "core/cryptocontainer/qsql_sqlite.h"
#include "core/cryptocontainer/qsql_sqlite_base_p.h"

// Makes the enum usable in a QVariant, which is how QSignalSpy keeps the arguments of the
// notification signals.
Q_DECLARE_METATYPE(QSqlDriver::NotificationSource)

namespace {

// The URI option is needed because password, size and checksum setting travel in the query part of
// the database name; without it SQLite would take the whole string as a file name.
const QString kContainerOptions =
    QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_OPEN_READWRITE;QSQLITE_OPEN_CREATE");

// The container's connection string, with a small size so that creating one is quick.
QString containerUri(const QString& path, const QString& password,
                     const QString& extra = QStringLiteral("&sfs_size=262144")) {
    using nuvaro::securefs::encodeUriValue;
    // Path and password are encoded because a raw '?', '&' or '#' in them would end the value
    // early. The extra part is appended as it is, so it has to bring its own leading '&'.
    return QString::fromUtf8("file://" + encodeUriValue(path) +
                             "?sfs_pass=" + encodeUriValue(password) + "&sfs_checksums=1") +
           extra;
}

// One named connection through a new container driver; closed and removed on destruction.
class Connection {
public:
    // Connection names are global to the process in QSqlDatabase, so a random one keeps two
    // objects from replacing each other's connection. addDatabase takes ownership of the driver;
    // driver_ only borrows it and is valid until removeDatabase.
    Connection() : name_(QUuid::createUuid().toString()) {
        driver_ = new QSQLiteDriver(nullptr);
        QSqlDatabase::addDatabase(driver_, name_);
    }
    ~Connection() {
        {
            // The handle lives in an inner scope so that it is gone before removeDatabase, which
            // warns about a connection still in use if a copy is left.
            QSqlDatabase database = db();
            database.close();
        }
        QSqlDatabase::removeDatabase(name_);
    }

    // May be called again on the same object after a close or a failed open; the tests use this to
    // reopen a container through the same driver.
    bool open(const QString& uri, const QString& options = kContainerOptions) {
        QSqlDatabase database = db();
        database.setDatabaseName(uri);
        database.setConnectOptions(options);
        return database.open();
    }

    // The false keeps Qt from opening a closed connection just because somebody asks for it, which
    // would spoil the checks made after a close.
    QSqlDatabase db() const { return QSqlDatabase::database(name_, false); }
    QSQLiteDriver* driver() const { return driver_; }
    // This driver hands its connection out as a plain void pointer, so the cast back is done here.
    // With nothing open the variant is empty and the result is null.
    sqlite3* handle() const { return static_cast<sqlite3*>(driver_->handle().value<void*>()); }

    bool exec(const QString& sql) const {
        QSqlQuery query(db());
        const bool ok = query.exec(sql);
        if (!ok) {
            qWarning() << sql << query.lastError().text();
        }
        return ok;
    }
    // A failed query and a query without rows both give an invalid value, which toInt() turns into
    // 0.
    QVariant scalar(const QString& sql) const {
        QSqlQuery query(db());
        if (!query.exec(sql) || !query.next()) {
            return QVariant();
        }
        return query.value(0);
    }

private:
    QString name_;
    QSQLiteDriver* driver_ = nullptr;
};

}  // namespace

// Exercises opening, change notifications and the life of prepared queries across a close. Every
// test starts in an empty directory of its own, so a container exists only if the test makes one.
class TstQSqlSqlite : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void createReportsProgressAndSetsUpConnection();
    void busyTimeout_data();
    void busyTimeout();
    void reopenKeepsData();
    void readOnly();
    void openFailure_data();
    void openFailure();
    void emptyNameIsRefusedSilently();
    void twoStatementsAreRefused();

    void notificationsCarryKind();
    void unsubscribedTablesAreFilteredAtDelivery();
    void closeDropsSubscriptions();

    void queryPreparedBeforeCloseRunsAfterReopen();
    void repeatedNamedPlaceholderFailsAfterReopen();
    void closedDriverRefusesWork();

private:
    // The default name is what ties makeContainer to its callers: both sides use path() without an
    // argument and so mean the same file.
    QString path(const QString& name = QStringLiteral("container.bin")) const {
        return dir_->filePath(name);
    }
    // A container holding table t (a) with the given rows.
    void makeContainer(const QString& password, int rows);

    std::unique_ptr<QTemporaryDir> dir_;
};

void TstQSqlSqlite::initTestCase() {
    // QSignalSpy looks argument types up at run time, so the enum has to be registered before a
    // spy on notification() is set up.
    qRegisterMetaType<QSqlDriver::NotificationSource>();
}

// Qt Test runs this before each test function and each data row. Replacing the pointer deletes the
// previous directory with its containers.
void TstQSqlSqlite::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

// The connection is local, so the container is closed again on return and the caller opens it
// afresh. Rows hold 1 to the given number. A failing QVERIFY here leaves only this helper, not the
// test that called it.
void TstQSqlSqlite::makeContainer(const QString& password, int rows) {
    Connection connection;
    QVERIFY(connection.open(containerUri(path(), password)));
    QVERIFY(connection.exec(QStringLiteral("CREATE TABLE t (a)")));
    for (int i = 1; i <= rows; ++i) {
        QVERIFY(connection.exec(QStringLiteral("INSERT INTO t VALUES (%1)").arg(i)));
    }
}

void TstQSqlSqlite::createReportsProgressAndSetsUpConnection() {
    Connection connection;
    // The spy has to exist before open(), since the progress is emitted while open() is still
    // running.
    QSignalSpy progress(connection.driver(),
                        &QSQLiteDriver::callbackContainerCreationProgressChanged);
    QVERIFY2(connection.open(containerUri(path(), QStringLiteral("pw"))),
             qPrintable(connection.db().lastError().text()));
    QVERIFY(connection.db().isOpen());
    QVERIFY(!connection.db().isOpenError());

    // The fill of the new file is reported from 0 up to the driver's 100 steps, as it happens.
    QVERIFY(progress.count() >= 2);
    QCOMPARE(progress.first().at(0).toInt(), 0);
    QCOMPARE(progress.last().at(0).toInt(), 100);
    // Steps may repeat but never go back, so a progress bar fed from the signal does not jump.
    for (int i = 1; i < progress.count(); ++i) {
        QVERIFY(progress.at(i).at(0).toInt() >= progress.at(i - 1).at(0).toInt());
    }

    const QVariant handle = connection.driver()->handle();
    QCOMPARE(handle.userType(), int(QMetaType::VoidStar));
    QVERIFY(connection.handle() != nullptr);

    QVERIFY(connection.exec(QStringLiteral("CREATE TABLE t (a)")));
    // Every page keeps 16 bytes for its checksum; -1 only asks.
    int reserve = -1;
    QCOMPARE(
        sqlite3_file_control(connection.handle(), "main", SQLITE_FCNTL_RESERVE_BYTES, &reserve),
        SQLITE_OK);
    QCOMPARE(reserve, 16);
    // SQLite keeps this setting per connection and normally starts with it off, so 1 shows that
    // opening the container switched it on.
    QCOMPARE(connection.scalar(QStringLiteral("PRAGMA foreign_keys")).toInt(), 1);

    // An existing container needs no fill: no progress.
    connection.db().close();
    // The spy still holds the steps of the creation; they must go before the second open is
    // counted.
    progress.clear();
    QVERIFY(connection.open(containerUri(path(), QStringLiteral("pw"))));
    QCOMPARE(progress.count(), 0);
}

void TstQSqlSqlite::busyTimeout_data() {
    QTest::addColumn<QString>("extraOptions");
    QTest::addColumn<int>("busyTimeout");

    QTest::newRow("default") << QString() << 5000;
    // Blanks around the equals sign are accepted, while a value that is not a number leaves the
    // default of 5000 in force, as the next row shows.
    QTest::newRow("250") << QStringLiteral(";QSQLITE_BUSY_TIMEOUT = 250") << 250;
    QTest::newRow("not a number") << QStringLiteral(";QSQLITE_BUSY_TIMEOUT=soon") << 5000;
}

void TstQSqlSqlite::busyTimeout() {
    QFETCH(QString, extraOptions);
    QFETCH(int, busyTimeout);

    Connection connection;
    QVERIFY(connection.open(containerUri(path(), QStringLiteral("pw")),
                            kContainerOptions + extraOptions));
    QCOMPARE(connection.scalar(QStringLiteral("PRAGMA busy_timeout")).toInt(), busyTimeout);
}

void TstQSqlSqlite::reopenKeepsData() {
    makeContainer(QStringLiteral("pw"), 3);
    Connection connection;
    // A size of 0 is refused for a new container, see openFailure, but does no harm here: the file
    // exists, so no size is needed to fill it.
    QVERIFY(
        connection.open(containerUri(path(), QStringLiteral("pw"), QStringLiteral("&sfs_size=0"))));
    // The three rows hold 1 + 2 + 3 = 6.
    QCOMPARE(connection.scalar(QStringLiteral("SELECT sum(a) FROM t")).toInt(), 6);
    int reserve = -1;
    // Asked on a new connection, before anything is written, so the 16 bytes come from the file
    // and not from the connection that created it.
    sqlite3_file_control(connection.handle(), "main", SQLITE_FCNTL_RESERVE_BYTES, &reserve);
    QCOMPARE(reserve, 16);
    QCOMPARE(connection.scalar(QStringLiteral("PRAGMA foreign_keys")).toInt(), 1);
}

void TstQSqlSqlite::readOnly() {
    makeContainer(QStringLiteral("pw"), 1);
    Connection connection;
    QVERIFY2(connection.open(containerUri(path(), QStringLiteral("pw"), QString()),
                             QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_OPEN_READONLY")),
             qPrintable(connection.db().lastError().text()));
    QCOMPARE(connection.scalar(QStringLiteral("SELECT count(*) FROM t")).toInt(), 1);
    // Opening succeeds, and the refusal comes only when a statement tries to write, with SQLite's
    // own read-only code.
    QSqlQuery insert(connection.db());
    QVERIFY(!insert.exec(QStringLiteral("INSERT INTO t VALUES (2)")));
    QCOMPARE(insert.lastError().nativeErrorCode(), QString::number(SQLITE_READONLY));
}

void TstQSqlSqlite::openFailure_data() {
    QTest::addColumn<bool>("existing");
    QTest::addColumn<QString>("uri");
    QTest::addColumn<QString>("nativeCode");

    const QString file = QStringLiteral("container.bin");
    // The codes are SQLite result codes as text: 11 is SQLITE_CORRUPT, 13 is SQLITE_FULL and 21 is
    // SQLITE_MISUSE. A wrong password thus looks like a damaged file, because the content cannot
    // be read with it.
    QTest::newRow("wrong password") << true << QStringLiteral("wrong") << QStringLiteral("11");
    QTest::newRow("new container of size 0")
        << false << QStringLiteral("size0") << QStringLiteral("13");
    QTest::newRow("no password") << false << QStringLiteral("nopass") << QStringLiteral("21");
}

void TstQSqlSqlite::openFailure() {
    QFETCH(bool, existing);
    QFETCH(QString, uri);
    QFETCH(QString, nativeCode);

    if (existing) {
        makeContainer(QStringLiteral("right"), 1);
    }
    QString name;
    // The column holds a keyword rather than a finished name, because the data function runs
    // before init() has made the directory for the row.
    if (uri == QLatin1String("wrong")) {
        name = containerUri(path(), QStringLiteral("wrong"));
    } else if (uri == QLatin1String("size0")) {
        name = containerUri(path(), QStringLiteral("pw"), QStringLiteral("&sfs_size=0"));
    } else {
        // Put together by hand, since containerUri adds a password parameter in every case.
        name = QStringLiteral("file://") + path() + QStringLiteral("?sfs_size=262144");
    }

    Connection connection;
    QVERIFY(!connection.open(name));
    const QSqlError error = connection.db().lastError();
    QCOMPARE(error.driverText(), QStringLiteral("Error opening database"));
    QCOMPARE(error.type(), QSqlError::ConnectionError);
    QCOMPARE(error.nativeErrorCode(), nativeCode);
    QVERIFY(!error.databaseText().isEmpty());
    QVERIFY(!connection.db().isOpen());
    QVERIFY(connection.db().isOpenError());
    // A failed open must not leave a half-open handle behind; both the raw pointer and the variant
    // are empty.
    QVERIFY(connection.handle() == nullptr);
    QVERIFY(connection.driver()->handle().isNull());

    // A failed open leaves the right password working.
    if (existing) {
        // Runs on the same connection object, which shows that a successful open also clears the
        // open error left by the failed one.
        QVERIFY(connection.open(containerUri(path(), QStringLiteral("right"))));
        QVERIFY(!connection.db().isOpenError());
        QCOMPARE(connection.scalar(QStringLiteral("SELECT count(*) FROM t")).toInt(), 1);
    }
}

// An empty name fails without an error text and without the open-error flag, so a caller has to
// look at the result of open() itself.
void TstQSqlSqlite::emptyNameIsRefusedSilently() {
    Connection connection;
    QVERIFY(!connection.open(QString()));
    QVERIFY(!connection.db().lastError().isValid());
    QVERIFY(!connection.db().isOpenError());
    QVERIFY(!connection.db().isOpen());
}

void TstQSqlSqlite::twoStatementsAreRefused() {
    Connection connection;
    QVERIFY(connection.open(containerUri(path(), QStringLiteral("pw"))));
    QSqlQuery query(connection.db());
    // SQLite compiles the first statement and hands back the rest of the text. The driver refuses
    // when something is left there, instead of silently dropping the second statement.
    QVERIFY(!query.prepare(QStringLiteral("CREATE TABLE a (x); CREATE TABLE b (x)")));
    QCOMPARE(query.lastError().driverText(),
             QStringLiteral("Unable to execute multiple statements at a time"));
    QCOMPARE(query.lastError().nativeErrorCode(), QStringLiteral("21"));
    // Only blanks follow the semicolon, so this passes. The table list afterwards holds just "a",
    // which also shows that the refused text ran nothing.
    QVERIFY(query.prepare(QStringLiteral("CREATE TABLE a (x);  ")));
    QVERIFY(query.exec());
    QCOMPARE(connection.driver()->tables(QSql::Tables), QStringList{QStringLiteral("a")});
}

void TstQSqlSqlite::notificationsCarryKind() {
    Connection connection;
    QVERIFY(connection.open(containerUri(path(), QStringLiteral("pw"))));
    QVERIFY(connection.exec(QStringLiteral("CREATE TABLE t (a)")));
    QVERIFY(connection.exec(QStringLiteral("CREATE TABLE other (a)")));
    QSQLiteDriver* driver = connection.driver();
    // Three spies watch the same changes: this signal carries table, kind and row id, the second
    // one table, source and row id, and the deprecated overload the table name alone.
    QSignalSpy kinds(driver, &QSQLiteDriver::sqliteNotification);
    QSignalSpy plain(driver,
                     qOverload<const QString&, QSqlDriver::NotificationSource, const QVariant&>(
                         &QSqlDriver::notification));
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    QSignalSpy nameOnly(driver, qOverload<const QString&>(&QSqlDriver::notification));
    QT_WARNING_POP
    QVERIFY(driver->subscribeToNotification(QStringLiteral("t")));

    // Inserting into an empty table gives row ids 1 to 4, equal to the values, and the expected
    // list below relies on that.
    QVERIFY(connection.exec(QStringLiteral("INSERT INTO t VALUES (1), (2), (3), (4)")));
    QVERIFY(connection.exec(QStringLiteral("INSERT INTO other VALUES (1)")));
    QVERIFY(connection.exec(QStringLiteral("UPDATE t SET a = 10 WHERE a = 1")));
    QVERIFY(connection.exec(QStringLiteral("DELETE FROM t WHERE a BETWEEN 2 AND 4")));
    QCOMPARE(kinds.count(), 0);  // queued to the driver's thread

    // Runs the event loop until 4 inserts, 1 update and 3 deletes have arrived. The insert into
    // the other table is not among the 8.
    QTRY_COMPARE(kinds.count(), 8);
    QList<QPair<int, qulonglong>> seen;
    for (const QList<QVariant>& signal : qAsConst(kinds)) {
        QCOMPARE(signal.at(0).toString(), QStringLiteral("t"));
        seen << qMakePair(int(signal.at(1).value<QSQLiteDriver::NotificationType>()),
                          signal.at(2).value<qulonglong>());
    }
    // Pairs of kind and row id in the order of the statements: 0 is an insert, 2 an update, 1 a
    // delete. The update turned the 1 into 10, outside the range 2 to 4, so row 1 is not deleted.
    const QList<QPair<int, qulonglong>> expected = {{0, 1}, {0, 2}, {0, 3}, {0, 4},
                                                    {2, 1}, {1, 2}, {1, 3}, {1, 4}};
    QCOMPARE(seen, expected);
    QCOMPARE(plain.count(), 8);
    // Entry 5 is the first delete, after four inserts and one update, and its row id is 2.
    QCOMPARE(plain.at(5).at(2), QVariant(qint64(2)));
    QCOMPARE(nameOnly.count(), 8);
}

void TstQSqlSqlite::unsubscribedTablesAreFilteredAtDelivery() {
    Connection connection;
    QVERIFY(connection.open(containerUri(path(), QStringLiteral("pw"))));
    QVERIFY(connection.exec(QStringLiteral("CREATE TABLE t (a)")));
    QVERIFY(connection.exec(QStringLiteral("CREATE TABLE u (a)")));
    QSQLiteDriver* driver = connection.driver();
    QSignalSpy kinds(driver, &QSQLiteDriver::sqliteNotification);
    QVERIFY(driver->subscribeToNotification(QStringLiteral("t")));
    QVERIFY(driver->subscribeToNotification(QStringLiteral("u")));

    QVERIFY(connection.exec(QStringLiteral("INSERT INTO t VALUES (1)")));
    QVERIFY(connection.exec(QStringLiteral("INSERT INTO u VALUES (1)")));
    // Unsubscribed while its change is still queued: dropped on delivery.
    QVERIFY(driver->unsubscribeFromNotification(QStringLiteral("t")));
    // The connection still reports changes because of the subscription to u, but t is no longer on
    // the list, so this one is not delivered either.
    QVERIFY(connection.exec(QStringLiteral("INSERT INTO t VALUES (2)")));
    QTRY_COMPARE(kinds.count(), 1);
    QCOMPARE(kinds.at(0).at(0).toString(), QStringLiteral("u"));

    QVERIFY(driver->unsubscribeFromNotification(QStringLiteral("u")));
    // The call returns the argument of the hook it replaces, so null means that none was left
    // after the last subscription ended. It also clears any hook, which is why it stands last.
    QVERIFY(sqlite3_update_hook(connection.handle(), nullptr, nullptr) == nullptr);
}

void TstQSqlSqlite::closeDropsSubscriptions() {
    Connection connection;
    QVERIFY(connection.open(containerUri(path(), QStringLiteral("pw"))));
    QVERIFY(connection.exec(QStringLiteral("CREATE TABLE t (a)")));
    QSQLiteDriver* driver = connection.driver();
    QVERIFY(driver->subscribeToNotification(QStringLiteral("t")));
    connection.db().close();
    QVERIFY(driver->subscribedToNotifications().isEmpty());

    QVERIFY(connection.open(containerUri(path(), QStringLiteral("pw"))));
    // The subscription list and the hook both belong to the old connection: the reopened one
    // starts without either, and a client has to subscribe again, as the next line does.
    QVERIFY(sqlite3_update_hook(connection.handle(), nullptr, nullptr) == nullptr);
    QVERIFY(driver->subscribeToNotification(QStringLiteral("t")));
    QCOMPARE(driver->subscribedToNotifications(), QStringList{QStringLiteral("t")});
}

// Closing takes the compiled statements away while the QSqlQuery objects live on. On the next
// exec() after a reopen the driver prepares the kept text again, and values are bound as usual.
void TstQSqlSqlite::queryPreparedBeforeCloseRunsAfterReopen() {
    makeContainer(QStringLiteral("pw"), 0);
    Connection connection;
    QVERIFY(connection.open(containerUri(path(), QStringLiteral("pw"))));

    // Held by a long-lived owner across a lock and reopen of the container.
    QSqlQuery insert(connection.db());
    QVERIFY(insert.prepare(QStringLiteral("INSERT INTO t VALUES (:a)")));
    QSqlQuery count(connection.db());
    QVERIFY(count.prepare(QStringLiteral("SELECT count(*), sum(a) FROM t")));
    insert.bindValue(QStringLiteral(":a"), 5);
    QVERIFY(insert.exec());

    connection.db().close();
    // The query has lost its statement as soon as the connection closes, not just when it is next
    // used.
    QVERIFY(insert.result()->handle().value<sqlite3_stmt*>() == nullptr);
    QVERIFY(connection.open(containerUri(path(), QStringLiteral("pw"))));

    insert.bindValue(QStringLiteral(":a"), 7);
    QVERIFY2(insert.exec(), qPrintable(insert.lastError().text()));
    QVERIFY(insert.result()->handle().value<sqlite3_stmt*>() != nullptr);
    // This query was prepared but never run before the close, so both cases are covered: run
    // before and not run before.
    QVERIFY2(count.exec(), qPrintable(count.lastError().text()));
    QVERIFY(count.next());
    // Two rows, 5 from before the close and 7 from after it, with a sum of 12.
    QCOMPARE(count.value(0).toInt(), 2);
    QCOMPARE(count.value(1).toInt(), 12);

    // Again after a second reopen, and on the statement prepared anew.
    connection.db().close();
    QVERIFY(connection.open(containerUri(path(), QStringLiteral("pw"))));
    insert.bindValue(QStringLiteral(":a"), 1);
    QVERIFY(insert.exec());
    QVERIFY(count.exec() && count.next());
    QCOMPARE(count.value(0).toInt(), 3);
}

void TstQSqlSqlite::repeatedNamedPlaceholderFailsAfterReopen() {
    makeContainer(QStringLiteral("pw"), 2);
    Connection connection;
    QVERIFY(connection.open(containerUri(path(), QStringLiteral("pw"))));
    QSqlQuery query(connection.db());
    QVERIFY(query.prepare(QStringLiteral("SELECT count(*) FROM t WHERE a = :v OR a + 1 = :v")));
    query.bindValue(QStringLiteral(":v"), 2);
    QVERIFY(query.exec() && query.next());
    // With rows 1 and 2 and the value 2, row 2 matches the first condition and row 1 the second,
    // as 1 + 1 = 2.
    QCOMPARE(query.value(0).toInt(), 2);

    // Prepared again from the text as written, ":v" is one parameter, but two values are bound.
    connection.db().close();
    QVERIFY(connection.open(containerUri(path(), QStringLiteral("pw"))));
    QVERIFY(!query.exec());
    QCOMPARE(query.lastError().driverText(), QStringLiteral("Parameter count mismatch"));
}

void TstQSqlSqlite::closedDriverRefusesWork() {
    makeContainer(QStringLiteral("pw"), 1);
    Connection connection;
    QVERIFY(connection.open(containerUri(path(), QStringLiteral("pw"))));
    QSqlQuery prepared(connection.db());
    QVERIFY(prepared.prepare(QStringLiteral("SELECT a FROM t")));
    QSqlQuery inserted(connection.db());
    // This query has run, so it had a row id and a count of changed rows; after the close both
    // must read as unknown instead of being asked from a connection that is gone.
    QVERIFY(inserted.exec(QStringLiteral("INSERT INTO t VALUES (2)")));
    connection.db().close();

    // Without a connection nothing is prepared again, and nothing reaches SQLite.
    QVERIFY(!prepared.exec());
    QCOMPARE(prepared.lastError().databaseText(), QStringLiteral("No query"));
    QVERIFY(!inserted.lastInsertId().isValid());
    QCOMPARE(inserted.numRowsAffected(), -1);
    QVERIFY(!connection.driver()->beginTransaction());
}

QTEST_GUILESS_MAIN(TstQSqlSqlite)
#include "tst_qsql_sqlite.moc"
