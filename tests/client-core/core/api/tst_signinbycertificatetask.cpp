#include <QtTest>

#include "../network/networktestsupport.h"
#include "core/api/signinbycertificatetask.h"

using CoreApi::SignInResult;
using nettest::Client;
using nettest::ConnState;
using nettest::Standin;

namespace {

const QString kLogin = QStringLiteral("alice");
constexpr quint64 kDeviceHash = 0x0ABCDEF012345ULL;
constexpr quint64 kCertificateNotFound = 0x4000000500000015ULL;
constexpr quint64 kServerBusy = 0x4000000500000031ULL;
constexpr quint64 kOtherError = 0x4000000500000077ULL;

// One run of the task: what its three functions saw, in order.
struct Run {
    explicit Run(const std::shared_ptr<FrontendConnection>& connection) : task(connection) {}

    void start(const nettest::DeviceKeys& keys, const QString& login = kLogin) {
        task.start(
            login, keys.privateKeyPem, keys.certificatePem, qint64(keys.deviceHash),
            QStringLiteral("Test Device"), "unique-hash", QStringLiteral("Test OS"),
            [this] { calls << "success"; }, [this] { calls << "fail"; },
            [this](SignInResult r) {
                results << r;
                calls << "result";
            });
    }
    bool waitForEnd(int timeoutMs = 15000) {
        return QTest::qWaitFor([this] { return calls.size() >= 2; }, timeoutMs);
    }

    SignInByCertificateTask task;
    QList<SignInResult> results;
    QStringList calls;
};

}  // namespace

class TestSignInByCertificateTask : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void signsInFromDisconnected();
    void reconnectsWhenStartedOnline();
    void pacesConnectsWhileTheServiceIsDown();
    void loginErrors_data();
    void loginErrors();

private:
    std::unique_ptr<Standin> standin_;
    nettest::DeviceKeys keys_;
};

void TestSignInByCertificateTask::init() {
    standin_ = std::make_unique<Standin>();
    QVERIFY(standin_->isListening());
    QCOMPARE(standin_->control().createAccount(kLogin, "secret"),
             nuvaro::standin::ControlResult::Ok);
    keys_ = standin_->issueDevice(kLogin, kDeviceHash);
    QVERIFY(!keys_.certificatePem.isEmpty());
}

void TestSignInByCertificateTask::cleanup() {
    standin_.reset();
}

void TestSignInByCertificateTask::signsInFromDisconnected() {
    Client client;
    QVERIFY(client.initialized);
    Run run(client.connection);
    // The login travels lower-cased.
    run.start(keys_, QStringLiteral("ALICE"));
    QVERIFY(run.waitForEnd());
    QCOMPARE(run.results, QList<SignInResult>{SignInResult::Ok});
    QCOMPARE(run.calls, (QStringList{"result", "success"}));
    QCOMPARE(client.connectionState(), ConnState::LoggedInByCertificate);
    QTRY_VERIFY(client.isOnline());
    const QList<nuvaro::standin::LoginRequest> logins = standin_->server.logins();
    QCOMPARE(logins.size(), 1);
    QCOMPARE(logins.first().loginHash, AccountTask::loginHash(kLogin));
    QCOMPARE(logins.first().deviceHash, kDeviceHash);
}

void TestSignInByCertificateTask::reconnectsWhenStartedOnline() {
    Client client;
    QVERIFY(client.initialized);
    client.loginByCertificate(kLogin, keys_);
    QVERIFY(client.waitForConnectionState(ConnState::LoggedInByCertificate));
    client.log.clear();

    Run run(client.connection);
    run.start(keys_);
    QVERIFY(run.waitForEnd());
    QCOMPARE(run.results, QList<SignInResult>{SignInResult::Ok});
    // Closed, then opened again with the task's certificate.
    QVERIFY(client.log.of("connection")
                .contains(QVariantList{QVariant::fromValue(ConnState::Disconnected)}));
    QCOMPARE(standin_->server.logins().size(), 2);
    QCOMPARE(client.connectionState(), ConnState::LoggedInByCertificate);
}

// Started with the service away (the program started offline): every connect is refused at
// once, and the task must not answer each refusal with a new connect of its own.
void TestSignInByCertificateTask::pacesConnectsWhileTheServiceIsDown() {
    standin_.reset();
    Client client;
    QVERIFY(client.initialized);
    const auto attempts = [&client] {
        return client.log.of("connection")
            .count(QVariantList{QVariant::fromValue(ConnState::Connecting)});
    };
    Run run(client.connection);
    run.start(keys_);
    // About one connect a second, as the connection itself reconnects; a refused connect answered
    // by a new one at once makes thousands.
    QTest::qWait(2500);
    const int early = attempts();
    QVERIFY2(early >= 1 && early <= 7, qPrintable(QStringLiteral("%1 connects").arg(early)));
    // And it keeps trying.
    QTRY_VERIFY_WITH_TIMEOUT(attempts() > early, 10000);
    QVERIFY(run.calls.isEmpty());
}

void TestSignInByCertificateTask::loginErrors_data() {
    QTest::addColumn<bool>("revoke");
    QTest::addColumn<quint64>("forcedResult");
    QTest::addColumn<SignInResult>("result");
    QTest::addColumn<bool>("connectsAgain");

    QTest::newRow("revoked certificate")
        << true << quint64(0) << SignInResult::CertNotFound << false;
    QTest::newRow("forced certificate not found")
        << false << kCertificateNotFound << SignInResult::CertNotFound << false;
    QTest::newRow("server busy") << false << kServerBusy << SignInResult::NetworkError << true;
    QTest::newRow("unlisted code") << false << kOtherError << SignInResult::UnknownError << false;
}

void TestSignInByCertificateTask::loginErrors() {
    QFETCH(bool, revoke);
    QFETCH(quint64, forcedResult);
    QFETCH(SignInResult, result);
    QFETCH(bool, connectsAgain);

    if (revoke) {
        QCOMPARE(standin_->control().revokeCertificate(keys_.serial),
                 nuvaro::standin::ControlResult::Ok);
    } else {
        standin_->server.forceLoginResult(forcedResult);
    }
    Client client;
    QVERIFY(client.initialized);
    Run run(client.connection);
    run.start(keys_);
    QVERIFY(run.waitForEnd());
    QCOMPARE(run.results, QList<SignInResult>{result});
    QCOMPARE(run.calls, (QStringList{"result", "fail"}));
    QVERIFY(client.connectionState() != ConnState::LoggedInByCertificate);

    // A drop to state 0 brings a stopped task back no more; after a temporary error it would
    // connect again. The drop is told only once the refused session has really closed, as the
    // connection itself would tell it: a connect while the socket is still closing is refused.
    QTRY_COMPARE(client.connectionState(), ConnState::Disconnected);
    const int logins = standin_->server.logins().size();
    run.task.onConnectionStateChanged(ConnState::Disconnected);
    if (connectsAgain) {
        QTRY_VERIFY_WITH_TIMEOUT(standin_->server.logins().size() > logins, 10000);
    } else {
        QTest::qWait(500);
        QCOMPARE(standin_->server.logins().size(), logins);
    }
    QCOMPARE(run.calls.size(), 2);
}

QTEST_GUILESS_MAIN(TestSignInByCertificateTask)
#include "tst_signinbycertificatetask.moc"
