// The transfer component's frame: readiness, endpoint, token, ticket and its lifecycle, over a
// real connection and service client and the stand-in.

#include <QtTest>

#include "messagetransferfixture.h"

using namespace transfertest;
using Api = MessageSendReceiverApiInterface;
using Client = CoreApi::ApiV2::MessageServiceClientInterface;

namespace {

const QString kLogin = QStringLiteral("frida");

// Runs nothing on the service client's thread: every call posted before has run once it returns.
void flush(const std::shared_ptr<CoreApi::ApiV2::MessageServiceClient>& client) {
    postSyncCall(client.get(), [] {});
}

}  // namespace

class TestMessageTransferFrame : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        server_ = std::make_unique<TransferStandin>();
        QVERIFY(server_->isReady());
        keys_ = server_->addAccount(kLogin, 0x51);
        QVERIFY(!keys_.certificatePem.isEmpty());
    }
    void cleanupTestCase() {
        rig_.reset();
        server_.reset();
    }

    void headerUrl_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("replaces the last segment")
            << "https://h/x/a/b" << QByteArray("c") << "https://h/x/a/c";
        QTest::newRow("trailing slash") << "https://h/a/" << QByteArray("c") << "https://h/a/c";
        QTest::newRow("utf-8 name") << "h/a" << QByteArray("\xc3\xa9") << QStringLiteral("h/\u00e9");
        QTest::newRow("no slash") << "abc" << QByteArray("c") << QString();
    }
    void headerUrl() {
        QFETCH(QString, url);
        QFETCH(QByteArray, name);
        QFETCH(QString, expected);
        QCOMPARE(MessageSendReceiveHttpApi::getHeaderUrl(url, name), expected);
    }

    // The endpoint follows the contour's key; plain http reaches the client only for loopback.
    void endpointFromClientSettings_data() {
        QTest::addColumn<int>("contour");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("handed");
        const QString prod = QStringLiteral("smapi.endpoint");
        const QString test = QStringLiteral("smapi.endpoint.test");
        QTest::newRow("production key") << 0 << prod << "https://127.0.0.1:9/api" << true;
        QTest::newRow("test key") << 1 << test << "https://127.0.0.1:9/api" << true;
        QTest::newRow("production ignores test key") << 0 << test << "https://127.0.0.1:9" << false;
        QTest::newRow("test ignores production key") << 1 << prod << "https://127.0.0.1:9" << false;
        QTest::newRow("unknown contour") << 2 << test << "https://127.0.0.1:9" << false;
        QTest::newRow("http loopback v4") << 1 << test << "http://127.0.0.1:9/api" << true;
        QTest::newRow("http localhost") << 1 << test << "http://LOCALHOST:9" << true;
        QTest::newRow("http remote name") << 1 << test << "http://example.com/api" << false;
        QTest::newRow("http remote address") << 1 << test << "http://10.1.2.3:80" << false;
        QTest::newRow("http loopback-looking name")
            << 1 << test << "http://127.0.0.1.example.com/" << false;
        QTest::newRow("https in the path only")
            << 1 << test << "http://example.com/https://x" << false;
    }
    void endpointFromClientSettings() {
        QFETCH(int, contour);
        QFETCH(QString, key);
        QFETCH(QString, url);
        QFETCH(bool, handed);
        TransferRig& r = rig();
        // With a token set, every endpoint the client takes makes it ready once.
        postSyncCall(r.serviceClient.get(), [&r] { r.serviceClient->setSmapiAccessToken("t"); });
        flush(r.serviceClient);
        QSignalSpy ready(r.serviceClient.get(), &Client::callbackReady);
        emit r.client.connection->callbackClientSettingsResult({{key, url}}, uchar(contour), 7,
                                                               true);
        flush(r.serviceClient);
        QCOMPARE(ready.count(), handed ? 1 : 0);
    }

    // Ready once both the client and the own certificates reported, in either order, and again
    // whenever one of them repeats.
    void readinessInEitherOrder_data() {
        QTest::addColumn<bool>("certificatesFirst");
        QTest::newRow("client first") << false;
        QTest::newRow("certificates first") << true;
    }
    void readinessInEitherOrder() {
        QFETCH(bool, certificatesFirst);
        TransferRig& r = rig();
        r.api->deinitialize();
        QVERIFY(r.api->initialize());
        QSignalSpy ready(r.api.get(), &Api::ready);
        const std::function<void()> clientReady = [&r] { emit r.serviceClient->callbackReady(); };
        const std::function<void()> certificates = [&r] {
            emit r.client.connection->callbackOwnEncryptionCertsV4Result(1, 0, {}, true);
        };
        (certificatesFirst ? certificates : clientReady)();
        QVERIFY(!r.api->isReady());
        QCOMPARE(ready.count(), 0);
        (certificatesFirst ? clientReady : certificates)();
        QVERIFY(r.api->isReady());
        QCOMPARE(ready.count(), 1);
        clientReady();
        QCOMPARE(ready.count(), 2);
        // A failed own-certificate answer changes nothing.
        r.api->deinitialize();
        QVERIFY(r.api->initialize());
        clientReady();
        emit r.client.connection->callbackOwnEncryptionCertsV4Result(1, 5, {}, true);
        QVERIFY(!r.api->isReady());
    }

    void sessionTicketIsKeptWithItsExpiry() {
        TransferRig& r = rig();
        r.account->tickets.clear();
        const QDateTime before = QDateTime::currentDateTime();
        emit r.serviceClient->newSessionTicket("ticket-bytes", 7200);
        QCOMPARE(r.account->tickets.size(), 1);
        QCOMPARE(r.account->tickets.first().ticket, QByteArray("ticket-bytes"));
        const qint64 secs = before.secsTo(r.account->tickets.first().validTill);
        QVERIFY2(secs >= 7199 && secs <= 7201, qPrintable(QString::number(secs)));
        // Every reply on the connection brings the same ticket again: stored once; a new one is.
        emit r.serviceClient->newSessionTicket("ticket-bytes", 7200);
        QCOMPARE(r.account->tickets.size(), 1);
        emit r.serviceClient->newSessionTicket("other-ticket", 7200);
        QCOMPARE(r.account->tickets.size(), 2);
        QCOMPARE(r.account->tickets.last().ticket, QByteArray("other-ticket"));
    }

    // Deinitialisation drops the queues, timers and readiness; initialisation rebuilds them.
    void deinitThenInit() {
        TransferRig& r = rig();
        emit r.serviceClient->callbackReady();
        emit r.client.connection->callbackOwnEncryptionCertsV4Result(1, 0, {}, true);
        QVERIFY(r.api->isReady());
        QVERIFY(r.api->retryHoldInterval() >= 0);
        r.api->deinitialize();
        QVERIFY(!r.api->isReady());
        QCOMPARE(r.api->retryHoldInterval(), -1);
        QVERIFY(r.api->initialize());
        QVERIFY(r.api->retryHoldInterval() >= 0);
        QVERIFY(!r.api->isReady());
    }

    // Signed in by certificate against the stand-in: the endpoint comes from the client
    // settings, the token from the login; the own certificates are cached.
    void readyAfterCertificateSignIn() {
        TransferRig r(*server_, kLogin, keys_);
        QVERIFY(r.ready);
        QVERIFY(r.signIn());
        QVERIFY(r.api->isReady());
        QVERIFY(r.signOut());
    }

private:
    TransferRig& rig() {
        if (!rig_) {
            rig_ = std::make_unique<TransferRig>(*server_, kLogin, keys_);
        }
        [&] { QVERIFY(rig_->ready); }();
        return *rig_;
    }

    std::unique_ptr<TransferStandin> server_;
    DeviceKeys keys_;
    std::unique_ptr<TransferRig> rig_;
};

QTEST_GUILESS_MAIN(TestMessageTransferFrame)
#include "tst_messagetransferframe.moc"
