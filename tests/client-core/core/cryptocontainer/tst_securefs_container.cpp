// securefs: container creation, key header, password checks, re-keying, resizing and recovery.

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <limits>
#include <thread>
#include <vector>

#include "securefstesthelpers.h"

using namespace sfstest;

namespace {

// Exercises an encrypted SQLite container end to end through real files in a temporary directory.
// A test typically creates a container, closes it, and then either reopens it through SQL or reads
// and edits its raw bytes. The byte-level tests rely on one layout: key header from offset 17,
// size record at 209, database units from 4096, and a 16-byte trailer at the very end. Handles
// that are open at the same time on one path share a container, so a test closes them before it
// reads the file, replaces it or expects new parameters to count. Progress tests pass a callback
// whose log shows the reported steps and can ask for a stop.
struct ProgressLog {
    std::vector<int> steps;
    int stopAt = -1;  // step at which the callback asks to stop
};

// The step is stored before the stop decision, so the log also contains the step that asked to
// stop. A nonzero return is the request to stop; with stopAt left at -1 no step from 0 to 100
// matches and the work runs to its end.
int32_t recordProgress(void* context, int32_t step) {
    auto* log = static_cast<ProgressLog*>(context);
    log->steps.push_back(step);
    return step == log->stopAt ? 1 : 0;
}

// Sixteen units of 4096 bytes: large enough for the two-unit test table, small enough to read and
// compare whole files. Tests that edit bytes count on this exact size, for example 8192 + 57344 =
// 65536.
const Params kSmall = {{"sfs_pass", "secret"}, {"sfs_size", "65536"}, {"sfs_checksums", "1"}};

}  // namespace

// Lets Params be a test data column; missingPassword_data() and QFETCH need the type registered as
// a metatype before they use it.
Q_DECLARE_METATYPE(Params)

class TestSecurefsContainer : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again before each data row, so no row sees
    // a container left by another. A slot ending in _data supplies the rows for the slot of the
    // same name.
    void init();

    void createSize_data();
    void createSize();
    void missingPassword_data();
    void missingPassword();
    void progressReportsIncreasingStepsEndingWithCount();
    void progressStopAbortsFill();

    void wrongPasswordChangesNothing();
    void reopenKeepsSizesBehindMasks();
    void headersDifferForSamePassword();
    void rekeySwitchesPassword();
    void secondOpenJoinsContainer();
    void connectionsOnThreadsShareContainer();

    void pragmaGrowsByStep();
    void pragmaShrinksToStepAboveMinimum();
    void uriSizeGrowsAndShrinksOnOpen();
    void writeWithoutRoomFailsWithStepZero();

    void cutOffGrowthIsRecovered();
    void inconsistentTrailerIsCorrupt();
    void syncCutBeforeTrailerOpens();
    void storedSizesAreChecked_data();
    void storedSizesAreChecked();
    void damagedMetadataIsRefusedWithoutHarm();
    void shortFileIsRejected_data();
    void shortFileIsRejected();

    void uriValuesArePercentDecoded();
    void openerReservesChecksumBytesAndEnforcesForeignKeys();

private:
    QString path(const QString& name = QStringLiteral("container.bin")) const {
        return dir_->filePath(name);
    }
    // Creates a container holding one small table and closes it.
    void createWithTable(const QString& file, const Params& params);

    std::unique_ptr<QTemporaryDir> dir_;
};

void TestSecurefsContainer::init() {
    // Assigning the new directory destroys the previous one, which removes its files.
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

// The handle closes when c leaves scope, so callers can read or overwrite the file straight away.
// The table takes one page besides the schema page, which fixes the database size D at 8192 bytes;
// the byte-level tests depend on that.
void TestSecurefsContainer::createWithTable(const QString& file, const Params& params) {
    auto c = open(file, params);
    QCOMPARE(c->rc, SQLITE_OK);
    QCOMPARE(exec(c->db,
                  "CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT);"
                  "INSERT INTO t(v) VALUES('one'),('two'),('three');"),
             SQLITE_OK);
}

void TestSecurefsContainer::createSize_data() {
    QTest::addColumn<QString>("size");
    QTest::addColumn<int>("rc");
    QTest::addColumn<qint64>("fileSize");
    // 8208 is 4096 bytes ahead of the first unit, one unit of 4096 and the 16-byte trailer. A
    // positive request below that is raised to it, while zero and negative requests are refused
    // and leave no bytes behind.
    QTest::newRow("below minimum") << "100" << SQLITE_OK << qint64(8208);
    QTest::newRow("hexadecimal") << "0x3000" << SQLITE_OK << qint64(12288);
    QTest::newRow("zero") << "0" << SQLITE_FULL << qint64(0);
    QTest::newRow("negative") << "-1" << SQLITE_FULL << qint64(0);
}

void TestSecurefsContainer::createSize() {
    QFETCH(QString, size);
    QFETCH(int, rc);
    QFETCH(qint64, fileSize);
    auto c = open(path(), {{"sfs_pass", "pw"}, {"sfs_size", size}});
    QCOMPARE(c->rc, rc);
    // The size is measured only after closing. QFileInfo also reports 0 for a file that does not
    // exist, so the failing rows accept either an empty file or none.
    c->close();
    QCOMPARE(QFileInfo(path()).size(), fileSize);
}

void TestSecurefsContainer::missingPassword_data() {
    QTest::addColumn<Params>("params");
    // 8208 bytes is a size that creation accepts, so the refusal can only come from the password.
    QTest::newRow("absent") << Params{{"sfs_size", "8208"}};
    QTest::newRow("empty") << Params{{"sfs_pass", ""}, {"sfs_size", "8208"}};
}

void TestSecurefsContainer::missingPassword() {
    QFETCH(Params, params);
    auto c = open(path(), params);
    QCOMPARE(c->rc, SQLITE_MISUSE);
}

void TestSecurefsContainer::progressReportsIncreasingStepsEndingWithCount() {
    ProgressLog log;
    // The third member is the step count, which is why the last report is expected to be 100. The
    // log is handed over as a raw pointer and has to outlive the registration.
    SfsCallbacks callbacks{1, recordProgress, 100, &log};
    // No "sfs_size": a new container gets 10485760 bytes.
    auto c = open(path(), {{"sfs_pass", "pw"}}, &callbacks);
    QCOMPARE(c->rc, SQLITE_OK);
    QCOMPARE(QFileInfo(path()).size(), qint64(10485760));
    // The exact number of reports is left open, because steps may be skipped as long as they rise.
    // The first must be 0 and the last 100.
    QVERIFY(log.steps.size() > 50);
    QCOMPARE(log.steps.front(), 0);
    QCOMPARE(log.steps.back(), 100);
    for (size_t i = 1; i < log.steps.size(); ++i) {
        QVERIFY2(log.steps[i] > log.steps[i - 1], qPrintable(QString::number(i)));
    }
    QVERIFY(log.steps[log.steps.size() - 2] < 100);
    sfs_register(nullptr);
}

void TestSecurefsContainer::progressStopAbortsFill() {
    ProgressLog log;
    // The stop only takes effect if step 3 itself is reported, so the container must be large
    // enough that the early steps are not skipped.
    log.stopAt = 3;
    SfsCallbacks callbacks{1, recordProgress, 100, &log};
    auto c = open(path(), {{"sfs_pass", "pw"}, {"sfs_size", "1048576"}}, &callbacks);
    QCOMPARE(c->rc, SQLITE_ABORT);
    c->close();
    // The closing step is reported after a stop too, so a caller showing progress gets its end
    // signal on failure as well.
    QCOMPARE(log.steps.back(), 100);
    // The fill is undone, so the next open creates the container afresh.
    QCOMPARE(QFileInfo(path()).size(), qint64(0));
    sfs_register(nullptr);
    auto again = open(path(), {{"sfs_pass", "pw"}, {"sfs_size", "1048576"}});
    QCOMPARE(again->rc, SQLITE_OK);
    QCOMPARE(QFileInfo(path()).size(), qint64(1048576));
}

void TestSecurefsContainer::wrongPasswordChangesNothing() {
    createWithTable(path(), kSmall);
    const QByteArray before = readFile(path());

    // Differs from the real password only in the case of one letter. The byte comparison after
    // closing shows that a refused open writes nothing, not even to the header.
    auto wrong = open(path(), {{"sfs_pass", "Secret"}, {"sfs_checksums", "1"}});
    QCOMPARE(wrong->rc, SQLITE_CORRUPT);
    wrong->close();
    QCOMPARE(readFile(path()), before);

    auto right = open(path(), {{"sfs_pass", "secret"}, {"sfs_checksums", "1"}});
    QCOMPARE(right->rc, SQLITE_OK);
    QCOMPARE(scalar(right->db, "SELECT group_concat(v) FROM t"), QStringLiteral("one,two,three"));
}

void TestSecurefsContainer::reopenKeepsSizesBehindMasks() {
    createWithTable(path(), kSmall);
    auto c = open(path(), {{"sfs_pass", "secret"}, {"sfs_checksums", "1"}});
    QCOMPARE(c->rc, SQLITE_OK);
    const qint64 d = scalar(c->db, "PRAGMA sfs_dbsize").toLongLong();
    QCOMPARE(d, qint64(2 * kUnit));  // schema page and the table's page
    QCOMPARE(scalar(c->db, "PRAGMA sfs_jrnlsize"), QStringLiteral("0"));
    QCOMPARE(scalar(c->db, "SELECT count(*) FROM t"), QStringLiteral("3"));
    c->close();

    const QByteArray file = readFile(path());
    const QByteArray material = keyMaterial(file, "secret");
    QCOMPARE(material.size(), 80);
    // Two big-endian 8-byte words, both masked with maskA: D, then the file size minus D. Here
    // they are 8192 and 57344, which add up to the 65536 bytes of the file.
    const QByteArray sizeRecord = file.mid(209, 16);
    // The plain value must not be readable at its place, or the file would reveal how much of it
    // is in use.
    QVERIFY(sizeRecord.left(8) != bigEndian8(d));
    QCOMPARE(unmask(sizeRecord.left(8), maskA(material)), d);
    QCOMPARE(unmask(sizeRecord.mid(8), maskA(material)), file.size() - d);
    const QByteArray trailer = file.right(16);
    // Without a journal the second trailer word repeats D under the other mask. An open can
    // therefore compare the trailer with itself as well as with the size record.
    QCOMPARE(unmask(trailer.mid(8), maskB(material)), d);
}

void TestSecurefsContainer::headersDifferForSamePassword() {
    createWithTable(path("a.bin"), kSmall);
    createWithTable(path("b.bin"), kSmall);
    const QByteArray a = readFile(path("a.bin"));
    const QByteArray b = readFile(path("b.bin"));
    QCOMPARE(quint8(a[16]), quint8(0x04));
    QCOMPARE(quint8(b[16]), quint8(0x04));
    // The 192 bytes end at offset 209, exactly where the size record begins. Equal passwords must
    // still give different random parts, or two containers could be recognised as sharing one.
    const QByteArray headerA = a.mid(17, 192);
    const QByteArray headerB = b.mid(17, 192);
    for (int part : {0, 32, 64, 80, 112}) {  // salt, nonce, tweak, check value, wrapped key
        QVERIFY2(headerA.mid(part, 16) != headerB.mid(part, 16), qPrintable(QString::number(part)));
    }
}

void TestSecurefsContainer::rekeySwitchesPassword() {
    createWithTable(path(), kSmall);
    const QByteArray before = readFile(path());
    {
        // The inner block closes this handle before the next open. While it stayed open, that open
        // would join the live container instead of reading the header from disk.
        auto rekey = open(
            path(), {{"sfs_pass", "secret"}, {"sfs_newpass", "n3w&pass"}, {"sfs_checksums", "1"}});
        QCOMPARE(rekey->rc, SQLITE_OK);
    }
    auto old = open(path(), {{"sfs_pass", "secret"}});
    QCOMPARE(old->rc, SQLITE_CORRUPT);
    old->close();
    auto renewed = open(path(), {{"sfs_pass", "n3w&pass"}, {"sfs_checksums", "1"}});
    QCOMPARE(renewed->rc, SQLITE_OK);
    QCOMPARE(scalar(renewed->db, "SELECT count(*) FROM t"), QStringLiteral("3"));
    renewed->close();

    // Only the header changed: the pages are encrypted under the same master key.
    const QByteArray after = readFile(path());
    QCOMPARE(after.size(), before.size());
    // The two units of the database start at 4096. Comparing ciphertext shows that no page was
    // rewritten, so the cost of a re-key does not depend on the amount of data.
    QCOMPARE(after.mid(4096, 2 * kUnit), before.mid(4096, 2 * kUnit));
    // 193 bytes from offset 16 cover the byte before the header and the header itself, and stop
    // short of the size record at 209.
    QVERIFY(after.mid(16, 193) != before.mid(16, 193));

    // A re-key with a wrong current password fails and leaves the new password working.
    auto bad = open(path(), {{"sfs_pass", "secret"}, {"sfs_newpass", "other"}});
    QCOMPARE(bad->rc, SQLITE_CORRUPT);
    bad->close();
    QCOMPARE(open(path(), {{"sfs_pass", "n3w&pass"}})->rc, SQLITE_OK);
}

void TestSecurefsContainer::secondOpenJoinsContainer() {
    createWithTable(path(), kSmall);
    auto first = open(path(), {{"sfs_pass", "secret"}, {"sfs_checksums", "1"}});
    QCOMPARE(first->rc, SQLITE_OK);
    // Parameters of the first open stay in force for joining opens.
    auto second = open(path(), {{"sfs_pass", "secret"}, {"sfs_stepsize", "65536"}});
    QCOMPARE(second->rc, SQLITE_OK);
    QCOMPARE(scalar(second->db, "PRAGMA sfs_refcount"), QStringLiteral("2"));
    // The first open gave no step, so 0 stays in force although this open asked for 65536. In the
    // same way checksums stay on although this open did not mention them.
    QCOMPARE(scalar(second->db, "PRAGMA sfs_stepsize"), QStringLiteral("0"));
    QCOMPARE(scalar(second->db, "PRAGMA sfs_checksums"), QStringLiteral("1"));

    // Joining an open container still needs the right password; having it unlocked in the process
    // is not enough. The count must still be 2 afterwards, since a refused open that kept a
    // reference would stop the container from ever being released.
    auto wrong = open(path(), {{"sfs_pass", "nope"}});
    QCOMPARE(wrong->rc, SQLITE_CORRUPT);
    wrong->close();
    auto noPass = open(path(), {{"sfs_checksums", "1"}});
    QCOMPARE(noPass->rc, SQLITE_MISUSE);
    noPass->close();
    QCOMPARE(scalar(second->db, "PRAGMA sfs_refcount"), QStringLiteral("2"));

    QCOMPARE(exec(first->db, "INSERT INTO t(v) VALUES('four')"), SQLITE_OK);
    QCOMPARE(scalar(second->db, "SELECT count(*) FROM t"), QStringLiteral("4"));
    // Closing the handle that created the shared state must not take that state away from the one
    // that joined it.
    first->close();
    QCOMPARE(scalar(second->db, "PRAGMA sfs_refcount"), QStringLiteral("1"));
    QCOMPARE(scalar(second->db, "SELECT count(*) FROM t"), QStringLiteral("4"));
    second->close();

    // Once the last handle closed, the next open reads its parameters afresh.
    auto fresh = open(path(), {{"sfs_pass", "secret"}, {"sfs_stepsize", "65536"}});
    QCOMPARE(fresh->rc, SQLITE_OK);
    QCOMPARE(scalar(fresh->db, "PRAGMA sfs_stepsize"), QStringLiteral("65536"));
    QCOMPARE(scalar(fresh->db, "PRAGMA sfs_refcount"), QStringLiteral("1"));
}

void TestSecurefsContainer::connectionsOnThreadsShareContainer() {
    // The step is essential here: 60 rows of 1800 hex characters are about 108000 bytes and do not
    // fit in 65536, so the container has to grow while both threads use it.
    const Params params{{"sfs_pass", "secret"},
                        {"sfs_size", "65536"},
                        {"sfs_stepsize", "65536"},
                        {"sfs_checksums", "1"}};
    createWithTable(path(), params);
    // Runs off the test thread, so it counts failures instead of using the QtTest checks. Each
    // thread has its own counter, read only after both joins, so the counters need no lock.
    auto writer = [&](int thread, int* failures) {
        auto c = open(path(), params);
        if (c->rc != SQLITE_OK) {
            ++*failures;
            return;
        }
        sqlite3_busy_timeout(c->db, 10000);
        for (int i = 0; i < 30; ++i) {
            // BEGIN IMMEDIATE takes the write lock at the start, where the busy timeout can wait
            // for the other thread. A plain BEGIN could fail at once when two readers both try to
            // become writers.
            const QByteArray sql = QStringLiteral(
                                       "BEGIN IMMEDIATE; INSERT INTO t(v) "
                                       "VALUES('%1-%2'), (hex(randomblob(900))); COMMIT;")
                                       .arg(thread)
                                       .arg(i)
                                       .toUtf8();
            if (exec(c->db, sql.constData()) != SQLITE_OK) {
                ++*failures;
                // Ends a transaction that may still be open; otherwise it would hold the write
                // lock and make the other thread fail as well.
                exec(c->db, "ROLLBACK");
            }
            // scalar() reports an error as text beginning with a less-than sign, so this catches
            // failed reads without fixing the count, which depends on the other thread.
            if (scalar(c->db, "SELECT count(*) FROM t").startsWith('<')) {
                ++*failures;
            }
        }
    };
    int failures[2] = {0, 0};
    std::thread a(writer, 0, &failures[0]);
    std::thread b(writer, 1, &failures[1]);
    a.join();
    b.join();
    QCOMPARE(failures[0] + failures[1], 0);
    auto c = open(path(), params);
    // 3 rows from createWithTable() plus 2 threads x 30 rounds x 2 rows = 123.
    QCOMPARE(scalar(c->db, "SELECT count(*) FROM t"), QStringLiteral("123"));
    QCOMPARE(scalar(c->db, "PRAGMA integrity_check"), QStringLiteral("ok"));
}

void TestSecurefsContainer::pragmaGrowsByStep() {
    auto c = open(path(), {{"sfs_pass", "pw"},
                           {"sfs_size", "10485760"},
                           {"sfs_stepsize", "52428800"},
                           {"sfs_checksums", "1"}});
    QCOMPARE(c->rc, SQLITE_OK);
    QCOMPARE(exec(c->db, "CREATE TABLE t(x); INSERT INTO t VALUES(42);"), SQLITE_OK);
    QCOMPARE(exec(c->db, "PRAGMA sfs_size=20000000"), SQLITE_OK);
    // Growth adds whole steps to the current size: 10485760 + 52428800 = 62914560, the first such
    // size that reaches 20000000. The result is not a multiple of the step.
    QCOMPARE(scalar(c->db, "PRAGMA sfs_size"), QStringLiteral("62914560"));
    QCOMPARE(QFileInfo(path()).size(), qint64(62914560));
    c->close();
    auto again = open(path(), {{"sfs_pass", "pw"}, {"sfs_checksums", "1"}});
    QCOMPARE(again->rc, SQLITE_OK);
    QCOMPARE(scalar(again->db, "PRAGMA sfs_size"), QStringLiteral("62914560"));
    QCOMPARE(scalar(again->db, "SELECT x FROM t"), QStringLiteral("42"));
}

void TestSecurefsContainer::pragmaShrinksToStepAboveMinimum() {
    {
        auto c = open(path(), {{"sfs_pass", "pw"},
                               {"sfs_size", "1048576"},
                               {"sfs_stepsize", "65536"},
                               {"sfs_checksums", "1"}});
        QCOMPARE(c->rc, SQLITE_OK);
        QCOMPARE(exec(c->db, "CREATE TABLE t(x); INSERT INTO t VALUES(7);"), SQLITE_OK);
        // D = 8192: the minimum is 8192 + 8208, the next multiple of the step 65536.
        QCOMPARE(exec(c->db, "PRAGMA sfs_size=0"), SQLITE_OK);
        QCOMPARE(scalar(c->db, "PRAGMA sfs_size"), QStringLiteral("65536"));
        QCOMPARE(scalar(c->db, "SELECT x FROM t"), QStringLiteral("7"));
    }
    QCOMPARE(QFileInfo(path()).size(), qint64(65536));

    // Without a step nothing can round the target up.
    auto fixed = open(path("fixed.bin"), {{"sfs_pass", "pw"}, {"sfs_size", "65536"}});
    QCOMPARE(fixed->rc, SQLITE_OK);
    QCOMPARE(exec(fixed->db, "CREATE TABLE t(x)"), SQLITE_OK);
    // With D at 8192 the smallest possible size is 16400. A request of 100 is below that and
    // fails, while 32768 is above it and is taken exactly.
    QCOMPARE(exec(fixed->db, "PRAGMA sfs_size=100"), SQLITE_FULL);
    QCOMPARE(exec(fixed->db, "PRAGMA sfs_size=32768"), SQLITE_OK);
    QCOMPARE(scalar(fixed->db, "PRAGMA sfs_size"), QStringLiteral("32768"));
}

void TestSecurefsContainer::uriSizeGrowsAndShrinksOnOpen() {
    createWithTable(path(), {{"sfs_pass", "pw"}, {"sfs_size", "65536"}});
    // Closes before measuring, so that the next call is a first open that reads its own parameters
    // rather than joining this one.
    auto open1 = [this](const Params& extra) {
        Params params{{"sfs_pass", "pw"}, {"sfs_stepsize", "65536"}};
        params += extra;
        auto c = open(path(), params);
        const int rc = c->rc;
        c->close();
        return qMakePair(rc, QFileInfo(path()).size());
    };
    // 100000 is more than the present 65536, so one step is added, giving 131072.
    QCOMPARE(open1({{"sfs_size", "100000"}}), qMakePair(SQLITE_OK, qint64(131072)));
    // Without sfs_shrink a smaller size is ignored. Zero is no error here, unlike when a container
    // is created.
    QCOMPARE(open1({{"sfs_size", "0"}}), qMakePair(SQLITE_OK, qint64(131072)));
    // 98304 is one and a half steps. Shrinking on open takes the requested size as it is and does
    // not round it to the step.
    QCOMPARE(open1({{"sfs_size", "98304"}, {"sfs_shrink", "1"}}),
             qMakePair(SQLITE_OK, qint64(98304)));
    auto c = open(path(), {{"sfs_pass", "pw"}});
    QCOMPARE(scalar(c->db, "SELECT count(*) FROM t"), QStringLiteral("3"));
}

void TestSecurefsContainer::writeWithoutRoomFailsWithStepZero() {
    auto c = open(path(), {{"sfs_pass", "pw"}, {"sfs_size", "100"}});
    QCOMPARE(c->rc, SQLITE_OK);
    // The table needs two units and the file has room for one. With no step the container may not
    // grow, so SQLite gets a full-disk error and the file keeps its length.
    QCOMPARE(exec(c->db, "CREATE TABLE t(x)"), SQLITE_FULL);
    QCOMPARE(QFileInfo(path()).size(), qint64(8208));
}

void TestSecurefsContainer::cutOffGrowthIsRecovered() {
    createWithTable(path(), kSmall);
    const QByteArray before = readFile(path());
    // A growth that filled its new range but died before writing its size record.
    QByteArray grown = before;
    // The file is now 131072 bytes and ends in filler instead of a trailer. The size record still
    // gives 65536, where the old trailer is intact, so the open can cut the tail and restore the
    // file byte for byte.
    grown.append(QByteArray(65536, '\x5a'));
    QVERIFY(writeFile(path(), grown));

    auto c = open(path(), {{"sfs_pass", "secret"}, {"sfs_checksums", "1"}});
    QCOMPARE(c->rc, SQLITE_OK);
    QCOMPARE(scalar(c->db, "PRAGMA sfs_size"), QString::number(before.size()));
    QCOMPARE(scalar(c->db, "SELECT count(*) FROM t"), QStringLiteral("3"));
    c->close();
    QCOMPARE(readFile(path()), before);
}

void TestSecurefsContainer::inconsistentTrailerIsCorrupt() {
    createWithTable(path(), kSmall);
    QByteArray file = readFile(path());
    // Changes the lowest byte of the second D. The size record still matches the file length, so
    // unlike after a cut-off growth there is no surplus tail to remove, and the open must refuse
    // without writing.
    file[file.size() - 1] = char(file[file.size() - 1] ^ 0x01);  // trailer word 1
    QVERIFY(writeFile(path(), file));
    auto c = open(path(), {{"sfs_pass", "secret"}});
    QCOMPARE(c->rc, SQLITE_CORRUPT);
    c->close();
    QCOMPARE(readFile(path()), file);
}

// A crash between the two writes of a sync leaves the size record a step ahead of the trailer:
// the trailer holds the sizes by itself, and the size record is put right.
void TestSecurefsContainer::syncCutBeforeTrailerOpens() {
    createWithTable(path(), kSmall);
    QByteArray file = readFile(path());
    const QByteArray intactRecord = file.mid(209, 16);
    const QByteArray material = keyMaterial(file, "secret");
    const qint64 d = unmask(file.mid(209, 8), maskA(material));
    // Moves one unit from the rest to D: 8192 + 57344 becomes 12288 + 53248. The sum stays 65536,
    // so the record still fits the file and only the trailer shows the true D.
    file.replace(
        209, 16,
        masked(d + 4096, maskA(material)) + masked(file.size() - d - 4096, maskA(material)));
    QVERIFY(writeFile(path(), file));

    auto c = open(path(), {{"sfs_pass", "secret"}, {"sfs_checksums", "1"}});
    QCOMPARE(c->rc, SQLITE_OK);
    QCOMPARE(scalar(c->db, "PRAGMA sfs_dbsize"), QString::number(d));
    QCOMPARE(scalar(c->db, "SELECT group_concat(v) FROM t"), QStringLiteral("one,two,three"));
    c->close();
    QCOMPARE(readFile(path()).mid(209, 16), intactRecord);
}

void TestSecurefsContainer::storedSizesAreChecked_data() {
    QTest::addColumn<qint64>("database");
    QTest::addColumn<qint64>("rest");  // the size record's S - D
    QTest::addColumn<bool>("journalForm");
    QTest::addColumn<qint64>("journal");
    QTest::addColumn<bool>("trailerMatches");
    const qint64 max = std::numeric_limits<qint64>::max();
    const qint64 min = std::numeric_limits<qint64>::min();
    // In rows with a matching trailer the sizes agree with each other as far as the form allows,
    // so the range checks have to reject them. The other rows break the trailer and reach the same
    // checks through recovery.
    QTest::newRow("database size negative")
        << qint64(-4096) << qint64(65536) << false << qint64(0) << true;
    QTest::newRow("database size the smallest number")
        << min << qint64(0) << false << qint64(0) << false;
    // 5000 + 60536 is exactly 65536, so only the rule that D is a whole number of 4096-byte units
    // can reject this row.
    QTest::newRow("database size not whole units")
        << qint64(5000) << qint64(60536) << false << qint64(0) << true;
    // 1 + max exceeds qint64, so a check that simply added the two words would overflow.
    QTest::newRow("database size beyond the file")
        << qint64(1) << max << false << qint64(0) << true;
    QTest::newRow("recorded size overflows") << qint64(8192) << max << false << qint64(0) << false;
    // Clearing the low 12 bits gives the largest multiple of 4096. The journal size passes a
    // whole-units check, and only adding D = 8192 to it overflows.
    QTest::newRow("journal size overflows")
        << qint64(8192) << qint64(57344) << true << (max & ~qint64(4095)) << true;
    QTest::newRow("journal size negative")
        << qint64(8192) << qint64(57344) << true << qint64(-4096) << true;
}

// Sizes come from disk: numbers that do not fit the file, or whose sums overflow, are damage.
// The file is left as it was.
void TestSecurefsContainer::storedSizesAreChecked() {
    QFETCH(qint64, database);
    QFETCH(qint64, rest);
    QFETCH(bool, journalForm);
    QFETCH(qint64, journal);
    QFETCH(bool, trailerMatches);
    createWithTable(path(), kSmall);
    QByteArray file = readFile(path());
    const QByteArray material = keyMaterial(file, "secret");
    file.replace(209, 16, masked(database, maskA(material)) + masked(rest, maskA(material)));
    // The trailer has two forms. Without a journal it holds D under maskA and D under maskB; with
    // one it holds the journal size and minus D, both under maskB. The negation is done unsigned,
    // where it wraps instead of overflowing.
    QByteArray trailer =
        journalForm ? masked(journal, maskB(material)) +
                          masked(qint64(0 - quint64(database)), maskB(material))
                    : masked(database, maskA(material)) + masked(database, maskB(material));
    if (!trailerMatches) {
        trailer[15] = char(trailer[15] ^ 0x01);  // sends the open into recovery
    }
    file.replace(file.size() - 16, 16, trailer);
    QVERIFY(writeFile(path(), file));

    auto c = open(path(), {{"sfs_pass", "secret"}});
    QCOMPARE(c->rc, SQLITE_CORRUPT);
    c->close();
    QCOMPARE(readFile(path()), file);
}

// Every truncation (in steps) and a few thousand seeded mutations of the header, the size
// record and the trailer: the open fails cleanly or yields the stored rows, never others.
void TestSecurefsContainer::damagedMetadataIsRefusedWithoutHarm() {
    // The loops below open about 3700 files, 676 truncations and 3000 mutations, so the cost of
    // one open decides how long this test runs.
    const Params cheap = {{"sfs_pass", "secret"},
                          {"sfs_2t", "1"},
                          {"sfs_2m", "8"},
                          {"sfs_size", "65536"},
                          {"sfs_checksums", "1"}};
    createWithTable(path(), cheap);
    const QByteArray intact = readFile(path());
    const QString trial = path(QStringLiteral("trial.bin"));
    const auto check = [&](const QByteArray& bytes, const QString& what) {
        // A new file each time: rewriting one in place makes the file system flush it.
        QFile::remove(trial);
        QVERIFY(writeFile(trial, bytes));
        auto c = open(trial, cheap);
        if (c->rc == SQLITE_OK) {
            const QString rows = scalar(c->db, "SELECT group_concat(v) FROM t");
            // An error is accepted because damage may surface only on reading. It also covers
            // length 0: an empty file becomes a new container, the open succeeds and the table
            // does not exist.
            QVERIFY2(rows == QStringLiteral("one,two,three") || rows.startsWith("<error"),
                     qPrintable(what + ": " + rows));
        }
    };
    for (int length = 0; length < intact.size(); length += 97) {
        check(intact.left(length), QStringLiteral("length %1").arg(length));
    }
    // The fixed seed gives the same mutations on every run, so the number in a failure message
    // identifies a case that can be repeated.
    QRandomGenerator random(20);
    for (int trialNo = 0; trialNo < 3000; ++trialNo) {
        QByteArray bytes = intact;
        // The upper bound is exclusive, so 1 to 3 bytes are changed.
        const int flips = int(random.bounded(1, 4));
        for (int i = 0; i < flips; ++i) {
            const quint32 region = random.bounded(10);
            // Half of the changes hit the size record, four in ten the trailer, and one in ten
            // some byte of the first 4096, which include the key header.
            const int at = region < 5   ? int(209 + random.bounded(16))
                           : region < 9 ? int(bytes.size() - 16 + int(random.bounded(16)))
                                        : int(random.bounded(4096));
            // XOR with a value from 1 to 255 always alters the byte. Two changes at one place can
            // still cancel out, and then the intact rows are the right answer.
            bytes[at] = char(bytes[at] ^ char(1 + random.bounded(255)));
        }
        check(bytes, QStringLiteral("mutation %1").arg(trialNo));
    }
}

void TestSecurefsContainer::shortFileIsRejected_data() {
    QTest::addColumn<int>("length");
    // 40 ends within the key header, 4000 holds the size record but no unit, and 8207 is one below
    // the minimum of 8208. Length 0 is left out because an empty file is created afresh instead of
    // being rejected.
    QTest::newRow("inside the header") << 40;
    QTest::newRow("header without trailer room") << 4000;
    QTest::newRow("one byte short") << 8207;
}

void TestSecurefsContainer::shortFileIsRejected() {
    QFETCH(int, length);
    createWithTable(path(), kSmall);
    const QByteArray stub = readFile(path()).left(length);
    QVERIFY(writeFile(path(), stub));
    auto c = open(path(), {{"sfs_pass", "secret"}});
    QCOMPARE(c->rc, SQLITE_CORRUPT);
    c->close();
    QCOMPARE(readFile(path()), stub);
}

void TestSecurefsContainer::uriValuesArePercentDecoded() {
    // Holds characters that mean something in a URI: an ampersand or hash would end the value, a
    // percent sign starts an escape, and a plus can be taken for a space. The last letter takes
    // two bytes in UTF-8.
    const QString password = QStringLiteral("p&a%s=s#w?rd +\u00fc");
    QVERIFY(QDir(dir_->path()).mkpath(QStringLiteral("odd dir#1")));
    const QString file = path(QStringLiteral("odd dir#1/c&d=1.bin"));
    createWithTable(file, {{"sfs_pass", password}, {"sfs_size", "65536"}});
    // The path has special characters too; if they were not decoded exactly, the container would
    // appear under another name.
    QVERIFY(QFileInfo::exists(file));

    // The key was derived from the whole password, not from a piece of it.
    QCOMPARE(keyMaterial(readFile(file), password.toUtf8()).size(), 80);
    // These are what remains of the password when it is cut at the first ampersand or at the hash.
    // Either one opening the file would mean that the value had been truncated.
    for (const QString& piece : {QStringLiteral("p"), QStringLiteral("p&a%s=s")}) {
        auto cut = open(file, {{"sfs_pass", piece}});
        QCOMPARE(cut->rc, SQLITE_CORRUPT);
    }
    auto c = open(file, {{"sfs_pass", password}});
    QCOMPARE(c->rc, SQLITE_OK);
    QCOMPARE(scalar(c->db, "SELECT count(*) FROM t"), QStringLiteral("3"));
}

void TestSecurefsContainer::openerReservesChecksumBytesAndEnforcesForeignKeys() {
    auto c = open(path(), kSmall);
    QCOMPARE(c->rc, SQLITE_OK);
    // SQLite keeps this setting per connection and does not store it in the database, so the
    // opener has to apply it on every open, including the reopen at the end.
    QCOMPARE(scalar(c->db, "PRAGMA foreign_keys"), QStringLiteral("1"));
    QCOMPARE(exec(c->db,
                  "CREATE TABLE p(id INTEGER PRIMARY KEY);"
                  "CREATE TABLE k(pid INTEGER REFERENCES p(id));"),
             SQLITE_OK);
    // Table p is empty, so the reference to 5 has no parent row. This checks enforcement itself,
    // not just the reported setting.
    QCOMPARE(exec(c->db, "INSERT INTO k VALUES(5)"), SQLITE_CONSTRAINT);
    c->close();

    const QByteArray file = readFile(path());
    const QByteArray page1 = databaseUnit(file, keyMaterial(file, "secret"), 0);
    // The length 16 is given explicitly so that the closing zero byte, which is part of SQLite's
    // file signature, is compared too.
    QVERIFY(page1.startsWith(QByteArray("SQLite format 3\0", 16)));
    // Byte 20 of the SQLite header is the number of bytes reserved at the end of each page; it has
    // to equal the space the checksums use.
    QCOMPARE(int(quint8(page1[20])), nuvaro::securefs::kReservedBytes);

    // A reopened connection keeps foreign keys on as well.
    auto again = open(path(), {{"sfs_pass", "secret"}, {"sfs_checksums", "1"}});
    QCOMPARE(scalar(again->db, "PRAGMA foreign_keys"), QStringLiteral("1"));
    QCOMPARE(scalar(again->db, "PRAGMA integrity_check"), QStringLiteral("ok"));
}

// Runs the slots with a core application only, so no display is needed. The moc include after it
// is required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestSecurefsContainer)
#include "tst_securefs_container.moc"
