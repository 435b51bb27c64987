#include <QtTest>

#include "../network/networktestsupport.h"
#include "accounttestsupport.h"
#include "core/api/renewcertificatestask.h"

using CoreApi::CertificateState;
using CoreApi::RenewKeyPairsResult;
using nettest::Client;
using nettest::Standin;

namespace {

const QString kLogin = QStringLiteral("erin");
// Its lower-case hexadecimal form "ff" is what the stand-in checks the requests' subjects by.
constexpr quint64 kDeviceHash = 255;
constexpr quint16 kCertReq = 0x0820;
constexpr quint16 kCertMake = 0x0821;
constexpr int kFlowMs = 20000;

}  // namespace

class TestRenewCertificatesTask : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void renewalStoresTheNewPair();
    void refusedRequestEndsTheRun();
    void answerWithoutCertificatesStoresNothing();
    void connectionNotInitialised();

private:
    void start(quint64 deviceHash) {
        task_->start(kLogin.toUpper(), qint64(deviceHash), QStringLiteral("Test Device"),
                     "unique-hash", QStringLiteral("Test OS"),
                     [this](RenewKeyPairsResult result) { results_ << result; });
    }

    std::unique_ptr<Standin> standin_;
    std::unique_ptr<Client> client_;
    std::unique_ptr<accounttest::AccountStorages> storages_;
    std::shared_ptr<RenewCertificatesTask> task_;
    QList<RenewKeyPairsResult> results_;
};

void TestRenewCertificatesTask::init() {
    standin_ = std::make_unique<Standin>();
    QVERIFY(standin_->isListening());
    QCOMPARE(standin_->control().createAccount(kLogin, QStringLiteral("pw")),
             nuvaro::standin::ControlResult::Ok);
    storages_ = std::make_unique<accounttest::AccountStorages>();
    QVERIFY(storages_->ready);
    QVERIFY(storages_->seedAccount(true, kLogin));
    client_ = std::make_unique<Client>(1500);
    QVERIFY(client_->initialized);
    client_->loginByCertificate(kLogin, standin_->issueDevice(kLogin, kDeviceHash));
    QTRY_VERIFY_WITH_TIMEOUT(client_->isOnline(), 15000);
    task_ = std::make_shared<RenewCertificatesTask>(client_->connection, storages_->account);
    results_.clear();
}

void TestRenewCertificatesTask::cleanup() {
    task_.reset();
    client_.reset();
    storages_.reset();
    standin_.reset();
}

void TestRenewCertificatesTask::renewalStoresTheNewPair() {
    start(kDeviceHash);
    QTRY_COMPARE_WITH_TIMEOUT(results_, QList<RenewKeyPairsResult>{RenewKeyPairsResult::Ok},
                              kFlowMs);
    QCOMPARE(standin_->received(kCertReq).size(), 1);
    QCOMPARE(storages_->keyRows(int(CertificateState::New)), 1);
    QCOMPARE(storages_->keyRows(int(CertificateState::Expired)), 1);
    const KeyPair loginPair = storages_->account->loadAccount().loginKeyPairs.first();
    QCOMPARE(loginPair.state, CertificateState::New);
    // The login certificate is the second list's, the encryption one the first list's.
    const std::shared_ptr<X509> login = makeSharedX509(loginPair.certificate);
    QVERIFY(login);
    QCOMPARE(getDeviceIdFromX509(login.get()), kDeviceHash);
    const QList<nuvaro::standin::CertificateRecord> encryption =
        standin_->control().encryptionCertificates(kLogin);
    QCOMPARE(encryption.size(), 1);
    QCOMPARE(storages_->account->loadAccount().encryptionKeyPairs.first().certificate,
             encryption.first().certificatePem);
}

void TestRenewCertificatesTask::refusedRequestEndsTheRun() {
    // Requests for another device than the session's are refused.
    start(kDeviceHash + 1);
    QTRY_COMPARE_WITH_TIMEOUT(
        results_, QList<RenewKeyPairsResult>{RenewKeyPairsResult::UnknownError}, kFlowMs);
    QTest::qWait(200);
    QCOMPARE(standin_->received(kCertMake).size(), 0);
    QCOMPARE(storages_->keyRows(int(CertificateState::New)), 1);
    QCOMPARE(results_.size(), 1);
}

void TestRenewCertificatesTask::answerWithoutCertificatesStoresNothing() {
    nuvaro::standin::FramePlan withheld;
    withheld.repeat = 0;
    standin_->server.setFramePlan(kCertMake | 0x8000, withheld);
    start(kDeviceHash);
    QTRY_COMPARE_WITH_TIMEOUT(standin_->received(kCertMake).size(), 1, kFlowMs);
    const quint64 opaque = standin_->received(kCertMake).first().opaque;
    task_->onCallbackCertMakeResult(opaque, 0, CertMakeResultParams());
    QCOMPARE(results_, QList<RenewKeyPairsResult>{RenewKeyPairsResult::UnknownError});
    QCOMPARE(storages_->keyRows(int(CertificateState::New)), 1);
    QCOMPARE(storages_->keyRows(int(CertificateState::Expired)), 0);
    // The watchdog's late timeout is no second result.
    QTest::qWait(2000);
    QCOMPARE(results_.size(), 1);
}

void TestRenewCertificatesTask::connectionNotInitialised() {
    auto idle = std::make_shared<FrontendConnection>(nullptr, nullptr, nullptr, nullptr);
    RenewCertificatesTask task(idle, storages_->account);
    QList<RenewKeyPairsResult> results;
    task.start(kLogin, qint64(kDeviceHash), QStringLiteral("d"), "u", QString(),
               [&](RenewKeyPairsResult result) { results << result; });
    QCOMPARE(results, QList<RenewKeyPairsResult>{RenewKeyPairsResult::UnknownError});
}

QTEST_GUILESS_MAIN(TestRenewCertificatesTask)
#include "tst_renewcertificatestask.moc"
