#include <rapidjson/document.h>

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSslCertificate>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>

#include "residentpeak.h"
#include "slowclients.h"
#include "standin/httpservingthread.h"
#include "standin/messageservice/messageservice.h"
#include "standin/messageservice/wirejson.h"
#include "testcertificateauthority.h"

// The message service stand-in spoken to with plain HTTP requests, as a server is: tokens,
// access, the bodies it writes, the history window, the request log and the knobs.

using nuvaro::standin::MessageService;
using nuvaro::standin::MessageStore;
using Knobs = MessageService::Knobs;
using Names = QList<QByteArray>;

Q_DECLARE_METATYPE(MessageService::Knobs)

namespace {

struct Answer {
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray contentType;
    bool hasContentLength = false;
    QByteArray body;
    QByteArray retryAfter;
};

// Member names of an object in their order; nested objects by a path of keys.
Names keysOf(const QByteArray& json, const QList<QByteArray>& path = {}) {
    rapidjson::Document document;
    document.Parse(json.constData(), static_cast<size_t>(json.size()));
    if (document.HasParseError()) {
        return {"<not json>"};
    }
    const rapidjson::Value* value = &document;
    for (const QByteArray& key : path) {
        if (!value->IsObject() || !value->HasMember(key.constData())) {
            return {"<missing " + key + ">"};
        }
        value = &(*value)[key.constData()];
    }
    Names names;
    for (auto it = value->MemberBegin(); it != value->MemberEnd(); ++it) {
        names.append(QByteArray(it->name.GetString()));
    }
    return names;
}

qint64 numberAt(const QByteArray& json, const QList<QByteArray>& path) {
    rapidjson::Document document;
    document.Parse(json.constData(), static_cast<size_t>(json.size()));
    const rapidjson::Value* value = &document;
    for (const QByteArray& key : path) {
        if (!value->IsObject() || !value->HasMember(key.constData())) {
            return -999;
        }
        value = &(*value)[key.constData()];
    }
    return value->IsInt64() ? value->GetInt64() : -998;
}

}  // namespace

class TestMessageService : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void authorization_data();
    void authorization();
    void replyBodies_data();
    void replyBodies();
    void historyWindow_data();
    void historyWindow();
    void serviceMessageIds();
    void requestLog();
    void knobs_data();
    void knobs();
    void turnedAwayForSomeRequests();
    void stall();
    void changedCertificates();
    void blobs();
    void blobBeyondTheRequestCap();
    void blobsFolder();
    void tls();
    void robustRequestReaders();
    void deepNestingRefused();
    void oversizedBodiesRefusedUnread_data();
    void oversizedBodiesRefusedUnread();
    void idleConnectionsHoldUpNoOne();

private:
    Answer send(const QByteArray& method, const QByteArray& path, const QByteArray& body = {},
                const QByteArray& token = QByteArray("mine"),
                const QByteArray& contentType = "application/json+stream",
                const QByteArray& base = {});
    Answer post(const QByteArray& path, const QByteArray& body) { return send("POST", path, body); }

    MessageService service_;
    QNetworkAccessManager network_;
    QByteArray token_;
    QByteArray baseUrl_;
    QSslConfiguration ssl_ = QSslConfiguration::defaultConfiguration();
};

Answer TestMessageService::send(const QByteArray& method, const QByteArray& path,
                                const QByteArray& body, const QByteArray& token,
                                const QByteArray& contentType, const QByteArray& base) {
    QNetworkRequest request(
        QUrl(QString::fromLatin1((base.isEmpty() ? baseUrl_ : base) + path), QUrl::TolerantMode));
    request.setSslConfiguration(ssl_);
    if (!token.isEmpty()) {
        request.setRawHeader("x-smapi-token", token == "mine" ? token_ : token);
        request.setRawHeader("x-smapi-version", "1");
    }
    if (method != "GET") {
        request.setRawHeader("Content-Type", contentType);
    }
    QNetworkReply* reply =
        method == "GET" ? network_.get(request) : network_.sendCustomRequest(request, method, body);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    finished.wait(20000);
    Answer answer;
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.error = reply->error();
    answer.contentType = reply->rawHeader("Content-Type");
    answer.hasContentLength = reply->hasRawHeader("Content-Length");
    answer.retryAfter = reply->rawHeader("Retry-After");
    answer.body = reply->readAll();
    reply->deleteLater();
    return answer;
}

void TestMessageService::initTestCase() {
    QVERIFY(service_.start());
    baseUrl_ = service_.baseUrl();
    QVERIFY(baseUrl_.startsWith("http://127.0.0.1:"));
    token_ = service_.mintToken("alice");
    QCOMPARE(token_.size(), 64);
    QVERIFY(service_.mintToken("alice") != token_);
    service_.addChat(1, {"alice", "bob"});
    service_.addChat(2, {"bob"});
    service_.addChat(5, {"alice"});
}

void TestMessageService::init() {
    service_.clearKnobs();
    service_.clearRequestLog();
}

void TestMessageService::authorization_data() {
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("token");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    const QByteArray message = R"({"__data_version__":3,"chatId":1,"senderMessageId":1,"data":"x",)"
                               R"("fileList":null,"editMessageId":null,"mentionList":{"count":0}})";
    const QByteArray json = "application/json+stream";
    QTest::newRow("issued token") << QByteArray("POST") << QByteArray("/chat_message_v2")
                                  << QByteArray("mine") << json << message << 200;
    QTest::newRow("plain json") << QByteArray("POST") << QByteArray("/chat_message_v2")
                                << QByteArray("mine") << QByteArray("application/json") << message
                                << 200;
    QTest::newRow("no token") << QByteArray("POST") << QByteArray("/chat_message_v2")
                              << QByteArray() << json << message << 401;
    QTest::newRow("token not issued") << QByteArray("GET") << QByteArray("/encrypted_header/1/00")
                                      << QByteArray("0123") << json << QByteArray() << 401;
    QTest::newRow("binary body") << QByteArray("POST") << QByteArray("/chat_message_v2")
                                 << QByteArray("mine")
                                 << QByteArray("application/vnd-binary-stream") << message << 415;
    QTest::newRow("broken body") << QByteArray("POST") << QByteArray("/chat_message_v2")
                                 << QByteArray("mine") << json << message.left(20) << 400;
    QTest::newRow("missing field")
        << QByteArray("POST") << QByteArray("/chat_message_v2") << QByteArray("mine") << json
        << QByteArray(R"({"__data_version__":3,"chatId":1,"data":"x"})") << 400;
    QTest::newRow("someone else's chat")
        << QByteArray("POST") << QByteArray("/chat_message_v2") << QByteArray("mine") << json
        << QByteArray(message).replace("\"chatId\":1", "\"chatId\":2") << 403;
    QTest::newRow("no such chat") << QByteArray("GET")
                                  << QByteArray("/chat_messages_by_offset/9/1/1/0/0")
                                  << QByteArray("mine") << json << QByteArray() << 404;
    QTest::newRow("bad number") << QByteArray("GET")
                                << QByteArray("/chat_messages_by_offset/1/x/1/0/0")
                                << QByteArray("mine") << json << QByteArray() << 400;
    QTest::newRow("bad hash") << QByteArray("GET") << QByteArray("/encrypted_header/1/abc")
                              << QByteArray("mine") << json << QByteArray() << 400;
    QTest::newRow("unknown endpoint") << QByteArray("GET") << QByteArray("/nothing_here")
                                      << QByteArray("mine") << json << QByteArray() << 404;
}

void TestMessageService::authorization() {
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, token);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    const Answer answer = send(method, path, body, token, contentType);
    QCOMPARE(answer.status, status);
    if (status != 200) {
        QVERIFY(answer.body.isEmpty());
    }
}

void TestMessageService::replyBodies_data() {
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<Names>("keys");
    const Names result{"category", "code", "string"};
    QTest::newRow("chat message")
        << QByteArray("POST") << QByteArray("/chat_message_v2")
        << QByteArray(R"({"__data_version__":3,"chatId":5,"senderMessageId":9,"data":"x",)"
                      R"("fileList":null,"editMessageId":null,"mentionList":{"count":0}})")
        << Names{"__data_version__", "result", "senderMessageId", "messageId", "created"};
    QTest::newRow("encrypted message")
        << QByteArray("POST") << QByteArray("/encrypted_chat_message_v2")
        << QByteArray(R"({"__data_version__":3,"chatId":5,"senderMessageId":9,)"
                      R"("encryptedData":"e","certificateListHash":1,"encryptHeader":)"
                      R"({"__data_version__":1,"hash":"h","data":"head"},"fileList":null,)"
                      R"("editMessageId":null,"mentionList":{"count":0}})")
        << Names{"__data_version__", "result",       "senderMessageId",
                 "messageId",        "certificates", "created"};
    QTest::newRow("service message")
        << QByteArray("POST") << QByteArray("/chat_service_message")
        << QByteArray(R"({"__data_version__":2,"chatId":5,"senderMessageId":0,"encrypted":false,)"
                      R"("message":"m","serviceData":"m","silent":false,"fileList":null,)"
                      R"("mentionList":{"count":0}})")
        << Names{"__data_version__", "result",           "senderMessageId",
                 "messageId",        "serviceMessageId", "haveMore"};
    QTest::newRow("prepare upload")
        << QByteArray("POST") << QByteArray("/prepare_file_upload")
        << QByteArray(R"({"__data_version__":1,"hash":"ab","hashType":"sha256",)"
                      R"("contentType":"","size":5})")
        << Names{"__data_version__", "result",    "fileId",    "uploadUrl",   "downloadUrl",
                 "httpHeaders",      "startFrom", "chunkSize", "uploadExpire"};
    QTest::newRow("analytics event")
        << QByteArray("POST") << QByteArray("/amplitude_statistics_event")
        << QByteArray(R"({"__data_version__":1,"jsonString":"{}"})")
        << Names{"__data_version__", "result"};
    QTest::newRow("history") << QByteArray("GET")
                             << QByteArray("/chat_messages_by_offset/5/1/10/0/0") << QByteArray()
                             << Names{"__data_version__", "result", "serializedMessages",
                                      "haveMore"};
    QTest::newRow("history message")
        << QByteArray("GET") << QByteArray("/chat_messages_by_offset/5/1/10/0/0") << QByteArray()
        << Names{"__data_version__", "messageId", "senderMessageId", "senderId", "created",
                 "message",          "encrypted", "fileList",        "changed"};
    QTest::newRow("header") << QByteArray("GET") << QByteArray("/encrypted_header/5/68")
                            << QByteArray() << Names{"__data_version__", "result", "encryptHeader"};
    QTest::newRow("service messages")
        << QByteArray("GET")
        << QByteArray(R"(/chat_service_messages/{"count":1,"0":{"__data_version__":1,)"
                      R"("chatId":5,"fromMessageId":{"t":0,"c":0}}}/0)")
        << QByteArray() << Names{"__data_version__", "result", "messagesByChat"};
    QTest::newRow("stored service message")
        << QByteArray("GET")
        << QByteArray(R"(/chat_service_messages/{"count":1,"0":{"__data_version__":1,)"
                      R"("chatId":5,"fromMessageId":{"t":0,"c":0}}}/0)")
        << QByteArray()
        << Names{"__data_version__", "messageId", "textMessageId", "senderId", "senderMessageId",
                 "created",          "message",   "encrypted",     "fileList"};
}

void TestMessageService::replyBodies() {
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, body);
    QFETCH(Names, keys);
    const Answer answer = send(method, path, body);
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.contentType, QByteArray("application/json+stream"));
    QCOMPARE(keysOf(answer.body, {"result"}), (Names{"category", "code", "string"}));
    QList<QByteArray> at;
    if (QByteArray(QTest::currentDataTag()) == "history message") {
        at = {"serializedMessages", "0"};
    } else if (QByteArray(QTest::currentDataTag()) == "stored service message") {
        at = {"messagesByChat", "0", "messages", "0"};
    }
    QCOMPARE(keysOf(answer.body, at), keys);
    // An absent optional is written as null, not left out.
    if (QByteArray(QTest::currentDataTag()) == "encrypted message") {
        QVERIFY(answer.body.contains(R"("certificates":null)"));
    }
}

void TestMessageService::historyWindow_data() {
    QTest::addColumn<qint64>("from");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("count");
    QTest::addColumn<qint64>("horizon");
    QTest::addColumn<QList<int>>("ids");
    QTest::addColumn<int>("haveMore");
    const qint64 newest = 9223372036854775807;
    QTest::newRow("newest three") << newest << -3 << 3 << qint64(0) << QList<int>{8, 9, 10} << 1;
    QTest::newRow("around an anchor")
        << qint64(5) << -2 << 4 << qint64(0) << QList<int>{3, 4, 5, 6} << 1;
    QTest::newRow("forward from an anchor")
        << qint64(8) << 0 << 5 << qint64(0) << QList<int>{8, 9, 10} << 1;
    QTest::newRow("from the first") << qint64(1) << 0 << 2 << qint64(0) << QList<int>{1, 2} << 0;
    QTest::newRow("before the first") << qint64(1) << -5 << 3 << qint64(0) << QList<int>{} << 0;
    QTest::newRow("horizon hides older")
        << newest << -20 << 20 << qint64(7) << QList<int>{7, 8, 9, 10} << 0;
    QTest::newRow("nothing asked") << qint64(3) << 0 << 0 << qint64(0) << QList<int>{} << 1;
}

void TestMessageService::historyWindow() {
    QFETCH(qint64, from);
    QFETCH(int, offset);
    QFETCH(int, count);
    QFETCH(qint64, horizon);
    QFETCH(QList<int>, ids);
    QFETCH(int, haveMore);
    const qint64 chat = 100;
    if (service_.store().chatMessages(chat).isEmpty()) {
        service_.addChat(chat, {"alice"});
        for (int i = 1; i <= 10; ++i) {
            const Answer posted = post(
                "/chat_message_v2", R"({"__data_version__":1,"chatId":100,"senderMessageId":)" +
                                        QByteArray::number(i) + R"(,"data":"m","fileList":null})");
            QCOMPARE(posted.status, 200);
            QCOMPARE(numberAt(posted.body, {"messageId"}), qint64(i));
        }
    }
    const Answer answer =
        send("GET", "/chat_messages_by_offset/100/" + QByteArray::number(from) + '/' +
                        QByteArray::number(count) + '/' + QByteArray::number(offset) + '/' +
                        QByteArray::number(horizon));
    QCOMPARE(answer.status, 200);
    QCOMPARE(numberAt(answer.body, {"serializedMessages", "count"}), qint64(ids.size()));
    for (int i = 0; i < ids.size(); ++i) {
        QCOMPARE(numberAt(answer.body, {"serializedMessages", QByteArray::number(i), "messageId"}),
                 qint64(ids.at(i)));
    }
    QCOMPARE(numberAt(answer.body, {"haveMore"}), qint64(haveMore));
}

void TestMessageService::serviceMessageIds() {
    const QByteArray body =
        R"({"__data_version__":2,"chatId":1,"senderMessageId":0,"encrypted":false,)"
        R"("message":"m","serviceData":"m","silent":false,"fileList":null,)"
        R"("mentionList":{"count":0}})";
    QList<MessageStore::ServiceMessageId> ids;
    for (int i = 0; i < 3; ++i) {
        const Answer answer = post("/chat_service_message", body);
        QCOMPARE(answer.status, 200);
        rapidjson::Document document;
        document.Parse(answer.body.constData(), static_cast<size_t>(answer.body.size()));
        MessageStore::ServiceMessageId id;
        id.t = document["serviceMessageId"]["t"].GetUint64();
        id.c = document["serviceMessageId"]["c"].GetUint64();
        ids.append(id);
    }
    const QRegularExpression form(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-1[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    for (int i = 0; i < ids.size(); ++i) {
        const QByteArray text = MessageStore::serviceMessageIdText(ids.at(i));
        QVERIFY2(form.match(QString::fromLatin1(text)).hasMatch(), text.constData());
        if (i > 0) {
            QVERIFY(ids.at(i - 1) < ids.at(i));
            QVERIFY(MessageStore::serviceMessageIdText(ids.at(i - 1)) < text);
        }
    }
    // The leading group is the time in seconds.
    const qint64 seconds = QDateTime::currentSecsSinceEpoch();
    QVERIFY(qAbs(qint64(ids.first().t & 0xFFFFFFFFu) - seconds) < 60);
    QCOMPARE(service_.store().serviceMessages(1).size(), 3);
}

void TestMessageService::requestLog() {
    const QByteArray path = R"(/chat_service_messages/{"count":0}/0)";
    QCOMPARE(send("GET", path).status, 200);
    QCOMPARE(
        post("/amplitude_statistics_event", R"({"__data_version__":1,"jsonString":"x"})").status,
        200);
    const QList<MessageService::LoggedRequest> log = service_.requestLog();
    QCOMPARE(log.size(), 2);
    QCOMPARE(log.at(0).method, QByteArray("GET"));
    QCOMPARE(log.at(0).rawPath, QUrl(QString::fromLatin1(baseUrl_ + path), QUrl::TolerantMode)
                                    .toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority));
    QVERIFY(log.at(0).rawPath.contains("%7B"));
    QCOMPARE(log.at(0).header("X-SMAPI-TOKEN"), token_);
    QVERIFY(log.at(0).body.isEmpty());
    QCOMPARE(log.at(1).method, QByteArray("POST"));
    QCOMPARE(log.at(1).body, QByteArray(R"({"__data_version__":1,"jsonString":"x"})"));
    QCOMPARE(log.at(1).header("content-type"), QByteArray("application/json+stream"));
    service_.clearRequestLog();
    QVERIFY(service_.requestLog().isEmpty());
}

void TestMessageService::knobs_data() {
    QTest::addColumn<Knobs>("knobs");
    QTest::addColumn<int>("status");
    QTest::addColumn<QNetworkReply::NetworkError>("error");
    QTest::addColumn<bool>("contentLength");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<int>("bodySize");

    const int full = 67;  // the analytics reply below
    Knobs none;
    QTest::newRow("plain") << none << 200 << QNetworkReply::NoError << true
                           << QByteArray("application/json+stream") << full;
    Knobs status;
    status.status = 503;
    QTest::newRow("status") << status << 503 << QNetworkReply::ServiceUnavailableError << true
                            << QByteArray("application/json+stream") << full;
    Knobs withLength;
    withLength.dripMs = 300;
    QTest::newRow("drip with length") << withLength << 200 << QNetworkReply::NoError << true
                                      << QByteArray("application/json+stream") << full;
    Knobs chunked = withLength;
    chunked.dripWithLength = false;
    QTest::newRow("drip chunked") << chunked << 200 << QNetworkReply::NoError << false
                                  << QByteArray("application/json+stream") << full;
    Knobs closed;
    closed.closeAfterBytes = 10;
    QTest::newRow("closed after 10 bytes") << closed << 200 << QNetworkReply::RemoteHostClosedError
                                           << true << QByteArray("application/json+stream") << 10;
    Knobs type;
    type.replaceContentType = true;
    type.contentType = "text/plain";
    QTest::newRow("content type") << type << 200 << QNetworkReply::NoError << true
                                  << QByteArray("text/plain") << full;
    Knobs body;
    body.replaceBody = true;
    body.body = "nonsense";
    QTest::newRow("body") << body << 200 << QNetworkReply::NoError << true
                          << QByteArray("application/json+stream") << 8;
}

void TestMessageService::knobs() {
    QFETCH(Knobs, knobs);
    QFETCH(int, status);
    QFETCH(QNetworkReply::NetworkError, error);
    QFETCH(bool, contentLength);
    QFETCH(QByteArray, contentType);
    QFETCH(int, bodySize);
    service_.setKnobs("/amplitude_statistics_event", knobs);
    const int before = service_.store().analyticsEvents().size();
    const Answer answer =
        post("/amplitude_statistics_event", R"({"__data_version__":1,"jsonString":"k"})");
    QCOMPARE(answer.status, status);
    QCOMPARE(answer.error, error);
    QCOMPARE(answer.hasContentLength, contentLength);
    QCOMPARE(answer.contentType, contentType);
    QCOMPARE(answer.body.size(), bodySize);
    // The request itself is handled whatever the answer looks like.
    QCOMPARE(service_.store().analyticsEvents().size(), before + 1);
    // Other endpoints answer normally.
    QCOMPARE(send("GET", R"(/chat_service_messages/{"count":0}/0)").status, 200);
}

// Turned away: the status with its headers and no body, nothing handled, and only for the
// requests the knobs were given for.
void TestMessageService::turnedAwayForSomeRequests() {
    Knobs busy;
    busy.status = 429;
    busy.turnedAway = true;
    busy.headers.append(qMakePair(QByteArray("Retry-After"), QByteArray("7")));
    busy.times = 2;
    service_.setKnobs("/amplitude_statistics_event", busy);
    const int before = service_.store().analyticsEvents().size();
    for (int i = 0; i < 2; ++i) {
        const Answer answer =
            post("/amplitude_statistics_event", R"({"__data_version__":1,"jsonString":"t"})");
        QCOMPARE(answer.status, 429);
        QCOMPARE(answer.retryAfter, QByteArray("7"));
        QVERIFY(answer.body.isEmpty());
    }
    QCOMPARE(service_.store().analyticsEvents().size(), before);
    const Answer answer =
        post("/amplitude_statistics_event", R"({"__data_version__":1,"jsonString":"t"})");
    QCOMPARE(answer.status, 200);
    QVERIFY(answer.retryAfter.isEmpty());
    QCOMPARE(service_.store().analyticsEvents().size(), before + 1);
}

void TestMessageService::changedCertificates() {
    Knobs knobs;
    knobs.answerCertificates = true;
    knobs.certificates = {"cert one", QByteArray("cert\x00two", 8)};
    service_.setKnobs("/encrypted_chat_message_v2", knobs);
    const QByteArray message =
        R"({"__data_version__":3,"chatId":5,"senderMessageId":21,"encryptedData":"e",)"
        R"("certificateListHash":1,"encryptHeader":null,"fileList":null,)"
        R"("editMessageId":null,"mentionList":{"count":0}})";
    const int before = service_.store().chatMessages(5).size();
    const Answer answer = post("/encrypted_chat_message_v2", message);
    QCOMPARE(answer.status, 200);
    QCOMPARE(keysOf(answer.body), (Names{"__data_version__", "result", "senderMessageId",
                                         "messageId", "certificates", "created"}));
    QCOMPARE(numberAt(answer.body, {"senderMessageId"}), 21);
    QVERIFY(answer.body.contains(R"("messageId":null)"));
    QCOMPARE(numberAt(answer.body, {"certificates", "count"}), 2);
    rapidjson::Document document;
    document.Parse(answer.body.constData(), static_cast<size_t>(answer.body.size()));
    const rapidjson::Value& second = document["certificates"]["1"];
    QCOMPARE(QByteArray(second.GetString(), int(second.GetStringLength())),
             knobs.certificates.at(1));
    QCOMPARE(service_.store().chatMessages(5).size(), before);

    // Access and form are checked first.
    QCOMPARE(post("/encrypted_chat_message_v2",
                  QByteArray(message).replace("\"chatId\":5", "\"chatId\":2"))
                 .status,
             403);
    QCOMPARE(post("/encrypted_chat_message_v2", message.left(30)).status, 400);
}

void TestMessageService::stall() {
    Knobs stall;
    stall.stallMs = 600;
    service_.setKnobs("/encrypted_header", stall);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(send("GET", "/encrypted_header/1/00").status, 404);
    QVERIFY(clock.elapsed() >= 600);

    // Stopping ends a stalled answer at once.
    MessageService other;
    QVERIFY(other.start());
    stall.stallMs = 60000;
    other.setKnobs("/amplitude_statistics_event", stall);
    QNetworkRequest request(
        QUrl(QString::fromLatin1(other.baseUrl() + "/amplitude_statistics_event")));
    QNetworkReply* reply = network_.get(request);
    QTRY_COMPARE(other.requestLog().size(), 1);
    clock.restart();
    other.stop();
    QVERIFY(clock.elapsed() < 10000);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    QVERIFY(reply->isFinished() || finished.wait());
    reply->deleteLater();
}

void TestMessageService::blobs() {
    QCOMPARE(send("PUT", "/blob/0123", "abc", QByteArray(), "application/octet-stream").status,
             404);
    const QByteArray content("12345");
    nuvaro::standin::WireWriter prepare;
    prepare.beginObject();
    prepare.uint32("__data_version__", 1);
    prepare.bytes("hash", QCryptographicHash::hash(content, QCryptographicHash::Sha256));
    prepare.bytes("hashType", "sha256");
    prepare.bytes("contentType", "");
    prepare.int64("size", content.size());
    prepare.endObject();
    const Answer prepared = post("/prepare_file_upload", prepare.text());
    QCOMPARE(prepared.status, 200);
    rapidjson::Document document;
    document.Parse(prepared.body.constData(), static_cast<size_t>(prepared.body.size()));
    const QByteArray url = document["uploadUrl"].GetString();
    QVERIFY(url.startsWith(baseUrl_ + "/blob/"));
    QCOMPARE(QByteArray(document["httpHeaders"]["0"]["name"].GetString()),
             QByteArray("Content-Type"));
    const QByteArray path = url.mid(baseUrl_.size());
    const QByteArray fileId = path.mid(6);
    const QString stored = service_.store().blobPath(fileId);
    QVERIFY(!stored.isEmpty());
    QVERIFY(service_.store().blobPath("0123").isEmpty());

    QCOMPARE(send("GET", path, {}, QByteArray()).status, 404);
    QCOMPARE(send("PUT", path, "1234", QByteArray(), "application/octet-stream").status, 400);
    QCOMPARE(send("PUT", path, "123456", QByteArray(), "application/octet-stream").status, 413);
    // The right size with other bytes than the prepared hash.
    QCOMPARE(send("PUT", path, "12346", QByteArray(), "application/octet-stream").status, 400);
    QVERIFY(!QFile::exists(stored));
    QCOMPARE(send("PUT", path, content, QByteArray(), "application/octet-stream").status, 200);
    QFile onDisk(stored);
    QVERIFY(onDisk.open(QIODevice::ReadOnly));
    QCOMPARE(onDisk.readAll(), content);
    const Answer download = send("GET", path, {}, QByteArray());
    QCOMPARE(download.status, 200);
    QCOMPARE(download.body, content);
    QCOMPARE(download.contentType, QByteArray("application/octet-stream"));

    // Cut off mid-body: no answer, and what the id held before stays.
    Knobs cut;
    cut.closeAfterRequestBytes = 2;
    service_.setKnobs("/blob", cut);
    const Answer closed = send("PUT", path, "54321", QByteArray(), "application/octet-stream");
    QCOMPARE(closed.status, 0);
    QCOMPARE(closed.error, QNetworkReply::RemoteHostClosedError);
    service_.clearKnobs();
    QCOMPARE(send("GET", path, {}, QByteArray()).body, content);

    Answer tooLarge =
        post("/prepare_file_upload", R"({"__data_version__":1,"hash":"ab","hashType":"sha256",)"
                                     R"("contentType":"","size":4294967296})");
    QCOMPARE(tooLarge.status, 413);
}

// A block file is as large as its file, beyond what any other request may carry (those stay
// refused: oversizedBodiesRefusedUnread).
void TestMessageService::blobBeyondTheRequestCap() {
    QByteArray content(int(nuvaro::standin::kMaxRequestBodyBytes) + 3 * 1024 * 1024,
                       Qt::Uninitialized);
    for (int i = 0; i < content.size(); ++i) content[i] = char(i * 31 + (i >> 16));
    nuvaro::standin::WireWriter prepare;
    prepare.beginObject();
    prepare.uint32("__data_version__", 1);
    prepare.bytes("hash", QCryptographicHash::hash(content, QCryptographicHash::Sha256));
    prepare.bytes("hashType", "sha256");
    prepare.bytes("contentType", "");
    prepare.int64("size", content.size());
    prepare.endObject();
    const Answer prepared = post("/prepare_file_upload", prepare.text());
    QCOMPARE(prepared.status, 200);
    rapidjson::Document document;
    document.Parse(prepared.body.constData(), static_cast<size_t>(prepared.body.size()));
    const QByteArray path = QByteArray(document["uploadUrl"].GetString()).mid(baseUrl_.size());
    QCOMPARE(send("PUT", path, content, QByteArray(), "application/octet-stream").status, 200);
    const Answer download = send("GET", path, {}, QByteArray());
    QCOMPARE(download.status, 200);
    QVERIFY(download.body == content);
}

void TestMessageService::blobsFolder() {
    // A folder of one's own, as the stand-in program keeps under its data folder. Nothing goes
    // to the temporary folder then: tests kill the stand-in, which cleans up nothing.
    QTemporaryDir data;
    QTemporaryDir temporaries;
    const bool hadTmpdir = qEnvironmentVariableIsSet("TMPDIR");
    const QByteArray tmpdir = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(temporaries.path()));
    const auto restore = qScopeGuard([&] {
        if (hadTmpdir)
            qputenv("TMPDIR", tmpdir);
        else
            qunsetenv("TMPDIR");
    });
    MessageService service;
    const QString folder = data.filePath(QStringLiteral("blobs"));
    QVERIFY(service.store().setBlobDirectory(folder));
    QVERIFY(service.start());
    nuvaro::standin::WireWriter prepare;
    prepare.beginObject();
    prepare.uint32("__data_version__", 1);
    prepare.bytes("hash", "");
    prepare.bytes("hashType", "");
    prepare.bytes("contentType", "");
    prepare.int64("size", 3);
    prepare.endObject();
    const MessageStore::Answer prepared =
        service.store().postPrepareFileUpload("alice", prepare.text(), service.baseUrl());
    QCOMPARE(prepared.status, 200);
    rapidjson::Document document;
    document.Parse(prepared.body.constData(), static_cast<size_t>(prepared.body.size()));
    const QByteArray fileId = document["fileId"].GetString();
    QCOMPARE(send("PUT", "/blob/" + fileId, "abc", QByteArray(), "application/octet-stream",
                  service.baseUrl())
                 .status,
             200);
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{QString::fromLatin1(fileId)});
    MessageStore::PreparedFile file;
    QVERIFY(service.store().preparedFile(fileId, &file));
    QVERIFY(file.uploaded);
    QCOMPARE(file.content, QByteArray("abc"));
    QCOMPARE(QDir(temporaries.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList());
}

void TestMessageService::tls() {
    TestCertificateAuthority authority;
    const TestCertificateAuthority::Issued issued = authority.issueLoopbackServer();
    MessageService secure;
    QVERIFY(!secure.startTls("not a certificate", issued.privateKeyPem));
    QVERIFY(secure.startTls(issued.certificatePem, issued.privateKeyPem));
    QVERIFY(secure.baseUrl().startsWith("https://127.0.0.1:"));
    const QByteArray token = secure.mintToken("carol");
    secure.addChat(1, {"carol"});

    ssl_.setCaCertificates(QSslCertificate::fromData(authority.certificatePem()));
    const Answer answer = send("GET", "/chat_messages_by_offset/1/1/1/0/0", {}, token,
                               "application/json+stream", secure.baseUrl());
    ssl_ = QSslConfiguration::defaultConfiguration();
    QCOMPARE(answer.error, QNetworkReply::NoError);
    QCOMPARE(answer.status, 200);
    QCOMPARE(secure.requestLog().size(), 1);
}

void TestMessageService::robustRequestReaders() {
    // Straight into the state, without HTTP: every cut of each body and a few thousand seeded
    // mutations are answered with a status, never a crash.
    MessageStore store;
    store.addChat(1, {"alice"});
    const QByteArray files =
        R"("fileList":{"count":2,"0":{"__data_version__":1,"fileId":"f","url":"u","size":1,)"
        R"("metaData":{"count":1,"0":{"key":"k","mimeType":"m","value":"v"}}},"1":)"
        R"({"__data_version__":1,"fileId":"g","url":"v","size":2,"metaData":{"count":0}}})";
    using Post = std::function<MessageStore::Answer(const QByteArray&)>;
    const QList<QPair<Post, QByteArray>> posts{
        {[&](const QByteArray& b) { return store.postChatMessage("alice", b); },
         R"({"__data_version__":3,"chatId":1,"senderMessageId":1,"data":"x",)" + files +
             R"(,"editMessageId":1,"mentionList":{"count":2,"0":"a","1":"b"}})"},
        {[&](const QByteArray& b) { return store.postEncryptedChatMessage("alice", b); },
         R"({"__data_version__":3,"chatId":1,"senderMessageId":1,"encryptedData":"e",)"
         R"("certificateListHash":5,"encryptHeader":{"__data_version__":1,"hash":"h",)"
         R"("data":"d"},)" +
             files + R"(,"editMessageId":null,"mentionList":{"count":0}})"},
        {[&](const QByteArray& b) { return store.postChatServiceMessage("alice", b); },
         R"({"__data_version__":2,"chatId":1,"senderMessageId":0,"encrypted":false,)"
         R"("message":"m","serviceData":"m","silent":true,)" +
             files + R"(,"mentionList":{"count":1,"0":"a"}})"},
        {[&](const QByteArray& b) { return store.postPrepareFileUpload("alice", b, "http://h"); },
         R"({"__data_version__":1,"hash":"ab","hashType":"sha256","contentType":"","size":5})"},
        {[&](const QByteArray& b) { return store.postAmplitudeStatisticsEvent("alice", b); },
         R"({"__data_version__":1,"jsonString":"{}"})"},
        {[&](const QByteArray& b) {
             return store.getChatServiceMessages("alice", {b, "0"});
         },
         R"({"count":2,"0":{"__data_version__":1,"chatId":1,"fromMessageId":{"t":1,"c":2}},)"
         R"("1":{"__data_version__":1,"chatId":9,"fromMessageId":{"t":1,"c":2}}})"},
        {[&](const QByteArray& b) { return store.getChatMessagesByOffset("alice", b.split('/')); },
         "1/9223372036854775807/20/-20/0"},
        {[&](const QByteArray& b) { return store.getEncryptHeader("alice", b.split('/')); },
         "1/68"},
    };
    const QList<int> statuses{200, 400, 403, 404, 413};
    QRandomGenerator random(0x57A9D1u);
    for (const auto& post : posts) {
        QCOMPARE(post.first(post.second).status == 400, false);
        for (int length = 0; length < post.second.size(); ++length) {
            QVERIFY(statuses.contains(post.first(post.second.left(length)).status));
        }
        for (int i = 0; i < 2000; ++i) {
            QByteArray bytes = post.second;
            for (int c = 1 + int(random.bounded(3)); c > 0 && !bytes.isEmpty(); --c) {
                const int at = int(random.bounded(bytes.size()));
                switch (random.bounded(3)) {
                    case 0:
                        bytes[at] = char(random.bounded(256));
                        break;
                    case 1:
                        bytes.remove(at, 1 + int(random.bounded(6)));
                        break;
                    default:
                        bytes.insert(at, "{}[]\":,0-9"[random.bounded(10)]);
                        break;
                }
            }
            const int status = post.first(bytes).status;
            QVERIFY2(statuses.contains(status), bytes.constData());
        }
    }
}

void TestMessageService::deepNestingRefused() {
    const QByteArray deep(1000000, '[');
    QCOMPARE(post("/chat_message_v2", deep).status, 400);
    QCOMPARE(post("/chat_service_message", "{\"a\":" + QByteArray(100000, '{')).status, 400);
    QCOMPARE(send("GET", "/chat_service_messages/" + QByteArray(1000, '[').toPercentEncoding() +
                             "/0")
                 .status,
             400);
    // Nesting a record legitimately has still reads; the service serves on.
    QCOMPARE(
        post("/amplitude_statistics_event", R"({"__data_version__":1,"jsonString":"x"})").status,
        200);
}

void TestMessageService::oversizedBodiesRefusedUnread_data() {
    QTest::addColumn<bool>("chunked");
    QTest::newRow("announced length") << false;
    QTest::newRow("chunked") << true;
}

void TestMessageService::oversizedBodiesRefusedUnread() {
    QFETCH(bool, chunked);
    constexpr qint64 kBodyBytes = 100 * 1000 * 1000;
    ResidentPeak peak;
    QVERIFY(peak.start());

    // No token: the body would be refused anyway, but only after it was read.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, service_.port());
    QVERIFY(socket.waitForConnected(10000));
    socket.write("POST /chat_message_v2 HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                 "Content-Type: application/json+stream\r\n");
    socket.write(chunked ? QByteArray("Transfer-Encoding: chunked\r\n\r\n")
                         : "Content-Length: " + QByteArray::number(kBodyBytes) + "\r\n\r\n");
    QByteArray answer;
    if (!chunked) {
        // Refused on its announced length, before a byte of it is sent.
        QVERIFY(socket.waitForReadyRead(10000));
        answer = socket.readAll();
    }
    const QByteArray piece(1024 * 1024, 'x');
    const QByteArray chunk = QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
    qint64 sent = 0;
    while (sent < kBodyBytes && socket.state() == QAbstractSocket::ConnectedState) {
        socket.write(chunked ? chunk : piece);
        while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(2000)) {
        }
        if (socket.bytesToWrite() > 0) {
            break;
        }
        sent += piece.size();
        answer += socket.readAll();
    }
    answer += socket.readAll();
    // The service stops reading and ends the connection well before the body's end.
    QVERIFY2(sent < kBodyBytes, QByteArray::number(sent).constData());
    if (!chunked || !answer.isEmpty()) {
        QVERIFY2(answer.startsWith("HTTP/1.1 413"), answer.left(100).constData());
    }
    QVERIFY2(peak.growthKiB() < ResidentPeak::allowanceKiB(64 * 1024),
             qPrintable(QString::number(peak.growthKiB())));
    // Nothing of it is kept.
    for (const MessageService::LoggedRequest& entry : service_.requestLog()) {
        QVERIFY(entry.body.size() <= 256 * 1024);
    }
    QCOMPARE(
        post("/amplitude_statistics_event", R"({"__data_version__":1,"jsonString":"x"})").status,
        200);
}

void TestMessageService::idleConnectionsHoldUpNoOne() {
    const QByteArray path = R"(/chat_service_messages/{"count":0}/0)";
    {
        // More connections holding a serving thread than the server's default pool has threads:
        // with that pool, the request would wait for as long as they hold on.
        SlowClients slow(service_.port(), 16);
        QVERIFY(slow.allConnected());
        QCOMPARE(send("GET", path).status, 200);
    }
    // A connection that never sends a request is dropped.
    QTcpSocket idle;
    idle.connectToHost(QHostAddress::LocalHost, service_.port());
    QVERIFY(idle.waitForConnected(10000));
    QTRY_COMPARE_WITH_TIMEOUT(idle.state(), QAbstractSocket::UnconnectedState, 15000);
    QCOMPARE(send("GET", path).status, 200);
}

QTEST_GUILESS_MAIN(TestMessageService)
#include "tst_messageservice.moc"
