#include <QRandomGenerator>
#include <QtTest>

#include "messageserviceclienttestsupport.h"
#include "serialization/qdatastreamserializer.h"
#include "serialization/serializedchatmessagedata.h"
#include "smapi/types/uuid.h"
#include "standin/messageservice/wirejson.h"

// Fetching from the message service: encrypted headers, pages of history, service messages,
// and reading a chat message record delivered in its binary form.

using namespace messageservicetest;
using CoreApi::ApiV2::ChatServiceMessagesQueryParam;
using nuvaro::standin::MessageStore;
using Queries = QList<ChatServiceMessagesQueryParam>;

namespace {

// 32 bytes, written in mixed case on purpose of comparison: fromHex takes either case, while toHex
// gives lower case, which is the form header() expects in the request path.
const QByteArray kHeaderHash =
    QByteArray::fromHex("00112233445566778899AABBCCDDEEFF00112233445566778899aabbccddeeff");

QString idText(const MessageStore::ServiceMessage& message) {
    return QString::fromLatin1(MessageStore::serviceMessageIdText(message.id));
}

// Both ids are strings, so swapping them still compiles: the last id comes before the first. An
// empty string means that the id is not given.
ChatServiceMessagesQueryParam query(qint64 chatId, const QString& last, const QString& first) {
    ChatServiceMessagesQueryParam q;
    q.chatId = chatId;
    q.lastServiceMessageId = last;
    q.firstServiceMessageId = first;
    return q;
}

// The items of a logged service-message request, as (chat id, from id).
QList<QPair<qint64, Messenger::Uuid>> itemsOf(const MessageService::LoggedRequest& request) {
    QList<QPair<qint64, Messenger::Uuid>> items;
    // A path such as /chat_service_messages/<json>/0 splits into four segments, the first one
    // empty because of the leading slash. The JSON has to arrive percent-encoded, since a bare
    // slash inside it would add a segment and the count would no longer be four.
    const QList<QByteArray> segments = request.rawPath.split('/');
    if (segments.size() != 4 || segments.at(1) != "chat_service_messages") {
        // A path of another shape, or JSON that can't be read, gives an empty list, so callers
        // notice it through their checks on the number of items.
        return items;
    }
    const QByteArray json = QByteArray::fromPercentEncoding(segments.at(2));
    rapidjson::Document document;
    document.Parse(json.constData(), static_cast<size_t>(json.size()));
    QList<const rapidjson::Value*> values;
    if (document.HasParseError() || !nuvaro::standin::wire::readListItems(document, &values)) {
        return items;
    }
    for (const rapidjson::Value* v : values) {
        qint64 chatId = 0;
        Messenger::Uuid from;
        nuvaro::standin::wire::readInt64(*v, "chatId", &chatId);
        nuvaro::standin::wire::readUuid(*v, "fromMessageId", &from.t, &from.c);
        items.append({chatId, from});
    }
    return items;
}

}  // namespace

// Lets a test table hold Knobs in a column and QFETCH take it out again. The macro has to stand at
// global scope, outside the unnamed namespace, and before the first use of the type as a column.
Q_DECLARE_METATYPE(MessageService::Knobs)

class TestMessageFetch : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    // Qt Test runs init() and cleanup() around each test function, and again for each row of a
    // table, so no recorded answer or report carries over from one row to the next.
    void init();
    void cleanup();

    void header();
    void headerFailures_data();
    void headerFailures();
    void overlappingHeaders();
    void history();
    void historyFailures_data();
    void historyFailures();
    void historyStallOutlastsTheEngine();
    void serviceMessages();
    void serviceMessageBatches_data();
    void serviceMessageBatches();
    void serviceMessageFailures_data();
    void serviceMessageFailures();
    void answeredWithoutReadiness();
    void stopAnswersFetches();
    void rawData();
    void rawDataReaderIsRobust();

private:
    // Kept out of the private slots section, because Qt Test would otherwise look at it as a
    // candidate test.
    void sendEncrypted(qint64 chatId, const QByteArray& hash, const QByteArray& header);

    MessageService service_;
    QByteArray token_;
    // Declared after service_, so it is destroyed first: the client goes away while the service it
    // talks to still exists.
    std::unique_ptr<ClientFixture> f_;
};

// The memberships decide the outcomes below. Alice, whose token the client uses, shares chat 3
// with Bob, is alone in chat 5 and is not in chat 4, which therefore serves as the forbidden chat.
// Chat ids of 1000 and up are left unregistered for the batch test.
void TestMessageFetch::initTestCase() {
    QVERIFY(service_.start());
    token_ = service_.mintToken("alice");
    service_.addChat(3, {"alice", "bob"});
    service_.addChat(4, {"bob"});
    service_.addChat(5, {"alice"});
}

void TestMessageFetch::init() {
    // Only knobs and log are reset here; the service itself is not restarted. Tests that compare
    // exact counts in the store, such as two messages in chat 5 or three service messages in chat
    // 3, therefore rely on no other test sending that kind of message to that chat.
    service_.clearKnobs();
    service_.clearRequestLog();
    f_ = std::make_unique<ClientFixture>();
    QVERIFY(f_->client->initialize());
    f_->makeReady(service_.baseUrl(), token_);
}

void TestMessageFetch::cleanup() {
    f_.reset();
}

// Stores an encrypted message with its header in the service, so that a later download has
// something to find. It returns once the send has been answered, which makes it fine to set knobs
// or clear the log right afterwards.
void TestMessageFetch::sendEncrypted(qint64 chatId, const QByteArray& hash,
                                     const QByteArray& header) {
    FileInfo info;
    info.chatId = chatId;
    info.publicHeaderHash = hash;
    // Counting from the current size rather than from zero allows several sends in one test, as
    // overlappingHeaders() does.
    const int before = f_->recorder.results.size();
    f_->call([=](MessageServiceClient* c) { c->sendMessage(1, info, {}, "sealed", header); });
    QTRY_COMPARE(f_->recorder.results.size(), before + 1);
    QCOMPARE(f_->recorder.results.last().result, MessageServiceRequestResult::Success);
}

void TestMessageFetch::header() {
    // The length is given because the text holds a zero byte: 7 characters, the bytes 0 and 1,
    // then 7 more make 16. Without it the array would end after "public ", and the test would no
    // longer show that binary headers survive the trip.
    const QByteArray header("public \x00\x01 header", 16);
    sendEncrypted(3, kHeaderHash, header);
    // Drops the log entry of the send, so that the single entry expected below is the download.
    service_.clearRequestLog();

    CoreApi::GetHeaderRequestData request;
    request.chatId = 3;
    // An id above the signed 64-bit range with its high half set: cutting it to 32 bits would
    // leave 7, and the comparison below would fail.
    request.serverMessageId = Q_UINT64_C(0xFFFFFFFF00000007);
    request.hash = kHeaderHash;
    f_->call([request](MessageServiceClient* c) { c->downloadHeader(request); });
    QTRY_COMPARE(f_->transfers.headers.size(), 1);
    QCOMPARE(f_->transfers.headers.at(0).serverMessageId, Q_UINT64_C(0xFFFFFFFF00000007));
    QCOMPARE(f_->transfers.headers.at(0).result, MessageServiceRequestResult::Success);
    QCOMPARE(f_->transfers.headers.at(0).data, header);
    QCOMPARE(service_.requestLog().size(), 1);
    QCOMPARE(service_.requestLog().at(0).rawPath, "/encrypted_header/3/" + kHeaderHash.toHex());
    QVERIFY(f_->reports->reports().isEmpty());
}

// Each row pairs a chat and a distorted reply with the expected result, data and start of the
// error report. An empty report text means that nothing may be reported.
void TestMessageFetch::headerFailures_data() {
    QTest::addColumn<qint64>("chatId");
    QTest::addColumn<MessageService::Knobs>("knobs");
    QTest::addColumn<MessageServiceRequestResult>("result");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("report");

    MessageService::Knobs plain;
    MessageService::Knobs both;
    // A reply that carries both an error and a header: the header wins, so the row expects Success
    // with "abc" and no report.
    both.replaceBody = true;
    both.body = R"({"__data_version__":1,"result":{"category":6,"code":500,"string":"late"},)"
                R"("encryptHeader":"abc"})";
    MessageService::Knobs none;
    // The opposite case: the result says no error, but the header is null. That still counts as a
    // failure and is reported.
    none.replaceBody = true;
    none.body = R"({"__data_version__":1,"result":{"category":0,"code":0,"string":""},)"
                R"("encryptHeader":null})";
    MessageService::Knobs garbage;
    garbage.replaceBody = true;
    // Valid JSON of the wrong shape, with a list where the result object belongs, so it is the
    // reading of the answer that fails and not the JSON parser.
    garbage.body = "{\"__data_version__\":1,\"result\":[]}";
    MessageService::Knobs cut;
    cut.closeAfterBytes = 5;
    MessageService::Knobs expired;
    expired.status = 419;
    MessageService::Knobs failing;
    failing.status = 500;
    failing.turnedAway = true;
    // Copies the failing knobs, turnedAway included, and changes only the status, so the 500 and
    // 501 rows differ in nothing else.
    MessageService::Knobs unsupported = failing;
    unsupported.status = 501;

    const QString errorText = QStringLiteral("downloadHeader error string: ");
    QTest::newRow("header and an error")
        << qint64(3) << both << MessageServiceRequestResult::Success << QByteArray("abc")
        << QString();
    // Alice may read chat 5, but the header is stored in chat 3 only, so the lookup itself fails.
    // Compare the chat 4 row, where access is refused and nothing is reported.
    QTest::newRow("no such header") << qint64(5) << plain << MessageServiceRequestResult::OtherError
                                    << QByteArray() << errorText;
    QTest::newRow("no header in the answer")
        << qint64(3) << none << MessageServiceRequestResult::OtherError << QByteArray()
        << errorText;
    QTest::newRow("someone else's chat")
        << qint64(4) << plain << MessageServiceRequestResult::AuthorizationError << QByteArray()
        << QString();
    QTest::newRow("authentication timed out")
        << qint64(3) << expired << MessageServiceRequestResult::AuthorizationError << QByteArray()
        << QString();
    QTest::newRow("unreadable answer")
        << qint64(3) << garbage << MessageServiceRequestResult::OtherError << QByteArray()
        << QStringLiteral("downloadHeader serialize error data: ") + bodyDigest(garbage.body);
    QTest::newRow("server error") << qint64(3) << failing
                                  << MessageServiceRequestResult::ServerError << QByteArray()
                                  << errorText;
    QTest::newRow("not implemented")
        << qint64(3) << unsupported << MessageServiceRequestResult::ServerError << QByteArray()
        << errorText;
    // A reply broken off is an outage: retried, not reported.
    QTest::newRow("cut off") << qint64(3) << cut << MessageServiceRequestResult::NetworkError
                             << QByteArray() << QString();
}

void TestMessageFetch::headerFailures() {
    QFETCH(qint64, chatId);
    QFETCH(MessageService::Knobs, knobs);
    QFETCH(MessageServiceRequestResult, result);
    QFETCH(QByteArray, data);
    QFETCH(QString, report);

    // The header is stored before the knobs are set and is present in every row, so a failure
    // comes from the row's chat or knobs and not from an empty store.
    sendEncrypted(3, kHeaderHash, "stored header");
    service_.setKnobs("/encrypted_header", knobs);
    CoreApi::GetHeaderRequestData request;
    request.chatId = chatId;
    request.serverMessageId = 12;
    request.hash = kHeaderHash;
    f_->call([request](MessageServiceClient* c) { c->downloadHeader(request); });
    QTRY_COMPARE(f_->transfers.headers.size(), 1);
    // The id must come back with failures too, since it is what ties an answer to its request.
    QCOMPARE(f_->transfers.headers.at(0).serverMessageId, 12ull);
    QCOMPARE(f_->transfers.headers.at(0).result, result);
    QCOMPARE(f_->transfers.headers.at(0).data, data);

    const QList<RecordingErrorsReports::Report> reports = f_->reports->reports();
    if (report.isEmpty()) {
        QVERIFY(reports.isEmpty());
        return;
    }
    QCOMPARE(reports.size(), 1);
    QVERIFY2(reports.at(0).text.startsWith(report), qPrintable(reports.at(0).text));
    // Reports about an unreadable answer carry a digest of the body instead of the header hash, so
    // the ending is checked only for the other kind.
    if (!report.contains(QLatin1String("serialize"))) {
        QVERIFY(reports.at(0).text.endsWith(QStringLiteral("header hash : ") +
                                            QString::fromLatin1(kHeaderHash)));
    }
}

void TestMessageFetch::overlappingHeaders() {
    const QByteArray otherHash(32, '\x42');
    sendEncrypted(3, kHeaderHash, "first header");
    sendEncrypted(3, otherHash, "second header");
    MessageService::Knobs stall;
    // Both downloads are issued within one call, and each reply is held back for 300 ms, so the
    // second request starts while the first is still open.
    stall.stallMs = 300;
    service_.setKnobs("/encrypted_header", stall);
    f_->call([otherHash](MessageServiceClient* c) {
        c->downloadHeader({3, 1, kHeaderHash});
        c->downloadHeader({3, 2, otherHash});
    });
    QTRY_COMPARE(f_->transfers.headers.size(), 2);
    // The answers may come in either order, so they are matched by message id. Mixed-up state
    // between the two requests would show as the wrong header under an id.
    QHash<qulonglong, QByteArray> byId;
    for (const TransferRecorder::Header& h : f_->transfers.headers) {
        QCOMPARE(h.result, MessageServiceRequestResult::Success);
        byId.insert(h.serverMessageId, h.data);
    }
    QCOMPARE(byId.value(1), QByteArray("first header"));
    QCOMPARE(byId.value(2), QByteArray("second header"));
}

void TestMessageFetch::history() {
    // Alice's plain and encrypted messages, and Bob's, one of them with files.
    f_->call([](MessageServiceClient* c) {
        FileInfo info;
        info.chatId = 5;
        c->sendNonSecretMessage(40, info, "plain one");
    });
    // Waiting for the first send before making the second fixes the order in the store: the plain
    // message at index 0, the encrypted one at index 1. The checks on the page rely on that order.
    QTRY_COMPARE(f_->recorder.results.size(), 1);
    FileInfo withFiles;
    withFiles.chatId = 5;
    FileInfo big;
    big.fileId = "f1";
    big.downloadUrl = "http://127.0.0.1/blob/f1";
    // Just over 4 GiB, so that a size kept in 32 bits differs from the whole one: 4294967301
    // becomes 5.
    big.size = (Q_INT64_C(1) << 32) + 5;
    FileInfo small;
    small.fileId = "f2";
    small.downloadUrl = "http://127.0.0.1/blob/f2";
    small.size = 7;
    f_->call([=](MessageServiceClient* c) {
        c->sendMessage(41, withFiles, {big, small}, "sealed two", {});
    });
    QTRY_COMPARE(f_->recorder.results.size(), 2);
    const QList<MessageStore::ChatMessage> stored = service_.store().chatMessages(5);
    QCOMPARE(stored.size(), 2);
    service_.clearRequestLog();

    CoreApi::GetChatMessagesRequestData request;
    // A negative value that belongs to the caller; the answer has to return it unchanged.
    request.opaque = -99;
    request.chatId = 5;
    request.fromMessageId = 1;
    request.offset = 0;
    request.count = 10;
    request.firstMessageId = -2;
    f_->call([request](MessageServiceClient* c) { c->getChatMessages(request); });
    QTRY_COMPARE(f_->transfers.histories.size(), 1);
    // Count before offset; the horizon sign-extended.
    QCOMPARE(service_.requestLog().at(0).rawPath,
             QByteArray("/chat_messages_by_offset/5/1/10/0/-2"));

    const TransferRecorder::History& page = f_->transfers.histories.at(0);
    QCOMPARE(page.opaque, -99);
    QCOMPARE(page.result, MessageServiceRequestResult::Success);
    QCOMPARE(page.messages.size(), 2);
    for (int i = 0; i < 2; ++i) {
        // Ids, times and bodies are compared with what the service stored, because the service
        // assigns some of them and the test can't know them beforehand.
        const CoreApi::GetMessagesResultData& m = *page.messages.at(i);
        QCOMPARE(m.chatId, 5);
        QCOMPARE(m.messageId, stored.at(i).messageId);
        QCOMPARE(m.senderMessageId, stored.at(i).senderMessageId);
        QCOMPARE(m.senderId, QByteArray("alice"));
        QCOMPARE(m.created, QDateTime::fromMSecsSinceEpoch(stored.at(i).created));
        QCOMPARE(m.changed, QDateTime::fromMSecsSinceEpoch(stored.at(i).changed));
        QCOMPARE(m.message, stored.at(i).message);
        QVERIFY(m.serviceMessageId.isEmpty());
    }
    const CoreApi::GetMessagesResultData& plain = *page.messages.at(0);
    QVERIFY(!plain.encrypted);
    QVERIFY(plain.fileUrl.isEmpty());
    QCOMPARE(plain.fileSize, 0);
    QVERIFY(plain.files.isEmpty());
    const CoreApi::GetMessagesResultData& sealed = *page.messages.at(1);
    QVERIFY(sealed.encrypted);
    // The single-file fields are filled from the first entry of the list, so they describe big and
    // never small.
    QCOMPARE(sealed.fileUrl, big.downloadUrl);
    // The low 32 bits of the first file's size; the list keeps them whole.
    QCOMPARE(sealed.fileSize, 5);
    QCOMPARE(sealed.files.size(), 2);
    QCOMPARE(sealed.files.at(0).url, big.downloadUrl);
    QCOMPARE(sealed.files.at(0).size, big.size);
    QCOMPARE(sealed.files.at(1).url, small.downloadUrl);
    QCOMPARE(sealed.files.at(1).size, 7);
    QVERIFY(f_->reports->reports().isEmpty());
}

// The mapping is not the same as for headers: the 500 row here expects OtherError, where the
// header table, with turnedAway set as well, expects ServerError.
void TestMessageFetch::historyFailures_data() {
    QTest::addColumn<qint64>("chatId");
    QTest::addColumn<MessageService::Knobs>("knobs");
    QTest::addColumn<MessageServiceRequestResult>("result");
    QTest::addColumn<QString>("report");

    MessageService::Knobs plain;
    MessageService::Knobs expired;
    expired.status = 419;
    MessageService::Knobs failing;
    failing.status = 500;
    MessageService::Knobs absent;
    absent.replaceBody = true;
    // A missing list with no error counts as an empty page: Success, no messages and no report.
    // For a header the same kind of null is an error.
    absent.body = R"({"__data_version__":1,"result":{"category":0,"code":0,"string":""},)"
                  R"("serializedMessages":null,"haveMore":0})";
    MessageService::Knobs garbage;
    garbage.replaceBody = true;
    garbage.body = "not json";
    MessageService::Knobs cut;
    cut.closeAfterBytes = 20;

    const QString errorText = QStringLiteral("getChatMessages error string: ");
    QTest::newRow("authentication timed out")
        << qint64(3) << expired << MessageServiceRequestResult::AuthorizationError << QString();
    QTest::newRow("someone else's chat")
        << qint64(4) << plain << MessageServiceRequestResult::AuthorizationError << QString();
    QTest::newRow("server error") << qint64(3) << failing << MessageServiceRequestResult::OtherError
                                  << errorText;
    QTest::newRow("no messages in the answer")
        << qint64(3) << absent << MessageServiceRequestResult::Success << QString();
    QTest::newRow("unreadable answer")
        << qint64(3) << garbage << MessageServiceRequestResult::OtherError
        << QStringLiteral("getChatMessages serialize error data: ") + bodyDigest(garbage.body);
    QTest::newRow("cut off") << qint64(3) << cut << MessageServiceRequestResult::NetworkError
                             << QString();
}

void TestMessageFetch::historyFailures() {
    QFETCH(qint64, chatId);
    QFETCH(MessageService::Knobs, knobs);
    QFETCH(MessageServiceRequestResult, result);
    QFETCH(QString, report);

    sendEncrypted(3, kHeaderHash, "h");
    service_.setKnobs("/chat_messages_by_offset", knobs);
    CoreApi::GetChatMessagesRequestData request;
    request.opaque = 8;
    request.chatId = chatId;
    request.count = 5;
    f_->call([request](MessageServiceClient* c) { c->getChatMessages(request); });
    QTRY_COMPARE(f_->transfers.histories.size(), 1);
    // The opaque value has to survive failures as well, or the caller could not tell which request
    // failed.
    QCOMPARE(f_->transfers.histories.at(0).opaque, 8);
    QCOMPARE(f_->transfers.histories.at(0).result, result);
    QVERIFY(f_->transfers.histories.at(0).messages.isEmpty());

    const QList<RecordingErrorsReports::Report> reports = f_->reports->reports();
    if (report.isEmpty()) {
        QVERIFY(reports.isEmpty());
        return;
    }
    QCOMPARE(reports.size(), 1);
    QVERIFY2(reports.at(0).text.startsWith(report), qPrintable(reports.at(0).text));
    if (!report.contains(QLatin1String("serialize"))) {
        // Safe to spell out as 3, because the one row that reaches this check asks for chat 3.
        QVERIFY(reports.at(0).text.endsWith(QStringLiteral("chat id: 3")));
    }
}

void TestMessageFetch::historyStallOutlastsTheEngine() {
    // The engine gives up after its 10 s of silence: an outage, retried by the caller.
    MessageService::Knobs stall;
    // The times have to stay in this order: the client gives up at 10 s, the service would answer
    // at 12 s, and the wait below ends at 15 s. With a stall under 10 s the reply would arrive and
    // no NetworkError would be seen. The explicit limit is needed because QTRY_COMPARE waits only
    // 5 s by default.
    stall.stallMs = 12000;
    service_.setKnobs("/chat_messages_by_offset", stall);
    CoreApi::GetChatMessagesRequestData request;
    request.opaque = 9;
    request.chatId = 3;
    request.count = 5;
    f_->call([request](MessageServiceClient* c) { c->getChatMessages(request); });
    QTRY_COMPARE_WITH_TIMEOUT(f_->transfers.histories.size(), 1, 15000);
    QCOMPARE(f_->transfers.histories.at(0).opaque, 9);
    QCOMPARE(f_->transfers.histories.at(0).result, MessageServiceRequestResult::NetworkError);
}

void TestMessageFetch::serviceMessages() {
    // Three service messages in chat 3, none in chat 5 since the id the query names.
    for (int i = 0; i < 3; ++i) {
        f_->call([i](MessageServiceClient* c) {
            FileInfo info;
            info.chatId = 3;
            c->sendServiceMessage(60 + i, info, "member added " + QByteArray::number(i));
        });
        // Each send is answered before the next begins, so the store's order follows i and inThree
        // can be addressed by index.
        QTRY_COMPARE(f_->recorder.results.size(), i + 1);
    }
    f_->call([](MessageServiceClient* c) {
        FileInfo info;
        info.chatId = 5;
        c->sendServiceMessage(70, info, "renamed");
    });
    QTRY_COMPARE(f_->recorder.results.size(), 4);
    QList<MessageStore::ServiceMessage> inThree = service_.store().serviceMessages(3);
    const MessageStore::ServiceMessage inFive = service_.store().serviceMessages(5).last();
    QCOMPARE(inThree.size(), 3);
    service_.clearRequestLog();

    // Chat 3 from its first message on, chat 5 from its newest, chat 4 is not Alice's.
    const Queries queries{query(3, QString(), idText(inThree.at(0))),
                          query(5, idText(inFive), QString()), query(4, QString(), QString())};
    f_->call([queries](MessageServiceClient* c) { c->requestServiceMessages(queries); });
    QTRY_COMPARE(f_->transfers.serviceMessages.size(), 1);
    const QList<MessageService::LoggedRequest> log = service_.requestLog();
    QCOMPARE(log.size(), 1);
    QVERIFY(log.at(0).rawPath.endsWith("/0"));
    const auto items = itemsOf(log.at(0));
    QCOMPARE(items.size(), 3);
    QCOMPARE(items.at(0).first, 3);
    QVERIFY(items.at(0).second == Messenger::Uuid(idText(inThree.at(0)).toLatin1()));
    QCOMPARE(items.at(1).first, 5);
    QVERIFY(items.at(2).second == Messenger::Uuid::Invalid);

    const TransferRecorder::ServiceMessages& answer = f_->transfers.serviceMessages.at(0);
    QCOMPARE(answer.result, MessageServiceRequestResult::Success);
    // The starting id is exclusive. Chat 3 was asked from message 0, so messages 1 and 2 come
    // back, which is why the loop compares with i + 1. Chat 5 has nothing newer than the id it
    // named, and chat 4 adds nothing without failing the whole request.
    QCOMPARE(answer.messages.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const CoreApi::GetMessagesResultData& m = *answer.messages.at(i);
        const MessageStore::ServiceMessage& s = inThree.at(i + 1);
        QCOMPARE(m.chatId, 3);
        // Service messages are identified by their Uuid text alone; both numeric ids stay 0.
        QCOMPARE(m.messageId, 0);
        QCOMPARE(m.senderMessageId, 0);
        QCOMPARE(m.senderId, QByteArray("alice"));
        QCOMPARE(m.created, QDateTime::fromMSecsSinceEpoch(s.created));
        QCOMPARE(m.message, s.message);
        QCOMPARE(m.serviceMessageId, idText(s));
        QVERIFY(!m.encrypted);
    }
    // The newest id for a chat with news; the query's own last id for one without.
    const QHash<qint64, QByteArray> pointers{{3, idText(inThree.at(2)).toLatin1()},
                                             {5, idText(inFive).toLatin1()}};
    // The whole map is compared, so this also proves that chat 4 gets no read pointer.
    QCOMPARE(answer.readPointers, pointers);
    QVERIFY(f_->reports->reports().isEmpty());
}

// One request carries at most 25 chats. The rows sit on the edges: 25 fits in one, 26 spills a
// single chat into a second, 51 needs three, and 0 must send nothing and answer nothing.
void TestMessageFetch::serviceMessageBatches_data() {
    QTest::addColumn<int>("chats");
    QTest::addColumn<QList<int>>("batches");
    QTest::newRow("none") << 0 << QList<int>{};
    QTest::newRow("one batch") << 25 << QList<int>{25};
    QTest::newRow("one more") << 26 << QList<int>{25, 1};
    QTest::newRow("three") << 51 << QList<int>{25, 25, 1};
}

void TestMessageFetch::serviceMessageBatches() {
    QFETCH(int, chats);
    QFETCH(QList<int>, batches);

    // Empty texts ask from the start; with only a first id, that id is the read pointer.
    const QString first = QStringLiteral("00000001-0000-1000-8000-000000000001");
    Queries queries;
    for (int i = 0; i < chats; ++i) {
        // Odd chats name a first id and even ones name nothing. As 1000 is even, the chat id has
        // the same parity as i, and the check below can tell the two kinds apart from the id
        // alone.
        queries << query(1000 + i, QString(), i % 2 ? first : QString());
    }
    f_->call([queries](MessageServiceClient* c) { c->requestServiceMessages(queries); });
    // Matters for the row without chats: zero answers is true from the start, so the wait below
    // would pass before the request had been handled.
    f_->sync([](MessageServiceClient*) {});
    QTRY_COMPARE(f_->transfers.serviceMessages.size(), batches.size());
    const QList<MessageService::LoggedRequest> log = service_.requestLog();
    QCOMPARE(log.size(), batches.size());
    int next = 0;
    QList<int> sizes;
    for (const MessageService::LoggedRequest& request : log) {
        sizes << itemsOf(request).size();
    }
    // The requests may reach the log in any order, while the table lists the largest batch first.
    std::sort(sizes.begin(), sizes.end(), std::greater<int>());
    QCOMPARE(sizes, batches);
    QSet<qint64> asked;
    for (const MessageService::LoggedRequest& request : log) {
        for (const auto& item : itemsOf(request)) {
            asked.insert(item.first);
            QVERIFY(item.second == (item.first % 2 ? Messenger::Uuid(first.toLatin1())
                                                   : Messenger::Uuid::Invalid));
            ++next;
        }
    }
    // The two counts work together: next counts the items sent and asked the distinct chats. If
    // both equal chats, no chat was left out and none was sent twice.
    QCOMPARE(next, chats);
    QCOMPARE(asked.size(), chats);
    // None of these chats exists for Alice: each answer is empty.
    for (const TransferRecorder::ServiceMessages& answer : f_->transfers.serviceMessages) {
        QCOMPARE(answer.result, MessageServiceRequestResult::Success);
        QVERIFY(answer.messages.isEmpty());
    }
}

void TestMessageFetch::serviceMessageFailures_data() {
    QTest::addColumn<MessageService::Knobs>("knobs");
    QTest::addColumn<MessageServiceRequestResult>("result");
    QTest::addColumn<QString>("report");

    MessageService::Knobs forbidden;
    forbidden.status = 403;
    MessageService::Knobs failing;
    failing.status = 500;
    MessageService::Knobs garbage;
    garbage.replaceBody = true;
    // Well-formed JSON, but a list instead of an object, so it has to be refused when the answer
    // is read.
    garbage.body = "[]";
    QTest::newRow("forbidden") << forbidden << MessageServiceRequestResult::AuthorizationError
                               << QString();
    QTest::newRow("server error") << failing << MessageServiceRequestResult::OtherError
                                  << QStringLiteral("requestServiceMessages error string: ");
    QTest::newRow("unreadable answer")
        << garbage << MessageServiceRequestResult::OtherError
        << QStringLiteral("requestServiceMessages serialize error data: ") +
               bodyDigest(garbage.body);
}

void TestMessageFetch::serviceMessageFailures() {
    QFETCH(MessageService::Knobs, knobs);
    QFETCH(MessageServiceRequestResult, result);
    QFETCH(QString, report);

    service_.setKnobs("/chat_service_messages", knobs);
    const Queries queries{query(3, QString(), QString())};
    f_->call([queries](MessageServiceClient* c) { c->requestServiceMessages(queries); });
    QTRY_COMPARE(f_->transfers.serviceMessages.size(), 1);
    QCOMPARE(f_->transfers.serviceMessages.at(0).result, result);
    QVERIFY(f_->transfers.serviceMessages.at(0).messages.isEmpty());
    // A failed request must not yield read pointers, even though the query's own ids were at hand.
    QVERIFY(f_->transfers.serviceMessages.at(0).readPointers.isEmpty());
    const QList<RecordingErrorsReports::Report> reports = f_->reports->reports();
    QCOMPARE(reports.size(), report.isEmpty() ? 0 : 1);
    if (!report.isEmpty()) {
        QVERIFY2(reports.at(0).text.startsWith(report), qPrintable(reports.at(0).text));
    }
}

void TestMessageFetch::answeredWithoutReadiness() {
    // Before the token, nothing leaves and every request is answered at once.
    ClientFixture f;
    QVERIFY(f.client->initialize());
    const QByteArray url = service_.baseUrl();
    // The endpoint is set, so the missing token is what keeps the requests from leaving.
    f.sync([url](MessageServiceClient* c) {
        c->setApiEndpointInfo(CoreApi::ApiEndpointInfo(QString::fromUtf8(url)));
    });
    Queries queries;
    // 26 queries make two batches, and each batch owes its own answer, hence the two
    // service-message answers expected below.
    for (int i = 0; i < 26; ++i) {
        queries << query(i, QString(), QString());
    }
    f.call([queries](MessageServiceClient* c) {
        c->downloadHeader({3, 4, kHeaderHash});
        CoreApi::GetChatMessagesRequestData request;
        request.opaque = 6;
        c->getChatMessages(request);
        c->requestServiceMessages(queries);
        c->sendPrepareFileUploadData(7, "h", 1);
    });
    // The upload request is issued last, so once it is answered the earlier three must be answered
    // too. That is why the checks after this line don't wait.
    QTRY_COMPARE(f.transfers.prepared.size(), 1);
    QCOMPARE(f.transfers.headers.size(), 1);
    QCOMPARE(f.transfers.headers.at(0).serverMessageId, 4ull);
    QCOMPARE(f.transfers.headers.at(0).result, MessageServiceRequestResult::OtherError);
    QCOMPARE(f.transfers.histories.size(), 1);
    QCOMPARE(f.transfers.histories.at(0).opaque, 6);
    QCOMPARE(f.transfers.histories.at(0).result, MessageServiceRequestResult::OtherError);
    QCOMPARE(f.transfers.serviceMessages.size(), 2);
    for (const TransferRecorder::ServiceMessages& answer : f.transfers.serviceMessages) {
        QCOMPARE(answer.result, MessageServiceRequestResult::OtherError);
    }
    QCOMPARE(f.transfers.prepared.at(0).senderMessageId, 7);
    QCOMPARE(f.transfers.prepared.at(0).result, MessageServiceRequestResult::OtherError);
    QVERIFY(service_.requestLog().isEmpty());
    QVERIFY(f.reports->reports().isEmpty());
}

void TestMessageFetch::stopAnswersFetches() {
    MessageService::Knobs stall;
    // Long enough for the client to be stopped while all three replies are still held back.
    stall.stallMs = 3000;
    service_.setKnobs("/encrypted_header", stall);
    service_.setKnobs("/chat_messages_by_offset", stall);
    service_.setKnobs("/chat_service_messages", stall);
    const Queries queries{query(3, QString(), QString())};
    f_->call([queries](MessageServiceClient* c) {
        c->downloadHeader({3, 4, kHeaderHash});
        CoreApi::GetChatMessagesRequestData request;
        request.opaque = 6;
        request.chatId = 3;
        c->getChatMessages(request);
        c->requestServiceMessages(queries);
    });
    // The client may be stopped only after all three requests have reached the service; otherwise
    // the test could end up covering requests that were never sent.
    QTRY_COMPARE(service_.requestLog().size(), 3);
    f_->client->deinitialize();
    QTRY_COMPARE(f_->transfers.headers.size(), 1);
    QTRY_COMPARE(f_->transfers.histories.size(), 1);
    QTRY_COMPARE(f_->transfers.serviceMessages.size(), 1);
    // A stop gives OtherError, unlike a broken connection, which gives NetworkError, and it leaves
    // no error report.
    QCOMPARE(f_->transfers.headers.at(0).result, MessageServiceRequestResult::OtherError);
    QCOMPARE(f_->transfers.histories.at(0).result, MessageServiceRequestResult::OtherError);
    QCOMPARE(f_->transfers.serviceMessages.at(0).result, MessageServiceRequestResult::OtherError);
    QVERIFY(f_->reports->reports().isEmpty());
}

namespace {

// Builds the bytes of one chat message record with the same serializer types the program uses, so
// the reader is tested against the real format and not a hand-written copy.
QByteArray binaryRecord(bool withFiles) {
    Messenger::SerializedChatMessageData_v2 record;
    record.messageId = 17;
    record.senderMessageId = 4;
    record.senderId = "bob";
    record.created = 1700000000123;
    record.changed = 1700000000456;
    // Holds a zero byte, so the length is given: 7 + 1 + 5 = 13.
    record.message = QByteArray("edited \x00 body", 13);
    record.encrypted = false;
    if (withFiles) {
        Messenger::FileData_v1 file;
        file.fileId = "f";
        file.url = "http://127.0.0.1/blob/f";
        file.size = 99;
        record.fileList = QList<Messenger::FileData_v1>{file};
    }
    Messenger::QDataStreamSerializer writer;
    writer.initialize();
    record.serialize(&writer, nullptr);
    // Copies the bytes out, since the writer and its buffer end with this function. The explicit
    // size keeps zero bytes inside the record.
    return QByteArray(reinterpret_cast<const char*>(writer.data()), int(writer.size()));
}

}  // namespace

void TestMessageFetch::rawData() {
    std::shared_ptr<CoreApi::GetMessagesResultData> out;
    // The record holds no chat id; the one passed in here is what the result must show.
    QVERIFY(f_->client->getMessageDataFromRawData(5, binaryRecord(true), &out));
    QVERIFY(out);
    QCOMPARE(out->chatId, 5);
    QCOMPARE(out->messageId, 17);
    QCOMPARE(out->senderMessageId, 4);
    QCOMPARE(out->senderId, QByteArray("bob"));
    QCOMPARE(out->created, QDateTime::fromMSecsSinceEpoch(1700000000123));
    QCOMPARE(out->changed, QDateTime::fromMSecsSinceEpoch(1700000000456));
    QCOMPARE(out->message, QByteArray("edited \x00 body", 13));
    QVERIFY(!out->encrypted);
    QCOMPARE(out->fileUrl, QByteArray("http://127.0.0.1/blob/f"));
    QCOMPARE(out->fileSize, 99);
    QCOMPARE(out->files.size(), 1);

    // Reads into the same pointer again: the list must be empty now, with nothing left from the
    // record with a file.
    QVERIFY(f_->client->getMessageDataFromRawData(5, binaryRecord(false), &out));
    QVERIFY(out->files.isEmpty());

    // Bytes that are no record leave the caller's pointer alone.
    const std::shared_ptr<CoreApi::GetMessagesResultData> before = out;
    for (const QByteArray& bytes :
         {QByteArray(), QByteArray("{\"messageId\":17}"), binaryRecord(true).left(20)}) {
        QVERIFY(!f_->client->getMessageDataFromRawData(5, bytes, &out));
        QCOMPARE(out, before);
    }
}

void TestMessageFetch::rawDataReaderIsRobust() {
    // Edits arrive as these bytes from other users: every cut and a few thousand seeded
    // mutations are read or refused, never more.
    const QByteArray valid = binaryRecord(true);
    std::shared_ptr<CoreApi::GetMessagesResultData> out;
    // Stops one short of the full size, because the complete record is valid. Each shorter prefix,
    // the empty one included, must be refused and not read as a partial message.
    for (int length = 0; length < valid.size(); ++length) {
        QVERIFY(!f_->client->getMessageDataFromRawData(1, valid.left(length), &out));
    }
    // The fixed seed repeats the same 3000 inputs in each run, so a failing round can be
    // reproduced.
    QRandomGenerator random(0x5eed);
    for (int round = 0; round < 3000; ++round) {
        QByteArray bytes = valid;
        // bounded(4) gives 0 to 3, so each round makes one to four edits. Two may hit the same
        // byte, and a random value may equal the old one, so a round can leave the record
        // unchanged.
        const int edits = 1 + int(random.bounded(4));
        for (int i = 0; i < edits; ++i) {
            const int at = int(random.bounded(bytes.size()));
            if (random.bounded(4) == 0) {
                // Large counts and lengths are the interesting ones.
                bytes[at] = '\xff';
            } else {
                bytes[at] = static_cast<char>(random.bounded(256));
            }
        }
        // Cleared so that the check after a successful read shows that this round set the pointer.
        out.reset();
        if (f_->client->getMessageDataFromRawData(1, bytes, &out)) {
            QVERIFY(out);
            // Both outcomes are allowed, since a changed byte may still make a valid record. What
            // is read, though, can't outgrow its input: a damaged length or count that was
            // believed would show up as a message or file list larger than the bytes given.
            QVERIFY(out->message.size() <= bytes.size());
            QVERIFY(out->files.size() <= bytes.size());
        }
    }
}

// Runs the tests under a QCoreApplication, which supplies event handling without needing a
// display. The moc output is included after it because the Q_OBJECT class is defined in a .cpp and
// not in a header.
QTEST_GUILESS_MAIN(TestMessageFetch)
#include "tst_messagefetch.moc"
