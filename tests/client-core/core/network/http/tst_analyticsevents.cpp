/*
 * Sends analytics events through MessageServiceClient to a service started by the test and checks
 * what arrives there, how often done runs and on which thread. One service and one token serve the
 * whole class, while each test builds its own ClientFixture. Answers come asynchronously, so the
 * tests wait for a callback, a report or a log line, and several then pass a no-op through sync()
 * so that a surplus callback would show before the counts are compared.
 */
#include <QtTest>
#include <atomic>

#include "../../coretesthelpers.h"
#include "messageserviceclienttestsupport.h"

// Analytics events: dropped before readiness, done once on the client's thread after the
// service took them, failures reported and never answered.

using namespace messageservicetest;

namespace {

// Where and how often one event's done ran.
struct DoneLog {
    // Atomic because done runs on the client's thread while the test polls from its own.
    std::atomic<int> calls{0};
    std::atomic<QThread*> thread{nullptr};

    // Copies of the callback count in the same log, which they reach through a plain pointer and
    // do not keep alive.
    std::function<void()> done() {
        return [this] {
            // Stored before the count goes up, so a test that has seen calls reach 1 also reads
            // the thread that ran it.
            thread = QThread::currentThread();
            ++calls;
        };
    }
};

}  // namespace

class TestAnalyticsEvents : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void droppedBeforeReadiness();
    void accepted_data();
    void accepted();
    void overlappingEvents();
    void failures_data();
    void failures();

private:
    MessageService service_;
    QByteArray token_;
};

void TestAnalyticsEvents::initTestCase() {
    QVERIFY(service_.start());
    token_ = service_.mintToken("alice");
}

void TestAnalyticsEvents::init() {
    // Runs before each data row too. The stored events are not cleared here, which is why the
    // tests look at last() and not at how many there are.
    service_.clearKnobs();
    service_.clearRequestLog();
}

void TestAnalyticsEvents::droppedBeforeReadiness() {
    ClientFixture f;
    QVERIFY(f.client->initialize());
    const QByteArray url = service_.baseUrl();
    // Only the endpoint is set and the token is still missing, so the client is not ready when the
    // early event comes.
    f.sync([url](MessageServiceClient* c) {
        c->setApiEndpointInfo(CoreApi::ApiEndpointInfo(QString::fromUtf8(url)));
    });
    DoneLog early;
    f.client->sendEvent(R"({"event":"early"})", early.done());

    // Events are handled in the order given: once the later one is accepted, the early one
    // has been dealt with.
    f.sync([this](MessageServiceClient* c) { c->setSmapiAccessToken(token_); });
    DoneLog later;
    f.client->sendEvent(R"({"event":"later"})", later.done());
    QTRY_COMPARE(later.calls.load(), 1);
    QCOMPARE(early.calls.load(), 0);
    QCOMPARE(service_.requestLog().size(), 1);
    QCOMPARE(service_.store().analyticsEvents().last(), QByteArray(R"({"event":"later"})"));
    QVERIFY(f.reports->reports().isEmpty());
}

void TestAnalyticsEvents::accepted_data() {
    QTest::addColumn<bool>("fromClientThread");
    QTest::newRow("called from another thread") << false;
    QTest::newRow("called on the client's thread") << true;
}

void TestAnalyticsEvents::accepted() {
    QFETCH(bool, fromClientThread);
    ClientFixture f;
    QVERIFY(f.client->initialize());
    f.makeReady(service_.baseUrl(), token_);
    const QByteArray event = R"({"event_type":"app start","n":1,"text":"caf\u00e9"})";
    DoneLog log;
    if (fromClientThread) {
        f.call([&log, event](MessageServiceClient* c) { c->sendEvent(event, log.done()); });
    } else {
        f.client->sendEvent(event, log.done());
    }
    QTRY_COMPARE(log.calls.load(), 1);
    QCOMPARE(log.thread.load(), f.client->thread());
    QCOMPARE(service_.store().analyticsEvents().last(), event);
    const MessageService::LoggedRequest request = service_.requestLog().last();
    QCOMPARE(request.rawPath, QByteArray("/amplitude_statistics_event"));
    rapidjson::Document body;
    QVERIFY(parseJson(request.body, &body));
    QCOMPARE(keysOf(body), (QStringList{"__data_version__", "jsonString"}));
    QCOMPARE(body["__data_version__"].GetUint(), 1u);
    f.sync([](MessageServiceClient*) {});
    QCOMPARE(log.calls.load(), 1);
}

void TestAnalyticsEvents::overlappingEvents() {
    ClientFixture f;
    QVERIFY(f.client->initialize());
    f.makeReady(service_.baseUrl(), token_);
    MessageService::Knobs stall;
    // Holds the answers back for 300 ms, so that the second event is handed over while the first
    // still waits for its own.
    stall.stallMs = 300;
    service_.setKnobs("/amplitude_statistics_event", stall);
    DoneLog first;
    DoneLog second;
    f.client->sendEvent("1", first.done());
    f.client->sendEvent("2", second.done());
    // The sum also reaches 2 if one callback ran twice and the other not at all; the separate
    // counts below tell that apart.
    QTRY_COMPARE(first.calls.load() + second.calls.load(), 2);
    f.sync([](MessageServiceClient*) {});
    QCOMPARE(first.calls.load(), 1);
    QCOMPARE(second.calls.load(), 1);
}

void TestAnalyticsEvents::failures_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<qint64>("cutAfter");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("report");

    const QString refused = QStringLiteral("error while sending analytics event: ");
    // Each of these statuses has to give one report with the same opening text and leave done
    // uncalled. Rows that let the whole answer through carry -1 as cutAfter.
    QTest::newRow("401") << 401 << qint64(-1) << QByteArray() << refused;
    QTest::newRow("500") << 500 << qint64(-1) << QByteArray() << refused;
    QTest::newRow("302") << 302 << qint64(-1) << QByteArray() << refused;
    // An outage on the way is no failure of the service: nothing is reported.
    QTest::newRow("answer cut off") << 0 << qint64(5) << QByteArray() << QString();
    QTest::newRow("undecodable answer")
        << 0 << qint64(-1) << QByteArray("{broken")
        << QStringLiteral("sendEvent serialize error data: ") + bodyDigest(QByteArray("{broken"));
}

void TestAnalyticsEvents::failures() {
    QFETCH(int, status);
    QFETCH(qint64, cutAfter);
    QFETCH(QByteArray, body);
    QFETCH(QString, report);
    ClientFixture f;
    QVERIFY(f.client->initialize());
    f.makeReady(service_.baseUrl(), token_);
    MessageService::Knobs knobs;
    knobs.status = status;
    knobs.closeAfterBytes = cutAfter;
    knobs.replaceBody = !body.isEmpty();
    knobs.body = body;
    service_.setKnobs("/amplitude_statistics_event", knobs);

    DoneLog log;
    // The outage row shows itself only as a line in the log, so the category's debug output is
    // turned on before the event goes out.
    QLoggingCategory::setFilterRules(QStringLiteral("c.smapi.nt.debug=true"));
    coretest::LogCapture capture;
    f.client->sendEvent("{}", log.done());
    if (report.isEmpty()) {
        QTRY_VERIFY(capture.containsAny({"sendEvent network error"}));
        f.sync([](MessageServiceClient*) {});
        QVERIFY(f.reports->reports().isEmpty());
        QCOMPARE(log.calls.load(), 0);
        return;
    }
    QTRY_COMPARE(f.reports->reports().size(), 1);
    const RecordingErrorsReports::Report r = f.reports->reports().first();
    // For the status rows only the opening of the text is pinned; the undecodable answer is
    // compared whole, digest included.
    QVERIFY2(r.text.startsWith(report), qPrintable(r.text));
    if (!body.isEmpty()) {
        QCOMPARE(r.text, report);
    }
    QVERIFY(r.senderHash.isEmpty() && r.receiverHash.isEmpty());
    QCOMPARE(r.senderMessageId, 0ull);
    QCOMPARE(r.chatId, 0ll);
    f.sync([](MessageServiceClient*) {});
    QCOMPARE(log.calls.load(), 0);
}

QTEST_GUILESS_MAIN(TestAnalyticsEvents)
#include "tst_analyticsevents.moc"
