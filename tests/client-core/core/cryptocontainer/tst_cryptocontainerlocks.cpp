/*
 * Replays lists of lock operations on a CryptoContainer and checks which locks a probe path then
 * reports. lockTable_data supplies the operations, the probe and the two expected flags; lockTable
 * runs them on the one container that initTestCase creates and then unlocks again. Because the
 * rows share that container, each has to end with no lock left. The last test checks basic locking
 * on a container for which it calls neither create nor open.
 */
#include <QtTest>

#include "containertesthelpers.h"

using namespace containertest;
using CoreApi::CryptoContainer;

namespace {

// One lock operation on a path: "r" read lock, "w" write lock, "u" unlock.
struct Op {
    QChar kind;
    QString path;
};

}  // namespace

// Lets QList<Op> serve as a test data column; the macro has to stand at global scope, after Op is
// complete.
Q_DECLARE_METATYPE(QList<Op>)

class TestCryptoContainerLocks : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void lockTable_data();
    void lockTable();
    void locksWorkOnClosedContainer();

private:
    // Declared before container_, so the container member is released before the directory is
    // removed.
    QTemporaryDir dir_;
    std::shared_ptr<CryptoContainer> container_;
};

void TestCryptoContainerLocks::initTestCase() {
    const QString file = dir_.filePath("locks.bin");
    container_ = makeContainer(file);
    // No test here adds a file, so the rows lock paths without putting an entry there first. A
    // failure at this point makes QtTest skip the remaining tests.
    QCOMPARE(create(*container_, file, "pw"), CoreApi::ContainerCreationResult::Success);
}

void TestCryptoContainerLocks::lockTable_data() {
    QTest::addColumn<QList<Op>>("ops");
    QTest::addColumn<QString>("probe");
    QTest::addColumn<bool>("readLocked");
    QTest::addColumn<bool>("writeLocked");
    const QString a = QStringLiteral("/dir/a.txt");
    // Read locks are counted, so two reads need two unlocks. Write locks are not: after two writes
    // a single unlock is enough.
    QTest::newRow("two reads, one unlock")
        << QList<Op>{{'r', a}, {'r', a}, {'u', a}} << a << true << false;
    QTest::newRow("two reads, two unlocks")
        << QList<Op>{{'r', a}, {'r', a}, {'u', a}, {'u', a}} << a << false << false;
    QTest::newRow("write twice, one unlock")
        << QList<Op>{{'w', a}, {'w', a}, {'u', a}} << a << false << false;
    QTest::newRow("unlock without locks") << QList<Op>{{'u', a}} << a << false << false;
    // One unlock ends both kinds of lock here, although two lock calls came before it.
    QTest::newRow("read and write, one unlock")
        << QList<Op>{{'r', a}, {'w', a}, {'u', a}} << a << false << false;
    QTest::newRow("write held") << QList<Op>{{'w', a}} << a << false << true;
    // Names match without regard to ASCII case, as the file table compares them.
    QTest::newRow("case of the name") << QList<Op>{{'r', "/dir/A.txt"}} << a << true << false;
    QTest::newRow("case of the directory") << QList<Op>{{'w', "/DIR/a.TXT"}} << a << false << true;
    QTest::newRow("unlock in other case")
        << QList<Op>{{'r', "/dir/A.txt"}, {'u', a}} << "/dir/A.txt" << false << false;
    // Both spellings reduce to /dir/a.txt, so the lock has to be found under either.
    QTest::newRow("uncleaned spelling")
        << QList<Op>{{'r', "/dir/./x/../a.txt"}} << "/dir//a.txt" << true << false;
    // Letters beyond ASCII compare exactly there too.
    QTest::newRow("non-ascii letters differ") << QList<Op>{{'r', QString::fromUtf8("/dir/Ä.txt")}}
                                              << QString::fromUtf8("/dir/ä.txt") << false << false;
    QTest::newRow("other path") << QList<Op>{{'w', "/dir/b.txt"}} << a << false << false;
}

void TestCryptoContainerLocks::lockTable() {
    QFETCH(QList<Op>, ops);
    QFETCH(QString, probe);
    QFETCH(bool, readLocked);
    QFETCH(bool, writeLocked);
    for (const Op& op : ops) {
        if (op.kind == 'r') {
            container_->fileLockRead(op.path);
        } else if (op.kind == 'w') {
            container_->fileLockWrite(op.path);
        } else {
            container_->fileUnlock(op.path);
        }
    }
    QCOMPARE(container_->fileIsLockedForRead(probe), readLocked);
    QCOMPARE(container_->fileIsLockedForWrite(probe), writeLocked);
    // Leave the tables empty for the next row.
    for (int i = 0; i < ops.size(); ++i) {
        // One unlock per operation is enough, since an operation adds at most one lock. Surplus
        // calls are harmless, as the row "unlock without locks" expects.
        container_->fileUnlock(ops.at(i).path);
    }
    QVERIFY(!container_->fileIsLockedForRead(probe));
    QVERIFY(!container_->fileIsLockedForWrite(probe));
}

void TestCryptoContainerLocks::locksWorkOnClosedContainer() {
    auto closed = makeContainer(dir_.filePath("never-opened.bin"));
    closed->fileLockWrite("/x");
    closed->fileLockRead("/y");
    QVERIFY(closed->fileIsLockedForWrite("/x"));
    QVERIFY(closed->fileIsLockedForRead("/y"));
    closed->fileUnlock("/x");
    QVERIFY(!closed->fileIsLockedForWrite("/x"));
}

QTEST_GUILESS_MAIN(TestCryptoContainerLocks)
#include "tst_cryptocontainerlocks.moc"
