/*
 * Pins down the stored and transmitted form of the file, chat message and chat info records. Some
 * tests encode a record and compare it with fixed hex or JSON, while others build the input by
 * hand with bytesOf(), fileRecord(), frame() and embedded() and check what the reader makes of it.
 * Lists arrive in two shapes: a frame with a 32-bit count and one byte array per record, or a
 * single blob holding an optional list with a 16-bit count. They differ in what damage does: the
 * frame keeps a broken record in its place, the blob ends the list before it.
 */
#include <QBuffer>
#include <QtTest>

#include "serialization/chatuserinfodata.h"
#include "serialization/filedata.h"
#include "serialization/qdatastreamserializer.h"
#include "serialization/serializedchatmessagedata.h"
#include "testrecords.h"

using Messenger::ChatUserInfoData_v1;
using Messenger::ChatUserInfoData_v2;
using Messenger::DataSerializer;
using Messenger::FileData_v1;
using Messenger::MetaDataItem;
using Messenger::SerializedChatMessageData_v2;
using Messenger::Uuid;
using testrecords::decode;
using testrecords::encode;

Q_DECLARE_METATYPE(Messenger::DataSerializer::Type)

namespace {

using ChatInfoList = std::experimental::optional<QList<ChatUserInfoData_v2>>;

// Leaves url and the meta data unset, so encodings of this file also show how a null array and an
// empty list are written.
FileData_v1 smallFile() {
    FileData_v1 file;
    file.fileId = "A";
    file.size = 5;
    return file;
}

// Gives the numeric fields different small values, so two swapped fields show up in the expected
// bytes. The message is not marked encrypted and has no file list.
SerializedChatMessageData_v2 message(long id) {
    SerializedChatMessageData_v2 m;
    m.messageId = id;
    m.senderMessageId = 2;
    m.senderId = "u";
    m.created = 3;
    m.message = "m";
    m.changed = 4;
    return m;
}

ChatUserInfoData_v2 fullChatInfo() {
    ChatUserInfoData_v2 info;
    info.chatId = -17;
    // Does not fit in 32 bits, so a field cut to an int on the way would come back changed.
    info.changed = 1700000000000;
    info.unreadMessageCount = 3;
    SerializedChatMessageData_v2 withFiles = message(10);
    withFiles.encrypted = true;
    FileData_v1 file = smallFile();
    file.url = "https://files.invalid/A";
    file.metaData->append(MetaDataItem{"name", "text/plain", "a.txt"});
    // The explicit length 5 keeps the final zero byte; without it the constructor would stop there
    // and take four bytes. Neither 89 nor 00 is printable text, so the JSON forms have to carry
    // raw binary too.
    file.metaData->append(MetaDataItem{"thumb", "image/png", QByteArray("\x89PNG\x00", 5)});
    withFiles.fileList = QList<FileData_v1>{file, smallFile()};
    // The first message has two files and the second has no list, so both forms of the optional
    // appear within one outer list.
    info.lastMessages = QList<SerializedChatMessageData_v2>{withFiles, message(11)};
    info.firstMessageId = 1;
    info.firstServiceMessageId = Uuid(QByteArray("e3b0c442-9876-11d2-fc1c-149afbf4c899"));
    // The first number has all 64 bits set, which a signed field or a double could not hold.
    info.lastServiceMessageId = Uuid(Q_UINT64_C(0xFFFFFFFFFFFFFFFF), 1);
    info.lastReadMessageId = 10;
    info.maxReadMessageId = 11;
    info.maxReadMessageUserId = "peer";
    info.muted = true;
    return info;
}

// A frame list: a 32-bit count, then the given byte arrays.
QByteArray frame(quint32 count, const QList<QByteArray>& items) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // The count is written as given and not derived from the items, so a test can announce more
    // records than it supplies.
    out << count;
    for (const QByteArray& item : items) {
        out << item;
    }
    return bytes;
}

// Bytes in the binary form, written field by field as the service writes them.
template <typename... Fields>
QByteArray bytesOf(const Fields&... fields) {
    QByteArray bytes;
    // Each argument is written with the width of its own C++ type, from left to right. Callers
    // therefore cast their numbers: quint32(2) gives four bytes, qint64(42) gives eight.
    QDataStream out(&bytes, QIODevice::WriteOnly);
    (out << ... << fields);
    return bytes;
}

QByteArray hex(const char* text) {
    return QByteArray::fromHex(text);
}

// A file record of the given stored version: id, url, size, an empty meta-data list, and any
// further fields a newer writer added.
QByteArray fileRecord(quint32 version, const QByteArray& id, qint64 size,
                      const QByteArray& extra = QByteArray()) {
    // "extra" goes in after the empty meta-data list and before the closing 7d, the place where a
    // newer version of the record would put its additional fields.
    return hex("7b") + bytesOf(version, id, QByteArray("https://f.invalid/") + id, size) +
           hex("7b00007d") + extra + hex("7d");
}

QByteArray embedded(const QByteArray& inner) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // Streaming a byte array puts its 32-bit length in front, and this length is what lets an
    // outer reader step over the content.
    out << inner;
    return bytes;
}

}  // namespace

class TestSharedRecords : public QObject {
    Q_OBJECT
private slots:
    void fileRecordBinaryForm();
    void fileRecordJsonForm();
    void chatMessageBinaryForm();
    void chatInfoRoundTrip_data();
    void chatInfoRoundTrip();
    void chatInfoVersionOneIntoVersionTwo();
    void absentLastMessages();
    void memberValueKeys();
    void fileListFrame();
    void fileListFrameEndsEarly();
    void fileListFrameWithHugeCount();
    void fileListFrameKeepsAnEarlierFailure();
    void optionalChatInfoFrame();
    void fileListBlob_data();
    void fileListBlob();
    void chatInfoBlobLayout();
};

// The 27 bytes are 1 for the group, 4 for the version, 5 for the id "A", 4 for the null url, 8 for
// the size, 4 for the empty list (7b, 0000, 7d) and 1 for the end.
void TestSharedRecords::fileRecordBinaryForm() {
    const QByteArray bytes = encode(DataSerializer::QDataStream, smallFile());
    QCOMPARE(bytes.size(), 27);
    // fromHex() skips the spaces, so the expected text can be grouped by field. Converting it back
    // with toHex(' ') gives both sides the same spacing.
    QCOMPARE(bytes.toHex(' '),
             QByteArray::fromHex("7B 00000001 00000001 41 FFFFFFFF 0000000000000005 7B 0000 7D 7D")
                 .toHex(' '));

    FileData_v1 out;
    // Old content in the target: reading must turn the url back into null and empty the list, not
    // add to them.
    out.url = "stale";
    out.metaData->append(MetaDataItem{"k", "m", "v"});
    QVERIFY(decode(DataSerializer::QDataStream, bytes, &out));
    QCOMPARE(out.fileId.value, QByteArray("A"));
    QVERIFY(out.url->isNull());
    QCOMPARE(out.size.value, 5l);
    QVERIFY(out.metaData->isEmpty());
}

void TestSharedRecords::fileRecordJsonForm() {
    const QByteArray json = encode(DataSerializer::Json, smallFile());
    QCOMPARE(json, QByteArray(R"({"__data_version__":1,"fileId":"A","url":"","size":5,)"
                              R"("metaData":{"count":0}})"));
    QCOMPARE(json.size(), 76);
    // Both JSON writers must produce the same text, so the loop below can feed one string to both
    // readers.
    QCOMPARE(encode(DataSerializer::JsonStream, smallFile()), json);

    for (auto type : {DataSerializer::Json, DataSerializer::JsonStream}) {
        FileData_v1 out;
        out.metaData->append(MetaDataItem{"k", "m", "v"});
        bool error = true;
        QVERIFY(decode(type, json, &out, &error));
        QVERIFY(!error);
        QCOMPARE(out.fileId.value, QByteArray("A"));
        // Checked for empty and not for null, unlike the binary test: the null url was written as
        // "", so the difference is already gone from the text.
        QVERIFY(out.url->isEmpty());
        QCOMPARE(out.size.value, 5l);
        QVERIFY(out.metaData->isEmpty());
    }
}

void TestSharedRecords::chatMessageBinaryForm() {
    SerializedChatMessageData_v2 m = message(1);
    QCOMPARE(encode(DataSerializer::QDataStream, m).toHex(),
             QByteArray::fromHex("7b 00000002 0000000000000001 0000000000000002 00000001 75"
                                 " 0000000000000003 00000001 6d 00 1e 0000000000000004 7d")
                 .toHex());
    // An empty list is not an absent one. The single byte 1e becomes the five bytes 1c 7b 00 00
    // 7d, and "changed" moves back by four.
    m.fileList = QList<FileData_v1>();
    QCOMPARE(encode(DataSerializer::QDataStream, m).toHex(),
             QByteArray::fromHex("7b 00000002 0000000000000001 0000000000000002 00000001 75"
                                 " 0000000000000003 00000001 6d 00 1c 7b 0000 7d"
                                 " 0000000000000004 7d")
                 .toHex());
}

void TestSharedRecords::chatInfoRoundTrip_data() {
    QTest::addColumn<DataSerializer::Type>("type");
    QTest::newRow("binary") << DataSerializer::QDataStream;
    QTest::newRow("json") << DataSerializer::Json;
    QTest::newRow("json stream") << DataSerializer::JsonStream;
}

void TestSharedRecords::chatInfoRoundTrip() {
    QFETCH(DataSerializer::Type, type);
    const ChatUserInfoData_v2 in = fullChatInfo();
    const QByteArray bytes = encode(type, in);
    ChatUserInfoData_v2 out;
    bool error = true;
    QVERIFY(decode(type, bytes, &out, &error));
    QVERIFY(!error);
    // Written again, the copy gives the same bytes: nothing was lost on the way.
    QCOMPARE(encode(type, out), bytes);
    QCOMPARE(out.lastServiceMessageId.value, in.lastServiceMessageId.value);
    QVERIFY(out.muted.value);
    // The thumbnail is the second meta-data item of the first file. Its trailing zero byte must
    // survive, so the expected value has its length given here as well.
    QCOMPARE(out.lastMessages.value->at(0).fileList.value->at(0).metaData->at(1).value,
             QByteArray("\x89PNG\x00", 5));
    QCOMPARE(out.lastMessages.value->at(0).changed.value, 4l);
}

void TestSharedRecords::chatInfoVersionOneIntoVersionTwo() {
    ChatUserInfoData_v1 older;
    older.chatId = 5;
    older.maxReadMessageUserId = "peer";
    for (auto type :
         {DataSerializer::QDataStream, DataSerializer::Json, DataSerializer::JsonStream}) {
        // Made anew for each encoding, so "muted" shows the default and not something left from
        // the run before.
        ChatUserInfoData_v2 newer;
        QVERIFY(decode(type, encode(type, older), &newer));
        QCOMPARE(newer.chatId.value, 5l);
        QCOMPARE(newer.maxReadMessageUserId.value, QByteArray("peer"));
        QVERIFY(!newer.muted.value);
        // Reading version 1 data does not lower the record's own version; it remains a version 2
        // record.
        QCOMPARE(newer.internalVersion(), 2u);
    }
}

void TestSharedRecords::absentLastMessages() {
    ChatUserInfoData_v2 info;
    info.chatId = 1;
    const QByteArray json = encode(DataSerializer::Json, info);
    QVERIFY(json.contains(R"("unreadMessageCount":0,"lastMessages":null,"firstMessageId":0,)"));
    // 1152921504606846976 is 0x1000000000000000. An unset Uuid therefore has a nonzero "t", and a
    // reader must not take t = 0 as the sign of an unset value.
    QVERIFY(json.contains(R"("firstServiceMessageId":{"t":1152921504606846976,"c":0})"));
    QVERIFY(json.endsWith(R"("muted":false})"));
    // Group, version, three 8-byte values, then the marker of the absent list.
    const QByteArray binary = encode(DataSerializer::QDataStream, info);
    // The offset is 1 + 4 + 24 = 29, so the marker is the thirtieth byte.
    QCOMPARE(binary.at(1 + 4 + 3 * 8), '\x1e');
}

void TestSharedRecords::memberValueKeys() {
    FileData_v1 file;
    QCOMPARE(file.memberValue("int64_t size"), static_cast<void*>(&file.size.value));
    SerializedChatMessageData_v2 m;
    // The key uses the type name given when the field was declared, here "MessageId", and not the
    // C++ type behind it. Renaming such a type string breaks each lookup that uses the old key.
    QCOMPARE(m.memberValue("MessageId messageId"), static_cast<void*>(&m.messageId.value));
    QCOMPARE(m.memberValue("TimeStamp changed"), static_cast<void*>(&m.changed.value));
    QVERIFY(!m.memberValue("messageId"));
    ChatUserInfoData_v2 info;
    QCOMPARE(info.memberValue("ServiceMessageId lastServiceMessageId"),
             static_cast<void*>(&info.lastServiceMessageId.value));
}

// Each record of the frame has a length of its own, so the stream finds the next one even after a
// damaged one. The middle item holds only the group, version 1 and an id length of 1; its
// neighbours are read in full, and abcd behind the list is still in place.
void TestSharedRecords::fileListFrame() {
    FileData_v1 second = smallFile();
    second.fileId = "B";
    const QByteArray bytes =
        frame(3, {encode(DataSerializer::QDataStream, smallFile()),
                  QByteArray::fromHex("7b0000000100000001"),  // cut off after the id
                  encode(DataSerializer::QDataStream, second)}) +
        QByteArray::fromHex("abcd");
    QDataStream stream(bytes);
    QList<FileData_v1> list;
    stream >> list;
    QCOMPARE(stream.status(), QDataStream::Ok);
    QCOMPARE(list.size(), 3);
    QCOMPARE(list.at(0).fileId.value, QByteArray("A"));
    QCOMPARE(list.at(0).size.value, 5l);
    // The damaged record keeps its place with the fields read before the damage.
    QCOMPARE(list.at(1).size.value, 0l);
    QCOMPARE(list.at(2).fileId.value, QByteArray("B"));
    quint16 tail = 0;
    stream >> tail;
    QCOMPARE(tail, quint16(0xabcd));
}

// Here the frame itself is short: two records announced, one present. The list ends up empty,
// without its former item and without the record that could be read, and the stream reports
// ReadPastEnd. Damage inside a record, by contrast, leaves the status Ok.
void TestSharedRecords::fileListFrameEndsEarly() {
    QDataStream stream(frame(2, {encode(DataSerializer::QDataStream, smallFile())}));
    QList<FileData_v1> list{smallFile()};
    stream >> list;
    QVERIFY(list.isEmpty());
    QCOMPARE(stream.status(), QDataStream::ReadPastEnd);
}

// A count from the wire must not reserve room for four billion records.
void TestSharedRecords::fileListFrameWithHugeCount() {
    QDataStream stream(frame(0xFFFFFFFF, {encode(DataSerializer::QDataStream, smallFile())}));
    QList<FileData_v1> list;
    stream >> list;
    QVERIFY(list.isEmpty());
    QCOMPARE(stream.status(), QDataStream::ReadPastEnd);
}

// A bad status on entry does not stop the list from being filled, and a successful read does not
// clear it either. The caller still sees the first failure.
void TestSharedRecords::fileListFrameKeepsAnEarlierFailure() {
    QDataStream stream(frame(1, {encode(DataSerializer::QDataStream, smallFile())}));
    stream.setStatus(QDataStream::ReadCorruptData);
    QList<FileData_v1> list;
    stream >> list;
    QCOMPARE(list.size(), 1);
    QCOMPARE(stream.status(), QDataStream::ReadCorruptData);
}

void TestSharedRecords::optionalChatInfoFrame() {
    // The same variable passes through all three blocks below, so each begins with what the block
    // before left in it; their order matters.
    ChatInfoList list = QList<ChatUserInfoData_v2>{ChatUserInfoData_v2()};
    {
        QDataStream stream(embedded(QByteArray::fromHex("1e")));
        stream >> list;
        QVERIFY(!list);
        QCOMPARE(stream.status(), QDataStream::Ok);
    }
    {
        Messenger::QDataStreamSerializer writer;
        writer.initialize();
        const ChatInfoList present = QList<ChatUserInfoData_v2>{fullChatInfo()};
        // Written without a name or a surrounding group, so the marker is the very first byte. The
        // first four bytes are 1c for present, 7b for the list and the count 0001.
        QVERIFY(Messenger::serialize_wrapper(&writer, nullptr, present));
        const QByteArray inner(reinterpret_cast<const char*>(writer.data()), int(writer.size()));
        QCOMPARE(inner.left(4).toHex(), QByteArray("1c7b0001"));
        QDataStream stream(embedded(inner));
        stream >> list;
        QVERIFY(list);
        QCOMPARE(list->size(), 1);
        QCOMPARE(list->at(0).maxReadMessageUserId.value, QByteArray("peer"));
        QVERIFY(list->at(0).muted.value);
    }
    {
        // 00 is neither of the two markers. The target is left as it was, still holding the one
        // item from the block above, so this result looks just like a successful read.
        QDataStream stream(embedded(QByteArray::fromHex("00")));
        stream >> list;
        QVERIFY(list);
        QCOMPARE(list->size(), 1);
    }
}

using FileList = std::experimental::optional<QList<FileData_v1>>;
Q_DECLARE_METATYPE(FileList)

void TestSharedRecords::fileListBlob_data() {
    QTest::addColumn<QByteArray>("blob");
    QTest::addColumn<bool>("present");
    // Lists the files expected in the result, which in the damaged rows are fewer than the blob
    // announces.
    QTest::addColumn<QByteArrayList>("ids");

    QTest::newRow("absent") << hex("1e") << false << QByteArrayList();
    // No marker can be read from an empty blob, and the fresh list stays absent.
    QTest::newRow("empty blob") << QByteArray() << false << QByteArrayList();
    QTest::newRow("unknown marker") << hex("00") << false << QByteArrayList();
    QTest::newRow("present and empty") << hex("1c7b00007d") << true << QByteArrayList();
    QTest::newRow("one file") << hex("1c7b0001") + fileRecord(1, "A", 7) + hex("7d") << true
                              << QByteArrayList{"A"};
    QTest::newRow("three files") << hex("1c7b0003") + fileRecord(1, "A", 7) +
                                        fileRecord(1, "B", 8) + fileRecord(1, "C", 9) + hex("7d")
                                 << true << QByteArrayList{"A", "B", "C"};
    // Twelve bytes cover the group, the version, the id "B" with its length (10 in all) and half
    // of the url's length. Although the id is complete, the record is dropped, and the list
    // remains present with what came before it.
    QTest::newRow("second record truncated")
        << hex("1c7b0002") + fileRecord(1, "A", 7) + fileRecord(1, "B", 8).left(12) << true
        << QByteArrayList{"A"};
    // The middle record says version 3 and has eight more bytes. The reader expects 7d after the
    // meta data and finds 00, the first byte of the 5. The record is given up, and "C" goes with
    // it, since reading the list ends there.
    QTest::newRow("newer record with an extra field")
        << hex("1c7b0003") + fileRecord(1, "A", 7) + fileRecord(3, "B", 8, bytesOf(qint64(5))) +
               fileRecord(1, "C", 9) + hex("7d")
        << true << QByteArrayList{"A"};
    // Announces 65535 records and holds one. The next byte is the list's closing 7d and not the 7b
    // of another record, so the list ends with "A".
    QTest::newRow("count beyond the records")
        << hex("1c7bffff") + fileRecord(1, "A", 7) + hex("7d") << true << QByteArrayList{"A"};
}

void TestSharedRecords::fileListBlob() {
    QFETCH(QByteArray, blob);
    QFETCH(bool, present);
    QFETCH(QByteArrayList, ids);
    QDataStream stream(embedded(blob) + bytesOf(quint16(0xabcd)));
    FileList list;
    stream >> list;
    QCOMPARE(bool(list), present);
    QByteArrayList read;
    if (list) {
        for (const FileData_v1& file : *list) {
            read << file.fileId.value;
            // Each url is built from the id of its own record, so fields mixed up between two
            // neighbours would not match.
            QCOMPARE(file.url.value, QByteArray("https://f.invalid/") + file.fileId.value);
        }
    }
    QCOMPARE(read, ids);
    if (!ids.isEmpty()) {
        QCOMPARE(list->at(0).size.value, 7l);
    }
    // The blob's own length keeps the frame readable behind it, whatever the blob held.
    quint16 tail = 0;
    stream >> tail;
    QCOMPARE(tail, quint16(0xabcd));
    QCOMPARE(stream.status(), QDataStream::Ok);
}

void TestSharedRecords::chatInfoBlobLayout() {
    // Put together by hand and not by the encoder, so a mistake shared by writer and reader cannot
    // cancel itself out. A Uuid appears as a group of two 64-bit numbers without a version, 18
    // bytes each; 1e stands for the absent messages.
    const QByteArray item =
        hex("7b") + bytesOf(quint32(2), qint64(42), qint64(1700000000000), qint64(3)) + hex("1e") +
        bytesOf(qint64(5)) + hex("7b") + bytesOf(quint64(0x1000000000000001), quint64(2)) +
        hex("7d7b") + bytesOf(quint64(0x1000000000000003), quint64(4)) + hex("7d") +
        bytesOf(qint64(6), qint64(7), QByteArray("peer"), true) + hex("7d");
    // The item is wrapped from the inside out: a list with the count 0001, the marker 1c for a
    // present list, and the blob's length in front.
    QDataStream stream(embedded(hex("1c7b0001") + item + hex("7d")));
    ChatInfoList list;
    stream >> list;
    QVERIFY(list);
    QCOMPARE(list->size(), 1);
    const ChatUserInfoData_v2& info = list->at(0);
    QCOMPARE(info.chatId.value, 42l);
    QCOMPARE(info.changed.value, 1700000000000l);
    QCOMPARE(info.unreadMessageCount.value, 3l);
    QVERIFY(!info.lastMessages.value);
    QCOMPARE(info.firstMessageId.value, 5l);
    QCOMPARE(info.firstServiceMessageId.value, Uuid(0x1000000000000001, 2));
    QCOMPARE(info.lastServiceMessageId.value, Uuid(0x1000000000000003, 4));
    QCOMPARE(info.lastReadMessageId.value, 6l);
    QCOMPARE(info.maxReadMessageId.value, 7l);
    QCOMPARE(info.maxReadMessageUserId.value, QByteArray("peer"));
    QVERIFY(info.muted.value);
}

QTEST_GUILESS_MAIN(TestSharedRecords)
#include "tst_sharedrecords.moc"
