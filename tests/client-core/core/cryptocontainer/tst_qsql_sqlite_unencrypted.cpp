// The plain SQLite driver on real database files, and what it shares with the container's
// driver (connect options, types, errors, notifications).

#include <QDateTime>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlIndex>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlResult>
#include <QTemporaryDir>
#include <QTime>
#include <QUuid>
#include <QtTest>

#include "core/cryptocontainer/qsql_sqlite_base_p.h"
#include "core/cryptocontainer/qsql_sqlite_unencrypted.h"

// Lets the enum travel in a QVariant, which the spies on notification() need to hand it back.
Q_DECLARE_METATYPE(QSqlDriver::NotificationSource)

namespace {

// One named connection through a new plain driver; closed and removed on destruction.
class Connection {
public:
    // Opens at once and keeps the outcome in opened_ instead of failing, so that a test may expect
    // the open to fail. The random name keeps two connections in one test apart.
    explicit Connection(const QString& path, const QString& options = QString())
        : name_(QUuid::createUuid().toString()) {
        // addDatabase takes ownership of the driver, so it is not kept or deleted here.
        QSqlDatabase db = QSqlDatabase::addDatabase(new nuvaro::QSQLiteDriver(nullptr), name_);
        db.setDatabaseName(path);
        db.setConnectOptions(options);
        opened_ = db.open();
    }
    ~Connection() {
        {
            // Confined to a block, because removeDatabase warns about a connection in use while a
            // QSqlDatabase copy still exists.
            QSqlDatabase db = QSqlDatabase::database(name_, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(name_);
    }

    bool opened() const { return opened_; }
    // The false stops Qt from opening a closed connection on access; tests that close it count on
    // it staying closed.
    QSqlDatabase db() const { return QSqlDatabase::database(name_, false); }
    // The cast is right because the constructor registers exactly this driver type under the name.
    nuvaro::QSQLiteDriver* driver() const {
        return static_cast<nuvaro::QSQLiteDriver*>(db().driver());
    }
    // This driver gives out a typed sqlite3 pointer, unlike the container's, which uses a void
    // pointer. After a close or a failed open the result is null.
    sqlite3* handle() const { return driver()->handle().value<sqlite3*>(); }

    // Prints the statement and its error, as a bare QVERIFY on the result would show neither.
    bool exec(const QString& sql) const {
        QSqlQuery query(db());
        const bool ok = query.exec(sql);
        if (!ok) {
            qWarning() << sql << query.lastError().text();
        }
        return ok;
    }
    // Gives an invalid value when the query fails as well as when it has no rows; toInt() makes 0
    // of both.
    QVariant scalar(const QString& sql) const {
        QSqlQuery query(db());
        if (!query.exec(sql) || !query.next()) {
            return QVariant();
        }
        return query.value(0);
    }

private:
    QString name_;
    bool opened_ = false;
};

}  // namespace

// Covers the code both drivers share, reached here through the plain one: option parsing, binding
// and reading of values, schema queries, transactions and notifications. Each test and each data
// row works on database files in a fresh directory.
class TstQSqlSqliteUnencrypted : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void connectOptions_data();
    void connectOptions();
    void openAppliesOptions_data();
    void openAppliesOptions();
    void openFailure();
    void adoptsOpenConnection();

    void prepareChecksTrailingText_data();
    void prepareChecksTrailingText();
    void parameterCountMismatch();
    void stepErrorCarriesResetCode();
    void queryPreparedBeforeCloseIsNotPreparedAgain();

    void bindStorageClass_data();
    void bindStorageClass();
    void blobAndTextDoNotCompareEqual();
    void readsByStorageClass_data();
    void readsByStorageClass();
    void namedPlaceholdersBecomePositional();
    void lastInsertId();
    void resultRecordColumns();

    void tableRecordAndPrimaryIndex();
    void tables();
    void escapeIdentifier_data();
    void escapeIdentifier();
    void transactions();

    void notifications();
    void subscriptionMisuse();
    void closeDropsSubscriptions();

private:
    QString path(const QString& name) const { return dir_->filePath(name); }
    // Set anew by init(), which at the same time deletes the files of the test before.
    std::unique_ptr<QTemporaryDir> dir_;
};

// Registered once for the whole run, before a spy needs to look the type up by name.
void TstQSqlSqliteUnencrypted::initTestCase() {
    qRegisterMetaType<QSqlDriver::NotificationSource>();
}

void TstQSqlSqliteUnencrypted::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

void TstQSqlSqliteUnencrypted::connectOptions_data() {
    QTest::addColumn<QString>("options");
    QTest::addColumn<int>("plainFlags");
    QTest::addColumn<int>("containerFlags");
    QTest::addColumn<int>("busyTimeout");
    QTest::addColumn<bool>("sharedCache");

    // The numbers are SQLite's open flags: 0x1 read-only, 0x2 read-write, 0x4 create, 0x40 URI and
    // 0x10000 full mutex. Without options that is 0x2 + 0x4 = 0x6, and the container's driver adds
    // 0x10000.
    QTest::newRow("none") << QString() << 0x6 << 0x10006 << 5000 << false;
    QTest::newRow("container's options")
        << QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_OPEN_READWRITE;QSQLITE_OPEN_CREATE") << 0x46
        << 0x10046 << 5000 << false;
    // Leaving out the create option changes nothing: read-write brings create along, so 0x40 + 0x6
    // = 0x46 as in the row before.
    QTest::newRow("uri, readwrite") << QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_OPEN_READWRITE")
                                    << 0x46 << 0x10046 << 5000 << false;
    QTest::newRow("readonly") << QStringLiteral("QSQLITE_OPEN_READONLY") << 0x1 << 0x10001 << 5000
                              << false;
    // Parts are trimmed and empty ones skipped. Read-only takes the place of read-write and
    // create, which gives 0x1 + 0x40 = 0x41.
    QTest::newRow("readonly, uri, blanks, empty parts")
        << QStringLiteral(" QSQLITE_OPEN_READONLY ;; QSQLITE_OPEN_URI;") << 0x41 << 0x10041 << 5000
        << false;
    QTest::newRow("timeout with blanks")
        << QStringLiteral("QSQLITE_BUSY_TIMEOUT = 250 ") << 0x6 << 0x10006 << 250 << false;
    // A number with trailing letters is refused as a whole and not read as 25, so the default
    // stays.
    QTest::newRow("timeout not a number")
        << QStringLiteral("QSQLITE_BUSY_TIMEOUT=25x") << 0x6 << 0x10006 << 5000 << false;
    QTest::newRow("timeout without =")
        << QStringLiteral("QSQLITE_BUSY_TIMEOUT 250") << 0x6 << 0x10006 << 5000 << false;
    // Option names are matched with their case. Unknown parts are passed over without an error, so
    // a misspelt option has no effect.
    QTest::newRow("lower case ignored")
        << QStringLiteral("qsqlite_open_readonly;qsqlite_busy_timeout=250;qsqlite_open_uri") << 0x6
        << 0x10006 << 5000 << false;
    // A timeout of 0 is a value of its own and does not fall back to 5000. Shared cache is
    // reported separately and leaves the open flags as they are.
    QTest::newRow("shared cache") << QStringLiteral(
                                         "QSQLITE_ENABLE_SHARED_CACHE;QSQLITE_BUSY_TIMEOUT=0")
                                  << 0x6 << 0x10006 << 0 << true;
}

void TstQSqlSqliteUnencrypted::connectOptions() {
    QFETCH(QString, options);
    QFETCH(int, plainFlags);
    QFETCH(int, containerFlags);
    QFETCH(int, busyTimeout);
    QFETCH(bool, sharedCache);

    using namespace nuvaro::sqlitedriver;
    // One parse serves both drivers; they differ only in the threading argument given to
    // openFlags, which adds the full mutex flag for Serialized.
    const ConnectOptions parsed = parseConnectOptions(options);
    QCOMPARE(openFlags(parsed, Threading::LibraryDefault), plainFlags);
    QCOMPARE(openFlags(parsed, Threading::Serialized), containerFlags);
    QCOMPARE(parsed.busyTimeout, busyTimeout);
    QCOMPARE(parsed.sharedCache, sharedCache);
}

// The parsing itself is checked in connectOptions; these rows check that the result reaches a real
// connection.
void TstQSqlSqliteUnencrypted::openAppliesOptions_data() {
    QTest::addColumn<QString>("options");
    QTest::addColumn<int>("busyTimeout");

    QTest::newRow("defaults") << QString() << 5000;
    QTest::newRow("timeout 250") << QStringLiteral("QSQLITE_BUSY_TIMEOUT = 250 ") << 250;
    QTest::newRow("timeout unparsable") << QStringLiteral("QSQLITE_BUSY_TIMEOUT=x") << 5000;
}

void TstQSqlSqliteUnencrypted::openAppliesOptions() {
    QFETCH(QString, options);
    QFETCH(int, busyTimeout);

    // Read-write with create: a missing file comes into being.
    const QString file = path(QStringLiteral("db.sqlite"));
    Connection connection(file, options);
    QVERIFY(connection.opened());
    QVERIFY(QFile::exists(file));
    // Read back from SQLite, so this is the value in force and not the one that was parsed.
    QCOMPARE(connection.scalar(QStringLiteral("PRAGMA busy_timeout")).toInt(), busyTimeout);
    QCOMPARE(connection.scalar(QStringLiteral("PRAGMA foreign_keys")).toInt(), 1);
    QVERIFY(connection.exec(QStringLiteral("CREATE TABLE t (a)")));

    // Cascades work, since they depend on foreign keys being on.
    QVERIFY(connection.exec(QStringLiteral("CREATE TABLE p (id INTEGER PRIMARY KEY)")));
    QVERIFY(connection.exec(
        QStringLiteral("CREATE TABLE c (pid INTEGER REFERENCES p(id) ON DELETE CASCADE)")));
    QVERIFY(connection.exec(QStringLiteral("INSERT INTO p VALUES (1)")));
    QVERIFY(connection.exec(QStringLiteral("INSERT INTO c VALUES (1)")));
    QVERIFY(connection.exec(QStringLiteral("DELETE FROM p")));
    // Deleting the parent row took the child with it, 1 row down to 0. With foreign keys off the
    // child would have stayed.
    QCOMPARE(connection.scalar(QStringLiteral("SELECT count(*) FROM c")).toInt(), 0);
}

void TstQSqlSqliteUnencrypted::openFailure() {
    // Read-only does not create: the file is missing.
    {
        // Read-only drops the create flag, so SQLite has nothing to open.
        Connection connection(path(QStringLiteral("missing.sqlite")),
                              QStringLiteral("QSQLITE_OPEN_READONLY"));
        QVERIFY(!connection.opened());
        QVERIFY(!connection.db().isOpen());
        QVERIFY(connection.db().isOpenError());
        const QSqlError error = connection.db().lastError();
        QCOMPARE(error.driverText(), QStringLiteral("Error opening database"));
        QCOMPARE(error.type(), QSqlError::ConnectionError);
        // The plain driver reports -1 for a failed open, whereas the container's driver passes on
        // SQLite's code.
        QCOMPARE(error.nativeErrorCode(), QStringLiteral("-1"));
        QVERIFY(!error.databaseText().isEmpty());
        QVERIFY(connection.handle() == nullptr);
        // The failed attempt must not leave an empty database file behind, since a later open
        // would find that and succeed.
        QVERIFY(!QFile::exists(path(QStringLiteral("missing.sqlite"))));
    }

    // Read-only on an existing file opens, and writes are refused.
    const QString file = path(QStringLiteral("ro.sqlite"));
    {
        // The block closes the writer, so the table is in the file before the read-only connection
        // looks at it.
        Connection writer(file);
        QVERIFY(writer.exec(QStringLiteral("CREATE TABLE t (a)")));
    }
    Connection reader(file, QStringLiteral("QSQLITE_OPEN_READONLY"));
    QVERIFY(reader.opened());
    QSqlQuery query(reader.db());
    // The open itself gives no error; a read-only connection shows itself only when a statement
    // writes.
    QVERIFY(!query.exec(QStringLiteral("INSERT INTO t VALUES (1)")));
    QCOMPARE(query.lastError().nativeErrorCode(), QString::number(SQLITE_READONLY));
}

void TstQSqlSqliteUnencrypted::adoptsOpenConnection() {
    sqlite3* raw = nullptr;
    QCOMPARE(sqlite3_open_v2(path(QStringLiteral("adopted.sqlite")).toUtf8().constData(), &raw,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
             SQLITE_OK);
    const QString name = QStringLiteral("adopted");
    {
        // A driver built around an existing handle counts as open from the start, without open()
        // being called or a database name being set.
        auto* driver = new nuvaro::QSQLiteDriver(raw, nullptr);
        QVERIFY(driver->isOpen());
        QVERIFY(!driver->isOpenError());
        QCOMPARE(driver->handle().value<sqlite3*>(), raw);
        // QVariant's value() for a pointer type goes by the registered type, so callers that ask
        // for a sqlite3 pointer depend on exactly this name.
        QCOMPARE(QByteArray(driver->handle().typeName()), QByteArray("sqlite3*"));
        // Database and query stay inside the block, so that no copy is left when the connection is
        // removed below.
        QSqlDatabase db = QSqlDatabase::addDatabase(driver, name);
        QSqlQuery query(db);
        QVERIFY(query.exec(QStringLiteral("SELECT 7")));
        QVERIFY(query.next());
        QCOMPARE(query.value(0).toInt(), 7);
    }
    QSqlDatabase::removeDatabase(name);
}

// What counts is the text after the first statement: blanks and line breaks are fine, anything
// else there is refused.
void TstQSqlSqliteUnencrypted::prepareChecksTrailingText_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("one statement") << QStringLiteral("SELECT 1") << true;
    QTest::newRow("semicolon and blanks") << QStringLiteral("SELECT 1;  \n\t") << true;
    QTest::newRow("two statements") << QStringLiteral("SELECT 1; SELECT 2") << false;
    QTest::newRow("two statements, no blank") << QStringLiteral("SELECT 1;SELECT 2;") << false;
}

void TstQSqlSqliteUnencrypted::prepareChecksTrailingText() {
    QFETCH(QString, sql);
    QFETCH(bool, accepted);

    Connection connection(path(QStringLiteral("db.sqlite")));
    QVERIFY(connection.opened());
    QSqlQuery query(connection.db());
    QCOMPARE(query.prepare(sql), accepted);
    if (!accepted) {
        QCOMPARE(query.lastError().driverText(),
                 QStringLiteral("Unable to execute multiple statements at a time"));
        QCOMPARE(query.lastError().nativeErrorCode(), QStringLiteral("21"));
        QCOMPARE(query.lastError().type(), QSqlError::StatementError);
        // The first statement was valid and SQLite had compiled it, yet none may be left in the
        // query, or a later exec() could run half of the text.
        QVERIFY(query.result()->handle().value<sqlite3_stmt*>() == nullptr);
    }

    QSqlQuery broken(connection.db());
    // A syntax error is told apart from the refusal above by its driver text and carries SQLite's
    // general error code.
    QVERIFY(!broken.prepare(QStringLiteral("SELEC 1")));
    QCOMPARE(broken.lastError().driverText(), QStringLiteral("Unable to execute statement"));
    QCOMPARE(broken.lastError().nativeErrorCode(), QString::number(SQLITE_ERROR));
    QVERIFY(broken.lastError().databaseText().contains(QStringLiteral("syntax error")));
}

void TstQSqlSqliteUnencrypted::parameterCountMismatch() {
    Connection connection(path(QStringLiteral("db.sqlite")));
    QVERIFY(connection.exec(QStringLiteral("CREATE TABLE t (a, b)")));
    QSqlQuery query(connection.db());
    QVERIFY(query.prepare(QStringLiteral("INSERT INTO t VALUES (?, 1)")));
    query.addBindValue(1);
    query.addBindValue(2);
    // One placeholder and two values do not match, so the driver refuses before the statement
    // runs. SQLite is not asked, hence the empty native code, and the table stays empty.
    QVERIFY(!query.exec());
    QCOMPARE(query.lastError().driverText(), QStringLiteral("Parameter count mismatch"));
    QCOMPARE(query.lastError().type(), QSqlError::StatementError);
    QVERIFY(query.lastError().nativeErrorCode().isEmpty());
    QCOMPARE(connection.scalar(QStringLiteral("SELECT count(*) FROM t")).toInt(), 0);
}

void TstQSqlSqliteUnencrypted::stepErrorCarriesResetCode() {
    Connection connection(path(QStringLiteral("db.sqlite")));
    QVERIFY(connection.exec(QStringLiteral("CREATE TABLE t (a UNIQUE)")));
    QVERIFY(connection.exec(QStringLiteral("INSERT INTO t VALUES (1)")));
    QSqlQuery query(connection.db());
    QVERIFY(!query.exec(QStringLiteral("INSERT INTO t VALUES (1)")));
    QCOMPARE(query.lastError().driverText(), QStringLiteral("Unable to fetch row"));
    // An error while stepping is filed as a connection error, not as a statement error like the
    // failures during prepare.
    QCOMPARE(query.lastError().type(), QSqlError::ConnectionError);
    // This is the plain constraint code; which constraint was broken can be seen from the text,
    // checked next.
    QCOMPARE(query.lastError().nativeErrorCode(), QString::number(SQLITE_CONSTRAINT));
    QVERIFY(query.lastError().databaseText().contains(QStringLiteral("UNIQUE")));
    QVERIFY(!query.isActive());

    // The statement was reset: the same query runs again with another value.
    QVERIFY(query.prepare(QStringLiteral("INSERT INTO t VALUES (?)")));
    query.addBindValue(1);
    QVERIFY(!query.exec());
    // Only the value changes, from the duplicate 1 to 2. If the failed run had left the statement
    // unreset, binding again would be an error.
    query.bindValue(0, 2);
    QVERIFY(query.exec());
}

void TstQSqlSqliteUnencrypted::queryPreparedBeforeCloseIsNotPreparedAgain() {
    Connection connection(path(QStringLiteral("db.sqlite")));
    QVERIFY(connection.exec(QStringLiteral("CREATE TABLE t (a)")));
    QSqlQuery query(connection.db());
    QVERIFY(query.prepare(QStringLiteral("SELECT count(*) FROM t")));
    connection.db().close();
    // Each db() call returns a handle to the same named connection, so this reopens the one the
    // query belongs to.
    QVERIFY(connection.db().open());
    // Only the container's driver prepares lost statements again.
    QVERIFY(!query.exec());
    QCOMPARE(query.lastError().driverText(), QStringLiteral("Unable to fetch row"));
    QCOMPARE(query.lastError().databaseText(), QStringLiteral("No query"));
}

// Each row gives a bound value, the storage class SQLite should report for it, and the value
// expected when it is read back. The last two can differ from what was bound.
void TstQSqlSqliteUnencrypted::bindStorageClass_data() {
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("storageClass");
    QTest::addColumn<QVariant>("stored");

    // The type of a null is not stored: an integer null goes in and a string null comes out, as
    // for any NULL that is read.
    QTest::newRow("null") << QVariant(QVariant::Int) << "null" << QVariant(QVariant::String);
    QTest::newRow("null string") << QVariant(QString()) << "null" << QVariant(QVariant::String);
    QTest::newRow("bool") << QVariant(true) << "integer" << QVariant(qint64(1));
    QTest::newRow("int") << QVariant(-7) << "integer" << QVariant(qint64(-7));
    // 4000000000 is more than 2147483647, the largest signed 32-bit number. Bound as 32 bits it
    // would come back as -294967296, so it has to go in as 64 bits.
    QTest::newRow("uint") << QVariant(4000000000u) << "integer" << QVariant(qint64(4000000000LL));
    QTest::newRow("qint64") << QVariant(qint64(1) << 40) << "integer" << QVariant(qint64(1) << 40);
    QTest::newRow("double") << QVariant(2.5) << "real" << QVariant(2.5);
    QTest::newRow("string") << QVariant(QStringLiteral("h\u00e9llo")) << "text"
                            << QVariant(QStringLiteral("h\u00e9llo"));
    // An empty string is not a null string: it is stored as text of length 0, while the null
    // string above becomes NULL.
    QTest::newRow("empty string") << QVariant(QStringLiteral("")) << "text"
                                  << QVariant(QStringLiteral(""));
    // The leading zero byte shows that the length is passed along; treated as a C string the value
    // would be empty.
    QTest::newRow("bytes") << QVariant(QByteArray("\x00\x01\xff", 3)) << "blob"
                           << QVariant(QByteArray("\x00\x01\xff", 3));
    // Written with milliseconds padded to three digits, 7 as .007, so that texts of this form sort
    // in time order.
    QTest::newRow("date-time") << QVariant(QDateTime(QDate(2024, 2, 29), QTime(13, 5, 9, 7)))
                               << "text" << QVariant(QStringLiteral("2024-02-29T13:05:09.007"));
    QTest::newRow("time") << QVariant(QTime(1, 2, 3, 4)) << "text"
                          << QVariant(QStringLiteral("01:02:03.004"));
    // Unsigned 64-bit travels as its decimal text; an integer column's affinity stores it.
    QTest::newRow("quint64 in text form") << QVariant(quint64(1234567890123ULL)) << "text"
                                          << QVariant(QStringLiteral("1234567890123"));
}

void TstQSqlSqliteUnencrypted::bindStorageClass() {
    QFETCH(QVariant, value);
    QFETCH(QString, storageClass);
    QFETCH(QVariant, stored);

    Connection connection(path(QStringLiteral("db.sqlite")));
    // The column has no declared type, so SQLite converts nothing by affinity and typeof shows how
    // the value was really bound.
    QVERIFY(connection.exec(QStringLiteral("CREATE TABLE t (v)")));
    QSqlQuery insert(connection.db());
    QVERIFY(insert.prepare(QStringLiteral("INSERT INTO t VALUES (?)")));
    insert.addBindValue(value);
    QVERIFY2(insert.exec(), qPrintable(insert.lastError().text()));

    QSqlQuery select(connection.db());
    QVERIFY(select.exec(QStringLiteral("SELECT typeof(v), v FROM t")));
    QVERIFY(select.next());
    QCOMPARE(select.value(0).toString(), storageClass);
    // Type and null state are compared on their own, since comparing two QVariants may convert
    // first and call the text "1" and the number 1 equal.
    QCOMPARE(select.value(1).userType(), stored.userType());
    QCOMPARE(select.value(1).isNull(), stored.isNull());
    QCOMPARE(select.value(1), stored);
}

void TstQSqlSqliteUnencrypted::blobAndTextDoNotCompareEqual() {
    Connection connection(path(QStringLiteral("db.sqlite")));
    // Text affinity turns numbers into text but leaves blobs alone, so the bytes stay a blob even
    // in a TEXT column.
    QVERIFY(connection.exec(QStringLiteral("CREATE TABLE t (v TEXT)")));
    QSqlQuery insert(connection.db());
    QVERIFY(insert.prepare(QStringLiteral("INSERT INTO t VALUES (?)")));
    insert.addBindValue(QByteArray("abc"));
    QVERIFY(insert.exec());

    // Bound the same way, the bytes are found; as a string they are not.
    QSqlQuery lookup(connection.db());
    QVERIFY(lookup.prepare(QStringLiteral("SELECT count(*) FROM t WHERE v = ?")));
    lookup.addBindValue(QByteArray("abc"));
    QVERIFY(lookup.exec() && lookup.next());
    QCOMPARE(lookup.value(0).toInt(), 1);
    // Same statement, same three characters, other storage class: SQLite never treats text and
    // blob as equal, so the count goes from 1 to 0. Writers and readers of a column have to bind
    // the same type.
    lookup.bindValue(0, QStringLiteral("abc"));
    QVERIFY(lookup.exec() && lookup.next());
    QCOMPARE(lookup.value(0).toInt(), 0);
}

// The policy matters only for floating-point columns: 2.75 stays as it is or loses its fraction
// and becomes 2, as an int or a 64-bit integer.
void TstQSqlSqliteUnencrypted::readsByStorageClass_data() {
    QTest::addColumn<int>("policy");
    QTest::addColumn<QVariant>("real");

    QTest::newRow("low precision double") << int(QSql::LowPrecisionDouble) << QVariant(2.75);
    QTest::newRow("low precision int32") << int(QSql::LowPrecisionInt32) << QVariant(2);
    QTest::newRow("low precision int64") << int(QSql::LowPrecisionInt64) << QVariant(qint64(2));
}

void TstQSqlSqliteUnencrypted::readsByStorageClass() {
    QFETCH(int, policy);
    QFETCH(QVariant, real);

    Connection connection(path(QStringLiteral("db.sqlite")));
    QSqlQuery query(connection.db());
    // Set before the query runs, so that it holds for the row fetched below.
    query.setNumericalPrecisionPolicy(QSql::NumericalPrecisionPolicy(policy));
    QVERIFY(query.exec(QStringLiteral("SELECT 2.75, NULL, 5, x'0102', 'text'")));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).userType(), real.userType());
    QCOMPARE(query.value(0), real);
    QVERIFY(query.value(1).isNull());
    QCOMPARE(query.value(1).userType(), int(QMetaType::QString));
    // Integers come out as 64-bit whatever the policy, even where the floating-point value is cut
    // to 32 bits.
    QCOMPARE(query.value(2), QVariant(qint64(5)));
    QCOMPARE(query.value(3), QVariant(QByteArray("\x01\x02")));
    QCOMPARE(query.value(4), QVariant(QStringLiteral("text")));
    QVERIFY(!query.next());
    // SQLite finds rows one step at a time and does not know their number, so the size is unknown
    // even after the last row.
    QCOMPARE(query.size(), -1);
}

void TstQSqlSqliteUnencrypted::namedPlaceholdersBecomePositional() {
    Connection connection(path(QStringLiteral("db.sqlite")));
    QVERIFY(connection.exec(QStringLiteral("CREATE TABLE t (a, b)")));
    QSqlQuery insert(connection.db());
    // The names are in the opposite order to the columns, so column a receives :b = 2 and column b
    // receives :a = 1. That makes 2 * 10 + 1 = 21; binding in call order would give 12.
    QVERIFY(insert.prepare(QStringLiteral("INSERT INTO t VALUES (:b, :a)")));
    insert.bindValue(QStringLiteral(":a"), 1);
    insert.bindValue(QStringLiteral(":b"), 2);
    QVERIFY(insert.exec());
    QCOMPARE(connection.scalar(QStringLiteral("SELECT a * 10 + b FROM t")).toInt(), 21);

    // A name used twice is two positional parameters of its own.
    QSqlQuery twice(connection.db());
    QVERIFY(twice.prepare(QStringLiteral("SELECT count(*) FROM t WHERE a = :v OR b = :v")));
    // One call fills both places. The row has a = 2 and b = 1, so the second condition matches and
    // the count is 1. In the container's driver this stops working after a reopen.
    twice.bindValue(QStringLiteral(":v"), 1);
    QVERIFY2(twice.exec(), qPrintable(twice.lastError().text()));
    QVERIFY(twice.next());
    QCOMPARE(twice.value(0).toInt(), 1);
}

void TstQSqlSqliteUnencrypted::lastInsertId() {
    Connection connection(path(QStringLiteral("db.sqlite")));
    QVERIFY(connection.exec(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, a)")));
    QSqlQuery query(connection.db());
    QVERIFY(query.exec(QStringLiteral("INSERT INTO t (id, a) VALUES (41, 'x')")));
    QCOMPARE(query.lastInsertId(), QVariant(qint64(41)));
    QCOMPARE(query.numRowsAffected(), 1);

    // Row id 0 reads as "no id".
    QSqlQuery zero(connection.db());
    // SQLite also returns 0 when a connection has inserted nothing, so a real row with id 0 cannot
    // be told from that and gives an invalid value.
    QVERIFY(zero.exec(QStringLiteral("INSERT INTO t (id, a) VALUES (0, 'y')")));
    QVERIFY(!zero.lastInsertId().isValid());

    QVERIFY(query.exec(QStringLiteral("UPDATE t SET a = 'z'")));
    // The update has no condition and touches both rows, 41 and 0.
    QCOMPARE(query.numRowsAffected(), 2);
}

void TstQSqlSqliteUnencrypted::resultRecordColumns() {
    Connection connection(path(QStringLiteral("db.sqlite")));
    QVERIFY(connection.exec(QStringLiteral("CREATE TABLE t (n INTEGER, s VARCHAR(3), b BLOB)")));
    QSqlQuery query(connection.db());
    // The table is empty, so the types below can come only from the declarations of the columns,
    // not from values.
    QVERIFY(query.exec(QStringLiteral("SELECT n AS \"quoted\", s, b, 1.5 FROM t")));
    QVERIFY(query.isSelect());
    const QSqlRecord record = query.record();
    QCOMPARE(record.count(), 4);
    // The alias is reported without the quotes it has in the SQL.
    QCOMPARE(record.fieldName(0), QStringLiteral("quoted"));
    QCOMPARE(record.field(0).type(), QVariant::Int);
    QCOMPARE(record.field(1).type(), QVariant::String);
    QCOMPARE(record.field(2).type(), QVariant::ByteArray);
    // No declared type and no row: unknown.
    QCOMPARE(record.field(3).type(), QVariant::Invalid);

    QSqlQuery write(connection.db());
    QVERIFY(write.exec(QStringLiteral("INSERT INTO t VALUES (1, 'a', x'00')")));
    // A statement without result columns is no select, and its record is empty rather than holding
    // the columns of the table.
    QVERIFY(!write.isSelect());
    QVERIFY(write.record().isEmpty());
}

void TstQSqlSqliteUnencrypted::tableRecordAndPrimaryIndex() {
    Connection connection(path(QStringLiteral("db.sqlite")));
    // INTEGER PRIMARY KEY makes the column an alias of the row id, which SQLite fills by itself.
    // The INT in the second table does not, so only the first key counts as an auto value.
    QVERIFY(connection.exec(QStringLiteral(
        "CREATE TABLE generated (id INTEGER PRIMARY KEY, name TEXT NOT NULL DEFAULT 'n', "
        "flag BOOL, amount NUMERIC(10,2))")));
    QVERIFY(connection.exec(QStringLiteral("CREATE TABLE plain (id INT PRIMARY KEY, data BLOB)")));
    QSqlDriver* driver = connection.driver();

    const QSqlRecord record = driver->record(QStringLiteral("generated"));
    QCOMPARE(record.count(), 4);
    QCOMPARE(record.field(0).name(), QStringLiteral("id"));
    QVERIFY(record.field(0).isAutoValue());
    QCOMPARE(record.field(1).requiredStatus(), QSqlField::Required);
    // The default is the SQL text of the expression, including its single quotes, and not the bare
    // value n.
    QCOMPARE(record.field(1).defaultValue().toString(), QStringLiteral("'n'"));
    QCOMPARE(record.field(2).type(), QVariant::Bool);
    // The precision in brackets does not get in the way: NUMERIC(10,2) is still recognised and
    // read as a double.
    QCOMPARE(record.field(3).type(), QVariant::Double);

    const QSqlIndex plainIndex = driver->primaryIndex(QStringLiteral("plain"));
    QCOMPARE(plainIndex.count(), 1);
    QCOMPARE(plainIndex.field(0).name(), QStringLiteral("id"));
    QCOMPARE(plainIndex.field(0).type(), QVariant::Int);
    QVERIFY(!plainIndex.field(0).isAutoValue());

    // Schema prefix and a quoted name.
    QCOMPARE(driver->record(QStringLiteral("main.plain")).count(), 2);
    // Quotes around a table name are taken off before the lookup; left in, they would be searched
    // for as part of the name.
    QCOMPARE(driver->primaryIndex(QStringLiteral("\"generated\"")).count(), 1);
    QVERIFY(driver->record(QStringLiteral("missing")).isEmpty());

    connection.db().close();
    // The driver pointer outlives the close, as the connection is still registered. With no
    // database behind it the lookups return empty results.
    QVERIFY(driver->record(QStringLiteral("plain")).isEmpty());
    QVERIFY(driver->primaryIndex(QStringLiteral("plain")).isEmpty());
}

void TstQSqlSqliteUnencrypted::tables() {
    Connection connection(path(QStringLiteral("db.sqlite")));
    QVERIFY(connection.exec(QStringLiteral("CREATE TABLE b (x)")));
    QVERIFY(connection.exec(QStringLiteral("CREATE TABLE a (x)")));
    QVERIFY(connection.exec(QStringLiteral("CREATE VIEW v AS SELECT x FROM a")));
    QVERIFY(connection.exec(QStringLiteral("CREATE TEMP TABLE tmp (x)")));
    QSqlDriver* driver = connection.driver();

    // Names come in the order of creation, b before a, and not sorted; temporary tables follow
    // those of the main database.
    QCOMPARE(driver->tables(QSql::Tables), (QStringList{"b", "a", "tmp"}));
    QCOMPARE(driver->tables(QSql::Views), (QStringList{"v"}));
    // Here tables and views are mixed in creation order, and the schema table is added at the end.
    QCOMPARE(driver->tables(QSql::AllTables), (QStringList{"b", "a", "v", "tmp", "sqlite_master"}));
    QCOMPARE(driver->tables(QSql::SystemTables), (QStringList{"sqlite_master"}));
}

void TstQSqlSqliteUnencrypted::escapeIdentifier_data() {
    QTest::addColumn<QString>("identifier");
    QTest::addColumn<QString>("escaped");

    QTest::newRow("plain") << "name"
                           << "\"name\"";
    // The dot separates schema and name, and each part gets its own quotes. Quoted as one piece it
    // would name a table with a dot in it.
    QTest::newRow("schema") << "main.name"
                            << "\"main\".\"name\"";
    // A quote inside the name is doubled, which is how SQL writes it within a quoted identifier.
    QTest::newRow("inner quote") << "na\"me"
                                 << "\"na\"\"me\"";
    QTest::newRow("already quoted") << "\"name\""
                                    << "\"name\"";
    // A quote at either end is enough for the text to be left untouched, even without its partner,
    // so this function does not repair such names.
    QTest::newRow("begins with quote") << "\"name"
                                       << "\"name";
    QTest::newRow("ends with quote") << "name\""
                                     << "name\"";
    QTest::newRow("empty") << ""
                           << "";
}

void TstQSqlSqliteUnencrypted::escapeIdentifier() {
    QFETCH(QString, identifier);
    QFETCH(QString, escaped);
    // Escaping is pure text work, so a driver without an open database will do. Table and field
    // names are treated alike.
    nuvaro::QSQLiteDriver driver;
    QCOMPARE(driver.escapeIdentifier(identifier, QSqlDriver::TableName), escaped);
    QCOMPARE(driver.escapeIdentifier(identifier, QSqlDriver::FieldName), escaped);
}

void TstQSqlSqliteUnencrypted::transactions() {
    Connection connection(path(QStringLiteral("db.sqlite")));
    QVERIFY(connection.exec(QStringLiteral("CREATE TABLE t (a)")));
    QSqlDatabase db = connection.db();

    QVERIFY(db.transaction());
    QVERIFY(connection.exec(QStringLiteral("INSERT INTO t VALUES (1)")));
    QVERIFY(db.rollback());
    QCOMPARE(connection.scalar(QStringLiteral("SELECT count(*) FROM t")).toInt(), 0);

    QVERIFY(db.transaction());
    // SQLite does not nest transactions. The refused second begin leaves the first one open, which
    // is why the commit below succeeds.
    QVERIFY(!db.transaction());
    QCOMPARE(db.lastError().driverText(), QStringLiteral("Unable to begin transaction"));
    QCOMPARE(db.lastError().type(), QSqlError::TransactionError);
    QVERIFY(db.lastError().databaseText().contains(QStringLiteral("within a transaction")));
    QVERIFY(db.commit());

    // Nothing is open any more, so commit and rollback both fail, each with its own driver text.
    QVERIFY(!db.commit());
    QCOMPARE(db.lastError().driverText(), QStringLiteral("Unable to commit transaction"));
    QVERIFY(!db.rollback());
    QCOMPARE(db.lastError().driverText(), QStringLiteral("Unable to rollback transaction"));

    db.close();
    // Asks the driver directly, past QSqlDatabase, to show that it checks for an open connection
    // itself.
    QVERIFY(!connection.driver()->beginTransaction());
}

void TstQSqlSqliteUnencrypted::notifications() {
    Connection connection(path(QStringLiteral("db.sqlite")));
    QVERIFY(connection.exec(QStringLiteral("CREATE TABLE watched (a)")));
    QVERIFY(connection.exec(QStringLiteral("CREATE TABLE other (a)")));
    QSqlDriver* driver = connection.driver();
    QSignalSpy byName(driver,
                      qOverload<const QString&, QSqlDriver::NotificationSource, const QVariant&>(
                          &QSqlDriver::notification));
    QVERIFY(driver->subscribeToNotification(QStringLiteral("watched")));

    QVERIFY(connection.exec(QStringLiteral("INSERT INTO watched VALUES (1), (2), (3)")));
    QVERIFY(connection.exec(QStringLiteral("INSERT INTO other VALUES (1)")));
    QVERIFY(connection.exec(QStringLiteral("DELETE FROM watched WHERE a >= 2")));
    // Delivered through the event loop, not inside SQLite.
    QCOMPARE(byName.count(), 0);
    // Three inserts and two deletes make 5; the row in the other table is not reported.
    QTRY_COMPARE(byName.count(), 5);
    QList<qint64> rowIds;
    for (const QList<QVariant>& signal : qAsConst(byName)) {
        QCOMPARE(signal.at(0).toString(), QStringLiteral("watched"));
        // This signal cannot say what kind of change happened or who made it; the kind is carried
        // by the container driver's own signal.
        QCOMPARE(signal.at(1).value<QSqlDriver::NotificationSource>(), QSqlDriver::UnknownSource);
        rowIds << signal.at(2).toLongLong();
    }
    // Inserts report row ids 1, 2 and 3, then the deletes 2 and 3, in the order in which the
    // changes were made.
    QCOMPARE(rowIds, (QList<qint64>{1, 2, 3, 2, 3}));

    // Unsubscribed: the hook is gone from the connection.
    QVERIFY(driver->unsubscribeFromNotification(QStringLiteral("watched")));
    QVERIFY(driver->subscribedToNotifications().isEmpty());
    // Setting a hook returns the argument of the former one, so null means there was none. The
    // call would also remove a hook, so it comes after the other checks.
    QVERIFY(sqlite3_update_hook(connection.handle(), nullptr, nullptr) == nullptr);
}

void TstQSqlSqliteUnencrypted::subscriptionMisuse() {
    Connection connection(path(QStringLiteral("db.sqlite")));
    QSqlDriver* driver = connection.driver();
    // No table t or u exists in this database: a subscription is just a name and is not checked
    // against the schema.
    QVERIFY(driver->subscribeToNotification(QStringLiteral("t")));
    QVERIFY(driver->subscribeToNotification(QStringLiteral("u")));
    // The expected warning has to be announced before the call that prints it, and the test fails
    // if it does not come.
    QTest::ignoreMessage(QtWarningMsg, "Already subscribing to 't'.");
    QVERIFY(!driver->subscribeToNotification(QStringLiteral("t")));
    QCOMPARE(driver->subscribedToNotifications(), (QStringList{"t", "u"}));

    // Subscriptions are compared with their case, so 'T' is a stranger here although SQLite would
    // take both for the same table.
    QTest::ignoreMessage(QtWarningMsg, "Not subscribed to 'T'.");
    QVERIFY(!driver->unsubscribeFromNotification(QStringLiteral("T")));
    QVERIFY(driver->unsubscribeFromNotification(QStringLiteral("t")));
    QCOMPARE(driver->subscribedToNotifications(), (QStringList{"u"}));

    connection.db().close();
    QTest::ignoreMessage(QtWarningMsg, "Database not open.");
    // A closed driver refuses subscribing and unsubscribing alike, each with the same warning,
    // even for u, which was subscribed until the close.
    QVERIFY(!driver->subscribeToNotification(QStringLiteral("t")));
    QTest::ignoreMessage(QtWarningMsg, "Database not open.");
    QVERIFY(!driver->unsubscribeFromNotification(QStringLiteral("u")));
}

void TstQSqlSqliteUnencrypted::closeDropsSubscriptions() {
    Connection connection(path(QStringLiteral("db.sqlite")));
    QVERIFY(connection.exec(QStringLiteral("CREATE TABLE t (a)")));
    QSqlDriver* driver = connection.driver();
    QSignalSpy spy(driver,
                   qOverload<const QString&, QSqlDriver::NotificationSource, const QVariant&>(
                       &QSqlDriver::notification));
    QVERIFY(driver->subscribeToNotification(QStringLiteral("t")));
    connection.db().close();
    QVERIFY(driver->subscribedToNotifications().isEmpty());
    QVERIFY(connection.driver()->handle().value<sqlite3*>() == nullptr);

    // The same driver opens the file again, so anything left over from before the close would show
    // up now.
    QVERIFY(connection.db().open());
    QVERIFY(connection.exec(QStringLiteral("INSERT INTO t VALUES (1)")));
    QVERIFY(sqlite3_update_hook(connection.handle(), nullptr, nullptr) == nullptr);
    // Notifications are queued, so the event loop has to run once; without it a count of 0 would
    // prove nothing.
    QCoreApplication::processEvents();
    QCOMPARE(spy.count(), 0);
}

QTEST_GUILESS_MAIN(TstQSqlSqliteUnencrypted)
#include "tst_qsql_sqlite_unencrypted.moc"
