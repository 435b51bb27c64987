/*
 * Tests a persistent queue of tagged request blobs whose ids come from an SQLite AUTOINCREMENT
 * counter. Much of the work concerns that counter: initialize() seeds it with a random start
 * value, leaves it alone once it is above 1, and later ids count up from it without a gap. The
 * tests therefore read and alter sqlite_sequence directly, beside adding, listing and removing
 * requests through the storage. Ids are compared relative to the seed, because their absolute
 * values differ between runs.
 */
#include <QtTest>

#include "core/storages/localcachedrequestsstorage.h"
#include "encryptedstoragetestsupport.h"
#include "storagetestsupport.h"

using namespace encryptedstoragetest;
using Tags = LocalCachedRequestsStorageInterface::CachedRequestTags;

namespace {

// The version is recorded under the interface's name, although the class under test is
// LocalCachedRequestsStorage.
const QString kName = QStringLiteral("LocalCachedRequestsStorageInterface");
// Bits 32 to 62 are set. A seed within this mask is non-negative and a multiple of 2^32, which
// leaves more than four billion ids before the next possible seed.
constexpr qint64 kSeedMask = 0x7FFFFFFF00000000LL;

// SQLite keeps the largest id handed out to an AUTOINCREMENT table in this row; the next insert
// gets seq + 1.
qint64 counterOf(const QSqlDatabase& db) {
    return scalar(db, QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name='CachedRequests'"))
        .toLongLong();
}

// Drops the ids, which depend on the random seed, so contents and order can be compared with fixed
// lists.
QList<QByteArray> payloads(const QList<CachedRequest>& requests) {
    QList<QByteArray> bytes;
    for (const CachedRequest& request : requests) {
        bytes << request.request;
    }
    return bytes;
}

}  // namespace

class TestLocalCachedRequestsStorage : public QObject {
    Q_OBJECT
private slots:
    void seedsIdsInFreshDatabase();
    void listsByTagInIdOrder();
    void idsAreNeverReused();
    void existingCounterIsReseededOnlyWhenLow_data();
    void existingCounterIsReseededOnlyWhenLow();
    void unversionedTableLosesUploadQueue();
    void initialSequenceShape();
};

void TestLocalCachedRequestsStorage::seedsIdsInFreshDatabase() {
    Container container;
    QVERIFY(container.isReady());
    const QSqlDatabase db = container.db();
    LocalCachedRequestsStorage storage(nullptr, db);
    QVERIFY(storage.initialize());

    QCOMPARE(versionOf(db, kName).toInt(), 1);
    // Read before the first insert, which would already move the counter on.
    const qint64 seed = counterOf(db);
    // Fails if the sign bit or one of the low 32 bits is set.
    QCOMPARE(seed & ~kSeedMask, 0);
    // Stored as an integer, not as text.
    QCOMPARE(scalar(db, QStringLiteral("SELECT typeof(seq) FROM sqlite_sequence WHERE "
                                       "name='CachedRequests'"))
                 .toString(),
             QStringLiteral("integer"));
    const qint64 first = storage.addNewRequest(Tags::UploadQueue, QByteArrayLiteral("a"));
    QCOMPARE(first, seed + 1);
    // A different tag still takes the next number: the tags share one id sequence.
    QCOMPARE(storage.addNewRequest(Tags::DownloadQueue, QByteArrayLiteral("b")), seed + 2);
    QVERIFY(storage.isRequestExist(first));
    QVERIFY(!storage.isRequestExist(seed + 3));
}

void TestLocalCachedRequestsStorage::listsByTagInIdOrder() {
    Container container;
    QVERIFY(container.isReady());
    LocalCachedRequestsStorage storage(nullptr, container.db());
    QVERIFY(storage.initialize());

    const qint64 one = storage.addNewRequest(Tags::ChatReadPointer, QByteArrayLiteral("one"));
    storage.addNewRequest(Tags::DeleteMessages, QByteArrayLiteral("other"));
    storage.addNewRequest(Tags::ChatReadPointer, QByteArrayLiteral("two"));
    // A zero byte and 0xff show that payloads are kept as raw bytes, with no text conversion or
    // cut at the first zero.
    storage.addNewRequest(Tags::ChatReadPointer, QByteArray("\x00\xff", 2));
    // Replacing a request by adding the new version and deleting the old one moves it last.
    storage.addNewRequest(Tags::ChatReadPointer, QByteArrayLiteral("one'"));
    QVERIFY(storage.removeRequestById(one));

    const QList<CachedRequest> listed = storage.getRequestsByTag(Tags::ChatReadPointer);
    QCOMPARE(payloads(listed),
             QList<QByteArray>(
                 {QByteArrayLiteral("two"), QByteArray("\x00\xff", 2), QByteArrayLiteral("one'")}));
    // Ids have to rise along the list, since the listing order stands for the order of adding.
    QVERIFY(listed.at(0).id < listed.at(1).id && listed.at(1).id < listed.at(2).id);
    QVERIFY(storage.getRequestsByTag(Tags::MuteGroupChat).isEmpty());
    // Tags the owners do not use are stored all the same.
    storage.addNewRequest(static_cast<Tags>(7), QByteArrayLiteral("seven"));
    QCOMPARE(payloads(storage.getRequestsByTag(static_cast<Tags>(7))),
             QList<QByteArray>{QByteArrayLiteral("seven")});

    QVERIFY(storage.removeRequestsByTag(Tags::ChatReadPointer));
    QVERIFY(storage.getRequestsByTag(Tags::ChatReadPointer).isEmpty());
    QCOMPARE(storage.getRequestsByTag(Tags::DeleteMessages).size(), 1);
    // The row went earlier, so a second removal reports false instead of succeeding without
    // effect.
    QVERIFY(!storage.removeRequestById(one));
    QVERIFY(storage.clearData());
    QVERIFY(storage.getRequestsByTag(Tags::DeleteMessages).isEmpty());
}

void TestLocalCachedRequestsStorage::idsAreNeverReused() {
    Container container;
    QVERIFY(container.isReady());
    const QSqlDatabase db = container.db();
    qint64 last = 0;
    {
        LocalCachedRequestsStorage storage(nullptr, db);
        QVERIFY(storage.initialize());
        storage.addNewRequest(Tags::UploadQueue, QByteArrayLiteral("a"));
        last = storage.addNewRequest(Tags::UploadQueue, QByteArrayLiteral("b"));
        // Empties the table on purpose. An id derived from the largest remaining row would now
        // start over.
        QVERIFY(storage.clearData());
    }
    // The connection is opened again, so the counter has to come from the database file and not
    // from memory; the handle is fetched anew afterwards.
    QVERIFY(container.reopen());
    LocalCachedRequestsStorage storage(nullptr, container.db());
    QVERIFY(storage.initialize());
    // Also shows that the second initialize() did not draw a new seed.
    QCOMPARE(storage.addNewRequest(Tags::UploadQueue, QByteArrayLiteral("c")), last + 1);
}

void TestLocalCachedRequestsStorage::existingCounterIsReseededOnlyWhenLow_data() {
    QTest::addColumn<QString>("counterSql");
    QTest::addColumn<bool>("reseeded");
    QTest::newRow("no counter row") << QStringLiteral("DELETE FROM sqlite_sequence") << true;
    QTest::newRow("0") << QStringLiteral("UPDATE sqlite_sequence SET seq = 0") << true;
    QTest::newRow("1") << QStringLiteral("UPDATE sqlite_sequence SET seq = 1") << true;
    // The boundary: 1 is the highest value that is replaced, 2 the lowest that is kept.
    QTest::newRow("2") << QStringLiteral("UPDATE sqlite_sequence SET seq = 2") << false;
}

void TestLocalCachedRequestsStorage::existingCounterIsReseededOnlyWhenLow() {
    QFETCH(QString, counterSql);
    QFETCH(bool, reseeded);
    Container container;
    QVERIFY(container.isReady());
    const QSqlDatabase db = container.db();
    {
        LocalCachedRequestsStorage storage(nullptr, db);
        QVERIFY(storage.initialize());
    }
    // Altered after a first initialize(), so the table exists and its version is recorded; the
    // second run then has to deal with the counter alone.
    QVERIFY(runAll(db, {counterSql}));

    LocalCachedRequestsStorage storage(nullptr, db);
    QVERIFY(storage.initialize());
    // The sqlite_sequence table has no unique constraint on the name, so inserting a seed beside
    // an old row would leave two. Exactly one must remain.
    QCOMPARE(column(db, QStringLiteral("SELECT count(*) FROM sqlite_sequence WHERE "
                                       "name='CachedRequests'")),
             QStringList{QStringLiteral("1")});
    const qint64 counter = counterOf(db);
    if (reseeded) {
        QCOMPARE(counter & ~kSeedMask, 0);
    } else {
        QCOMPARE(counter, 2);
    }
}

void TestLocalCachedRequestsStorage::unversionedTableLosesUploadQueue() {
    Container container;
    QVERIFY(container.isReady());
    const QSqlDatabase db = container.db();
    // A table made by hand with no version entry. Rows 5 and 7 carry tag 0, the upload queue, and
    // are dropped by initialize(); row 6 carries tag 2, the download queue, and stays.
    QVERIFY(runAll(db, {QStringLiteral("CREATE TABLE CachedRequests(id INTEGER PRIMARY KEY "
                                       "AUTOINCREMENT NOT NULL,tag INTEGER NOT NULL,request BLOB "
                                       "NOT NULL)"),
                        QStringLiteral("INSERT INTO CachedRequests(id, tag, request) VALUES(5, 0, "
                                       "'up'), (6, 2, 'down'), (7, 0, 'up2')")}));

    LocalCachedRequestsStorage storage(nullptr, db);
    QVERIFY(storage.initialize());
    QCOMPARE(versionOf(db, kName).toInt(), 1);
    QVERIFY(storage.getRequestsByTag(Tags::UploadQueue).isEmpty());
    QCOMPARE(storage.getRequestsByTag(Tags::DownloadQueue).size(), 1);
    // The counter stood at 7: above 1, so it stays.
    QCOMPARE(storage.addNewRequest(Tags::UploadQueue, QByteArrayLiteral("x")), 8);
}

void TestLocalCachedRequestsStorage::initialSequenceShape() {
    // An invalid database is enough here, because drawing a seed needs no connection and
    // initialize() is not called.
    LocalCachedRequestsStorage storage(nullptr, QSqlDatabase());
    QSet<quint64> seen;
    for (int i = 0; i < 64; ++i) {
        const quint64 value = storage.genInitialSequence();
        QCOMPARE(value & ~quint64(kSeedMask), quint64(0));
        seen.insert(value);
    }
    // Repeats are very unlikely among 64 draws from 2^31 values, but a few are tolerated so that
    // chance cannot fail the test. A constant or barely varying generator is still caught.
    QVERIFY(seen.size() > 60);
}

QTEST_GUILESS_MAIN(TestLocalCachedRequestsStorage)
#include "tst_localcachedrequestsstorage.moc"
