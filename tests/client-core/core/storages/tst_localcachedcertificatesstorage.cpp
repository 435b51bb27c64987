/*
 * Exercises a SQLite-backed cache of key material and certificates, both through its methods and
 * through raw SQL on the same connection. The tests that need a database build their own
 * Container, place a storage on its connection and call initialize() first, so they share no rows.
 * ChatKeysCacheIn holds header records found by hash; ChatKeysCacheOut holds rows found by chat
 * id, where id 0 is the row for the own certificates. Other tests pin the byte layout of the
 * stored blobs, feed damaged ones to the static readers, and set the recorded schema version back
 * to see what a migration keeps.
 */
#include <QtTest>

#include "core/storages/localcachedcertificatesstorage.h"
#include "encryptedstoragetestsupport.h"
#include "storagetestsupport.h"

using namespace encryptedstoragetest;
using CoreApi::LocalCachedCertificatesStorage;
using CoreApi::ApiV2::CachedCertificatesInfo;
using CoreApi::ApiV2::CachedPublicHeaderInfo;

namespace {

// Key of the schema version entry. It is used to read the version and, in the migration test, to
// lower it, so it has to match the name the storage itself uses.
const QString kName = QStringLiteral("LocalCachedCertificatesStorage");

// Builds a record the storage accepts: 32-byte hash, 32-byte key, 16-byte aad and a non-zero time
// stamp. The fill character alone decides the hash, so two calls with the same fill address the
// same row.
CachedPublicHeaderInfo headerInfo(char fill, qint64 timeStamp = 1700000000000LL) {
    CachedPublicHeaderInfo info;
    info.headerHash = QByteArray(32, fill);
    info.key = QByteArray(32, 'k');
    info.aad = QByteArray(16, 'a');
    info.timeStamp = timeStamp;
    return info;
}

// A cacheable chat entry: key material, a header without key section, one recipient device.
CachedCertificatesInfo chatInfo(qint64 chatId) {
    CachedCertificatesInfo info;
    info.chatId = chatId;
    info.key = QByteArray(32, 'K');
    info.aad = QByteArray(16, 'A');
    info.timeStamp = 1700000000123LL;
    // The explicit length 5 is needed because the data starts with zero bytes. Without it the
    // constructor would stop at the first one and give an empty header.
    info.encodedPublicHeader = QByteArray("\x00\x00hdr", 5);
    info.devicesInfo.deviceIds = {11, 12};
    info.devicesInfo.peerDeviceIds = {21};
    info.devicesInfo.memberDeviceIds = {{QByteArrayLiteral("login"), {31, 32}}};
    // Set through the setter instead of the fields, as the round trip below compares both
    // knownCertificates and knownCertsHash against this object.
    info.setCertificates({QByteArrayLiteral("cert-1"), QByteArrayLiteral("cert-2")});
    return info;
}

// The table name is pasted into the statement because SQL cannot bind identifiers, so pass nothing
// but fixed table names.
int rows(const QSqlDatabase& db, const QString& table) {
    return scalar(db, QStringLiteral("SELECT count(*) FROM %1").arg(table)).toInt();
}

}  // namespace

// Qt Test runs the private slots in the order of declaration and calls a slot ending in _data
// first to supply rows for its namesake. A new test therefore has to be declared here as well as
// defined.
class TestLocalCachedCertificatesStorage : public QObject {
    Q_OBJECT
private slots:
    void freshDatabase();
    void invalidHeaderInfoIsRefused_data();
    void invalidHeaderInfoIsRefused();
    void headerInfoRoundTripAndReplace();
    void chatCertificatesRoundTrip();
    void invalidChatCertificatesAreRefused();
    void ownCertificatesHash();
    void certificateListBlobs();
    void damagedBlobsReadEmpty_data();
    void damagedBlobsReadEmpty();
    void migrationFromVersion1DropsOutgoingRows();
};

void TestLocalCachedCertificatesStorage::freshDatabase() {
    Container container;
    QVERIFY(container.isReady());
    LocalCachedCertificatesStorage storage(nullptr, container.db());
    QVERIFY(storage.initialize());
    // Version 2 is what a new database ends up with. The migration test expects the same number,
    // so both change together when the schema moves on.
    QCOMPARE(versionOf(container.db(), kName).toInt(), 2);
    QVERIFY(tableExists(container.db(), QStringLiteral("ChatKeysCacheOut")));
    QVERIFY(tableExists(container.db(), QStringLiteral("ChatKeysCacheIn")));
}

void TestLocalCachedCertificatesStorage::invalidHeaderInfoIsRefused_data() {
    QTest::addColumn<CachedPublicHeaderInfo>("info");
    // The record is rebuilt before each change, so a row breaks exactly one rule and a refusal can
    // be traced to that field.
    CachedPublicHeaderInfo info = headerInfo('h');
    info.headerHash.chop(1);
    QTest::newRow("31-byte hash") << info;
    info = headerInfo('h');
    info.aad.chop(1);
    QTest::newRow("15-byte aad") << info;
    info = headerInfo('h');
    info.key.append('x');
    QTest::newRow("33-byte key") << info;
    // The lengths are right here, which leaves the zero time stamp as the one possible reason for
    // refusal.
    QTest::newRow("time stamp 0") << headerInfo('h', 0);
}

void TestLocalCachedCertificatesStorage::invalidHeaderInfoIsRefused() {
    QFETCH(CachedPublicHeaderInfo, info);
    Container container;
    QVERIFY(container.isReady());
    LocalCachedCertificatesStorage storage(nullptr, container.db());
    QVERIFY(storage.initialize());
    QVERIFY(!storage.updatePublicHeaderInfo(info));
    // The false result alone would not show that nothing was written, so the table is counted too.
    QCOMPARE(rows(container.db(), QStringLiteral("ChatKeysCacheIn")), 0);
}

void TestLocalCachedCertificatesStorage::headerInfoRoundTripAndReplace() {
    Container container;
    QVERIFY(container.isReady());
    LocalCachedCertificatesStorage storage(nullptr, container.db());
    QVERIFY(storage.initialize());

    QVERIFY(storage.updatePublicHeaderInfo(headerInfo('h', 5)));
    // Same hash as the record before, but another key and a later time stamp, so the reads below
    // can tell which of the two survived.
    CachedPublicHeaderInfo second = headerInfo('h', 6);
    second.key = QByteArray(32, 'z');
    QVERIFY(storage.updatePublicHeaderInfo(second));
    QVERIFY(storage.updatePublicHeaderInfo(headerInfo('g', 7)));
    // Three accepted writes leave two rows: the hash made of 'h' was written twice and the second
    // write replaced the first, while 'g' got a row of its own.
    QCOMPARE(rows(container.db(), QStringLiteral("ChatKeysCacheIn")), 2);

    const CachedPublicHeaderInfo read =
        storage.getPublicHeaderInfoByHeaderHash(QByteArray(32, 'h'));
    QCOMPARE(read.headerHash, QByteArray(32, 'h'));
    QCOMPARE(read.key, QByteArray(32, 'z'));
    QCOMPARE(read.aad, QByteArray(16, 'a'));
    QCOMPARE(read.timeStamp, 6);
    // Stored as blobs, looked up as bytes.
    QCOMPARE(scalar(container.db(), QStringLiteral("SELECT DISTINCT typeof(headerHash) FROM "
                                                   "ChatKeysCacheIn"))
                 .toString(),
             QStringLiteral("blob"));

    // A miss is reported as a default record, not as an error. Callers have to look at the fields
    // to notice it.
    const CachedPublicHeaderInfo unknown =
        storage.getPublicHeaderInfoByHeaderHash(QByteArray(32, 'u'));
    QVERIFY(unknown.headerHash.isEmpty() && unknown.key.isEmpty() && unknown.timeStamp == 0);
    // The first 31 bytes of a stored hash do not match: the lookup needs the whole value.
    QVERIFY(storage.getPublicHeaderInfoByHeaderHash(QByteArray(31, 'h')).key.isEmpty());

    QVERIFY(storage.clearAllInCache());
    QCOMPARE(rows(container.db(), QStringLiteral("ChatKeysCacheIn")), 0);
}

void TestLocalCachedCertificatesStorage::chatCertificatesRoundTrip() {
    Container container;
    QVERIFY(container.isReady());
    const QSqlDatabase db = container.db();
    LocalCachedCertificatesStorage storage(nullptr, db);
    QVERIFY(storage.initialize());

    // A missing chat is marked by id -1. Zero would not do, since it is the valid id of the own
    // certificates' row.
    QCOMPARE(storage.getCachedCertificatesInfoByChatId(5).chatId, -1);
    const CachedCertificatesInfo stored = chatInfo(5);
    QVERIFY(storage.updateChatCertificatesInfo(stored));
    // The hash is always the certificates' own, whatever the row holds.
    QVERIFY(runAll(db, {QStringLiteral("UPDATE ChatKeysCacheOut SET knownCertsHash = '1'")}));

    const CachedCertificatesInfo read = storage.getCachedCertificatesInfoByChatId(5);
    QCOMPARE(read.chatId, 5);
    QCOMPARE(read.key, stored.key);
    QCOMPARE(read.aad, stored.aad);
    QCOMPARE(read.timeStamp, stored.timeStamp);
    QCOMPARE(read.encodedPublicHeader, stored.encodedPublicHeader);
    QCOMPARE(read.knownCertificates, stored.knownCertificates);
    // This would be 1 if the hash were taken from the column overwritten above.
    QCOMPARE(read.knownCertsHash, stored.knownCertsHash);
    QCOMPARE(read.devicesInfo.deviceIds, stored.devicesInfo.deviceIds);
    QCOMPARE(read.devicesInfo.peerDeviceIds, stored.devicesInfo.peerDeviceIds);
    QCOMPARE(read.devicesInfo.memberDeviceIds, stored.devicesInfo.memberDeviceIds);
    QCOMPARE(scalar(db, QStringLiteral("SELECT minVersion FROM ChatKeysCacheOut")).toInt(), 0);

    // The devices blob: second list, first list, then the members.
    QByteArray devices;
    {
        QDataStream out(&devices, QIODevice::WriteOnly);
        // Fixes the stream format, so the expected bytes do not change with the default of the Qt
        // release in use.
        out.setVersion(16);
        // Counts are 32-bit and ids 64-bit, big-endian. Peer id 21 comes first, then 11 and 12,
        // then one member with its length-prefixed login and ids 31 and 32: 12 + 20 + 4 + 9 + 20 =
        // 65 bytes. Swapping the first two lists would still parse, but would exchange the meaning
        // of stored rows.
        out << qint32(1) << quint64(21) << qint32(2) << quint64(11) << quint64(12) << qint32(1)
            << QByteArrayLiteral("login") << qint32(2) << quint64(31) << quint64(32);
    }
    QCOMPARE(scalar(db, QStringLiteral("SELECT devicesInfo FROM ChatKeysCacheOut")).toByteArray(),
             devices);
}

void TestLocalCachedCertificatesStorage::invalidChatCertificatesAreRefused() {
    Container container;
    QVERIFY(container.isReady());
    LocalCachedCertificatesStorage storage(nullptr, container.db());
    QVERIFY(storage.initialize());
    CachedCertificatesInfo info = chatInfo(5);
    // A 31-byte key in an otherwise valid entry; the whole entry is refused and no partial row is
    // left.
    info.key.chop(1);
    QVERIFY(!storage.updateChatCertificatesInfo(info));
    QCOMPARE(rows(container.db(), QStringLiteral("ChatKeysCacheOut")), 0);
}

void TestLocalCachedCertificatesStorage::ownCertificatesHash() {
    Container container;
    QVERIFY(container.isReady());
    LocalCachedCertificatesStorage storage(nullptr, container.db());
    QVERIFY(storage.initialize());

    QCOMPARE(storage.getOwnCertificatesKnownHash(), quint64(0));
    // 2^63 + 5 is above the largest signed 64-bit integer, the widest integer SQLite stores. A
    // hash passed through a signed column would not come back as the same number.
    const quint64 large = (quint64(1) << 63) + 5;
    QVERIFY(storage.updateOwnCertificatesInfo(large, {QByteArrayLiteral("own")}));
    QCOMPARE(storage.getOwnCertificatesKnownHash(), large);
    // Read as a string to show that the column keeps the full unsigned decimal form.
    QCOMPARE(scalar(container.db(), QStringLiteral("SELECT knownCertsHash FROM ChatKeysCacheOut "
                                                   "WHERE chatId = 0"))
                 .toString(),
             QStringLiteral("9223372036854775813"));

    const CachedCertificatesInfo own = storage.getCachedCertificatesInfoByChatId(0);
    QCOMPARE(own.chatId, 0);
    // The own row has no chat key, so key, aad and header hold the one-character text "0". The
    // 32-byte rule for chat keys does not apply to this row.
    QCOMPARE(own.key, QByteArrayLiteral("0"));
    QCOMPARE(own.aad, QByteArrayLiteral("0"));
    QCOMPARE(own.encodedPublicHeader, QByteArrayLiteral("0"));
    QCOMPARE(own.knownCertificates, QList<QByteArray>{QByteArrayLiteral("own")});
    // The storage stamps this row with the current time itself. The margin of one minute allows
    // for a slow run.
    QVERIFY(qAbs(own.timeStamp - QDateTime::currentMSecsSinceEpoch()) < 60000);

    // A chat row is added next to the own row so that the clearing below is seen to remove both
    // kinds.
    QVERIFY(storage.updateChatCertificatesInfo(chatInfo(8)));
    QVERIFY(storage.clearAllOutCache());
    QCOMPARE(storage.getOwnCertificatesKnownHash(), quint64(0));
    QCOMPARE(storage.getCachedCertificatesInfoByChatId(8).chatId, -1);
}

void TestLocalCachedCertificatesStorage::certificateListBlobs() {
    Container container;
    QVERIFY(container.isReady());
    LocalCachedCertificatesStorage storage(nullptr, container.db());
    QVERIFY(storage.initialize());
    // An empty list is still written as a blob, namely a 32-bit count of zero, and not as NULL or
    // zero bytes.
    QVERIFY(storage.updateOwnCertificatesInfo(0, {}));
    QCOMPARE(scalar(container.db(), QStringLiteral("SELECT knownCertificates FROM "
                                                   "ChatKeysCacheOut WHERE chatId = 0"))
                 .toByteArray(),
             QByteArray(4, '\0'));

    const QByteArray blob = LocalCachedCertificatesStorage::serializeKnownCertificatesV2(
        {QByteArrayLiteral("ab"), QByteArray()});
    // Count 2, then length 2 with bytes 61 62 for "ab", then ffffffff, the QDataStream length of a
    // null byte array. An empty but non-null array would be written with length 0 instead.
    QCOMPARE(blob.toHex(), QByteArrayLiteral("00000002000000026162ffffffff"));
    QCOMPARE(LocalCachedCertificatesStorage::deserializeKnownCertificatesV2(blob),
             QList<QByteArray>({QByteArrayLiteral("ab"), QByteArray()}));
    // A cut blob gives the whole entries before the cut.
    QCOMPARE(LocalCachedCertificatesStorage::deserializeKnownCertificatesV2(blob.left(12)),
             QList<QByteArray>({QByteArrayLiteral("ab")}));

    // The older-style pair list puts a number before the bytes: count 1, number 7, length 1, then
    // 78 for "x".
    const QList<QPair<quint32, QByteArray>> pairs{{7, QByteArrayLiteral("x")}};
    const QByteArray pairBlob = LocalCachedCertificatesStorage::serializeKnownCertificates(pairs);
    QCOMPARE(pairBlob.toHex(), QByteArrayLiteral("00000001000000070000000178"));
    QCOMPARE(LocalCachedCertificatesStorage::deserializeKnownCertificates(pairBlob), pairs);
}

void TestLocalCachedCertificatesStorage::damagedBlobsReadEmpty_data() {
    // Selects the reader under test: true feeds the blob to the devices reader, false to the
    // certificate list reader. The logged column tells whether a message containing "damaged" is
    // expected.
    QTest::addColumn<bool>("devices");
    QTest::addColumn<QByteArray>("blob");
    QTest::addColumn<bool>("logged");
    // Counts that claim far more than the bytes hold: nothing may be reserved for them.
    QTest::newRow("devices claiming 2^28 ids") << true << QByteArray::fromHex("10000000") << true;
    // Two empty device lists come first, so the reader gets as far as the member count before it
    // meets the excessive number.
    QTest::newRow("member list claiming 2^31 entries")
        << true << QByteArray::fromHex("00000000" "00000000" "7fffffff") << true;
    // The count promises one id of eight bytes, but seven follow.
    QTest::newRow("devices cut in an id")
        << true << QByteArray::fromHex("00000001" "00000000000000") << true;
    // One byte cannot hold a count, yet this value is expected to read as empty without a log
    // message, unlike the other short blobs.
    QTest::newRow("own row placeholder") << true << QByteArray("0") << false;
    QTest::newRow("certificates claiming 2^31") << false << QByteArray::fromHex("7fffffff") << true;
    // Read as a signed 32-bit number, ffffffff is -1. It must not pass as a very large unsigned
    // count.
    QTest::newRow("negative certificate count")
        << false << QByteArray::fromHex("ffffffff00000000") << true;
}

void TestLocalCachedCertificatesStorage::damagedBlobsReadEmpty() {
    QFETCH(bool, devices);
    QFETCH(QByteArray, blob);
    QFETCH(bool, logged);
    // Has to exist before the reader runs, or the message would be missed.
    storagetest::LogCapture log;
    if (devices) {
        const auto info = LocalCachedCertificatesStorage::deserializeDevicesInfo(blob);
        QVERIFY(info.deviceIds.isEmpty() && info.peerDeviceIds.isEmpty() &&
                info.memberDeviceIds.isEmpty());
    } else {
        QVERIFY(LocalCachedCertificatesStorage::deserializeKnownCertificatesV2(blob).isEmpty());
    }
    // Checked in both directions: damage must be logged, and the placeholder must not be.
    QCOMPARE(log.contains(QStringLiteral("damaged")), logged);
}

void TestLocalCachedCertificatesStorage::migrationFromVersion1DropsOutgoingRows() {
    Container container;
    QVERIFY(container.isReady());
    const QSqlDatabase db = container.db();
    {
        LocalCachedCertificatesStorage storage(nullptr, db);
        QVERIFY(storage.initialize());
        QVERIFY(storage.updateChatCertificatesInfo(chatInfo(3)));
        QVERIFY(storage.updateOwnCertificatesInfo(9, {}));
        QVERIFY(storage.updatePublicHeaderInfo(headerInfo('h')));
    }
    // The tables already have their present form; lowering the recorded number is enough to make
    // the next initialize() take the upgrade path from version 1.
    QVERIFY(runAll(db, {setVersion(kName, 1)}));

    LocalCachedCertificatesStorage storage(nullptr, db);
    QVERIFY(storage.initialize());
    QCOMPARE(versionOf(db, kName).toInt(), 2);
    QCOMPARE(rows(db, QStringLiteral("ChatKeysCacheOut")), 0);
    // Incoming header records survive the upgrade; the chat row and the own row in the outgoing
    // table are both dropped.
    QCOMPARE(rows(db, QStringLiteral("ChatKeysCacheIn")), 1);
}

// Supplies main() with a QCoreApplication and no GUI. The moc file is included after it because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestLocalCachedCertificatesStorage)
#include "tst_localcachedcertificatesstorage.moc"
