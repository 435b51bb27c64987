/*
 * Drives AccountsController through its public calls and checks its answers, the settings marks it
 * leaves and the contacts it makes. In most tests the contacts model and settings come from a
 * contactstest::Rig, while the account model only notes its calls in a list. A test makes a
 * request, compares that list, emits the model's result signal by hand and reads the delegate's
 * answer as text from Answers. Answers must be declared before Facade, because stopping the facade
 * still answers pending delegates. The last test instead runs a whole Core against a
 * nettest::Standin server and waits for real answers.
 */
#include <QRegularExpression>
#include <QtTest>
#include <memory>

#include "../coretesthelpers.h"
#include "../models/contactsmodeltestsupport.h"
#include "../network/networktestsupport.h"
#include "../testserviceinfomodel.h"
#include "core/controllers/accountscontroller.h"
#include "core/core.h"
#include "core/cryptocontainer/cryptocontainer.h"
#include "core/models/accountsmodelinterface.h"
#include "core/models/devicemodelinterface.h"
#include "core/utils/corethreadpool.h"
#include "core/utils/postcall.h"
#include "testplatform.h"

using contactstest::hashOf;
using CoreApi::AccountsController;
using CoreApi::AccountSignInType;
using CoreApi::AccountStateResult;
using CoreApi::CheckLoginResult;
using CoreApi::CodeVerificationResult;
using CoreApi::NewAccountResult;
using CoreApi::OpResult;
using CoreApi::SignInResult;

namespace {

const QString kPhone = QStringLiteral("+4915112345678");

// The account view the contacts model and the facade read, recording the repeat flag.
class View : public contactstest::FakeAccount {
public:
    // Appends rather than overwrites, so a test can compare the whole order of switches, such as
    // true then false, and notice a doubled one.
    void setRepeatAuthorizationInProcess(bool value) override { repeatFlags << value; }
    bool isAccountNamePublished() override { return published; }
    QList<bool> repeatFlags;
    bool published = false;
};

// Records every call; the test emits the answers.
class RecordingAccountsModel : public AccountsModelInterface {
public:
    explicit RecordingAccountsModel(std::shared_ptr<View> view)
        : AccountsModelInterface(true), view_(std::move(view)) {}

    AccountStateResult getAccountState() override { return state; }
    utility::optional<ConfirmationParams> getConfirmationParams() override { return {}; }
    void checkLogin(QString login, CoreApi::DeviceIdent) override {
        calls << "checkLogin " + login;
    }
    void requestSignIn(qint64 id, QString login, QString, CoreApi::DeviceIdent ident) override {
        // The device hash is printed in decimal: FixedDeviceModel's 0x77 shows up as 119.
        calls << QStringLiteral("requestSignIn %1 %2 %3").arg(id).arg(login).arg(ident.deviceHash);
    }
    void requestNewAccountWithPhone(qint64 id, QString phone, CoreApi::DeviceIdent) override {
        calls << QStringLiteral("requestNewAccountWithPhone %1 %2").arg(id).arg(phone);
    }
    void requestNewAccountWithLogin(qint64, QString, QString, CoreApi::DeviceIdent) override {
        calls << "requestNewAccountWithLogin";
    }
    void requestNewAccountWithEmail(qint64 id, QString email, CoreApi::DeviceIdent) override {
        calls << QStringLiteral("requestNewAccountWithEmail %1 %2").arg(id).arg(email);
    }
    void requestNewAccountWithLoginWithoutCaptcha(qint64, QString, QString,
                                                  CoreApi::DeviceIdent) override {
        calls << "requestNewAccountWithLoginWithoutCaptcha";
    }
    void verifyCaptchaCode(QString) override { calls << "verifyCaptchaCode"; }
    void verifyConfirmationPhoneCode(QString) override { calls << "verifyConfirmationPhoneCode"; }
    void verifyConfirmationEmailCode(QString) override { calls << "verifyConfirmationEmailCode"; }
    void disconnectFromServer() override { calls << "disconnectFromServer"; }
    void requestNewCaptcha() override { calls << "requestNewCaptcha"; }
    void requestNewPhoneVerificationCode() override { calls << "requestNewPhoneVerificationCode"; }
    void requestNewEmailVerificationCode() override { calls << "requestNewEmailVerificationCode"; }
    // Hands out the same View object that the facade and the contacts model were given, so the
    // three agree on the own contact and on the flags.
    std::shared_ptr<CoreApi::AccountModelInternalInterface> accountModelInternalInterface()
        override {
        return view_;
    }
    void processAutologin() override {}
    void setAccountNamePublished() override { calls << "setAccountNamePublished"; }
    bool authorizeFAMUser(QString, QString, QString, QString, qint64,
                          CoreApi::DeviceIdent) override {
        return false;
    }
    void successfullRepeatFAMAuth(QString, QString, QString) override {}
    void requestRenewKeyPairs() override { calls << "requestRenewKeyPairs"; }
    void simulateCertificatesWillExpired() override { calls << "simulateCertificatesWillExpired"; }
    QPair<QString, QString> getNew2FASecretKeyAndUrl() override { return {}; }
    void setAccount2FAKey(QString, QString, QString) override { calls << "setAccount2FAKey"; }
    void submit2FAValidationCode(QString) override { calls << "submit2FAValidationCode"; }
    void twoFAEnabled() override { calls << "twoFAEnabled"; }
    void requestChangeLoginPassword(QString, QString) override {
        calls << "requestChangeLoginPassword";
    }
    QByteArray exportKeysAndChatsHorizonsIntoEncryptedData(QString) override { return {}; }
    CoreApi::KeysImportResult importKeyPairsAndChatsHorizons(QByteArray, QString) override {
        return CoreApi::KeysImportResult::InternalError;
    }

    QStringList calls;
    // What getAccountState returns until a test changes it. The facade may report something else
    // while a repeated authorisation is open, see repeatAuthorisation.
    AccountStateResult state = AccountStateResult::NoAccountPresent;

private:
    std::shared_ptr<View> view_;
};

// Gives the facade a constant device identity. The list, remove and rename requests drop their
// callbacks, so a test that waited for one of those would wait until its timeout.
class FixedDeviceModel : public CoreApi::DeviceModelInterface {
public:
    FixedDeviceModel() : DeviceModelInterface(true) {}
    void requestDeviceList(DeviceListCallback) override {}
    void requestRemoveDevice(quint64, DeviceRemoveCallback) override {}
    void requestUpdateDeviceName(const QString&, UpdateDeviceNameCallback) override {}
    CoreApi::DeviceIdent createCurrentDeviceIdent() override {
        CoreApi::DeviceIdent ident;
        // 119 in decimal, the last number in the expected requestSignIn text.
        ident.deviceHash = 0x77;
        return ident;
    }
};

// The facade over the real contacts model and storages, with a recording account model.
struct Facade {
    // Builds the parts in order of need: the view first, since the contacts model, the account
    // model and the facade all take it, and the facade last. A constructor can't use QVERIFY to
    // stop the test, so failures are gathered in ready, which each test checks first.
    Facade() {
        view = std::make_shared<View>();
        rig.account = view;
        rig.model =
            std::make_shared<ContactsModel>(nullptr, rig.dispatcher, rig.api, rig.contacts,
                                            rig.unencrypted, view, rig.settings, nullptr, nullptr);
        model = std::make_shared<RecordingAccountsModel>(view);
        devices = std::make_shared<FixedDeviceModel>();
        serviceInfo = std::make_shared<TestServiceInfoModel>();
        // The && chain stops at the first failure, so the models after it are not initialised; the
        // facade object is still built, which the destructor relies on.
        ready = rig.ready && rig.start() && model->initialize() && devices->initialize() &&
                serviceInfo->initialize();
        facade = std::make_shared<AccountsController>(nullptr, rig.dispatcher, rig.settings, view,
                                                      rig.model, model, devices, serviceInfo);
        // Attached before initialize() so that state changes sent during the start are caught as
        // well. A test that counts changes from a later point clears the spy first.
        states = std::make_unique<QSignalSpy>(
            facade.get(), &CoreApi::AccountsGeneratedInterface::callbackCurrentAccountStateChanged);
        ready = ready && facade->initialize();
    }
    // Stops the facade while the models and the rig still exist. This can be the second stop in a
    // row, as in repeatAuthorisation, and it also runs after a failed start, so deinitialize() has
    // to bear both.
    ~Facade() { facade->deinitialize(); }

    // Reads one of the facade's marks straight from the settings, the place where they outlast a
    // session.
    bool key(const QString& name) {
        return rig.settings->getValue(AccountsController::kSection, name).toBool();
    }
    // Flattens the recorded signals to the numbers of their states, oldest first: a request to
    // authorise again followed by new certificates reads 6, 3.
    QList<int> stateValues() {
        QList<int> values;
        for (const QList<QVariant>& args : *states) {
            values << int(args.at(0).value<AccountStateResult>());
        }
        return values;
    }
    // The own contact: a registered contact of this credential, known to the view.
    qint64 own(CoreApi::CredentialType type, const QString& text) {
        // Stays 0 if the model registers nothing, so a caller can check for an id above 0.
        qint64 id = 0;
        rig.model->addNewRegisteredContact({type, text}, id);
        view->selfId = id;
        return id;
    }

    contactstest::Rig rig;
    std::shared_ptr<View> view;
    std::shared_ptr<RecordingAccountsModel> model;
    std::shared_ptr<FixedDeviceModel> devices;
    std::shared_ptr<TestServiceInfoModel> serviceInfo;
    std::shared_ptr<AccountsController> facade;
    std::unique_ptr<QSignalSpy> states;
    bool ready = false;
};

// Every answer a delegate got, as text, delivered at once.
struct Answers {
    // Works for any argument types that convert to int. The fold expression adds one part per
    // argument, so (Ok, 60) becomes "0,60" and a single Taken becomes "2". With DirectDelivery the
    // text is in the list as soon as the facade or the model's signal has answered, without an
    // event loop turn.
    template <typename... Args>
    Delegate<Args...> take() {
        return Delegate<Args...>(DirectDelivery, [this](Args... args) {
            QStringList parts;
            (parts << ... << QString::number(int(args)));
            list << parts.join(',');
        });
    }
    // The captcha is an optional byte array and has no int form, so take() can't serve here. Only
    // its presence is noted: a refusal with no picture and no interval reads "1,none,-1".
    CoreApi::NewAccountWithLoginResultDelegate takeCaptcha() {
        return CoreApi::NewAccountWithLoginResultDelegate(
            DirectDelivery,
            [this](NewAccountResult r, utility::optional<QByteArray> captcha, int interval) {
                list << QStringLiteral("%1,%2,%3")
                            .arg(int(r))
                            .arg(captcha ? "bytes" : "none")
                            .arg(interval);
            });
    }
    QStringList list;
};

// The using declarations make inherited members public, so the test can create the container
// before the core starts and open it afterwards.
class CoreProbe : public Core {
public:
    using Core::Core;
    using Core::cryptoContainer_;
    using Core::stateDispatcher_;
};

}  // namespace

class TestAccountsController : public QObject {
    Q_OBJECT
private slots:
    void refusedInputMakesNoContact_data();
    void refusedInputMakesNoContact();
    void registrationMakesTheHiddenAccountContact();
    void aPendingKindRefusesTheNextRequest_data();
    void aPendingKindRefusesTheNextRequest();
    void stoppingAnswersWhatIsPending();
    void codeVerification_data();
    void codeVerification();
    void repeatAuthorisation();
    void comingOnline();
    void signUpLeavesTheNameToItsUser_data();
    void signUpLeavesTheNameToItsUser();
    void registersAndSignsInOverTheStandin();
};

// Each row names the facade call to make, its input and the full text of the one expected answer.
// The first number is the result; where the call also reports an interval, a refusal carries -1
// there.
void TestAccountsController::refusedInputMakesNoContact_data() {
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("answer");
    QTest::newRow("sign-in, e-mail")
        << QStringLiteral("signIn") << QStringLiteral("nina@example.org") << QStringLiteral("1");
    QTest::newRow("sign-in, phone") << QStringLiteral("signIn") << kPhone << QStringLiteral("1");
    QTest::newRow("sign-in, too short")
        << QStringLiteral("signIn") << QStringLiteral("ab") << QStringLiteral("1");
    QTest::newRow("check, e-mail") << QStringLiteral("checkLogin")
                                   << QStringLiteral("nina@example.org") << QStringLiteral("1");
    QTest::newRow("login registration, phone")
        << QStringLiteral("loginNoCaptcha") << kPhone << QStringLiteral("1");
    QTest::newRow("captcha registration, e-mail")
        << QStringLiteral("login") << QStringLiteral("nina@example.org")
        << QStringLiteral("1,none,-1");
    // Eight characters counting the plus sign; too short to be taken as a phone number.
    QTest::newRow("phone of 8 characters")
        << QStringLiteral("phone") << QStringLiteral("+1234567") << QStringLiteral("1,-1");
    QTest::newRow("phone without plus")
        << QStringLiteral("phone") << QStringLiteral("4915112345678") << QStringLiteral("1,-1");
    QTest::newRow("phone with a letter")
        << QStringLiteral("phone") << QStringLiteral("+49151123456a") << QStringLiteral("1,-1");
    QTest::newRow("not an e-mail")
        << QStringLiteral("email") << QStringLiteral("nina.example.org") << QStringLiteral("1,-1");
}

// Refusal has to come before any side effect. The row is run through one of six calls, then the
// test checks that the model was not asked, no contact exists for the input and neither mark was
// set.
void TestAccountsController::refusedInputMakesNoContact() {
    QFETCH(QString, operation);
    QFETCH(QString, input);
    QFETCH(QString, answer);
    Answers a;
    Facade f;
    QVERIFY(f.ready);
    const QString pw = QStringLiteral("pw");
    if (operation == "signIn") f.facade->requestSignIn(input, pw, a.take<SignInResult>());
    if (operation == "checkLogin") f.facade->checkLogin(input, a.take<CheckLoginResult>());
    if (operation == "loginNoCaptcha")
        f.facade->requestNewAccountWithLoginWithoutCaptcha(input, pw, a.take<NewAccountResult>());
    if (operation == "login") f.facade->requestNewAccountWithLogin(input, pw, a.takeCaptcha());
    if (operation == "phone")
        f.facade->requestNewAccountWithPhone(input, a.take<NewAccountResult, int>());
    if (operation == "email")
        f.facade->requestNewAccountWithEmail(input, a.take<NewAccountResult, int>());
    // Compares the whole list, so a second answer to the same request would fail too. No waiting
    // is needed because the refusal is delivered inside the call.
    QCOMPARE(a.list, QStringList{answer});
    QVERIFY(f.model->calls.isEmpty());
    // An id of 0 means that no contact has this hash.
    QCOMPARE(f.rig.model->getIdAndName(hashOf(input)).first, 0);
    QVERIFY(!f.key(AccountsController::kNeedUpdateSelfTag));
    QVERIFY(!f.key(AccountsController::kNeedCheckPublishMyDataWithCredentialAsName));
}

// A registration first finds or makes the contact of the credential, hides it and sets both marks,
// and only then matters the model's answer. The test follows this for a new phone, for an e-mail
// that is already a contact and for a sign-in.
void TestAccountsController::registrationMakesTheHiddenAccountContact() {
    Answers a;
    Facade f;
    QVERIFY(f.ready);
    f.facade->requestNewAccountWithPhone(kPhone, a.take<NewAccountResult, int>());
    const qint64 id = f.rig.model->getIdAndName(hashOf(kPhone)).first;
    QVERIFY(id > 0);
    bool hidden = false;
    QCOMPARE(f.rig.model->isContactHidden(id, hidden), 0);
    QVERIFY(hidden);
    QVERIFY(f.key(AccountsController::kNeedUpdateSelfTag));
    QVERIFY(f.key(AccountsController::kNeedCheckPublishMyDataWithCredentialAsName));
    // The model gets the id of the contact just made, which proves that the contact existed before
    // the model was asked.
    QCOMPARE(f.model->calls,
             QStringList{QStringLiteral("requestNewAccountWithPhone %1 %2").arg(id).arg(kPhone)});
    // Nothing is reported until the model answers; the signal below carries Ok and an interval of
    // 60, giving "0,60".
    QVERIFY(a.list.isEmpty());
    emit f.model->callbackNewAccountWithPhoneResult(NewAccountResult::Ok, 60);
    QCOMPARE(a.list, QStringList{"0,60"});
    // Hidden locally only: the server's contact list is not told.
    QCOMPARE(f.rig.api->count("removeFromList"), 0);

    // An e-mail that is already a visible contact: that contact becomes the account's, hidden.
    // Typed with blanks around it, it is checked and registered without them.
    const QString email = QStringLiteral("Nina@Example.org");
    qint64 known = 0;
    // Stored in lower case while the request uses capitals. The same id must come back, so
    // contacts are matched without regard to case, yet the model still gets the address as typed,
    // minus the blanks.
    f.rig.model->addNewContact({{CoreApi::CredentialType::Email, email.toLower()}}, true, known);
    f.facade->requestNewAccountWithEmail(QStringLiteral(" ") + email + QStringLiteral("\t "),
                                         a.take<NewAccountResult, int>());
    QCOMPARE(f.model->calls.last(),
             QStringLiteral("requestNewAccountWithEmail %1 %2").arg(known).arg(email));
    QCOMPARE(f.rig.model->isContactHidden(known, hidden), 0);
    QVERIFY(hidden);

    // Sign-in reaches the model with the contact of the login and this device.
    f.facade->requestSignIn(QStringLiteral("nina_n"), QStringLiteral("pw"), a.take<SignInResult>());
    const qint64 login = f.rig.model->getIdAndName(hashOf("nina_n")).first;
    QCOMPARE(f.model->calls.last(), QStringLiteral("requestSignIn %1 nina_n 119").arg(login));
    emit f.model->callbackSignInResult(SignInResult::TwoFAValidationCodeNeed);
    QCOMPARE(a.list.last(), QStringLiteral("6"));
}

// For each kind of request: the text the second caller gets at once, and the text the first caller
// gets once the model has answered. The number for "busy" differs between the result types, for
// example 3 for a login check and 4 for a sign-in, so it can't be shared between rows.
void TestAccountsController::aPendingKindRefusesTheNextRequest_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QString>("answer");
    QTest::newRow("check login") << QStringLiteral("checkLogin") << QStringLiteral("3")
                                 << QStringLiteral("2");
    QTest::newRow("sign-in") << QStringLiteral("signIn") << QStringLiteral("4")
                             << QStringLiteral("0");
    // The refusal has no interval to report and says -1; the real answer passes on the 30 seconds
    // or other units the model gives, unchanged.
    QTest::newRow("new phone code")
        << QStringLiteral("phoneCode") << QStringLiteral("2,-1") << QStringLiteral("0,30");
    QTest::newRow("phone code check")
        << QStringLiteral("verifyPhone") << QStringLiteral("4,2") << QStringLiteral("1,2");
    QTest::newRow("two-factor state")
        << QStringLiteral("twoFA") << QStringLiteral("0") << QStringLiteral("2");
    QTest::newRow("key renewal") << QStringLiteral("renew") << QStringLiteral("3")
                                 << QStringLiteral("0");
}

// Each caller gets its own answer: a second request of a kind waiting for the model is refused
// at once, and the model's answer reaches the first caller.
void TestAccountsController::aPendingKindRefusesTheNextRequest() {
    QFETCH(QString, kind);
    QFETCH(QString, refusal);
    QFETCH(QString, answer);
    Answers first;
    Answers second;
    Answers third;
    Facade f;
    QVERIFY(f.ready);
    // Makes the row's request for whichever Answers is passed, so the first, second and third
    // caller differ in nothing but the list they fill.
    const auto request = [&](Answers& a) {
        if (kind == "checkLogin") f.facade->checkLogin("nina_n", a.take<CheckLoginResult>());
        if (kind == "signIn") f.facade->requestSignIn("nina_n", "pw", a.take<SignInResult>());
        if (kind == "phoneCode") f.facade->requestNewPhoneCode(a.take<OpResult, int>());
        if (kind == "verifyPhone")
            f.facade->verifyConfirmationPhoneCodeV2(
                "123456", a.take<CodeVerificationResult, AccountSignInType>());
        if (kind == "twoFA") f.facade->requestTwoFAEnabled(a.take<CoreApi::TwoFAEnabledResult>());
        if (kind == "renew") f.facade->requestRenewKeyPairs(a.take<CoreApi::RenewKeyPairsResult>());
    };
    request(first);
    // No event loop turn lies between the two requests, so the second one meets the first still
    // waiting, also for the kind that reaches the model later.
    request(second);
    QCOMPARE(second.list, QStringList{refusal});
    QVERIFY(first.list.isEmpty());
    if (kind == "twoFA") {
        // The model is asked in a later turn.
        QVERIFY(f.model->calls.isEmpty());
        QTRY_COMPARE(f.model->calls, QStringList{"twoFAEnabled"});
    }
    // Two requests but one model call: the refused one was not passed on or queued.
    QCOMPARE(f.model->calls.size(), 1);
    if (kind == "checkLogin") emit f.model->callbackCheckLoginResult(CheckLoginResult::Taken);
    if (kind == "signIn") emit f.model->callbackSignInResult(SignInResult::Ok);
    if (kind == "phoneCode") emit f.model->callbackNewSMSCode(OpResult::Ok, 30);
    // The empty braces stand for no stored card, and a wrong code yields sign-in type 2 beside the
    // result, hence "1,2".
    if (kind == "verifyPhone")
        emit f.model->callbackPhoneCodeVerificationResultV2(CodeVerificationResult::WrongCode, {});
    if (kind == "twoFA")
        emit f.model->callbackTwoFAEnabledResultReceived(CoreApi::TwoFAEnabledResult::Enabled);
    if (kind == "renew")
        emit f.model->callbackRenewKeyPairsResult(CoreApi::RenewKeyPairsResult::Ok);
    QCOMPARE(first.list, QStringList{answer});
    // Still only its refusal: the model's answer was not handed to the second caller as well.
    QCOMPARE(second.list, QStringList{refusal});

    // Answered, the kind takes the next request.
    request(third);
    QVERIFY(third.list.isEmpty());
    // Waits instead of comparing at once because the two-factor request reaches the model in a
    // later turn. The third caller is left pending and is answered when the facade is destroyed.
    QTRY_COMPARE(f.model->calls.size(), 2);
}

// Three requests of different kinds wait side by side and must all be answered by deinitialize().
// The delegate from setOnLoginedDelegate follows another rule: it is kept across the stop and the
// new start.
void TestAccountsController::stoppingAnswersWhatIsPending() {
    Answers a;
    Answers logined;
    Facade f;
    QVERIFY(f.ready);
    f.facade->checkLogin("nina_n", a.take<CheckLoginResult>());
    f.facade->requestNewAccountWithLogin("nina_n", "pw", a.takeCaptcha());
    f.facade->disconnectFromServer(a.take<OpResult>());
    f.facade->setOnLoginedDelegate(logined.take<SignInResult>());
    QVERIFY(a.list.isEmpty());
    f.facade->deinitialize();
    // The model forgets its work when it stops; the callers hear so.
    QCOMPARE(a.list, (QStringList{"3", "2,none,-1", "2"}));
    // A late answer of the model finds nobody waiting.
    emit f.model->callbackCheckLoginResult(CheckLoginResult::Free);
    QCOMPARE(a.list.size(), 3);
    // The same object can be started again, and the new login check shows that the stopped one no
    // longer blocks its kind.
    QVERIFY(f.facade->initialize());
    f.facade->checkLogin("nina_n", a.take<CheckLoginResult>());
    emit f.model->callbackCheckLoginResult(CheckLoginResult::Free);
    QCOMPARE(a.list.last(), QStringLiteral("0"));
    // The kept "signed in" delegate still waits for the core to come online.
    QVERIFY(logined.list.isEmpty());
    f.rig.setOnline(true);
    QCOMPARE(logined.list, QStringList{"0"});
}

// The expected answer is the result and the sign-in type: 1 if the server's card has a name of its
// own, 0 if the name is just the credential or there is no card, 2 if the code did not complete
// the sign-in. Only the first case marks the name as published. The last column is the own
// contact's name afterwards.
void TestAccountsController::codeVerification_data() {
    QTest::addColumn<bool>("email");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("serverName");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("published");
    QTest::addColumn<QString>("name");
    QTest::newRow("phone, own name")
        << false << 0 << QStringLiteral("Nina Novak") << QStringLiteral("0,1") << true
        << QStringLiteral("Nina Novak");
    QTest::newRow("e-mail, own name")
        << true << 0 << QStringLiteral("Nina Novak") << QStringLiteral("0,1") << true
        << QStringLiteral("Nina Novak");
    QTest::newRow("name is the credential")
        << false << 0 << kPhone << QStringLiteral("0,0") << false << kPhone;
    QTest::newRow("new account") << false << 0 << QString() << QStringLiteral("0,0") << false
                                 << QString();
    QTest::newRow("wrong code") << false << 1 << QStringLiteral("Nina Novak")
                                << QStringLiteral("1,2") << false << QString();
    QTest::newRow("code ok, second factor")
        << true << 6 << QStringLiteral("Nina Novak") << QStringLiteral("6,2") << false << QString();
}

// Feeds a server card through the code check and follows its name into the own contact. Phone and
// e-mail use separate facade calls and model signals, so both are covered.
void TestAccountsController::codeVerification() {
    QFETCH(bool, email);
    QFETCH(int, result);
    QFETCH(QString, serverName);
    QFETCH(QString, answer);
    QFETCH(bool, published);
    QFETCH(QString, name);
    Answers a;
    Facade f;
    QVERIFY(f.ready);
    const QString credential = email ? QStringLiteral("nina@example.org") : kPhone;
    // The own contact must exist before the code is checked, since the name from the card is
    // stored on it. It starts without a name, which is why rows that take over nothing expect an
    // empty one.
    const qint64 self =
        f.own(email ? CoreApi::CredentialType::Email : CoreApi::CredentialType::Phone, credential);
    QVERIFY(self > 0);
    QByteArray existing;
    // For an empty server name the byte array stays empty, the case of a new account with no card.
    if (!serverName.isEmpty()) {
        ContactsServerApiInterface::VCard vCard;
        vCard.name = serverName;
        ContactsServerApiInterface::ContactCredential c;
        c.original = credential;
        c.hash = hashOf(credential);
        // The card's own numbering of credentials: 2 for an e-mail, 1 for a phone.
        c.type = email ? 2 : 1;
        vCard.credentials << c;
        existing = ContactsServerApi::writeVCard(vCard);
    }
    if (email) {
        f.facade->verifyConfirmationEmailCodeV2(
            "123456", a.take<CodeVerificationResult, AccountSignInType>());
        emit f.model->callbackEmailCodeVerificationResultV2(CodeVerificationResult(result),
                                                            existing);
    } else {
        f.facade->verifyConfirmationPhoneCodeV2(
            "123456", a.take<CodeVerificationResult, AccountSignInType>());
        emit f.model->callbackPhoneCodeVerificationResultV2(CodeVerificationResult(result),
                                                            existing);
    }
    QCOMPARE(a.list, QStringList{answer});
    QCOMPARE(f.model->calls.contains("setAccountNamePublished"), published);
    QString stored;
    f.rig.model->getContactName(self, stored);
    // With a wrong code or an open second factor the card is passed along too, but its name must
    // not be stored.
    QCOMPARE(stored, name);
}

// The facade keeps its own "authorise again" request on top of the model's state. While it is
// open, getAccountState reports NeedRepeatAuthorization although the model says Ready; new
// certificates or a stop end it.
void TestAccountsController::repeatAuthorisation() {
    Facade f;
    QVERIFY(f.ready);
    QSignalSpy certificates(f.facade.get(),
                            &CoreApi::AccountsGeneratedInterface::callbackCertificatesUpdated);
    f.model->state = AccountStateResult::Ready;
    // Drops changes recorded during the start, so the lists below hold just what this test causes.
    f.states->clear();

    // Certificates without a request to authorise again change no state.
    emit f.model->callbackCertificatesUpdated();
    QCOMPARE(certificates.size(), 1);
    QVERIFY(f.states->isEmpty());

    emit f.serviceInfo->callbackNeedRepeatAuthorization(
        CoreApi::ReauthorizeReason::DeviceSessionRemovedByMe);
    // 6 is NeedRepeatAuthorization and the 3 further down is Ready.
    QCOMPARE(f.stateValues(), QList<int>{6});
    QCOMPARE(f.facade->getAccountState(), AccountStateResult::NeedRepeatAuthorization);
    QCOMPARE(f.view->repeatFlags, QList<bool>{true});
    emit f.model->callbackCertificatesUpdated();
    QCOMPARE(certificates.size(), 2);
    QCOMPARE(f.stateValues(), (QList<int>{6, 3}));
    QCOMPARE(f.facade->getAccountState(), AccountStateResult::Ready);
    QCOMPARE(f.view->repeatFlags, (QList<bool>{true, false}));
    // The request is already closed, so a further set of certificates must not send Ready a second
    // time.
    emit f.model->callbackCertificatesUpdated();
    QCOMPARE(f.stateValues(), (QList<int>{6, 3}));

    // The test aid asks for a renewal and acts as the server's request.
    f.facade->simulateDisconnectAndCertificateExpired();
    QCOMPARE(f.model->calls, QStringList{"simulateCertificatesWillExpired"});
    QCOMPARE(f.stateValues(), (QList<int>{6, 3, 6}));
    // Stopping forgets the request: the model's state again.
    f.facade->deinitialize();
    QCOMPARE(f.facade->getAccountState(), AccountStateResult::Ready);
}

// Going online answers the "signed in" delegate and works off the two marks: fetch the own card,
// then name and publish the account if it is still nameless. A failed fetch must leave the work
// for the next time online, and finished work must not be repeated.
void TestAccountsController::comingOnline() {
    Answers logined;
    Facade f;
    QVERIFY(f.ready);
    f.facade->setOnLoginedDelegate(logined.take<SignInResult>());
    QVERIFY(logined.list.isEmpty());

    // A fresh phone account: the own contact is nameless and must be updated first.
    const qint64 self = f.own(CoreApi::CredentialType::Phone, kPhone);
    f.rig.model->updateContactNameStrings(self, QString(), QStringLiteral("Acme"), true);
    // Sets by hand the two marks that a registration would leave behind, without going through
    // one.
    QVERIFY(f.rig.settings->setValue(AccountsController::kSection,
                                     AccountsController::kNeedUpdateSelfTag, true, false));
    QVERIFY(f.rig.settings->setValue(
        AccountsController::kSection,
        AccountsController::kNeedCheckPublishMyDataWithCredentialAsName, true, false));
    f.rig.setOnline(true);
    QCOMPARE(logined.list, QStringList{"0"});
    QTRY_COMPARE(f.rig.api->count("userVCard"), 1);
    QCOMPARE(f.rig.api->calls("userVCard").first().hash, hashOf(kPhone));
    // The update fails: both marks stay for the next time.
    f.rig.api->userVCard(hashOf(kPhone), contactstest::Result::NotFound);
    // Waits for the fetching state to end, not for a new call: the count is already 1, so the
    // count alone would pass before the failure had been handled.
    QTRY_VERIFY(f.rig.api->calls("userVCard").size() == 1 &&
                !f.rig.dispatcher->getCurrentState()->isFetchingContactDataState());
    QVERIFY(f.key(AccountsController::kNeedUpdateSelfTag));

    // Another bit of the word changing while online repeats nothing.
    f.rig.dispatcher->setSendingMessagesState(true);
    QCOMPARE(f.rig.api->count("userVCard"), 1);

    // Only a change from offline to online starts another try, which raises the count to 2.
    f.rig.setOnline(false);
    f.rig.setOnline(true);
    QTRY_COMPARE(f.rig.api->count("userVCard"), 2);
    // The card has a company but no name. The phone number then becomes the contact's name while
    // "Acme" is kept, and the result is published once.
    ContactsServerApiInterface::VCard nameless;
    nameless.company = QStringLiteral("Acme");
    ContactsServerApiInterface::ContactCredential c;
    c.original = kPhone;
    c.hash = hashOf(kPhone);
    c.type = 1;
    nameless.credentials << c;
    f.rig.api->userVCard(hashOf(kPhone), contactstest::Result::Success, nameless);
    // Both marks go only after a successful fetch, so the clearing is the sign that the whole step
    // has ended.
    QTRY_VERIFY(!f.key(AccountsController::kNeedUpdateSelfTag));
    QVERIFY(!f.key(AccountsController::kNeedCheckPublishMyDataWithCredentialAsName));
    QString name;
    QString company;
    f.rig.model->getContactName(self, name);
    f.rig.model->getContactCompany(self, company);
    QCOMPARE(name, kPhone);
    QCOMPARE(company, QStringLiteral("Acme"));
    QTRY_COMPARE(f.rig.api->count("publish"), 1);
    QCOMPARE(f.rig.api->calls("publish").first().vCard.name, kPhone);

    // Coming online again does nothing more; the delegate was answered once.
    f.rig.setOnline(false);
    f.rig.setOnline(true);
    // A fixed pause, because the checks below expect nothing to happen: the counts already match,
    // and a waiting compare would pass at once, before late work could show.
    QTest::qWait(50);
    QCOMPARE(f.rig.api->count("userVCard"), 2);
    QCOMPARE(f.rig.api->count("publish"), 1);
    QCOMPARE(logined.list, QStringList{"0"});

    // Already online: a new "signed in" delegate is answered at once.
    f.facade->setOnLoginedDelegate(logined.take<SignInResult>());
    QCOMPARE(logined.list, (QStringList{"0", "0"}));
}

// A whole core: registration by login, the "signed in" delegate, two-factor authentication and
// a password sign-in, all through the facade; nothing secret reaches the log.
void TestAccountsController::signUpLeavesTheNameToItsUser_data() {
    QTest::addColumn<bool>("signUp");
    // Number of publish calls expected after coming online: 0 while the user still has to type a
    // name, 1 when the login is used as the name.
    QTest::addColumn<int>("published");
    QTest::newRow("signed up here") << true << 0;
    QTest::newRow("signed in") << false << 1;
}

// An account signed up in this session waits for the name its user types on the profile page;
// one signed in with no name is named after its login as before.
void TestAccountsController::signUpLeavesTheNameToItsUser() {
    QFETCH(bool, signUp);
    QFETCH(int, published);
    Answers a;
    Facade f;
    QVERIFY(f.ready);
    const QString login = QStringLiteral("nina_n");
    if (signUp) {
        f.facade->requestNewAccountWithLogin(login, QStringLiteral("Secret12"), a.takeCaptcha());
    } else {
        f.facade->requestSignIn(login, QStringLiteral("Secret12"), a.take<SignInResult>());
    }
    // The contact is made by the request itself, so it can be looked up before the model has
    // answered.
    const qint64 self = f.rig.model->getIdAndName(hashOf(login)).first;
    QVERIFY(self > 0);
    f.view->selfId = self;
    QVERIFY(f.key(AccountsController::kNeedCheckPublishMyDataWithCredentialAsName));
    // The own card the server keeps has no name yet.
    QVERIFY(f.rig.settings->setValue(AccountsController::kSection,
                                     AccountsController::kNeedUpdateSelfTag, false, false));
    f.rig.setOnline(true);
    QTRY_COMPARE(f.rig.api->count("publish"), published);
    // With 0 expected, the compare above passes straight away. The pause gives an unwanted publish
    // time to appear before the count is read again.
    QTest::qWait(50);
    QCOMPARE(f.rig.api->count("publish"), published);
    // A later session that comes online still nameless is named then.
    QCOMPARE(f.key(AccountsController::kNeedCheckPublishMyDataWithCredentialAsName), signUp);
}

// Runs the full path of registration, two-factor set-up, password sign-in and second factor with
// real threads and a server. Logging is on throughout, and at the end the log is searched for the
// password, the secret and the codes.
void TestAccountsController::registersAndSignsInOverTheStandin() {
    nettest::Standin standin;
    QVERIFY(standin.isListening());
    const QString login = QStringLiteral("nora_n");
    const QString password = QStringLiteral("Zebra-Quartz-7731");
    auto platform = std::make_shared<TestPlatform>();
    auto core = std::make_shared<CoreProbe>(platform, nullptr, QString());
    // After the core: it installs its own handler and area rules.
    coretest::LogCapture log;
    // Turns on every logging category whose name begins with "c.", so that the search at the end
    // also covers debug lines.
    QLoggingCategory::setFilterRules(QStringLiteral("c.*=true"));
    // Runs fn on the core's side and returns when it is done. That is why the lambdas may capture
    // locals by reference and the test may read what they wrote on the next line.
    const auto onCore = [&](std::function<void()> fn) { postSyncCall(core.get(), std::move(fn)); };
    bool opened = false;
    // The container file has to exist before the core starts. It is created with 4 * 1024 * 1024 =
    // 4194304 as its size, closed, and opened again with the same password once the core runs.
    onCore([&] {
        const QString path = core->cryptoContainer_->getContainerFileName();
        core->cryptoContainer_->createContainer(path, "container", 4 * 1024 * 1024);
        core->cryptoContainer_->closeDB();
    });
    coretest::ResultCatcher started;
    core->startCore(started.delegate());
    QTRY_COMPARE_WITH_TIMEOUT(started.results.size(), 1, 60000);
    onCore([&] {
        core->cryptoContainer_->openContainer(core->cryptoContainer_->getContainerFileName(),
                                              "container");
        opened = core->createAccountManager()->isInitialized();
    });
    QVERIFY(opened);
    const std::shared_ptr<CoreApi::AccountsGeneratedInterface> facade =
        core->createAccountManager();
    // The facade belongs to the core's execution thread, so the test calls it only through onCore.
    QCOMPARE(CoreThreadPool::getCoreThreadId(facade->thread()),
             CoreThreadPool::CoreExecutionThread);

    QObject receiver;
    QStringList logined;
    QStringList answers;
    onCore([&] {
        // Set before the registration, so the moment the new account comes online can't be missed.
        facade->setOnLoginedDelegate(CoreApi::SignInResultDelegate(
            &receiver, [&](SignInResult r) { logined << QString::number(int(r)); }));
        facade->requestNewAccountWithLoginWithoutCaptcha(
            login, password,
            CoreApi::NewAccountWithLoginWithoutCaptchaResultDelegate(
                &receiver,
                [&](NewAccountResult r) { answers << "new " + QString::number(int(r)); }));
    });
    QTRY_COMPARE_WITH_TIMEOUT(answers, QStringList{"new 0"}, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(logined, QStringList{"0"}, 30000);
    QVERIFY(standin.control().hasAccount(login));

    // Two-factor authentication on, with a code of the new secret.
    QString secret;
    // Written on the core's side and read here after the call has returned; the secret is the
    // first of the pair.
    onCore([&] { secret = facade->getNew2FASecretKeyAndUrl().first; });
    QCOMPARE(secret.size(), 26);
    const QString code = nettest::totp(secret);
    onCore([&] {
        facade->setAccount2FAKey(
            secret, code, QString(),
            CoreApi::SetAccount2FAKeyDelegate(&receiver, [&](CoreApi::Set2FAKeyResult r) {
                answers << "2fa " + QString::number(int(r));
            }));
    });
    QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 2, 30000);
    QCOMPARE(answers.last(), QStringLiteral("2fa 0"));

    // A password sign-in now asks for the second factor; the code completes it.
    onCore([&] {
        facade->requestSignIn(login, password,
                              CoreApi::SignInResultDelegate(&receiver, [&](SignInResult r) {
                                  answers << "signIn " + QString::number(int(r));
                              }));
    });
    // Counts answers first and compares the text afterwards, so a wrong result shows its value
    // instead of ending in a timeout.
    QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 3, 30000);
    QCOMPARE(answers.last(), QStringLiteral("signIn 6"));
    // Made afresh because a time-based code is valid for a short time only. Within one time step
    // it equals the first code.
    const QString secondCode = nettest::totp(secret);
    onCore([&] {
        facade->submit2FAValidationCode(
            secondCode, CoreApi::TwoFAValidationCodeCheckDelegate(
                            &receiver, [&](CoreApi::TwoFAValidationCodeCheckResult r) {
                                answers << "code " + QString::number(int(r));
                            }));
    });
    QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 4, 30000);
    QCOMPARE(answers.last(), QStringLiteral("code 0"));
    AccountStateResult state = AccountStateResult::NoAccountPresent;
    // The macro evaluates its expression again on every try, so the lambda asks the core for the
    // state each time instead of testing one old value.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            onCore([&] { state = facade->getAccountState(); });
            return state == AccountStateResult::Ready;
        }(),
        30000);
    // The second sign-in must not call the "signed in" delegate again: it was used up by the
    // registration.
    QCOMPARE(logined, QStringList{"0"});

    coretest::ResultCatcher stopped;
    core->stopCore(stopped.delegate());
    QTRY_COMPARE_WITH_TIMEOUT(stopped.results.size(), 1, 60000);

    // Read after the core has stopped, so lines written during the shutdown are searched as well.
    const QString printed = log.all();
    // Without this check an empty log would pass all the searches below.
    QVERIFY2(printed.contains("AccountsController::requestSignIn"), "the log was not captured");
    QVERIFY(!printed.contains(password));
    QVERIFY(!printed.contains(secret, Qt::CaseInsensitive));
    for (const QString& c : {code, secondCode}) {
        // The word boundaries keep a code from matching inside a longer number: 123456 would not
        // be found in 91234567, a chance hit in an id or a time.
        QVERIFY2(!printed.contains(QRegularExpression("\\b" + c + "\\b")), qPrintable(c));
    }
    // Gives up the test's reference while the log capture still exists. Left to the end of the
    // scope, the capture would go first, as it was declared after the core.
    core.reset();
}

// Runs the tests with a QCoreApplication, which supplies the event loop the waiting macros need
// and asks for no display.
QTEST_GUILESS_MAIN(TestAccountsController)
#include "tst_accountscontroller.moc"
