#include <QSignalSpy>
#include <QtTest>

#include "../api/accounttestsupport.h"
#include "../coretesthelpers.h"
#include "../network/networktestsupport.h"
#include "core/models/accountsmodel.h"

using accounttest::AccountStorages;
using accounttest::FakeErrorsReports;
using CoreApi::AccountStateResult;
using CoreApi::CertificateState;
using CoreApi::CodeVerificationResult;
using CoreApi::NewAccountResult;
using CoreApi::SignInResult;
using nettest::Client;
using nettest::Standin;

namespace {

// The leading plus matters to the log check in phoneRegistration(), which also searches for the
// number without it.
const QString kPhone = QStringLiteral("+15550009876");
// Message types handed to Standin::received(), so that a test can count what reached the server,
// or show that nothing of that type did.
constexpr quint16 kNewUserV2 = 0x08C2;
constexpr quint16 kNewUserWithoutCaptcha = 0x08C5;
constexpr quint16 kPasswordLogin = 0x0865;
constexpr quint16 kCertificateLogin = 0x084A;
// Key generation and three connections: generous, though a run takes a few seconds.
constexpr int kFlowMs = 30000;

// One fixed identity, so that requests from different Flows come from the same device. signIn()
// changes only the name, to tell from the stored row whether a request rewrote it.
CoreApi::DeviceIdent device() {
    CoreApi::DeviceIdent ident;
    ident.deviceHash = 0x0ABCDEF012345ULL;
    ident.deviceName = QStringLiteral("Test Device");
    ident.deviceUniqueHash = QByteArrayLiteral("unique-hash");
    return ident;
}

// The model over real storages and a real connection, with every signal of its flows recorded.
struct Flow {
    // The spies are attached here, before a test calls initialize(), so signals emitted during
    // initialization are recorded too. Tests that care only about later state changes clear the
    // states spy first. The body can pass the client's connection and dispatcher because members
    // are constructed before it runs.
    explicit Flow(AccountStorages& storages) : storages(storages) {
        model = std::make_shared<AccountsModel>(
            nullptr, nullptr, storages.account, storages.settings, client.connection,
            storages.cachedCertificates, nullptr, client.dispatcher,
            std::make_shared<FakeErrorsReports>());
        AccountsModel* m = model.get();
        states = spy(&AccountsModelInterface::callbackCurrentAccountStateChanged);
        signIns = spy(&AccountsModelInterface::callbackSignInResult);
        loginResults =
            spy(&AccountsModelInterface::callbackNewAccountWithLoginWithoutCaptchaResult);
        phoneResults = spy(&AccountsModelInterface::callbackNewAccountWithPhoneResult);
        phoneVerifications = spy(&AccountsModelInterface::callbackPhoneCodeVerificationResultV2);
        certificatesUpdated = spy(&AccountsModelInterface::callbackCertificatesUpdated);
        Q_UNUSED(m);
    }
    // Deinitializes while the spies, the client and the borrowed storages still exist. Members
    // then go in reverse order of declaration: spies first, then this reference to the model, then
    // the client it was given.
    ~Flow() { model->deinitialize(); }

    // Needs the model to be set already, since the spy connects to it at once. The signals are
    // named through the interface class, and the model pointer converts to that base.
    template <typename Signal>
    std::unique_ptr<QSignalSpy> spy(Signal signal) {
        return std::make_unique<QSignalSpy>(model.get(), signal);
    }
    AccountStateResult state() { return model->getAccountState(); }
    // Processes events while polling, so network replies and queued signals can move the state on.
    // It returns true at once if the state already holds, so it proves a transition only when the
    // state was different before the call; on timeout it returns false.
    bool waitForState(AccountStateResult s) {
        return QTest::qWaitFor([&] { return state() == s; }, kFlowMs);
    }

    // Borrowed, not owned: a second Flow over the same storages acts as a restart of the client.
    AccountStorages& storages;
    Client client;
    std::shared_ptr<AccountsModel> model;
    std::unique_ptr<QSignalSpy> states;
    std::unique_ptr<QSignalSpy> signIns;
    std::unique_ptr<QSignalSpy> loginResults;
    std::unique_ptr<QSignalSpy> phoneResults;
    std::unique_ptr<QSignalSpy> phoneVerifications;
    std::unique_ptr<QSignalSpy> certificatesUpdated;
};

// Gives one entry per recorded emission, in order, so comparing with a list checks the count as
// well as the values. An emission without arguments, or with one that does not convert, still
// yields a default-constructed T rather than being skipped.
template <typename T>
QList<T> firstArgs(const QSignalSpy& spy) {
    QList<T> values;
    for (const QList<QVariant>& args : spy) {
        values << args.value(0).value<T>();
    }
    return values;
}

// A key row's PEM stand-ins: not certificates, enough to pick by.
bool addKeyRow(AccountStorages& s, const QByteArray& tag, qint64 reqId, CertificateState state) {
    // The tag makes the four values distinguishable: with "new" the login certificate is
    // "login-cert-new" and the encryption key "enc-key-new". The state is set by a second call
    // keyed on reqId, which is skipped if storing the pair failed.
    return s.account->updateAccountKeysAndCertificates("login-key-" + tag, "enc-key-" + tag,
                                                       "login-cert-" + tag, "enc-cert-" + tag,
                                                       reqId) &&
           s.account->updateAccountKeysAndCertsState(reqId, state);
}

// Reads the table directly, because the model caches its key pairs and could answer with an older
// state.
int rowState(AccountStorages& s, qint64 reqId) {
    return encryptedstoragetest::scalar(
               s.db(), QStringLiteral("SELECT state FROM AccountKeys WHERE reqId = %1").arg(reqId))
        .toInt();
}

}  // namespace

// Qt Test runs each private slot as a test, except init(), cleanup() and the _data slots. A slot
// with a _data partner runs once per row of that table.
class TestAccountsModelFlows : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void loginRegistrationEndsNeedingName();
    void loginRegistrationOnRegisteredAccountAnswersAtOnce();
    void takenLoginEndsWithoutAccount();
    void phoneRegistration_data();
    void phoneRegistration();
    void restartWithCodePendingSignsInWithStoredPassword();
    void phoneReconfirmationKeepsTheKeys();
    void signIn_data();
    void signIn();
    void wrongPasswordLeavesNoAccount();
    void wrongPasswordInARepeatSignInKeepsTheAccount();
    void keyPairChoice();
    void keyStateUpdateIsOneTransaction();
    void autologinDoesNothing_data();
    void autologinDoesNothing();
    void unofferedOperationsDoNothing();

private:
    // Replaced around each test function and each data row, so accounts, codes and received
    // messages do not carry over and counts start from zero.
    std::unique_ptr<Standin> standin_;
};

void TestAccountsModelFlows::init() {
    qRegisterMetaType<CoreApi::DeviceIdent>();
    standin_ = std::make_unique<Standin>();
    QVERIFY(standin_->isListening());
}

// Runs after the test function has returned, so its local Flow has already been deinitialized and
// destroyed when the server goes away.
void TestAccountsModelFlows::cleanup() {
    standin_.reset();
}

void TestAccountsModelFlows::loginRegistrationEndsNeedingName() {
    AccountStorages storages;
    QVERIFY(storages.ready);
    Flow f(storages);
    QVERIFY(f.model->initialize());

    f.model->requestNewAccountWithLoginWithoutCaptcha(1, QStringLiteral("Carol"),
                                                      QStringLiteral("pw"), device());
    // Checked with no event processing in between: the request itself must switch the state, not
    // the server's reply.
    QCOMPARE(f.state(), AccountStateResult::AccountRegistrationInProcess);
    QTRY_COMPARE_WITH_TIMEOUT(f.loginResults->size(), 1, kFlowMs);
    // Only the registration result was waited for. The state and the sign-in result are compared
    // without further waiting, so the automatic sign-in must be complete by the time that result
    // is seen.
    QCOMPARE(firstArgs<NewAccountResult>(*f.loginResults), {NewAccountResult::Ok});
    QCOMPARE(f.state(), AccountStateResult::NeedSetUserName);
    QCOMPARE(firstArgs<SignInResult>(*f.signIns), {SignInResult::Ok});
    QVERIFY(f.model->isRegistered());
    // The login was given as "Carol": the model, the stored row and the server account must all
    // hold the lowercase form.
    QCOMPARE(f.model->currentCredOrigin(), QStringLiteral("carol"));
    QCOMPARE(storages.account->loadAccount().credentialOrigin, QStringLiteral("carol"));
    QVERIFY(standin_->control().hasAccount(QStringLiteral("carol")));
    // The unpublished name is what separates NeedSetUserName from Ready here, although the account
    // is already registered and signed in.
    QVERIFY(!f.model->isAccountNamePublished());
}

void TestAccountsModelFlows::loginRegistrationOnRegisteredAccountAnswersAtOnce() {
    AccountStorages storages;
    QVERIFY(storages.ready);
    QVERIFY(storages.seedAccount(true));
    Flow f(storages);
    QVERIFY(f.model->initialize());
    const AccountStateResult before = f.state();

    f.model->requestNewAccountWithLoginWithoutCaptcha(1, QStringLiteral("carol"),
                                                      QStringLiteral("pw"), device());
    // No wait before this check: the refusal has to be emitted from within the request call.
    QCOMPARE(firstArgs<NewAccountResult>(*f.loginResults), {NewAccountResult::UnknownError});
    QCOMPARE(f.state(), before);
    // Gives a wrongly started connection or message time to show up; without the pause the checks
    // below could pass too early.
    QTest::qWait(200);
    QVERIFY(standin_->received(kNewUserWithoutCaptcha).isEmpty());
    QCOMPARE(int(f.client.connectionState()), 0);
    // The seeded account is "alice", so finding "carol" here would mean the refused request had
    // overwritten it.
    QCOMPARE(storages.account->loadAccount().credentialOrigin, QStringLiteral("alice"));
}

void TestAccountsModelFlows::takenLoginEndsWithoutAccount() {
    QCOMPARE(standin_->control().createAccount(QStringLiteral("dave"), QStringLiteral("x")),
             nuvaro::standin::ControlResult::Ok);
    AccountStorages storages;
    QVERIFY(storages.ready);
    Flow f(storages);
    QVERIFY(f.model->initialize());

    // "Dave" collides with the server's "dave" only because the model lowercases the login before
    // sending it.
    f.model->requestNewAccountWithLoginWithoutCaptcha(1, QStringLiteral("Dave"),
                                                      QStringLiteral("pw"), device());
    QTRY_COMPARE_WITH_TIMEOUT(f.loginResults->size(), 1, kFlowMs);
    QCOMPARE(firstArgs<NewAccountResult>(*f.loginResults), {NewAccountResult::UnknownError});
    QCOMPARE(f.state(), AccountStateResult::NoAccountPresent);
    // A refused registration must not go on to a password sign-in, which would be an attempt on
    // somebody else's account.
    QVERIFY(standin_->received(kPasswordLogin).isEmpty());
}

// The card decides the end state: a number whose profile already has one ends in Ready, while a
// new number still has to be given a name.
void TestAccountsModelFlows::phoneRegistration_data() {
    QTest::addColumn<QByteArray>("card");
    QTest::addColumn<AccountStateResult>("endState");
    QTest::newRow("new number") << QByteArray() << AccountStateResult::NeedSetUserName;
    QTest::newRow("number with a card")
        << QByteArray("BEGIN:VCARD\nFN:Erin\nEND:VCARD") << AccountStateResult::Ready;
}

void TestAccountsModelFlows::phoneRegistration() {
    QFETCH(QByteArray, card);
    QFETCH(AccountStateResult, endState);
    // An empty card means the number is left unknown to the server, so the first row registers it
    // from scratch. The other row creates the account under a different password, which the
    // confirmation by code has to get past.
    if (!card.isEmpty()) {
        QCOMPARE(standin_->control().createAccount(kPhone, QStringLiteral("old")),
                 nuvaro::standin::ControlResult::Ok);
        QCOMPARE(standin_->control().setProfileCard(kPhone, card),
                 nuvaro::standin::ControlResult::Ok);
    }
    AccountStorages storages;
    QVERIFY(storages.ready);
    // Starts before the Flow is built, so construction, initialization and the whole registration
    // fall under the log check at the end.
    coretest::LogCapture log;
    Flow f(storages);
    QVERIFY(f.model->initialize());

    f.model->requestNewAccountWithPhone(1, kPhone, device());
    QCOMPARE(f.state(), AccountStateResult::AccountRegistrationInProcess);
    QTRY_COMPARE_WITH_TIMEOUT(f.phoneResults->size(), 1, kFlowMs);
    QCOMPARE(f.phoneResults->first().value(0).value<NewAccountResult>(), NewAccountResult::Ok);
    QCOMPARE(f.phoneResults->first().value(1).toInt(), 37);

    const QByteArray code = standin_->control().registrationCode(kPhone);
    f.model->verifyConfirmationPhoneCode(QString::fromLatin1(code) + "0");
    QTRY_COMPARE_WITH_TIMEOUT(f.phoneVerifications->size(), 1, kFlowMs);
    QCOMPARE(f.phoneVerifications->first().value(0).value<CodeVerificationResult>(),
             CodeVerificationResult::WrongCode);

    f.model->verifyConfirmationPhoneCode(QString::fromLatin1(code));
    // Waits for the end state rather than for the second verification, because the sign-in still
    // follows the accepted code. Reaching it also shows that one wrong code does not end the
    // registration.
    QVERIFY(f.waitForState(endState));
    QCOMPARE(f.phoneVerifications->size(), 2);
    QCOMPARE(f.phoneVerifications->last().value(0).value<CodeVerificationResult>(),
             CodeVerificationResult::Ok);
    // The signal carries the profile card as its second argument; for the new number it must be
    // empty.
    QCOMPARE(f.phoneVerifications->last().value(1).toByteArray(), card);
    QCOMPARE(firstArgs<SignInResult>(*f.signIns), {SignInResult::Ok});
    QVERIFY(f.model->isRegistered());
    QCOMPARE(f.model->currentCredType(), CoreApi::CredentialType::Phone);
    QCOMPARE(f.model->certificate().isEmpty(), false);
    // The number never reaches the client's log.
    QVERIFY(!log.all().isEmpty());
    QVERIFY(!log.all().contains(kPhone, Qt::CaseInsensitive));
    // Drops the plus and looks for "15550009876", which also catches a log line that prints only
    // the digits. The emptiness check above keeps both searches from passing on a log that
    // captured nothing.
    QVERIFY(!log.all().contains(kPhone.mid(1), Qt::CaseInsensitive));
}

void TestAccountsModelFlows::restartWithCodePendingSignsInWithStoredPassword() {
    standin_->control().setRegisterSessionTimes(300, 900);
    AccountStorages storages;
    QVERIFY(storages.ready);
    {
        // The inner scope ends the first run with the code still unconfirmed: its model is
        // deinitialized and destroyed, and only the storages survive.
        Flow first(storages);
        QVERIFY(first.model->initialize());
        first.model->requestNewAccountWithPhone(1, kPhone, device());
        QTRY_COMPARE_WITH_TIMEOUT(first.phoneResults->size(), 1, kFlowMs);
    }
    // The temporary password has to be in storage by now, since the second run has no other way to
    // learn it.
    const QString stored = storages.account->regSessionTmpPassword();
    QCOMPARE(stored.size(), 24);

    Flow f(storages);
    QVERIFY(f.model->initialize());
    // No request has been made in this run, so the state can only come from the stored
    // registration session.
    QCOMPARE(f.state(), AccountStateResult::AccountRegistrationIncomplete);
    f.model->verifyConfirmationPhoneCode(
        QString::fromLatin1(standin_->control().registrationCode(kPhone)));
    QVERIFY(f.waitForState(AccountStateResult::NeedSetUserName));
    QCOMPARE(firstArgs<CodeVerificationResult>(*f.phoneVerifications),
             {CodeVerificationResult::Ok});
    // Signed in by the password the first run made.
    const QList<nuvaro::standin::LoginRequest> logins = standin_->server.logins();
    QVERIFY(!logins.isEmpty());
    bool byStoredPassword = false;
    for (const nuvaro::standin::LoginRequest& login : logins) {
        byStoredPassword = byStoredPassword || login.password == nettest::passwordHash(stored);
    }
    QVERIFY(byStoredPassword);
    // Counts both runs together: the restarted client must continue the pending registration and
    // not ask for a new one.
    QCOMPARE(standin_->received(kNewUserV2).size(), 1);
}

// A signed-in account of a phone number confirms itself again with a code: it stays the
// signed-in account throughout, and its older key pairs, which decrypt what was sent to it
// before, stay beside the new one.
void TestAccountsModelFlows::phoneReconfirmationKeepsTheKeys() {
    QCOMPARE(standin_->control().createAccount(kPhone, QStringLiteral("old")),
             nuvaro::standin::ControlResult::Ok);
    QCOMPARE(standin_->control().setProfileCard(kPhone, "BEGIN:VCARD\nFN:Erin\nEND:VCARD"),
             nuvaro::standin::ControlResult::Ok);
    AccountStorages storages;
    QVERIFY(storages.ready);
    // An id of 0 would mean that the row was not written. With this row, a Current key pair and a
    // published name, the model starts in Ready, as checked after initialize().
    QVERIFY(
        storages.account->upsertAccount(1, kPhone, device(), CoreApi::CredentialType::Phone).id !=
        0);
    QVERIFY(addKeyRow(storages, "old", 5, CertificateState::Current));
    storages.account->setAccountNamePublished();
    // Counts rows instead of reading a state, so a deleted key row shows up plainly as 0.
    const auto keyRow = [&](qint64 reqId) {
        return encryptedstoragetest::scalar(
                   storages.db(),
                   QStringLiteral("SELECT count(*) FROM AccountKeys WHERE reqId = %1").arg(reqId))
            .toInt();
    };
    Flow f(storages);
    QVERIFY(f.model->initialize());
    QCOMPARE(f.state(), AccountStateResult::Ready);

    f.model->requestNewAccountWithPhone(1, kPhone, device());
    QCOMPARE(f.state(), AccountStateResult::AccountRepeatAuthorizationInProcess);
    // Checked right after the request because rewriting the account row would drop its keys at
    // that moment, long before the code is confirmed.
    QCOMPARE(keyRow(5), 1);
    QTRY_COMPARE_WITH_TIMEOUT(f.phoneResults->size(), 1, kFlowMs);
    f.model->verifyConfirmationPhoneCode(
        QString::fromLatin1(standin_->control().registrationCode(kPhone)));
    QVERIFY(f.waitForState(AccountStateResult::Ready));
    QCOMPARE(firstArgs<SignInResult>(*f.signIns), {SignInResult::Ok});
    // Looks through the whole history of states: a brief fall into registration or into having no
    // account would be invisible in the final state.
    const QList<AccountStateResult> states = firstArgs<AccountStateResult>(*f.states);
    QVERIFY(!states.contains(AccountStateResult::AccountRegistrationInProcess));
    QVERIFY(!states.contains(AccountStateResult::NoAccountPresent));
    QCOMPARE(keyRow(5), 1);
    // The old pair is marked Expired instead of being removed, and exactly one Current pair, the
    // new one, is left.
    QCOMPARE(rowState(storages, 5), int(CertificateState::Expired));
    QCOMPARE(storages.keyRows(int(CertificateState::Current)), 1);
}

// Whether the name was published before the sign-in selects the path: a published account is
// authorized again, an unpublished one is treated as a first sign-in.
void TestAccountsModelFlows::signIn_data() {
    QTest::addColumn<bool>("published");
    QTest::addColumn<AccountStateResult>("during");
    QTest::newRow("repeat authorization")
        << true << AccountStateResult::AccountRepeatAuthorizationInProcess;
    QTest::newRow("first sign-in") << false << AccountStateResult::AccountRegistrationInProcess;
}

void TestAccountsModelFlows::signIn() {
    QFETCH(bool, published);
    QFETCH(AccountStateResult, during);
    QCOMPARE(standin_->control().createAccount(QStringLiteral("alice"), QStringLiteral("pw")),
             nuvaro::standin::ControlResult::Ok);
    AccountStorages storages;
    QVERIFY(storages.ready);
    // Registered (a Current key row) under another device name than the sign-in gives.
    QVERIFY(storages.seedAccount(true));
    QVERIFY(storages.account->updateAccountKeysAndCertsState(5, CertificateState::Current));
    if (published) {
        storages.account->setAccountNamePublished();
    }
    Flow f(storages);
    QVERIFY(f.model->initialize());

    // The differing device name is a marker: the stored row shows it only if the sign-in wrote the
    // row again.
    CoreApi::DeviceIdent renamed = device();
    renamed.deviceName = QStringLiteral("Renamed Device");
    f.model->requestSignIn(1, QStringLiteral("Alice"), QStringLiteral("pw"), renamed);
    QCOMPARE(f.state(), during);
    QCOMPARE(storages.account->getRepeatAuthorizationInProcess(), published);
    // A repeat authorization leaves the row; a first sign-in writes it again.
    // (Rewriting the row drops its older keys with it.)
    QCOMPARE(storages.account->loadAccount().deviceName,
             published ? QStringLiteral("Test Device") : QStringLiteral("Renamed Device"));

    QVERIFY(f.waitForState(AccountStateResult::Ready));
    QTRY_COMPARE_WITH_TIMEOUT(f.signIns->size(), 2, kFlowMs);
    QCOMPARE(firstArgs<SignInResult>(*f.signIns),
             QList<SignInResult>({SignInResult::Ok, SignInResult::Ok}));
    QVERIFY(f.model->isAccountNamePublished());
    // The new pair took over, the old one expired, announced once.
    QCOMPARE(f.certificatesUpdated->size(), 1);
    // In the first sign-in case row 5 went away when the account row was rewritten, so there is no
    // old pair whose state could be checked.
    if (published) {
        QCOMPARE(rowState(storages, 5), int(CertificateState::Expired));
    }
    QCOMPARE(storages.keyRows(int(CertificateState::Current)), 1);
    QCOMPARE(storages.keyRows(int(CertificateState::New)), 0);
    QCOMPARE(standin_->received(kCertificateLogin).size(), 1);
}

// With no earlier account to fall back on, a failed sign-in must not leave a half-made one behind;
// compare the repeat case below, where the account has to survive.
void TestAccountsModelFlows::wrongPasswordLeavesNoAccount() {
    QCOMPARE(standin_->control().createAccount(QStringLiteral("alice"), QStringLiteral("pw")),
             nuvaro::standin::ControlResult::Ok);
    AccountStorages storages;
    QVERIFY(storages.ready);
    Flow f(storages);
    QVERIFY(f.model->initialize());
    f.model->requestSignIn(1, QStringLiteral("alice"), QStringLiteral("wrong"), device());
    QTRY_COMPARE_WITH_TIMEOUT(f.signIns->size(), 1, kFlowMs);
    QCOMPARE(firstArgs<SignInResult>(*f.signIns), {SignInResult::WrongPassword});
    QCOMPARE(f.state(), AccountStateResult::NoAccountPresent);
}

// A mistyped password while the signed-in account confirms itself again leaves it signed in,
// its keys as they were, and a second try with the right password completes it.
void TestAccountsModelFlows::wrongPasswordInARepeatSignInKeepsTheAccount() {
    QCOMPARE(standin_->control().createAccount(QStringLiteral("alice"), QStringLiteral("pw")),
             nuvaro::standin::ControlResult::Ok);
    AccountStorages storages;
    QVERIFY(storages.ready);
    QVERIFY(storages.seedAccount(true));
    QVERIFY(storages.account->updateAccountKeysAndCertsState(5, CertificateState::Current));
    storages.account->setAccountNamePublished();
    Flow f(storages);
    QVERIFY(f.model->initialize());
    QCOMPARE(f.state(), AccountStateResult::Ready);

    f.model->requestSignIn(1, QStringLiteral("alice"), QStringLiteral("wrong"), device());
    QTRY_COMPARE_WITH_TIMEOUT(f.signIns->size(), 1, kFlowMs);
    QCOMPARE(firstArgs<SignInResult>(*f.signIns), {SignInResult::WrongPassword});
    // Lets events still queued behind the result run, so that a late change of state would be
    // caught by the checks that follow.
    QCoreApplication::processEvents();
    QCOMPARE(f.state(), AccountStateResult::AccountRepeatAuthorizationInProcess);
    QVERIFY(
        !firstArgs<AccountStateResult>(*f.states).contains(AccountStateResult::NoAccountPresent));
    QCOMPARE(rowState(storages, 5), int(CertificateState::Current));
    // Same id, same row: the failed attempt has neither deleted nor recreated the account.
    QCOMPARE(storages.account->loadAccount().id, qint64(1));

    f.model->requestSignIn(1, QStringLiteral("alice"), QStringLiteral("pw"), device());
    QVERIFY(f.waitForState(AccountStateResult::Ready));
    // The spy still holds the first attempt, so three results are one WrongPassword followed by
    // the two that a successful sign-in brings.
    QTRY_COMPARE_WITH_TIMEOUT(f.signIns->size(), 3, kFlowMs);
    QCOMPARE(f.signIns->last().value(0).value<SignInResult>(), SignInResult::Ok);
    QCOMPARE(rowState(storages, 5), int(CertificateState::Expired));
}

// Checks which pair serves which purpose, and when the model reads the pairs again. Rows are added
// behind the model's back, so its answers change only after loadSessionFromAccount().
void TestAccountsModelFlows::keyPairChoice() {
    AccountStorages storages;
    QVERIFY(storages.ready);
    QVERIFY(storages.seedAccount(false));
    Flow f(storages);
    QVERIFY(f.model->initialize());

    // Nothing yet: the empty answer is cached too.
    QVERIFY(f.model->certificate().isEmpty());
    QVERIFY(addKeyRow(storages, "old", 11, CertificateState::Expired));
    QVERIFY(addKeyRow(storages, "cur", 12, CertificateState::Current));
    QVERIFY(addKeyRow(storages, "new", 13, CertificateState::New));
    QVERIFY(storages.account->updateAccountKeysAndCertsState(12, CertificateState::Current));
    // Three pairs are now stored, yet the answer stays empty, because it comes from the cache
    // filled by the first call.
    QVERIFY(f.model->certificate().isEmpty());

    f.model->loadSessionFromAccount(storages.account->loadAccount());
    // Logging in prefers the New pair (row 13), while decrypting prefers the Current one (row 12).
    // Mixing the two up would give "login-cert-cur" or "enc-key-new" here.
    QCOMPARE(f.model->certificate(), QByteArray("login-cert-new"));
    QCOMPARE(f.model->privateKey(), QByteArray("login-key-new"));
    QCOMPARE(f.model->messageDecryptionKey(), QByteArray("enc-key-cur"));
    QCOMPARE(f.model->privateKeys().size(), 3);
    // The list starts with the New pair even though it was stored last.
    QCOMPARE(f.model->privateKeys().first().state, CertificateState::New);
    // Not certificates: no subject key ids, one entry per pair all the same.
    QCOMPARE(f.model->messageKeySubjectKeyIds(), QList<QByteArray>({{}, {}, {}}));

    // Only expired pairs: nothing to log in or decrypt with, the pairs still listed.
    QVERIFY(storages.account->updateAccountKeysAndCertsState(12, CertificateState::Expired));
    QVERIFY(storages.account->updateAccountKeysAndCertsState(13, CertificateState::Expired));
    f.model->loadSessionFromAccount(storages.account->loadAccount());
    QVERIFY(f.model->certificate().isEmpty());
    QVERIFY(f.model->privateKey().isEmpty());
    QVERIFY(f.model->messageDecryptionKey().isEmpty());
    QCOMPARE(f.model->privateKeys().size(), 3);

    // A New pair alone decrypts; a real certificate gives its subject key id.
    QCOMPARE(standin_->control().createAccount(QStringLiteral("alice"), QStringLiteral("pw")),
             nuvaro::standin::ControlResult::Ok);
    const nettest::DeviceKeys keys = standin_->issueDevice(QStringLiteral("alice"), 0x77);
    // The real certificate goes into the encryption slot and the login slot gets the dummy "lc",
    // so the subject key id found below can only come from the encryption certificate.
    QVERIFY(storages.account->updateAccountKeysAndCertificates("lk", "ek", "lc",
                                                               keys.certificatePem, 14));
    f.model->loadSessionFromAccount(storages.account->loadAccount());
    QCOMPARE(f.model->messageDecryptionKey(), QByteArray("ek"));
    const QByteArray keyId = getX509SubjectKeyId(makeSharedX509(keys.certificatePem).get());
    // Without this check, two empty ids would compare equal and the next line would prove nothing.
    QVERIFY(!keyId.isEmpty());
    QCOMPARE(f.model->messageKeySubjectKeyIds().first(), keyId);
}

// Promoting the New pair and expiring the Current one must succeed or fail together. The trigger
// refuses only the change of row 21 to state 2. In SQLite, ABORT undoes just the failing
// statement, so restoring row 22 depends on the surrounding transaction being rolled back.
void TestAccountsModelFlows::keyStateUpdateIsOneTransaction() {
    // A row that cannot expire: the update in the middle fails.
    AccountStorages storages(
        {QStringLiteral("CREATE TRIGGER no_expiry BEFORE UPDATE OF state ON AccountKeys"
                        " WHEN NEW.state = 2 AND OLD.reqId = 21"
                        " BEGIN SELECT RAISE(ABORT, 'refused'); END")});
    QVERIFY(storages.ready);
    QVERIFY(storages.seedAccount(false));
    QVERIFY(addKeyRow(storages, "cur", 21, CertificateState::Current));
    QVERIFY(addKeyRow(storages, "new", 22, CertificateState::New));
    QVERIFY(storages.account->updateAccountKeysAndCertsState(21, CertificateState::Current));
    Flow f(storages);
    QVERIFY(f.model->initialize());

    f.model->checkAndUpdateCertificatesStatuses();
    // Rolled back: never two Current rows, and the next sign-in tries again.
    QCOMPARE(rowState(storages, 22), int(CertificateState::New));
    QCOMPARE(rowState(storages, 21), int(CertificateState::Current));
    // A failed update must not be announced, or listeners would act on a change that was rolled
    // back.
    QCOMPARE(f.certificatesUpdated->size(), 0);

    // With the trigger gone, the same call goes through: row 22 becomes Current, row 21 Expired,
    // and the signal count rises from 0 to 1.
    encryptedstoragetest::runAll(storages.db(), {QStringLiteral("DROP TRIGGER no_expiry")});
    f.model->checkAndUpdateCertificatesStatuses();
    QCOMPARE(rowState(storages, 22), int(CertificateState::Current));
    QCOMPARE(rowState(storages, 21), int(CertificateState::Expired));
    QCOMPARE(f.certificatesUpdated->size(), 1);
}

// The kind selects the setup in the test: 0 leaves the storages empty, 1 seeds an account with a
// pending registration session, 2 forces the state on the model.
void TestAccountsModelFlows::autologinDoesNothing_data() {
    QTest::addColumn<int>("kind");
    QTest::newRow("no account") << 0;
    QTest::newRow("registration incomplete") << 1;
    QTest::newRow("registration in process") << 2;
}

void TestAccountsModelFlows::autologinDoesNothing() {
    QFETCH(int, kind);
    AccountStorages storages;
    QVERIFY(storages.ready);
    if (kind == 1) {
        QVERIFY(storages.seedAccount(false));
        storages.seedRegisterSession(3600);
    }
    Flow f(storages);
    QVERIFY(f.model->initialize());
    if (kind == 2) {
        // Forced after initialize(), since no request has been made that would bring the model
        // into this state.
        f.model->setAccountState(AccountStateResult::AccountRegistrationInProcess);
    }
    const AccountStateResult before = f.state();
    // Discards the signals of the setup, so that the emptiness check below judges
    // processAutologin() alone.
    f.states->clear();
    f.model->processAutologin();
    QTest::qWait(200);
    QCOMPARE(f.state(), before);
    QVERIFY(f.states->isEmpty());
    QVERIFY(f.signIns->isEmpty());
    QCOMPARE(int(f.client.connectionState()), 0);
    QVERIFY(standin_->received(kCertificateLogin).isEmpty());
}

void TestAccountsModelFlows::unofferedOperationsDoNothing() {
    AccountStorages storages;
    QVERIFY(storages.ready);
    Flow f(storages);
    QVERIFY(f.model->initialize());
    f.states->clear();
    // The Flow does not record these three signals, so they need spies of their own, attached
    // before the calls below.
    QSignalSpy any(f.model.get(), &AccountsModelInterface::callbackNewAccountWithLoginResult);
    QSignalSpy captcha(f.model.get(), &AccountsModelInterface::callbackCaptchaVerificationResult);
    QSignalSpy newCaptcha(f.model.get(), &AccountsModelInterface::callbackNewCaptcha);

    f.model->requestNewAccountWithLogin(1, QStringLiteral("x"), QStringLiteral("y"), device());
    f.model->verifyCaptchaCode(QStringLiteral("1234"));
    f.model->requestNewCaptcha();
    f.model->authorizeFAMUser(QString(), QString(), QString(), QString(), 1, device());
    f.model->successfullRepeatFAMAuth(QString(), QString(), QString());
    QTest::qWait(100);
    // Sizes cannot be negative, so a sum of 0 means that not one of the six spies recorded a
    // signal.
    QCOMPARE(any.size() + captcha.size() + newCaptcha.size() + f.states->size() +
                 f.signIns->size() + f.loginResults->size(),
             0);
    QCOMPARE(f.state(), AccountStateResult::NoAccountPresent);
    QVERIFY(!f.model->isPresent());
    QCOMPARE(int(f.client.connectionState()), 0);
}

// Supplies a main() with a QCoreApplication, enough for the event loop that sockets and waits
// need, without a display. The .moc include after it is required because the Q_OBJECT class is
// defined in a source file, not a header.
QTEST_GUILESS_MAIN(TestAccountsModelFlows)
#include "tst_accountsmodelflows.moc"
