/*
 * Drives a MessageServiceClient through its life against a local MessageService. A test builds its
 * own ClientFixture, hands calls to the client through call or sync, and then reads outcomes from
 * the fixture's recorder and from the service's request log. The client answers with real sends
 * only after it has been initialised and given both an endpoint and a token, so most tests do
 * those three steps first. The service, its token and chat 3 are shared by the tests, while knobs
 * and log are cleared before a test starts. Results arrive asynchronously, so they are awaited
 * before the next step depends on them.
 */
#include <QtTest>

#include "core/utils/core_config.h"
#include "messageserviceclienttestsupport.h"
#include "testcertificateauthority.h"

// The client's life: readiness, requests made before it, the stop with requests in flight, the
// certificates table and the service API's TLS configuration.

using namespace messageservicetest;

namespace {

enum class Operation { Encrypted, Service, NonSecret };

// Queues one request of the chosen kind and returns without waiting; the caller awaits the outcome
// in f.recorder.results. The two ids are the only fields of info it fills.
void send(ClientFixture& f, Operation operation, qint64 senderMessageId, qint64 chatId) {
    FileInfo info;
    info.chatId = chatId;
    info.senderMessageId = senderMessageId;
    // Captures by value, so the lambda stays valid even when it runs after this function has
    // returned.
    f.call([operation, senderMessageId, info](MessageServiceClient* c) {
        switch (operation) {
            case Operation::Encrypted:
                c->sendMessage(senderMessageId, info, {}, "sealed", "header");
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

}  // namespace

// QTest::addColumn and QFETCH carry an Operation through QVariant, which needs this declaration.
// It has to stand at global scope, after the enum is defined and before the first use.
Q_DECLARE_METATYPE(Operation)

class TestMessageServiceClient : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void construction();
    void readiness_data();
    void readiness();
    void requestsBeforeReadiness_data();
    void requestsBeforeReadiness();
    void callsBeforeInitialisation();
    void stopAnswersRequestsInFlight();
    void takeNewCerts();
    void serviceApiUsesItsTlsConfiguration();

private:
    // Lives as long as the test object, so chats and stored messages carry over from one test to
    // the next.
    MessageService service_;
    QByteArray token_;
};

// The shared token is alice's, and chat 3 has her as a member, so a send to chat 3 with token_ can
// succeed.
void TestMessageServiceClient::initTestCase() {
    QVERIFY(service_.start());
    token_ = service_.mintToken("alice");
    service_.addChat(3, {"alice", "bob"});
}

// Runs before each test function and each data row. Without it a stall or refusal set by one test
// would hit the next, and checks on the exact size of the request log would count older requests.
void TestMessageServiceClient::init() {
    service_.clearKnobs();
    service_.clearRequestLog();
}

void TestMessageServiceClient::construction() {
    ClientFixture f;
    QCOMPARE(f.client->objectName(), QStringLiteral("MessageServiceClient"));
    QCOMPARE(CoreThreadPool::getCoreThreadId(f.client->thread()),
             CoreThreadPool::MessageServiceClientThread);
    // QMetaType::type looks a type up by name and gives UnknownType when nothing has registered
    // it. Signals queued between threads need these registrations to carry their arguments.
    QVERIFY(QMetaType::type("MessageServiceRequestResult") != QMetaType::UnknownType);
    QVERIFY(QMetaType::type("CoreApi::ApiV2::FileInfo") != QMetaType::UnknownType);
    QVERIFY(QMetaType::type("CoreApi::ApiEndpointInfo") != QMetaType::UnknownType);
    // The core owns the error reports; the client, which goes later on its own thread, must not
    // be the one that takes them down.
    const std::weak_ptr<RecordingErrorsReports> reports = f.reports;
    // Drops the fixture's own reference while the client is still alive. The weak pointer expires
    // at once only if no strong reference is left, so the check fails if the client keeps one.
    f.reports.reset();
    QVERIFY(reports.expired());
}

void TestMessageServiceClient::readiness_data() {
    QTest::addColumn<bool>("tokenFirst");
    QTest::newRow("token, then endpoint") << true;
    QTest::newRow("endpoint, then token") << false;
}

// Readiness needs both values, in either order, and is announced once when the second arrives. The
// counter in the recorder then tells repeated announcements apart.
void TestMessageServiceClient::readiness() {
    QFETCH(bool, tokenFirst);
    ClientFixture f;
    QVERIFY(f.client->initialize());
    const QByteArray url = service_.baseUrl();
    const QByteArray token = token_;
    auto endpoint = [url](MessageServiceClient* c) {
        c->setApiEndpointInfo(CoreApi::ApiEndpointInfo(QString::fromUtf8(url)));
    };
    auto setToken = [token](MessageServiceClient* c) { c->setSmapiAccessToken(token); };

    // The two lambdas have different closure types, which the conditional operator cannot unite.
    // Casting one to std::function gives it a common type to convert the other to.
    f.sync(tokenFirst ? std::function<void(MessageServiceClient*)>(setToken) : endpoint);
    f.sync(tokenFirst ? std::function<void(MessageServiceClient*)>(endpoint) : setToken);
    QTRY_COMPARE(f.recorder.ready, 1);

    // Each later call of either announces it again, and the first request goes out at once.
    f.sync(endpoint);
    // Giving the same endpoint again takes the count from 1 to 2, although nothing has changed in
    // its value.
    QTRY_COMPARE(f.recorder.ready, 2);
    send(f, Operation::NonSecret, 1, 3);
    QTRY_COMPARE(f.recorder.results.size(), 1);
    QCOMPARE(f.recorder.results.at(0).result, MessageServiceRequestResult::Success);
    // A single logged request means that becoming ready twice sent nothing on its own.
    QCOMPARE(service_.requestLog().size(), 1);
    QCOMPARE(service_.requestLog().at(0).header("x-smapi-token"), token_);
    QCOMPARE(f.recorder.ready, 2);
}

// Leaves out the token, the endpoint or both, so that neither value alone is enough to let a
// request out.
void TestMessageServiceClient::requestsBeforeReadiness_data() {
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<bool>("endpoint");
    QTest::addColumn<bool>("token");
    QTest::newRow("message, no token") << Operation::Encrypted << true << false;
    QTest::newRow("message, no endpoint") << Operation::Encrypted << false << true;
    QTest::newRow("service message, no token") << Operation::Service << true << false;
    QTest::newRow("plain message, no token") << Operation::NonSecret << true << false;
    QTest::newRow("plain message, nothing") << Operation::NonSecret << false << false;
}

void TestMessageServiceClient::requestsBeforeReadiness() {
    QFETCH(Operation, operation);
    QFETCH(bool, endpoint);
    QFETCH(bool, token);
    ClientFixture f;
    QVERIFY(f.client->initialize());
    const QByteArray url = service_.baseUrl();
    const QByteArray validToken = token_;
    // In the row with neither value the lambda still runs but calls nothing, so the client is
    // initialised and otherwise bare.
    f.sync([=](MessageServiceClient* c) {
        if (endpoint) {
            c->setApiEndpointInfo(CoreApi::ApiEndpointInfo(QString::fromUtf8(url)));
        }
        if (token) {
            c->setSmapiAccessToken(validToken);
        }
    });

    // The id 17 comes back in the result, which ties the refusal to this very request. A caller
    // thus gets an answer even when nothing could be sent.
    send(f, operation, 17, 3);
    QTRY_COMPARE(f.recorder.results.size(), 1);
    QCOMPARE(f.recorder.results.at(0).senderMessageId, 17);
    QCOMPARE(f.recorder.results.at(0).result, MessageServiceRequestResult::OtherError);
    QCOMPARE(f.recorder.results.at(0).serverMessageId, 0);
    // Answered without a request.
    QVERIFY(service_.requestLog().isEmpty());
    // Being not ready yet is an expected state, so it must not raise an error report.
    QVERIFY(f.reports->reports().isEmpty());
}

void TestMessageServiceClient::callsBeforeInitialisation() {
    // Queued calls reach a component that was never initialised.
    ClientFixture f;
    f.sync([this](MessageServiceClient* c) {
        c->setApiEndpointInfo(CoreApi::ApiEndpointInfo(QString::fromUtf8(service_.baseUrl())));
        c->setSmapiAccessToken(token_);
    });
    // Endpoint and token are both set here, so the refusal of message 5 shows that initialisation
    // is a condition of its own.
    send(f, Operation::Encrypted, 5, 3);
    QTRY_COMPARE(f.recorder.results.size(), 1);
    QCOMPARE(f.recorder.results.at(0).result, MessageServiceRequestResult::OtherError);

    // What was given before is in force from the initialisation on.
    QVERIFY(f.client->initialize());
    // The same kind of send now succeeds without the setters being called again: initialize keeps
    // what it finds.
    send(f, Operation::Encrypted, 6, 3);
    QTRY_COMPARE(f.recorder.results.size(), 2);
    QCOMPARE(f.recorder.results.at(1).result, MessageServiceRequestResult::Success);
}

// Stops the client while three requests wait at the service. The two message sends must each be
// answered with OtherError, in the order they were sent, while the event's callback stays silent.
void TestMessageServiceClient::stopAnswersRequestsInFlight() {
    ClientFixture f;
    QVERIFY(f.client->initialize());
    f.makeReady(service_.baseUrl(), token_);
    MessageService::Knobs stall;
    // Set before the sends and long enough, at two seconds, for the stop to come while the answers
    // are still held back.
    stall.stallMs = 2000;
    service_.setKnobs("/encrypted_chat_message_v2", stall);
    service_.setKnobs("/chat_service_message", stall);
    service_.setKnobs("/amplitude_statistics_event", stall);

    send(f, Operation::Encrypted, 1, 3);
    send(f, Operation::Service, 2, 3);
    // Atomic because the callback may run on another thread than the one that reads the count.
    std::atomic<int> done{0};
    f.client->sendEvent("{}", [&done] { ++done; });
    // Waiting for three logged requests makes sure they have reached the service. Stopping earlier
    // could catch them still queued in the client, which is a different case.
    QTRY_COMPARE(service_.requestLog().size(), 3);

    f.client->deinitialize();
    QTRY_COMPARE(f.recorder.results.size(), 2);
    QCOMPARE(f.recorder.results.at(0).senderMessageId, 1);
    QCOMPARE(f.recorder.results.at(1).senderMessageId, 2);
    for (const SendResult& r : f.recorder.results) {
        QCOMPARE(r.result, MessageServiceRequestResult::OtherError);
    }
    QVERIFY(f.reports->reports().isEmpty());

    // A new start answers on the endpoint and token given before the stop, and the stalled
    // answers of the old requests find no one.
    service_.clearKnobs();
    // The knobs are cleared before this start, or message 3 would be stalled like the others.
    QVERIFY(f.client->initialize());
    send(f, Operation::Encrypted, 3, 3);
    QTRY_COMPARE(f.recorder.results.size(), 3);
    QCOMPARE(f.recorder.results.at(2).senderMessageId, 3);
    QCOMPARE(f.recorder.results.at(2).result, MessageServiceRequestResult::Success);
    // An empty round trip through the client lets work queued ahead of it run before the results
    // are counted again.
    f.sync([](MessageServiceClient*) {});
    QCOMPARE(f.recorder.results.size(), 3);
    QCOMPARE(done.load(), 0);
}

// A refused send leaves the service's certificates in a table under the sender message id. Taking
// them is a one-time step: it hands the list over and removes the entry.
void TestMessageServiceClient::takeNewCerts() {
    ClientFixture f;
    QVERIFY(f.client->initialize());
    f.makeReady(service_.baseUrl(), token_);
    MessageService::Knobs refuse;
    refuse.answerCertificates = true;
    refuse.certificates = {"cert A", "cert B"};
    service_.setKnobs("/encrypted_chat_message_v2", refuse);

    // A recognisable non-empty list, so that a failed take which cleared or overwrote the caller's
    // list would be noticed.
    const QList<QByteArray> untouched{"caller's"};
    QList<QByteArray> list = untouched;
    // Starts as true, so the false checked below has to come from the call. Reading it right after
    // sync relies on sync having run the lambda to its end.
    bool taken = true;
    f.sync([&](MessageServiceClient* c) { taken = c->takeNewCertsBySenderMessageId(8, list); });
    QVERIFY(!taken);
    QCOMPARE(list, untouched);

    // A second refusal for the same message replaces the first list.
    send(f, Operation::Encrypted, 8, 3);
    // The first answer must be in before the knobs change, otherwise both sends could be refused
    // with the second list.
    QTRY_COMPARE(f.recorder.results.size(), 1);
    refuse.certificates = {"cert C"};
    service_.setKnobs("/encrypted_chat_message_v2", refuse);
    send(f, Operation::Encrypted, 8, 3);
    QTRY_COMPARE(f.recorder.results.size(), 2);
    for (const SendResult& r : f.recorder.results) {
        QCOMPARE(r.result, MessageServiceRequestResult::CertsMismatch);
    }

    f.sync([&](MessageServiceClient* c) { taken = c->takeNewCertsBySenderMessageId(8, list); });
    QVERIFY(taken);
    // Only cert C is left: the lists of the two refusals are not merged into A, B, C.
    QCOMPARE(list, (QList<QByteArray>{"cert C"}));
    list = untouched;
    f.sync([&](MessageServiceClient* c) { taken = c->takeNewCertsBySenderMessageId(8, list); });
    QVERIFY(!taken);
    QCOMPARE(list, untouched);

    // A stop forgets what was not taken.
    send(f, Operation::Encrypted, 9, 3);
    // The refusing knobs are still set, so message 9 has left a list behind by the time its result
    // arrives. The stop then has something to forget.
    QTRY_COMPARE(f.recorder.results.size(), 3);
    f.client->deinitialize();
    QVERIFY(f.client->initialize());
    f.sync([&](MessageServiceClient* c) { taken = c->takeNewCertsBySenderMessageId(9, list); });
    QVERIFY(!taken);
}

// Runs the same send twice against a TLS server, first without and then with the issuing authority
// in the deployment, and expects NetworkError and then Success.
void TestMessageServiceClient::serviceApiUsesItsTlsConfiguration() {
    TestCertificateAuthority authority;
    const TestCertificateAuthority::Issued issued = authority.issueLoopbackServer();
    MessageService tls;
    QVERIFY(tls.startTls(issued.certificatePem, issued.privateKeyPem));
    // This server is separate from service_, so it needs its own chat and, below, its own token.
    tls.addChat(3, {"alice"});
    // The deployment is global to the process, so it is kept here and put back after the loop.
    const ServiceDeployment saved = Config::deployment();

    // The system's trust store does not know the test authority; the service's own does. A
    // handshake refused on the way is waited out like any failure before an answer: nothing
    // was sent.
    for (bool trusted : {false, true}) {
        ServiceDeployment deployment = saved;
        deployment.rootCertificate = trusted ? authority.certificatePem() : QByteArray();
        // Done before the fixture is built and initialised, so the client finds the new root
        // certificate whenever it reads the configuration.
        Config::setDeployment(deployment);
        ClientFixture f;
        QVERIFY(f.client->initialize());
        f.makeReady(tls.baseUrl(), tls.mintToken("alice"));
        send(f, Operation::NonSecret, 1, 3);
        QTRY_COMPARE(f.recorder.results.size(), 1);
        QCOMPARE(f.recorder.results.at(0).result, trusted
                                                      ? MessageServiceRequestResult::Success
                                                      : MessageServiceRequestResult::NetworkError);
    }
    Config::setDeployment(saved);
    // Two passes sent a message but one is stored, which confirms that the refused handshake
    // delivered nothing.
    QCOMPARE(tls.store().chatMessages(3).size(), 1);
}

QTEST_GUILESS_MAIN(TestMessageServiceClient)
#include "tst_messageserviceclient.moc"
