#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include "clientfixture.h"
#include "clientproperties.h"
#include "core/controllers/accountsgeneratedinterface.h"
#include "services/accountservice.h"
#include "standin/standincontrol.h"

// The account service of the composition root over a real core and the stand-in, on the GUI
// thread: sign-in, registration by login name, phone number and e-mail address, the password,
// two-factor authentication, the account state and the core's account events, each answered
// once; every request dropped without a running core; and the idle flag. The steps run in order
// over one core, which is wiped between the accounts it holds.

using CoreApi::AccountSignInType;
using CoreApi::AccountStateResult;
using CoreApi::CheckLoginResult;
using CoreApi::CodeVerificationResult;
using CoreApi::NewAccountResult;
using CoreApi::OpResult;
using CoreApi::SignInResult;
using nuvaro::standin::StandinControl;
using OptionalBytes = utility::optional<QByteArray>;

namespace {

const QString kNewPassword = QStringLiteral("Plover-Basalt-4419");
const QString kSignUpLogin = QStringLiteral("nora_n");
const QString kSignUpPassword = QStringLiteral("Zebra-Quartz-7731");
const QString kPhone = QStringLiteral("+15550009876");
const QString kEmail = QStringLiteral("erin.m@example.org");
// Expected word for word from both enableTwoFAError and twoFACodeError.
const QString kInvalidCode = QStringLiteral("Invalid code. Try again.");

// The signals of the service, as the recorder names them.
const QStringList kSignals = {"state",     "idle",         "certificates",
                              "key",       "enableError",  "codeAccepted",
                              "codeError", "twoFAEnabled", "deviceDeleted"};

// The code is a number, so leading zeros have to be put back: 4217 becomes 004217. The offset
// shifts the clock, which lets wrongCode() ask for neighbouring codes.
QString totp(const QString& secret, qint64 offsetSecs = 0) {
    return QString::number(StandinControl::totpCode(
                               secret.toLatin1(), QDateTime::currentSecsSinceEpoch() + offsetSecs))
        .rightJustified(6, '0');
}

// Six digits that no authenticator shows for the secret around now.
QString wrongCode(const QString& secret) {
    // Covers seven codes, from 90 seconds back to 90 seconds ahead, so the result stays wrong when
    // a step passes before it is used or the server accepts neighbouring steps.
    QStringList shown;
    for (int step = -3; step <= 3; ++step) shown << totp(secret, step * 30);
    // Needs no upper bound: at most seven codes are excluded, so one of the first eight
    // candidates, 000000 to 000007, is returned.
    for (int candidate = 0;; ++candidate) {
        const QString code = QString::number(candidate).rightJustified(6, '0');
        if (!shown.contains(code)) return code;
    }
}

}  // namespace

// QtTest runs the slots in the order of declaration, and several lean on earlier ones: the service
// exists only from initializeMakesAndStartsTheService on, the two-factor tests need anna signed in
// with the changed password, and the log is searched last, while it still exists.
class TestAccountService : public servicetest::ClientFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void requestsWithoutCoreAreDropped();
    void idleness();
    void initializeMakesAndStartsTheService();
    void namedInvocationsReachTheFacade();
    void checkUsername();
    void signUpRegistersTheName();
    void registrationByCode_data();
    void registrationByCode();
    void signIn();
    void changeAccountPassword();
    void twoFactorOnAndOff();
    void signInWithTwoFactor();
    void certificateRenewalIsAnnounced();
    void deviceRemovalIsAnnounced();
    void repeatAuthorisationAndDisconnect();
    void stoppedCoreDropsEveryRequest();
    void nothingSecretLogged();

private:
    // Asks the client each time, since it holds no service before initialize().
    AccountService* service() { return client_->accountService(); }
    // Issues every request of the service, each delegate and signal noted under prefix.
    QStringList requestEverything(AccountService& service, const QString& prefix);
    // Wipes the local data (the core restarts) and opens a new empty container.
    void wipe();
    bool waitForState(AccountStateResult state);
    // Reads the recorded signals and not the service, so waiting on it proves that the state was
    // announced. With nothing recorded it gives -1; clearing answers_ therefore keeps a wait from
    // being met by a state of the previous account.
    AccountStateResult lastState() const {
        const QList<AccountStateResult> states = answers_.firsts<AccountStateResult>("state");
        return states.isEmpty() ? AccountStateResult(-1) : states.last();
    }
    StandinControl& control() { return server_->standin.control(); }

    // The password anna has at the moment. changeAccountPassword replaces it, and later sign-ins
    // use the new one.
    QString password_ = QString::fromUtf8(twocores::kPassword);
    QStringList secrets_;
    QStringList codes_;
    // A member because requestEverything already returns the names; its callers check it
    // afterwards.
    bool updateInvoked_ = false;
};

void TestAccountService::initTestCase() {
    makeClient();
    // The phone number is added a second time without its plus sign, so a log line that drops the
    // sign is found as well.
    secrets_ << password_ << kNewPassword << kSignUpPassword << kPhone << kPhone.mid(1) << kEmail;
}

void TestAccountService::cleanupTestCase() {
    stopClient();
}

// Runs after every test function and every data row, so whatever the recorder objects to is
// reported against the step that caused it.
void TestAccountService::cleanup() {
    answers_.verify();
}

// Used where no answer may come, so it returns every name under which one could have been
// recorded. The caller has to be watching the signals under the same prefix, or a stray signal
// would go unnoticed.
QStringList TestAccountService::requestEverything(AccountService& s, const QString& p) {
    const QString code = QStringLiteral("123456");
    s.requestSignIn(QStringLiteral("anna"), password_,
                    answers_.delegate<SignInResult>(p + "signIn"));
    s.requestSignUp(QStringLiteral("newname"), password_,
                    answers_.delegate<NewAccountResult>(p + "signUp"));
    s.checkUsername(QStringLiteral("newname"), answers_.delegate<CheckLoginResult>(p + "check"));
    s.requestNewAccountWithPhone(kPhone, answers_.delegate<NewAccountResult, int>(p + "phone"));
    s.verifyConfirmationPhoneCode(
        code, answers_.delegate<CodeVerificationResult, AccountSignInType>(p + "phoneCode"));
    s.requestNewPhoneCode(answers_.delegate<OpResult, int>(p + "newPhoneCode"));
    s.requestNewAccountWithEmail(kEmail, answers_.delegate<NewAccountResult, int>(p + "email"));
    s.verifyConfirmationEmailCode(
        code, answers_.delegate<CodeVerificationResult, AccountSignInType>(p + "emailCode"));
    s.requestNewEmailCode(answers_.delegate<OpResult, int>(p + "newEmailCode"));
    s.requestNewAccountWithLogin(
        QStringLiteral("1bad"), password_,
        answers_.delegate<NewAccountResult, OptionalBytes, int>(p + "login"));
    s.verifyCaptchaCode(
        code, answers_.delegate<CodeVerificationResult, OptionalBytes, int>(p + "captcha"));
    s.requestNewCaptcha(answers_.delegate<OpResult, OptionalBytes, int>(p + "newCaptcha"));
    s.disconnectFromServer(answers_.delegate<OpResult>(p + "disconnect"));
    s.changeAccountPassword(password_, kNewPassword,
                            answers_.delegate<CoreApi::ChangeLoginPasswordResult>(p + "password"));
    // From here on the requests take no delegate. Anything they set off could show only as a
    // signal, which is why the signal names join the returned list.
    s.simulateCertificateExpired();
    s.updateTwoFAEnabled();
    s.requestNewTwoFAKey();
    s.enableTwoFA(QStringLiteral("JBSWY3DPEHPK3PXPJBSWY3DPEH"), code);
    s.disableTwoFA(code);
    s.submitTwoFACode(code);
    s.scheduleAccountStateUpdate();
    // Protected: reached by name, as a queued connection would.
    updateInvoked_ = QMetaObject::invokeMethod(&s, "updateAccountState");
    QStringList names;
    for (const QString& name :
         {"signIn", "signUp", "check", "phone", "phoneCode", "newPhoneCode", "email", "emailCode",
          "newEmailCode", "login", "captcha", "newCaptcha", "disconnect", "password"}) {
        names << p + name;
    }
    for (const QString& name : kSignals) names << p + name;
    return names;
}

// Deleting the container makes the core start again by itself, and only then can a new container
// be made and opened. The helper has checks of its own, so callers have to test
// currentTestFailed() after it.
void TestAccountService::wipe() {
    const std::shared_ptr<CoreService> core = client_->coreService();
    // Both spies are made before the deletion, as either signal could otherwise be missed.
    QSignalSpy deleted(core.get(), &CoreService::containerDeleted);
    QSignalSpy started(core.get(), &CoreService::coreStarted);
    core->deleteContainer();
    QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, 60000);
    // Checked after the restart has been seen: the deletion has to be announced by then, and once
    // only.
    QCOMPARE(deleted.count(), 1);
    createContainerThroughFacade();
    if (QTest::currentTestFailed()) return;
    openContainerThroughFacade();
}

// Keeps the event loop running while it waits, for 30 seconds at most. It returns false on a
// timeout and does not fail the test itself, so callers wrap it in QVERIFY.
bool TestAccountService::waitForState(AccountStateResult state) {
    return QTest::qWaitFor([&] { return lastState() == state; }, 30000);
}

void TestAccountService::requestsWithoutCoreAreDropped() {
    // Stands apart from the client and is given no core. Its answers are recorded under a prefix
    // of their own, so they cannot mix with those of the client's service.
    AccountService idle;
    QCOMPARE(idle.accountState(), AccountStateResult::NoAccountPresent);
    QVERIFY(!idle.userIsIdle());
    const QString p = QStringLiteral("idle ");
    answers_.watch(&idle, &AccountService::accountStateChanged, p + "state");
    answers_.watch(&idle, &AccountService::userIdleChanged, p + "idle");
    answers_.watch(&idle, &AccountService::certificatesUpdated, p + "certificates");
    answers_.watch(&idle, &AccountService::newTwoFAKey, p + "key");
    answers_.watch(&idle, &AccountService::enableTwoFAError, p + "enableError");
    answers_.watch(&idle, &AccountService::twoFACodeAccepted, p + "codeAccepted");
    answers_.watch(&idle, &AccountService::twoFACodeError, p + "codeError");
    answers_.watch(&idle, &AccountService::twoFAEnabled, p + "twoFAEnabled");
    answers_.watch(&idle, &AccountService::deviceDeletedByUser, p + "deviceDeleted");
    idle.start();
    const QStringList names = requestEverything(idle, p);
    // Without this check a slot that could not be found by name would look just like a request
    // that was dropped.
    QVERIFY(updateInvoked_);
    settle();
    settle();
    // Looks at delegates and signals together: none of the names may have been recorded.
    QCOMPARE(answers_.sequence(names), QStringList());
    QCOMPARE(idle.accountState(), AccountStateResult::NoAccountPresent);
}

// Real time: activity every 2 s, then 3 s without any. A machine that stalls the test past the
// timeout between two activities makes the user idle there, rightly, so that part is only judged
// when the activities came in time.
void TestAccountService::idleness() {
    AccountService service;
    // The timer is not exposed by the service, so it is found as a child object by its type.
    QTimer* timer = service.findChild<QTimer*>();
    QVERIFY(timer);
    QVERIFY(timer->isSingleShot());
    QCOMPARE(timer->interval(), 3000);
    QVERIFY(!timer->isActive());
    QSignalSpy idle(&service, &AccountService::userIdleChanged);

    QElapsedTimer sinceActivity;
    qint64 longestGap = 0;
    // Activity falls at about 0, 2 and 4 seconds against a timeout of 3. A timer that was not
    // started afresh by each activity would fire at 3 seconds, between the second and the third.
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            QTest::qWait(2000);
            // Measured before the next activity is reported, so it includes any stall of the
            // machine beyond the two seconds asked for.
            longestGap = qMax(longestGap, sinceActivity.elapsed());
        }
        service.onUserLastActionTimeChanged(QDateTime::currentMSecsSinceEpoch());
        sinceActivity.start();
        QVERIFY(timer->isActive());
    }
    // Qt's coarse timers may fire up to 5 % early.
    if (longestGap < 2850) {
        QCOMPARE(idle.count(), 0);
        QVERIFY(!service.userIsIdle());
    }
    // Drops whatever a stall may have added, so the counts below start from zero in either case.
    idle.clear();

    QTRY_VERIFY_WITH_TIMEOUT(service.userIsIdle(), 10000);
    QCOMPARE(idle.count(), 1);
    QCOMPARE(idle.at(0).at(0).toBool(), true);
    // The user is idle already, so losing the focus changes nothing and is not announced again.
    service.onUserFocusLost();
    QCOMPARE(idle.count(), 1);

    // The time passed is 0 and the user still becomes active: being called is what counts here,
    // not the value. The second call repeats the state and adds no signal, which keeps the count
    // at 2.
    service.onUserLastActionTimeChanged(0);
    QVERIFY(!service.userIsIdle());
    service.onUserLastActionTimeChanged(0);
    QCOMPARE(idle.count(), 2);
    QCOMPARE(idle.at(1).at(0).toBool(), false);

    // Losing the focus makes the user idle at once, and no timer is left to say it again.
    service.onUserFocusLost();
    QVERIFY(service.userIsIdle());
    QCOMPARE(idle.count(), 3);
    QVERIFY(!timer->isActive());
    service.onUserLastActionTimeChanged(0);
    QVERIFY(!service.userIsIdle());
    QCOMPARE(idle.count(), 4);

    // stop() leaves no timer to make the user idle later.
    service.stop();
    // A timer still running after stop() could fire later and announce an idle user.
    QVERIFY(!timer->isActive());
}

// Takes the client from prepared to running and sets up the recording that the later tests share.
// The container is created only after the signals are watched, so that its first state is not
// missed.
void TestAccountService::initializeMakesAndStartsTheService() {
    QVERIFY(!client_->accountService());
    QVERIFY(client_->initialize());
    QVERIFY(api_->isCoreStarted());
    AccountService* s = service();
    QVERIFY(s);
    // As a child of the client the service goes when the client does, which stopClient() arranges
    // before the core stops.
    QCOMPARE(s->parent(), client_.get());
    answers_.watch(s, &AccountService::accountStateChanged, "state");
    answers_.watch(s, &AccountService::userIdleChanged, "idle");
    answers_.watch(s, &AccountService::certificatesUpdated, "certificates");
    answers_.watch(s, &AccountService::newTwoFAKey, "key");
    answers_.watch(s, &AccountService::enableTwoFAError, "enableError");
    answers_.watch(s, &AccountService::twoFACodeAccepted, "codeAccepted");
    answers_.watch(s, &AccountService::twoFACodeError, "codeError");
    answers_.watch(s, &AccountService::twoFAEnabled, "twoFAEnabled");
    answers_.watch(s, &AccountService::deviceDeletedByUser, "deviceDeleted");

    // The idle flag reaches the properties that QML reads.
    s->onUserFocusLost();
    QVERIFY(client_->properties()->userIdle());
    s->onUserLastActionTimeChanged(0);
    QVERIFY(!client_->properties()->userIdle());

    createContainerThroughFacade();
    if (QTest::currentTestFailed()) return;
    openContainerThroughFacade();
    if (QTest::currentTestFailed()) return;
    // The opened container's first state is pushed.
    QVERIFY(answers_.waitFor("state", 1));
    // Lets any further state arrive first, so the number taken next is a firm starting point.
    settle();
    const int pushed = answers_.count("state");
    s->scheduleAccountStateUpdate();
    // The count has not moved right after the call, so the update is deferred and not sent from
    // within it. It then has to bring exactly one more state, even though the state is the same.
    QCOMPARE(answers_.count("state"), pushed);
    QVERIFY(answers_.waitFor("state", pushed + 1));
    settle();
    QCOMPARE(answers_.count("state"), pushed + 1);
    QCOMPARE(lastState(), AccountStateResult::NoAccountPresent);
    QCOMPARE(s->accountState(), AccountStateResult::NoAccountPresent);
}

// Each slot that reaches the facade by name gets its answer, so each name matched. The captcha
// operations of the core never answer by themselves: a second call is refused at once while the
// first waits, and the first is answered with a failure when the core stops.
void TestAccountService::namedInvocationsReachTheFacade() {
    AccountService* s = service();
    // The inputs of the first five requests are malformed on purpose: the core answers them with a
    // format or login error, so no account comes of them.
    s->requestSignIn(QStringLiteral("1bad"), password_, answers_.delegate<SignInResult>("signIn"));
    s->requestNewAccountWithLogin(QStringLiteral("1bad"), password_,
                                  answers_.delegate<NewAccountResult, OptionalBytes, int>("login"));
    s->requestNewAccountWithPhone(QStringLiteral("15550009876"),
                                  answers_.delegate<NewAccountResult, int>("phone"));
    s->requestNewAccountWithEmail(QStringLiteral("no-at-sign"),
                                  answers_.delegate<NewAccountResult, int>("email"));
    s->checkUsername(QStringLiteral("1bad"), answers_.delegate<CheckLoginResult>("check"));
    for (int i = 0; i < 2; ++i) {
        s->verifyCaptchaCode(
            QStringLiteral("x"),
            answers_.delegate<CodeVerificationResult, OptionalBytes, int>("captcha"));
        s->requestNewCaptcha(answers_.delegate<OpResult, OptionalBytes, int>("newCaptcha"));
    }
    for (const QString& name :
         {"signIn", "login", "phone", "email", "check", "captcha", "newCaptcha"}) {
        // Waits for one answer per name and names the missing one on failure. For the two captcha
        // operations that one is the refusal of the second call.
        QVERIFY2(answers_.waitFor(name, 1), qPrintable(name));
    }
    settle();
    QCOMPARE(answers_.firsts<SignInResult>("signIn"),
             QList<SignInResult>{SignInResult::WrongLogin});
    QCOMPARE(answers_.firsts<NewAccountResult>("login"),
             QList<NewAccountResult>{NewAccountResult::InvalidFormatError});
    for (const QString& name : {"phone", "email"}) {
        QCOMPARE(answers_.firsts<NewAccountResult>(name),
                 QList<NewAccountResult>{NewAccountResult::InvalidFormatError});
        // The number that comes with a refusal is -1, while an accepted request in
        // registrationByCode brings a positive one.
        QCOMPARE(answers_.values(name).first().value(1).toInt(), -1);
    }
    QCOMPARE(answers_.firsts<CheckLoginResult>("check"),
             QList<CheckLoginResult>{CheckLoginResult::InvalidFormat});
    // The list has a single entry although two calls were made: it is the refusal, as the first
    // call is still waiting.
    QCOMPARE(answers_.firsts<CodeVerificationResult>("captcha"),
             QList<CodeVerificationResult>{CodeVerificationResult::UnknownError});
    QCOMPARE(answers_.firsts<OpResult>("newCaptcha"), QList<OpResult>{OpResult::TooOften});
}

void TestAccountService::checkUsername() {
    service()->checkUsername(QStringLiteral("freshname"),
                             answers_.delegate<CheckLoginResult>("free"));
    QVERIFY(answers_.waitFor("free", 1));
    service()->checkUsername(twocores::kAnna, answers_.delegate<CheckLoginResult>("taken"));
    QVERIFY(answers_.waitFor("taken", 1));
    settle();
    QCOMPARE(answers_.firsts<CheckLoginResult>("free"),
             QList<CheckLoginResult>{CheckLoginResult::Free});
    QCOMPARE(answers_.firsts<CheckLoginResult>("taken"),
             QList<CheckLoginResult>{CheckLoginResult::Taken});
}

void TestAccountService::signUpRegistersTheName() {
    // Checked first, so that finding the account afterwards can only be the result of this
    // sign-up.
    QVERIFY(!control().hasAccount(kSignUpLogin));
    service()->requestSignUp(kSignUpLogin, kSignUpPassword,
                             answers_.delegate<NewAccountResult>("signUp"));
    QVERIFY(answers_.waitFor("signUp", 1));
    QCOMPARE(answers_.firsts<NewAccountResult>("signUp"),
             QList<NewAccountResult>{NewAccountResult::Ok});
    QVERIFY(control().hasAccount(kSignUpLogin));
    // The new account has no user name yet, so the state stops short of Ready.
    QVERIFY(waitForState(AccountStateResult::NeedSetUserName));
    QCOMPARE(service()->accountState(), AccountStateResult::NeedSetUserName);
    // Every answer in between and the pending captcha requests were answered once, before the
    // wipe's stop answers them.
    QCOMPARE(answers_.count("captcha"), 1);
}

void TestAccountService::registrationByCode_data() {
    QTest::addColumn<bool>("email");
    QTest::newRow("phone") << false;
    QTest::newRow("e-mail") << true;
}

// Both rows follow one course, and the three lambdas hide which pair of methods is used: ask for
// an account, ask for a second code, fail with a wrong one, succeed with the right one.
void TestAccountService::registrationByCode() {
    QFETCH(bool, email);
    // The core still holds the account of the step before, and a registration needs it empty.
    wipe();
    if (QTest::currentTestFailed()) return;
    // Comes after the wipe, because stopping the core answers the captcha requests left waiting
    // and the new container announces its state. Neither may count towards this row.
    answers_.clear();
    AccountService* s = service();
    const QString credential = email ? kEmail : kPhone;
    using Verify = Delegate<CodeVerificationResult, AccountSignInType>;
    const auto request = [&] {
        if (email) {
            s->requestNewAccountWithEmail(kEmail, answers_.delegate<NewAccountResult, int>("new"));
        } else {
            s->requestNewAccountWithPhone(kPhone, answers_.delegate<NewAccountResult, int>("new"));
        }
    };
    const auto resend = [&] {
        email ? s->requestNewEmailCode(answers_.delegate<OpResult, int>("resend"))
              : s->requestNewPhoneCode(answers_.delegate<OpResult, int>("resend"));
    };
    const auto verify = [&](const QString& code, const Verify& delegate) {
        email ? s->verifyConfirmationEmailCode(code, delegate)
              : s->verifyConfirmationPhoneCode(code, delegate);
    };

    request();
    QVERIFY(answers_.waitFor("new", 1));
    QCOMPARE(answers_.firsts<NewAccountResult>("new"),
             QList<NewAccountResult>{NewAccountResult::Ok});
    QVERIFY(answers_.values("new").first().value(1).toInt() > 0);
    const QByteArray first = control().registrationCode(credential);
    QVERIFY(!first.isEmpty());

    resend();
    QVERIFY(answers_.waitFor("resend", 1));
    QCOMPARE(answers_.firsts<OpResult>("resend"), QList<OpResult>{OpResult::Ok});
    QVERIFY(answers_.values("resend").first().value(1).toInt() > 0);
    // Read again after the resend, as the code now in force is the one the check needs, whatever
    // the first one was.
    const QString code = QString::fromLatin1(control().registrationCode(credential));
    QVERIFY(!code.isEmpty());
    codes_ << code;

    // An appended digit makes the code longer than the real one, so it cannot match by chance:
    // 123456 would become 1234560.
    verify(code + "0", answers_.delegate<CodeVerificationResult, AccountSignInType>("wrong"));
    QVERIFY(answers_.waitFor("wrong", 1));
    QCOMPARE(answers_.firsts<CodeVerificationResult>("wrong"),
             QList<CodeVerificationResult>{CodeVerificationResult::WrongCode});

    // The right code has to work after the wrong attempt, so one mistake does not end the
    // registration.
    verify(code, answers_.delegate<CodeVerificationResult, AccountSignInType>("right"));
    QVERIFY(answers_.waitFor("right", 1));
    QCOMPARE(answers_.firsts<CodeVerificationResult>("right"),
             QList<CodeVerificationResult>{CodeVerificationResult::Ok});
    QVERIFY(waitForState(AccountStateResult::NeedSetUserName));
    QVERIFY(control().hasAccount(credential));
    settle();
    // After settling, each request has exactly one answer; a late duplicate would raise its count
    // to 2.
    for (const QString& name : {"new", "resend", "wrong", "right"}) {
        QCOMPARE(answers_.count(name), 1);
    }
}

void TestAccountService::signIn() {
    wipe();
    if (QTest::currentTestFailed()) return;
    answers_.clear();
    AccountService* s = service();
    // The wrong password goes first, which shows that a refused attempt leaves the core able to
    // sign in with the right one.
    s->requestSignIn(twocores::kAnna, QStringLiteral("not the password"),
                     answers_.delegate<SignInResult>("wrong"));
    QVERIFY(answers_.waitFor("wrong", 1));
    QCOMPARE(answers_.firsts<SignInResult>("wrong"),
             QList<SignInResult>{SignInResult::WrongPassword});

    s->requestSignIn(twocores::kAnna, password_, answers_.delegate<SignInResult>("signIn"));
    QVERIFY(answers_.waitFor("signIn", 1));
    // The answer to the request, the Ready state and the connection are separate events, so each
    // is waited for by itself.
    QVERIFY(waitForState(AccountStateResult::Ready));
    QTRY_VERIFY_WITH_TIMEOUT(online(), 30000);
    settle();
    QCOMPARE(answers_.firsts<SignInResult>("signIn"), QList<SignInResult>{SignInResult::Ok});
    QCOMPARE(s->accountState(), AccountStateResult::Ready);

    // Told again although unchanged.
    const int told = answers_.count("state");
    s->scheduleAccountStateUpdate();
    QVERIFY(answers_.waitFor("state", told + 1));
    settle();
    // The second argument skips the states recorded before, leaving only what the update brought:
    // one Ready.
    QCOMPARE(answers_.firsts<AccountStateResult>("state", told),
             QList<AccountStateResult>{AccountStateResult::Ready});
}

void TestAccountService::changeAccountPassword() {
    service()->changeAccountPassword(password_, kNewPassword,
                                     answers_.delegate<CoreApi::ChangeLoginPasswordResult>("pw"));
    QVERIFY(answers_.waitFor("pw", 1));
    QCOMPARE(answers_.firsts<CoreApi::ChangeLoginPasswordResult>("pw"),
             QList<CoreApi::ChangeLoginPasswordResult>{CoreApi::ChangeLoginPasswordResult::Ok});
    const QByteArray anna = StandinControl::loginHash(twocores::kAnna);
    QVERIFY(control().verifyPassword(anna, StandinControl::passwordHash(kNewPassword)));
    QVERIFY(!control().verifyPassword(anna, StandinControl::passwordHash(password_)));
    // Reached only when the server has taken the new password, so the member follows what the
    // account really has.
    password_ = kNewPassword;
}

// Every signal of the test adds to the same recorded lists, so the waits count upwards, and the
// expected list of enabled states grows from false to false, true and then false, true, false.
void TestAccountService::twoFactorOnAndOff() {
    AccountService* s = service();
    answers_.clear();
    s->updateTwoFAEnabled();
    QVERIFY(answers_.waitFor("twoFAEnabled", 1));
    QCOMPARE(answers_.firsts<bool>("twoFAEnabled"), QList<bool>{false});

    s->requestNewTwoFAKey();
    QVERIFY(answers_.waitFor("key", 1));
    const QString key = answers_.firsts<QString>("key").first();
    // The key has to be Base32 text, capital letters and the digits 2 to 7, of at least 16
    // characters with optional padding, which is the form totp() works from.
    QVERIFY2(QRegularExpression("^[A-Z2-7]{16,}=*$").match(key).hasMatch(), qPrintable(key));
    secrets_ << key;

    const QString wrong = wrongCode(key);
    s->enableTwoFA(key, wrong);
    QVERIFY(answers_.waitFor("enableError", 1));
    QCOMPARE(answers_.firsts<QString>("enableError"), QStringList{kInvalidCode});
    // A rejected code must leave the account without a secret; otherwise the next sign-in would
    // ask for codes of a key the user never confirmed.
    QVERIFY(control().twoFactorSecret(twocores::kAnna).isEmpty());

    // Computed right before use, because a code lasts for a time step only.
    const QString code = totp(key);
    codes_ << code;
    s->enableTwoFA(key, code);
    QVERIFY(answers_.waitFor("twoFAEnabled", 2));
    QCOMPARE(answers_.firsts<bool>("twoFAEnabled"), (QList<bool>{false, true}));
    QCOMPARE(control().twoFactorSecret(twocores::kAnna), key.toLatin1());

    // Only a code of the key in force, sent as the old key's code, switches it off.
    s->disableTwoFA(wrong);
    QVERIFY(answers_.waitFor("enableError", 2));
    QCOMPARE(answers_.firsts<QString>("enableError"), (QStringList{kInvalidCode, kInvalidCode}));
    QCOMPARE(control().twoFactorSecret(twocores::kAnna), key.toLatin1());

    // Uses a newly computed code, since the step may have changed since the key was switched on.
    s->disableTwoFA(totp(key));
    QVERIFY(answers_.waitFor("twoFAEnabled", 3));
    QCOMPARE(answers_.firsts<bool>("twoFAEnabled"), (QList<bool>{false, true, false}));
    QVERIFY(control().twoFactorSecret(twocores::kAnna).isEmpty());
    settle();
    QCOMPARE(answers_.count("key"), 1);
    QCOMPARE(answers_.count("enableError"), 2);
}

// Puts a secret on the account behind the service's back, so that the next sign-in has to ask for
// a code. The key itself still comes from the service, and only its activation is skipped.
void TestAccountService::signInWithTwoFactor() {
    AccountService* s = service();
    s->requestNewTwoFAKey();
    // The recorder has not been cleared since the previous test, which left one key behind, so the
    // new key is the second and last() picks it.
    QVERIFY(answers_.waitFor("key", 2));
    const QString key = answers_.firsts<QString>("key").last();
    secrets_ << key;
    QCOMPARE(control().setTwoFactorSecret(twocores::kAnna, key.toLatin1()),
             nuvaro::standin::ControlResult::Ok);
    // The core was signed in until now; it needs an empty container to go through the sign-in
    // again.
    wipe();
    if (QTest::currentTestFailed()) return;
    answers_.clear();

    s->requestSignIn(twocores::kAnna, password_, answers_.delegate<SignInResult>("signIn"));
    QVERIFY(answers_.waitFor("signIn", 1));
    // This is the final answer to the request. Acceptance of the code comes as a signal, and the
    // delegate's count is still 1 at the end.
    QCOMPARE(answers_.firsts<SignInResult>("signIn"),
             QList<SignInResult>{SignInResult::TwoFAValidationCodeNeed});

    // The sign-in has to survive this: the right code is sent next without a new request.
    s->submitTwoFACode(wrongCode(key));
    QVERIFY(answers_.waitFor("codeError", 1));
    QCOMPARE(answers_.firsts<QString>("codeError"), QStringList{kInvalidCode});

    const QString code = totp(key);
    codes_ << code;
    s->submitTwoFACode(code);
    QVERIFY(answers_.waitFor("codeAccepted", 1));
    QVERIFY(waitForState(AccountStateResult::Ready));
    QTRY_VERIFY_WITH_TIMEOUT(online(), 30000);
    settle();
    QCOMPARE(answers_.count("codeAccepted"), 1);
    QCOMPARE(answers_.count("codeError"), 1);
    QCOMPARE(answers_.count("signIn"), 1);
    // Takes the secret off the account again, so the later steps find it as it was before this
    // test.
    QCOMPARE(control().setTwoFactorSecret(twocores::kAnna, QByteArray()),
             nuvaro::standin::ControlResult::Ok);
}

void TestAccountService::certificateRenewalIsAnnounced() {
    settle();
    // Earlier sign-ins may have announced certificates already, so the test counts from here and
    // not from zero.
    const int before = answers_.count("certificates");
    const std::shared_ptr<CoreApi::AccountsGeneratedInterface> accounts =
        client_->getAccountManager();
    QVERIFY(accounts);
    // The renewal is set off through the core's facade and not through the service, so the signal
    // has to travel the whole way from the core.
    onCoreThread([&] { accounts->simulateAutoRenewCertificates(); });
    QVERIFY(answers_.waitFor("certificates", before + 1));
    settle();
    QCOMPARE(answers_.count("certificates"), before + 1);
}

// The removal is made at the server, as if from another device, and the service has to report it
// once even if several devices were removed.
void TestAccountService::deviceRemovalIsAnnounced() {
    const QList<nuvaro::standin::DeviceRecord> devices = control().devices(twocores::kAnna);
    int removed = 0;
    for (const nuvaro::standin::DeviceRecord& device : devices) {
        // 0xA5 is the device the fixture made for the account; the rest are this core's.
        if (device.removed || device.deviceHash == 0xA5) continue;
        QCOMPARE(control().removeDevice(twocores::kAnna, device.deviceHash),
                 nuvaro::standin::ControlResult::Ok);
        ++removed;
    }
    // Guards against a loop that skipped everything, after which the wait below would fail for an
    // unclear reason.
    QVERIFY(removed > 0);
    // Cuts the open connections after the removal, before the announcement is waited for.
    server_->standin.server.abortAllSessions();
    QVERIFY(answers_.waitFor("deviceDeleted", 1));
    settle();
    QCOMPARE(answers_.count("deviceDeleted"), 1);
}

void TestAccountService::repeatAuthorisationAndDisconnect() {
    AccountService* s = service();
    const int told = answers_.count("state");
    s->simulateCertificateExpired();
    QVERIFY(waitForState(AccountStateResult::NeedRepeatAuthorization));
    // Rules out that the wait was met by a state recorded earlier: at least one has to have come
    // since the certificate was made to expire.
    QVERIFY(answers_.count("state") > told);

    // Disconnecting has to succeed although the account is waiting to be authorised again.
    s->disconnectFromServer(answers_.delegate<OpResult>("disconnect"));
    QVERIFY(answers_.waitFor("disconnect", 1));
    QCOMPARE(answers_.firsts<OpResult>("disconnect"), QList<OpResult>{OpResult::Ok});
}

// Repeats the check of requestsWithoutCoreAreDropped on a service that has had a core, which may
// therefore hold a state and earlier connections.
void TestAccountService::stoppedCoreDropsEveryRequest() {
    AccountService* s = service();
    client_->coreService()->stopCore(answers_.delegate<OpResult>("stopped"));
    QVERIFY(answers_.waitFor("stopped", 1));
    QVERIFY(!client_->getAccountManager());
    settle();
    // Stopping can itself bring answers, so the recorder is emptied only after they have settled.
    answers_.clear();
    const AccountStateResult held = s->accountState();
    // With an empty prefix the returned signal names are those watched since
    // initializeMakesAndStartsTheService, so no new watches are needed.
    const QStringList names = requestEverything(*s, QString());
    QVERIFY(updateInvoked_);
    settle();
    settle();
    QCOMPARE(answers_.sequence(names), QStringList());
    // The service keeps the last state it knew when the core is gone and does not fall back to
    // having no account.
    QCOMPARE(s->accountState(), held);
}

void TestAccountService::nothingSecretLogged() {
    const QString printed = log_->all();
    // Comes first because an empty log would pass every check below; one known line proves that
    // the capture worked.
    QVERIFY2(printed.contains("AccountService::setAccountState Ready"),
             "the service's log was not captured");
    // The scheme of the links that authenticator apps read, which carry the key.
    QVERIFY(!printed.contains("otpauth", Qt::CaseInsensitive));
    for (const QString& secret : qAsConst(secrets_)) {
        QVERIFY2(!printed.contains(secret, Qt::CaseInsensitive), qPrintable(secret));
    }
    for (const QString& code : qAsConst(codes_)) {
        // Matched as a whole word, because six digits may occur by chance inside a longer number:
        // 123456 is part of 91234567.
        QVERIFY2(!printed.contains(QRegularExpression("\\b" + code + "\\b")), qPrintable(code));
    }
}

// A QCoreApplication is enough: it supplies the event loop that timers and queued answers need,
// without a window system.
QTEST_GUILESS_MAIN(TestAccountService)
#include "tst_accountservice.moc"
