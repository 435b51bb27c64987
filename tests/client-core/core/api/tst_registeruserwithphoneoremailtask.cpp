#include <QtTest>

#include "../network/networktestsupport.h"
#include "accounttestsupport.h"
#include "core/api/registeruserwithlogintask.h"
#include "core/api/registeruserwithphoneoremailtask.h"
#include "standin/accountpayloads.h"

using accounttest::AccountStorages;
using CoreApi::CodeVerificationResult;
using CoreApi::CredentialType;
using CoreApi::NewAccountResult;
using CoreApi::OpResult;
using nettest::Client;
using nettest::ConnState;
using nettest::Standin;

namespace {

const QString kPhone = QStringLiteral("+15550001234");
const QString kEmail = QStringLiteral("Bob@Example.org");
constexpr quint16 kNewUserV2 = 0x08C2;
constexpr quint16 kRepeatCode = 0x08B7;
constexpr quint16 kNewUserVerify = 0x08B9;
constexpr quint16 kContinueSessionV2 = 0x08C4;
constexpr quint16 kNewUserWithoutCaptcha = 0x08C5;
constexpr int kWaitMs = 15000;

// One registration task and what its functions saw.
struct Registration {
    Registration(const std::shared_ptr<FrontendConnectionInterface>& connection,
                 const std::shared_ptr<LocalAccountStorageInterface>& storage)
        : task(connection, storage) {}

    void start(const QString& credential, CredentialType type = CredentialType::Phone) {
        task.start(
            credential, type, 0x77, QStringLiteral("Desk"), "uniq", QStringLiteral("OS"),
            [this] { calls << "final success"; }, [this] { calls << "final fail"; },
            [this](int interval) { waits << interval; },
            [this](NewAccountResult r, const QString& login, const QString& password, bool isTemp,
                   const QByteArray& vCard, const std::function<void()>&&,
                   const std::function<void()>&&) {
                results << r;
                this->login = login;
                this->password = password;
                this->isTemp = isTemp;
                this->vCard = vCard;
            });
    }
    void verify(const QByteArray& code) {
        task.verifyConfirmationCode(QString::fromLatin1(code),
                                    [this](CodeVerificationResult r, const QByteArray& bytes) {
                                        verifications << r;
                                        QVERIFY(bytes.isEmpty());
                                    });
    }
    void newCode() {
        task.requestNewVerificationCode([this](OpResult r, int interval) {
            newCodes << r;
            QCOMPARE(interval, 37);
        });
    }

    RegisterUserWithPhoneOrEmailTask task;
    QList<int> waits;
    QList<NewAccountResult> results;
    QList<CodeVerificationResult> verifications;
    QList<OpResult> newCodes;
    QStringList calls;
    QString login;
    QString password;
    bool isTemp = false;
    QByteArray vCard;
};

QDateTime sessionDate(AccountStorages& s, const char* key) {
    return s.settings->getValue(QStringLiteral("Session:UNIQUESESSION"), QString::fromLatin1(key))
        .toDateTime();
}

// Seconds from now, to the second: the values are taken while the test runs.
bool secsAhead(const QDateTime& time, int secs) {
    const qint64 ahead = QDateTime::currentDateTime().secsTo(time);
    return ahead <= secs && ahead >= secs - 5;
}

QByteArray sentPasswordHash(const nuvaro::standin::ReceivedCommand& command) {
    const auto request = nuvaro::standin::readNewUserV2(command.payload);
    return request ? request->passwordHash : QByteArray();
}

}  // namespace

class TestRegisterUserWithPhoneOrEmailTask : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void opensSessionWithTemporaryPassword();
    void wrongThenRightCode_data();
    void wrongThenRightCode();
    void newCodeKeepsSessionEnd();
    void refusedStartsAnswerOnce_data();
    void refusedStartsAnswerOnce();
    void reconnectContinuesOrStartsOver();
    void failedContinuationAnswersPendingCode();
    void loginRegistrationLowerCasesAndCloses();
    void takenLoginIsUnknownError();

private:
    std::unique_ptr<Standin> standin_;
};

void TestRegisterUserWithPhoneOrEmailTask::init() {
    standin_ = std::make_unique<Standin>();
    QVERIFY(standin_->isListening());
}

void TestRegisterUserWithPhoneOrEmailTask::cleanup() {
    standin_.reset();
}

void TestRegisterUserWithPhoneOrEmailTask::opensSessionWithTemporaryPassword() {
    standin_->control().setRegisterSessionTimes(300, 900);
    AccountStorages storages;
    QVERIFY(storages.ready);
    Client client;
    QVERIFY(client.initialized);

    Registration run(client.connection, storages.account);
    run.start(kEmail, CredentialType::Email);
    QTRY_COMPARE_WITH_TIMEOUT(run.waits, QList<int>{37}, kWaitMs);
    QVERIFY(run.results.isEmpty());

    const QString password = run.task.temporaryPassword();
    QCOMPARE(password.size(), 24);
    QVERIFY(password.endsWith(QLatin1String("==")));
    const QList<nuvaro::standin::ReceivedCommand> sent = standin_->received(kNewUserV2);
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sentPasswordHash(sent.first()), nettest::passwordHash(password));
    QCOMPARE(nuvaro::standin::readNewUserV2(sent.first().payload)->credential,
             kEmail.toLower().toUtf8());
    QCOMPARE(nuvaro::standin::readNewUserV2(sent.first().payload)->loginType, 5);

    // Stored with the session: lower-cased credential, dates, and the temporary password.
    QCOMPARE(storages.account->currentCredOrigin(), kEmail.toLower());
    QCOMPARE(storages.account->currentCredType(), int(CredentialType::Email));
    QVERIFY(secsAhead(storages.account->getCodeValidTill(), 300));
    QVERIFY(secsAhead(sessionDate(storages, "RegSessionEndDate"), 900));
    QVERIFY(secsAhead(storages.account->getCodeChangePossibleFrom(), 37));
    QCOMPARE(storages.account->regSessionTmpPassword(), password);
    QVERIFY(!storages.account->regSessionId().isEmpty());

    // A new start makes a new password.
    Registration other(client.connection, storages.account);
    other.start(kPhone);
    QTRY_COMPARE_WITH_TIMEOUT(other.waits, QList<int>{37}, kWaitMs);
    QVERIFY(other.task.temporaryPassword() != password);
}

void TestRegisterUserWithPhoneOrEmailTask::wrongThenRightCode_data() {
    QTest::addColumn<QByteArray>("existingCard");
    QTest::newRow("new account") << QByteArray();
    QTest::newRow("account with a card") << QByteArray("BEGIN:VCARD\nFN:Bob\nEND:VCARD");
}

void TestRegisterUserWithPhoneOrEmailTask::wrongThenRightCode() {
    QFETCH(QByteArray, existingCard);
    if (!existingCard.isEmpty()) {
        QCOMPARE(standin_->control().createAccount(kPhone, QStringLiteral("old")),
                 nuvaro::standin::ControlResult::Ok);
        QCOMPARE(standin_->control().setProfileCard(kPhone, existingCard),
                 nuvaro::standin::ControlResult::Ok);
    }
    AccountStorages storages;
    QVERIFY(storages.ready);
    Client client;
    Registration run(client.connection, storages.account);
    run.start(kPhone);
    QTRY_COMPARE_WITH_TIMEOUT(run.waits.size(), 1, kWaitMs);

    const QByteArray code = standin_->control().registrationCode(kPhone);
    QVERIFY(!code.isEmpty());
    run.verify(code + "9");
    QTRY_COMPARE_WITH_TIMEOUT(run.verifications,
                              QList<CodeVerificationResult>{CodeVerificationResult::WrongCode},
                              kWaitMs);
    QVERIFY(run.results.isEmpty());

    run.verify(code);
    QTRY_COMPARE_WITH_TIMEOUT(run.results, QList<NewAccountResult>{NewAccountResult::Ok}, kWaitMs);
    // The verification itself is reported by whoever signs in with the password.
    QCOMPARE(run.verifications.size(), 1);
    QVERIFY(run.isTemp);
    QCOMPARE(run.login, kPhone.toLower());
    QCOMPARE(run.password, run.task.temporaryPassword());
    QCOMPARE(run.vCard, existingCard);
    QVERIFY(run.calls.isEmpty());
    // The session is gone, the temporary password stays for the sign-in.
    QVERIFY(!storages.account->hasRegisterSession());
    QCOMPARE(storages.account->regSessionTmpPassword(), run.password);
    QVERIFY(standin_->control().hasAccount(kPhone));
}

void TestRegisterUserWithPhoneOrEmailTask::newCodeKeepsSessionEnd() {
    standin_->control().setRegisterSessionTimes(300, 900);
    AccountStorages storages;
    QVERIFY(storages.ready);
    Client client;
    Registration run(client.connection, storages.account);
    run.start(kPhone);
    QTRY_COMPARE_WITH_TIMEOUT(run.waits.size(), 1, kWaitMs);
    const QDateTime end = sessionDate(storages, "RegSessionEndDate");
    const QByteArray firstCode = standin_->control().registrationCode(kPhone);

    run.newCode();
    QTRY_COMPARE_WITH_TIMEOUT(run.newCodes, QList<OpResult>{OpResult::Ok}, kWaitMs);
    QVERIFY(secsAhead(storages.account->getCodeValidTill(), 180));
    QVERIFY(secsAhead(storages.account->getCodeChangePossibleFrom(), 37));
    QCOMPARE(sessionDate(storages, "RegSessionEndDate"), end);
    // The connection gave the request its own id.
    const QList<nuvaro::standin::ReceivedCommand> repeats = standin_->received(kRepeatCode);
    QCOMPARE(repeats.size(), 1);
    QVERIFY(repeats.first().hasOpaque);
    QVERIFY(repeats.first().opaque != 0);

    const QByteArray secondCode = standin_->control().registrationCode(kPhone);
    QVERIFY(!secondCode.isEmpty());
    if (secondCode != firstCode) {
        run.verify(firstCode);
        QTRY_COMPARE_WITH_TIMEOUT(run.verifications.size(), 1, kWaitMs);
        QCOMPARE(run.verifications.first(), CodeVerificationResult::WrongCode);
    }
    run.verify(secondCode);
    QTRY_COMPARE_WITH_TIMEOUT(run.results, QList<NewAccountResult>{NewAccountResult::Ok}, kWaitMs);
}

void TestRegisterUserWithPhoneOrEmailTask::refusedStartsAnswerOnce_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("initialized");
    QTest::newRow("login type") << int(CredentialType::Username) << true;
    QTest::newRow("unknown type") << int(CredentialType::Unknown) << true;
    QTest::newRow("connection not initialised") << int(CredentialType::Phone) << false;
}

void TestRegisterUserWithPhoneOrEmailTask::refusedStartsAnswerOnce() {
    QFETCH(int, type);
    QFETCH(bool, initialized);
    AccountStorages storages;
    QVERIFY(storages.ready);
    Client client;
    if (!initialized) {
        client.connection->deinitialize();
    }
    Registration run(client.connection, storages.account);
    run.start(kPhone, CredentialType(type));
    QCOMPARE(run.results, QList<NewAccountResult>{NewAccountResult::UnknownError});
    QVERIFY(!run.isTemp);
    QVERIFY(run.calls.isEmpty());
    QTest::qWait(200);
    QCOMPARE(run.results.size(), 1);
    QVERIFY(standin_->received(kNewUserV2).isEmpty());
    QVERIFY(storages.account->currentCredOrigin().isEmpty());
}

void TestRegisterUserWithPhoneOrEmailTask::reconnectContinuesOrStartsOver() {
    standin_->control().setRegisterSessionTimes(300, 900);
    AccountStorages storages;
    QVERIFY(storages.ready);
    Client client;
    Registration run(client.connection, storages.account);
    run.start(kPhone);
    QTRY_COMPARE_WITH_TIMEOUT(run.waits.size(), 1, kWaitMs);
    const QByteArray hash = sentPasswordHash(standin_->received(kNewUserV2).first());

    // Dropped while the code is pending: the session goes on, and a new code is asked for.
    standin_->server.abortAllSessions();
    QTRY_COMPARE_WITH_TIMEOUT(standin_->received(kContinueSessionV2).size(), 1, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(standin_->received(kRepeatCode).size(), 1, kWaitMs);
    QVERIFY(standin_->received(kRepeatCode).first().opaque != 0);
    QCOMPARE(standin_->received(kNewUserV2).size(), 1);

    // The submitted code survives a drop too.
    run.verify(standin_->control().registrationCode(kPhone));
    QTRY_COMPARE_WITH_TIMEOUT(run.results, QList<NewAccountResult>{NewAccountResult::Ok}, kWaitMs);

    // Back after the session's end: a new account request with the same password.
    standin_->control().setRegisterSessionTimes(300, 0);
    Registration late(client.connection, storages.account);
    late.start(kEmail, CredentialType::Email);
    QTRY_COMPARE_WITH_TIMEOUT(late.waits.size(), 1, kWaitMs);
    const int continuesBefore = standin_->received(kContinueSessionV2).size();
    const QByteArray lateHash = sentPasswordHash(standin_->received(kNewUserV2).last());
    QVERIFY(lateHash != hash);
    QTest::qWait(20);
    standin_->server.abortAllSessions();
    QTRY_COMPARE_WITH_TIMEOUT(standin_->received(kNewUserV2).size(), 3, kWaitMs);
    QCOMPARE(sentPasswordHash(standin_->received(kNewUserV2).last()), lateHash);
    QCOMPARE(standin_->received(kContinueSessionV2).size(), continuesBefore);
}

void TestRegisterUserWithPhoneOrEmailTask::failedContinuationAnswersPendingCode() {
    AccountStorages storages;
    QVERIFY(storages.ready);
    Client client;
    Registration run(client.connection, storages.account);
    run.start(kPhone);
    QTRY_COMPARE_WITH_TIMEOUT(run.waits.size(), 1, kWaitMs);
    // The server ended the session; the client still counts on it.
    standin_->control().endRegisterSessions(kPhone);
    run.newCode();
    QTRY_COMPARE_WITH_TIMEOUT(run.newCodes.size(), 1, kWaitMs);
    run.newCodes.clear();

    run.verify("123456");
    QTRY_COMPARE_WITH_TIMEOUT(run.verifications.size(), 1, kWaitMs);
    standin_->server.abortAllSessions();
    QTRY_COMPARE_WITH_TIMEOUT(standin_->received(kContinueSessionV2).size(), 1, kWaitMs);
    // The code waiting for the continuation gets the session's end as its answer.
    QTRY_COMPARE_WITH_TIMEOUT(run.verifications.size(), 2, kWaitMs);
    QCOMPARE(run.verifications.last(), CodeVerificationResult::TimeoutSessionExpired);
    QVERIFY(run.results.isEmpty());
}

void TestRegisterUserWithPhoneOrEmailTask::loginRegistrationLowerCasesAndCloses() {
    AccountStorages storages;
    QVERIFY(storages.ready);
    Client client;
    // Straight from a session without login, as after a check.
    client.connectOnly();
    QVERIFY(client.waitForConnectionState(ConnState(2)));

    RegisterUserWithLoginTask task(client.connection, storages.account);
    QList<NewAccountResult> results;
    QString login;
    task.start(
        QStringLiteral("NewUser"), QStringLiteral("Pass"), 0x77, QStringLiteral("Desk"), "uniq",
        QStringLiteral("OS"), [] {}, [] {},
        [&](NewAccountResult r, const QString& l, const QString& p, bool isTemp,
            const std::function<void()>&&, const std::function<void()>&&) {
            results << r;
            login = l;
            QCOMPARE(p, QStringLiteral("Pass"));
            QVERIFY(!isTemp);
        });
    QTRY_COMPARE_WITH_TIMEOUT(results, QList<NewAccountResult>{NewAccountResult::Ok}, kWaitMs);
    QCOMPARE(login, QStringLiteral("newuser"));
    QCOMPARE(storages.account->currentCredOrigin(), QStringLiteral("newuser"));
    QCOMPARE(storages.account->currentCredType(), int(CredentialType::Username));
    QCOMPARE(standin_->received(kNewUserWithoutCaptcha).size(), 1);
    QVERIFY(standin_->received(kNewUserWithoutCaptcha).first().payload.contains("newuser"));
    QVERIFY(standin_->control().hasAccount(QStringLiteral("newuser")));
    // The task closes the session it registered over.
    QTRY_COMPARE_WITH_TIMEOUT(int(client.connectionState()), 0, kWaitMs);
}

void TestRegisterUserWithPhoneOrEmailTask::takenLoginIsUnknownError() {
    QCOMPARE(standin_->control().createAccount(QStringLiteral("taken"), QStringLiteral("x")),
             nuvaro::standin::ControlResult::Ok);
    AccountStorages storages;
    QVERIFY(storages.ready);
    Client client;
    RegisterUserWithLoginTask task(client.connection, storages.account);
    QList<NewAccountResult> results;
    task.start(
        QStringLiteral("Taken"), QStringLiteral("Pass"), 0x77, QStringLiteral("Desk"), "uniq",
        QStringLiteral("OS"), [] {}, [] {},
        [&](NewAccountResult r, const QString&, const QString&, bool, const std::function<void()>&&,
            const std::function<void()>&&) { results << r; });
    QTRY_COMPARE_WITH_TIMEOUT(results, QList<NewAccountResult>{NewAccountResult::UnknownError},
                              kWaitMs);
    QTest::qWait(100);
    QCOMPARE(results.size(), 1);
    // A refusal leaves the session open for what follows.
    QCOMPARE(int(client.connectionState()), 2);
}

QTEST_GUILESS_MAIN(TestRegisterUserWithPhoneOrEmailTask)
#include "tst_registeruserwithphoneoremailtask.moc"
