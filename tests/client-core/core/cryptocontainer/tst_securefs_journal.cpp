// securefs: a hot journal left by a crash puts back exactly the committed state; a damaged one
// fails the rollback instead of writing wrong pages back; writers killed at any moment leave
// every committed transaction.

#include <sys/wait.h>
#include <unistd.h>

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>

#include "securefstesthelpers.h"

using namespace sfstest;

namespace {

// Cheap key derivation: these tests open hundreds of containers.
const Params kParams = {{"sfs_pass", "pw"},         {"sfs_2t", "1"},
                        {"sfs_2m", "64"},           {"sfs_size", "262144"},
                        {"sfs_stepsize", "262144"}, {"sfs_checksums", "1"}};

// Every byte of every row, in order.
const char kFingerprint[] = "SELECT count(*) || ':' || group_concat(hex(v), '') FROM t";

const QString kCorrupt = QStringLiteral("<error 11>");

}  // namespace

class TestSecurefsJournal : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void hotJournalRollsBackToCommitted();
    void damagedJournalNeverGivesWrongRows_data();
    void damagedJournalNeverGivesWrongRows();
    void killedWritersKeepEveryCommittedRow();

private:
    QString path(const QString& name) const { return dir_.filePath(name); }

    QTemporaryDir dir_;
    // The container as a crash mid-transaction leaves it: pages of the transaction written
    // behind a synced journal that holds their committed images.
    QByteArray hot_;
    QString committed_;
    // Journal ranges [first, second) of its page images; container offsets of the journal.
    QList<QPair<qint64, qint64>> images_;
    QPair<qint64, qint64> journal_;
};

void TestSecurefsJournal::initTestCase() {
    QVERIFY(dir_.isValid());
    auto c = open(path("hot.bin"), kParams);
    QCOMPARE(c->rc, SQLITE_OK);
    QCOMPARE(exec(c->db,
                  "CREATE TABLE t(id INTEGER PRIMARY KEY, v BLOB);"
                  "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < 80)"
                  " INSERT INTO t(v) SELECT randomblob(700) FROM s;"),
             SQLITE_OK);
    committed_ = scalar(c->db, kFingerprint);
    // A small cache spills the changed pages before the commit.
    QCOMPARE(exec(c->db,
                  "PRAGMA cache_size=4; BEGIN; UPDATE t SET v = randomblob(700);"
                  "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < 40)"
                  " INSERT INTO t(v) SELECT randomblob(2000) FROM s;"),
             SQLITE_OK);
    hot_ = readFile(path("hot.bin"));
    QCOMPARE(exec(c->db, "ROLLBACK"), SQLITE_OK);
    c->close();

    const QByteArray material = keyMaterial(hot_, "pw", 1, 64);
    QCOMPARE(material.size(), 80);
    const qint64 j = journalSize(hot_, material);
    QVERIFY(j > 4 * kUnit);
    journal_ = {hot_.size() - 16 - j, hot_.size() - 16};
    images_ = journalImages(journalBytes(hot_, material, j));
    QVERIFY(images_.size() > 10);
}

void TestSecurefsJournal::hotJournalRollsBackToCommitted() {
    QVERIFY(writeFile(path("intact.bin"), hot_));
    auto c = open(path("intact.bin"), kParams);
    QCOMPARE(c->rc, SQLITE_OK);
    QCOMPARE(scalar(c->db, kFingerprint), committed_);
    QCOMPARE(scalar(c->db, "PRAGMA integrity_check"), QStringLiteral("ok"));
    QCOMPARE(scalar(c->db, "PRAGMA sfs_jrnlsize"), QStringLiteral("0"));
}

void TestSecurefsJournal::damagedJournalNeverGivesWrongRows_data() {
    QTest::addColumn<bool>("insideImage");
    QTest::newRow("inside a page image") << true;
    QTest::newRow("anywhere in the journal") << false;
}

// One flipped byte per seeded trial. Inside a page image the rollback must fail with
// SQLITE_CORRUPT; anywhere else the outcome is that failure or the committed rows exactly
// (header padding and the unit's tail carry nothing), never other rows.
void TestSecurefsJournal::damagedJournalNeverGivesWrongRows() {
    QFETCH(bool, insideImage);
    const QString trial = path("trial.bin");
    for (quint32 seed = 1; seed <= 100; ++seed) {
        QRandomGenerator random(seed);
        qint64 at = 0;
        if (insideImage) {
            const auto& image = images_.at(int(random.bounded(quint32(images_.size()))));
            // An image spans two units, so it is not one range of the file.
            at = journalByteOffset(hot_, image.first + qint64(random.bounded(quint32(kUnit))));
        } else {
            at = journal_.first + qint64(random.bounded(quint32(journal_.second - journal_.first)));
        }
        QByteArray damaged = hot_;
        damaged[int(at)] = char(damaged[int(at)] ^ char(1 + random.bounded(255)));
        QFile::remove(trial);  // a file rewritten in place gets flushed by the file system
        QVERIFY(writeFile(trial, damaged));

        auto c = open(trial, kParams);
        QCOMPARE(c->rc, SQLITE_OK);
        const QString rows = scalar(c->db, kFingerprint);
        if (insideImage || rows != committed_) {
            QVERIFY2(rows == kCorrupt, qPrintable(QStringLiteral("seed %1").arg(seed)));
            c->close();
            // The journal stays hot: every later open fails the same way.
            auto again = open(trial, kParams);
            QCOMPARE(scalar(again->db, "SELECT count(*) FROM t"), kCorrupt);
        } else {
            QCOMPARE(scalar(c->db, "PRAGMA integrity_check"), QStringLiteral("ok"));
        }
    }
}

// Fifty writers killed at seeded moments: inside a transaction with pages spilled, while the
// container grows, during a commit. Each transaction records its row count in a ledger and in a
// counter, so a torn one shows.
void TestSecurefsJournal::killedWritersKeepEveryCommittedRow() {
    const QString file = path("killed.bin");
    const Params params{{"sfs_pass", "pw"},    {"sfs_2t", "1"},           {"sfs_2m", "64"},
                        {"sfs_size", "65536"}, {"sfs_stepsize", "65536"}, {"sfs_checksums", "1"}};
    {
        auto c = open(file, params);
        QCOMPARE(c->rc, SQLITE_OK);
        QCOMPARE(exec(c->db,
                      "CREATE TABLE t(id INTEGER PRIMARY KEY, txn INTEGER, v BLOB);"
                      "CREATE TABLE ledger(txn INTEGER PRIMARY KEY, rows INTEGER);"
                      "CREATE TABLE counter(n INTEGER); INSERT INTO counter VALUES(0);"),
                 SQLITE_OK);
    }
    qint64 durable = 0;
    int killedInside = 0;
    for (quint32 seed = 1; seed <= 50; ++seed) {
        int channel[2];
        QCOMPARE(pipe(channel), 0);
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            ::close(channel[0]);
            auto c = open(file, params);
            if (c->rc != SQLITE_OK || exec(c->db, "PRAGMA cache_size=8") != SQLITE_OK) {
                _exit(2);
            }
            QRandomGenerator random(seed * 7919);
            qint64 txn = scalar(c->db, "SELECT coalesce(max(txn), 0) FROM ledger").toLongLong();
            if (::write(channel[1], "o", 1) != 1) {
                _exit(3);
            }
            for (;;) {
                ++txn;
                const int rows = int(random.bounded(1, 20));
                QByteArray sql = "BEGIN;";
                for (int r = 0; r < rows; ++r) {
                    sql += QByteArray("INSERT INTO t(txn, v) VALUES(") + QByteArray::number(txn) +
                           ", randomblob(" + QByteArray::number(random.bounded(50, 5000)) + "));";
                }
                sql += "UPDATE counter SET n = n + " + QByteArray::number(rows) + ";";
                sql += "INSERT INTO ledger VALUES(" + QByteArray::number(txn) + ", " +
                       QByteArray::number(rows) + "); COMMIT;";
                if (exec(c->db, sql.constData()) != SQLITE_OK) {
                    _exit(4);
                }
                if (::write(channel[1], &txn, sizeof(txn)) != ssize_t(sizeof(txn))) {
                    _exit(5);
                }
            }
        }
        ::close(channel[1]);
        char opened = 0;
        QCOMPARE(::read(channel[0], &opened, 1), ssize_t(1));
        // The moment of death; the writer commits a transaction every few milliseconds.
        usleep(QRandomGenerator(seed).bounded(0, 25000));
        ::kill(child, SIGKILL);
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY2(WIFSIGNALED(status), qPrintable(QStringLiteral("writer %1 ended by itself, "
                                                                "status %2")
                                                     .arg(seed)
                                                     .arg(status)));
        qint64 reported = 0;
        qint64 txn = 0;
        while (::read(channel[0], &txn, sizeof(txn)) == ssize_t(sizeof(txn))) {
            reported = txn;
        }
        ::close(channel[0]);
        durable = std::max(durable, reported);

        auto c = open(file, params);
        QCOMPARE(c->rc, SQLITE_OK);
        if (scalar(c->db, "PRAGMA sfs_jrnlsize").toLongLong() > 0) {
            ++killedInside;
        }
        QCOMPARE(scalar(c->db, "PRAGMA integrity_check"), QStringLiteral("ok"));
        const qint64 last = scalar(c->db, "SELECT coalesce(max(txn), 0) FROM ledger").toLongLong();
        // Every reported commit is there; at most the one in flight when killed came after.
        QVERIFY2(
            last >= durable && last <= durable + 1,
            qPrintable(
                QStringLiteral("seed %1: last %2, durable %3").arg(seed).arg(last).arg(durable)));
        QCOMPARE(scalar(c->db, "SELECT count(*) FROM ledger"), QString::number(last));
        QCOMPARE(scalar(c->db,
                        "SELECT count(*) FROM ledger l"
                        " WHERE rows != (SELECT count(*) FROM t WHERE t.txn = l.txn)"),
                 QStringLiteral("0"));
        QCOMPARE(scalar(c->db, "SELECT count(*) FROM t WHERE txn > (SELECT max(txn) FROM ledger)"),
                 QStringLiteral("0"));
        QCOMPARE(
            scalar(c->db, "SELECT n = (SELECT coalesce(sum(rows), 0) FROM ledger) FROM counter"),
            QStringLiteral("1"));
        durable = last;
    }
    // The seeds must reach the interesting moments, not only the gaps between transactions.
    QVERIFY2(killedInside >= 5, qPrintable(QString::number(killedInside)));
}

QTEST_GUILESS_MAIN(TestSecurefsJournal)
#include "tst_securefs_journal.moc"
