#include <QMutex>
#include <QtTest>

#include "peerprocess.h"
#include "standin/frontendcontacts.h"
#include "uitestfixture.h"

// The registration wizard of the real program, typed into like a user: a new login name from the
// first page through the profile page's name (one too long or too short refused, saying why) to the
// main window, that name as another user's program (the peer program, signed in as anna) finds the
// account by, a demo account's sign-in with a wrong password typed before its page showed and a
// right one, and a phone number with its country code, the code's countdown and the code the
// stand-in "sent", each ending at the main window, and a login name typed while the service is
// away, which waits, says so, and goes on once the service is back. Every page is kept as a
// screenshot.

using namespace uitest;

namespace {

// Roles of the wizard's pages.
enum Page {
    ThreeWayRegistration = 0,
    EnterPhoneCode = 4,
    EnterUsername = 6,
    SignInPassword = 8,
    SignUpPassword = 9,
    SetupProfile = 10,
};

const QString kAlice = QStringLiteral("alice");
const QString kAlicePassword = QStringLiteral("Alice7pass");

// The name on a card as the service keeps it: a version byte, then the name.
QString cardName(const QByteArray& card) {
    QDataStream in(card);
    in.setVersion(QDataStream::Qt_5_4);
    qint8 version = 0;
    QString name;
    in >> version >> name;
    return name;
}

}  // namespace

class TestRegistrationScreens : public QObject, public UiTestFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup() { driver_.reset(); }

    void newLoginAccount();
    void demoAccountSignsIn();
    void phoneAccount();
    void loginCheckWaitsForTheService();

private:
    // A fresh profile through onboarding's "Start messaging" to the wizard's first page.
    bool openWizard(const QString& name);
    int page() { return driver_->evalOn(QStringLiteral("registrationView"),
                                        QStringLiteral("o.currentLoginPage")).toInt(); }
    bool waitForPage(int role) {
        return QTest::qWaitFor([&] { return page() == role; }, 30000);
    }
    QString on(const QString& name, const QString& expression) {
        return driver_->evalOn(name, expression);
    }
    bool signedIn() {
        return QTest::qWaitFor(
            [&] {
                const int screen = driver_->destination();
                return screen == Navigation::MainWindow || screen == Navigation::ImportData;
            },
            60000);
    }
    void settleAndShoot(const QString& name) {
        QTest::qWait(400);  // transitions and images
        driver_->screenshot(name);
    }
    QStringList sentCodes(const QString& credential) {
        QMutexLocker lock(&codesMutex_);
        return codes_.values(credential);
    }

    QMutex codesMutex_;
    QMultiMap<QString, QString> codes_;
};

void TestRegistrationScreens::initTestCase() {
    startFixture(QStringLiteral("tst_registrationscreens"));
    QCOMPARE(server_->standin.control().createAccount(kAlice, kAlicePassword),
             nuvaro::standin::ControlResult::Ok);
    server_->standin.control().setCodeSentHook(
        [this](const QString& credential, const QByteArray& code) {
            QMutexLocker lock(&codesMutex_);
            codes_.insert(credential, QString::fromLatin1(code));
        });
}

void TestRegistrationScreens::cleanupTestCase() {
    server_->standin.control().setCodeSentHook({});
    stopFixture();
}

bool TestRegistrationScreens::openWizard(const QString& name) {
    if (!startApp(name)) return false;
    if (!driver_->waitForDestination(Navigation::Onboarding)) return false;
    if (!driver_->click(QStringLiteral("startButton"))) return false;
    return driver_->waitForDestination(Navigation::RegistrationWizard) &&
           QTest::qWaitFor([&] { return driver_->exists(QStringLiteral("registrationView")); },
                           30000) &&
           waitForPage(ThreeWayRegistration) &&
           driver_->waitFor(QStringLiteral("RegistrationService.busy"), QStringLiteral("false"));
}

void TestRegistrationScreens::newLoginAccount() {
    QVERIFY2(openWizard(QStringLiteral("carol")), output());
    // The phone tab first, its field ready for typing once the page has taken the focus.
    QTRY_COMPARE(on(QStringLiteral("phoneField"), QStringLiteral("o.visible && o.hasFocus")),
                 QStringLiteral("true"));
    QCOMPARE(on(QStringLiteral("newAccountButton"), QStringLiteral("o.visible")),
             QStringLiteral("false"));
    settleAndShoot(QStringLiteral("first-page-phone"));

    QVERIFY(driver_->click(QStringLiteral("loginTab")));
    QTRY_COMPARE(on(QStringLiteral("loginField"), QStringLiteral("o.hasFocus")),
                 QStringLiteral("true"));
    QCOMPARE(on(QStringLiteral("newAccountButton"), QStringLiteral("o.visible")),
             QStringLiteral("true"));
    driver_->type(QStringLiteral("carol"));
    settleAndShoot(QStringLiteral("first-page-login"));
    driver_->key(QStringLiteral("Return"));
    QTRY_COMPARE_WITH_TIMEOUT(on(QStringLiteral("confirmation"), QStringLiteral("o.opened")),
                              QStringLiteral("true"), 30000);
    QCOMPARE(on(QStringLiteral("confirmation"), QStringLiteral("o.text")),
             QStringLiteral("This login is not found, want to register a new account?"));
    settleAndShoot(QStringLiteral("login-not-found"));
    driver_->key(QStringLiteral("Return"));
    QVERIFY2(waitForPage(EnterUsername), output());
    QCOMPARE(on(QStringLiteral("loginField"), QStringLiteral("o.text")), QStringLiteral("carol"));
    settleAndShoot(QStringLiteral("new-account"));

    // A login that is taken is refused here instead of leading to "Log in".
    driver_->key(QStringLiteral("ctrl+a"));
    driver_->type(kAnna);
    driver_->key(QStringLiteral("Return"));
    QTRY_COMPARE_WITH_TIMEOUT(on(QStringLiteral("errorBox"), QStringLiteral("o.opened")),
                              QStringLiteral("true"), 30000);
    QCOMPARE(on(QStringLiteral("errorBox"), QStringLiteral("o.text")),
             QStringLiteral("This login already exists. Try again."));
    settleAndShoot(QStringLiteral("login-exists"));
    QCOMPARE(page(), int(EnterUsername));
    driver_->key(QStringLiteral("Escape"));
    QTRY_COMPARE(on(QStringLiteral("errorBox"), QStringLiteral("o.opened")), QStringLiteral("false"));

    QVERIFY(driver_->click(QStringLiteral("loginField")));
    driver_->key(QStringLiteral("ctrl+a"));
    driver_->type(QStringLiteral("carol"));
    QVERIFY(driver_->click(QStringLiteral("nextButton")));
    QVERIFY2(waitForPage(SignUpPassword), output());
    QCOMPARE(on(QStringLiteral("nextButton"), QStringLiteral("o.enabled")), QStringLiteral("false"));
    QTRY_COMPARE(on(QStringLiteral("newPasswordField"), QStringLiteral("o.hasFocus")),
                 QStringLiteral("true"));
    driver_->type(QStringLiteral("Secret12"));
    // The rules between the two fields grow as the password is typed and move the confirmation
    // field down: it is clicked once the typing has arrived and the rules stand still.
    QTRY_COMPARE(on(QStringLiteral("newPasswordField"), QStringLiteral("o.text")),
                 QStringLiteral("Secret12"));
    QTRY_COMPARE(on(QStringLiteral("requirements"), QStringLiteral("o.parent.height === o.implicitHeight")),
                 QStringLiteral("true"));
    QVERIFY(driver_->click(QStringLiteral("confirmPasswordField")));
    QTRY_COMPARE(on(QStringLiteral("confirmPasswordField"), QStringLiteral("o.hasFocus")),
                 QStringLiteral("true"));
    driver_->type(QStringLiteral("Secret1"));
    // One character short: marked, and no way on.
    QTRY_COMPARE(on(QStringLiteral("confirmPasswordField"), QStringLiteral("o.negativeHighlight")),
                 QStringLiteral("true"));
    QCOMPARE(on(QStringLiteral("nextButton"), QStringLiteral("o.enabled")), QStringLiteral("false"));
    driver_->type(QStringLiteral("2"));
    QTRY_COMPARE(on(QStringLiteral("nextButton"), QStringLiteral("o.enabled")),
                 QStringLiteral("true"));
    QCOMPARE(on(QStringLiteral("requirements"), QStringLiteral("o.acceptable")),
             QStringLiteral("true"));
    QTRY_VERIFY(on(QStringLiteral("requirementsBox"), QStringLiteral("o.height")).toDouble() > 0);
    settleAndShoot(QStringLiteral("sign-up-password"));
    QVERIFY(driver_->click(QStringLiteral("nextButton")));
    // The new account waits on the profile page for the name its user types.
    QVERIFY2(waitForPage(SetupProfile), output());
    QVERIFY(driver_->click(QStringLiteral("nameField")));
    // A name too long or too short for one keeps Next off and says why.
    const QString hint =
        QStringLiteral("o.opacity > 0 && o.contentItem.visible ? o.contentItem.text : ''");
    for (const QString& refused : {QStringLiteral("Carol ") + QString(45, QLatin1Char('K')),
                                   QStringLiteral("Jo")}) {
        driver_->key(QStringLiteral("ctrl+a"));
        driver_->type(refused);
        QTRY_COMPARE(on(QStringLiteral("nameField"), QStringLiteral("o.text")), refused);
        QTRY_COMPARE(on(QStringLiteral("nameRequirements"), hint), QStringLiteral("Invalid name"));
        QCOMPARE(on(QStringLiteral("nextButton"), QStringLiteral("o.enabled")),
                 QStringLiteral("false"));
    }
    settleAndShoot(QStringLiteral("profile-name-refused"));
    driver_->key(QStringLiteral("ctrl+a"));
    driver_->type(QStringLiteral("Carol Kay"));
    QTRY_COMPARE(on(QStringLiteral("nextButton"), QStringLiteral("o.enabled")),
                 QStringLiteral("true"));
    QCOMPARE(on(QStringLiteral("nameRequirements"), hint), QString());
    settleAndShoot(QStringLiteral("profile"));
    QCOMPARE(driver_->destination(), int(Navigation::RegistrationWizard));
    driver_->key(QStringLiteral("Return"));
    QVERIFY2(signedIn(), output());
    QVERIFY2(driver_->output().contains(QLatin1String("Client: screen MainWindow")), output());
    settleAndShoot(QStringLiteral("after-sign-up"));
    const QByteArray carol = transfertest::loginHashOf(QStringLiteral("carol"));
    QTRY_VERIFY_WITH_TIMEOUT(server_->standin.server.contacts().ownCard(carol).has_value(), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(
        cardName(server_->standin.server.contacts().ownCard(carol)->vCard),
        QStringLiteral("Carol Kay"), 30000);

    // Another user finds the new account by its login under the name typed on the profile page.
    PeerProcess anna;
    QVERIFY(
        anna.start(server_->standin.server.port(), server_->standin.server.rootCertificatePem()));
    QCOMPARE(anna.ask("signin " + kAnna.toUtf8() + ' ' + kAnnaPassword.toUtf8(), 30000)
                 .split(' ')
                 .value(0),
             QByteArray("ok"));
    const QByteArrayList found = anna.ask("search carol", 30000).split(' ');
    QCOMPARE(found.value(0), QByteArray("ok"));
    QCOMPARE(QString::fromUtf8(QByteArray::fromBase64(found.value(4))),
             QStringLiteral("Carol Kay"));
    // The contact her core keeps for the account is named so.
    const QByteArrayList known = anna.ask("contact " + carol.toHex()).split(' ');
    QCOMPARE(known.value(0), QByteArray("ok"));
    QCOMPARE(QString::fromUtf8(QByteArray::fromBase64(known.value(3))),
             QStringLiteral("Carol Kay"));
    QVERIFY(anna.quit());
}

void TestRegistrationScreens::demoAccountSignsIn() {
    QVERIFY2(openWizard(QStringLiteral("alice")), output());
    QVERIFY(driver_->click(QStringLiteral("loginTab")));
    driver_->type(kAlice);
    // The password typed on while the login check waits for its answer (held here by a service
    // away) is the password page's, not more of the login name, nor lost.
    server_->standin.server.stopListening();
    server_->standin.server.abortAllSessions();
    driver_->key(QStringLiteral("Return"));
    QTRY_COMPARE(driver_->eval(QStringLiteral("RegistrationService.busy")), QStringLiteral("true"));
    driver_->type(QStringLiteral("Wrong7pass"));
    QCOMPARE(on(QStringLiteral("loginField"), QStringLiteral("o.text")), kAlice);
    QCOMPARE(page(), int(ThreeWayRegistration));
    QVERIFY(server_->standin.server.resumeListening());
    QVERIFY2(waitForPage(SignInPassword), output());
    QTRY_COMPARE(on(QStringLiteral("passwordField"), QStringLiteral("o.hasFocus")),
                 QStringLiteral("true"));
    QCOMPARE(on(QStringLiteral("passwordField"), QStringLiteral("o.text")),
             QStringLiteral("Wrong7pass"));
    settleAndShoot(QStringLiteral("log-in"));

    driver_->key(QStringLiteral("Return"));
    QTRY_COMPARE_WITH_TIMEOUT(on(QStringLiteral("errorBox"), QStringLiteral("o.opened")),
                              QStringLiteral("true"), 30000);
    QCOMPARE(on(QStringLiteral("errorBox"), QStringLiteral("o.text")),
             QStringLiteral("Wrong password. Try again."));
    settleAndShoot(QStringLiteral("wrong-password"));
    QCOMPARE(page(), int(SignInPassword));
    QCOMPARE(driver_->destination(), int(Navigation::RegistrationWizard));
    // Return closes the box as its OK does, and the password stays to be corrected.
    driver_->key(QStringLiteral("Return"));
    QTRY_COMPARE(on(QStringLiteral("errorBox"), QStringLiteral("o.opened")), QStringLiteral("false"));
    QTRY_COMPARE(on(QStringLiteral("passwordField"), QStringLiteral("o.hasFocus")),
                 QStringLiteral("true"));
    QCOMPARE(on(QStringLiteral("passwordField"), QStringLiteral("o.text")),
             QStringLiteral("Wrong7pass"));
    QCOMPARE(page(), int(SignInPassword));

    QVERIFY(driver_->click(QStringLiteral("passwordField")));
    driver_->key(QStringLiteral("ctrl+a"));
    driver_->type(kAlicePassword);
    driver_->key(QStringLiteral("Return"));
    QVERIFY2(signedIn(), output());
}

void TestRegistrationScreens::phoneAccount() {
    QVERIFY2(openWizard(QStringLiteral("phone")), output());
    QVERIFY(driver_->click(QStringLiteral("phoneField")));
    driver_->type(QStringLiteral("900123"));
    QTRY_COMPARE(on(QStringLiteral("phoneField"), QStringLiteral("o.text")),
                 QStringLiteral("900123"));
    // The code reads as the start of the number: on the digits' line, in their font.
    const QString codeLine = on(QStringLiteral("countryCodeButton"),
                                QStringLiteral("(function(c) { return [c.mapToItem(null, 0, "
                                               "c.baselineOffset).y, c.font.pixelSize]; })"
                                               "(o.contentItem)"));
    const QString digitsLine = on(QStringLiteral("phoneField"),
                                  QStringLiteral("(function(i) { return [i.mapToItem(null, 0, "
                                                 "i.baselineOffset).y, i.font.pixelSize]; })"
                                                 "(o.contentItem.children[1])"));
    QVERIFY2(codeLine == digitsLine, qPrintable(codeLine + QStringLiteral(" against ") + digitsLine));
    QCOMPARE(on(QStringLiteral("startButton"), QStringLiteral("o.enabled")), QStringLiteral("false"));
    driver_->type(QStringLiteral("4"));
    QTRY_COMPARE(on(QStringLiteral("startButton"), QStringLiteral("o.enabled")),
                 QStringLiteral("true"));
    // Digits only, fourteen at most.
    driver_->type(QStringLiteral("56x789012345"));
    QTRY_COMPARE(on(QStringLiteral("phoneField"), QStringLiteral("o.text")),
                 QStringLiteral("90012345678901"));
    QVERIFY(driver_->click(QStringLiteral("phoneField")));
    driver_->key(QStringLiteral("ctrl+a"));
    driver_->type(QStringLiteral("9001234567"));

    // The default code is "+" alone, written straight before the digits.
    QVERIFY(driver_->click(QStringLiteral("startButton")));
    QTRY_COMPARE(on(QStringLiteral("confirmation"), QStringLiteral("o.opened")),
                 QStringLiteral("true"));
    QCOMPARE(on(QStringLiteral("confirmation"), QStringLiteral("o.text")),
             QStringLiteral("We will send a confirmation SMS code to\n+9001234567"));
    // Cancelled: nothing sent, nothing typed lost.
    driver_->key(QStringLiteral("Escape"));
    QTRY_COMPARE(on(QStringLiteral("confirmation"), QStringLiteral("o.opened")),
                 QStringLiteral("false"));
    QTest::qWait(500);
    QCOMPARE(on(QStringLiteral("phoneField"), QStringLiteral("o.text")),
             QStringLiteral("9001234567"));
    QCOMPARE(driver_->eval(QStringLiteral("RegistrationService.busy")), QStringLiteral("false"));
    QVERIFY(sentCodes(QStringLiteral("+9001234567")).isEmpty());
    QCOMPARE(page(), int(ThreeWayRegistration));

    QVERIFY(driver_->click(QStringLiteral("countryCodeButton")));
    QTRY_COMPARE(on(QStringLiteral("countryCodePopup"), QStringLiteral("o.opened")),
                 QStringLiteral("true"));
    driver_->type(QStringLiteral("Russia"));
    driver_->key(QStringLiteral("Return"));
    QTRY_COMPARE(on(QStringLiteral("countryCodeButton"), QStringLiteral("o.text")),
                 QStringLiteral("+7"));
    settleAndShoot(QStringLiteral("first-page-country-code"));
    QVERIFY(driver_->click(QStringLiteral("startButton")));
    QTRY_COMPARE(on(QStringLiteral("confirmation"), QStringLiteral("o.opened")),
                 QStringLiteral("true"));
    QCOMPARE(on(QStringLiteral("confirmation"), QStringLiteral("o.text")),
             QStringLiteral("We will send a confirmation SMS code to\n+7 9001234567"));
    settleAndShoot(QStringLiteral("phone-confirmation"));
    driver_->key(QStringLiteral("Return"));
    QVERIFY2(waitForPage(EnterPhoneCode), output());
    const QString number = QStringLiteral("+79001234567");
    QCOMPARE(sentCodes(number).size(), 1);

    // The countdown as minutes and seconds, then the button to ask again.
    static const QRegularExpression countdown(
        QStringLiteral("^You can request a new code in 00:[0-5][0-9]$"));
    const QString waiting = on(QStringLiteral("resendButton"), QStringLiteral("o.text"));
    QVERIFY2(countdown.match(waiting).hasMatch(), qPrintable(waiting));
    QCOMPARE(on(QStringLiteral("resendButton"), QStringLiteral("o.enabled")),
             QStringLiteral("false"));
    QCOMPARE(on(QStringLiteral("codeField"), QStringLiteral("o.label")),
             QStringLiteral("Code from SMS"));
    settleAndShoot(QStringLiteral("enter-code-countdown"));
    QVERIFY2(driver_->waitFor(QStringLiteral("RegistrationService.newCodeTimeout"),
                              QStringLiteral("0"), 90000),
             output());
    QTRY_COMPARE(on(QStringLiteral("resendButton"), QStringLiteral("o.text")),
                 QStringLiteral("Request new SMS code"));
    QCOMPARE(on(QStringLiteral("resendButton"), QStringLiteral("o.enabled")),
             QStringLiteral("true"));
    settleAndShoot(QStringLiteral("enter-code-resend"));

    QVERIFY(driver_->click(QStringLiteral("codeField")));
    driver_->type(sentCodes(number).constFirst());
    QTRY_COMPARE(on(QStringLiteral("nextButton"), QStringLiteral("o.enabled")),
                 QStringLiteral("true"));
    QVERIFY(driver_->click(QStringLiteral("nextButton")));
    QVERIFY2(driver_->waitFor(QStringLiteral("RegistrationService.authCodeAccepted"),
                              QStringLiteral("true")),
             output());
    // A new number is an account of its own: it asks for a name as well.
    QVERIFY2(waitForPage(SetupProfile), output());
    QVERIFY(driver_->click(QStringLiteral("nameField")));
    driver_->type(QStringLiteral("Pat"));
    driver_->key(QStringLiteral("Return"));
    QVERIFY2(signedIn(), output());
    QVERIFY2(server_->standin.control().accountLogin(transfertest::loginHashOf(number)).has_value(),
             output());
}


void TestRegistrationScreens::loginCheckWaitsForTheService() {
    QVERIFY2(openWizard(QStringLiteral("dave")), output());
    const QString notice = QStringLiteral("noConnectionNotice");
    QCOMPARE(on(notice, QStringLiteral("o.visible")), QStringLiteral("false"));
    server_->standin.server.stopListening();
    server_->standin.server.abortAllSessions();

    QVERIFY(driver_->click(QStringLiteral("loginTab")));
    QTRY_COMPARE(on(QStringLiteral("loginField"), QStringLiteral("o.hasFocus")),
                 QStringLiteral("true"));
    driver_->type(QStringLiteral("dave"));
    QTRY_COMPARE(on(QStringLiteral("startButton"), QStringLiteral("o.enabled")),
                 QStringLiteral("true"));
    driver_->key(QStringLiteral("Return"));
    QTRY_COMPARE_WITH_TIMEOUT(on(notice, QStringLiteral("o.visible")), QStringLiteral("true"),
                              30000);
    QCOMPARE(on(notice, QStringLiteral("o.text")), QStringLiteral("No connection to the server"));
    QCOMPARE(driver_->eval(QStringLiteral("RegistrationService.busy")), QStringLiteral("true"));
    QCOMPARE(on(QStringLiteral("startButton"), QStringLiteral("o.enabled")),
             QStringLiteral("false"));
    settleAndShoot(QStringLiteral("login-check-no-connection"));

    QVERIFY(server_->standin.server.resumeListening());
    QTRY_COMPARE_WITH_TIMEOUT(on(QStringLiteral("confirmation"), QStringLiteral("o.opened")),
                              QStringLiteral("true"), 30000);
    QCOMPARE(on(QStringLiteral("confirmation"), QStringLiteral("o.text")),
             QStringLiteral("This login is not found, want to register a new account?"));
    QTRY_COMPARE(on(notice, QStringLiteral("o.visible")), QStringLiteral("false"));
    settleAndShoot(QStringLiteral("login-check-back"));
}

QTEST_GUILESS_MAIN(TestRegistrationScreens)
#include "tst_registrationscreens.moc"
