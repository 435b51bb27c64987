/*
 * Packs a backup of six contacts once, then gives cut, edited and randomly damaged copies of it to
 * a restorer and compares the contacts added with the whole records in front of the damage.
 * initTestCase makes the shared bytes, their record ends and the target database. The tests work
 * on copies of the bytes and go through restore(), which empties Contacts again, so a run starts
 * from zero whatever ran before it.
 */
#include <QRandomGenerator>
#include <QtTest>

#include "backuptestsupport.h"
#include "memoryfile.h"
#include "storagetestsupport.h"

using namespace backuptest;

namespace {

constexpr int kRecords = 6;

// Big-endian, as QDataStream reads by default, so int32At returns what was put: 258 is stored as
// 00 00 01 02. The bytes are overwritten in place, so offset + 4 must not pass the end.
void putInt32(QByteArray& data, int offset, qint32 value) {
    for (int i = 0; i < 4; ++i) {
        data[offset + i] = char((quint32(value) >> (24 - 8 * i)) & 0xFF);
    }
}

qint32 int32At(const QByteArray& data, int offset) {
    QDataStream in(data.mid(offset, 4));
    qint32 value = 0;
    in >> value;
    return value;
}

}  // namespace

// Damaged and cut backups: restore never merges part of a record, reports the damage, and
// keeps the whole records before it.
class TestStorageRestorerDamage : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void everyCutIsReported();
    void damagedFields_data();
    void damagedFields();
    void randomDamage();

private:
    // Restores data; the number of contacts it added.
    int restore(const QByteArray& data, bool& ok);

    std::unique_ptr<BackupFixture> target_;
    QByteArray backup_;
    // Entry i is the offset just past record i, which is also where record i + 1 starts.
    QList<int> ends_;
};

void TestStorageRestorerDamage::initTestCase() {
    BackupFixture source;
    QVERIFY(source.ready);
    for (int n = 1; n <= kRecords; ++n) {
        ContactRow row = registeredContact(n);
        row.credentials.append({QStringLiteral("alias%1").arg(n), false});
        QVERIFY(addContact(source.db(), row) > 0);
    }
    backup_ = source.pack(QStringLiteral("/.backup_source"));
    ends_ = recordEnds(backup_);
    QCOMPARE(ends_.size(), kRecords);
    QCOMPARE(ends_.last(), backup_.size());

    target_ = std::make_unique<BackupFixture>();
    QVERIFY(target_->ready);
    // Hundreds of restores: durability of each commit is not what is tested here.
    QVERIFY(encryptedstoragetest::runAll(target_->db(),
                                         {QStringLiteral("PRAGMA synchronous = OFF"),
                                          QStringLiteral("PRAGMA journal_mode = MEMORY")}));
    QLoggingCategory::setFilterRules(QStringLiteral("c.*.debug=false"));
}

void TestStorageRestorerDamage::init() {
    QVERIFY(encryptedstoragetest::runAll(target_->db(), {QStringLiteral("DELETE FROM Contacts")}));
}

int TestStorageRestorerDamage::restore(const QByteArray& data, bool& ok) {
    MemoryFile file(data);
    const int before = contactsCount(target_->db());
    ok = target_->restorer->restore(file);
    const int added = contactsCount(target_->db()) - before;
    // Left-over rows would make the next restore of the same contacts add fewer than it should.
    if (added > 0) {
        encryptedstoragetest::runAll(target_->db(), {QStringLiteral("DELETE FROM Contacts")});
    }
    return added;
}

void TestStorageRestorerDamage::everyCutIsReported() {
    for (int length = 0; length < backup_.size(); ++length) {
        int whole = 0;
        // With ends at 100 and 180, a cut at 150 leaves one whole record and a cut at 180 leaves
        // two.
        while (whole < ends_.size() && ends_.at(whole) <= length) {
            ++whole;
        }
        // Starts as the opposite of the expected result, so the check fails unless restore()
        // writes it.
        bool ok = true;
        const int added = restore(backup_.left(length), ok);
        QVERIFY2(!ok, qPrintable(QStringLiteral("cut at %1").arg(length)));
        QVERIFY2(
            added == whole,
            qPrintable(
                QStringLiteral("cut at %1: %2 added, %3 whole").arg(length).arg(added).arg(whole)));
    }
    // The uncut backup is the control: the same path has to add all six and report success.
    bool ok = false;
    QCOMPARE(restore(backup_, ok), kRecords);
    QVERIFY(ok);
    QVERIFY(encryptedstoragetest::noTransactionOpen(target_->db()));
}

void TestStorageRestorerDamage::damagedFields_data() {
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("added");
    QTest::addColumn<bool>("ok");

    const int third = ends_.at(1);  // where the third record starts
    const qint32 thirdSize = int32At(backup_, third);
    const auto withThirdSize = [&](qint32 size) {
        QByteArray data = backup_;
        putInt32(data, third, size);
        return data;
    };
    QTest::newRow("length one short") << withThirdSize(thirdSize - 1) << 2 << false;
    QTest::newRow("length one long") << withThirdSize(thirdSize + 1) << 2 << false;
    QTest::newRow("length 0") << withThirdSize(0) << 2 << false;
    QTest::newRow("length negative") << withThirdSize(-8) << 2 << false;
    QTest::newRow("length past the end") << withThirdSize(0x7FFFFFFF) << 2 << false;

    // A body with a byte too many, its length saying so.
    QByteArray padded = backup_;
    // The byte goes in behind the third body, and the raised length makes it part of that body
    // instead of the start of the fourth record.
    padded.insert(ends_.at(2), '\0');
    putInt32(padded, third, thirdSize + 1);
    QTest::newRow("left-over byte in body") << padded << 2 << false;

    // The name's byte length made odd: no UTF-16 string.
    QByteArray oddName = backup_;
    // Skips the record's own 4-byte length and the 8 bytes that come before the name in the body.
    const int nameLength = third + 4 + 8;
    putInt32(oddName, nameLength, int32At(backup_, nameLength) + 1);
    QTest::newRow("odd string length") << oddName << 2 << false;

    // Bytes 4 and 5 hold the record count, high byte first: 0 and 7 announce one record more than
    // the six present.
    QByteArray moreRecords = backup_;
    moreRecords[4] = 0;
    moreRecords[5] = char(kRecords + 1);
    QTest::newRow("count above the records") << moreRecords << kRecords << false;
    QByteArray fewerRecords = backup_;
    // Only the announced two are read; the four records behind them are no error.
    fewerRecords[5] = 2;
    QTest::newRow("count below the records") << fewerRecords << 2 << true;
    QByteArray noTotal = backup_;
    putInt32(noTotal, 0, 0);
    QTest::newRow("total 0") << noTotal << kRecords << true;
}

void TestStorageRestorerDamage::damagedFields() {
    QFETCH(QByteArray, data);
    QFETCH(int, added);
    QFETCH(bool, ok);
    QSignalSpy progress(target_->restorer.get(), &StorageRestorer::progressChanged);
    bool restored = !ok;
    QCOMPARE(restore(data, restored), added);
    QCOMPARE(restored, ok);
    // Progress is signalled once for a record that was added, and not for the damaged one.
    QCOMPARE(progress.count(), added);
    for (const QList<QVariant>& signal : progress) {
        const int percent = signal.at(0).value<qint8>();
        QVERIFY(percent >= 0 && percent <= 100);
    }
}

void TestStorageRestorerDamage::randomDamage() {
    // The constant seed repeats the same damage in each run, so the round printed on a failure can
    // be replayed.
    QRandomGenerator random(16);
    for (int round = 0; round < 300; ++round) {
        QByteArray data = backup_;
        const int flips = 1 + int(random.bounded(3));
        for (int i = 0; i < flips; ++i) {
            const int at = int(random.bounded(data.size()));
            // The mask is 1 to 255 and never 0, so a single flip does change its byte.
            data[at] = char(data.at(at) ^ char(1 + random.bounded(255)));
        }
        bool ok = false;
        const int added = restore(data, ok);
        // Read from the damaged copy, since a flip may have hit the count itself.
        const int count = quint8(data.at(4)) << 8 | quint8(data.at(5));
        QVERIFY2(added <= qMin(count, kRecords), qPrintable(QString::number(round)));
        if (ok) {
            // Success means that as many records were added as announced; for a count above six
            // only the upper bound is checked.
            QVERIFY2(added == count || count > kRecords, qPrintable(QString::number(round)));
        }
    }
    QVERIFY(encryptedstoragetest::noTransactionOpen(target_->db()));
}

QTEST_GUILESS_MAIN(TestStorageRestorerDamage)
#include "tst_storagerestorerdamage.moc"
