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

FileData_v1 smallFile() {
    FileData_v1 file;
    file.fileId = "A";
    file.size = 5;
    return file;
}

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
    info.changed = 1700000000000;
    info.unreadMessageCount = 3;
    SerializedChatMessageData_v2 withFiles = message(10);
    withFiles.encrypted = true;
    FileData_v1 file = smallFile();
    file.url = "https://files.invalid/A";
    file.metaData->append(MetaDataItem{"name", "text/plain", "a.txt"});
    file.metaData->append(MetaDataItem{"thumb", "image/png", QByteArray("\x89PNG\x00", 5)});
    withFiles.fileList = QList<FileData_v1>{file, smallFile()};
    info.lastMessages = QList<SerializedChatMessageData_v2>{withFiles, message(11)};
    info.firstMessageId = 1;
    info.firstServiceMessageId = Uuid(QByteArray("e3b0c442-9876-11d2-fc1c-149afbf4c899"));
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
    out << count;
    for (const QByteArray& item : items) {
        out << item;
    }
    return bytes;
}

QByteArray embedded(const QByteArray& inner) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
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
};

void TestSharedRecords::fileRecordBinaryForm() {
    const QByteArray bytes = encode(DataSerializer::QDataStream, smallFile());
    QCOMPARE(bytes.size(), 27);
    QCOMPARE(bytes.toHex(' '),
             QByteArray::fromHex("7B 00000001 00000001 41 FFFFFFFF 0000000000000005 7B 0000 7D 7D")
                 .toHex(' '));

    FileData_v1 out;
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
    QCOMPARE(encode(DataSerializer::JsonStream, smallFile()), json);

    for (auto type : {DataSerializer::Json, DataSerializer::JsonStream}) {
        FileData_v1 out;
        out.metaData->append(MetaDataItem{"k", "m", "v"});
        bool error = true;
        QVERIFY(decode(type, json, &out, &error));
        QVERIFY(!error);
        QCOMPARE(out.fileId.value, QByteArray("A"));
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
        ChatUserInfoData_v2 newer;
        QVERIFY(decode(type, encode(type, older), &newer));
        QCOMPARE(newer.chatId.value, 5l);
        QCOMPARE(newer.maxReadMessageUserId.value, QByteArray("peer"));
        QVERIFY(!newer.muted.value);
        QCOMPARE(newer.internalVersion(), 2u);
    }
}

void TestSharedRecords::absentLastMessages() {
    ChatUserInfoData_v2 info;
    info.chatId = 1;
    const QByteArray json = encode(DataSerializer::Json, info);
    QVERIFY(json.contains(R"("unreadMessageCount":0,"lastMessages":null,"firstMessageId":0,)"));
    QVERIFY(json.contains(R"("firstServiceMessageId":{"t":1152921504606846976,"c":0})"));
    QVERIFY(json.endsWith(R"("muted":false})"));
    // Group, version, three 8-byte values, then the marker of the absent list.
    const QByteArray binary = encode(DataSerializer::QDataStream, info);
    QCOMPARE(binary.at(1 + 4 + 3 * 8), '\x1e');
}

void TestSharedRecords::memberValueKeys() {
    FileData_v1 file;
    QCOMPARE(file.memberValue("int64_t size"), static_cast<void*>(&file.size.value));
    SerializedChatMessageData_v2 m;
    QCOMPARE(m.memberValue("MessageId messageId"), static_cast<void*>(&m.messageId.value));
    QCOMPARE(m.memberValue("TimeStamp changed"), static_cast<void*>(&m.changed.value));
    QVERIFY(!m.memberValue("messageId"));
    ChatUserInfoData_v2 info;
    QCOMPARE(info.memberValue("ServiceMessageId lastServiceMessageId"),
             static_cast<void*>(&info.lastServiceMessageId.value));
}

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

void TestSharedRecords::fileListFrameKeepsAnEarlierFailure() {
    QDataStream stream(frame(1, {encode(DataSerializer::QDataStream, smallFile())}));
    stream.setStatus(QDataStream::ReadCorruptData);
    QList<FileData_v1> list;
    stream >> list;
    QCOMPARE(list.size(), 1);
    QCOMPARE(stream.status(), QDataStream::ReadCorruptData);
}

void TestSharedRecords::optionalChatInfoFrame() {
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
        QDataStream stream(embedded(QByteArray::fromHex("00")));
        stream >> list;
        QVERIFY(list);
        QCOMPARE(list->size(), 1);
    }
}

QTEST_GUILESS_MAIN(TestSharedRecords)
#include "tst_sharedrecords.moc"
