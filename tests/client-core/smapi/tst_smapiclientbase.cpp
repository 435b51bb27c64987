/*
 * Checks how the client sends requests and reports their end: ids, headers, choice of host, error
 * mapping, timeouts, cancelling, TLS and socket options. Most tests set a knob that makes the
 * service misbehave on one path, send a request there and read the response signal, which holds
 * the id, the error and the reply record. init clears the knobs and the log and makes a new
 * client, so ids start from 1 in each test. Tests that need TLS or a port of their own start a
 * second service and take a token from it, since each service issues its own.
 */
#include <QBuffer>
#include <QElapsedTimer>
#include <QSslCertificate>
#include <QtTest>
#include <memory>

#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "smapi/smapiclient.h"
#include "standin/messageservice/messageservice.h"
#include "testcertificateauthority.h"

// The request engine against the message service stand-in on 127.0.0.1.

using namespace Messenger;
using Messenger::smapi::client::SMAPIClient;
using Messenger::smapi::client::SMAPIClientError;
using nuvaro::standin::MessageService;
using Knobs = MessageService::Knobs;
using Reply = QList<QVariant>;

// Both types are used as columns of test tables, which needs them known to QVariant.
Q_DECLARE_METATYPE(Messenger::DataSerializer::Type)
Q_DECLARE_METATYPE(MessageService::Knobs)

namespace {

// A complete reply to a header request. replyContentTypes sends it under various content types,
// and also cut short.
const QByteArray kHeaderBody =
    R"({"__data_version__":1,"result":{"category":0,"code":0,"string":""},"encryptHeader":"x"})";

// Gives the same record on each call, so a test can compare what arrived with a fresh one.
PostAmplitudeStatisticsEventData_v1 sampleEvent() {
    PostAmplitudeStatisticsEventData_v1 e;
    e.jsonString = R"({"event_type":"open"})";
    return e;
}

// TCP_NODELAY of each of this process's sockets connected to the port, in fd order.
QList<int> noDelayTowards(quint16 port) {
    QList<int> values;
    // Linux lists the process's open descriptors here by number. If the directory cannot be
    // opened, the loop does not run and the result is empty, which the caller must tell apart from
    // a good one.
    DIR* fds = opendir("/proc/self/fd");
    while (dirent* entry = fds ? readdir(fds) : nullptr) {
        bool ok = false;
        const int fd = QByteArray(entry->d_name).toInt(&ok);
        sockaddr_in peer{};
        socklen_t length = sizeof(peer);
        // The entries "." and ".." are no numbers, and getpeername fails on files and on sockets
        // without a peer. A service's accepted socket has the client's port as its peer, so only
        // the client's end matches.
        if (!ok || getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
            peer.sin_family != AF_INET || ntohs(peer.sin_port) != port) {
            continue;
        }
        // Stays -1 if the option cannot be read, so such a socket does not count as having it on.
        int value = -1;
        // getpeername has overwritten length, and getsockopt needs the size of its own buffer on
        // entry.
        length = sizeof(value);
        getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &value, &length);
        values << value;
    }
    if (fds) closedir(fds);
    return values;
}

Error errorOf(const Reply& arguments) {
    return arguments.at(1).value<Error>();
}

}  // namespace

class TestSmapiClientBase : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void requestIds();
    void requestHeaders_data();
    void requestHeaders();
    void firstHostOnly();
    void rawCommands();
    void httpStatuses_data();
    void httpStatuses();
    void replyContentTypes_data();
    void replyContentTypes();
    void deserializeFailureLogsOnlySize();
    void brokenTransfers_data();
    void brokenTransfers();
    void cancel();
    void uploadProgress();
    void destroyedWithRequestsInFlight();
    void tlsErrorsFail();
    void sessionTickets();
    void connectionsWithoutNagle_data();
    void connectionsWithoutNagle();

private:
    // Makes a client with the token of service_ and the JSON stream format. An empty host leaves
    // it without any; for another service the caller must replace the token.
    std::unique_ptr<SMAPIClient> newClient(const QByteArray& host);

    // Started once and shared by the tests. It is declared before client_, so it is also destroyed
    // after it.
    MessageService service_;
    QByteArray token_;
    std::unique_ptr<SMAPIClient> client_;
};

void TestSmapiClientBase::initTestCase() {
    QVERIFY(service_.start());
    token_ = service_.mintToken("alice");
    service_.addChat(1, {"alice"});
}

std::unique_ptr<SMAPIClient> TestSmapiClientBase::newClient(const QByteArray& host) {
    auto client = std::make_unique<SMAPIClient>();
    if (!host.isEmpty()) {
        client->setHosts({host});
    }
    client->setAccessToken(token_);
    client->setSerializerType(DataSerializer::JsonStream);
    return client;
}

void TestSmapiClientBase::init() {
    service_.clearKnobs();
    service_.clearRequestLog();
    client_ = newClient(service_.baseUrl());
}

void TestSmapiClientBase::cleanup() {
    client_.reset();
}

// Ids count up from 1 over all operations of one client, and a call that sends nothing returns 0
// without using one.
void TestSmapiClientBase::requestIds() {
    auto client = newClient(QByteArray());
    QSignalSpy headers(client.get(), &SMAPIClient::getEncryptHeaderResponse);
    // No host is set yet, so there is nowhere to send to.
    QCOMPARE(client->getEncryptHeader(1, "h"), 0);
    // A record that cannot be written is not sent and uses no id.
    PostChatMessageData_v3 tooLong;
    // Runs from 0 to 65535, which makes 65536 entries, one more than a 16-bit count can hold.
    for (int i = 0; i <= 65535; ++i) {
        tooLong.mentionList->append(QByteArray());
    }
    // The host is set before the post so that only the record can be the cause of its refusal.
    client->setHosts({service_.baseUrl()});
    QCOMPARE(client->postChatMessage(tooLong), 0);

    // The stand-in has no such header: a 404 still took its id.
    QCOMPARE(client->getEncryptHeader(1, "h"), 1);
    QCOMPARE(client->getEncryptHeader(1, "h"), 2);
    QCOMPARE(client->postAmplitudeStatisticsEvent(sampleEvent()), 3);
    QTRY_COMPARE(headers.count(), 2);
    // Two connections answer in either order: each id once.
    QSet<qlonglong> ids{headers.at(0).at(0).toLongLong(), headers.at(1).at(0).toLongLong()};
    QCOMPARE(ids, (QSet<qlonglong>{1, 2}));
    // A third signal would mean that one of the refused calls was reported after all.
    QVERIFY(!headers.wait(100));
    // Two header requests and one event arrived; neither refused call did.
    QTRY_COMPARE(service_.requestLog().size(), 3);
}

void TestSmapiClientBase::requestHeaders_data() {
    QTest::addColumn<DataSerializer::Type>("type");
    QTest::addColumn<QByteArray>("mime");
    QTest::newRow("json stream") << DataSerializer::JsonStream
                                 << QByteArray("application/json+stream");
    QTest::newRow("json") << DataSerializer::Json << QByteArray("application/json");
    QTest::newRow("binary") << DataSerializer::QDataStream
                            << QByteArray("application/vnd-binary-stream");
}

// Sends a GET and a POST in each format and checks the headers the service saw, then reads the
// posted body back in that format.
void TestSmapiClientBase::requestHeaders() {
    QFETCH(DataSerializer::Type, type);
    QFETCH(QByteArray, mime);
    client_->setSerializerType(type);
    QSignalSpy gets(client_.get(), &SMAPIClient::getEncryptHeaderResponse);
    QSignalSpy posts(client_.get(), &SMAPIClient::postAmplitudeStatisticsEventResponse);
    QVERIFY(client_->getEncryptHeader(1, "h") > 0);
    QVERIFY(client_->postAmplitudeStatisticsEvent(sampleEvent()) > 0);
    QTRY_COMPARE(gets.count() + posts.count(), 2);

    const QList<MessageService::LoggedRequest> log = service_.requestLog();
    QCOMPARE(log.size(), 2);
    // The two requests may be logged in either order, so they are told apart by method.
    const MessageService::LoggedRequest& get = log.at(0).method == "GET" ? log.at(0) : log.at(1);
    const MessageService::LoggedRequest& post = log.at(0).method == "GET" ? log.at(1) : log.at(0);
    QCOMPARE(get.method, QByteArray("GET"));
    // The hash "h" is the byte 68 in hex.
    QCOMPARE(get.rawPath, QByteArray("/encrypted_header/1/68"));
    QCOMPARE(get.header("Accept"), mime);
    QCOMPARE(get.header("x-smapi-version"), QByteArray("1"));
    QCOMPARE(get.header("x-smapi-token"), token_);
    // A GET has no body, so neither header may describe one.
    QVERIFY(!get.hasHeader("Content-Type"));
    QVERIFY(!get.hasHeader("Content-Length"));

    QCOMPARE(post.method, QByteArray("POST"));
    QCOMPARE(post.rawPath, QByteArray("/amplitude_statistics_event"));
    QCOMPARE(post.header("Accept"), mime);
    QCOMPARE(post.header("Content-Type"), mime);
    QCOMPARE(post.header("Content-Length"), QByteArray::number(post.body.size()));
    QCOMPARE(post.header("x-smapi-version"), QByteArray("1"));
    QCOMPARE(post.header("x-smapi-token"), token_);
    PostAmplitudeStatisticsEventData_v1 sent;
    // Reading with the deserializer of the same type shows that the body really is in the format
    // its Content-Type names.
    std::unique_ptr<DataDeserializer> reader(DataDeserializer::create(type));
    reader->initialize(reinterpret_cast<const unsigned char*>(post.body.constData()),
                       static_cast<unsigned long>(post.body.size()));
    QVERIFY(sent.deserialize(reader.get(), nullptr));
    QCOMPARE(sent.jsonString.value, sampleEvent().jsonString.value);
}

// Later hosts in the list are no fallback: requests go to the first one, even after it has failed.
void TestSmapiClientBase::firstHostOnly() {
    // Port 1 on the loopback refuses connections.
    client_->setHosts({"http://127.0.0.1:1", service_.baseUrl()});
    QSignalSpy posts(client_.get(), &SMAPIClient::postAmplitudeStatisticsEventResponse);
    // The second round shows that a failure does not make the client move on to the working host.
    for (int i = 0; i < 2; ++i) {
        QVERIFY(client_->postAmplitudeStatisticsEvent(sampleEvent()) > 0);
        QVERIFY(posts.wait());
        // takeFirst empties the spy, so the next reply is again the first entry.
        QVERIFY(errorOf(posts.takeFirst()) == SMAPIClientError::NetworkError);
    }
    QVERIFY(service_.requestLog().isEmpty());

    // The same two hosts in the other order succeed, so the failures above came from the position
    // alone.
    client_->setHosts({service_.baseUrl(), "http://127.0.0.1:1"});
    QVERIFY(client_->postAmplitudeStatisticsEvent(sampleEvent()) > 0);
    QVERIFY(posts.wait());
    QVERIFY(errorOf(posts.takeFirst()) == CommonError::Success);
    QCOMPARE(service_.requestLog().size(), 1);
}

// Uses the calls below the typed operations, sendCommand and sendFile, with a callback in place of
// a signal.
void TestSmapiClientBase::rawCommands() {
    using Base = Messenger::smapi::client::SMAPIClientBase;
    struct Result {
        qint64 id = 0;
        Error error;
        // Starts with a value that neither reply below is expected to give, so a callback that did
        // not set it would be noticed.
        DataSerializer::Type type = DataSerializer::QDataStream;
        QByteArray body;
        int calls = 0;
    };
    // Shared with the callback, which is copied into the requests and so may outlive this function
    // if a check fails.
    auto result = std::make_shared<Result>();
    auto callback = [result](qint64 id, const Error& error, DataSerializer::Type type,
                             QIODevice* body) {
        result->id = id;
        result->error = error;
        result->type = type;
        // Marks a missing device, which the empty body expected from the PUT would otherwise hide.
        result->body = body ? body->readAll() : QByteArray("<null>");
        ++result->calls;
    };

    // 7 is no request method. The call returns 0, and the next request getting id 1 shows that no
    // id was used.
    QCOMPARE(
        client_->sendCommand("/amplitude_statistics_event", static_cast<Base::RequestMethod>(7),
                             DataSerializer::JsonStream, new Base::RequestInfo(callback)),
        0);

    // A PUT of a device, here to a block file the stand-in prepared.
    QSignalSpy prepared(client_.get(), &SMAPIClient::postPrepareFileUploadResponse);
    PostPrepareFileUploadData_v1 prepare;
    prepare.hash = "ab";
    // Must match the five bytes of "12345" that are put below.
    prepare.size = 5;
    QCOMPARE(client_->postPrepareFileUpload(prepare), 1);
    QVERIFY(prepared.wait());
    const QByteArray blobPath =
        "/blob/" + *prepared.at(0).at(2).value<PostPrepareFileUploadResponseData>().fileId.value;
    auto* info = new Base::RequestInfo(callback);
    auto* content = new QBuffer;
    content->setData("12345");
    content->open(QIODevice::ReadOnly);
    // The device goes along inside the request info, and it has to be open for reading before the
    // request is sent.
    info->device = content;
    QCOMPARE(
        client_->sendCommand(blobPath.constData(), Base::PUT, DataSerializer::JsonStream, info), 2);
    QTRY_COMPARE(result->calls, 1);
    QCOMPARE(result->id, 2);
    QVERIFY(result->error == CommonError::Success);
    // The reply to the PUT names no format the client knows, which the callback sees as -1,
    // outside the enumeration.
    QCOMPARE(int(result->type), -1);
    QVERIFY(result->body.isEmpty());
    nuvaro::standin::MessageStore::PreparedFile stored;
    // "/blob/" has six characters, so mid(6) leaves the file id, under which the store keeps the
    // content.
    QVERIFY(service_.store().preparedFile(blobPath.mid(6), &stored));
    QVERIFY(stored.uploaded);
    QCOMPARE(stored.content, QByteArray("12345"));

    // A device posted as it is, with its own content type and no Accept.
    auto* file = new QBuffer;
    file->setData(R"({"__data_version__":1,"jsonString":"raw"})");
    file->open(QIODevice::ReadOnly);
    QCOMPARE(
        client_->sendFile("/amplitude_statistics_event", "application/json", 0, file, callback), 3);
    QTRY_COMPARE(result->calls, 2);
    QVERIFY(result->error == CommonError::Success);
    QCOMPARE(result->type, DataSerializer::JsonStream);
    QVERIFY(result->body.startsWith(R"({"__data_version__":1,"result")"));
    const MessageService::LoggedRequest posted = service_.requestLog().last();
    QCOMPARE(posted.header("Content-Type"), QByteArray("application/json"));
    // The 41 bytes of the text set above, sent without being serialized again.
    QCOMPARE(posted.header("Content-Length"), QByteArray("41"));
    QVERIFY(!posted.hasHeader("Accept"));
    QCOMPARE(posted.header("x-smapi-token"), token_);
    QVERIFY(service_.store().analyticsEvents().contains("raw"));
}

void TestSmapiClientBase::httpStatuses_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("badToken");
    QTest::addColumn<Error>("expected");
    // 0 sets no status, so here the service's own token check answers with 401.
    QTest::newRow("unknown token") << 0 << true << Error(HttpError::Unauthorized);
    QTest::newRow("not found") << 404 << false << Error(HttpError::NotFound);
    QTest::newRow("forbidden") << 403 << false << Error(HttpError::Forbidden);
    QTest::newRow("authentication timeout")
        << 419 << false << Error(HttpError::AuthenticationTimeout);
    QTest::newRow("server error") << 500 << false << Error(HttpError::InternalServerError);
    // Built from the bare number, and expected to reach the caller as an error and not as the
    // reply of another address.
    QTest::newRow("redirect is not followed") << 302 << false << Error(Error::HTTPError, 302, "");
    // Not only 200 counts as success; with 201 the body is read as a record.
    QTest::newRow("created is success") << 201 << false << CommonError::Success;
}

void TestSmapiClientBase::httpStatuses() {
    QFETCH(int, status);
    QFETCH(bool, badToken);
    QFETCH(Error, expected);
    if (badToken) {
        client_->setAccessToken("not-issued-here");
    }
    Knobs knobs;
    knobs.status = status;
    // An error body that would read as a record, to show that a failure never reads it.
    knobs.replaceBody = true;
    knobs.body = R"({"__data_version__":1,"result":{"category":4,"code":7,"string":"body"}})";
    service_.setKnobs("/amplitude_statistics_event", knobs);

    QSignalSpy posts(client_.get(), &SMAPIClient::postAmplitudeStatisticsEventResponse);
    const qint64 id = client_->postAmplitudeStatisticsEvent(sampleEvent());
    QVERIFY(posts.wait());
    QCOMPARE(posts.at(0).at(0).toLongLong(), id);
    const Error error = errorOf(posts.at(0));
    QVERIFY2(error == expected, error.errorString().constData());
    QCOMPARE(error.category(), expected.category());
    const auto reply = posts.at(0).at(2).value<PostAmplitudeStatisticsEventDataResponse_v1>();
    if (expected == CommonError::Success) {
        // The 7 comes from the replaced body, so the record was read. The signal's error is still
        // Success, as it speaks of the request and not of the result inside.
        QCOMPARE(reply.result->code(), 7);
    } else {
        // The untouched result of a new record: had the body been read, it would hold category 4
        // and code 7.
        QVERIFY(reply.result.value == CommonError::Success);
        // A failed status does not carry the body along, unlike a SerializeError.
        QVERIFY(error.debugInformation().isEmpty());
    }
}

// The type must match as a whole, though not in case: a charset after it already makes the reply
// unreadable.
void TestSmapiClientBase::replyContentTypes_data() {
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("readable");
    QTest::newRow("json stream") << QByteArray("application/json+stream") << kHeaderBody << true;
    QTest::newRow("json stream in capitals")
        << QByteArray("APPLICATION/JSON+STREAM") << kHeaderBody << true;
    QTest::newRow("json") << QByteArray("application/json") << kHeaderBody << true;
    QTest::newRow("json with a charset")
        << QByteArray("application/json; charset=utf-8") << kHeaderBody << false;
    QTest::newRow("empty type") << QByteArray() << kHeaderBody << false;
    QTest::newRow("text") << QByteArray("text/plain") << kHeaderBody << false;
    // The first 30 characters end right after the key "result", before its colon.
    QTest::newRow("cut body") << QByteArray("application/json+stream") << kHeaderBody.left(30)
                              << false;
    QTest::newRow("empty body") << QByteArray("application/json+stream") << QByteArray() << false;
}

void TestSmapiClientBase::replyContentTypes() {
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(bool, readable);
    Knobs knobs;
    // The service has no header "h" and would answer 404, and then the body would not be looked
    // at.
    knobs.status = 200;
    knobs.replaceContentType = true;
    knobs.contentType = contentType;
    knobs.replaceBody = true;
    knobs.body = body;
    service_.setKnobs("/encrypted_header", knobs);

    QSignalSpy headers(client_.get(), &SMAPIClient::getEncryptHeaderResponse);
    QVERIFY(client_->getEncryptHeader(1, "h") > 0);
    QVERIFY(headers.wait());
    const Error error = errorOf(headers.at(0));
    const auto reply = headers.at(0).at(2).value<GetEncryptHeaderResponseData_v1>();
    if (readable) {
        QVERIFY2(error == CommonError::Success, error.errorString().constData());
        QCOMPARE(*reply.encryptHeader.value, QByteArray("x"));
    } else {
        QVERIFY2(error == CommonError::SerializeError, error.errorString().constData());
        // The body that could not be read is kept in the error, byte for byte, for whoever handles
        // it.
        QCOMPARE(error.debugInformation(), body);
    }
}

namespace {
// A global, as a Qt message handler is a plain function and cannot capture anything.
QStringList capturedLines;
void captureDebug(QtMsgType, const QMessageLogContext& context, const QString& text) {
    // Keeps the lines of one category and drops the others while installed. The category may be
    // null, so it is tested first.
    if (context.category && QByteArray(context.category) == "c.smapi.nt") {
        capturedLines.append(text);
    }
}
}  // namespace

// The error holds the whole body, as replyContentTypes shows, but the log line may give only its
// size, since replies can contain private text.
void TestSmapiClientBase::deserializeFailureLogsOnlySize() {
    // "result" is a string where the record expects an object, so reading fails although the JSON
    // is valid.
    const QByteArray secret = R"({"__data_version__":1,"result":"private words"})";
    Knobs knobs;
    knobs.replaceBody = true;
    knobs.body = secret;
    service_.setKnobs("/amplitude_statistics_event", knobs);
    QLoggingCategory::setFilterRules(QStringLiteral("c.smapi.nt.debug=true"));
    capturedLines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureDebug);
    QSignalSpy posts(client_.get(), &SMAPIClient::postAmplitudeStatisticsEventResponse);
    QVERIFY(client_->postAmplitudeStatisticsEvent(sampleEvent()) > 0);
    // The result is kept and checked after the old handler and rules are back, as a failing
    // QVERIFY would return before restoring them.
    const bool arrived = posts.wait();
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    QVERIFY(arrived);
    QVERIFY(errorOf(posts.at(0)) == CommonError::SerializeError);
    QCOMPARE(capturedLines.size(), 1);
    const QString line = capturedLines.first();
    // For this body of 47 bytes the line must end with "Response size: 47".
    QVERIFY2(line.contains(
                 QStringLiteral(
                     ": Unable to deserialize data. Endpoint: \"/amplitude_statistics_event\". "
                     "Error:Error: 0 [Common]:  . Response size: %1")
                     .arg(secret.size())),
             qPrintable(line));
    QVERIFY(!line.contains(QStringLiteral("private words")));
}

void TestSmapiClientBase::brokenTransfers_data() {
    QTest::addColumn<Knobs>("knobs");
    QTest::addColumn<int>("timeout");
    QTest::addColumn<bool>("succeeds");
    // Each row stores a copy of the knobs, so the same variable can be changed and used again for
    // the next row.
    Knobs closed;
    closed.closeAfterBytes = 10;
    QTest::newRow("closed inside the body") << closed << 10000 << false;
    closed.closeAfterBytes = 0;
    QTest::newRow("closed before the body") << closed << 10000 << false;
    // Nothing arrives for 3000 ms, ten times the timeout.
    Knobs stall;
    stall.stallMs = 3000;
    QTest::newRow("stall past the timeout") << stall << 300 << false;
    Knobs drip;
    // Pieces come far more often than the timeout, so that a loaded machine's late piece still
    // keeps the request alive.
    drip.dripMs = 2500;
    drip.dripWithLength = true;
    QTest::newRow("known length keeps the request alive") << drip << 1000 << true;
    // The same slow kind of reply, but without a length its pieces do not extend the time: 1500 ms
    // is too long for a timeout of 400.
    drip.dripMs = 1500;
    drip.dripWithLength = false;
    QTest::newRow("unknown length times out") << drip << 400 << false;
    drip.dripMs = 200;
    QTest::newRow("unknown length within the timeout") << drip << 2000 << true;
    // 1048576 bytes are far more than the reply has, so the limit is never reached and the reply
    // arrives whole.
    closed.closeAfterBytes = 1 << 20;
    QTest::newRow("close after more than the body") << closed << 10000 << true;
}

void TestSmapiClientBase::brokenTransfers() {
    QFETCH(Knobs, knobs);
    QFETCH(int, timeout);
    QFETCH(bool, succeeds);
    service_.setKnobs("/amplitude_statistics_event", knobs);
    client_->setRequestTimeout(timeout);
    QSignalSpy posts(client_.get(), &SMAPIClient::postAmplitudeStatisticsEventResponse);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(client_->postAmplitudeStatisticsEvent(sampleEvent()) > 0);
    // The limit is above the longest delay in the table, so a missing signal means that the client
    // never reported the end.
    QVERIFY(posts.wait(10000));
    const Error error = errorOf(posts.at(0));
    if (succeeds) {
        QVERIFY2(error == CommonError::Success, error.errorString().constData());
    } else {
        // A partial body is a transport failure, never a reply to read.
        QVERIFY2(error == SMAPIClientError::NetworkError, error.errorString().constData());
        QCOMPARE(error.category(), Error::SMAPIClient);
    }
    // Where the reply drips for longer than the timeout, a failure must not come before the
    // timeout, and a success must have taken longer than it, or the row would not show that the
    // request was kept alive.
    if (knobs.dripMs > timeout) {
        QVERIFY(clock.elapsed() >= timeout);
    }
}

// A cancelled request still ends with exactly the signal any other request gives, with
// NetworkError, but not from within cancel itself.
void TestSmapiClientBase::cancel() {
    Knobs stall;
    stall.stallMs = 5000;
    service_.setKnobs("/amplitude_statistics_event", stall);
    QSignalSpy posts(client_.get(), &SMAPIClient::postAmplitudeStatisticsEventResponse);
    const qint64 id = client_->postAmplitudeStatisticsEvent(sampleEvent());
    // Waits until the service has the request, so that cancel meets one already on its way.
    QTRY_COMPARE(service_.requestLog().size(), 1);
    // An id that is not in use is ignored and must not touch the running request.
    client_->cancel(id + 100);
    client_->cancel(id);
    QCOMPARE(posts.count(), 0);
    // The request info stays until the signal was sent; after it the id is no longer known, as
    // checked at the end.
    QVERIFY(client_->getRequestInfo(id));
    // 3000 ms is less than the 5000 ms stall, so the signal can only come from the cancelling.
    QVERIFY(posts.wait(3000));
    QCOMPARE(posts.at(0).at(0).toLongLong(), id);
    QVERIFY(errorOf(posts.at(0)) == SMAPIClientError::NetworkError);
    QVERIFY(!client_->getRequestInfo(id));
}

// The signal carries the id, the bytes sent and the total. The last one must show the whole body
// as sent, measured against what the service received.
void TestSmapiClientBase::uploadProgress() {
    QSignalSpy progress(client_.get(), &SMAPIClient::progress);
    QSignalSpy posts(client_.get(), &SMAPIClient::postAmplitudeStatisticsEventResponse);
    const qint64 id = client_->postAmplitudeStatisticsEvent(sampleEvent());
    QVERIFY(posts.wait());
    const qint64 size = service_.requestLog().at(0).body.size();
    QVERIFY(!progress.isEmpty());
    const Reply last = progress.last();
    QCOMPARE(last.at(0).toLongLong(), id);
    QCOMPARE(last.at(1).toLongLong(), size);
    QCOMPARE(last.at(2).toLongLong(), size);
}

// Destroying the client must drop its open requests without reporting them.
void TestSmapiClientBase::destroyedWithRequestsInFlight() {
    Knobs stall;
    stall.stallMs = 1000;
    service_.setKnobs("/amplitude_statistics_event", stall);
    service_.setKnobs("/encrypted_header", stall);
    int replies = 0;
    connect(client_.get(), &SMAPIClient::postAmplitudeStatisticsEventResponse, this,
            [&replies] { ++replies; });
    QVERIFY(client_->postAmplitudeStatisticsEvent(sampleEvent()) > 0);
    QVERIFY(client_->getEncryptHeader(1, "h") > 0);
    // Both requests have to be at the service, or there would be nothing in flight when the client
    // goes.
    QTRY_COMPARE(service_.requestLog().size(), 2);
    client_.reset();
    // Longer than the 1000 ms stall, so that late answers have time to cause a signal or a crash
    // if they still could.
    QTest::qWait(1500);
    QCOMPARE(replies, 0);
}

// A certificate from an unknown authority must fail the request, and the same server must work
// once its authority is set.
void TestSmapiClientBase::tlsErrorsFail() {
    TestCertificateAuthority authority;
    const TestCertificateAuthority::Issued issued = authority.issueLoopbackServer();
    MessageService tls;
    QVERIFY(tls.startTls(issued.certificatePem, issued.privateKeyPem));
    const QByteArray token = tls.mintToken("alice");

    auto client = newClient(tls.baseUrl());
    // newClient has set the token of service_, which this service did not issue.
    client->setAccessToken(token);
    QSignalSpy posts(client.get(), &SMAPIClient::postAmplitudeStatisticsEventResponse);
    // The system's trust store does not know the test authority.
    QVERIFY(client->postAmplitudeStatisticsEvent(sampleEvent()) > 0);
    QVERIFY(posts.wait());
    QVERIFY(errorOf(posts.takeFirst()) == SMAPIClientError::NetworkError);
    // The handshake fails before any HTTP is sent, so the token never went out to the untrusted
    // server.
    QVERIFY(tls.requestLog().isEmpty());

    // A new engine, as the network manager keeps the TLS context of its first connection.
    QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
    // Replaces the list of authorities, so this client trusts the test authority and no other.
    trusting.setCaCertificates(QSslCertificate::fromData(authority.certificatePem()));
    auto trustingClient = newClient(tls.baseUrl());
    trustingClient->setAccessToken(token);
    trustingClient->setSslConfiguration(trusting);
    QSignalSpy trusted(trustingClient.get(), &SMAPIClient::postAmplitudeStatisticsEventResponse);
    QVERIFY(trustingClient->postAmplitudeStatisticsEvent(sampleEvent()) > 0);
    QVERIFY(trusted.wait());
    QVERIFY(errorOf(trusted.takeFirst()) == CommonError::Success);
    QCOMPARE(tls.requestLog().size(), 1);
}

// Follows a TLS session ticket from the reply that brings it to the owner who stores it and sets
// it again. The client only signals it and does not install it by itself.
void TestSmapiClientBase::sessionTickets() {
    TestCertificateAuthority authority;
    const TestCertificateAuthority::Issued issued = authority.issueLoopbackServer();
    MessageService tls;
    QVERIFY(tls.startTls(issued.certificatePem, issued.privateKeyPem));
    auto client = newClient(tls.baseUrl());
    client->setAccessToken(tls.mintToken("alice"));
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setCaCertificates(QSslCertificate::fromData(authority.certificatePem()));

    QSignalSpy tickets(client.get(), &SMAPIClient::newSessionTicket);
    QSignalSpy posts(client.get(), &SMAPIClient::postAmplitudeStatisticsEventResponse);

    // Without session persistence a reply carries no ticket.
    client->setSslConfiguration(configuration);
    QVERIFY(client->postAmplitudeStatisticsEvent(sampleEvent()) > 0);
    QVERIFY(posts.wait());
    QCOMPARE(tickets.count(), 0);

    // The option is a negative one: setting it to false is what makes Qt keep the ticket.
    configuration.setSslOption(QSsl::SslOptionDisableSessionPersistence, false);
    // A new client, as the first one already has a connection made without persistence.
    auto persisting = newClient(tls.baseUrl());
    persisting->setAccessToken(tls.mintToken("alice"));
    persisting->setSslConfiguration(configuration);
    QSignalSpy newTickets(persisting.get(), &SMAPIClient::newSessionTicket);
    QSignalSpy replies(persisting.get(), &SMAPIClient::postAmplitudeStatisticsEventResponse);
    QVERIFY(persisting->postAmplitudeStatisticsEvent(sampleEvent()) > 0);
    QVERIFY(replies.wait());
    QVERIFY(errorOf(replies.takeFirst()) == CommonError::Success);
    QCOMPARE(newTickets.count(), 1);
    const QByteArray ticket = newTickets.at(0).at(0).toByteArray();
    QVERIFY(!ticket.isEmpty());
    QVERIFY(newTickets.at(0).at(1).toInt() > 0);

    // Until the owner installs it, every reply carrying it signals it again.
    QVERIFY(persisting->postAmplitudeStatisticsEvent(sampleEvent()) > 0);
    QVERIFY(replies.wait());
    QCOMPARE(newTickets.count(), 2);
    // The same bytes again, not a new ticket, so an owner may get one ticket several times.
    QCOMPARE(newTickets.at(1).at(0).toByteArray(), ticket);

    // Once the configuration holds the ticket, a reply that carries the same one is no longer
    // news, and the count stays at 2.
    configuration.setSessionTicket(ticket);
    persisting->setSslConfiguration(configuration);
    QVERIFY(persisting->postAmplitudeStatisticsEvent(sampleEvent()) > 0);
    QVERIFY(replies.wait());
    QVERIFY(errorOf(replies.takeFirst()) == CommonError::Success);
    QCOMPARE(newTickets.count(), 2);
}

// A request's headers and body go in two writes: with Nagle's algorithm the body waited for the
// service's delayed acknowledgement of the headers. The connection the requests went on has it
// off, plain or over TLS.
void TestSmapiClientBase::connectionsWithoutNagle_data() {
    QTest::addColumn<bool>("tls");
    QTest::newRow("plain") << false;
    QTest::newRow("tls") << true;
}

void TestSmapiClientBase::connectionsWithoutNagle() {
    QFETCH(bool, tls);
    TestCertificateAuthority authority;
    const TestCertificateAuthority::Issued issued = authority.issueLoopbackServer();
    // A service of its own has its own port, so connections of other tests cannot be mistaken for
    // this client's.
    MessageService service;
    QVERIFY(tls ? service.startTls(issued.certificatePem, issued.privateKeyPem) : service.start());
    auto client = newClient(service.baseUrl());
    client->setAccessToken(service.mintToken("alice"));
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setCaCertificates(QSslCertificate::fromData(authority.certificatePem()));
    // The plain row sets it too, where it has no effect.
    client->setSslConfiguration(configuration);
    QSignalSpy replies(client.get(), &SMAPIClient::postAmplitudeStatisticsEventResponse);
    // The second request follows on the first, so the check also covers a connection that has been
    // used before.
    for (int i = 0; i < 2; ++i) {
        QVERIFY(client->postAmplitudeStatisticsEvent(sampleEvent()) > 0);
        QVERIFY(replies.wait());
        QVERIFY(errorOf(replies.takeFirst()) == CommonError::Success);
    }
    // Must be read while the client lives, as its idle connection is closed with it.
    const QList<int> noDelay = noDelayTowards(service.port());
    // With no connection found, the comparison below would be 0 with 0 and pass without showing
    // anything.
    QVERIFY(!noDelay.isEmpty());
    // Every value must be 1; a socket with the option off gives 0, and one that could not be read
    // gives -1.
    QCOMPARE(noDelay.count(1), noDelay.size());
}

QTEST_GUILESS_MAIN(TestSmapiClientBase)
#include "tst_smapiclientbase.moc"
