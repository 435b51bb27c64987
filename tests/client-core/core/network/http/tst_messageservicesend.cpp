/*
 * Drives the client's three send operations against a message service running in the test and
 * checks both ends: the JSON that was posted, and the result and error reports that came back.
 * Each test, and each data row, gets a fresh client, while one service with its stored messages
 * lasts for the whole run, so checks on the store use the last message or a count taken
 * beforehand. Knobs set on the service per endpoint make it stall, fail or answer with a prepared
 * body. Results arrive asynchronously in the fixture's recorder, so a test first waits for the
 * expected number of results and only then reads the request log, the store and the reports.
 */
#include <QTcpServer>
#include <QtTest>

#include "messageserviceclienttestsupport.h"

// Sending encrypted, service and plain messages: the bodies that go out, the results that come
// back and the failures that are reported.

using namespace messageservicetest;

namespace {

// Picks the client call in send() and the matching endpoint in failures(); the two mappings have
// to agree, or the knobs land on an endpoint the row doesn't use.
enum class Operation { Encrypted, Service, NonSecret };
// None and NoneWithUrls differ on the wire: an empty list leaves fileList absent, while a list
// whose entries all lack a URL is sent as a list with count 0.
enum class Files { None, SomeWithUrls, NoneWithUrls };

// A status row that asks for a refused connection.
constexpr int kRefused = -1;

// Starts with a zero byte, so code that handled the hash as a C string would lose it and the
// comparison in encryptedMessage() would fail.
const QByteArray kHeaderHash = QByteArray::fromHex("00112233445566778899aabbccddeeff");

FileInfo messageInfo(qint64 senderMessageId, qint64 chatId) {
    FileInfo info;
    info.chatId = chatId;
    info.senderMessageId = senderMessageId;
    // Larger than the biggest signed 64-bit value, so it travels as a negative JSON number:
    // 0xFEDCBA9876543210 becomes -81985529216486896.
    info.certificateListHash = Q_UINT64_C(0xFEDCBA9876543210);
    info.publicHeaderHash = kHeaderHash;
    info.senderHash = "sender hash";
    info.mentionList = {"bob", "carol"};
    return info;
}

// An empty url makes an entry that the client is expected to leave out of the posted file list.
FileInfo fileEntry(const QByteArray& fileId, const QByteArray& url, qint64 size) {
    FileInfo file;
    file.fileId = fileId;
    file.downloadUrl = url;
    file.size = size;
    return file;
}

}  // namespace

// The macro has to stand outside any namespace and before the first addColumn or QFETCH that uses
// the type.
Q_DECLARE_METATYPE(Operation)
Q_DECLARE_METATYPE(Files)

class TestMessageServiceSend : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    // Qt Test pairs a slot ending in _data with the slot of the same name and runs the latter once
    // per row, with init() and cleanup() around each row.
    void encryptedMessage_data();
    void encryptedMessage();
    void replyFields_data();
    void replyFields();
    void certsMismatch();
    void serviceMessage();
    void nonSecretMessage();
    void failures_data();
    void failures();
    void overlappingMessages();
    void messagePostsGoOneAtATime();

private:
    // Sends with fixed payloads, for tests that look at results and reports and not at the posted
    // content.
    void send(Operation operation, qint64 senderMessageId, const FileInfo& info);
    // The one request the service logged, parsed.
    bool loggedBody(const QByteArray& endpoint, rapidjson::Document* document);

    // Shared by all tests. Its store is not emptied between them, so absolute message counts
    // depend on which tests ran before.
    MessageService service_;
    QByteArray token_;
    std::unique_ptr<ClientFixture> f_;
};

// Membership drives the authorization cases: alice belongs to chat 3 but not to chat 4, so her
// token gets AuthorizationError for a message to chat 4.
void TestMessageServiceSend::initTestCase() {
    QVERIFY(service_.start());
    token_ = service_.mintToken("alice");
    service_.addChat(3, {"alice", "bob", "carol"});
    service_.addChat(4, {"bob"});
}

// Knobs and log are cleared first, so a stall or a replaced body from the previous test can't
// affect this one and loggedBody() can count on a log that starts empty.
void TestMessageServiceSend::init() {
    service_.clearKnobs();
    service_.clearRequestLog();
    f_ = std::make_unique<ClientFixture>();
    QVERIFY(f_->client->initialize());
    f_->makeReady(service_.baseUrl(), token_);
}

// Takes the client and its recorder away while the service is still running, so a late result
// can't be counted by the next test.
void TestMessageServiceSend::cleanup() {
    f_.reset();
}

void TestMessageServiceSend::send(Operation operation, qint64 senderMessageId,
                                  const FileInfo& info) {
    // Captures by value, because the lambda may run after send() has returned and its parameters
    // are gone.
    f_->call([=](MessageServiceClient* c) {
        switch (operation) {
            case Operation::Encrypted:
                c->sendMessage(senderMessageId, info, {}, "sealed", "public header");
                break;
            case Operation::Service:
                c->sendServiceMessage(senderMessageId, info, "member added");
                break;
            case Operation::NonSecret:
                c->sendNonSecretMessage(senderMessageId, info, "hello");
                break;
        }
    });
}

// Succeeds only if the log holds exactly one request, a POST to exactly this path, so a repeated
// or additional request fails the test too. A test that sends twice has to clear the log in
// between. The document is left untouched when these checks fail.
bool TestMessageServiceSend::loggedBody(const QByteArray& endpoint, rapidjson::Document* document) {
    const QList<MessageService::LoggedRequest> log = service_.requestLog();
    if (log.size() != 1 || log.first().rawPath != endpoint || log.first().method != "POST") {
        return false;
    }
    return parseJson(log.first().body, document);
}

void TestMessageServiceSend::encryptedMessage_data() {
    QTest::addColumn<bool>("publicHeader");
    QTest::addColumn<Files>("files");
    QTest::addColumn<qint64>("editMessageId");
    // The id of an earlier message is known only once the service has assigned it, so the row
    // can't hold it; this flag makes the test send a message first and edit that one.
    QTest::addColumn<bool>("editsEarlier");

    QTest::newRow("header, files with and without URLs")
        << true << Files::SomeWithUrls << qint64(0) << false;
    QTest::newRow("no header, no files") << false << Files::None << qint64(0) << false;
    QTest::newRow("no file has a URL") << true << Files::NoneWithUrls << qint64(0) << false;
    // A negative id is treated like 0: the message goes out as a new one with editMessageId
    // absent.
    QTest::newRow("negative edit id") << true << Files::None << qint64(-3) << false;
    QTest::newRow("edit") << false << Files::None << qint64(0) << true;
}

void TestMessageServiceSend::encryptedMessage() {
    QFETCH(bool, publicHeader);
    QFETCH(Files, files);
    QFETCH(qint64, editMessageId);
    QFETCH(bool, editsEarlier);

    FileInfo info = messageInfo(31, 3);
    info.editMessageId = editMessageId;
    if (editsEarlier) {
        f_->call([info](MessageServiceClient* c) { c->sendMessage(30, info, {}, "first", {}); });
        QTRY_COMPARE(f_->recorder.results.size(), 1);
        QCOMPARE(f_->recorder.results.at(0).result, MessageServiceRequestResult::Success);
        // Taking the result out empties the recorder, so the later wait for one result sees the
        // edit and not this first message. The log is cleared for the same reason, as loggedBody()
        // accepts a single request.
        info.editMessageId = f_->recorder.results.takeFirst().serverMessageId;
        service_.clearRequestLog();
    }
    QList<FileInfo> fileList;
    if (files == Files::SomeWithUrls) {
        // The entry without a URL sits in the middle to show that the posted list is renumbered:
        // f1 gets key 0, f2 is dropped and f3 gets key 1, with count 2.
        fileList << fileEntry("f1", "http://127.0.0.1/blob/f1", 4096) << fileEntry("f2", {}, 10)
                 << fileEntry("f3", "http://127.0.0.1/blob/f3", 1);
    } else if (files == Files::NoneWithUrls) {
        fileList << fileEntry("f1", {}, 4096) << fileEntry("f2", {}, 10);
    }
    // The byte 0xfe never occurs in UTF-8, so the payload survives only if it is encoded as
    // binary. The length is given explicitly: 7 bytes of text, 2 raw bytes and 5 more of text make
    // 14.
    const QByteArray data("sealed \x01\xfe data", 14);
    const QByteArray header = publicHeader ? QByteArray("public \x02 header", 15) : QByteArray();
    f_->call([=](MessageServiceClient* c) { c->sendMessage(31, info, fileList, data, header); });

    QTRY_COMPARE(f_->recorder.results.size(), 1);
    rapidjson::Document body;
    QVERIFY(loggedBody("/encrypted_chat_message_v2", &body));
    // The same keys are expected in every row. An optional field that isn't used keeps its key,
    // and isAbsent() below looks at its value.
    QCOMPARE(keysOf(body), (QStringList{"__data_version__", "chatId", "senderMessageId",
                                        "encryptedData", "certificateListHash", "encryptHeader",
                                        "fileList", "editMessageId", "mentionList"}));
    QCOMPARE(body["__data_version__"].GetUint(), 3u);
    QCOMPARE(body["chatId"].GetInt64(), qint64(3));
    QCOMPARE(body["senderMessageId"].GetInt64(), qint64(31));
    QCOMPARE(bytesOf(body["encryptedData"]), data);
    // Casting the signed number back to unsigned restores the original bits.
    QCOMPARE(quint64(body["certificateListHash"].GetInt64()), info.certificateListHash);

    QCOMPARE(isAbsent(body, "encryptHeader"), !publicHeader);
    if (publicHeader) {
        // The two halves come from different places: the hash from the FileInfo, the data from the
        // separate header argument of sendMessage().
        QCOMPARE(bytesOf(body["encryptHeader"]["hash"]), kHeaderHash);
        QCOMPARE(bytesOf(body["encryptHeader"]["data"]), header);
    }
    QCOMPARE(isAbsent(body, "fileList"), files == Files::None);
    if (files == Files::SomeWithUrls) {
        const rapidjson::Value& list = body["fileList"];
        QCOMPARE(list["count"].GetUint(), 2u);
        QCOMPARE(bytesOf(list["0"]["fileId"]), QByteArray("f1"));
        QCOMPARE(bytesOf(list["0"]["url"]), QByteArray("http://127.0.0.1/blob/f1"));
        QCOMPARE(list["0"]["size"].GetInt64(), qint64(4096));
        QCOMPARE(list["0"]["metaData"]["count"].GetUint(), 0u);
        QCOMPARE(bytesOf(list["1"]["fileId"]), QByteArray("f3"));
    } else if (files == Files::NoneWithUrls) {
        QCOMPARE(body["fileList"]["count"].GetUint(), 0u);
    }
    QCOMPARE(isAbsent(body, "editMessageId"), !editsEarlier);
    if (editsEarlier) {
        QCOMPARE(body["editMessageId"].GetInt64(), info.editMessageId);
    }
    QCOMPARE(body["mentionList"]["count"].GetUint(), 2u);
    QCOMPARE(bytesOf(body["mentionList"]["1"]), QByteArray("carol"));

    const SendResult result = f_->recorder.results.at(0);
    QCOMPARE(result.senderMessageId, 31);
    QCOMPARE(result.result, MessageServiceRequestResult::Success);
    // An edit changes the stored message in place, so it needn't be the last one. Ids in a chat
    // count from 1, which puts id 5 at index 4.
    const auto stored = editsEarlier
                            ? service_.store().chatMessages(3).at(int(info.editMessageId - 1))
                            : service_.store().chatMessages(3).last();
    QCOMPARE(stored.message, data);
    QCOMPARE(result.serverMessageId, stored.messageId);
    // For an edit the reported time is that of the change, not that of the first sending.
    QCOMPARE(result.created,
             QDateTime::fromMSecsSinceEpoch(editsEarlier ? stored.changed : stored.created));
    QVERIFY(f_->reports->reports().isEmpty());
}

// Each row's text is pasted into an otherwise successful reply, to show how null, zero and empty
// values are told apart.
void TestMessageServiceSend::replyFields_data() {
    QTest::addColumn<QByteArray>("fields");
    QTest::addColumn<MessageServiceRequestResult>("result");
    QTest::addColumn<qlonglong>("serverMessageId");
    QTest::addColumn<QDateTime>("created");

    // Null fields become defaults: server id 0 and a null QDateTime.
    QTest::newRow("no messageId, no created")
        << QByteArray(R"("messageId":null,"certificates":null,"created":null)")
        << MessageServiceRequestResult::Success << 0ll << QDateTime();
    // Zero is a real time, the start of the epoch, and must not turn into a null QDateTime.
    QTest::newRow("created 0") << QByteArray(R"("messageId":7,"certificates":null,"created":0)")
                               << MessageServiceRequestResult::Success << 7ll
                               << QDateTime::fromMSecsSinceEpoch(0);
    // A list with count 0 asks for nothing new, so the send still counts as a success.
    QTest::newRow("empty certificates list")
        << QByteArray(R"("messageId":9,"certificates":{"count":0},"created":null)")
        << MessageServiceRequestResult::Success << 9ll << QDateTime();
    // One certificate is enough for CertsMismatch, although the result in the reply has code 0.
    // The id and time from the reply are passed on all the same.
    QTest::newRow("certificates and messageId")
        << QByteArray(R"("messageId":9,"certificates":{"count":1,"0":"c"},"created":5)")
        << MessageServiceRequestResult::CertsMismatch << 9ll << QDateTime::fromMSecsSinceEpoch(5);
}

void TestMessageServiceSend::replyFields() {
    QFETCH(QByteArray, fields);
    QFETCH(MessageServiceRequestResult, result);
    QFETCH(qlonglong, serverMessageId);
    QFETCH(QDateTime, created);
    MessageService::Knobs knobs;
    knobs.replaceBody = true;
    // The pieces join into one object: the version, a result with code 0, the sender's id 5, then
    // the row's fields and the closing brace.
    knobs.body = R"({"__data_version__":1,"result":{"category":0,"code":0,"string":""},)"
                 R"("senderMessageId":5,)" +
                 fields + "}";
    service_.setKnobs("/encrypted_chat_message_v2", knobs);
    send(Operation::Encrypted, 5, messageInfo(5, 3));
    QTRY_COMPARE(f_->recorder.results.size(), 1);
    const SendResult r = f_->recorder.results.at(0);
    QCOMPARE(r.result, result);
    QCOMPARE(r.serverMessageId, serverMessageId);
    QCOMPARE(r.created, created);
    QVERIFY(f_->reports->reports().isEmpty());
}

// When the service answers with certificates, the message isn't stored and the result carries no
// id or time. The client keeps the certificates under the sender's message id until they are
// taken.
void TestMessageServiceSend::certsMismatch() {
    const int before = service_.store().chatMessages(3).size();
    MessageService::Knobs knobs;
    knobs.answerCertificates = true;
    knobs.certificates = {"-----BEGIN CERTIFICATE-----\nnot really\n", "second"};
    service_.setKnobs("/encrypted_chat_message_v2", knobs);
    send(Operation::Encrypted, 12, messageInfo(12, 3));
    QTRY_COMPARE(f_->recorder.results.size(), 1);
    const SendResult r = f_->recorder.results.at(0);
    QCOMPARE(r.senderMessageId, 12);
    QCOMPARE(r.result, MessageServiceRequestResult::CertsMismatch);
    QCOMPARE(r.serverMessageId, 0);
    QVERIFY(r.created.isNull());
    QVERIFY(f_->reports->reports().isEmpty());
    QCOMPARE(service_.store().chatMessages(3).size(), before);

    QList<QByteArray> certificates;
    bool taken = false;
    // Capturing by reference works here because sync() returns after the lambda has run, so both
    // locals are filled when they are checked.
    f_->sync([&](MessageServiceClient* c) {
        taken = c->takeNewCertsBySenderMessageId(12, certificates);
    });
    QVERIFY(taken);
    // Neither entry is a real certificate: the client hands on the bytes as received, in the same
    // order, without parsing them.
    QCOMPARE(certificates, knobs.certificates);
}

void TestMessageServiceSend::serviceMessage() {
    FileInfo info = messageInfo(42, 3);
    info.noPush = true;
    // Begins with a zero byte, so the length of 15 has to be given; without it the QByteArray
    // would end up empty.
    const QByteArray payload("\x00\x05 member added", 15);
    f_->call([=](MessageServiceClient* c) { c->sendServiceMessage(42, info, payload); });
    QTRY_COMPARE(f_->recorder.results.size(), 1);

    rapidjson::Document body;
    QVERIFY(loggedBody("/chat_service_message", &body));
    QCOMPARE(keysOf(body),
             (QStringList{"__data_version__", "chatId", "senderMessageId", "encrypted", "message",
                          "serviceData", "silent", "fileList", "mentionList"}));
    QCOMPARE(body["__data_version__"].GetUint(), 2u);
    QCOMPARE(body["chatId"].GetInt64(), qint64(3));
    // The sender's id isn't sent for service messages: 0 goes out, yet the result below carries
    // 42, so the client matches the answer to the request on its own side.
    QCOMPARE(body["senderMessageId"].GetInt64(), qint64(0));
    QCOMPARE(body["encrypted"].GetBool(), false);
    // The payload is posted twice, as message and as serviceData.
    QCOMPARE(bytesOf(body["message"]), payload);
    QCOMPARE(bytesOf(body["serviceData"]), payload);
    // Follows from noPush, set on the FileInfo above.
    QCOMPARE(body["silent"].GetBool(), true);
    QVERIFY(isAbsent(body, "fileList"));
    QCOMPARE(body["mentionList"]["count"].GetUint(), 2u);

    const SendResult r = f_->recorder.results.at(0);
    QCOMPARE(r.senderMessageId, 42);
    QCOMPARE(r.result, MessageServiceRequestResult::Success);
    // The service numbers service messages apart and answers no messageId.
    QCOMPARE(r.serverMessageId, 0);
    QVERIFY(r.created.isNull());
    QCOMPARE(service_.store().serviceMessages(3).last().serviceData, payload);
}

void TestMessageServiceSend::nonSecretMessage() {
    FileInfo info = messageInfo(77, 3);
    f_->call([=](MessageServiceClient* c) { c->sendNonSecretMessage(77, info, "hello"); });
    QTRY_COMPARE(f_->recorder.results.size(), 1);
    rapidjson::Document body;
    QVERIFY(loggedBody("/chat_message_v2", &body));
    // Unlike the encrypted body, this one has no keys for a certificate hash or a header.
    QCOMPARE(keysOf(body), (QStringList{"__data_version__", "chatId", "senderMessageId", "data",
                                        "fileList", "editMessageId", "mentionList"}));
    QCOMPARE(body["__data_version__"].GetUint(), 3u);
    QCOMPARE(body["senderMessageId"].GetInt64(), qint64(77));
    QCOMPARE(bytesOf(body["data"]), QByteArray("hello"));
    QVERIFY(isAbsent(body, "fileList"));
    QVERIFY(isAbsent(body, "editMessageId"));
    QCOMPARE(body["mentionList"]["count"].GetUint(), 2u);
    const SendResult sent = f_->recorder.results.takeFirst();
    QCOMPARE(sent.result, MessageServiceRequestResult::Success);
    QCOMPARE(sent.serverMessageId, service_.store().chatMessages(3).last().messageId);
    // The answer's time is not passed on for these.
    QVERIFY(sent.created.isNull());

    service_.clearRequestLog();
    // Second round: the message just sent is edited under a new sender id, 78, and the service
    // answers with the id of the edited message instead of a new one.
    info.editMessageId = sent.serverMessageId;
    f_->call([=](MessageServiceClient* c) { c->sendNonSecretMessage(78, info, "hello again"); });
    QTRY_COMPARE(f_->recorder.results.size(), 1);
    QVERIFY(loggedBody("/chat_message_v2", &body));
    QCOMPARE(body["editMessageId"].GetInt64(), sent.serverMessageId);
    QCOMPARE(f_->recorder.results.at(0).serverMessageId, sent.serverMessageId);
}

void TestMessageServiceSend::failures_data() {
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<int>("status");
    // Number of bytes of the answer after which the service closes the connection; -1 lets the
    // whole answer through.
    QTest::addColumn<qint64>("cutAfter");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<MessageServiceRequestResult>("result");
    // Empty: nothing is reported.
    QTest::addColumn<QString>("report");
    // True if the report carries the sender hash, message id and chat id of the failed message;
    // otherwise those fields are expected empty or zero.
    QTest::addColumn<bool>("reportNamesMessage");

    using R = MessageServiceRequestResult;
    const qint64 whole = -1;
    // A rejected token or missing right, 401 or 403, reaches the caller as AuthorizationError and
    // produces no report.
    QTest::newRow("message, 403") << Operation::Encrypted << 403 << whole << QByteArray()
                                  << R::AuthorizationError << QString() << false;
    QTest::newRow("message, 401") << Operation::Encrypted << 401 << whole << QByteArray()
                                  << R::AuthorizationError << QString() << false;
    QTest::newRow("message, 500") << Operation::Encrypted << 500 << whole << QByteArray()
                                  << R::OtherError
                                  << QString("sendMessage error string: Error: 500 [HTTPError]:  ")
                                  << true;
    QTest::newRow("message, 302") << Operation::Encrypted << 302 << whole << QByteArray()
                                  << R::OtherError
                                  << QString("sendMessage error string: Error: 302 [HTTPError]:  ")
                                  << true;
    // Outages of the way to the service are waited out, not reported.
    QTest::newRow("message, answer cut off")
        << Operation::Encrypted << 0 << qint64(10) << QByteArray() << R::NetworkError << QString()
        << false;
    QTest::newRow("message, connection refused")
        << Operation::Encrypted << kRefused << whole << QByteArray() << R::NetworkError << QString()
        << false;
    QTest::newRow("service message, connection refused")
        << Operation::Service << kRefused << whole << QByteArray() << R::NetworkError << QString()
        << false;
    QTest::newRow("plain message, answer cut off")
        << Operation::NonSecret << 0 << qint64(3) << QByteArray() << R::NetworkError << QString()
        << false;
    QTest::newRow("message, 400 with a body")
        << Operation::Encrypted << 400 << whole << QByteArray("refused") << R::OtherError
        << QString("sendMessage error string: Error: 400 [HTTPError]:  ") << true;
    // The transfer itself succeeds here; decoding the body fails, so the report shows an error of
    // the Common group instead of an HTTP status.
    QTest::newRow("message, undecodable answer")
        << Operation::Encrypted << 0 << whole << QByteArray("not json") << R::OtherError
        << QString("sendMessage error string: Error: 1402 [Common]:  ") << true;
    QTest::newRow("service message, 403") << Operation::Service << 403 << whole << QByteArray()
                                          << R::AuthorizationError << QString() << false;
    QTest::newRow("service message, 500")
        << Operation::Service << 500 << whole << QByteArray() << R::OtherError
        << QString("sendServiceMessage error string: Error: 500 [HTTPError]:  ") << true;
    // A failed plain message is reported without naming the message, while the undecodable answer
    // in the next row does name it.
    QTest::newRow("plain message, 500")
        << Operation::NonSecret << 500 << whole << QByteArray() << R::OtherError
        << QString("sendNonSecretMessage error string: Error: 500 [HTTPError]:  ") << false;
    QTest::newRow("plain message, undecodable answer")
        << Operation::NonSecret << 0 << whole << QByteArray("not json") << R::OtherError
        << QString("sendNonSecretMessage serialize error data: ") +
               bodyDigest(QByteArray("not json"))
        << true;
}

void TestMessageServiceSend::failures() {
    QFETCH(Operation, operation);
    QFETCH(int, status);
    QFETCH(qint64, cutAfter);
    QFETCH(QByteArray, body);
    QFETCH(MessageServiceRequestResult, result);
    QFETCH(QString, report);
    QFETCH(bool, reportNamesMessage);

    if (status == kRefused) {
        // A port of 127.0.0.1 that nobody listens on.
        QTcpServer closed;
        // Listening without a port makes the system pick a free one. The number has to be read
        // before close(), and after it a connection to that port is refused.
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const QByteArray url = "http://127.0.0.1:" + QByteArray::number(closed.serverPort());
        closed.close();
        // Calling makeReady() again points the client at the dead port instead of the service. The
        // status goes back to 0 because -1 is only this table's marker and not something to answer
        // with.
        f_->makeReady(url, token_);
        status = 0;
    }
    MessageService::Knobs knobs;
    knobs.status = status;
    knobs.closeAfterBytes = cutAfter;
    // An empty body column keeps the answer the service would give by itself.
    knobs.replaceBody = !body.isEmpty();
    knobs.body = body;
    const QByteArray endpoint = operation == Operation::Encrypted ? "/encrypted_chat_message_v2"
                                : operation == Operation::Service ? "/chat_service_message"
                                                                  : "/chat_message_v2";
    service_.setKnobs(endpoint, knobs);
    const FileInfo info = messageInfo(61, 3);
    send(operation, 61, info);
    QTRY_COMPARE(f_->recorder.results.size(), 1);
    QCOMPARE(f_->recorder.results.at(0).senderMessageId, 61);
    QCOMPARE(f_->recorder.results.at(0).result, result);
    QCOMPARE(f_->recorder.results.at(0).serverMessageId, 0);

    const QList<RecordingErrorsReports::Report> reports = f_->reports->reports();
    // With no report expected, a single unexpected one fails the row, and there is nothing further
    // to compare.
    if (report.isEmpty()) {
        QVERIFY(reports.isEmpty());
        return;
    }
    QCOMPARE(reports.size(), 1);
    // Only the beginning is compared, since the text may go on with details the table doesn't
    // list.
    QVERIFY2(reports.at(0).text.startsWith(report), qPrintable(reports.at(0).text));
    QCOMPARE(reports.at(0).senderHash, reportNamesMessage ? info.senderHash : QByteArray());
    QCOMPARE(reports.at(0).senderMessageId, reportNamesMessage ? 61ull : 0ull);
    QCOMPARE(reports.at(0).chatId, reportNamesMessage ? 3ll : 0ll);
    QVERIFY(reports.at(0).receiverHash.isEmpty());
}

// Checks that two sends asked for close together each get their own answer, exactly once. The
// stall keeps the first post out while the second is requested. The one that fails goes last,
// because a failure cancels the messages waiting behind it.
void TestMessageServiceSend::overlappingMessages() {
    MessageService::Knobs stall;
    stall.stallMs = 300;
    service_.setKnobs("/encrypted_chat_message_v2", stall);
    // Alice is no member of chat 4: the two answers differ.
    send(Operation::Encrypted, 1, messageInfo(1, 3));
    send(Operation::Encrypted, 2, messageInfo(2, 4));
    QTRY_COMPARE(f_->recorder.results.size(), 2);
    // An empty round trip through the client gives a surplus third result the chance to arrive
    // before the count is checked again.
    f_->sync([](MessageServiceClient*) {});
    QCOMPARE(f_->recorder.results.size(), 2);

    // Keyed by sender id, so two results with the same id would collapse into one entry and fail
    // the size check.
    QHash<qlonglong, SendResult> byId;
    for (const SendResult& r : f_->recorder.results) {
        byId.insert(r.senderMessageId, r);
    }
    QCOMPARE(byId.size(), 2);
    QCOMPARE(byId.value(1).result, MessageServiceRequestResult::Success);
    QCOMPARE(byId.value(1).serverMessageId, service_.store().chatMessages(3).last().messageId);
    QCOMPARE(byId.value(2).result, MessageServiceRequestResult::AuthorizationError);
    QCOMPARE(byId.value(2).serverMessageId, 0);
}

// Posts of messages asked for while one is out go after it, in order; after a failure the
// waiting ones are answered Cancelled and never reach the service, and the next post goes.
void TestMessageServiceSend::messagePostsGoOneAtATime() {
    MessageService::Knobs stall;
    stall.stallMs = 200;
    service_.setKnobs("/encrypted_chat_message_v2", stall);
    // Sender ids of the posts in the order they reached the service. loggedBody() doesn't fit
    // here, as it accepts only one request. A body that can't be read yields -1, which shows up as
    // a mismatch instead of being skipped.
    const auto posts = [this] {
        QList<qint64> ids;
        for (const auto& r : service_.requestLog()) {
            if (!r.rawPath.startsWith("/encrypted_chat_message_v2")) continue;
            rapidjson::Document document;
            document.Parse(r.body.constData(), size_t(r.body.size()));
            ids << (document.IsObject() && document.HasMember("senderMessageId")
                        ? document["senderMessageId"].GetInt64()
                        : -1);
        }
        return ids;
    };
    const int before = service_.store().chatMessages(3).size();
    for (qint64 id = 1; id <= 3; ++id) send(Operation::Encrypted, id, messageInfo(id, 3));
    QTRY_COMPARE(f_->recorder.results.size(), 3);
    QCOMPARE(posts(), (QList<qint64>{1, 2, 3}));
    QList<qint64> stored;
    // Skips what earlier tests left in chat 3, so only the three messages sent here are compared.
    for (const auto& m : service_.store().chatMessages(3).mid(before)) stored << m.senderMessageId;
    QCOMPARE(stored, (QList<qint64>{1, 2, 3}));
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(f_->recorder.results.at(i).senderMessageId, qlonglong(i + 1));
        QCOMPARE(f_->recorder.results.at(i).result, MessageServiceRequestResult::Success);
    }

    // Results and log restart from empty, so the indices and post lists below cover only the
    // second half of the test.
    f_->recorder.results.clear();
    service_.clearRequestLog();
    // Alice is no member of chat 4.
    send(Operation::Encrypted, 11, messageInfo(11, 4));
    // Messages 12 and 13 go to chat 3, where alice may post, so their Cancelled results can come
    // only from the failure of 11 ahead of them.
    send(Operation::Encrypted, 12, messageInfo(12, 3));
    send(Operation::Encrypted, 13, messageInfo(13, 3));
    QTRY_COMPARE(f_->recorder.results.size(), 3);
    QCOMPARE(f_->recorder.results.at(0).result, MessageServiceRequestResult::AuthorizationError);
    for (int i = 1; i < 3; ++i) {
        QCOMPARE(f_->recorder.results.at(i).senderMessageId, qlonglong(11 + i));
        QCOMPARE(f_->recorder.results.at(i).result, MessageServiceRequestResult::Cancelled);
    }
    QCOMPARE(posts(), QList<qint64>{11});
    // Requested after the cancellations, this one must go out normally, which shows that a failure
    // doesn't block later posts. The recorder wasn't cleared, so its result is the fourth, at
    // index 3.
    send(Operation::Encrypted, 14, messageInfo(14, 3));
    QTRY_COMPARE(f_->recorder.results.size(), 4);
    QCOMPARE(f_->recorder.results.at(3).result, MessageServiceRequestResult::Success);
    QCOMPARE(posts(), (QList<qint64>{11, 14}));
}

// Supplies main() with an event loop but without a GUI, so no display is needed. The moc output is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestMessageServiceSend)
#include "tst_messageservicesend.moc"
