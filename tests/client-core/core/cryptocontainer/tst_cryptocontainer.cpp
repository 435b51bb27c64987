/*
 * Drives CryptoContainer through its life on files in a temporary directory: creation, opening,
 * re-keying, damage, a write cut short and read-only storage. Tests go through the helpers, check
 * the reported result, and then look at the effect itself, by SQL on the open connection or by
 * opening the same file with a second container object that remembers nothing. All tests share one
 * directory, so they stay apart by file name.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include "containertesthelpers.h"
#include "core/utils/corethreadpool.h"
#include "filesystemtesthelpers.h"
#include "readonlymount.h"
#include "securefstesthelpers.h"

using namespace containertest;
using CoreApi::ContainerCreationResult;
using CoreApi::CryptoContainer;
using CoreApi::OpenContainerResult;

// Each private slot is a test, run in the order declared here; a slot ending in _data fills the
// rows for the test it is named after.
class TestCryptoContainer : public QObject {
    Q_OBJECT
private slots:
    void newContainerHoldsSchemaVersion4();
    void creationReportsProgressThenOneResult();
    void creationFailures_data();
    void creationFailures();
    void creationOverExistingVersionRowLeavesNothing();
    void openResults_data();
    void openResults();
    void olderContainerOpensAndReads();
    void damageIsNotAWrongPassword_data();
    void damageIsNotAWrongPassword();
    void emptyArgumentsChangeNothing();
    void specialPasswordsCreateAndReopen_data();
    void specialPasswordsCreateAndReopen();
    void connectionStringsEncodeValues();
    void rekeyOpenContainer();
    void rekeyClosedContainer();
    void passwordCheck();
    void statementsSurviveReopen();
    void unfinishedFilesGoAtOpen();
    void connectionsAreShared();
    void deinitializeCloses();
    void readOnlyContainerIsRefused_data();
    void readOnlyContainerIsRefused();

private:
    // Lives as long as the test object, so a file name used by two rows of one test meets the file
    // the earlier row left.
    QTemporaryDir dir_;
    QString path(const QString& name) const { return dir_.filePath(name); }
};

void TestCryptoContainer::newContainerHoldsSchemaVersion4() {
    auto container = makeContainer(path("schema.bin"));
    // Attached before creation, because the directories are announced while the container is being
    // made.
    QSignalSpy added(container.get(), &CoreApi::FileSystemInterface::callbackDirectoryAdded);
    QCOMPARE(create(*container, path("schema.bin"), QStringLiteral("pw")),
             ContainerCreationResult::Success);
    QVERIFY(container->isOpen());
    const QSqlDatabase db = container->getSqlDatabase();

    // SQLite's own tables are filtered out. Sorting makes the order of creation irrelevant; it
    // compares character codes, so "Files" comes before "fileChains".
    QStringList tables = column(db, QStringLiteral("SELECT name FROM sqlite_master WHERE "
                                                   "type='table' AND name NOT LIKE 'sqlite_%'"));
    tables.sort();
    QCOMPARE(tables, QStringList({"Dirs", "Files", "fileChains", "iNodes",
                                  "storageMigrationVersionsTable", "thumbnails", "xAttr"}));
    // Indexes that SQLite builds for PRIMARY KEY and UNIQUE constraints have a NULL sql column, so
    // the ones left come from CREATE INDEX statements.
    QStringList indexes = column(db, QStringLiteral("SELECT name FROM sqlite_master WHERE "
                                                    "type='index' AND sql IS NOT NULL"));
    indexes.sort();
    QCOMPARE(indexes,
             QStringList({"DirsParentDirIdIndex", "FileChainsINodeIndex", "FilesDirsIdIndex",
                          "FilesINodeIndex", "iNodesThumbnailIdIndex", "xAttrINodesIdIndex"}));
    QCOMPARE(column(db, QStringLiteral("SELECT key || '=' || value FROM "
                                       "storageMigrationVersionsTable")),
             QStringList({"ContainerVersionKey=4"}));
    // Path and parent id are joined into one string. The root has parent 0, and "/.chats" must
    // carry the id the root row really got: with id 1 the second row reads "/.chats:1".
    QCOMPARE(column(db, QStringLiteral("SELECT d.path || ':' || d.parentDirId FROM Dirs d "
                                       "ORDER BY d.id")),
             QStringList(
                 {"/:0", QStringLiteral("/.chats:%1")
                             .arg(scalar(db, "SELECT id FROM Dirs WHERE path='/'").toString())}));
    QCOMPARE(added.count(), 2);
    QCOMPARE(added.at(1), QVariantList({"/", "/.chats"}));

    // The cascades of the schema rely on enforced foreign keys.
    QCOMPARE(scalar(db, QStringLiteral("PRAGMA foreign_keys")).toInt(), 1);
    QVERIFY(container->isContainerExists());
}

// Each progress step copies the current number of results. Had the result come before the step to
// 100, the copy would hold 1 instead of 0 at the end.
void TestCryptoContainer::creationReportsProgressThenOneResult() {
    auto container = makeContainer(path("progress.bin"));
    QList<int> steps;
    int resultsBeforeLastStep = 0;
    int results = 0;
    connect(container.get(), &CryptoContainerInterface::callbackContainerCreationProgressChanged,
            this, [&](int step) {
                steps << step;
                resultsBeforeLastStep = results;
            });
    connect(container.get(), &CryptoContainerInterface::callbackCreateContainerResult, this,
            [&](ContainerCreationResult) { ++results; });
    // The checks follow with no event loop in between, so progress and result must both be
    // delivered by the time this call returns.
    container->createContainer(path("progress.bin"), QStringLiteral("pw"), kInitialSize);
    QCOMPARE(results, 1);
    QCOMPARE(resultsBeforeLastStep, 0);
    QVERIFY(steps.size() > 2);
    QCOMPARE(steps.first(), 0);
    QCOMPARE(steps.last(), 100);
    // The steps must rise strictly: 0, 50, 100 passes, while 0, 50, 50, 100 fails.
    for (int i = 1; i < steps.size(); ++i) {
        QVERIFY(steps.at(i) > steps.at(i - 1));
    }
}

// Each row spoils one argument and keeps the other usable, so the expected result can only come
// from the spoiled one.
void TestCryptoContainer::creationFailures_data() {
    QTest::addColumn<QString>("password");
    QTest::addColumn<qulonglong>("size");
    QTest::addColumn<ContainerCreationResult>("expected");
    QTest::newRow("size 0") << "pw" << qulonglong(0) << ContainerCreationResult::NotEnoughtSpace;
    QTest::newRow("empty password") << "" << kInitialSize << ContainerCreationResult::UnknownError;
}

void TestCryptoContainer::creationFailures() {
    QFETCH(QString, password);
    QFETCH(qulonglong, size);
    QFETCH(ContainerCreationResult, expected);
    // The row name goes into the file name, so no row meets what another one left on disk.
    const QString file = path(QStringLiteral("fail-%1.bin").arg(QTest::currentDataTag()));
    auto container = makeContainer(file);
    QCOMPARE(create(*container, file, password, size), expected);
    QVERIFY(!container->isOpen());
}

// The file has the password used for creation, so the refusal comes from what is already in the
// database and not from the key.
void TestCryptoContainer::creationOverExistingVersionRowLeavesNothing() {
    const QString file = path("existing.bin");
    QVERIFY(
        buildRaw(file, "pw",
                 {"CREATE TABLE storageMigrationVersionsTable(key TEXT NOT NULL PRIMARY KEY, "
                  "value INTEGER NOT NULL)",
                  "INSERT INTO storageMigrationVersionsTable VALUES('ContainerVersionKey', 4)"}));
    auto container = makeContainer(file);
    QCOMPARE(create(*container, file, "pw"), ContainerCreationResult::UnknownError);
    // The connection stays open after a failed schema step; the creation was rolled back.
    QVERIFY(container->isOpen());
    // There is no filter on the type, so a leftover index would show up as well as a table. The
    // index SQLite made for the primary key is named sqlite_autoindex and is left out.
    QCOMPARE(column(container->getSqlDatabase(),
                    "SELECT name FROM sqlite_master WHERE name NOT LIKE 'sqlite%'"),
             QStringList({"storageMigrationVersionsTable"}));
}

// The wrong password differs only in the case of one letter. An empty one is an invalid argument,
// which is reported differently from a wrong password.
void TestCryptoContainer::openResults_data() {
    QTest::addColumn<QString>("password");
    QTest::addColumn<OpenContainerResult>("expected");
    QTest::newRow("right") << "secret" << OpenContainerResult::Ok;
    QTest::newRow("wrong") << "Secret" << OpenContainerResult::WrongPass;
    QTest::newRow("empty") << "" << OpenContainerResult::UnknownError;
}

void TestCryptoContainer::openResults() {
    QFETCH(QString, password);
    QFETCH(OpenContainerResult, expected);
    const QString file = path("open.bin");
    // The rows share one file: the first to run creates it, the others find it. The creator closes
    // it, so each open below starts from the file on disk.
    if (!QFileInfo::exists(file)) {
        auto creator = makeContainer(file);
        QCOMPARE(create(*creator, file, "secret"), ContainerCreationResult::Success);
        creator->closeDB();
    }
    auto container = makeContainer(file);
    QCOMPARE(open(*container, file, password), expected);
    QCOMPARE(container->isOpen(), expected == OpenContainerResult::Ok);
}

// A container written by the code before streams stored their blocks in batches and before
// the journal and page reads changed: the format is the same, so it opens, reads and takes new
// files.
void TestCryptoContainer::olderContainerOpensAndReads() {
    const QString fixture = QFINDTESTDATA("data/older-container.bin");
    QVERIFY(!fixture.isEmpty());
    // The test stores a new file, so it works on a copy. QFile::copy refuses an existing target,
    // hence the removal, and it carries over the permissions of the source, which may not allow
    // writing.
    const QString file = path("older.bin");
    QFile::remove(file);
    QVERIFY(QFile::copy(fixture, file));
    QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner));
    QByteArray photo(300000, '\0');
    for (int i = 0; i < photo.size(); ++i) {
        // Must give the same bytes as the photo stored in the fixture. i * 7 alone would repeat
        // every 256 bytes; the slow second term shifts the pattern, so swapped or repeated blocks
        // are noticed. At i = 251 the sum is 1757 + 1 = 1758, which leaves 222 in the low byte.
        photo[i] = char((i * 7 + i / 251) & 0xff);
    }
    // Larger than a batch of the streams.
    QByteArray added;
    // Whole copies of the fixture are appended, so the size may end up somewhat above 10 MiB.
    while (added.size() < 10 * 1024 * 1024) {
        added += sfstest::readFile(fixture);
    }
    // The first pass reads the old content and adds a file; the second opens the result with a new
    // container object and must find both.
    for (int pass = 0; pass < 2; ++pass) {
        auto container = makeContainer(file);
        QCOMPARE(open(*container, file, "fixture #1"), OpenContainerResult::Ok);
        const QSqlDatabase db = container->getSqlDatabase();
        QCOMPARE(scalar(db, "PRAGMA integrity_check").toString(), QStringLiteral("ok"));
        QCOMPARE(readFile(*container, "/.chats/42/photo.jpg"), photo);
        const CoreApi::FileInfo info = container->getFileInfo("/.chats/42/photo.jpg");
        QCOMPARE(info.size, qint64(300000));
        QCOMPARE(info.type, QStringLiteral("image/jpeg"));
        QCOMPARE(info.initiatorId, qint64(77));
        QCOMPARE(info.messageId, qint64(1234));
        QCOMPARE(container->getThumbnail("/.chats/42/photo.jpg"), QByteArray("thumb-bytes"));
        // max() compares text, not numbers: "note 99" is greater than "note 199" because '9' sorts
        // after '1'. That is why 200 rows can have this maximum.
        QCOMPARE(scalar(db, "SELECT count(*) || ':' || max(body) FROM notes").toString(),
                 QStringLiteral("200:note 99"));
        if (pass == 0) {
            QVERIFY(writeFile(*container, "/.chats/42/new.bin", added));
        }
        QCOMPARE(readFile(*container, "/.chats/42/new.bin"), added);
    }
}

void TestCryptoContainer::damageIsNotAWrongPassword_data() {
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("password");
    QTest::addColumn<OpenContainerResult>("expected");
    QTest::newRow("wrong password") << "none"
                                    << "Secret" << OpenContainerResult::WrongPass;
    // The password is judged before the damage: with a wrong one the container cannot tell that
    // the page is broken, and must not claim it.
    QTest::newRow("wrong password, damaged") << "first page"
                                             << "Secret" << OpenContainerResult::WrongPass;
    QTest::newRow("damaged first page") << "first page"
                                        << "secret" << OpenContainerResult::UnknownError;
    QTest::newRow("damaged hot journal") << "hot journal"
                                         << "secret" << OpenContainerResult::UnknownError;
}

// The file system answers SQLITE_CORRUPT both for a wrong password and for a damaged page; a
// password that opens the key header makes it damage, and damage asks for a new container.
void TestCryptoContainer::damageIsNotAWrongPassword() {
    QFETCH(QString, damage);
    QFETCH(QString, password);
    QFETCH(OpenContainerResult, expected);
    const QString file = path("damage.bin");
    // Creating over an existing container fails, so what the previous row left has to go first.
    QFile::remove(file);
    QByteArray intact;
    QByteArray damaged;
    {
        auto creator = makeContainer(file);
        QCOMPARE(create(*creator, file, "secret"), ContainerCreationResult::Success);
        const QSqlDatabase db = creator->getSqlDatabase();
        QVERIFY(exec(db, "CREATE TABLE t(v BLOB)"));
        // 40 values of 900 bytes make 36,000 bytes of content, enough for the UPDATE below to
        // change more pages than a cache of 4 can hold.
        for (int i = 0; i < 40; ++i) {
            QVERIFY(exec(db, "INSERT INTO t VALUES(randomblob(900))"));
        }
        // Read after the inserts were committed. Rows without journal damage start from this copy,
        // and the end of the test restores it.
        intact = sfstest::readFile(file);
        if (damage == "hot journal") {
            // Pages of an open transaction spilled behind its synced journal: a crash image.
            QVERIFY(exec(db, "PRAGMA cache_size=4"));
            QVERIFY(exec(db, "BEGIN"));
            QVERIFY(exec(db, "UPDATE t SET v = randomblob(900)"));
            // Copied between UPDATE and ROLLBACK, so the snapshot keeps the journal a crash would
            // leave. The rollback then changes only the live file, not this copy.
            damaged = sfstest::readFile(file);
            QVERIFY(exec(db, "ROLLBACK"));
            const QByteArray material = sfstest::keyMaterial(damaged, "secret");
            const qint64 j = sfstest::journalSize(damaged, material);
            const auto images = sfstest::journalImages(sfstest::journalBytes(damaged, material, j));
            QVERIFY(!images.isEmpty());
            // The first page image is found by its offset within the journal; 2000 bytes further
            // is still inside the image. The helper turns that journal offset into a position in
            // the container file.
            const qint64 at = sfstest::journalByteOffset(damaged, images.first().first + 2000);
            damaged[int(at)] = char(damaged[int(at)] ^ 0x10);
        } else {
            damaged = intact;
            if (damage == "first page") {
                // Byte 7096 lies behind the first 4096 bytes of the file, which stay as they were.
                // XOR with one bit is sure to change the byte: 0x41 becomes 0x51.
                damaged[4096 + 3000] = char(damaged[4096 + 3000] ^ 0x10);
            }
        }
        // The creator has to let go of the file before its content is replaced from outside.
        creator->closeDB();
    }
    QVERIFY(sfstest::writeFile(file, damaged));

    auto container = makeContainer(file);
    QCOMPARE(open(*container, file, password), expected);
    QVERIFY(!container->isOpen());
    // The mark follows the result: set for the two rows with the right password and a damaged
    // file, clear for both wrong passwords, even where the page is damaged.
    QCOMPARE(container->isContainerDamaged(), expected == OpenContainerResult::UnknownError);

    // A later open that succeeds clears the mark.
    QVERIFY(sfstest::writeFile(file, intact));
    QCOMPARE(open(*container, file, "secret"), OpenContainerResult::Ok);
    QVERIFY(!container->isContainerDamaged());
}

// Each refused call has one empty argument and one correct one. The refusal must come before the
// current connection is closed or the remembered values are replaced.
void TestCryptoContainer::emptyArgumentsChangeNothing() {
    const QString file = path("args.bin");
    auto container = makeContainer(file);
    QCOMPARE(create(*container, file, "pw"), ContainerCreationResult::Success);
    QCOMPARE(open(*container, file, QString()), OpenContainerResult::UnknownError);
    QCOMPARE(open(*container, QString(), "pw"), OpenContainerResult::UnknownError);
    // Still open with the remembered path and password.
    QVERIFY(container->isOpen());
    QCOMPARE(container->getContainerFileName(), file);
    QVERIFY(container->isContainerPasswordValid(file, "pw"));
}

// "almost" is what could remain of the password if its special characters were read as URI syntax:
// "#" begins a fragment and "&" the next parameter, both leaving "ab", and "%25" decodes to "%",
// turning "100%25" into "100%".
void TestCryptoContainer::specialPasswordsCreateAndReopen_data() {
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("almost");
    QTest::newRow("hash") << "ab#cd"
                          << "ab";
    QTest::newRow("ampersand") << "ab&sfs_pass=x"
                               << "ab";
    QTest::newRow("percent") << "100%25"
                             << "100%";
    QTest::newRow("equals and plus") << "a=b+c d"
                                     << "a=b";
    QTest::newRow("non-ascii") << QString::fromUtf8("pässwört€") << "p";
}

void TestCryptoContainer::specialPasswordsCreateAndReopen() {
    QFETCH(QString, password);
    QFETCH(QString, almost);
    // The path carries characters of the URI's syntax too.
    const QString file = path(QStringLiteral("we#ird ?%1&.bin").arg(QTest::currentDataTag()));
    // For the row "hash" the name is "we#ird ?hash&.bin". If "#" or "?" ended the path early, a
    // file with a shorter name would appear and the existence check below would fail.
    auto container = makeContainer(file);
    QCOMPARE(create(*container, file, password), ContainerCreationResult::Success);
    container->closeDB();
    QVERIFY(QFileInfo::exists(file));

    auto other = makeContainer(file);
    // If creation had cut the password, the file would be keyed with the short form and this open
    // would succeed. The next open uses the same object, so a refused password must not block a
    // later correct one.
    QCOMPARE(open(*other, file, almost), OpenContainerResult::WrongPass);
    QCOMPARE(open(*other, file, password), OpenContainerResult::Ok);
    // The two rows are "/" and "/.chats", which creation puts there.
    QCOMPARE(scalar(other->getSqlDatabase(), "SELECT count(*) FROM Dirs").toInt(), 2);
}

// Compared as literal text, so the order of the parameters and the fixed ones count as much as the
// encoding of the values.
void TestCryptoContainer::connectionStringsEncodeValues() {
    QCOMPARE(CryptoContainer::makeConnectionString("/data/container.bin", "pw", 10485760),
             QStringLiteral("file:///data/container.bin?sfs_pass=pw&sfs_size=10485760&"
                            "sfs_checksums=1&sfs_stepsize=52428800"));
    // Slashes stay as they are in the path, while the space becomes %20 and "#" becomes %23. In
    // the passwords "&", "=" and "%" are encoded too, or they would split or alter the parameters.
    QCOMPARE(CryptoContainer::makeChangePasswordString("/a b/c#.bin", "o#&", "n=%"),
             QStringLiteral("file:///a%20b/c%23.bin?sfs_pass=o%23%26&sfs_newpass=n%3D%25&"
                            "sfs_checksums=1"));
    // "#" in the open string takes its placeholder form.
    QVERIFY(CryptoContainer::makeConnectionString("/x", "#", 0)
                .contains(QStringLiteral("sfs_pass=") + CoreApi::HashPlaceholderInUrl + "&"));
}

void TestCryptoContainer::rekeyOpenContainer() {
    const QString file = path("rekey.bin");
    auto container = makeContainer(file);
    QCOMPARE(create(*container, file, "old"), ContainerCreationResult::Success);

    // A wrong old password must leave everything as it was, which the next line checks before the
    // real change.
    QVERIFY(!container->changeContainerPassword(file, "wrong", "new"));
    QVERIFY(container->isContainerPasswordValid(file, "old"));

    QVERIFY(container->changeContainerPassword(file, "old", "new#&"));
    QVERIFY(container->isOpen());
    // The re-key has its own connection beside the main one, and it must be closed again once the
    // change is done.
    QVERIFY(!container->getNewDatabase(true).isOpen());
    // Asking twice gives the same name, so the connection is reused and no new one is registered
    // for each call.
    QCOMPARE(container->getNewDatabase(true).connectionName(),
             container->getNewDatabase(true).connectionName());
    // The main connection goes on working.
    QVERIFY(exec(container->getSqlDatabase(), "INSERT INTO iNodes DEFAULT VALUES"));
    QVERIFY(container->isContainerPasswordValid(file, "new#&"));
    QVERIFY(!container->isContainerPasswordValid(file, "old"));

    container->closeDB();
    // A second object has no remembered password to compare with, so these answers come from the
    // file itself.
    auto other = makeContainer(file);
    QCOMPARE(open(*other, file, "old"), OpenContainerResult::WrongPass);
    QCOMPARE(open(*other, file, "new#&"), OpenContainerResult::Ok);
    // The one row is the one inserted after the re-key, which shows that the main connection wrote
    // it under the new key.
    QCOMPARE(scalar(other->getSqlDatabase(), "SELECT count(*) FROM iNodes").toInt(), 1);
    // Reopening after a re-key uses the new password.
    other->closeDB();
    QCOMPARE(open(*container, file, "new#&"), OpenContainerResult::Ok);
    container->closeDB();
    // reuseOpenedContainer takes no arguments and reports only through this signal, so the spy is
    // attached first. A remembered "old" would make the result WrongPass.
    QSignalSpy reopened(container.get(), &CryptoContainerInterface::callbackOpenContainerResult);
    container->reuseOpenedContainer();
    QCOMPARE(reopened.count(), 1);
    QCOMPARE(reopened.at(0).at(0).value<OpenContainerResult>(), OpenContainerResult::Ok);
}

void TestCryptoContainer::rekeyClosedContainer() {
    const QString file = path("rekey-closed.bin");
    {
        auto creator = makeContainer(file);
        QCOMPARE(create(*creator, file, "one"), ContainerCreationResult::Success);
        creator->closeDB();
    }
    // Remembers a path other than the one re-keyed below, so that a change to the remembered path
    // would be seen.
    auto container = makeContainer(path("elsewhere.bin"));
    // Opening a missing file for writing could create it, so the refusal alone is not enough: the
    // next line checks that nothing appeared on disk.
    QVERIFY(!container->changeContainerPassword(path("missing.bin"), "one", "two"));
    QVERIFY(!QFileInfo::exists(path("missing.bin")));
    QVERIFY(!container->changeContainerPassword(file, "bad", "two"));
    QVERIFY(container->changeContainerPassword(file, "one", "two"));
    QVERIFY(!container->isOpen());
    // A closed re-key changes neither the remembered path nor the password.
    QCOMPARE(container->getContainerFileName(), path("elsewhere.bin"));
    // The question is about the remembered path, and elsewhere.bin was never created.
    QVERIFY(!container->isContainerExists());
    QCOMPARE(open(*container, file, "two"), OpenContainerResult::Ok);
}

void TestCryptoContainer::passwordCheck() {
    const QString file = path("check.bin");
    {
        auto creator = makeContainer(file);
        QCOMPARE(create(*creator, file, "pin"), ContainerCreationResult::Success);
        creator->closeDB();
    }
    // Nothing remembered yet: the file itself answers, and stays closed.
    auto container = makeContainer(file);
    // The beginning of the right password is not enough, and a check alone must not leave the
    // container open.
    QVERIFY(!container->isContainerPasswordValid(file, "pi"));
    QVERIFY(container->isContainerPasswordValid(file, "pin"));
    QVERIFY(!container->isOpen());
    // Once a password is remembered, the answer is a plain comparison.
    QCOMPARE(open(*container, file, "pin"), OpenContainerResult::Ok);
    // An empty path gives the right answer here because the path no longer matters once a password
    // is remembered.
    QVERIFY(container->isContainerPasswordValid(QString(), "pin"));
    QVERIFY(!container->isContainerPasswordValid(file, "PIN"));
}

// One object does the same insert before and after closing. A prepared statement belongs to its
// connection, so one kept from the first connection could not serve the second.
void TestCryptoContainer::statementsSurviveReopen() {
    const QString file = path("reopen.bin");
    auto container = makeContainer(file);
    QCOMPARE(create(*container, file, "pw"), ContainerCreationResult::Success);
    qint64 inode = 0;
    QVERIFY(container->insertInodeInternal(inode));
    container->closeDB();
    QCOMPARE(open(*container, file, "pw"), OpenContainerResult::Ok);
    qint64 second = 0;
    QVERIFY(container->insertInodeInternal(second));
    // The next id proves two things: the first row survived the close, and the second insert
    // reached the same database.
    QCOMPARE(second, inode + 1);
    QVERIFY(container->pathExist("/.chats"));
}

void TestCryptoContainer::unfinishedFilesGoAtOpen() {
    // A program killed while it stored a received file leaves the file's row at size -1 with
    // its blocks; the same file saved again after the restart must get its own name back.
    const QString file = path("killed.bin");
    qint64 inode = 0;
    {
        auto container = makeContainer(file);
        QCOMPARE(create(*container, file, "pw"), ContainerCreationResult::Success);
        // A finished file next to the cut one, to show that the cleanup at open removes nothing
        // else.
        QVERIFY(writeFile(*container, "/.chats/3/kept.bin", "complete"));
        auto cut = container->getFileDescriptor("/.chats/3/large.bin");
        QCOMPARE(cut->openForWriteWithUniqueName(), CoreApi::FileResult::Ok);
        // More than a batch, so that blocks reach the database before the end.
        QCOMPARE(cut->write(QByteArray(CryptoContainer::kStreamBatchBytes + 1000, 'x')),
                 CoreApi::FileResult::Ok);
        // Noted while the path can still be resolved; after the cleanup only this number can show
        // whether blocks were left behind.
        inode = inodeOf(*container, "/.chats/3/large.bin");
        QVERIFY(!blockSizes(container->getSqlDatabase(), inode).isEmpty());
        // The stream outlives its container, as nothing closes it when the program dies.
        container.reset();
        // The stream finds its container gone and reports an error instead of using it, so the row
        // stays unfinished in the file.
        QCOMPARE(cut->close(), CoreApi::FileResult::UnknownError);
    }
    auto container = makeContainer(file);
    QCOMPARE(open(*container, file, "pw"), OpenContainerResult::Ok);
    QVERIFY(!container->fileExist("/.chats/3/large.bin"));
    QCOMPARE(blockSizes(container->getSqlDatabase(), inode), QStringList());
    QCOMPARE(readFile(*container, "/.chats/3/kept.bin"), QByteArray("complete"));
    auto again = container->getFileDescriptor("/.chats/3/large.bin");
    // Had the old row remained, its name would be taken and the stream would get a different one.
    QCOMPARE(again->openForWriteWithUniqueName(), CoreApi::FileResult::Ok);
    QCOMPARE(again->fileName(), QStringLiteral("/.chats/3/large.bin"));

    // A file still being written by a stream of this process is not touched by a reopen.
    container->closeDB();
    QCOMPARE(open(*container, file, "pw"), OpenContainerResult::Ok);
    // The row of this stream was unfinished during the reopen too, yet it must be kept. The stream
    // goes on over the new connection, although it was opened under the previous one.
    QCOMPARE(again->write("whole"), CoreApi::FileResult::Ok);
    QCOMPARE(again->close(), CoreApi::FileResult::Ok);
    QCOMPARE(readFile(*container, "/.chats/3/large.bin"), QByteArray("whole"));
}

void TestCryptoContainer::connectionsAreShared() {
    CoreThreadPool pool;
    auto thread = pool.thread(CoreThreadPool::CoreExecutionThread);
    QVERIFY(thread);
    // Built on the test's thread but assigned to the pool's, so the calls below come from a
    // foreign thread.
    auto container = std::make_shared<CryptoContainer>(thread, nullptr, path("threaded.bin"));
    QCOMPARE(container->thread(), static_cast<QThread*>(thread.get()));
    // From a foreign thread the handle is made on the container's thread.
    const QString main = container->getNewDatabase(false).connectionName();
    QVERIFY(!main.isEmpty());
    QCOMPARE(container->getNewDatabase(false).connectionName(), main);
    // The re-key connection has the main name plus a suffix, so the two never share one entry in
    // Qt's list of connections.
    QCOMPARE(container->getNewDatabase(true).connectionName(), main + "changepass");
    QCOMPARE(main.size(), 32);
    for (QChar c : main) {
        QVERIFY((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'));
    }
    // The order matters: the container belongs to the thread and goes first, then the test gives
    // up its handle, and only then does the pool end its threads.
    container.reset();
    thread.reset();
    pool.dismissThreads();
}

void TestCryptoContainer::deinitializeCloses() {
    const QString file = path("deinit.bin");
    auto container = makeContainer(file);
    // Initializing opens nothing; the container is open only after creation, and deinitialize must
    // close it without a closeDB call.
    QVERIFY(container->initialize());
    QVERIFY(!container->isOpen());
    QCOMPARE(create(*container, file, "pw"), ContainerCreationResult::Success);
    container->deinitialize();
    QVERIFY(!container->isOpen());
}

// SQLite's file system falls back to a read-only handle when the file cannot be written: the
// container must not open so, since every text and setting stored later would fail to stay.
void TestCryptoContainer::readOnlyContainerIsRefused_data() {
    QTest::addColumn<bool>("wholeFolder");
    QTest::newRow("container file") << false;
    QTest::newRow("profile folder") << true;
}

void TestCryptoContainer::readOnlyContainerIsRefused() {
    QFETCH(bool, wholeFolder);
    // A read-only bind mount is not possible everywhere. The helper answers with the reason, or
    // with an empty string if the test can run.
    const QString reason = readonlymount::unavailable();
    if (!reason.isEmpty()) {
        QSKIP(qPrintable(reason));
    }
    const QString folder = path(wholeFolder ? "ro-folder" : "ro-file");
    QVERIFY(QDir().mkpath(folder));
    const QString file = folder + "/container.bin";
    {
        auto creator = makeContainer(file);
        QCOMPARE(create(*creator, file, "pw"), ContainerCreationResult::Success);
        QVERIFY(writeFile(*creator, "/.chats/1/kept.bin", "stored"));
        creator->closeDB();
    }
    // With only the file mounted, its folder stays writable; with the folder mounted, nothing can
    // be created beside the container either.
    const QString mounted = wholeFolder ? folder : file;
    QVERIFY(readonlymount::bind(mounted));
    // A failed check returns from the function at once. The guard then still releases the mount,
    // which would otherwise keep the temporary directory from being removed.
    auto releaseOnce = qScopeGuard([&mounted] { readonlymount::release(mounted); });

    auto container = makeContainer(file);
    QCOMPARE(open(*container, file, "pw"), OpenContainerResult::UnknownError);
    QVERIFY(!container->isOpen());
    // Damage asks for a new container, so storage that is merely read-only must not be marked as
    // damaged, or intact data would be given up.
    QVERIFY(!container->isContainerDamaged());
    QVERIFY(!container->changeContainerPassword(file, "pw", "other"));

    // Writable again: the same container opens whole, under its old password.
    QVERIFY(readonlymount::release(mounted));
    // The mount was released by hand just above, so the guard must not do it a second time.
    releaseOnce.dismiss();
    QCOMPARE(open(*container, file, "pw"), OpenContainerResult::Ok);
    QCOMPARE(readFile(*container, "/.chats/1/kept.bin"), QByteArray("stored"));
    // A write shows that the connection is now truly writable and not the read-only fallback,
    // which could still have passed the read above.
    QVERIFY(writeFile(*container, "/.chats/1/new.bin", "after"));
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is declared in this source and not in a header.
QTEST_GUILESS_MAIN(TestCryptoContainer)
#include "tst_cryptocontainer.moc"
