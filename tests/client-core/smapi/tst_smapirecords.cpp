#include <QRandomGenerator>
#include <QtTest>
#include <functional>

#include "codec.h"
#include "smapi/getchatmessagesbyoffsetdata.h"
#include "smapi/getchatmessagesbyoffsetresponsedata.h"
#include "smapi/getchatservicemessagesdata.h"
#include "smapi/getchatservicemessagesresponsedata.h"
#include "smapi/getencryptheaderresponsedata.h"
#include "smapi/postchatmessagedata.h"
#include "smapi/postchatmessageresponsedata.h"
#include "smapi/postchatservicemessagedata.h"
#include "smapi/postchatservicemessageresponsedata.h"
#include "smapi/postencryptedchatmessagedata.h"
#include "smapi/postencryptedchatmessageresponsedata.h"
#include "smapi/postpreparefileuploaddata.h"
#include "smapi/postpreparefileuploadresponsedata.h"

using namespace Messenger;
using codec::decode;
using codec::encode;

namespace {

FileData_v1 file(const QByteArray& id) {
    FileData_v1 f;
    f.fileId = id;
    f.url = "https://127.0.0.1/blob/" + id;
    f.size = 1234;
    f.metaData->append(MetaDataItem{"name", "text/plain", QByteArray("a\x00b", 3)});
    return f;
}

SerializedChatMessageData_v2 historyMessage(long id) {
    SerializedChatMessageData_v2 m;
    m.messageId = id;
    m.senderMessageId = -id;
    m.senderId = "user";
    m.created = 1700000000000 + id;
    m.message = QByteArray("\xff\x00text", 6);
    m.encrypted = id % 2 == 0;
    if (id % 3 == 0) {
        m.fileList = QList<FileData_v1>{file("f"), file("g")};
    }
    m.changed = 1700000000500 + id;
    return m;
}

GetChatMessagesByOffsetResponseData_v1 history() {
    GetChatMessagesByOffsetResponseData_v1 r;
    r.result = Error(Error::SMAPIService, -5, "partial");
    QList<SerializedChatMessageData_v2> messages;
    for (long id = 1; id <= 4; ++id) {
        messages.append(historyMessage(id));
    }
    r.serializedMessages = messages;
    r.haveMore = 1;
    return r;
}

GetChatServiceMessagesResponseData_v1 serviceMessages() {
    GetChatServiceMessagesResponseData_v1 r;
    SerializedChatServiceMessagesByChatData_v1 chat;
    chat.chatId = 9;
    SerializedChatServiceMessageData_v1 m;
    m.messageId = Uuid(QByteArray("5e4d1190-0000-1000-8000-000000000001"));
    m.textMessageId = 3;
    m.senderId = "s";
    m.senderMessageId = 4;
    m.created = 5;
    m.message = "added";
    m.fileList = QList<FileData_v1>{file("h")};
    chat.messages->append(m);
    SerializedChatServiceMessagesByChatData_v1 empty;
    empty.chatId = 10;
    r.messagesByChat = QList<SerializedChatServiceMessagesByChatData_v1>{chat, empty};
    return r;
}

PostPrepareFileUploadResponseData_v1 prepared() {
    PostPrepareFileUploadResponseData_v1 r;
    r.fileId = QByteArray("abc");
    r.uploadUrl = QByteArray("https://127.0.0.1:1/blob/abc");
    r.downloadUrl = QByteArray("https://127.0.0.1:1/blob/abc");
    r.httpHeaders = QList<StringPair>{{"Content-Type", "application/octet-stream"}, {"x", ""}};
    r.startFrom = 0;
    r.chunkSize = 0xFFFFFFFFFFFFFFFFul;
    r.uploadExpire = -1;
    return r;
}

PostEncryptedChatMessageResponseData_v2 certsMismatch() {
    PostEncryptedChatMessageResponseData_v2 r;
    r.result = Error(Error::SMAPIService, 12, "certificates");
    r.senderMessageId = 77;
    r.certificates = QList<QByteArray>{QByteArray("0\x01", 2), QByteArray()};
    return r;
}

PostChatServiceMessageResponseData_v1 serviceReply() {
    PostChatServiceMessageResponseData_v1 r;
    r.senderMessageId = 1;
    r.messageId = 2l;
    r.serviceMessageId = Uuid(1, 2);
    r.haveMore = 3;
    return r;
}

void addEncodingRows() {
    QTest::addColumn<DataSerializer::Type>("type");
    QTest::newRow("binary") << DataSerializer::QDataStream;
    QTest::newRow("json") << DataSerializer::Json;
    QTest::newRow("json stream") << DataSerializer::JsonStream;
}

// Writes the record, reads it into a fresh one and writes that again: the two outputs match
// when every field survived.
template <class R>
void checkRoundTrip(DataSerializer::Type type, const R& record) {
    const QByteArray first = encode(type, record);
    QVERIFY(!first.isEmpty());
    R back;
    QVERIFY(decode(type, first, &back));
    QCOMPARE(encode(type, back), first);
}

// Every cut of the bytes and a few thousand seeded mutations: nothing may crash, and a cut
// message never reads as complete.
template <class R>
void checkRobust(DataSerializer::Type type, const R& record, quint32 seed) {
    const QByteArray whole = encode(type, record);
    for (int length = 0; length < whole.size(); ++length) {
        R out;
        std::unique_ptr<DataDeserializer> reader(DataDeserializer::create(type));
        const QByteArray cut(whole.constData(), length);
        reader->initialize(reinterpret_cast<const unsigned char*>(cut.constData()),
                           static_cast<unsigned long>(cut.size()));
        if (out.deserialize(reader.get(), nullptr) && !reader->isError()) {
            QFAIL(qPrintable(
                QStringLiteral("%1 of %2 bytes read as complete").arg(length).arg(whole.size())));
        }
    }
    QRandomGenerator random(seed);
    for (int i = 0; i < 3000; ++i) {
        QByteArray bytes = whole;
        const int changes = 1 + int(random.bounded(4));
        for (int c = 0; c < changes && !bytes.isEmpty(); ++c) {
            const int at = int(random.bounded(bytes.size()));
            switch (random.bounded(3)) {
                case 0:
                    bytes[at] = char(random.bounded(256));
                    break;
                case 1:
                    bytes.remove(at, 1 + int(random.bounded(8)));
                    break;
                default:
                    bytes.insert(at, char(random.bounded(256)));
                    break;
            }
        }
        R out;
        if (decode(type, bytes, &out)) {
            QVERIFY(!encode(type, out).isEmpty());
        }
    }
}

}  // namespace

class TestSmapiRecords : public QObject {
    Q_OBJECT
private slots:
    void requestBodies_data();
    void requestBodies();
    void olderClassWritesOnlyItsFields();
    void versionsOfReplies();
    void memberIndex();
    void defaults();
    void roundTrips_data();
    void roundTrips();
    void longLists();
    void robustReaders_data();
    void robustReaders();
};

void TestSmapiRecords::requestBodies_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("expected");

    PostPrepareFileUploadData_v1 prepare;
    prepare.hash = "ab";
    prepare.hashType = "sha256";
    prepare.contentType = "";
    prepare.size = 5;
    QTest::newRow("prepare upload")
        << encode(DataSerializer::JsonStream, prepare)
        << QByteArray(
               R"({"__data_version__":1,"hash":"ab","hashType":"sha256","contentType":"","size":5})");

    PostChatMessageData_v3 plain;
    plain.chatId = 1;
    plain.senderMessageId = 2;
    plain.data = "d";
    QTest::newRow("chat message, no files, no edit")
        << encode(DataSerializer::JsonStream, plain)
        << QByteArray(R"({"__data_version__":3,"chatId":1,"senderMessageId":2,"data":"d",)"
                      R"("fileList":null,"editMessageId":null,"mentionList":{"count":0}})");

    PostEncryptedChatMessageData_v3 encrypted;
    encrypted.chatId = 1;
    encrypted.senderMessageId = 2;
    encrypted.encryptedData = "e";
    encrypted.certificateListHash = -3;
    EncryptHeaderData_v1 header;
    header.hash = "h";
    header.data = QByteArray("x");
    encrypted.encryptHeader = header;
    encrypted.fileList = QList<FileData_v1>{};
    encrypted.editMessageId = 9l;
    encrypted.mentionList->append("m");
    QTest::newRow("encrypted message with header")
        << encode(DataSerializer::JsonStream, encrypted)
        << QByteArray(
               R"({"__data_version__":3,"chatId":1,"senderMessageId":2,"encryptedData":"e",)"
               R"("certificateListHash":-3,"encryptHeader":{"__data_version__":1,"hash":"h",)"
               R"("data":"x"},"fileList":{"count":0},"editMessageId":9,)"
               R"("mentionList":{"count":1,"0":"m"}})");

    PostChatServiceMessageData_v2 service;
    service.chatId = 4;
    service.message = "p";
    service.serviceData = "p";
    service.silent = true;
    QTest::newRow("service message")
        << encode(DataSerializer::JsonStream, service)
        << QByteArray(R"({"__data_version__":2,"chatId":4,"senderMessageId":0,"encrypted":false,)"
                      R"("message":"p","serviceData":"p","silent":true,"fileList":null,)"
                      R"("mentionList":{"count":0}})");

    GetChatServiceMessagesItemData_v1 item;
    item.chatId = 5;
    QTest::newRow("service message query item")
        << encode(DataSerializer::JsonStream, item)
        << QByteArray(R"({"__data_version__":1,"chatId":5,"fromMessageId":)"
                      R"({"t":1152921504606846976,"c":0}})");

    QTest::newRow("prepared upload reply")
        << encode(DataSerializer::JsonStream, prepared())
        << QByteArray(R"({"__data_version__":1,"result":{"category":0,"code":0,"string":""},)"
                      R"("fileId":"abc","uploadUrl":"https://127.0.0.1:1/blob/abc",)"
                      R"("downloadUrl":"https://127.0.0.1:1/blob/abc","httpHeaders":{"count":2,)"
                      R"("0":{"name":"Content-Type","value":"application/octet-stream"},)"
                      R"("1":{"name":"x","value":""}},"startFrom":0,)"
                      R"("chunkSize":18446744073709551615,"uploadExpire":-1})");

    QTest::newRow("encrypted reply is data version 1")
        << encode(DataSerializer::JsonStream, certsMismatch())
        << QByteArray(
               R"({"__data_version__":1,"result":{"category":4,"code":12,"string":"certificates"},)"
               R"("senderMessageId":77,"messageId":null,"certificates":{"count":2,"0":"0\u0001",)"
               R"("1":""},"created":null})");
}

void TestSmapiRecords::requestBodies() {
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, expected);
    QCOMPARE(body, expected);
}

void TestSmapiRecords::olderClassWritesOnlyItsFields() {
    PostChatMessageData_v3 registersAll;
    Q_UNUSED(registersAll);
    PostChatMessageData_v1 old;
    old.chatId = 1;
    old.senderMessageId = 2;
    old.data = "d";
    QCOMPARE(encode(DataSerializer::JsonStream, old),
             QByteArray(R"({"__data_version__":1,"chatId":1,"senderMessageId":2,"data":"d",)"
                        R"("fileList":null})"));
    QCOMPARE(PostChatMessageData_v2().internalVersion(), 2u);
    QCOMPARE(PostEncryptedChatMessageData_v3().internalVersion(), 3u);
    QCOMPARE(PostChatServiceMessageData_v2().internalVersion(), 2u);
}

void TestSmapiRecords::versionsOfReplies() {
    const QByteArray v1 = R"({"__data_version__":1,"result":{"category":0,"code":0,"string":""},)"
                          R"("senderMessageId":5,"messageId":6,"created":7})";
    PostChatMessageResponseData_v2 reply;
    QVERIFY(decode(DataSerializer::JsonStream, v1, &reply));
    QCOMPARE(long(reply.senderMessageId), 5l);
    QCOMPARE(*reply.messageId.value, 6l);
    QVERIFY(!reply.created.value);

    QByteArray v2 = v1;
    v2.replace("\"__data_version__\":1", "\"__data_version__\":2");
    PostChatMessageResponseData_v2 newer;
    QVERIFY(decode(DataSerializer::JsonStream, v2, &newer));
    QVERIFY(newer.created.value);
    QCOMPARE(*newer.created.value, 7l);

    // A newer reply than the class knows is read as far as the class goes.
    QByteArray v9 = v1;
    v9.replace("\"__data_version__\":1", "\"__data_version__\":9");
    v9.replace("}", ",\"future\":1}");
    PostChatMessageResponseData_v2 future;
    QVERIFY(decode(DataSerializer::Json, v9, &future));
    QCOMPARE(*future.created.value, 7l);
}

void TestSmapiRecords::memberIndex() {
    PostChatMessageData_v3 message;
    message.senderMessageId = 4;
    QCOMPARE(message.memberValue("MessageId senderMessageId"),
             static_cast<void*>(&message.senderMessageId.value));
    QVERIFY(!message.memberValue("ChatId senderMessageId"));
    const PostChatMessageData_v3& constMessage = message;
    QCOMPARE(*static_cast<const long*>(constMessage.memberValue("MessageId senderMessageId")), 4l);
    // A field of a newer class is not part of an older object.
    PostChatMessageData_v1 old;
    QVERIFY(!old.memberValue("UserIdList mentionList"));
    QVERIFY(message.memberValue("UserIdList mentionList"));
}

void TestSmapiRecords::defaults() {
    SerializedChatServiceMessageData_v1 stored;
    QCOMPARE(stored.messageId.value, Uuid::Invalid);
    GetChatServiceMessagesItemData_v1 item;
    QCOMPARE(item.fromMessageId.value, Uuid::Invalid);
    PostChatServiceMessageResponseData_v1 reply;
    QVERIFY(reply.result.value == CommonError::Success);
    QVERIFY(!reply.serviceMessageId.value);
    GetChatMessagesByOffsetData_v1 query;
    QCOMPARE(query.count.value, 0u);
    QCOMPARE(query.offset.value, 0);
}

void TestSmapiRecords::roundTrips_data() {
    addEncodingRows();
}

void TestSmapiRecords::roundTrips() {
    QFETCH(DataSerializer::Type, type);
    checkRoundTrip(type, history());
    checkRoundTrip(type, serviceMessages());
    checkRoundTrip(type, prepared());
    checkRoundTrip(type, certsMismatch());
    checkRoundTrip(type, serviceReply());

    GetEncryptHeaderResponseData_v1 header;
    header.encryptHeader = QByteArray(300, '\x01');
    checkRoundTrip(type, header);

    GetChatServiceMessagesData_v1 query;
    GetChatServiceMessagesItemData_v1 item;
    item.chatId = -1;
    item.fromMessageId = Uuid(QByteArray("FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF"));
    query.chatParameters = QList<GetChatServiceMessagesItemData_v1>{item, item};
    query.count = 25;
    checkRoundTrip(type, query);

    // The values themselves, not only their encoding.
    GetChatMessagesByOffsetResponseData_v1 back;
    QVERIFY(decode(type, encode(type, history()), &back));
    QCOMPARE(back.result->code(), -5);
    QCOMPARE(back.serializedMessages.value->size(), 4);
    const SerializedChatMessageData_v2& third = back.serializedMessages.value->at(2);
    QCOMPARE(long(third.changed), 1700000000503l);
    QCOMPARE(third.fileList.value->size(), 2);
    QCOMPARE(third.fileList.value->at(1).metaData->at(0).value, QByteArray("a\x00b", 3));
    QVERIFY(!back.serializedMessages.value->at(0).fileList.value);

    GetChatServiceMessagesResponseData_v1 service;
    QVERIFY(decode(type, encode(type, serviceMessages()), &service));
    QCOMPARE(QByteArray(service.messagesByChat.value->at(0).messages->at(0).messageId->toString()),
             QByteArray("5e4d1190-0000-1000-8000-000000000001"));
    QVERIFY(service.messagesByChat.value->at(1).messages->isEmpty());

    PostPrepareFileUploadResponseData_v1 upload;
    QVERIFY(decode(type, encode(type, prepared()), &upload));
    QCOMPARE(upload.httpHeaders.value->at(0),
             (StringPair{"Content-Type", "application/octet-stream"}));
    QCOMPARE(*upload.chunkSize.value, 0xFFFFFFFFFFFFFFFFul);
}

void TestSmapiRecords::longLists() {
    PostChatMessageData_v3 message;
    for (int i = 0; i < 65535; ++i) {
        message.mentionList->append(QByteArray());
    }
    const QByteArray full = encode(DataSerializer::JsonStream, message);
    QVERIFY(full.contains(R"("mentionList":{"count":65535,)"));
    PostChatMessageData_v3 back;
    QVERIFY(decode(DataSerializer::JsonStream, full, &back));
    QCOMPARE(back.mentionList->size(), 65535);

    // One more cannot be counted in 16 bits: the record is not written at all.
    message.mentionList->append(QByteArray());
    for (auto type : {DataSerializer::QDataStream, DataSerializer::Json}) {
        QVERIFY(encode(type, message).isEmpty());
    }
}

void TestSmapiRecords::robustReaders_data() {
    addEncodingRows();
}

void TestSmapiRecords::robustReaders() {
    QFETCH(DataSerializer::Type, type);
    checkRobust(type, history(), 101u + quint32(type));
    checkRobust(type, serviceMessages(), 202u + quint32(type));
    checkRobust(type, prepared(), 303u + quint32(type));
    checkRobust(type, certsMismatch(), 404u + quint32(type));
    checkRobust(type, serviceReply(), 505u + quint32(type));
}

QTEST_GUILESS_MAIN(TestSmapiRecords)
#include "tst_smapirecords.moc"
