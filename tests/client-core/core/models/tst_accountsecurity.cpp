#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QUrlQuery>
#include <QtTest>

#include "../api/accounttestsupport.h"
#include "../coretesthelpers.h"
#include "../network/networktestsupport.h"
#include "core/models/accountsmodel.h"
#include "core/models/keysexportfile.h"
#include "core/storages/chatslocalstorage.h"

using accounttest::AccountStorages;
using accounttest::FakeErrorsReports;
using CoreApi::CertificateState;
using CoreApi::ChangeLoginPasswordResult;
using CoreApi::KeysImportResult;
using CoreApi::RenewKeyPairsResult;
using CoreApi::Set2FAKeyResult;
using CoreApi::SignInResult;
using nettest::Client;
using nettest::Standin;

namespace {

const QString kLogin = QStringLiteral("alice");
constexpr quint64 kDeviceHash = 0x0ABCDEF012345ULL;
constexpr quint16 kCertReq = 0x0820;
constexpr quint16 kCertificateLogin = 0x084A;
constexpr quint16 kSetTwoFactorKey = 0x0864;
constexpr quint16 kChangePassword = 0x0B31;
constexpr quint16 kMoveHorizons = 0x0869;
// An upper limit for flows with several round trips, not a delay: the waits end as soon as their
// condition holds.
constexpr int kFlowMs = 30000;
// Kept short because twoFactorAnswers sits through a whole timeout. It also limits genuine
// answers, so a very small value would make the other tests fail on a slow machine.
constexpr int kCommandTimeoutMs = 1500;

// Collects the first argument of every emission in the order they came, so a single comparison
// checks the number, the values and the order of results. An emission without arguments counts as
// a default-constructed T.
template <typename T>
QList<T> firstArgs(const QSignalSpy& spy) {
    QList<T> values;
    for (const QList<QVariant>& args : spy) {
        values << args.value(0).value<T>();
    }
    return values;
}

}  // namespace

// The private slots are the tests; Qt Test calls init() and cleanup() around each of them and
// around each row of a _data table, so no server state passes from one row to the next.
class TestAccountSecurity : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void renewalAfterSignIn_data();
    void renewalAfterSignIn();
    void renewalDecision_data();
    void renewalDecision();
    void requestedRenewal();
    void requestedRenewalOffline();

    void twoFactorSecretAndLink();
    void twoFactorRequests_data();
    void twoFactorRequests();
    void twoFactorAnswers();
    void codeWithoutSignInIsWrong();
    void passwordChange();

    void exportThenImportOnline();
    void importOfflineSendsOnceOnline();
    void importRefusals_data();
    void importRefusals();
    void failedInsertLeavesEverythingAsItWas();

    void frontendTicket();
    void ticketsResumeSessions();

private:
    // The model over real storages; the storage holds a login key and certificate that the
    // stand-in issued with notAfter, as the Current pair.
    std::shared_ptr<AccountsModel> makeModel(
        AccountStorages& storages,
        const std::shared_ptr<ChatsLocalStorageInterface>& chats = nullptr) {
        // With chats left null the model works without a chats storage; only the export test
        // passes one, because it needs horizons to write out.
        return std::make_shared<AccountsModel>(
            nullptr, platform_, storages.account, storages.settings, client_->connection,
            storages.cachedCertificates, chats, client_->dispatcher,
            std::make_shared<FakeErrorsReports>());
    }
    // Returns empty keys when storing fails, so callers check certificatePem before they go on.
    // The same pair is left in the storage and returned, which lets a test log in with exactly
    // what the model has stored.
    nettest::DeviceKeys seedIssued(AccountStorages& storages, const QDateTime& notAfter) {
        nettest::DeviceKeys keys;
        QByteArray request;
        generateECKeyAndCertReq(kDeviceHash, "Test Device", keys.privateKeyPem, request);
        const nuvaro::standin::IssuedCertificate issued =
            standin_->control().issueDeviceCertificate(kLogin, request, notAfter);
        keys.deviceHash = issued.deviceHash;
        keys.serial = issued.serial;
        keys.certificatePem = issued.certificatePem;
        // The order matters: the account row comes first, then the pair, then its state. The same
        // 5 goes to both updates so that the state lands on the pair just written.
        if (!storages.seedAccount(false, kLogin) ||
            !storages.account->updateAccountKeysAndCertificates(
                keys.privateKeyPem, "enc-key", keys.certificatePem, "enc-cert", 5) ||
            !storages.account->updateAccountKeysAndCertsState(5, CertificateState::Current)) {
            return nettest::DeviceKeys();
        }
        return keys;
    }
    // The client's connection logged in by certificate with keys.
    bool online(const nettest::DeviceKeys& keys) {
        // Blocks until the connection is online or 15 seconds have passed, and returns false in
        // the second case; hence the QVERIFY around each call.
        client_->loginByCertificate(kLogin, keys);
        return QTest::qWaitFor([this] { return client_->isOnline(); }, 15000);
    }

    std::unique_ptr<Standin> standin_;
    std::unique_ptr<Client> client_;
    std::shared_ptr<TestPlatform> platform_;
};

void TestAccountSecurity::init() {
    // Signals that carry this type through a queued connection need it registered before the first
    // one is sent.
    qRegisterMetaType<CoreApi::DeviceIdent>();
    standin_ = std::make_unique<Standin>();
    QVERIFY(standin_->isListening());
    // The account starts with the password "pw" and no second factor; passwordChange relies on
    // that password.
    QCOMPARE(standin_->control().createAccount(kLogin, QStringLiteral("pw")),
             nuvaro::standin::ControlResult::Ok);
    platform_ = std::make_shared<TestPlatform>();
    client_ = std::make_unique<Client>(kCommandTimeoutMs);
    QVERIFY(client_->initialized);
}

void TestAccountSecurity::cleanup() {
    // The client goes first, so its connection ends while the server it talks to still exists.
    client_.reset();
    standin_.reset();
    platform_.reset();
}

// ---- Renewal ---------------------------------------------------------------------------------

void TestAccountSecurity::renewalAfterSignIn_data() {
    QTest::addColumn<int>("clockAheadDays");
    QTest::newRow("clock right") << 0;
    // Every certificate the service gives has run out by this clock.
    QTest::newRow("clock a year ahead") << 366;
}

void TestAccountSecurity::renewalAfterSignIn() {
    QFETCH(int, clockAheadDays);
    AccountStorages storages;
    QVERIFY(storages.ready);
    // The machine's clock cannot be changed, so the service's is moved the other way: a device 366
    // days ahead is a service 366 days behind. That is 31,622,400,000 ms, which does not fit in an
    // int, so the multiplication has to start in qint64.
    standin_->control().setClockOffset(-qint64(clockAheadDays) * 24 * 3600 * 1000);
    // The end is counted from the service's clock. Three days left is within the range that gets
    // renewed; with the clock a year ahead the same certificate ended 363 days ago by local time.
    const nettest::DeviceKeys old = seedIssued(
        storages,
        QDateTime::fromMSecsSinceEpoch(standin_->control().currentMSecsSinceEpoch(), Qt::UTC)
            .addDays(3));
    QVERIFY(!old.certificatePem.isEmpty());
    auto model = makeModel(storages);
    // The spies are attached before initialize(), so nothing emitted from the start on is missed.
    QSignalSpy signIns(model.get(), &AccountsModelInterface::callbackSignInResult);
    QSignalSpy renewals(model.get(), &AccountsModelInterface::callbackRenewKeyPairsResult);
    QVERIFY(model->initialize());

    model->processAutologin();
    // Signed in, renewed, signed in again with the new pair.
    QTRY_COMPARE_WITH_TIMEOUT(signIns.size(), 2, kFlowMs);
    QCOMPARE(firstArgs<SignInResult>(signIns),
             (QList<SignInResult>{SignInResult::Ok, SignInResult::Ok}));
    // A renewal the model starts by itself is not announced through this signal; only the second
    // sign-in shows. requestedRenewal covers the case that does report.
    QCOMPARE(renewals.size(), 0);
    // The old pair is kept as Expired instead of being deleted, the new one has taken its place as
    // Current, and nothing is left halfway as New.
    QCOMPARE(storages.keyRows(int(CertificateState::Current)), 1);
    QCOMPARE(storages.keyRows(int(CertificateState::Expired)), 1);
    QCOMPARE(storages.keyRows(int(CertificateState::New)), 0);

    const QList<nuvaro::standin::LoginRequest> logins = standin_->server.logins();
    QCOMPARE(logins.size(), 2);
    // The first login uses the stored certificate, the second one with another serial number, so
    // the renewed pair was really used and not just saved.
    QCOMPARE(logins.at(0).certificateId, old.serial);
    QVERIFY(logins.at(1).certificateId != old.serial);
    const KeyPair current =
        AccountsModel::getCurrentKeyPair(storages.account->loadAccount().loginKeyPairs);
    // Ties the two sides together: the certificate now stored as Current has the serial number the
    // service saw in the second login.
    QVERIFY(current.certificate != old.certificatePem);
    QCOMPARE(getX509SerialNumber(makeSharedX509(current.certificate).get()),
             logins.at(1).certificateId);
    // The new certificate is far from its end: no third sign-in follows.
    QTest::qWait(300);
    // Still one certificate request in total, so signing in with the new pair did not start
    // another round.
    QCOMPARE(standin_->received(kCertReq).size(), 1);
    model->deinitialize();
}

// The limit lies between the rows for 9 and 10 days: 10 days left is still left alone, 9 is
// renewed. A negative count is a certificate that has already ended.
void TestAccountSecurity::renewalDecision_data() {
    QTest::addColumn<int>("daysLeft");
    QTest::addColumn<int>("clockAheadDays");
    QTest::addColumn<bool>("renewed");
    QTest::newRow("30 days") << 30 << 0 << false;
    QTest::newRow("10 days") << 10 << 0 << false;
    QTest::newRow("9 days") << 9 << 0 << true;
    QTest::newRow("ran out") << -2 << 0 << true;
    // Days are the service's: a clock that is off neither hides an end nor makes one up.
    QTest::newRow("clock a year ahead, 300 days") << 300 << 366 << false;
    // By the local clock this certificate has 9 + 2 = 11 days left and would not be renewed. In
    // the row before, the local clock sees 300 - 366 = -66 days, and still no renewal is expected.
    QTest::newRow("clock 2 days behind, 9 days") << 9 << -2 << true;
}

void TestAccountSecurity::renewalDecision() {
    QFETCH(int, daysLeft);
    QFETCH(int, clockAheadDays);
    QFETCH(bool, renewed);
    AccountStorages storages;
    QVERIFY(storages.ready);
    standin_->control().setClockOffset(-qint64(clockAheadDays) * 24 * 3600 * 1000);
    // The stored certificate decides; the session runs on another, valid one of the device.
    // Days are counted as midnights passed: noon of the day daysLeft ahead gives exactly that
    // count at any time of day.
    const QDate serviceToday =
        QDateTime::fromMSecsSinceEpoch(standin_->control().currentMSecsSinceEpoch()).date();
    // Noon keeps the end away from both midnights. With 9 days left and a test run at 23:50 the
    // span is about 8.5 days of time, yet 9 midnights lie in it, and those are what is counted.
    const QDateTime notAfter(serviceToday.addDays(daysLeft), QTime(12, 0));
    QVERIFY(!seedIssued(storages, notAfter).certificatePem.isEmpty());
    // The stored certificate may already have ended, as in the row with -2 days, and could not
    // carry a login. So the connection uses a separate pair issued for the same device.
    QVERIFY(online(standin_->issueDevice(kLogin, kDeviceHash)));
    auto model = makeModel(storages);
    QVERIFY(model->initialize());

    model->checkForNeedRenewKeyPairs();
    if (renewed) {
        QTRY_COMPARE(standin_->received(kCertReq).size(), 1);
        // The renewed pair may be seen while still New or once it has become Current, depending on
        // timing, so the two counts are added up.
        QTRY_COMPARE_WITH_TIMEOUT(storages.keyRows(int(CertificateState::New)) +
                                      storages.keyRows(int(CertificateState::Current)),
                                  1, kFlowMs);
    } else {
        // A request that is not made gives no event to wait for, so the test allows a fixed time
        // and then checks that nothing arrived.
        QTest::qWait(300);
        QCOMPARE(standin_->received(kCertReq).size(), 0);
    }
    model->deinitialize();
}

void TestAccountSecurity::requestedRenewal() {
    AccountStorages storages;
    QVERIFY(storages.ready);
    // 300 days left: the certificate gives no reason to renew, so any renewal seen below comes
    // from the explicit request.
    QVERIFY(!seedIssued(storages, QDateTime::currentDateTimeUtc().addDays(300))
                 .certificatePem.isEmpty());
    QVERIFY(online(standin_->issueDevice(kLogin, kDeviceHash)));
    auto model = makeModel(storages);
    QSignalSpy renewals(model.get(), &AccountsModelInterface::callbackRenewKeyPairsResult);
    QVERIFY(model->initialize());

    model->requestRenewKeyPairs();
    // A second request while the first runs is refused; the first keeps its answer.
    model->requestRenewKeyPairs();
    QTRY_COMPARE_WITH_TIMEOUT(renewals.size(), 2, kFlowMs);
    // The refusal comes first although it belongs to the second call: it is given while the first
    // call is still waiting for the service.
    QCOMPARE(
        firstArgs<RenewKeyPairsResult>(renewals),
        (QList<RenewKeyPairsResult>{RenewKeyPairsResult::TooOftenError, RenewKeyPairsResult::Ok}));
    // The refused call did not reach the service.
    QCOMPARE(standin_->received(kCertReq).size(), 1);
    // The renewed pair signs in again.
    QTRY_COMPARE_WITH_TIMEOUT(storages.keyRows(int(CertificateState::Current)), 1, kFlowMs);
    // Leaves time for a stray third result, such as a second answer to the first call, before the
    // count is checked again.
    QTest::qWait(200);
    QCOMPARE(renewals.size(), 2);
    model->deinitialize();
}

void TestAccountSecurity::requestedRenewalOffline() {
    AccountStorages storages;
    QVERIFY(storages.ready);
    // The account and its pair are there but nobody logs in, so being offline is the only reason
    // to refuse.
    QVERIFY(storages.seedAccount(true, kLogin));
    auto model = makeModel(storages);
    QSignalSpy renewals(model.get(), &AccountsModelInterface::callbackRenewKeyPairsResult);
    QVERIFY(model->initialize());
    model->requestRenewKeyPairs();
    // Read straight after the call with no wait: the offline refusal has to be emitted before
    // requestRenewKeyPairs returns.
    QCOMPARE(firstArgs<RenewKeyPairsResult>(renewals),
             QList<RenewKeyPairsResult>{RenewKeyPairsResult::WrongOnlineState});
    // The refused renewal holds nothing: the next one runs (and is refused alike).
    model->requestRenewKeyPairs();
    QCOMPARE(renewals.size(), 2);
    QCOMPARE(renewals.at(1).value(0).value<RenewKeyPairsResult>(),
             RenewKeyPairsResult::WrongOnlineState);
    QCOMPARE(standin_->received(kCertReq).size(), 0);
    model->deinitialize();
}

// ---- Two-factor authentication and password change -------------------------------------------

void TestAccountSecurity::twoFactorSecretAndLink() {
    AccountStorages storages;
    QVERIFY(storages.ready);
    QVERIFY(storages.seedAccount(true, kLogin));
    // The origin set here becomes the label in the link, as the comparison below shows with
    // "alice".
    storages.account->setCurrentCredTypeAndOrigin(int(CoreApi::CredentialType::Username), kLogin);
    auto model = makeModel(storages);
    QVERIFY(model->initialize());

    // Each call makes a new secret; asking again does not return the earlier one, so a caller has
    // to keep the secret it showed to the user.
    const QPair<QString, QString> first = model->getNew2FASecretKeyAndUrl();
    const QPair<QString, QString> second = model->getNew2FASecretKeyAndUrl();
    // 26 base32 characters carry up to 130 bits, which is what 16 bytes need without padding: 128
    // / 5 = 25.6, rounded up.
    QCOMPARE(first.first.size(), 26);
    QVERIFY(QRegularExpression(QStringLiteral("^[A-Z2-7]{26}$")).match(first.first).hasMatch());
    QVERIFY(first.first != second.first);
    QCOMPARE(first.second, QStringLiteral("otpauth://totp/alice?secret=") + first.first +
                               QStringLiteral("&issuer=Nuvaro"));

    // An origin with the link's own delimiters stays inside the label.
    storages.account->setCurrentCredTypeAndOrigin(int(CoreApi::CredentialType::Email),
                                                  QStringLiteral("a&b#c@x.org"));
    const QPair<QString, QString> odd = model->getNew2FASecretKeyAndUrl();
    const QUrl url(odd.second);
    // Unless it is escaped, the '#' would start the URL's fragment, and the secret and issuer
    // after it would no longer be part of the query. Reading the parts back through QUrl shows
    // that all three survive.
    QCOMPARE(url.path(), QStringLiteral("/a&b#c@x.org"));
    QCOMPARE(QUrlQuery(url).queryItemValue(QStringLiteral("secret")), odd.first);
    QCOMPARE(QUrlQuery(url).queryItemValue(QStringLiteral("issuer")), QStringLiteral("Nuvaro"));
    model->deinitialize();
}

// Turning on takes a new secret with a code made from it; turning off takes no secret and a code
// of the old one. A secret together with both codes, a secret alone and nothing at all are
// invalid. In the row "off, code ignored" the extra code is tolerated because there is no new
// secret it could belong to.
void TestAccountSecurity::twoFactorRequests_data() {
    QTest::addColumn<bool>("secretInForce");
    QTest::addColumn<bool>("withSecret");
    QTest::addColumn<bool>("withCode");
    QTest::addColumn<bool>("withOldCode");
    QTest::addColumn<int>("expected");
    QTest::newRow("on") << false << true << true << false << int(Set2FAKeyResult::Ok);
    QTest::newRow("off") << true << false << false << true << int(Set2FAKeyResult::Ok);
    QTest::newRow("off, code ignored") << true << false << true << true << int(Set2FAKeyResult::Ok);
    QTest::newRow("secret without code")
        << false << true << false << false << int(Set2FAKeyResult::InvalidParams);
    QTest::newRow("secret with both codes")
        << true << true << true << true << int(Set2FAKeyResult::InvalidParams);
    QTest::newRow("nothing") << false << false << false << false
                             << int(Set2FAKeyResult::InvalidParams);
}

void TestAccountSecurity::twoFactorRequests() {
    QFETCH(bool, secretInForce);
    QFETCH(bool, withSecret);
    QFETCH(bool, withCode);
    QFETCH(bool, withOldCode);
    QFETCH(int, expected);
    const QByteArray inForce = "JBOTL6MXPAES5OKMTVIIR4YTWW";
    // Sets the state on the service only; the model is not told that a second factor is already in
    // force.
    if (secretInForce) {
        QCOMPARE(standin_->control().setTwoFactorSecret(kLogin, inForce),
                 nuvaro::standin::ControlResult::Ok);
    }
    AccountStorages storages;
    QVERIFY(storages.ready);
    QVERIFY(online(standin_->issueDevice(kLogin, kDeviceHash)));
    QVERIFY(storages.seedAccount(true, kLogin));
    auto model = makeModel(storages);
    QSignalSpy results(model.get(),
                       &AccountsModelInterface::callbackAccountSet2FAKeyResultReceived);
    QVERIFY(model->initialize());

    const QString secret = model->getNew2FASecretKeyAndUrl().first;
    // One moment is used for both codes, so they belong to the same time step even if the clock
    // moves on between the two calculations.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // The code is calculated as a number and so loses leading zeros; padding restores the six
    // digits, for example 4271 becomes "004271".
    const QString code =
        QString::number(nuvaro::standin::StandinControl::totpCode(secret.toLatin1(), now))
            .rightJustified(6, '0');
    const QString oldCode = QString::number(nuvaro::standin::StandinControl::totpCode(inForce, now))
                                .rightJustified(6, '0');
    // An empty string means that the part is not given.
    model->setAccount2FAKey(withSecret ? secret : QString(), withCode ? code : QString(),
                            withOldCode ? oldCode : QString());
    QTRY_COMPARE_WITH_TIMEOUT(results.size(), 1, kFlowMs);
    QCOMPARE(int(results.first().value(0).value<Set2FAKeyResult>()), expected);
    const bool sent = expected != int(Set2FAKeyResult::InvalidParams);
    // After a real answer the request has certainly arrived and no wait is needed. After a refusal
    // 200 ms are given in which a wrongly sent request would show up.
    QTest::qWait(sent ? 0 : 200);
    QCOMPARE(standin_->received(kSetTwoFactorKey).size(), sent ? 1 : 0);
    if (sent) {
        // Checks the effect on the service and not just the reported result: the new secret is in
        // force after turning on, none after turning off.
        QCOMPARE(standin_->control().twoFactorSecret(kLogin),
                 withSecret ? secret.toLatin1() : QByteArray());
    }
    model->deinitialize();
}

void TestAccountSecurity::twoFactorAnswers() {
    QCOMPARE(standin_->control().setTwoFactorSecret(kLogin, "JBOTL6MXPAES5OKMTVIIR4YTWW"),
             nuvaro::standin::ControlResult::Ok);
    AccountStorages storages;
    QVERIFY(storages.ready);
    QVERIFY(online(standin_->issueDevice(kLogin, kDeviceHash)));
    QVERIFY(storages.seedAccount(true, kLogin));
    auto model = makeModel(storages);
    QSignalSpy results(model.get(),
                       &AccountsModelInterface::callbackAccountSet2FAKeyResultReceived);
    QSignalSpy enabled(model.get(), &AccountsModelInterface::callbackTwoFAEnabledResultReceived);
    QVERIFY(model->initialize());

    // A wrong code of the secret in force.
    model->setAccount2FAKey(QString(), QString(), QStringLiteral("000000x"));
    // The trailing letter rules out a chance match, because a code is made of digits only.
    QTRY_COMPARE(results.size(), 1);
    QCOMPARE(results.at(0).value(0).value<Set2FAKeyResult>(),
             Set2FAKeyResult::OldKeyVerificationCodeNotMatch);

    // The failed attempt must not have switched anything off, so the service still reports the
    // second factor as enabled.
    model->twoFAEnabled();
    QTRY_COMPARE(enabled.size(), 1);
    QCOMPARE(enabled.at(0).value(0).value<CoreApi::TwoFAEnabledResult>(),
             CoreApi::TwoFAEnabledResult::Enabled);

    // No answer: the watchdog's timeout.
    nuvaro::standin::FramePlan withheld;
    // Zero repeats means that the answer is not sent at all, while the request itself still
    // reaches the service.
    withheld.repeat = 0;
    // An answer has the command number of its request with the top bit set: 0x0864 becomes 0x8864.
    // Only this answer is held back; the rest of the connection keeps working.
    standin_->server.setFramePlan(kSetTwoFactorKey | 0x8000, withheld);
    model->setAccount2FAKey(QString(), QString(), QStringLiteral("123456"));
    // Waits up to 4 * 1500 = 6000 ms, well beyond the command timeout, so that a slow machine does
    // not fail the test.
    QTRY_COMPARE_WITH_TIMEOUT(results.size(), 2, kCommandTimeoutMs * 4);
    QCOMPARE(results.at(1).value(0).value<Set2FAKeyResult>(), Set2FAKeyResult::InternalServerError);

    // Offline, the query fails whatever the flag says.
    client_->run([this] { client_->connection->disconnectAndStopTrying(); });
    model->twoFAEnabled();
    QTRY_COMPARE(enabled.size(), 2);
    // The secret is still in force on the service, yet the result is not Enabled: without a
    // connection the model reports a failed request and not the state it last heard of.
    QCOMPARE(enabled.at(1).value(0).value<CoreApi::TwoFAEnabledResult>(),
             CoreApi::TwoFAEnabledResult::RequestFailed);
    model->deinitialize();
}

void TestAccountSecurity::codeWithoutSignInIsWrong() {
    AccountStorages storages;
    QVERIFY(storages.ready);
    auto model = makeModel(storages);
    QSignalSpy results(model.get(),
                       &AccountsModelInterface::callbackSubmit2FAValidationCodeResultReceived);
    QVERIFY(model->initialize());
    // No account is stored and no sign-in is waiting for a code, so there is nothing to check it
    // against. The answer is read without waiting and must therefore come within the call.
    model->submit2FAValidationCode(QStringLiteral("123456"));
    QCOMPARE(firstArgs<CoreApi::TwoFAValidationCodeCheckResult>(results),
             QList<CoreApi::TwoFAValidationCodeCheckResult>{
                 CoreApi::TwoFAValidationCodeCheckResult::CodeWrong});
    model->deinitialize();
}

void TestAccountSecurity::passwordChange() {
    AccountStorages storages;
    QVERIFY(storages.ready);
    QVERIFY(online(standin_->issueDevice(kLogin, kDeviceHash)));
    QVERIFY(storages.seedAccount(true, kLogin));
    auto model = makeModel(storages);
    QSignalSpy results(model.get(), &AccountsModelInterface::callbackChangeLoginPasswordResult);
    QVERIFY(model->initialize());

    // Equal passwords are refused before anything is sent. The result is there at once, and this
    // call is missing from the count of requests further down.
    model->requestChangeLoginPassword(QStringLiteral("same"), QStringLiteral("same"));
    QCOMPARE(firstArgs<ChangeLoginPasswordResult>(results),
             QList<ChangeLoginPasswordResult>{ChangeLoginPasswordResult::PasswordsAreTheSame});
    results.clear();

    model->requestChangeLoginPassword(QStringLiteral("wrong"), QStringLiteral("pw2"));
    // Each change waits for the answer to the one before. The third depends on it, because "pw2"
    // is the right old password only once the second has taken effect.
    QTRY_COMPARE(results.size(), 1);
    model->requestChangeLoginPassword(QStringLiteral("pw"), QStringLiteral("pw2"));
    QTRY_COMPARE(results.size(), 2);
    model->requestChangeLoginPassword(QStringLiteral("pw2"), QStringLiteral("pw3"));
    QTRY_COMPARE(results.size(), 3);
    QTest::qWait(200);
    QCOMPARE(firstArgs<ChangeLoginPasswordResult>(results),
             (QList<ChangeLoginPasswordResult>{ChangeLoginPasswordResult::WrongOldPassword,
                                               ChangeLoginPasswordResult::Ok,
                                               ChangeLoginPasswordResult::Ok}));
    // Four calls, three requests: the one with equal passwords stayed local, while the wrong old
    // password was judged by the service.
    QCOMPARE(standin_->received(kChangePassword).size(), 3);
    // Only hashes travel.
    const QByteArray payload = standin_->received(kChangePassword).at(1).payload;
    // Entry 1 is the change from "pw" to "pw2". It must contain the hash of the old password, and
    // the new one must not appear in it as plain text.
    QVERIFY(payload.contains(nettest::passwordHash(QStringLiteral("pw"))));
    QVERIFY(!payload.contains("pw2"));
    // Asks the service which password is in force at the end, so the last Ok is confirmed by its
    // effect.
    QVERIFY(standin_->control().verifyPassword(nuvaro::standin::StandinControl::loginHash(kLogin),
                                               nettest::passwordHash(QStringLiteral("pw3"))));
    model->deinitialize();
}

// ---- Export and import -----------------------------------------------------------------------

namespace {

// Opens a chats storage on the same database as the account and gives it two chats, the second
// with an empty first service message. Returns null when opening or inserting fails, so callers
// have to check.
std::shared_ptr<ChatsLocalStorage> chatsWithHorizons(AccountStorages& storages) {
    auto chats = std::make_shared<ChatsLocalStorage>(nullptr, storages.db());
    if (!chats->initialize() ||
        !encryptedstoragetest::runAll(
            storages.db(), {QStringLiteral("INSERT INTO Chats(id, idOnServer, firstMessageId, "
                                           "firstServiceMessage) VALUES(1, 501, 40, 'svc-7'), "
                                           "(2, 502, 9, '')")})) {
        return nullptr;
    }
    return chats;
}

// Seals any JSON the way an export is sealed, so tests can produce files the model itself would
// not write, such as one with another version. The key is derived from the same salt that goes
// into the file; with a different one the import could not derive the key again.
QByteArray sealed(const QByteArray& json, const QString& password) {
    const QByteArray salt(keysexport::kSaltBytes, 's');
    return keysexport::seal(json, salt, keysexport::deriveKey(password.toUtf8(), salt));
}

// Builds the JSON of an export with as many key pairs and chats as asked for. The index keeps the
// entries apart: pair 1 gets the id "0a0b01", and the chats get the ids 600, 601 and so on. Ids
// are written as strings because JSON numbers are doubles and cannot hold every 64-bit value.
QByteArray document(int version, const QString& login, int keyPairs, int horizons) {
    QJsonArray pairs;
    for (int i = 0; i < keyPairs; ++i) {
        pairs.append(
            QJsonObject{{"subjectKeyId", QStringLiteral("0a0b%1").arg(i, 2, 10, QChar('0'))},
                        {"privateKey", QStringLiteral("key-%1").arg(i)},
                        {"certificate", QStringLiteral("cert-%1").arg(i)}});
    }
    QJsonArray chats;
    for (int i = 0; i < horizons; ++i) {
        chats.append(QJsonObject{{"id", QString::number(600 + i)},
                                 {"first_message_id", QStringLiteral("3")},
                                 {"first_service_message_id", QStringLiteral("s")}});
    }
    return QJsonDocument(QJsonObject{{"version", version},
                                     {"login", login},
                                     {"key_pairs", pairs},
                                     {"horizons", chats}})
        .toJson(QJsonDocument::Compact);
}

}  // namespace

void TestAccountSecurity::exportThenImportOnline() {
    AccountStorages storages;
    QVERIFY(storages.ready);
    const nettest::DeviceKeys keys =
        seedIssued(storages, QDateTime::currentDateTimeUtc().addDays(300));
    QVERIFY(!keys.certificatePem.isEmpty());
    auto chats = chatsWithHorizons(storages);
    QVERIFY(chats);
    // The only model here with a chats storage: the export takes its horizons from there.
    auto model = makeModel(storages, chats);
    QVERIFY(model->initialize());
    QVERIFY(online(keys));
    QTRY_VERIFY(client_->isOnline());

    const QByteArray blob =
        model->exportKeysAndChatsHorizonsIntoEncryptedData(QStringLiteral("pass"));
    QVERIFY(blob.size() >= keysexport::kMinimumBytes);
    // What follows the header is a whole number of 16-byte blocks.
    QCOMPARE((blob.size() - keysexport::kHeaderBytes) % 16, 0);

    // The wrong password is tried first, so the import after it also shows that a refused attempt
    // leaves nothing behind that blocks the next one.
    QCOMPARE(model->importKeyPairsAndChatsHorizons(blob, QStringLiteral("wrong")),
             KeysImportResult::PasswordMismatch);
    QCOMPARE(model->importKeyPairsAndChatsHorizons(blob, QStringLiteral("pass")),
             KeysImportResult::Ok);
    // The file holds the very pair this account already has. Importing it must not add a copy,
    // neither in the model's list nor in the table.
    QCOMPARE(model->privateKeys().size(), 1);
    QCOMPARE(encryptedstoragetest::scalar(storages.db(),
                                          QStringLiteral("SELECT count(*) FROM AccountKeys"))
                 .toInt(),
             1);
    // Being online, the import sends the horizons right away, in one request that covers both
    // chats.
    QTRY_COMPARE(standin_->received(kMoveHorizons).size(), 1);
    QTRY_COMPARE(standin_->control().chatHorizons(kLogin, kDeviceHash).size(), 2);
    const auto horizons = standin_->control().chatHorizons(kLogin, kDeviceHash);
    // The values come from the row for chat 1 and carry the id on the server, 501, because the
    // local id means nothing to the service.
    QCOMPARE(horizons.at(0).chatId, 501);
    QCOMPARE(horizons.at(0).firstMessageId, 40);
    QCOMPARE(horizons.at(0).firstServiceMessageId, QStringLiteral("svc-7"));
    // Accepted: the pending entry is gone.
    QTRY_VERIFY(!storages.settings
                     ->getValue(QStringLiteral("CachedHorizons"), QStringLiteral("CachedHorizons"))
                     .isValid());
    model->deinitialize();
}

void TestAccountSecurity::importOfflineSendsOnceOnline() {
    AccountStorages storages;
    QVERIFY(storages.ready);
    const nettest::DeviceKeys keys =
        seedIssued(storages, QDateTime::currentDateTimeUtc().addDays(300));
    // No chats storage is passed: horizons from a file can be imported without one.
    auto model = makeModel(storages);
    QVERIFY(model->initialize());

    QCOMPARE(model->importKeyPairsAndChatsHorizons(
                 sealed(document(1, kLogin, 2, 3), QStringLiteral("p")), QStringLiteral("p")),
             KeysImportResult::Ok);
    // One seeded pair plus two imported ones. The imported pairs are stored as Expired, so they do
    // not replace the pair the device signs in with.
    QCOMPARE(model->privateKeys().size(), 3);
    QCOMPARE(storages.keyRows(int(CertificateState::Expired)), 2);
    // With no connection the horizons wait in the settings, and the import still reports Ok.
    QVERIFY(storages.settings
                ->getValue(QStringLiteral("CachedHorizons"), QStringLiteral("CachedHorizons"))
                .isValid());
    QTest::qWait(200);
    QCOMPARE(standin_->received(kMoveHorizons).size(), 0);

    QVERIFY(online(keys));
    // Logging in is enough to send them; no further call to the model is made. The entry in the
    // settings goes once the service has accepted them.
    QTRY_COMPARE(standin_->received(kMoveHorizons).size(), 1);
    QTRY_COMPARE(standin_->control().chatHorizons(kLogin, kDeviceHash).size(), 3);
    QTRY_VERIFY(!storages.settings
                     ->getValue(QStringLiteral("CachedHorizons"), QStringLiteral("CachedHorizons"))
                     .isValid());
    model->deinitialize();
}

// Every row is imported with the password "p", so a PasswordMismatch here stems from altered
// bytes. The rows that are sealed correctly get past that check and are judged by their content.
void TestAccountSecurity::importRefusals_data() {
    QTest::addColumn<QByteArray>("blob");
    QTest::addColumn<int>("expected");
    const QByteArray good = sealed(document(1, kLogin, 1, 1), QStringLiteral("p"));
    // Cut short, the file is reported as damaged and not as a wrong password.
    QTest::newRow("79 bytes") << good.left(79) << int(KeysImportResult::DataCorrupted);
    QByteArray badMac = good;
    // Flips a single bit, the smallest change there is, and the import must notice it.
    badMac[40] = char(badMac[40] ^ 1);
    QTest::newRow("altered mac") << badMac << int(KeysImportResult::PasswordMismatch);
    QByteArray badCipher = good;
    // Counted from the end to land in the ciphertext. The result is the same as for a wrong
    // password, since a failed check cannot tell a wrong key from altered data.
    badCipher[badCipher.size() - 20] = char(badCipher[badCipher.size() - 20] ^ 1);
    QTest::newRow("altered ciphertext") << badCipher << int(KeysImportResult::PasswordMismatch);
    QTest::newRow("version 2") << sealed(document(2, kLogin, 1, 1), QStringLiteral("p"))
                               << int(KeysImportResult::VersionNotSupported);
    QTest::newRow("another account")
        << sealed(document(1, QStringLiteral("bob"), 1, 1), QStringLiteral("p"))
        << int(KeysImportResult::AccountMismatch);
    QTest::newRow("no key pairs") << sealed(document(1, kLogin, 0, 1), QStringLiteral("p"))
                                  << int(KeysImportResult::DataCorrupted);
    // A missing version counts as damage, not as a version that is not supported.
    QTest::newRow("no version") << sealed("{\"login\":\"alice\"}", QStringLiteral("p"))
                                << int(KeysImportResult::DataCorrupted);
    // The list of chats may be empty, unlike the list of key pairs.
    QTest::newRow("no chats") << sealed(document(1, kLogin, 1, 0), QStringLiteral("p"))
                              << int(KeysImportResult::Ok);
}

void TestAccountSecurity::importRefusals() {
    QFETCH(QByteArray, blob);
    QFETCH(int, expected);
    AccountStorages storages;
    QVERIFY(storages.ready);
    QVERIFY(storages.seedAccount(true, kLogin));
    auto model = makeModel(storages);
    QVERIFY(model->initialize());
    QCOMPARE(int(model->importKeyPairsAndChatsHorizons(blob, QStringLiteral("p"))), expected);
    // The seeded pair is always there; only a successful import adds the one from the file. The
    // list in memory and the table are both checked, because a refusal has to leave each of them
    // alone.
    const int pairs = expected == int(KeysImportResult::Ok) ? 2 : 1;
    QCOMPARE(model->privateKeys().size(), pairs);
    QCOMPARE(encryptedstoragetest::scalar(storages.db(),
                                          QStringLiteral("SELECT count(*) FROM AccountKeys"))
                 .toInt(),
             pairs);
    model->deinitialize();
}

void TestAccountSecurity::failedInsertLeavesEverythingAsItWas() {
    // The second imported row finds the table full.
    AccountStorages storages({QStringLiteral(
        "CREATE TRIGGER twoRowsAtMost BEFORE INSERT ON AccountKeys "
        "WHEN (SELECT count(*) FROM AccountKeys) >= 2 BEGIN SELECT RAISE(ABORT, 'full'); END")});
    QVERIFY(storages.ready);
    QVERIFY(storages.seedAccount(true, kLogin));
    auto model = makeModel(storages);
    QVERIFY(model->initialize());
    const QList<KeyPair> before = model->privateKeys();

    // The seeded pair is row 1 and the first imported one row 2; the insert of the second then
    // finds two rows and is aborted.
    QCOMPARE(model->importKeyPairsAndChatsHorizons(
                 sealed(document(1, kLogin, 3, 1), QStringLiteral("p")), QStringLiteral("p")),
             KeysImportResult::InternalError);
    QCOMPARE(model->privateKeys().size(), before.size());
    // SQLite's ABORT undoes only the failing statement, so the first imported row disappears only
    // if the whole import is rolled back. A count of 2 here would mean that half an import was
    // kept.
    QCOMPARE(encryptedstoragetest::scalar(storages.db(),
                                          QStringLiteral("SELECT count(*) FROM AccountKeys"))
                 .toInt(),
             1);
    // The horizons must not be left waiting either, or they would be sent at the next login for an
    // import that failed.
    QVERIFY(!storages.settings
                 ->getValue(QStringLiteral("CachedHorizons"), QStringLiteral("CachedHorizons"))
                 .isValid());
    model->deinitialize();
}

// ---- Tickets ---------------------------------------------------------------------------------

void TestAccountSecurity::frontendTicket() {
    // Captures every log line from here on, for the check at the end that the ticket was written
    // to none of them.
    coretest::LogCapture logs(coretest::LogCapture::AllLines);
    const QByteArray ticket = "TICKET-BYTES-0123456789";
    AccountStorages storages;
    QVERIFY(storages.ready);
    QVERIFY(storages.seedAccount(true, kLogin));
    // The ticket in Config is shared by the whole process, so one left by an earlier test would be
    // taken for this test's own.
    Config::setTlsTicketFrontend(QByteArray(), QDateTime());
    {
        auto model = makeModel(storages);
        QVERIFY(model->initialize());
        // Stored in two places: in the account storage for the next start, and in the TLS
        // configuration for the next connection.
        model->storeFrontendSessionTicket(ticket, 300);
        QCOMPARE(storages.account->getFrontendSessionTicket(), ticket);
        const qint64 left = QDateTime::currentDateTimeUtc().secsTo(
            storages.account->getFrontendSessionTicketValidTill());
        // The hint of 300 seconds has become a point in time; ten seconds are allowed for the
        // steps in between.
        QVERIFY(left > 290 && left <= 300);
        QCOMPARE(Config::getSslConfigurationFrontend().sessionTicket(), ticket);
        // The other kind is left alone.
        QVERIFY(Config::getSslConfigurationSMApi().sessionTicket().isEmpty());
        model->deinitialize();
    }
    // A restart offers the stored ticket again.
    Config::setTlsTicketFrontend(QByteArray(), QDateTime());
    {
        // Config was emptied just before and nothing is stored in this block yet, so the ticket
        // found after initialize() can only come from the account storage.
        auto model = makeModel(storages);
        QVERIFY(model->initialize());
        QCOMPARE(Config::getSslConfigurationFrontend().sessionTicket(), ticket);
        // A hint of 0 gives a ticket that is never offered, now or after a restart.
        model->storeFrontendSessionTicket("other-ticket", 0);
        // The useless ticket also pushes out the good one that was on offer a moment ago.
        QVERIFY(Config::getSslConfigurationFrontend().sessionTicket().isEmpty());
        model->deinitialize();
    }
    Config::setTlsTicketFrontend(QByteArray(), QDateTime());
    {
        auto model = makeModel(storages);
        QVERIFY(model->initialize());
        // The second ticket replaced the first in the storage as well; otherwise the first, still
        // within its 300 seconds, would be offered here.
        QVERIFY(Config::getSslConfigurationFrontend().sessionTicket().isEmpty());
        model->deinitialize();
    }
    // Looks for the ticket as raw bytes, as hex and as base64, the forms in which a log line might
    // show it.
    QVERIFY(!logs.containsAny({ticket, ticket.toHex(), ticket.toBase64(), "other-ticket"}));
}

void TestAccountSecurity::ticketsResumeSessions() {
    coretest::LogCapture logs(coretest::LogCapture::AllLines);
    Config::setTlsTicketFrontend(QByteArray(), QDateTime());
    // Three seconds: long enough for the reconnects below to fall within the lifetime, short
    // enough to wait for its end.
    standin_->server.setTicketLifetime(3);
    AccountStorages storages;
    QVERIFY(storages.ready);
    const nettest::DeviceKeys keys =
        seedIssued(storages, QDateTime::currentDateTimeUtc().addDays(300));
    QVERIFY(!keys.certificatePem.isEmpty());
    // Takes the session with the highest id as the newest, so it does not depend on the order in
    // which the server lists them. With no session yet it returns a default one.
    const auto latestSession = [this] {
        nuvaro::standin::SessionInfo latest;
        for (const nuvaro::standin::SessionInfo& info : standin_->server.sessions()) {
            if (info.id > latest.id) {
                latest = info;
            }
        }
        return latest;
    };
    // The old connection has to go first, because only a new handshake can resume a session.
    const auto reconnect = [&] {
        client_->run([this] { client_->connection->disconnectAndStopTrying(); });
        return online(keys);
    };

    auto model = makeModel(storages);
    QVERIFY(model->initialize());
    QVERIFY(online(keys));
    // Config was emptied at the start, so the first handshake has no ticket to offer and has to be
    // a full one.
    QVERIFY(!latestSession().resumed);
    // The ticket may arrive after the login is complete, hence the wait.
    QTRY_VERIFY(!storages.account->getFrontendSessionTicket().isEmpty());
    QVERIFY(QDateTime::currentDateTimeUtc().secsTo(
                storages.account->getFrontendSessionTicketValidTill()) <= 3);

    // Within the lifetime the next session resumes.
    QVERIFY(reconnect());
    QVERIFY(latestSession().resumed);

    // After a restart the stored ticket is offered again.
    model->deinitialize();
    // Destroys the model before the next one is made, and Config is emptied after that. The ticket
    // can then reach the next connection only through the storage, as after a real restart.
    model.reset();
    Config::setTlsTicketFrontend(QByteArray(), QDateTime());
    model = makeModel(storages);
    QVERIFY(model->initialize());
    QVERIFY(reconnect());
    QVERIFY(latestSession().resumed);

    // Once the stored valid-till has passed the ticket is no longer offered.
    QVERIFY(QTest::qWaitFor(
        [] { return Config::getSslConfigurationFrontend().sessionTicket().isEmpty(); }, 6000));
    // Confirms that the ticket was withdrawn because its time was up. The 6 seconds allowed above
    // are twice the lifetime.
    QVERIFY(storages.account->getFrontendSessionTicketValidTill() <=
            QDateTime::currentDateTimeUtc());
    QVERIFY(reconnect());
    QVERIFY(!latestSession().resumed);
    model->deinitialize();

    // Read from the storage after the last session. An empty ticket has to be ruled out first,
    // because an empty string is found in any text and would make the log check meaningless.
    const QByteArray ticket = storages.account->getFrontendSessionTicket();
    QVERIFY(!ticket.isEmpty());
    // Besides the whole ticket, 24 bytes from its middle are searched for as hex, so a line that
    // shows only part of it is found too.
    QVERIFY(!logs.containsAny({ticket.toHex(), ticket.toBase64(), ticket.mid(16, 24).toHex()}));
}

// Runs the tests under a QCoreApplication without a GUI; its event loop is what the waits above
// need to receive signals.
QTEST_GUILESS_MAIN(TestAccountSecurity)
#include "tst_accountsecurity.moc"
