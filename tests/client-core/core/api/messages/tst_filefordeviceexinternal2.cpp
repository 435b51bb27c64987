#include <QRandomGenerator>
#include <QtTest>

#include "core/api/messages/filefordeviceexinternal2.h"

using CoreApi::ApiV2::FileForDeviceEx2;
using CoreApi::ApiV2::FileForDeviceExInternal2;
using Record = std::shared_ptr<FileForDeviceExInternal2>;

namespace {

// A record with every field of the byte form set to a value other than its default.
FileForDeviceExInternal2 filledRecord() {
    FileForDeviceExInternal2 r;
    r.serverMessageId = 0x0102030405060708ULL;
    r.serverChatId = 0xFFFFFFFFFFFFFFF0ULL;
    r.downloadId = 1700000000123000ULL;
    r.fileSize = 123456789;
    r.extraData = QByteArray("\x00\x01extra", 7);
    r.extraValue = -7;
    r.senderHash = QByteArray(32, 's');
    r.senderDeviceHash = 0xDEADBEEFCAFEULL;
    r.senderMessageId = 42;
    r.storageAddress = QHostAddress(QStringLiteral("2001:db8::1"));
    r.storageDeviceId = 99;
    r.extraNumber1 = 0xFFFFFFFFu;
    r.extraNumber2 = 17;
    r.headerHash = QByteArray(32, 'h');
    r.dataBlockCount = 0xFFFE;
    r.extraCount = 3;
    r.extraBytes = QByteArray("bytes");
    r.bookkeepingValue = -2;
    r.announcedBlockCount = -5;
    r.downloadAttempts = 4;
    r.blockDir = QStringLiteral("/tmp/downloads/1700000000123000/ü");
    r.downloadMode = 2;
    r.resizeNumber = 3;
    r.hasBody = true;
    r.downloadUrl = QStringLiteral("https://files.example/a?b=c");
    r.chatId = -77;
    return r;
}

// The fields the byte form carries, in a comparable form.
QVariantList carried(const FileForDeviceExInternal2& r) {
    return {r.serverMessageId,
            r.serverChatId,
            r.downloadId,
            r.fileSize,
            r.extraData,
            r.extraData.isNull(),
            r.extraValue,
            r.senderHash,
            r.senderHash.isNull(),
            r.senderDeviceHash,
            r.senderMessageId,
            r.storageAddress.toString(),
            r.storageDeviceId,
            r.extraNumber1,
            r.extraNumber2,
            r.headerHash,
            r.headerHash.isNull(),
            r.dataBlockCount,
            r.extraCount,
            r.extraBytes,
            r.extraBytes.isNull(),
            r.bookkeepingValue,
            r.announcedBlockCount,
            r.downloadAttempts,
            r.blockDir,
            r.blockDir.isNull(),
            r.downloadMode,
            r.resizeNumber,
            r.hasBody,
            r.downloadUrl,
            r.downloadUrl.isNull(),
            r.chatId};
}

// Version 1 as earlier versions of the program wrote it, laid out field by field.
QByteArray versionOneBytes(const FileForDeviceExInternal2& r, qint8 version = 1) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_4);
    out << version << r.serverMessageId << r.serverChatId << r.downloadId << r.fileSize
        << r.extraData << r.extraValue << r.senderHash << r.senderDeviceHash << r.senderMessageId
        << r.storageAddress << r.storageDeviceId << r.extraNumber1 << r.extraNumber2 << r.headerHash
        << r.dataBlockCount << r.extraCount << r.extraBytes << r.bookkeepingValue
        << r.announcedBlockCount << r.downloadAttempts << r.blockDir << r.downloadMode;
    return bytes;
}

}  // namespace

class TestFileForDeviceExInternal2 : public QObject {
    Q_OBJECT
private slots:
    void roundTrip_data();
    void roundTrip();
    void exactBytes();
    void uncarriedFieldsKeepDefaults();
    void olderAndNewerVersions_data();
    void olderAndNewerVersions();
    void streamFormOfTheWireRecord();
    void damagedBytes();
};

void TestFileForDeviceExInternal2::roundTrip_data() {
    QTest::addColumn<Record>("record");
    QTest::newRow("every field set") << std::make_shared<FileForDeviceExInternal2>(filledRecord());
    auto nulls = std::make_shared<FileForDeviceExInternal2>(filledRecord());
    nulls->extraData = QByteArray();
    nulls->senderHash = QByteArray();
    nulls->headerHash = QByteArray();
    nulls->extraBytes = QByteArray();
    nulls->blockDir = QString();
    nulls->downloadUrl = QString();
    nulls->storageAddress = QHostAddress();
    QTest::newRow("null arrays and strings") << nulls;
    QTest::newRow("defaults") << std::make_shared<FileForDeviceExInternal2>();
    auto ipv4 = std::make_shared<FileForDeviceExInternal2>(filledRecord());
    ipv4->storageAddress = QHostAddress(QStringLiteral("192.0.2.7"));
    ipv4->extraData = QByteArray("");
    QTest::newRow("ipv4 and an empty array") << ipv4;
}

void TestFileForDeviceExInternal2::roundTrip() {
    QFETCH(Record, record);
    const Record read = FileForDeviceExInternal2::fromByteArray(31337, record->toByteArray());
    QVERIFY(read);
    QCOMPARE(read->queueId, 31337);
    QCOMPARE(carried(*read), carried(*record));
}

void TestFileForDeviceExInternal2::exactBytes() {
    FileForDeviceExInternal2 r;
    r.serverMessageId = 1;
    r.downloadId = 2;
    r.dataBlockCount = 3;
    r.extraCount = 4;
    r.announcedBlockCount = 5;
    r.downloadAttempts = 6;
    r.blockDir = QStringLiteral("d");
    r.downloadMode = 7;
    r.hasBody = true;
    r.chatId = 8;
    const QByteArray expected = QByteArray::fromHex(
        "02"  // version
        "0000000000000001"
        "0000000000000000"  // server message id, chat id
        "0000000000000002"
        "0000000000000000"  // download id, file size
        "ffffffff"
        "00000000"
        "ffffffff"  // null array, i32, null array
        "0000000000000000"
        "0000000000000000"  // sender device hash, message id
        "ff"                // no host address
        "0000000000000000"
        "00000000"
        "00000000"
        "ffffffff"  // device id, two u32, null hash
        "0003"
        "0004"
        "ffffffff"  // block count, u16, null array
        "00000000"
        "0005"
        "00000006"
        "000000020064"
        "00000007"  // i32, i16, i32, "d", mode
        "ff"
        "01"
        "ffffffff"
        "0000000000000008");  // resize, body, null url, chat
    QCOMPARE(r.toByteArray().toHex(), expected.toHex());
}

void TestFileForDeviceExInternal2::uncarriedFieldsKeepDefaults() {
    FileForDeviceExInternal2 r = filledRecord();
    r.queueId = 5;
    r.downloadedBlocks[0] = 1;
    r.expectedPublicHeaderHash = QByteArray(32, 'e');
    const Record read = FileForDeviceExInternal2::fromByteArray(6, r.toByteArray());
    QCOMPARE(read->queueId, 6);
    QVERIFY(read->downloadedBlocks.isEmpty());
    QVERIFY(read->expectedPublicHeaderHash.isNull());
}

void TestFileForDeviceExInternal2::olderAndNewerVersions_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("secondVersionFields");
    const FileForDeviceExInternal2 r = filledRecord();
    QTest::newRow("version 1") << versionOneBytes(r) << false;
    QTest::newRow("version 0 reads as 1") << versionOneBytes(r, 0) << false;
    // A later version that only appends is read as far as this one knows.
    QByteArray later = r.toByteArray();
    later[0] = 3;
    later += QByteArray::fromHex("00000009cafe");
    QTest::newRow("version 3 reads as 2") << later << true;
}

void TestFileForDeviceExInternal2::olderAndNewerVersions() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, secondVersionFields);
    const FileForDeviceExInternal2 r = filledRecord();
    FileForDeviceExInternal2 expected = r;
    if (!secondVersionFields) {
        expected.resizeNumber = -1;
        expected.hasBody = false;
        expected.downloadUrl = QString();
        expected.chatId = 0;
    }
    const Record read = FileForDeviceExInternal2::fromByteArray(1, bytes);
    QCOMPARE(carried(*read), carried(expected));
}

void TestFileForDeviceExInternal2::streamFormOfTheWireRecord() {
    const FileForDeviceEx2 written = filledRecord();
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_4);
        out << written;
    }
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_4);
    FileForDeviceExInternal2 read;
    in >> static_cast<FileForDeviceEx2&>(read);
    QCOMPARE(in.status(), QDataStream::Ok);
    QVERIFY(in.atEnd());
    FileForDeviceExInternal2 expected;
    static_cast<FileForDeviceEx2&>(expected) = written;
    // chatId is not part of the stream form.
    expected.chatId = 0;
    QCOMPARE(carried(read), carried(expected));
}

void TestFileForDeviceExInternal2::damagedBytes() {
    const FileForDeviceExInternal2 filled = filledRecord();
    const QByteArray bytes = filled.toByteArray();
    const FileForDeviceExInternal2 defaults;
    // The tail of version 2: resize number, body flag, download URL, chat id.
    const int chatIdAt = bytes.size() - 8;
    const int resizeAt = chatIdAt - (4 + 2 * filled.downloadUrl.size()) - 1 - 1;
    // Every cut: what was read stays, the rest keeps its defaults; nothing reads beyond the end.
    for (int cut = 0; cut < bytes.size(); ++cut) {
        const Record read = FileForDeviceExInternal2::fromByteArray(1, bytes.left(cut));
        QVERIFY(read);
        if (cut < bytes.size()) {
            QCOMPARE(read->chatId, defaults.chatId);
        }
        QCOMPARE(read->resizeNumber, cut > resizeAt ? filled.resizeNumber : defaults.resizeNumber);
        if (cut > chatIdAt) {
            QCOMPARE(read->downloadUrl, filled.downloadUrl);
        }
    }
    // Seeded damage: no crash, and nothing larger than the input is ever built.
    QRandomGenerator random(24);
    for (int round = 0; round < 4000; ++round) {
        QByteArray damaged = bytes;
        const int changes = 1 + int(random.bounded(4));
        for (int i = 0; i < changes; ++i) {
            damaged[int(random.bounded(damaged.size()))] = char(random.bounded(256));
        }
        damaged.truncate(int(random.bounded(damaged.size() + 1)));
        const Record read = FileForDeviceExInternal2::fromByteArray(1, damaged);
        QVERIFY(read);
        QVERIFY(read->extraData.size() <= damaged.size());
        QVERIFY(read->senderHash.size() <= damaged.size());
        QVERIFY(read->headerHash.size() <= damaged.size());
        QVERIFY(read->extraBytes.size() <= damaged.size());
        QVERIFY(read->blockDir.size() * 2 <= damaged.size());
        QVERIFY(read->downloadUrl.size() * 2 <= damaged.size());
    }
}

QTEST_GUILESS_MAIN(TestFileForDeviceExInternal2)
#include "tst_filefordeviceexinternal2.moc"
