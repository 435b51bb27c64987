#include <QtTest>

#include "networktestsupport.h"

using namespace nettest;
using nuvaro::standin::FramePlan;

namespace {

const QString kLogin = QStringLiteral("carol");
const QString kPassword = QStringLiteral("pass phrase");

// (opaque, result, certificate) of each content-certificate result, in order.
struct CertResult {
    quint64 opaque;
    quint64 result;
    QByteArray cert;
};

QList<CertResult> certResults(const SignalLog& log) {
    QList<CertResult> results;
    for (const QVariantList& args : log.of("contentCert")) {
        results.append(
            {args.at(0).toULongLong(), args.at(1).toULongLong(), args.at(2).toByteArray()});
    }
    return results;
}

}  // namespace

class TestFrontendRequests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void refusedWhileNotOnline_data();
    void refusedWhileNotOnline();
    void answeredOnline();
    void duplicateOpaqueIsNotSent();
    void lateAnswerFollowsTheTimeout();
    void lostSessionCancelsEveryWaitingRequest();
    void cancelRequestsIsSilent();
    void deinitialiseWhileOnlineDropsEverythingQuietly();
    void unreadableTimeoutSettingMeansNoWait();

private:
    // A client logged in by certificate, its carried requests answered.
    std::unique_ptr<Client> onlineClient();
    // Requests sent from now on wait this long; the login had its time.
    void shortenTimeout(Client& client, int ms);
    quint64 send(Client& client, quint64 opaque = 0);

    std::unique_ptr<Standin> standin_;
    DeviceKeys keys_;
};

void TestFrontendRequests::initTestCase() {
    standin_ = std::make_unique<Standin>();
    QVERIFY(standin_->isListening());
    QCOMPARE(standin_->control().createAccount(kLogin, kPassword),
             nuvaro::standin::ControlResult::Ok);
    keys_ = standin_->issueDevice(kLogin, 0xC0FFEE);
    QVERIFY(!keys_.certificatePem.isEmpty());
}

void TestFrontendRequests::init() {
    standin_->server.clearFramePlans();
    standin_->server.clearLog();
}

std::unique_ptr<Client> TestFrontendRequests::onlineClient() {
    auto client = std::make_unique<Client>();
    client->loginByCertificate(kLogin, keys_);
    if (!client->waitForConnectionState(ConnState::LoggedInByCertificate) ||
        !client->log.waitFor("contentCert")) {
        return nullptr;
    }
    client->log.clear();
    standin_->server.clearLog();
    return client;
}

void TestFrontendRequests::shortenTimeout(Client& client, int ms) {
    client.run([ms] { FrontendConnection::commandTimeout = ms; });
}

// Sends a content-certificate request; opaque 0 takes a fresh one first.
quint64 TestFrontendRequests::send(Client& client, quint64 opaque) {
    if (opaque == 0) {
        opaque = client.connection->getUniqueOpaque();
    }
    client.run([&client, opaque] { client.connection->sendGetContentCert(opaque); });
    return opaque;
}

void TestFrontendRequests::refusedWhileNotOnline_data() {
    QTest::addColumn<int>("stage");
    QTest::newRow("no session") << 0;
    QTest::newRow("TLS only") << 1;
    QTest::newRow("password login") << 2;
}

void TestFrontendRequests::refusedWhileNotOnline() {
    QFETCH(int, stage);
    Client client;
    if (stage == 1) {
        client.connectOnly();
        QVERIFY(client.waitForConnectionState(ConnState::Encrypted));
    } else if (stage == 2) {
        client.loginByPassword(kLogin, kPassword);
        QVERIFY(client.waitForConnectionState(ConnState::LoggedInByPassword));
    }
    // Opaque 0 comes back as it was given.
    client.run([&client] {
        client.connection->sendGetContentCert(0);
        client.connection->sendGetContentCert(0x1234);
    });
    QTRY_COMPARE(client.log.count("contentCert"), 2);
    const QList<CertResult> results = certResults(client.log);
    QCOMPARE(results.at(0).opaque, 0ULL);
    QCOMPARE(results.at(1).opaque, 0x1234ULL);
    for (const CertResult& r : results) {
        QCOMPARE(r.result, kResultNotOnline);
        QVERIFY(r.cert.isEmpty());
    }
    QVERIFY(standin_->received(0x0B5A).isEmpty());
}

void TestFrontendRequests::answeredOnline() {
    const auto client = onlineClient();
    QVERIFY(client);
    const quint64 first = send(*client, 0);
    // Opaque 0 takes the next counter value.
    client->run([&] { client->connection->sendGetContentCert(0); });
    QTRY_COMPARE(client->log.count("contentCert"), 2);
    const QList<CertResult> results = certResults(client->log);
    QCOMPARE(results.at(0).opaque, first);
    QCOMPARE(results.at(1).opaque, first + 1);
    for (const CertResult& r : results) {
        QCOMPARE(r.result, 0ULL);
        QCOMPARE(r.cert, standin_->control().contentCertificatePem());
    }
    const auto received = standin_->received(0x0B5A);
    QCOMPARE(received.size(), 2);
    QByteArray payload;
    QDataStream(&payload, QIODevice::WriteOnly) << first;
    QCOMPARE(received.at(0).payload, payload);
}

void TestFrontendRequests::duplicateOpaqueIsNotSent() {
    const auto client = onlineClient();
    QVERIFY(client);
    FramePlan slow;
    slow.delayMs = 300;
    standin_->server.setFramePlan(0x8B5A, slow);
    const quint64 opaque = send(*client);
    send(*client, opaque);
    QTRY_COMPARE(client->log.count("contentCert"), 2);
    const QList<CertResult> results = certResults(client->log);
    QCOMPARE(results.at(0).opaque, opaque);
    QCOMPARE(results.at(0).result, kResultNotStarted);
    QVERIFY(results.at(0).cert.isEmpty());
    // The first request was answered normally.
    QCOMPARE(results.at(1).opaque, opaque);
    QCOMPARE(results.at(1).result, 0ULL);
    QCOMPARE(standin_->received(0x0B5A).size(), 1);
}

void TestFrontendRequests::lateAnswerFollowsTheTimeout() {
    const auto client = onlineClient();
    QVERIFY(client);
    shortenTimeout(*client, 300);
    FramePlan late;
    late.delayMs = 1500;
    standin_->server.setFramePlan(0x8B5A, late);
    const quint64 opaque = send(*client);
    QTRY_COMPARE_WITH_TIMEOUT(client->log.count("contentCert"), 2, 10000);
    const QList<CertResult> results = certResults(client->log);
    QCOMPARE(results.at(0).opaque, opaque);
    QCOMPARE(results.at(0).result, kResultTimeout);
    QVERIFY(results.at(0).cert.isEmpty());
    QCOMPARE(results.at(1).opaque, opaque);
    QCOMPARE(results.at(1).result, 0ULL);
    QVERIFY(!results.at(1).cert.isEmpty());
}

void TestFrontendRequests::lostSessionCancelsEveryWaitingRequest() {
    const auto client = onlineClient();
    QVERIFY(client);
    FramePlan withheld;
    withheld.repeat = 0;
    standin_->server.setFramePlan(0x8B5A, withheld);
    QSet<quint64> sent;
    for (int i = 0; i < 3; ++i) {
        sent.insert(send(*client));
    }
    QTRY_COMPARE(standin_->received(0x0B5A).size(), 3);

    storagetest::LogCapture log;
    standin_->server.abortAllSessions();
    QTRY_COMPARE(client->log.count("contentCert"), 3);
    QSet<quint64> cancelled;
    for (const CertResult& r : certResults(client->log)) {
        QCOMPARE(r.result, kResultCancelled);
        cancelled.insert(r.opaque);
    }
    QCOMPARE(cancelled, sent);
    int erased = 0;
    for (const QString& line : log.lines()) {
        erased += line.contains(QStringLiteral("FrontendConnection::eraseWatchDogs(): virtual void "
                                               "FrontendConnection::sendGetContentCert(quint64)()"))
                      ? 1
                      : 0;
    }
    QCOMPARE(erased, 3);
    QTRY_COMPARE(client->connectionState(), ConnState::Disconnected);
    // The state is read directly; the status signal reaches the log through the event loop.
    QTRY_COMPARE(client->log.firstArgs("onlineStatus"), (QList<qint64>{0}));
    QVERIFY(!client->isOnline());
}

void TestFrontendRequests::cancelRequestsIsSilent() {
    const auto client = onlineClient();
    QVERIFY(client);
    shortenTimeout(*client, 300);
    FramePlan withheld;
    withheld.repeat = 0;
    standin_->server.setFramePlan(0x8B5A, withheld);
    const quint64 cancelled = send(*client);
    client->run([&] { client->connection->cancelRequests({cancelled, 0x9999}); });
    // A later request times out on its own; the cancelled one, sent first, never does.
    const quint64 other = send(*client);
    QTRY_COMPARE(client->log.count("contentCert"), 1);
    QCOMPARE(certResults(client->log).first().opaque, other);
    QCOMPARE(certResults(client->log).first().result, kResultTimeout);
    QCOMPARE(standin_->received(0x0B5A).size(), 2);
}

void TestFrontendRequests::deinitialiseWhileOnlineDropsEverythingQuietly() {
    const auto client = onlineClient();
    QVERIFY(client);
    QVERIFY(client->isOnline());
    FramePlan withheld;
    withheld.repeat = 0;
    standin_->server.setFramePlan(0x8B5A, withheld);
    send(*client);
    QTRY_COMPARE(standin_->received(0x0B5A).size(), 1);

    client->connection->deinitialize();
    QVERIFY(!client->isOnline());
    QCOMPARE(client->clientState(), State::ClientDisconnected);
    QCOMPARE(client->connectionState(), ConnState::Disconnected);
    // Whatever was queued has been delivered once the connection's thread is idle.
    client->run([] {});
    QCoreApplication::processEvents();
    QCOMPARE(client->log.count("contentCert"), 0);
    QCOMPARE(client->log.count("connection"), 0);
    QCOMPARE(client->log.count("state"), 0);

    // A new life counts its opaques from the start again.
    QVERIFY(client->connection->initialize());
    QCOMPARE(client->connection->getUniqueOpaque(), 0x8000000000000001ULL);
}

void TestFrontendRequests::unreadableTimeoutSettingMeansNoWait() {
    const auto client = onlineClient();
    QVERIFY(client);
    FramePlan withheld;
    withheld.repeat = 0;
    standin_->server.setFramePlan(0x8B5A, withheld);

    // The timeouts are the process's: a connection made over a setting that is no number sets
    // them to 0 for every connection.
    QTemporaryDir dir;
    storagetest::PlainDatabase db(dir.filePath("settings.db"));
    auto settings = std::make_shared<nuvaro::settings::Settings>(
        nullptr, dir.filePath("settings.json"), db.db());
    QVERIFY(settings->initialize());
    QVERIFY(settings->setVariant(nuvaro::setting_names::kCommandTimeout, QStringLiteral("abc")));
    FrontendConnection other(nullptr, nullptr, nullptr, settings);
    QCOMPARE(FrontendConnection::commandTimeout, 0);

    const quint64 opaque = send(*client);
    QTRY_COMPARE_WITH_TIMEOUT(client->log.count("contentCert"), 1, 3000);
    QCOMPARE(certResults(client->log).first().opaque, opaque);
    QCOMPARE(certResults(client->log).first().result, kResultTimeout);
}

QTEST_GUILESS_MAIN(TestFrontendRequests)
#include "tst_frontendrequests.moc"
