// securefs: encrypted pages with checksums, the journal inside the container, file operations,
// memory files and crash safety.

#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <csignal>

#include "core/cryptocontainer/ccity.h"
#include "core/utils/cityhash.h"
#include "securefstesthelpers.h"

using namespace sfstest;

namespace {

// A pass-through of the default VFS that counts syncs, registered as the default before
// securefs so that securefs sits on top of it. It also logs the writes and the syncs of the
// files it opens, and can fail every write longer than one unit or kill the process at the
// n-th such write.
std::atomic<int> g_syncs{0};
// Raised only around one statement in committedPagesGoOutInRuns, so g_log holds the writes and
// syncs of that statement alone.
std::atomic<bool> g_logging{false};
// While set, a write longer than one unit fails with SQLITE_IOERR_WRITE and nothing reaches the
// file; writes of up to one unit still pass.
std::atomic<bool> g_failRuns{false};
// Countdown of runs, 0 means off. It is set in a forked child only, so the parent's copy stays 0
// and the parent's later rollback can write its runs.
std::atomic<int> g_killAtRun{0};
// (offset, length) of each write; (-1, 0) for a sync.
QList<QPair<qint64, int>> g_log;
// The default VFS as it was before installCountingVfs; cOpen forwards to it, so it has to be set
// before the first open.
sqlite3_vfs* g_real = nullptr;
// SQLite keeps a pointer to a registered VFS, so this object needs static lifetime.
sqlite3_vfs g_counting;

// One file as SQLite sees it. The base must stay the first member: SQLite hands back a
// sqlite3_file pointer and realOf casts it straight to this struct.
struct CountingFile {
    sqlite3_file base;
    // Points into the same allocation, right behind this struct (see cOpen), so it is never freed
    // on its own.
    sqlite3_file* real;
};

// Valid only for files opened through cOpen, as the cast is unchecked.
sqlite3_file* realOf(sqlite3_file* f) {
    return reinterpret_cast<CountingFile*>(f)->real;
}

// Closes the wrapped file only; the memory of both objects belongs to whoever called xOpen.
int cClose(sqlite3_file* f) {
    return realOf(f)->pMethods->xClose(realOf(f));
}
int cRead(sqlite3_file* f, void* b, int n, sqlite3_int64 o) {
    return realOf(f)->pMethods->xRead(realOf(f), b, n, o);
}
// The checks run in the order fail, kill, log, forward. A refused write therefore neither counts
// down the kill nor shows up in the log, and a killed one never reaches the file.
int cWrite(sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
    // A write of exactly kUnit bytes is not a run: header, trailer and single-page writes of that
    // size or less pass both switches.
    if (n > kUnit) {
        if (g_failRuns) {
            return SQLITE_IOERR_WRITE;
        }
        // Testing for > 0 first keeps the counter at 0 once it is off. With 4, three runs are
        // forwarded as it falls to 3, 2 and 1; the fourth brings it to 0 and the process dies
        // before the write is forwarded.
        if (g_killAtRun > 0 && --g_killAtRun == 0) {
            ::raise(SIGKILL);
        }
    }
    // Logged before the real write, so an entry records the attempt and its place in the order,
    // not its success.
    if (g_logging) {
        g_log.append({o, n});
    }
    return realOf(f)->pMethods->xWrite(realOf(f), b, n, o);
}
int cTruncate(sqlite3_file* f, sqlite3_int64 s) {
    return realOf(f)->pMethods->xTruncate(realOf(f), s);
}
// Counts the request before forwarding it, so a sync that fails is counted too.
// journalDeleteIsSynced works with differences of this counter, because it is never reset.
int cSync(sqlite3_file* f, int flags) {
    ++g_syncs;
    if (g_logging) {
        g_log.append({-1, 0});
    }
    return realOf(f)->pMethods->xSync(realOf(f), flags);
}
int cFileSize(sqlite3_file* f, sqlite3_int64* s) {
    return realOf(f)->pMethods->xFileSize(realOf(f), s);
}
int cLock(sqlite3_file* f, int l) {
    return realOf(f)->pMethods->xLock(realOf(f), l);
}
int cUnlock(sqlite3_file* f, int l) {
    return realOf(f)->pMethods->xUnlock(realOf(f), l);
}
int cCheckReserved(sqlite3_file* f, int* r) {
    return realOf(f)->pMethods->xCheckReservedLock(realOf(f), r);
}
int cFileControl(sqlite3_file* f, int op, void* a) {
    return realOf(f)->pMethods->xFileControl(realOf(f), op, a);
}
int cSectorSize(sqlite3_file* f) {
    return realOf(f)->pMethods->xSectorSize(realOf(f));
}
int cDeviceCharacteristics(sqlite3_file* f) {
    return realOf(f)->pMethods->xDeviceCharacteristics(realOf(f));
}

// Version 1 tells SQLite that the table ends with xDeviceCharacteristics, so the null
// shared-memory and memory-mapping entries behind it are not called.
const sqlite3_io_methods kCountingMethods = {1,
                                             cClose,
                                             cRead,
                                             cWrite,
                                             cTruncate,
                                             cSync,
                                             cFileSize,
                                             cLock,
                                             cUnlock,
                                             cCheckReserved,
                                             cFileControl,
                                             cSectorSize,
                                             cDeviceCharacteristics,
                                             nullptr,
                                             nullptr,
                                             nullptr,
                                             nullptr,
                                             nullptr,
                                             nullptr};

// Opens the real file inside the memory the caller supplied. That block must hold szOsFile bytes,
// which installCountingVfs sizes for both objects.
int cOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out) {
    auto* file = reinterpret_cast<CountingFile*>(f);
    // The real file object starts directly behind the wrapper; this is why szOsFile is the sum of
    // both sizes.
    file->real = reinterpret_cast<sqlite3_file*>(file + 1);
    // A null method table tells SQLite that there is nothing to close, which must hold if the real
    // open fails early.
    file->base.pMethods = nullptr;
    const int rc = g_real->xOpen(g_real, name, file->real, flags, out);
    // The test is on the method table and not on rc: SQLite calls xClose even after a failed open
    // when pMethods is set, so the wrapper has to mirror the real file here.
    if (file->real->pMethods) {
        file->base.pMethods = &kCountingMethods;
    }
    return rc;
}

// Wraps the default VFS and takes its place as default. Call it once: a second call would find the
// wrapper as the default and make g_real point at itself.
void installCountingVfs() {
    g_real = sqlite3_vfs_find(nullptr);
    // Copying the whole struct keeps the default's private data and its other entry points, so
    // delete, access and path calls go straight to it and are neither counted nor logged.
    g_counting = *g_real;
    // Version 1 keeps SQLite from using the newer VFS entries that came along with the copy.
    g_counting.iVersion = 1;
    g_counting.zName = "counting";
    // Callers allocate this many bytes per file: the wrapper first, then the real file object.
    g_counting.szOsFile = int(sizeof(CountingFile)) + g_real->szOsFile;
    g_counting.xOpen = cOpen;
    sqlite3_vfs_register(&g_counting, 1);
}

// The usual container of these tests: 64 KiB with page checksums. A connection that reopens a
// container passes the same password.
const Params kChecked = {{"sfs_pass", "pw"}, {"sfs_size", "65536"}, {"sfs_checksums", "1"}};

// Deterministic bytes that wrap at 256: seed 3 gives 3, 10, 17 and so on. As 7 is odd, 256
// neighbouring bytes all differ, and two seeds such as 11 and 12 differ at every position, so a
// misplaced or stale page cannot match by chance.
QByteArray pattern(int size, char seed) {
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) {
        bytes[i] = char(seed + i * 7);
    }
    return bytes;
}

}  // namespace

// Drives securefs in two ways: through SQL on a connection, and through direct calls of the file
// methods behind it, which go past SQLite's page cache. The raw container is then decoded with the
// helpers to check what was really stored.
class TestSecurefsPages : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void cityHashEntryPoints();
    void pagesUseUnitTweaksAndChecksums();
    void flippedByteIsCaught_data();
    void flippedByteIsCaught();
    void shortReadTestsItsUnit();
    void readBeyondDatabaseIsShortAndZeroed();
    void partialUnitWriteIsRefused();
    void readAheadSeesEveryChange_data();
    void readAheadSeesEveryChange();
    void shortReadsSeeEveryChange_data();
    void shortReadsSeeEveryChange();

    void journalLivesInsideContainer();
    void journalDeleteIsSynced();
    void pageFarPastEndGrowsEnough();
    void growthMovesActiveJournal_data();
    void growthMovesActiveJournal();
    void killedWriterRollsBack();
    void committedPagesGoOutInRuns();
    void killedDuringCommitRollsBack();
    void failedRunFailsTheCommit();

    void pragmas_data();
    void pragmas();

    void memoryFileReadsAndWrites();
    void memoryFileRefusesEndBeyond32Bits();
    void temporaryTablesStayInMemory();

private:
    // Usable only after init() has run, since dir_ is null until then.
    QString path(const QString& name = QStringLiteral("container.bin")) const {
        return dir_->filePath(name);
    }
    // Replaced before each test and each data row, which deletes the former directory with its
    // container.
    std::unique_ptr<QTemporaryDir> dir_;
};

// Runs once, before the first init(). The counting VFS and securefs stay registered for the whole
// process, so the global switches must be put back by each test that sets them.
void TestSecurefsPages::initTestCase() {
    installCountingVfs();
    QCOMPARE(sfs_register(nullptr), SQLITE_OK);
    QVERIFY(sqlite3_vfs_find(nuvaro::securefs::kVfsName));
    // Registered beside the default, never as it.
    QCOMPARE(QByteArray(sqlite3_vfs_find(nullptr)->zName), QByteArray("counting"));
}

// A fresh directory per test and data row, so that path() names a container that does not exist
// yet.
void TestSecurefsPages::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

// Checks the two entry points that take a 32-bit length against the reference CityHash: one yields
// the 128-bit hash as two words, the other folds it to 64 bits.
void TestSecurefsPages::cityHashEntryPoints() {
    // 4080 bytes is one unit without its last 16, the length that a page checksum covers.
    const QByteArray data = pattern(4080, 3);
    const city::uint128 reference = city::CityHash128(data.constData(), size_t(data.size()));
    uint64_t words[2] = {0, 0};
    CityHash128(data.constData(), uint32_t(data.size()), words);
    QCOMPARE(Uint128Low64(words), reference.first);
    QCOMPARE(Uint128High64(words), reference.second);
    QCOMPARE(CityHash128Folded64(data.constData(), uint32_t(data.size())),
             city::Hash128to64(reference));
    // The folded value is Hash128to64 of the 128-bit hash, a different function from CityHash64.
    // Exchanging one for the other would give other values for the same bytes.
    QVERIFY(CityHash128Folded64(data.constData(), uint32_t(data.size())) !=
            city::CityHash64(data.constData(), size_t(data.size())));
}

// Decodes the raw file with the test's own helpers, so the stored format is pinned down
// independently of the code that wrote it. The connection goes out of scope before the file is
// read.
void TestSecurefsPages::pagesUseUnitTweaksAndChecksums() {
    {
        auto c = open(path(), kChecked);
        QCOMPARE(c->rc, SQLITE_OK);
        QCOMPARE(exec(c->db, "CREATE TABLE t(v BLOB); INSERT INTO t VALUES(zeroblob(100));"),
                 SQLITE_OK);
    }
    const QByteArray file = readFile(path());
    const QByteArray material = keyMaterial(file, "pw");
    QCOMPARE(material.size(), 80);
    // Tweak of database unit 0: the first 16 bytes of SHA-256 over eight zero bytes.
    QCOMPARE(unitTweak(0).toHex(), QByteArray("af5570f5a1810b7af78caf4bc70a660f"));
    // These are byte offsets in the database, not unit numbers: 0 is the page with the schema and
    // kUnit is the root page of t.
    for (qint64 x : {qint64(0), qint64(kUnit)}) {
        const QByteArray page = databaseUnit(file, material, x);
        QCOMPARE(page.size(), kUnit);
        // Only the first page starts with SQLite's header string. The length 16 takes in its
        // closing zero byte.
        if (x == 0) {
            QVERIFY(page.startsWith(QByteArray("SQLite format 3\0", 16)));
        }
        // The hash covers the first 4080 bytes of the plain page. Its two halves fill the last 16
        // bytes, the low one first, each in big-endian order.
        const city::uint128 h = city::CityHash128(page.constData(), kUnit - 16);
        QCOMPARE(page.right(16).toHex(),
                 (bigEndian8(qint64(h.first)) + bigEndian8(qint64(h.second))).toHex());
    }
}

void TestSecurefsPages::flippedByteIsCaught_data() {
    QTest::addColumn<bool>("checksums");
    QTest::newRow("checksums on") << true;
    QTest::newRow("checksums off") << false;
}

// Flips one bit in the stored page and reads it again. With checksums the read must fail; without
// them it succeeds and hands back altered plaintext.
void TestSecurefsPages::flippedByteIsCaught() {
    QFETCH(bool, checksums);
    const Params params{
        {"sfs_pass", "pw"}, {"sfs_size", "65536"}, {"sfs_checksums", checksums ? "1" : "0"}};
    // Page 2 as it reads before the damage, kept for the comparison in the run without checksums.
    QByteArray original(kUnit, '\0');
    {
        auto c = open(path(), params);
        QCOMPARE(c->rc, SQLITE_OK);
        QCOMPARE(exec(c->db, "CREATE TABLE t(v BLOB); INSERT INTO t VALUES(zeroblob(3000));"),
                 SQLITE_OK);
        sqlite3_file* f = mainFile(c->db);
        QCOMPARE(f->pMethods->xRead(f, original.data(), kUnit, kUnit), SQLITE_OK);
    }
    QByteArray file = readFile(path());
    // Database byte x is stored at kUnit + x, as the first unit of the file is not part of the
    // database. Page 2 starts at database offset 4096, hence at file offset 8192, and the flip
    // hits its byte 2000.
    file[2 * kUnit + 2000] = char(file[2 * kUnit + 2000] ^ 0x40);  // inside the blob of page 2
    QVERIFY(writeFile(path(), file));

    auto c = open(path(), params);
    QCOMPARE(c->rc, SQLITE_OK);
    sqlite3_file* f = mainFile(c->db);
    QByteArray page(kUnit, '\0');
    const int rc = f->pMethods->xRead(f, page.data(), kUnit, kUnit);
    if (checksums) {
        QCOMPARE(rc, SQLITE_CORRUPT);
        // The helper shows a failing statement as "<error N>"; 11 is SQLITE_CORRUPT, so the error
        // of the file method travels up through SQL unchanged.
        QCOMPARE(scalar(c->db, "SELECT length(v) FROM t"), QStringLiteral("<error 11>"));
    } else {
        QCOMPARE(rc, SQLITE_OK);
        // The damage goes unnoticed but does change the page. It stays local: the first 1000
        // bytes, well ahead of byte 2000, decrypt as before, and the record still says that the
        // blob has 3000 bytes.
        QVERIFY(page != original);
        QCOMPARE(page.left(1000), original.left(1000));
        QCOMPARE(scalar(c->db, "SELECT length(v) FROM t"), QStringLiteral("3000"));
    }
}

// A read that wants only a few bytes must still verify the whole unit they come from, or damage
// elsewhere in that unit would slip by.
void TestSecurefsPages::shortReadTestsItsUnit() {
    {
        auto c = open(path(), kChecked);
        QCOMPARE(exec(c->db, "CREATE TABLE t(v)"), SQLITE_OK);
    }
    const QByteArray intact = readFile(path());
    QByteArray file = intact;
    file[kUnit + 3000] = char(file[kUnit + 3000] ^ 0x01);  // unit 0, far from its header
    QVERIFY(writeFile(path(), file));
    // SQLite reads the first 100 bytes while it opens: that read tests all of unit 0.
    QCOMPARE(open(path(), kChecked)->rc, SQLITE_CORRUPT);

    file = intact;
    file[2 * kUnit + 3000] = char(file[2 * kUnit + 3000] ^ 0x01);  // unit 1
    QVERIFY(writeFile(path(), file));
    auto c = open(path(), kChecked);
    QCOMPARE(c->rc, SQLITE_OK);
    sqlite3_file* f = mainFile(c->db);
    char piece[100];
    // Unit 0 is intact, so the same short read works there: damage in unit 1 fails only reads that
    // touch unit 1.
    QCOMPARE(f->pMethods->xRead(f, piece, sizeof(piece), 0), SQLITE_OK);
    // This asks for bytes 8 to 107 of unit 1 while the flipped byte is number 3000, so the error
    // can only come from testing the full unit.
    QCOMPARE(f->pMethods->xRead(f, piece, sizeof(piece), kUnit + 8), SQLITE_CORRUPT);
}

// SQLite relies on a short read filling the missing part with zeros. The new table makes a
// database of two pages, so offset 2 * kUnit is exactly its end.
void TestSecurefsPages::readBeyondDatabaseIsShortAndZeroed() {
    auto c = open(path(), kChecked);
    QCOMPARE(exec(c->db, "CREATE TABLE t(v)"), SQLITE_OK);
    sqlite3_file* f = mainFile(c->db);
    // Prefilled with a non-zero byte, so that zeros in the result must have been written by the
    // read.
    QByteArray buffer(kUnit, '\x7f');
    QCOMPARE(f->pMethods->xRead(f, buffer.data(), kUnit, 2 * kUnit), SQLITE_IOERR_SHORT_READ);
    QCOMPARE(buffer, QByteArray(kUnit, '\0'));
}

// The database is written in whole, aligned units only. Refused here are 100 bytes, 6144 bytes
// (one and a half units) and a full unit at offset 512; each must leave file, size and content
// alone.
void TestSecurefsPages::partialUnitWriteIsRefused() {
    auto c = open(path(), kChecked);
    QCOMPARE(exec(c->db, "CREATE TABLE t(v); INSERT INTO t VALUES('kept');"), SQLITE_OK);
    sqlite3_file* f = mainFile(c->db);
    const QByteArray before = readFile(path());
    const QByteArray bytes = pattern(6144, 1);
    QVERIFY(f->pMethods->xWrite(f, bytes.constData(), 100, 0) != SQLITE_OK);
    QVERIFY(f->pMethods->xWrite(f, bytes.constData(), 6144, 0) != SQLITE_OK);
    QVERIFY(f->pMethods->xWrite(f, bytes.constData(), kUnit, 512) != SQLITE_OK);
    // Compares the whole container, so a refused write may not have touched header, trailer or
    // padding either.
    QCOMPARE(readFile(path()), before);
    QCOMPARE(scalar(c->db, "PRAGMA sfs_dbsize"), QString::number(2 * kUnit));
    QCOMPARE(scalar(c->db, "SELECT v FROM t"), QStringLiteral("kept"));
}

void TestSecurefsPages::readAheadSeesEveryChange_data() {
    QTest::addColumn<QString>("change");
    QTest::newRow("write") << QStringLiteral("write");
    QTest::newRow("truncation, then a write") << QStringLiteral("truncate");
    QTest::newRow("file changed under a lock change") << QStringLiteral("lock");
}

// Pages read one after another are fetched ahead from the file; whatever changes the file in
// between must show in the next read, never the bytes fetched before.
void TestSecurefsPages::readAheadSeesEveryChange() {
    QFETCH(QString, change);
    // One MiB leaves ample room, so the writes to page 8 below do not make the container grow. The
    // 80000-byte blob spans about 20 pages, which puts page 8 inside the database.
    const Params params{{"sfs_pass", "pw"}, {"sfs_size", "1048576"}, {"sfs_checksums", "1"}};
    auto c = open(path(), params);
    QCOMPARE(c->rc, SQLITE_OK);
    QCOMPARE(exec(c->db, "CREATE TABLE t(v BLOB); INSERT INTO t VALUES(zeroblob(80000));"),
             SQLITE_OK);
    sqlite3_file* f = mainFile(c->db);
    constexpr int target = 8;
    // File offset of the target page: one unit ahead of the database plus eight pages, 9 * 4096 =
    // 36864.
    const qint64 stored = kUnit + qint64(target) * kUnit;
    auto readPage = [f](int page, int* rc) {
        QByteArray bytes(kUnit, '\0');
        *rc = f->pMethods->xRead(f, bytes.data(), kUnit, qint64(page) * kUnit);
        return bytes;
    };
    // The write fills in the page's checksum, so the buffers end up as the pages read back.
    QByteArray older = pattern(kUnit, 11);
    // Differs from older in every byte ahead of the checksum, so a stale page cannot be taken for
    // the current one.
    QByteArray newer = pattern(kUnit, 12);
    QCOMPARE(f->pMethods->xWrite(f, older.data(), kUnit, qint64(target) * kUnit), SQLITE_OK);
    // Written units may wait in memory; the sync brings them to the file, and without it readFile
    // below might miss the page.
    QCOMPARE(f->pMethods->xSync(f, SQLITE_SYNC_NORMAL), SQLITE_OK);
    const QByteArray olderStored = readFile(path()).mid(int(stored), kUnit);
    QCOMPARE(f->pMethods->xWrite(f, newer.data(), kUnit, qint64(target) * kUnit), SQLITE_OK);
    QCOMPARE(f->pMethods->xSync(f, SQLITE_SYNC_NORMAL), SQLITE_OK);

    int rc = SQLITE_ERROR;
    // Reads pages 5 to 8 in a row, the pattern that starts the fetching ahead, and checks that the
    // newest version arrives.
    for (int page = target - 3; page <= target; ++page) {
        const QByteArray bytes = readPage(page, &rc);
        QCOMPARE(rc, SQLITE_OK);
        if (page == target) {
            QCOMPARE(bytes, newer);
        }
    }
    // A run of reads that stops right before the page: its stored bytes are fetched already.
    readPage(target - 2, &rc);
    readPage(target - 1, &rc);
    QCOMPARE(rc, SQLITE_OK);
    if (change == QLatin1String("write")) {
        QCOMPARE(f->pMethods->xWrite(f, older.data(), kUnit, qint64(target) * kUnit), SQLITE_OK);
    } else if (change == QLatin1String("truncate")) {
        // The page is gone although its bytes were fetched; written again, it holds the new ones.
        QCOMPARE(f->pMethods->xTruncate(f, qint64(target) * kUnit), SQLITE_OK);
        // The page now lies beyond the end of the database: the read must report that and return
        // zeros, not the bytes fetched earlier.
        QCOMPARE(readPage(target, &rc), QByteArray(kUnit, '\0'));
        QCOMPARE(rc, SQLITE_IOERR_SHORT_READ);
        QCOMPARE(f->pMethods->xWrite(f, older.data(), kUnit, qint64(target) * kUnit), SQLITE_OK);
    } else {
        // Another holder of the lock put the older page back into the file.
        QFile raw(path());
        // Writes to the file past securefs, which therefore gets no sign of the change through its
        // own write path.
        QVERIFY(raw.open(QIODevice::ReadWrite));
        QVERIFY(raw.seek(stored));
        QCOMPARE(raw.write(olderStored), qint64(kUnit));
        raw.close();
        // The lock cycle is the one hint that the file may have changed. If fetched bytes survived
        // it, the read below would return newer.
        QCOMPARE(f->pMethods->xLock(f, SQLITE_LOCK_SHARED), SQLITE_OK);
        QCOMPARE(f->pMethods->xUnlock(f, SQLITE_LOCK_NONE), SQLITE_OK);
    }
    // All three changes end with the older version in place, while the bytes fetched beforehand
    // belong to newer.
    QCOMPARE(readPage(target, &rc), older);
    QCOMPARE(rc, SQLITE_OK);
}

void TestSecurefsPages::shortReadsSeeEveryChange_data() {
    QTest::addColumn<QString>("change");
    QTest::newRow("committed by another connection") << QStringLiteral("commit");
    QTest::newRow("truncation, then a write") << QStringLiteral("truncate");
    QTest::newRow("file changed under a lock change") << QStringLiteral("lock");
    QTest::newRow("file damaged under a lock change") << QStringLiteral("damage");
}

// SQLite reads page 1's change counter at the start of every transaction, a read shorter than a
// page; a unit that such a read decrypted before must never answer it once the file changed.
void TestSecurefsPages::shortReadsSeeEveryChange() {
    QFETCH(QString, change);
    auto c = open(path(), kChecked);
    QCOMPARE(c->rc, SQLITE_OK);
    QCOMPARE(exec(c->db, "CREATE TABLE t(v); INSERT INTO t VALUES(1);"), SQLITE_OK);
    sqlite3_file* f = mainFile(c->db);
    // What a whole-page read, which decrypts the unit every time, gives for the counter.
    auto counter = [f](int* rc) {
        QByteArray page(kUnit, '\0');
        *rc = f->pMethods->xRead(f, page.data(), kUnit, 0);
        // Bytes 24 to 39 of the first page; the change counter is the first four of them. SQLite
        // itself reads this range to find out whether its cache is still valid.
        return page.mid(24, 16);
    };
    // The same 16 bytes through a short read, which may be answered from a unit decrypted earlier.
    // The filler byte shows whether the read wrote to the buffer at all.
    auto shortRead = [f](int* rc) {
        QByteArray bytes(16, '\x7f');
        *rc = f->pMethods->xRead(f, bytes.data(), 16, 24);
        return bytes;
    };
    int rc = SQLITE_ERROR;
    // The encrypted form of unit 0 before the second insert; the lock and damage rows put it back
    // into the file later.
    const QByteArray olderStored = readFile(path()).mid(kUnit, kUnit);
    const QByteArray older = counter(&rc);
    QCOMPARE(rc, SQLITE_OK);
    // This read gives the VFS the chance to keep unit 0 decrypted, so the one after the insert
    // checks that a write through the same connection drops it.
    QCOMPARE(shortRead(&rc), older);
    QCOMPARE(rc, SQLITE_OK);
    QCOMPARE(exec(c->db, "INSERT INTO t VALUES(2)"), SQLITE_OK);
    const QByteArray newer = counter(&rc);
    QVERIFY(newer != older);
    QCOMPARE(shortRead(&rc), newer);
    QCOMPARE(rc, SQLITE_OK);

    QByteArray expected;
    int expectedRc = SQLITE_OK;
    if (change == QLatin1String("commit")) {
        // A second connection in the same process commits, which changes the counter without any
        // write through f.
        auto other = open(path(), kChecked);
        QCOMPARE(other->rc, SQLITE_OK);
        QCOMPARE(exec(other->db, "INSERT INTO t VALUES(3)"), SQLITE_OK);
        expected = counter(&rc);
        QVERIFY(expected != newer);
    } else if (change == QLatin1String("truncate")) {
        QCOMPARE(f->pMethods->xTruncate(f, 0), SQLITE_OK);
        // With the database cut to nothing, even a unit decrypted a moment ago must not serve the
        // read.
        QCOMPARE(shortRead(&rc), QByteArray(16, '\0'));
        QCOMPARE(rc, SQLITE_IOERR_SHORT_READ);
        QByteArray page = pattern(kUnit, 3);
        QCOMPARE(f->pMethods->xWrite(f, page.data(), kUnit, 0), SQLITE_OK);
        // Bytes 24 to 39 lie ahead of the 16 checksum bytes that the write fills in, so the
        // pattern itself is what must come back.
        expected = page.mid(24, 16);
    } else {
        // Another holder of the lock put the older unit back into the file, or damaged it.
        QByteArray stored = olderStored;
        if (change == QLatin1String("damage")) {
            // Far from the 16 bytes that are asked for, so the error shows that the unit was
            // fetched and verified again.
            stored[3000] = char(stored[3000] ^ 0x01);
            expectedRc = SQLITE_CORRUPT;
        }
        QFile raw(path());
        QVERIFY(raw.open(QIODevice::ReadWrite));
        QVERIFY(raw.seek(kUnit));
        QCOMPARE(raw.write(stored), qint64(kUnit));
        raw.close();
        QCOMPARE(f->pMethods->xLock(f, SQLITE_LOCK_SHARED), SQLITE_OK);
        QCOMPARE(f->pMethods->xUnlock(f, SQLITE_LOCK_NONE), SQLITE_OK);
        // Holds for the damaged unit too: the read reports SQLITE_CORRUPT, and bytes 24 to 39,
        // well ahead of the flipped one, still decrypt to the older values.
        expected = older;
    }
    const QByteArray bytes = shortRead(&rc);
    QCOMPARE(rc, expectedRc);
    QCOMPARE(bytes, expected);
}

// Plays the part of SQLite's pager: opens, writes, syncs, closes and deletes a journal by name,
// and checks after the steps that it exists for the VFS but not as a file on disk.
void TestSecurefsPages::journalLivesInsideContainer() {
    auto c = open(path(), kChecked);
    QCOMPARE(exec(c->db, "CREATE TABLE t(v)"), SQLITE_OK);
    sqlite3_vfs* vfs = sqlite3_vfs_find(nuvaro::securefs::kVfsName);
    // The VFS finds the container by this name: the database path as SQLite holds it plus
    // "-journal".
    const QByteArray journalName = QByteArray(sqlite3_db_filename(c->db, "main")) + "-journal";

    // Backing memory for the file object. It must have szOsFile bytes and must not be resized or
    // freed before xClose, as journal points into it.
    QByteArray record(vfs->szOsFile, '\0');
    auto* journal = reinterpret_cast<sqlite3_file*>(record.data());
    int outFlags = 0;
    QCOMPARE(vfs->xOpen(vfs, journalName.constData(), journal,
                        SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        &outFlags),
             SQLITE_OK);
    QVERIFY(!(outFlags & SQLITE_OPEN_READONLY));
    // Half a kilobyte is accepted here, unlike in the database: journal writes need not be whole
    // units. The size still counts in units, so 512 bytes written give 4096.
    const QByteArray written = pattern(512, 9);
    QCOMPARE(journal->pMethods->xWrite(journal, written.constData(), 512, 0), SQLITE_OK);
    sqlite3_int64 size = 0;
    QCOMPARE(journal->pMethods->xFileSize(journal, &size), SQLITE_OK);
    QCOMPARE(size, sqlite3_int64(kUnit));
    QCOMPARE(scalar(c->db, "PRAGMA sfs_jrnlsize"), QString::number(kUnit));
    // The open journal holds its own reference to the container next to the one of the connection.
    QCOMPARE(scalar(c->db, "PRAGMA sfs_refcount"), QStringLiteral("2"));
    int exists = 0;
    QCOMPARE(vfs->xAccess(vfs, journalName.constData(), SQLITE_ACCESS_EXISTS, &exists), SQLITE_OK);
    QCOMPARE(exists, 1);
    QVERIFY(!QFileInfo::exists(QString::fromUtf8(journalName)));
    QByteArray readBack(512, '\0');
    QCOMPARE(journal->pMethods->xRead(journal, readBack.data(), 512, 0), SQLITE_OK);
    QCOMPARE(readBack, written);
    QCOMPARE(journal->pMethods->xSync(journal, SQLITE_SYNC_NORMAL), SQLITE_OK);

    // Journal unit 0 sits just before the trailer, under tweak value 4096.
    const QByteArray file = readFile(path());
    const QByteArray material = keyMaterial(file, "pw");
    QCOMPARE(journalUnit(file, material, 0).left(512), written);
    // The last 16 bytes of the file are two masked numbers. The first unmasks to 4096, equal to
    // the journal size; the second to -8192, the size of the two-page database with its sign
    // turned.
    QCOMPARE(unmask(file.right(16).left(8), maskB(material)), qint64(kUnit));
    QCOMPARE(unmask(file.right(8), maskB(material)), -qint64(2 * kUnit));

    // Closing only releases the handle; the journal ends with xDelete.
    QCOMPARE(journal->pMethods->xClose(journal), SQLITE_OK);
    QCOMPARE(vfs->xDelete(vfs, journalName.constData(), 0), SQLITE_OK);
    QCOMPARE(vfs->xAccess(vfs, journalName.constData(), SQLITE_ACCESS_EXISTS, &exists), SQLITE_OK);
    QCOMPARE(exists, 0);
    QCOMPARE(scalar(c->db, "PRAGMA sfs_jrnlsize"), QStringLiteral("0"));
    c->close();

    auto again = open(path(), kChecked);
    QCOMPARE(again->rc, SQLITE_OK);
    // A new connection learns the journal size from the file, so 0 here means that the end of the
    // journal was stored and not just noted in memory.
    QCOMPARE(scalar(again->db, "PRAGMA sfs_jrnlsize"), QStringLiteral("0"));
    QCOMPARE(scalar(again->db, "PRAGMA integrity_check"), QStringLiteral("ok"));
}

// Counts the syncs that deleting a journal causes. The journal is written and closed beforehand,
// so that its own syncs do not fall into the measured span.
void TestSecurefsPages::journalDeleteIsSynced() {
    auto c = open(path(), kChecked);
    QCOMPARE(exec(c->db, "CREATE TABLE t(v)"), SQLITE_OK);
    sqlite3_vfs* vfs = sqlite3_vfs_find(nuvaro::securefs::kVfsName);
    const QByteArray journalName = QByteArray(sqlite3_db_filename(c->db, "main")) + "-journal";
    QByteArray record(vfs->szOsFile, '\0');
    auto* journal = reinterpret_cast<sqlite3_file*>(record.data());
    int outFlags = 0;
    QCOMPARE(vfs->xOpen(vfs, journalName.constData(), journal,
                        SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_READWRITE, &outFlags),
             SQLITE_OK);
    const QByteArray bytes = pattern(kUnit, 2);
    QCOMPARE(journal->pMethods->xWrite(journal, bytes.constData(), kUnit, 0), SQLITE_OK);
    QCOMPARE(journal->pMethods->xClose(journal), SQLITE_OK);

    // Ending the journal is the commit point of delete mode: it must reach the disk.
    const int before = g_syncs.load();
    // The last argument, 0, asks for no directory sync, yet the delete must still sync once,
    // because here it is a change inside the container.
    QCOMPARE(vfs->xDelete(vfs, journalName.constData(), 0), SQLITE_OK);
    QCOMPARE(g_syncs.load() - before, 1);
    QCOMPARE(scalar(c->db, "PRAGMA sfs_jrnlsize"), QStringLiteral("0"));

    // Names that are not journals of an open container do nothing.
    QCOMPARE(vfs->xDelete(vfs, "short", 0), SQLITE_OK);
    // Ends in "-journal" but belongs to no open container, while the name before it is shorter
    // than that suffix. Both report success and must not cause a sync, so the difference stays 1.
    QCOMPARE(vfs->xDelete(vfs, "/nowhere/else.bin-journal", 0), SQLITE_OK);
    QCOMPARE(g_syncs.load() - before, 1);
}

// A single write far beyond the end must grow the container by as many steps as it takes, and the
// new size must survive a reopen.
void TestSecurefsPages::pageFarPastEndGrowsEnough() {
    const Params params{{"sfs_pass", "pw"},
                        {"sfs_size", "65536"},
                        {"sfs_stepsize", "32768"},
                        {"sfs_checksums", "1"}};
    auto c = open(path(), params);
    QCOMPARE(exec(c->db, "CREATE TABLE t(v)"), SQLITE_OK);
    // A spilled page can land well beyond the end, further than one step.
    const qint64 offset = 50 * kUnit;
    QByteArray page = pattern(kUnit, 5);
    sqlite3_file* f = mainFile(c->db);
    QCOMPARE(f->pMethods->xWrite(f, page.constData(), kUnit, offset), SQLITE_OK);
    const qint64 size = scalar(c->db, "PRAGMA sfs_size").toLongLong();
    // Counts one unit ahead of the database, the 204800 bytes up to the page, the page itself, one
    // more unit and the 16-byte trailer: 217104. One step from 65536 reaches only 98304; the next
    // multiple of 32768 that fits is 229376.
    QVERIFY(size >= kUnit + offset + kUnit + kUnit + 16);
    QCOMPARE(size % 32768, qint64(0));
    QCOMPARE(QFileInfo(path()).size(), size);
    // The database size follows the highest page written, so the skipped pages in between count as
    // well: 204800 + 4096 = 208896.
    QCOMPARE(scalar(c->db, "PRAGMA sfs_dbsize"), QString::number(offset + kUnit));
    QCOMPARE(f->pMethods->xSync(f, SQLITE_SYNC_NORMAL), SQLITE_OK);
    c->close();

    const QByteArray file = readFile(path());
    const QByteArray stored = databaseUnit(file, keyMaterial(file, "pw"), offset);
    // The last 16 bytes are left out, because the write puts the checksum there in place of the
    // pattern.
    QCOMPARE(stored.left(kUnit - 16), page.left(kUnit - 16));
    auto again = open(path(), params);
    QCOMPARE(again->rc, SQLITE_OK);
    QCOMPARE(scalar(again->db, "PRAGMA sfs_size"), QString::number(size));
    QByteArray readBack(kUnit, '\0');
    f = mainFile(again->db);
    QCOMPARE(f->pMethods->xRead(f, readBack.data(), kUnit, offset), SQLITE_OK);
    QCOMPARE(readBack.left(kUnit - 16), page.left(kUnit - 16));
}

// Both endings of the transaction: a commit may drop the moved journal, a rollback must read the
// old pages back from its new place.
void TestSecurefsPages::growthMovesActiveJournal_data() {
    QTest::addColumn<bool>("commit");
    QTest::newRow("rollback") << false;
    QTest::newRow("commit") << true;
}

// The journal sits at the end of the container, right before the trailer, so growth during a
// transaction has to carry it to the new end without losing a page image.
void TestSecurefsPages::growthMovesActiveJournal() {
    QFETCH(bool, commit);
    // 8208 is two units and the trailer, so the container has to grow as soon as tables fill it.
    const Params params{{"sfs_pass", "pw"},
                        {"sfs_size", "8208"},
                        {"sfs_stepsize", "32768"},
                        {"sfs_checksums", "1"}};
    auto c = open(path(), params);
    QCOMPARE(c->rc, SQLITE_OK);
    QCOMPARE(exec(c->db,
                  "CREATE TABLE t(id INTEGER PRIMARY KEY, v BLOB);"
                  "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < 40)"
                  " INSERT INTO t(v) SELECT randomblob(500) FROM s;"),
             SQLITE_OK);
    // Row count, total length and the first four bytes of each blob. Updating 40 rows from 500 to
    // 600 random bytes changes the last two parts, so leftovers of the transaction would show.
    const char* fingerprint =
        "SELECT count(*) || ':' || sum(length(v)) || ':' || group_concat(hex(substr(v, 1, 4)), '')"
        " FROM t";
    const QString committed = scalar(c->db, fingerprint);
    const qint64 sizeBefore = scalar(c->db, "PRAGMA sfs_size").toLongLong();

    // A small cache spills pages mid-transaction, so the journal is live while the
    // container keeps growing under it.
    QCOMPARE(exec(c->db,
                  "PRAGMA cache_size=4; BEGIN;"
                  "UPDATE t SET v = randomblob(600);"
                  "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < 60)"
                  " INSERT INTO t(v) SELECT randomblob(3000) FROM s;"),
             SQLITE_OK);
    QVERIFY(scalar(c->db, "PRAGMA sfs_jrnlsize").toLongLong() > 4 * kUnit);
    // More than one step of growth while the transaction is still open and its journal is in use.
    QVERIFY(scalar(c->db, "PRAGMA sfs_size").toLongLong() > sizeBefore + 32768);
    QCOMPARE(exec(c->db, commit ? "COMMIT" : "ROLLBACK"), SQLITE_OK);
    QCOMPARE(scalar(c->db, "PRAGMA sfs_jrnlsize"), QStringLiteral("0"));
    c->close();

    auto again = open(path(), params);
    QCOMPARE(again->rc, SQLITE_OK);
    QCOMPARE(scalar(again->db, "PRAGMA integrity_check"), QStringLiteral("ok"));
    // 40 rows were committed before the transaction and it adds 60, so 100 remain after a commit
    // and 40 after a rollback.
    QCOMPARE(scalar(again->db, "SELECT count(*) FROM t"),
             commit ? QStringLiteral("100") : QStringLiteral("40"));
    // After a commit the blobs are fresh random values, so only the row count and the integrity
    // check can be compared.
    if (!commit) {
        QCOMPARE(scalar(again->db, fingerprint), committed);
    }
}

// A child process is killed with SIGKILL inside a transaction; the parent then opens the container
// and must find the last committed rows.
void TestSecurefsPages::killedWriterRollsBack() {
    const Params params{{"sfs_pass", "pw"},
                        {"sfs_size", "262144"},
                        {"sfs_stepsize", "262144"},
                        {"sfs_checksums", "1"}};
    QString committed;
    {
        auto c = open(path(), params);
        QCOMPARE(c->rc, SQLITE_OK);
        QCOMPARE(exec(c->db,
                      "CREATE TABLE t(id INTEGER PRIMARY KEY, v BLOB);"
                      "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < 50)"
                      " INSERT INTO t(v) SELECT randomblob(700) FROM s;"),
                 SQLITE_OK);
        // Gives "50:35000". The child's update to 900 bytes alone would make it 45000, so a
        // half-undone transaction is visible.
        committed = scalar(c->db, "SELECT count(*) || ':' || sum(length(v)) FROM t");
    }

    // Lets the child say when its transaction has reached the file, instead of the parent guessing
    // a delay.
    int ready[2];
    QCOMPARE(pipe(ready), 0);
    // The connection above is out of scope by now; an SQLite connection must not be carried across
    // a fork.
    const pid_t child = fork();
    QVERIFY(child >= 0);
    // The child leaves only through _exit or the kill: returning would run the rest of the test
    // program a second time in the copy. The exit codes tell which step failed.
    if (child == 0) {
        ::close(ready[0]);
        auto c = open(path(), params);
        if (c->rc != SQLITE_OK ||
            exec(c->db, "PRAGMA cache_size=8; BEGIN; UPDATE t SET v = randomblob(900);") !=
                SQLITE_OK) {
            _exit(2);
        }
        bool signalled = false;
        // The bound makes the child end by itself if the kill never comes, and the parent then
        // sees a normal exit instead of a signal.
        for (int i = 0; i < 1000000; ++i) {
            if (exec(c->db, "INSERT INTO t(v) VALUES(randomblob(3000))") != SQLITE_OK) {
                _exit(3);
            }
            // Pages have been spilled behind a synced journal: the transaction is half on disk.
            if (!signalled && i >= 100 && scalar(c->db, "PRAGMA sfs_jrnlsize").toLongLong() > 0) {
                signalled = ::write(ready[1], "x", 1) == 1;
            }
        }
        _exit(4);
    }
    ::close(ready[1]);
    char byte = 0;
    const ssize_t got = ::read(ready[0], &byte, 1);  // blocks until the child is mid-transaction
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    // Waiting for the child ensures that its file locks are gone before the container is opened
    // again.
    QCOMPARE(::waitpid(child, &status, 0), child);
    // A 0 here means that the child ended before it signalled. The parent has closed its own
    // writing end, so the read returns then instead of blocking for good.
    QCOMPARE(got, ssize_t(1));
    QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    auto c = open(path(), params);
    QCOMPARE(c->rc, SQLITE_OK);
    QVERIFY(scalar(c->db, "PRAGMA sfs_jrnlsize").toLongLong() > 0);  // found by the trailer
    // The first statement to read the database is what rolls the journal back, so the journal size
    // has to be checked before it.
    QCOMPARE(scalar(c->db, "SELECT count(*) || ':' || sum(length(v)) FROM t"), committed);
    QCOMPARE(scalar(c->db, "PRAGMA integrity_check"), QStringLiteral("ok"));
    QCOMPARE(scalar(c->db, "PRAGMA sfs_jrnlsize"), QStringLiteral("0"));
    c->close();
    auto again = open(path(), params);
    QCOMPARE(scalar(again->db, "SELECT count(*) || ':' || sum(length(v)) FROM t"), committed);
}

// A commit writes its new pages in ascending order: their units reach the file in runs of at
// most 31 units (SQLite's unix file writes less than 128 KiB per call), and every unit of the
// commit is written before the sync that ends it.
void TestSecurefsPages::committedPagesGoOutInRuns() {
    // Four MiB leave room for the blob, so the insert causes no growth whose writes would mix with
    // the measured runs.
    const Params params{{"sfs_pass", "pw"}, {"sfs_size", "4194304"}, {"sfs_checksums", "1"}};
    const QByteArray blob = pattern(1024 * 1024, 5);
    {
        auto c = open(path(), params);
        QCOMPARE(exec(c->db, "CREATE TABLE t(v BLOB)"), SQLITE_OK);
        sqlite3_stmt* insert = nullptr;
        QCOMPARE(sqlite3_prepare_v2(c->db, "INSERT INTO t VALUES(?)", -1, &insert, nullptr),
                 SQLITE_OK);
        sqlite3_bind_blob(insert, 1, blob.constData(), blob.size(), SQLITE_STATIC);
        // Outside an explicit transaction the single step includes the commit, so the log covers
        // the page writes and the syncs that end them.
        g_log.clear();
        g_logging = true;
        QCOMPARE(sqlite3_step(insert), SQLITE_DONE);
        g_logging = false;
        sqlite3_finalize(insert);
    }
    // Upper bound of the range searched for database pages. The journal lies at the end of the 4
    // MiB file, beyond this 2 MiB mark, so its writes are not counted as runs.
    const qint64 databaseEnd = 4096 + 2 * 1024 * 1024;
    int runs = 0;
    qint64 runBytes = 0;
    for (const auto& [offset, length] : g_log) {
        // Sync entries have offset -1 and drop out here as well.
        if (offset >= 4096 && offset < databaseEnd && length > kUnit) {
            ++runs;
            runBytes += length;
            // 31 units are 126976 bytes; 32 would be 131072, which is no longer less than 128 KiB.
            QVERIFY2(length % kUnit == 0 && length <= 31 * kUnit,
                     qPrintable(QString::number(length)));
        }
    }
    // A mebibyte of overflow pages, nearly all of it in runs.
    QVERIFY2(runs >= 8 && runs <= 40, qPrintable(QString::number(runs)));
    // 1024000 of the blob's 1048576 bytes, so only a few pages may go out singly.
    QVERIFY(runBytes >= 1000 * 1024);
    // Nothing of the commit is left for later: the last entries are the syncs that end it.
    QVERIFY(!g_log.isEmpty());
    // The last entry has to be a sync: a write after it would not be covered by the commit.
    QCOMPARE(g_log.last().first, qint64(-1));
    qint64 lastRunEnd = -1;
    int lastSync = -1;
    // Finds list positions, not file offsets: the last run anywhere in the file and the last sync.
    // Their order in the log is the order in which they were issued.
    for (int i = 0; i < g_log.size(); ++i) {
        if (g_log.at(i).first == -1) {
            lastSync = i;
        } else if (g_log.at(i).second > kUnit) {
            lastRunEnd = i;
        }
    }
    QVERIFY(lastRunEnd >= 0 && lastRunEnd < lastSync);

    auto again = open(path(), params);
    QCOMPARE(scalar(again->db, "PRAGMA integrity_check"), QStringLiteral("ok"));
    QCOMPARE(scalar(again->db, "SELECT length(v) FROM t"), QString::number(blob.size()));
    sqlite3_stmt* select = nullptr;
    QCOMPARE(sqlite3_prepare_v2(again->db, "SELECT v FROM t", -1, &select, nullptr), SQLITE_OK);
    QCOMPARE(sqlite3_step(select), SQLITE_ROW);
    // Copies the blob, because the column's memory is released with the statement.
    const QByteArray stored(static_cast<const char*>(sqlite3_column_blob(select, 0)),
                            sqlite3_column_bytes(select, 0));
    sqlite3_finalize(select);
    QVERIFY(stored == blob);
}

// The process dies in the middle of a commit's page writes: some runs are in the file, the
// units waiting in memory are lost. The synced journal puts the last commit back.
void TestSecurefsPages::killedDuringCommitRollsBack() {
    // Room for both versions and the journal: no growth, whose fill would also write runs.
    const Params params{{"sfs_pass", "pw"}, {"sfs_size", "8388608"}, {"sfs_checksums", "1"}};
    QString committed;
    {
        auto c = open(path(), params);
        QCOMPARE(c->rc, SQLITE_OK);
        QCOMPARE(exec(c->db,
                      "CREATE TABLE t(id INTEGER PRIMARY KEY, v BLOB);"
                      "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < 40)"
                      " INSERT INTO t(v) SELECT randomblob(20000) FROM s;"),
                 SQLITE_OK);
        committed = scalar(c->db, "SELECT count(*) || ':' || sum(length(v)) FROM t");
    }
    // The raw bytes, compared after the kill to prove that the child had already written to the
    // file.
    const QByteArray before = readFile(path());

    // Forked with no connection open, so parent and child each open their own.
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        auto c = open(path(), params);
        // Every page changes, so the journal holds them all and the commit rewrites them in
        // runs; the fourth run never reaches the file.
        g_killAtRun = 4;
        // Not expected to return: the process dies in the commit. If it does return, the exit code
        // is 3, or 2 if the container did not open, and the signal check in the parent fails.
        exec(c->db, "UPDATE t SET v = randomblob(20000)");
        _exit(c->rc == SQLITE_OK ? 3 : 2);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    // The kill came after some runs of the update were written.
    QVERIFY(readFile(path()) != before);

    auto c = open(path(), params);
    QCOMPARE(c->rc, SQLITE_OK);
    // Read ahead of the first SELECT, which rolls the journal back; afterwards the size would tell
    // nothing.
    QVERIFY(scalar(c->db, "PRAGMA sfs_jrnlsize").toLongLong() > 0);
    QCOMPARE(scalar(c->db, "SELECT count(*) || ':' || sum(length(v)) FROM t"), committed);
    QCOMPARE(scalar(c->db, "PRAGMA integrity_check"), QStringLiteral("ok"));
    c->close();
    // A second open works from the file alone, so it shows that the rollback was stored and not
    // merely applied in memory.
    auto again = open(path(), params);
    QCOMPARE(scalar(again->db, "PRAGMA integrity_check"), QStringLiteral("ok"));
    QCOMPARE(scalar(again->db, "SELECT count(*) || ':' || sum(length(v)) FROM t"), committed);
}

// A run of units that cannot be written fails the commit; the rollback leaves the database as
// it was, and D does not count the units that never reached the file.
void TestSecurefsPages::failedRunFailsTheCommit() {
    const Params params{{"sfs_pass", "pw"}, {"sfs_size", "4194304"}, {"sfs_checksums", "1"}};
    auto c = open(path(), params);
    QCOMPARE(exec(c->db, "CREATE TABLE t(v BLOB); INSERT INTO t VALUES(randomblob(3000));"),
             SQLITE_OK);
    const QString committed = scalar(c->db, "SELECT hex(v) FROM t");
    const QString dbSize = scalar(c->db, "PRAGMA sfs_dbsize");

    // 400000 bytes need close to a hundred pages, so the commit must write runs and hits the
    // failure. The switch goes off again before the checks, as it acts on the whole process.
    g_failRuns = true;
    const int rc = exec(c->db, "INSERT INTO t VALUES(randomblob(400000))");
    g_failRuns = false;
    QVERIFY(rc != SQLITE_OK);
    // 1 means that no transaction is left open after the failed statement.
    QCOMPARE(sqlite3_get_autocommit(c->db), 1);
    QCOMPARE(scalar(c->db, "SELECT hex(v) FROM t"), committed);
    QCOMPARE(scalar(c->db, "PRAGMA integrity_check"), QStringLiteral("ok"));
    QCOMPARE(scalar(c->db, "PRAGMA sfs_dbsize"), dbSize);
    // The same insert passes on the same connection, so the earlier failure leaves no lasting
    // error state behind.
    QCOMPARE(exec(c->db, "INSERT INTO t VALUES(randomblob(400000))"), SQLITE_OK);
    c->close();
    auto again = open(path(), params);
    QCOMPARE(scalar(again->db, "SELECT count(*) FROM t"), QStringLiteral("2"));
    QCOMPARE(scalar(again->db, "PRAGMA integrity_check"), QStringLiteral("ok"));
}

void TestSecurefsPages::pragmas_data() {
    QTest::addColumn<QByteArray>("sql");
    QTest::addColumn<QString>("result");
    QTest::newRow("sfs_size") << QByteArray("PRAGMA sfs_size") << "65536";
    // Two pages of 4096 bytes, the schema and the root of t. The unit ahead of the database is not
    // included.
    QTest::newRow("sfs_dbsize") << QByteArray("PRAGMA sfs_dbsize") << "8192";
    // The name is matched without regard to case, and a value after it neither changes the setting
    // nor the answer.
    QTest::newRow("value ignored") << QByteArray("PRAGMA SFS_DBSIZE=1") << "8192";
    QTest::newRow("sfs_jrnlsize") << QByteArray("PRAGMA sfs_jrnlsize") << "0";
    QTest::newRow("sfs_stepsize") << QByteArray("PRAGMA sfs_stepsize") << "4096";
    QTest::newRow("sfs_refcount") << QByteArray("PRAGMA sfs_refcount") << "1";
    QTest::newRow("sfs_checksums") << QByteArray("PRAGMA sfs_checksums") << "1";
    QTest::newRow("SQLite's own") << QByteArray("PRAGMA page_count") << "2";
    // The full page size, although its last 16 bytes are taken by the checksum.
    QTest::newRow("SQLite's own, reserve") << QByteArray("PRAGMA page_size") << "4096";
}

void TestSecurefsPages::pragmas() {
    QFETCH(QByteArray, sql);
    QFETCH(QString, result);
    auto c = open(path(), {{"sfs_pass", "pw"},
                           {"sfs_size", "65536"},
                           {"sfs_stepsize", "4096"},
                           {"sfs_checksums", "1"}});
    QCOMPARE(exec(c->db, "CREATE TABLE t(v)"), SQLITE_OK);
    QCOMPARE(scalar(c->db, sql.constData()), result);
}

// A temporary journal opened without a name lives in memory. The test covers a gap between writes,
// a read across the end and a truncation.
void TestSecurefsPages::memoryFileReadsAndWrites() {
    sqlite3_vfs* vfs = sqlite3_vfs_find(nuvaro::securefs::kVfsName);
    QByteArray record(vfs->szOsFile, '\0');
    auto* f = reinterpret_cast<sqlite3_file*>(record.data());
    int out = 0;
    QCOMPARE(
        vfs->xOpen(vfs, nullptr, f,
                   SQLITE_OPEN_TEMP_JOURNAL | SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &out),
        SQLITE_OK);
    const QByteArray ten = pattern(10, 4);
    QCOMPARE(f->pMethods->xWrite(f, ten.constData(), 10, 0), SQLITE_OK);
    QCOMPARE(f->pMethods->xWrite(f, ten.constData(), 10, 30), SQLITE_OK);  // leaves a gap
    sqlite3_int64 size = 0;
    QCOMPARE(f->pMethods->xFileSize(f, &size), SQLITE_OK);
    QCOMPARE(size, sqlite3_int64(40));
    QByteArray buffer(40, '\x55');
    QCOMPARE(f->pMethods->xRead(f, buffer.data(), 40, 0), SQLITE_OK);
    // The second write started at 30 although the file ended at 10; bytes 10 to 29 must read as
    // zeros.
    QCOMPARE(buffer, ten + QByteArray(20, '\0') + ten);
    buffer.fill('\x55');
    // Asks for bytes 30 to 49 of a 40-byte file. The whole buffer must come back zeroed, including
    // the ten bytes that do exist.
    QCOMPARE(f->pMethods->xRead(f, buffer.data(), 20, 30), SQLITE_IOERR_SHORT_READ);
    QCOMPARE(buffer.left(20), QByteArray(20, '\0'));
    QCOMPARE(f->pMethods->xTruncate(f, 5), SQLITE_OK);
    QCOMPARE(f->pMethods->xFileSize(f, &size), SQLITE_OK);
    QCOMPARE(size, sqlite3_int64(5));
    QCOMPARE(f->pMethods->xClose(f), SQLITE_OK);
    // No container was opened, so none may appear in the directory.
    QVERIFY(!QFileInfo::exists(path()));
}

// The end of a memory file must fit a signed 32-bit number; writes past that are refused and leave
// the file unchanged.
void TestSecurefsPages::memoryFileRefusesEndBeyond32Bits() {
    sqlite3_vfs* vfs = sqlite3_vfs_find(nuvaro::securefs::kVfsName);
    QByteArray record(vfs->szOsFile, '\0');
    auto* f = reinterpret_cast<sqlite3_file*>(record.data());
    int out = 0;
    QCOMPARE(vfs->xOpen(vfs, nullptr, f, SQLITE_OPEN_SUBJOURNAL | SQLITE_OPEN_READWRITE, &out),
             SQLITE_OK);
    const QByteArray ten = pattern(10, 4);
    QCOMPARE(f->pMethods->xWrite(f, ten.constData(), 10, 0), SQLITE_OK);
    // 0x7ffffffa is 2147483642, and ten more bytes end at 2147483652, just above the limit of
    // 2147483647. The offset alone would still fit, so the sum has to be checked.
    QVERIFY(f->pMethods->xWrite(f, ten.constData(), 10, 0x7ffffffa) != SQLITE_OK);
    // The low 32 bits of this offset are zero: cut to 32 bits, it would pass for a write at the
    // start of the file.
    QVERIFY(f->pMethods->xWrite(f, ten.constData(), 10, sqlite3_int64(1) << 33) != SQLITE_OK);
    sqlite3_int64 size = 0;
    QCOMPARE(f->pMethods->xFileSize(f, &size), SQLITE_OK);
    QCOMPARE(size, sqlite3_int64(10));
    QByteArray buffer(10, '\0');
    QCOMPARE(f->pMethods->xRead(f, buffer.data(), 10, 0), SQLITE_OK);
    QCOMPARE(buffer, ten);
    QCOMPARE(f->pMethods->xClose(f), SQLITE_OK);
}

// temp_store=FILE makes SQLite ask the VFS for a temporary file. About 100000 bytes go into the
// table, yet the directory must hold nothing but the container.
void TestSecurefsPages::temporaryTablesStayInMemory() {
    auto c = open(path(), kChecked);
    QCOMPARE(exec(c->db,
                  "PRAGMA temp_store=FILE;"
                  "CREATE TEMP TABLE scratch(v);"
                  "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < 50)"
                  " INSERT INTO scratch SELECT randomblob(2000) FROM s;"),
             SQLITE_OK);
    QCOMPARE(scalar(c->db, "SELECT count(*) FROM scratch"), QStringLiteral("50"));
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files),
             QStringList{QStringLiteral("container.bin")});
    // Only the temporary database was written, so the main one is still empty.
    QCOMPARE(scalar(c->db, "PRAGMA sfs_dbsize"), QStringLiteral("0"));
}

// Runs the tests under a core application without a window system.
QTEST_GUILESS_MAIN(TestSecurefsPages)
#include "tst_securefs_pages.moc"
