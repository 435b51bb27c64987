/*
 * Drives a real client against an in-process service and checks both ends: the request as the
 * service logged or stored it, and the reply as the client's signal delivered it. Each test gets a
 * new client from init, while the service is started once and keeps its chats and messages from
 * test to test. The functions therefore lean on their order: serviceMessages counts a notice that
 * the edit in chatMessages left behind. A call returns a positive id when the request was sent and
 * 0 when it was refused, and the outcome arrives later through the event loop.
 */
#include <QtTest>
#include <functional>
#include <memory>

#include "smapi/smapiclient.h"
#include "standin/messageservice/messageservice.h"

// The typed operations against the message service stand-in: paths, bodies and replies.

using namespace Messenger;
using Messenger::smapi::client::SMAPIClient;
using nuvaro::standin::MessageService;
using Operation = std::function<qint64(SMAPIClient*)>;

// Lets an operation be a column of the test table, which keeps its cells as QVariant.
Q_DECLARE_METATYPE(Operation)

namespace {

// The response signals carry the request id at 0, the error at 1 and the reply record at 2.
Error errorOf(const QList<QVariant>& arguments) {
    return arguments.at(1).value<Error>();
}

}  // namespace

class TestSmapiClient : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs the slots in the order they are declared here, apart from the set-up and
    // clean-up slots, so moving a test changes what the later ones find in the service.
    void initTestCase();
    void init();
    void cleanup();

    void paths_data();
    void paths();
    void chatMessages();
    void encryptedMessageAndHeader();
    void serviceMessages();
    void fileUploadAndEvent();
    void negativeResultCode();
    void chatAccess_data();
    void chatAccess();
    void tooManyServiceQueryItems();

private:
    // Posts a message and waits for its reply; returns the request id, or 0 when it was not sent,
    // not answered in time or answered with an error. The reply record is written only when an
    // answer came.
    qint64 postPlain(qint64 chatId, long senderMessageId, const QByteArray& text,
                     PostChatMessageResponseData* reply);

    MessageService service_;
    QByteArray token_;
    std::unique_ptr<SMAPIClient> client_;
};

void TestSmapiClient::initTestCase() {
    QVERIFY(service_.start());
    token_ = service_.mintToken("alice");
    // Alice, whose token the client uses, is in chat 3 but not in chat 4. chatAccess and
    // serviceMessages need that difference.
    service_.addChat(3, {"alice", "bob"});
    service_.addChat(4, {"bob"});
}

void TestSmapiClient::init() {
    // Only the knobs and the log are reset here; messages posted by earlier tests stay in the
    // store.
    service_.clearKnobs();
    service_.clearRequestLog();
    client_ = std::make_unique<SMAPIClient>();
    client_->setHosts({service_.baseUrl()});
    client_->setAccessToken(token_);
    client_->setSerializerType(DataSerializer::JsonStream);
}

void TestSmapiClient::cleanup() {
    client_.reset();
}

qint64 TestSmapiClient::postPlain(qint64 chatId, long senderMessageId, const QByteArray& text,
                                  PostChatMessageResponseData* reply) {
    PostChatMessageData_v3 message;
    message.chatId = chatId;
    message.senderMessageId = senderMessageId;
    message.data = text;
    QSignalSpy spy(client_.get(), &SMAPIClient::postChatMessageResponse);
    const qint64 id = client_->postChatMessage(message);
    // QVERIFY cannot be used here, as it returns without a value. A failure becomes 0, and the
    // caller checks for a positive id.
    if (id == 0 || !spy.wait()) {
        return 0;
    }
    *reply = spy.at(0).at(2).value<PostChatMessageResponseData>();
    return errorOf(spy.at(0)) == CommonError::Success ? id : 0;
}

void TestSmapiClient::paths_data() {
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<QByteArray>("path");
    // The call takes the offset before the count, but the path has the count first: 10, 25 becomes
    // 25/10.
    QTest::newRow("history, count before offset")
        << Operation([](SMAPIClient* c) { return c->getChatMessagesByOffset(3, 50, 10, 25, 2); })
        << QByteArray("/chat_messages_by_offset/3/50/25/10/2");
    QTest::newRow("history from the start")
        << Operation([](SMAPIClient* c) { return c->getChatMessagesByOffset(7, 100, 0, 20, 5); })
        << QByteArray("/chat_messages_by_offset/7/100/20/0/5");
    // The largest signed 64-bit id must come out digit for digit, and the minus signs must stay in
    // the path.
    QTest::newRow("history, negative offset") << Operation([](SMAPIClient* c) {
        return c->getChatMessagesByOffset(3, 9223372036854775807, -26, 26, -1);
    }) << QByteArray("/chat_messages_by_offset/3/9223372036854775807/26/-26/-1");
    // The two hash bytes AB and 01 become four digits; the leading zero of the second byte must
    // not be lost.
    QTest::newRow("header hash in lower-case hex")
        << Operation([](SMAPIClient* c) { return c->getEncryptHeader(7, "\xAB\x01"); })
        << QByteArray("/encrypted_header/7/ab01");
    // An empty list is still written as an object with its count, not left out of the path.
    QTest::newRow("no service query items")
        << Operation([](SMAPIClient* c) { return c->getChatServiceMessages({}, 0); })
        << QByteArray(R"(/chat_service_messages/{"count":0}/0)");
    GetChatServiceMessagesItemData_v1 item;
    item.chatId = 3;
    item.fromMessageId = Uuid(1, 2);
    // The items follow the count under their positions as keys, so the first one is "0". The
    // number after the JSON, 25, is the call's second argument.
    QTest::newRow("service query items")
        << Operation([item](SMAPIClient* c) { return c->getChatServiceMessages({item}, 25); })
        << QByteArray(R"(/chat_service_messages/{"count":1,"0":{"__data_version__":1,)"
                      R"("chatId":3,"fromMessageId":{"t":1,"c":2}}}/25)");
}

void TestSmapiClient::paths() {
    QFETCH(Operation, operation);
    QFETCH(QByteArray, path);
    QVERIFY(operation(client_.get()) > 0);
    // Only the arrival of the request matters, not its reply, so rows may name chat 7, which the
    // service was never given.
    QTRY_COMPARE(service_.requestLog().size(), 1);
    const MessageService::LoggedRequest request = service_.requestLog().first();
    QCOMPARE(request.method, QByteArray("GET"));
    // The path is decoded before the comparison so that the table can hold readable JSON; the
    // check below looks at the raw form.
    QCOMPARE(QByteArray::fromPercentEncoding(request.rawPath), path);
    // What a path does not allow went out percent-encoded.
    QVERIFY(!request.rawPath.contains('{') && !request.rawPath.contains('"'));
}

// Posts three messages, edits the second and reads back a page that must hold the edited text.
void TestSmapiClient::chatMessages() {
    PostChatMessageResponseData reply;
    QList<long> ids;
    for (long n = 1; n <= 3; ++n) {
        QVERIFY(postPlain(3, 100 + n, "text " + QByteArray::number(qlonglong(n)), &reply) > 0);
        // The reply echoes the sender's own number, 101 to 103, which is how a client matches it
        // to what it sent.
        QCOMPARE(long(reply.senderMessageId), 100 + n);
        QVERIFY(reply.created.value);
        ids.append(*reply.messageId.value);
    }
    // The service numbers the messages of a chat without gaps, which the page request below relies
    // on.
    QCOMPARE(ids.at(1), ids.at(0) + 1);
    QCOMPARE(ids.at(2), ids.at(1) + 1);

    // An edit keeps the message's number.
    PostChatMessageData_v3 edit;
    edit.chatId = 3;
    edit.senderMessageId = 200;
    edit.data = "text 2, edited";
    // The edit names the second message by the service's number. Its own senderMessageId, 200,
    // must not replace the 102 of the first post, as checked below.
    edit.editMessageId = ids.at(1);
    edit.mentionList->append("bob");
    // A new spy, so that index 0 is the reply to the edit and not to one of the three posts.
    QSignalSpy posted(client_.get(), &SMAPIClient::postChatMessageResponse);
    QVERIFY(client_->postChatMessage(edit) > 0);
    QVERIFY(posted.wait());
    QCOMPARE(*posted.at(0).at(2).value<PostChatMessageResponseData>().messageId.value, ids.at(1));

    QSignalSpy pages(client_.get(), &SMAPIClient::getChatMessagesByOffsetResponse);
    // Starts one before the last message and asks for two, so the page holds messages 2 and 3.
    const qint64 request = client_->getChatMessagesByOffset(3, ids.last(), -1, 2, 0);
    QVERIFY(pages.wait());
    QCOMPARE(pages.at(0).at(0).toLongLong(), request);
    QVERIFY(errorOf(pages.at(0)) == CommonError::Success);
    const auto page = pages.at(0).at(2).value<GetChatMessagesByOffsetResponseData>();
    QVERIFY(page.result.value == CommonError::Success);
    QCOMPARE(page.serializedMessages.value->size(), 2);
    const SerializedChatMessageData_v2& first = page.serializedMessages.value->at(0);
    QCOMPARE(long(first.messageId), ids.at(1));
    QCOMPARE(first.message.value, QByteArray("text 2, edited"));
    QCOMPARE(first.senderId.value, QByteArray("alice"));
    QCOMPARE(long(first.senderMessageId), 102l);
    QVERIFY(!first.encrypted);
    QVERIFY(!first.fileList.value);
    // Not strictly greater, as the post and the edit can fall on the same clock value.
    QVERIFY(long(first.changed) >= long(first.created));
    QCOMPARE(page.serializedMessages.value->at(1).message.value, QByteArray("text 3"));
    // The page ends with the newest message, so what it leaves out is the older message 1.
    QCOMPARE(page.haveMore.value, 1u);
}

// Posts an encrypted message together with its header, looks at what the service stored, then
// fetches the header by its hash.
void TestSmapiClient::encryptedMessageAndHeader() {
    PostEncryptedChatMessageData_v3 message;
    message.chatId = 3;
    message.senderMessageId = 55;
    // The lengths are given because the data holds zero bytes, at which a plain literal would end:
    // here three bytes and the six of "sealed" make 9.
    message.encryptedData = QByteArray("\x00\xff\x10sealed", 9);
    message.certificateListHash = -7;
    EncryptHeaderData_v1 header;
    header.hash = QByteArray("\xAB\x01\x02", 3);
    // Seven bytes, the zero byte and six more make 14. A header cut at the zero byte would fail
    // the comparison further down.
    header.data = QByteArray("header \x00 bytes", 14);
    message.encryptHeader = header;
    FileData_v1 file;
    file.fileId = "f1";
    file.url = "https://127.0.0.1/blob/f1";
    file.size = 4096;
    message.fileList = QList<FileData_v1>{file};

    QSignalSpy posted(client_.get(), &SMAPIClient::postEncryptedChatMessageResponse);
    QVERIFY(client_->postEncryptedChatMessage(message) > 0);
    QVERIFY(posted.wait());
    QVERIFY(errorOf(posted.at(0)) == CommonError::Success);
    const auto reply = posted.at(0).at(2).value<PostEncryptedChatMessageResponseData>();
    QCOMPARE(long(reply.senderMessageId), 55l);
    QVERIFY(reply.messageId.value);
    QVERIFY(!reply.certificates.value);
    QVERIFY(reply.created.value);

    // Reading the store directly shows that the bytes reached the service unchanged; the message
    // just posted is the last one of the chat.
    const auto stored = service_.store().chatMessages(3).last();
    QCOMPARE(stored.message, message.encryptedData.value);
    QVERIFY(stored.encrypted);
    QCOMPARE(stored.files.size(), 1);
    QCOMPARE(stored.files.at(0).size, 4096);

    QSignalSpy headers(client_.get(), &SMAPIClient::getEncryptHeaderResponse);
    QVERIFY(client_->getEncryptHeader(3, header.hash) > 0);
    QVERIFY(headers.wait());
    QVERIFY(errorOf(headers.at(0)) == CommonError::Success);
    QCOMPARE(*headers.at(0).at(2).value<GetEncryptHeaderResponseData>().encryptHeader.value,
             *header.data.value);

    // A hash that was never posted gives a 404, and the reply record then has no header set. The
    // spy still holds the first reply, so this one is at index 1.
    QVERIFY(client_->getEncryptHeader(3, "other") > 0);
    QVERIFY(headers.wait());
    QVERIFY(errorOf(headers.at(1)) == HttpError::NotFound);
    QVERIFY(!headers.at(1).at(2).value<GetEncryptHeaderResponseData>().encryptHeader.value);
}

// Posts two service messages and fetches them with three queries in one request: from the start,
// after the first, and for a chat that is not alice's.
void TestSmapiClient::serviceMessages() {
    QSignalSpy posted(client_.get(), &SMAPIClient::postChatServiceMessageResponse);
    QList<Uuid> ids;
    for (int i = 0; i < 2; ++i) {
        PostChatServiceMessageData_v2 message;
        message.chatId = 3;
        message.message = "member added " + QByteArray::number(i);
        message.serviceData = message.message;
        message.silent = true;
        QVERIFY(client_->postChatServiceMessage(message) > 0);
        QVERIFY(posted.wait());
        // The spy lives through both rounds, so the newest reply is the last entry, not the first.
        const auto reply = posted.last().at(2).value<PostChatServiceMessageResponseData>();
        QVERIFY(errorOf(posted.last()) == CommonError::Success);
        QVERIFY(reply.serviceMessageId.value);
        QVERIFY(!reply.messageId.value);
        ids.append(*reply.serviceMessageId.value);
    }
    // Later ids must sort after earlier ones, both as Uuid values and as the bytes of their text
    // form.
    QVERIFY(ids.at(0) < ids.at(1));
    QVERIFY(qstrcmp(QByteArray(ids.at(0).toString()), QByteArray(ids.at(1).toString())) < 0);

    GetChatServiceMessagesItemData_v1 fromStart;
    fromStart.chatId = 3;
    GetChatServiceMessagesItemData_v1 afterFirst;
    afterFirst.chatId = 3;
    afterFirst.fromMessageId = ids.at(0);
    GetChatServiceMessagesItemData_v1 notMine;
    notMine.chatId = 4;
    QSignalSpy fetched(client_.get(), &SMAPIClient::getChatServiceMessagesResponse);
    QVERIFY(client_->getChatServiceMessages({fromStart, afterFirst, notMine}, 0) > 0);
    QVERIFY(fetched.wait());
    QVERIFY(errorOf(fetched.at(0)) == CommonError::Success);
    const auto reply = fetched.at(0).at(2).value<GetChatServiceMessagesResponseData>();
    // The query for chat 4 gets no entry and does not fail the request. The two for chat 3 are not
    // merged: each has its own entry, in the order asked.
    QCOMPARE(reply.messagesByChat.value->size(), 2);
    const auto& all = reply.messagesByChat.value->at(0);
    QCOMPARE(long(all.chatId), 3l);
    // The edit made earlier in this chat left its notice first.
    QCOMPARE(all.messages->size(), 3);
    QVERIFY(all.messages->at(0).message.value.contains("com.nuvaro.service.editmessage.v2"));
    QCOMPARE(all.messages->at(1).messageId.value, ids.at(0));
    QCOMPARE(all.messages->at(2).message.value, QByteArray("member added 1"));
    QCOMPARE(all.messages->at(2).senderId.value, QByteArray("alice"));
    const auto& later = reply.messagesByChat.value->at(1);
    // fromMessageId itself is left out: asking from the first id returns just the second message.
    QCOMPARE(later.messages->size(), 1);
    QCOMPARE(later.messages->at(0).messageId.value, ids.at(1));
}

// Announces a file without sending its content, checks the answer, then posts a statistics event.
void TestSmapiClient::fileUploadAndEvent() {
    PostPrepareFileUploadData_v1 prepare;
    prepare.hash = "ab";
    prepare.hashType = "sha256";
    prepare.size = 5;
    QSignalSpy prepared(client_.get(), &SMAPIClient::postPrepareFileUploadResponse);
    QVERIFY(client_->postPrepareFileUpload(prepare) > 0);
    QVERIFY(prepared.wait());
    QVERIFY(errorOf(prepared.at(0)) == CommonError::Success);
    const auto upload = prepared.at(0).at(2).value<PostPrepareFileUploadResponseData>();
    QVERIFY(upload.uploadUrl.value->startsWith(service_.baseUrl() + "/blob/"));
    QCOMPARE(*upload.downloadUrl.value, *upload.uploadUrl.value);
    QVERIFY(upload.uploadUrl.value->endsWith(*upload.fileId.value));
    QCOMPARE(upload.httpHeaders.value->size(), 1);
    // The chunk size equals the announced size of 5, so the file goes in one piece, and startFrom
    // is 0 as nothing was uploaded yet.
    QCOMPARE(*upload.chunkSize.value, 5ul);
    QCOMPARE(*upload.startFrom.value, 0l);
    QVERIFY(upload.uploadExpire.value);

    PostAmplitudeStatisticsEventData_v1 event;
    // JSON inside a JSON field: its quotes must be escaped on the way out and restored, or the
    // stored text would differ.
    event.jsonString = R"({"event_type":"start","n":1})";
    QSignalSpy sent(client_.get(), &SMAPIClient::postAmplitudeStatisticsEventResponse);
    QVERIFY(client_->postAmplitudeStatisticsEvent(event) > 0);
    QVERIFY(sent.wait());
    QVERIFY(errorOf(sent.at(0)) == CommonError::Success);
    QVERIFY(service_.store().analyticsEvents().contains(event.jsonString.value));
}

// The service may write a negative code as an unsigned 32-bit number: 4294967291 is 4294967296 - 5
// and must be read as -5.
void TestSmapiClient::negativeResultCode() {
    MessageService::Knobs knobs;
    knobs.replaceBody = true;
    knobs.body = R"({"__data_version__":1,"result":{"category":4,"code":4294967291,)"
                 R"("string":"refused"},"serializedMessages":null,"haveMore":0})";
    // The knob is set for the start of the path; the request itself goes on with /3/1/1/0/0.
    service_.setKnobs("/chat_messages_by_offset", knobs);
    QSignalSpy pages(client_.get(), &SMAPIClient::getChatMessagesByOffsetResponse);
    QVERIFY(client_->getChatMessagesByOffset(3, 1, 0, 1, 0) > 0);
    QVERIFY(pages.wait());
    // The request succeeded, so the signal's error is Success; the service's refusal is in the
    // reply's own result.
    QVERIFY(errorOf(pages.at(0)) == CommonError::Success);
    const auto page = pages.at(0).at(2).value<GetChatMessagesByOffsetResponseData>();
    QCOMPARE(page.result->code(), -5);
    QCOMPARE(page.result->category(), Error::SMAPIService);
    QCOMPARE(page.result->string(), QByteArray("refused"));
    QVERIFY(!page.serializedMessages.value);
}

void TestSmapiClient::chatAccess_data() {
    QTest::addColumn<qint64>("chatId");
    QTest::addColumn<Error>("expected");
    QTest::newRow("not a member") << qint64(4) << Error(HttpError::Forbidden);
    QTest::newRow("no such chat") << qint64(99) << Error(HttpError::NotFound);
}

// Posting and reading must be refused with the same error, and the refused post must leave nothing
// in the store.
void TestSmapiClient::chatAccess() {
    QFETCH(qint64, chatId);
    QFETCH(Error, expected);
    PostChatMessageData_v3 message;
    message.chatId = chatId;
    message.data = "hello";
    QSignalSpy posted(client_.get(), &SMAPIClient::postChatMessageResponse);
    QVERIFY(client_->postChatMessage(message) > 0);
    QVERIFY(posted.wait());
    QVERIFY(errorOf(posted.at(0)) == expected);
    QSignalSpy pages(client_.get(), &SMAPIClient::getChatMessagesByOffsetResponse);
    QVERIFY(client_->getChatMessagesByOffset(chatId, 1, 0, 10, 0) > 0);
    QVERIFY(pages.wait());
    QVERIFY(errorOf(pages.at(0)) == expected);
    QVERIFY(service_.store().chatMessages(chatId).isEmpty());
}

// 65536 items are one more than a 16-bit count can hold. The call returns 0 at once and no request
// reaches the service.
void TestSmapiClient::tooManyServiceQueryItems() {
    QList<GetChatServiceMessagesItemData_v1> items;
    for (int i = 0; i < 65536; ++i) {
        items.append(GetChatServiceMessagesItemData_v1());
    }
    QCOMPARE(client_->getChatServiceMessages(items, 0), 0);
    QVERIFY(service_.requestLog().isEmpty());
}

// Gives the tests an event loop without a GUI. The include that follows is needed because the
// class with Q_OBJECT is defined in a source file, not in a header.
QTEST_GUILESS_MAIN(TestSmapiClient)
#include "tst_smapiclient.moc"
