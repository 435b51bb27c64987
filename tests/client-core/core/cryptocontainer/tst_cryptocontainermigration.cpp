/*
 * Builds container files in older table layouts with plain SQL, opens them through the container
 * and checks that they are brought to version 4 or refused. The layout functions return statement
 * lists, which fixture writes into a file of its own in the shared temporary directory. After a
 * successful open the tests query the container's own database; after a refused one they read the
 * file over a raw connection to see that the failed step left no trace. The layouts hold a few
 * rows with known ids, and the expected values follow from these.
 */
#include <QtTest>

#include "containertesthelpers.h"
#include "core/cryptocontainer/cryptocontainerschema.h"

using namespace containertest;
using CoreApi::OpenContainerResult;

namespace {

// Fixtures are written, opened and read back with this one password, so a refused open is not due
// to a wrong one.
const QString kPassword = QStringLiteral("migrate");

// The layout before any versioning: iNodes without thumbnails, no version row.
QStringList version0() {
    // Inode 1 belongs to a.txt, whose 4 bytes sit in chain 1. Inode 2 is shared by b.bin and
    // b-link in different directories, hence its refCount of 2 and its empty chain start.
    return {
        CoreApi::SQL_CREATE_TABLE_VERSIONS,
        "CREATE TABLE iNodes (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, refCount INTEGER NOT "
        "NULL DEFAULT 1, startChain INTEGER NOT NULL DEFAULT 0)",
        CoreApi::SQL_CREATE_TABLE_FILECHAINS,
        CoreApi::SQL_CREATE_TABLE_FILES,
        CoreApi::SQL_CREATE_TABLE_DIRS,
        "INSERT INTO Dirs(path, parentDirId) VALUES('/', 0), ('/.chats', 1)",
        "INSERT INTO iNodes(id, refCount, startChain) VALUES(1, 1, 1), (2, 2, 0)",
        "INSERT INTO fileChains(id, iNode, chainData) VALUES(1, 1, x'00010203')",
        "INSERT INTO Files(dirsId, fileName, iNode, fileSize, fileType) VALUES"
        "(1, 'a.txt', 1, 4, 'text/plain'), (2, 'b.bin', 2, 0, NULL), (1, 'b-link', 2, 0, NULL)",
    };
}

// Version 2: thumbnails as a blob column of iNodes (inodes 5 and 9 have one), attributes.
QStringList version2() {
    QStringList sql = {
        CoreApi::SQL_CREATE_TABLE_VERSIONS,
        "INSERT INTO storageMigrationVersionsTable VALUES('ContainerVersionKey', 2)",
        "CREATE TABLE iNodes (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, refCount INTEGER NOT "
        "NULL DEFAULT 1, startChain INTEGER NOT NULL DEFAULT 0, thumbnail BLOB)",
        CoreApi::SQL_CREATE_TABLE_XATTR,
        CoreApi::SQL_CREATE_TABLE_FILECHAINS,
        CoreApi::SQL_CREATE_TABLE_FILES,
        CoreApi::SQL_CREATE_TABLE_DIRS,
        CoreApi::SQL_CREATE_INDEX_FILES_DIRS,
        CoreApi::SQL_CREATE_INDEX_FILES_INODES,
        CoreApi::SQL_CREATE_INDEX_DIRS_PARENT_DIRS,
        "INSERT INTO Dirs(path, parentDirId) VALUES('/', 0)",
    };
    // arg() replaces every %1 in the string, so inode 3 gives the file row VALUES(1, 'f3', 3, 0).
    for (int inode = 1; inode <= 10; ++inode) {
        sql << QStringLiteral("INSERT INTO iNodes(id) VALUES(%1)").arg(inode)
            << QStringLiteral(
                   "INSERT INTO Files(dirsId, fileName, iNode, fileSize) "
                   "VALUES(1, 'f%1', %1, 0)")
                   .arg(inode);
    }
    // Thumbnails sit on inodes 5 and 9 so that their new ids, 1 and 2, cannot be confused with
    // inode ids. Inode 2 has an attribute but no thumbnail, which covers attributes on an inode
    // without one.
    sql << "UPDATE iNodes SET thumbnail = x'0505' WHERE id = 5"
        << "UPDATE iNodes SET thumbnail = x'090909' WHERE id = 9"
        << "INSERT INTO xAttr VALUES(5, 'sourceID', '42'), (5, 'messageID', '7'), "
           "(2, 'sourceID', '1')";
    return sql;
}

// Version 3: the version-4 layout without the chain index.
QStringList version3() {
    // The version row has to stay the second entry: unusableVersionFailsOpen overwrites layout[1].
    return {
        CoreApi::SQL_CREATE_TABLE_VERSIONS,
        "INSERT INTO storageMigrationVersionsTable VALUES('ContainerVersionKey', 3)",
        CoreApi::SQL_CREATE_TABLE_THUMBNAILS,
        CoreApi::SQL_CREATE_TABLE_INODES,
        CoreApi::SQL_CREATE_TABLE_XATTR,
        CoreApi::SQL_CREATE_TABLE_FILECHAINS,
        CoreApi::SQL_CREATE_TABLE_FILES,
        CoreApi::SQL_CREATE_TABLE_DIRS,
        "INSERT INTO Dirs(path, parentDirId) VALUES('/', 0)",
    };
}

QStringList indexes(const QSqlDatabase& db) {
    // SQLite stores no SQL text for the indexes it creates itself for UNIQUE or PRIMARY KEY, so
    // the filter leaves only those made by CREATE INDEX.
    QStringList names = column(
        db, QStringLiteral("SELECT name FROM sqlite_master WHERE type='index' AND sql NOT NULL"));
    // The sort is case-sensitive, so capitals come first: FilesINodesIndex_2 stands before
    // iNodesThumbnailIdIndex. Expected lists must follow that order.
    names.sort();
    return names;
}

// The rows of sql read on a connection of its own to the container file.
QStringList rawColumn(const QString& file, const QString& sql) {
    QStringList values;
    withRawConnection(file, kPassword, [&values, &sql](QSqlDatabase& db) {
        values = column(db, sql);
        return true;
    });
    return values;
}

QString versionOf(const QString& file) {
    // Without a version row, value(0) yields an empty string instead of reading past the end of
    // the list.
    return rawColumn(file,
                     "SELECT value FROM storageMigrationVersionsTable WHERE "
                     "key='ContainerVersionKey'")
        .value(0);
}

// The same filter as in indexes(), for use with rawColumn when the container did not open and has
// no database to ask.
const QString kIndexNames =
    QStringLiteral("SELECT name FROM sqlite_master WHERE type='index' AND sql NOT NULL");

}  // namespace

class TestCryptoContainerMigration : public QObject {
    Q_OBJECT
private slots:
    void version0GoesThroughEveryStep();
    void version2MovesThumbnailsAndKeepsAttributes();
    void failedStep3KeepsLastCompletedVersion_data();
    void failedStep3KeepsLastCompletedVersion();
    void failedVersionWriteFailsOpen();
    void unusableVersionFailsOpen_data();
    void unusableVersionFailsOpen();

private:
    QTemporaryDir dir_;
    // Returns an empty string on failure because QVERIFY cannot be used in a function that returns
    // a value; callers check for it. Names must differ between tests and data rows, since all
    // files share dir_.
    QString fixture(const QString& name, const QStringList& sql) {
        const QString file = dir_.filePath(name + ".bin");
        if (!buildRaw(file, kPassword, sql)) {
            return QString();
        }
        return file;
    }
};

void TestCryptoContainerMigration::version0GoesThroughEveryStep() {
    const QString file = fixture("v0", version0());
    QVERIFY(!file.isEmpty());
    auto container = makeContainer(file);
    QCOMPARE(open(*container, file, kPassword), OpenContainerResult::Ok);
    const QSqlDatabase db = container->getSqlDatabase();

    QCOMPARE(scalar(db, "SELECT value FROM storageMigrationVersionsTable").toInt(), 4);
    QCOMPARE(indexes(db),
             QStringList({"DirsParentDirIdIndex", "FileChainsINodeIndex", "FilesDirsIdIndex_2",
                          "FilesINodesIndex_2", "iNodesThumbnailIdIndex", "xAttrINodesIdIndex"}));
    QCOMPARE(column(db, "SELECT name FROM pragma_table_info('iNodes')"),
             QStringList({"id", "refCount", "startChain", "thumbnailId"}));
    QCOMPARE(
        column(db, "SELECT fileName || ':' || iNode || ':' || fileSize FROM Files ORDER BY id"),
        QStringList({"a.txt:1:4", "b.bin:2:0", "b-link:2:0"}));
    // In SQL, joining NULL to a string gives NULL, so ifnull is needed to keep the rows without a
    // thumbnail readable.
    QCOMPARE(column(db,
                    "SELECT id || ':' || refCount || ':' || startChain || ':' || "
                    "ifnull(thumbnailId, 'null') FROM iNodes ORDER BY id"),
             QStringList({"1:1:1:null", "2:2:0:null"}));
    QCOMPARE(scalar(db, "SELECT count(*) FROM thumbnails").toInt(), 0);
    // Helper tables used during the migration must be gone once it has finished.
    QCOMPARE(column(db,
                    "SELECT name FROM sqlite_master WHERE name LIKE 'old%' OR name LIKE "
                    "'thumbnails_from%'"),
             QStringList());
    // This setting belongs to the connection, not to the file. It must be on when the open
    // returns, or the cascade checked below would not run.
    QCOMPARE(scalar(db, "PRAGMA foreign_keys").toInt(), 1);
    QCOMPARE(column(db, "PRAGMA foreign_key_check"), QStringList());
    // The cascades act on the migrated tables.
    QVERIFY(exec(db, "DELETE FROM iNodes WHERE id = 2"));
    QCOMPARE(scalar(db, "SELECT count(*) FROM Files").toInt(), 1);
}

void TestCryptoContainerMigration::version2MovesThumbnailsAndKeepsAttributes() {
    const QString file = fixture("v2", version2());
    QVERIFY(!file.isEmpty());
    auto container = makeContainer(file);
    QCOMPARE(open(*container, file, kPassword), OpenContainerResult::Ok);
    const QSqlDatabase db = container->getSqlDatabase();

    QCOMPARE(scalar(db, "SELECT value FROM storageMigrationVersionsTable").toInt(), 4);
    // Thumbnails are numbered in the order of their inodes: inode 5 gets id 1 and inode 9 gets id
    // 2, each with a refcount of 1.
    QCOMPARE(column(db,
                    "SELECT Id || ':' || hex(thumbnail) || ':' || refcount FROM thumbnails "
                    "ORDER BY Id"),
             QStringList({"1:0505:1", "2:090909:1"}));
    QCOMPARE(column(db, "SELECT id || ':' || thumbnailId FROM iNodes WHERE thumbnailId NOT NULL"),
             QStringList({"5:1", "9:2"}));
    // Ten inodes less the two with thumbnails leave eight.
    QCOMPARE(scalar(db, "SELECT count(*) FROM iNodes WHERE thumbnailId IS NULL").toInt(), 8);
    QCOMPARE(scalar(db, "SELECT count(*) FROM Files").toInt(), 10);
    QCOMPARE(column(db,
                    "SELECT iNodeId || ':' || Attribute || '=' || Value FROM xAttr ORDER BY "
                    "iNodeId, Attribute"),
             QStringList({"2:sourceID=1", "5:messageID=7", "5:sourceID=42"}));

    // The attribute table still refers to the live iNodes table, so later writes succeed and
    // the cascade still removes the attributes of a deleted inode.
    QVERIFY(!scalar(db, "SELECT sql FROM sqlite_master WHERE name='xAttr'")
                 .toString()
                 .contains("old_inodes"));
    QVERIFY(container->setExtAttributeInternal(3, "sourceID", "5"));
    QCOMPARE(container->getExtAttributeInternal(3, "sourceID"), QStringLiteral("5"));
    // The fixture has inodes 1 to 10, so 999 has no parent row and the write must be refused.
    QVERIFY(!container->setExtAttributeInternal(999, "sourceID", "5"));
    QVERIFY(exec(db, "DELETE FROM iNodes WHERE id = 5"));
    QCOMPARE(scalar(db, "SELECT count(*) FROM xAttr WHERE iNodeId = 5").toInt(), 0);
    QCOMPARE(column(db, "PRAGMA foreign_key_check"), QStringList());

    // A second open finds version 4 and changes nothing.
    container->closeDB();
    QCOMPARE(open(*container, file, kPassword), OpenContainerResult::Ok);
    // Still two: the plain DELETE of inode 5 above removed its attributes but not its thumbnail
    // row.
    QCOMPARE(scalar(container->getSqlDatabase(), "SELECT count(*) FROM thumbnails").toInt(), 2);
}

void TestCryptoContainerMigration::failedStep3KeepsLastCompletedVersion_data() {
    QTest::addColumn<QStringList>("layout");
    QTest::addColumn<QString>("expectedVersion");
    // A leftover helper table makes step 3 fail at its eighth statement.
    const QString blocker = QStringLiteral("CREATE TABLE thumbnails_from_inodes(x)");
    QTest::newRow("from version 2") << (version2() << blocker) << "2";
    // Steps 1 and 2 commit on their own before step 3 fails.
    QTest::newRow("from version 0") << (version0() << blocker) << "2";
}

void TestCryptoContainerMigration::failedStep3KeepsLastCompletedVersion() {
    QFETCH(QStringList, layout);
    QFETCH(QString, expectedVersion);
    const QString file = fixture(QStringLiteral("step3-%1").arg(QTest::currentDataTag()), layout);
    QVERIFY(!file.isEmpty());
    auto container = makeContainer(file);
    // The failure of a single step has to fail the whole open, even when earlier steps have
    // committed.
    QCOMPARE(open(*container, file, kPassword), OpenContainerResult::UnknownError);
    QVERIFY(!container->isOpen());

    QCOMPARE(versionOf(file), expectedVersion);
    // None of these tables may survive, as the statements before the failing one are rolled back
    // with it. The blocker is not listed because the fixture itself put it there.
    QCOMPARE(rawColumn(file,
                       "SELECT name FROM sqlite_master WHERE name IN ('old_inodes', "
                       "'old_files', 'thumbnails')"),
             QStringList());
    // The fourth column is still the old blob column thumbnail, not thumbnailId. For the row from
    // version 0 it also shows that the earlier steps took effect. If the column were absent,
    // value(3) would give an empty string and the comparison would fail.
    QCOMPARE(rawColumn(file, "SELECT name FROM pragma_table_info('iNodes')").value(3),
             QStringLiteral("thumbnail"));
}

void TestCryptoContainerMigration::failedVersionWriteFailsOpen() {
    // The trigger must come last in the layout. Placed before the row for version 3, it would
    // refuse the fixture's own insert.
    const QString file = fixture(
        "version-write", version3() << "CREATE TRIGGER refuseVersion BEFORE INSERT ON "
                                       "storageMigrationVersionsTable BEGIN SELECT RAISE(ABORT, "
                                       "'refused'); END");
    QVERIFY(!file.isEmpty());
    auto container = makeContainer(file);
    QCOMPARE(open(*container, file, kPassword), OpenContainerResult::UnknownError);
    QVERIFY(!container->isOpen());
    // The step was rolled back with its version row.
    QCOMPARE(versionOf(file), QStringLiteral("3"));
    QVERIFY(!rawColumn(file, kIndexNames).contains("FileChainsINodeIndex"));
    // Here buildRaw runs on the existing file and only removes the obstacle; the data stays as the
    // failed open left it.
    QVERIFY(buildRaw(file, kPassword, {"DROP TRIGGER refuseVersion"}));

    // The same container object is used again, so a refused open must not keep it from opening
    // later, and the step must be repeatable from version 3.
    QCOMPARE(open(*container, file, kPassword), OpenContainerResult::Ok);
    QCOMPARE(scalar(container->getSqlDatabase(), "SELECT value FROM storageMigrationVersionsTable")
                 .toInt(),
             4);
    QVERIFY(indexes(container->getSqlDatabase()).contains("FileChainsINodeIndex"));
}

void TestCryptoContainerMigration::unusableVersionFailsOpen_data() {
    QTest::addColumn<QString>("version");
    // The values go into the SQL text as they stand: 5 is one above the version the migration ends
    // at, and the inner quotes make 'four' a string literal.
    QTest::newRow("newer") << "5";
    QTest::newRow("not a number") << "'four'";
}

void TestCryptoContainerMigration::unusableVersionFailsOpen() {
    QFETCH(QString, version);
    QStringList layout = version3();
    // Replaces the row for version 3 and keeps the rest of the layout, so the version value alone
    // decides the outcome.
    layout[1] = QStringLiteral(
                    "INSERT INTO storageMigrationVersionsTable VALUES('ContainerVersionKey', %1)")
                    .arg(version);
    const QString file =
        fixture(QStringLiteral("unusable-%1").arg(QTest::currentDataTag()), layout);
    QVERIFY(!file.isEmpty());
    auto container = makeContainer(file);
    QCOMPARE(open(*container, file, kPassword), OpenContainerResult::UnknownError);
    QVERIFY(!container->isOpen());
    // The database returns the text without its SQL quotes, so 'four' is compared as four. The
    // stored value must be unchanged after the refusal.
    QCOMPARE(versionOf(file), QString(version).remove('\''));
    // Nothing was migrated.
    QVERIFY(!rawColumn(file, kIndexNames).contains("FileChainsINodeIndex"));
}

QTEST_GUILESS_MAIN(TestCryptoContainerMigration)
#include "tst_cryptocontainermigration.moc"
