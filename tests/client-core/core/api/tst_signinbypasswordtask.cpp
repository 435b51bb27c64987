/*
 * Drives the password sign-in task through a client connection to a Standin server and checks
 * three sides of the outcome: the reported results, the key rows in storage and the commands the
 * server received. A Run starts the task and appends what its functions report to lists, while
 * waitForResults keeps the event loop turning until enough results are in. The server must be
 * given its account, forced result, code secret or withheld answer before the task starts. Tests
 * that expect one report compare the whole list or its size, so that a second report fails them.
 */
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <QtTest>

#include "../network/networktestsupport.h"
#include "accounttestsupport.h"
#include "core/api/signinbycertificatetask.h"
#include "core/api/signinbypasswordandmakecertstask.h"
#include "standin/accountpayloads.h"

using accounttest::AccountStorages;
using CoreApi::SignInResult;
using nettest::Client;
using nettest::ConnState;
using nettest::Standin;

namespace {

// Kept in lower case: one test signs in as "Alice" and expects the server and the issued
// certificate to carry the hash of this spelling.
const QString kLogin = QStringLiteral("alice");
const QString kPassword = QStringLiteral("secret");
// Its hexadecimal form has no leading zero to drop: "abcdef012345".
constexpr qint64 kDeviceHash = 0x0000ABCDEF012345LL;
// The command whose payload holds both certificate requests. Finding none of these on the server
// shows that a run ended before certification.
constexpr quint16 kCertReq = 0x0820;
// The command whose payload holds an opaque id and a value; a hand-written answer reads both from
// it.
constexpr quint16 kCertMake = 0x0821;
// The command number above with its highest bit set: 0x0821 | 0x8000 = 0x8821.
constexpr quint16 kCertMakeAnswer = 0x8821;
// RSA-2048 generation blocks the task's thread for up to about a second here.
constexpr int kRunTimeoutMs = 30000;

// One run of the task: what its functions saw, in order.
struct Run {
    Run(const std::shared_ptr<FrontendConnection>& connection,
        const std::shared_ptr<LocalAccountStorageInterface>& storage)
        : task(connection, storage) {}

    // The functions passed here only record. The final pair is kept and not run, so a test can
    // check that the task itself left both alone.
    void start(const QString& login = kLogin, const QString& password = kPassword) {
        task.start(
            login, password, kDeviceHash, QStringLiteral("Test Device"), "unique-hash",
            QStringLiteral("Test OS"), [this] { calls << "final success"; },
            [this] { calls << "final fail"; },
            [this](SignInResult r, const std::function<void()>&& onSuccess,
                   const std::function<void()>&& onFail) {
                results << r;
                // Both arguments are const, so this copies them and the pair stays callable after
                // the callback returns. A later result overwrites it.
                finals = {onSuccess, onFail};
            });
    }
    // The two functions given here tell only whether the code was accepted. The result itself
    // still arrives through the function passed to start, so start has to come first.
    void restart(const QString& code) {
        task.restartWith2FAValidationCode(
            code, [this] { calls << "code accepted"; }, [this] { calls << "code wrong"; });
    }
    // The count is the total since the Run was built, not the number of new results: after one
    // result, a restart waits for 2. The >= lets a surplus result end the wait, and the caller's
    // comparison then catches it.
    bool waitForResults(int count) {
        return QTest::qWaitFor([&] { return results.size() >= count; }, kRunTimeoutMs);
    }

    SignInByPasswordAndMakeCertsTask task;
    QList<SignInResult> results;
    QStringList calls;
    // Success first, failure second. Both are empty until a result arrives, and calling an empty
    // std::function throws.
    QPair<std::function<void()>, std::function<void()>> finals;
};

// The fields stay empty when the PEM text doesn't parse or an entry is absent, so the caller's
// comparison fails.
struct RequestSubject {
    QByteArray commonName;
    QByteArray serialNumber;
    QByteArray description;
};

// OpenSSL returns a negative length for an absent entry, which becomes a null array here. The
// buffer also holds the terminating zero, so at most 255 bytes of text come back.
QByteArray nameEntry(X509_NAME* name, int nid) {
    char buffer[256] = {};
    const int length = X509_NAME_get_text_by_NID(name, nid, buffer, sizeof(buffer));
    return length < 0 ? QByteArray() : QByteArray(buffer, length);
}

RequestSubject subjectOfRequest(const QByteArray& pem) {
    RequestSubject subject;
    // The BIO reads the bytes of pem in place, so pem must stay alive and unchanged until
    // BIO_free.
    BIO* bio = BIO_new_mem_buf(pem.constData(), pem.size());
    X509_REQ* request = PEM_read_bio_X509_REQ(bio, nullptr, nullptr, nullptr);
    // The parsed request has its own data, so the BIO can be freed before the null check and the
    // early return has nothing left to release.
    BIO_free(bio);
    if (!request) {
        return subject;
    }
    // This pointer belongs to the request: it is not freed by itself, and the entries must be
    // copied out before X509_REQ_free.
    X509_NAME* name = X509_REQ_get_subject_name(request);
    subject.commonName = nameEntry(name, NID_commonName);
    subject.serialNumber = nameEntry(name, NID_serialNumber);
    subject.description = nameEntry(name, NID_description);
    X509_REQ_free(request);
    return subject;
}

// The code depends on the clock, so callers compute it right before they send it.
QByteArray currentCode(const QByteArray& secret) {
    const int code =
        nuvaro::standin::StandinControl::totpCode(secret, QDateTime::currentSecsSinceEpoch());
    // The number has lost its leading zeros and the code needs six digits: 4217 becomes "004217".
    return QByteArray::number(code).rightJustified(6, '0');
}

}  // namespace

// Qt Test calls init and cleanup around each test function, and around each row of those with
// data, so a forced result or a withheld answer can't reach the next row.
class TestSignInByPasswordTask : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void makesStoresAndSignsInWithCertificates();
    void loginErrors_data();
    void loginErrors();
    void twoFactorRestarts();
    void failingKeyStoreReportsOnce();
    void certificateAnswers_data();
    void certificateAnswers();

private:
    // Replaced in init and dropped in cleanup. The client and Run are locals of the test function,
    // so they are gone before the server is.
    std::unique_ptr<Standin> standin_;
};

void TestSignInByPasswordTask::init() {
    standin_ = std::make_unique<Standin>();
    QVERIFY(standin_->isListening());
    QCOMPARE(standin_->control().createAccount(kLogin, kPassword),
             nuvaro::standin::ControlResult::Ok);
}

void TestSignInByPasswordTask::cleanup() {
    standin_.reset();
}

void TestSignInByPasswordTask::makesStoresAndSignsInWithCertificates() {
    AccountStorages storages;
    QVERIFY(storages.ready);
    // An older key row, which the new one expires.
    QVERIFY(storages.seedAccount(true));
    Client client;
    QVERIFY(client.initialized);

    Run run(client.connection, storages.account);
    run.start(QStringLiteral("Alice"));
    QVERIFY(run.waitForResults(1));
    QCOMPARE(run.results, QList<SignInResult>{SignInResult::Ok});
    // The final functions come back with the result, uncalled.
    QVERIFY(run.calls.isEmpty());
    // Running the kept copy by hand shows that it leads back to the success function given to
    // start and that the pair wasn't swapped.
    run.finals.first();
    QCOMPARE(run.calls, QStringList{"final success"});

    // The password travels as its hash, the login lower-cased.
    const nuvaro::standin::LoginRequest login = standin_->server.logins().first();
    QCOMPARE(login.password, nettest::passwordHash(kPassword));
    QCOMPARE(login.loginHash, AccountTask::loginHash(kLogin));

    // Both requests name the device alike.
    const QList<nuvaro::standin::ReceivedCommand> sent = standin_->received(kCertReq);
    QCOMPARE(sent.size(), 1);
    const auto requests = nuvaro::standin::readCertificateRequests(sent.first().payload);
    QVERIFY(requests);
    for (const QByteArray& pem : {requests->loginRequest, requests->encryptionRequest}) {
        const RequestSubject subject = subjectOfRequest(pem);
        // The request carries a fixed "1" here. The login's hash appears as common name only in
        // the issued certificate, checked further down.
        QCOMPARE(subject.commonName, QByteArray("1"));
        // The device hash in lower-case hexadecimal without padding: 0x0000ABCDEF012345 gives
        // twelve digits, not sixteen.
        QCOMPARE(subject.serialNumber, QByteArray("abcdef012345"));
        QCOMPARE(subject.description, QByteArray("Test Device"));
    }

    // One new row, the older one expired; the issued certificates name the login's hash.
    QCOMPARE(storages.keyRows(0), 1);
    QCOMPARE(storages.keyRows(2), 1);
    const AccountModelData account = storages.account->loadAccount();
    const KeyPair loginPair = account.loginKeyPairs.first();
    QCOMPARE(loginPair.state, CoreApi::CertificateState::New);
    // This PEM label stands for an unencrypted PKCS#8 key. An encrypted one reads "BEGIN ENCRYPTED
    // PRIVATE KEY" and would not match.
    QVERIFY(loginPair.privateKey.contains("BEGIN PRIVATE KEY"));
    std::shared_ptr<X509> certificate = makeSharedX509(loginPair.certificate);
    QVERIFY(certificate);
    QCOMPARE(getX509SubjectCN(certificate.get()), AccountTask::loginHash(kLogin).toHex());
    QVERIFY(makeSharedX509(account.encryptionKeyPairs.first().certificate));

    // The password session is closed.
    QVERIFY(client.waitForConnectionState(ConnState::Disconnected));
    // The server sees the drop in its own time, so its session list is polled separately from the
    // client's state.
    QTRY_VERIFY(standin_->server.sessions().isEmpty());

    // The stored pair signs in.
    SignInByCertificateTask certificateTask(client.connection);
    QList<SignInResult> certificateResults;
    certificateTask.start(kLogin, loginPair.privateKey, loginPair.certificate, kDeviceHash,
                          QStringLiteral("Test Device"), "unique-hash", QStringLiteral("Test OS"),
                          nullptr, nullptr, [&](SignInResult r) { certificateResults << r; });
    // Compares the whole list, so an error reported before the Ok keeps this from ever matching.
    QTRY_COMPARE_WITH_TIMEOUT(certificateResults, QList<SignInResult>{SignInResult::Ok}, 15000);
    QCOMPARE(client.connectionState(), ConnState::LoggedInByCertificate);
    QTRY_VERIFY(client.isOnline());
}

// A forcedResult of 0 leaves the decision to the server, as in the wrong password row. The other
// rows send correct credentials, so their error can come only from the forced code.
void TestSignInByPasswordTask::loginErrors_data() {
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("password");
    QTest::addColumn<quint64>("forcedResult");
    QTest::addColumn<SignInResult>("result");

    QTest::newRow("wrong password")
        << kLogin << "wrong" << quint64(0) << SignInResult::WrongPassword;
    QTest::newRow("forced wrong login")
        << kLogin << kPassword << 0x400000050000001bULL << SignInResult::WrongLogin;
    QTest::newRow("server busy") << kLogin << kPassword << 0x4000000500000031ULL
                                 << SignInResult::NetworkError;
    QTest::newRow("unlisted code")
        << kLogin << kPassword << 0x4000000500000077ULL << SignInResult::UnknownError;
}

void TestSignInByPasswordTask::loginErrors() {
    QFETCH(QString, login);
    QFETCH(QString, password);
    QFETCH(quint64, forcedResult);
    QFETCH(SignInResult, result);

    // Set before the client connects, so that the first login already meets it.
    if (forcedResult != 0) {
        standin_->server.forceLoginResult(forcedResult);
    }
    AccountStorages storages;
    QVERIFY(storages.ready);
    QVERIFY(storages.seedAccount(false));
    Client client;
    QVERIFY(client.initialized);
    Run run(client.connection, storages.account);
    run.start(login, password);
    QVERIFY(run.waitForResults(1));
    QCOMPARE(run.results, QList<SignInResult>{result});
    // The connection is closed and nothing was certified or stored.
    QTRY_COMPARE(client.connectionState(), ConnState::Disconnected);
    QVERIFY(standin_->received(kCertReq).isEmpty());
    QCOMPARE(storages.keyRows(0), 0);
}

// One Run goes through three sign-ins, without a code, with a wrong one and with the right one, so
// results grows to 3 and the checks look at the last entry.
void TestSignInByPasswordTask::twoFactorRestarts() {
    const QByteArray secret = "GEZDGNBVGY3TQOJQGEZDGNBVGY";
    QCOMPARE(standin_->control().setTwoFactorSecret(kLogin, secret),
             nuvaro::standin::ControlResult::Ok);
    AccountStorages storages;
    QVERIFY(storages.ready);
    QVERIFY(storages.seedAccount(false));
    Client client;
    QVERIFY(client.initialized);
    Run run(client.connection, storages.account);

    run.start();
    QVERIFY(run.waitForResults(1));
    QCOMPARE(run.results.last(), SignInResult::TwoFAValidationCodeNeed);

    // A restart that finds a session up closes it and signs in again after the drop to 0.
    client.connectOnly();
    // Waits until the session is really up, otherwise the restart would not meet an open one.
    QVERIFY(client.waitForConnectionState(ConnState::Encrypted));
    QByteArray wrong = currentCode(secret);
    // Changes the first digit and keeps the length: "123456" becomes "023456", and "012345"
    // becomes "112345".
    wrong[0] = wrong[0] == '0' ? '1' : '0';
    run.restart(QString::fromLatin1(wrong));
    QVERIFY(run.waitForResults(2));
    QCOMPARE(run.results.last(), SignInResult::TwoFAValidationCodeWrong);
    QCOMPARE(run.calls, QStringList{"code wrong"});

    // The task stays usable after a wrong code.
    run.restart(QString::fromLatin1(currentCode(secret)));
    QVERIFY(run.waitForResults(3));
    QCOMPARE(run.results.last(), SignInResult::Ok);
    QCOMPARE(run.calls, (QStringList{"code wrong", "code accepted"}));
    // Six characters on the server show that a code with leading zeros arrives unshortened.
    QCOMPARE(standin_->server.logins().last().twoFactorCode.size(), 6);
    QCOMPARE(storages.keyRows(0), 1);
}

// The trigger makes SQLite abort inserts into AccountKeys, so the run gets through certification
// and fails at storing. The account is therefore seeded without a key row.
void TestSignInByPasswordTask::failingKeyStoreReportsOnce() {
    AccountStorages storages(
        {QStringLiteral("CREATE TRIGGER refuseKeys BEFORE INSERT ON AccountKeys BEGIN SELECT "
                        "RAISE(ABORT, 'refused'); END")});
    QVERIFY(storages.ready);
    QVERIFY(storages.seedAccount(false));
    Client client;
    QVERIFY(client.initialized);
    Run run(client.connection, storages.account);
    run.start();
    QVERIFY(run.waitForResults(1));
    QCOMPARE(run.results, QList<SignInResult>{SignInResult::UnknownError});
    QTRY_COMPARE(client.connectionState(), ConnState::Disconnected);
    // Leaves time for a late second report, such as one set off by the connection closing.
    QTest::qWait(300);
    QCOMPARE(run.results.size(), 1);
    QCOMPARE(storages.keyRows(0), 0);
}

void TestSignInByPasswordTask::certificateAnswers_data() {
    QTest::addColumn<bool>("otherOpaque");
    QTest::addColumn<bool>("emptyLists");
    // An answer with another request's id is not the task's: it waits for its own, whose
    // watchdog ends the run.
    QTest::newRow("answer to another request") << true << false;
    // Issued without certificates: nothing to store.
    QTest::newRow("empty certificate lists") << false << true;
}

// The server's own answer is held back and a hand-written one is pushed in its place, so each row
// changes just one property of an otherwise fitting answer.
void TestSignInByPasswordTask::certificateAnswers() {
    QFETCH(bool, otherOpaque);
    QFETCH(bool, emptyLists);

    AccountStorages storages;
    QVERIFY(storages.ready);
    QVERIFY(storages.seedAccount(false));
    standin_->withholdNext(kCertMakeAnswer);
    Client client;
    QVERIFY(client.initialized);
    Run run(client.connection, storages.account);
    run.start();

    // An answer held back means that the server has already handled the command, so the received
    // list below has an entry to read.
    QVERIFY(standin_->waitWithheld(kCertMakeAnswer));
    QCOMPARE(standin_->received(kCertMake).size(), 1);
    const nuvaro::standin::ReceivedCommand make = standin_->received(kCertMake).first();
    const auto request = nuvaro::standin::readOpaqueAndValue(make.payload);
    QVERIFY(request);
    // Only the id differs from the fitting answer: a request with id 5 would be answered as 1005.
    // The value is echoed unchanged in both rows.
    const quint64 opaque = otherOpaque ? request->opaque + 1000 : request->opaque;
    const QList<QByteArray> certificates =
        emptyLists ? QList<QByteArray>() : QList<QByteArray>{"-----BEGIN CERTIFICATE-----"};
    standin_->server.pushFrame(make.sessionId, kCertMakeAnswer,
                               nuvaro::standin::writeCertMakeResult(opaque, 0, request->value,
                                                                    certificates, certificates));

    QVERIFY(run.waitForResults(1));
    QCOMPARE(run.results, QList<SignInResult>{SignInResult::UnknownError});
    QTest::qWait(300);
    QCOMPARE(run.results.size(), 1);
    QCOMPARE(storages.keyRows(0), 0);
}

QTEST_GUILESS_MAIN(TestSignInByPasswordTask)
#include "tst_signinbypasswordtask.moc"
