#include <QtTest>

#include "settingsfixture.h"
#include "standin/standincontrol.h"

// The security options of the real program signed in as alice: the container protected by a
// password that the next start asks for and removed again (a wrong one refused), the account
// password refused when wrong or unchanged, and two-factor authentication switched on with the
// code of the key shown, typed at the next sign-in's request and switched off again.

using namespace uitest;
using nuvaro::standin::StandinControl;

// QObject has to stay the first base, because moc expects it there. The driver, the server and the
// dialog helpers used below are inherited from the fixture.
class TestSecurityDialogs : public QObject, public SettingsFixture {
    Q_OBJECT
private slots:
    // Qt Test runs private slots from top to bottom, so moving a line here changes the state in
    // which the tests after it start.
    void initTestCase();
    void cleanupTestCase() { stopMainWindowFixture(); }

    void containerPasswordRules();
    void containerPasswordSetAskedAndRemoved();
    void accountPasswordRefusals();
    void twoFactorOnAskedAndOff();

private:
    // Goes through the settings hub, so two dialogs are open afterwards: the hub and the security
    // options above it. twoFactorOnAskedAndOff counts on that depth.
    void openSecurityOptions() {
        openFromHub(QStringLiteral("securityOptions"), QStringLiteral("securityOptionsDialog"));
    }
    // totpCode gives a number, which loses its leading zeros, while the dialogs take six digits.
    // The field width of 6 and the fill character put them back: 4217 becomes "004217".
    static QString code(const QString& key) {
        return QStringLiteral("%1").arg(
            StandinControl::totpCode(key.toLatin1(), QDateTime::currentSecsSinceEpoch()), 6, 10,
            QLatin1Char('0'));
    }
    // A fresh code: the one of the next 30-second step, so that none is used twice.
    QString nextCode(const QString& key) {
        // With now = 1000, now % 30 is 10, so the wait is 20 * 1000 + 500 = 20500 ms. Exactly on a
        // step's start it is the longest, 30500 ms. The extra half second puts the reading past
        // the boundary, not on it; without it the old step's code could come back.
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        QTest::qWait(int((30 - now % 30) * 1000 + 500));
        return code(key);
    }
    QByteArray aliceLogin() const { return transfertest::loginHashOf(kAlice); }
};

void TestSecurityDialogs::initTestCase() {
    startMainWindowFixture(QStringLiteral("tst_securitydialogs"));
    // A failed check inside a helper returns from that helper alone, so the failure has to be
    // asked for here before going on to sign in.
    if (QTest::currentTestFailed()) return;
    QVERIFY2(startSignedIn(QStringLiteral("alice")), output());
}

// Checks when the accept button stays disabled, first for a password that breaks a rule and then
// for two good ones that differ. Nothing is submitted.
void TestSecurityDialogs::containerPasswordRules() {
    openSecurityOptions();
    // The switch may get its state a moment after the dialog shows, so this is polled; the plain
    // comparisons below are made once.
    QTRY_COMPARE(on(QStringLiteral("protectByPassword"), QStringLiteral("o.checked")),
                 QStringLiteral("false"));
    // A login account can change its password.
    QCOMPARE(on(QStringLiteral("changeAccountPassword"), QStringLiteral("o.visible")),
             QStringLiteral("true"));
    QCOMPARE(on(QStringLiteral("verificationKey"), QStringLiteral("o.visible")), QStringLiteral("true"));
    settleAndShoot(QStringLiteral("security-options"));

    QVERIFY(driver_->click(QStringLiteral("protectByPassword")));
    QVERIFY(waitForCurrent(QStringLiteral("containerPasswordDialog")));
    // The same dialog serves to set and to remove the password. The title and the hidden field for
    // the current password tell that it came up for setting.
    QCOMPARE(top(QStringLiteral("o.title")), QStringLiteral("Set container password"));
    QCOMPARE(on(QStringLiteral("container_currentPasswordField"), QStringLiteral("o.visible")),
             QStringLiteral("false"));
    // type() names no field: the keys go to whatever has the focus, so the focus is awaited first.
    QTRY_COMPARE(on(QStringLiteral("container_newPasswordField"), QStringLiteral("o.hasFocus")),
                 QStringLiteral("true"));
    // Six lower-case letters: the rule for an upper-case letter is not met, and that is enough to
    // keep the button disabled.
    driver_->type(QStringLiteral("abcdef"));
    QTRY_COMPARE(on(QStringLiteral("upperRule"), QStringLiteral("o.acceptable")), QStringLiteral("false"));
    QCOMPARE(on(QStringLiteral("container_acceptButton"), QStringLiteral("o.enabled")),
             QStringLiteral("false"));
    // This one meets the rules, as the next test shows by submitting it, so from here on only the
    // confirmation can hold the button back.
    typeInto(QStringLiteral("container_newPasswordField"), QStringLiteral("Abc123x"));
    // Return in the new password moves on to the confirmation.
    driver_->key(QStringLiteral("Return"));
    QTRY_COMPARE(on(QStringLiteral("container_confirmPasswordField"), QStringLiteral("o.hasFocus")),
                 QStringLiteral("true"));
    // Differs from the new password in its last character alone.
    driver_->type(QStringLiteral("Abc123y"));
    QTRY_COMPARE(on(QStringLiteral("container_mismatchHint"), QStringLiteral("o.visible")),
                 QStringLiteral("true"));
    QCOMPARE(on(QStringLiteral("container_mismatchHint"), QStringLiteral("o.text")),
             QStringLiteral("Passwords do not matches"));
    QCOMPARE(on(QStringLiteral("container_acceptButton"), QStringLiteral("o.enabled")),
             QStringLiteral("false"));
    settleAndShoot(QStringLiteral("container-password-mismatch"));
    // Closed without accepting, so the container is still without a password when the next test
    // opens the same switch.
    closeDialogs();
}

// Sets the password, restarts the program to be asked for it, then tries to remove it with a wrong
// password and removes it with the right one.
void TestSecurityDialogs::containerPasswordSetAskedAndRemoved() {
    openSecurityOptions();
    QVERIFY(driver_->click(QStringLiteral("protectByPassword")));
    QVERIFY(waitForCurrent(QStringLiteral("containerPasswordDialog")));
    typeInto(QStringLiteral("container_newPasswordField"), QStringLiteral("Abc123x"));
    typeInto(QStringLiteral("container_confirmPasswordField"), QStringLiteral("Abc123x"));
    QTRY_COMPARE(on(QStringLiteral("container_acceptButton"), QStringLiteral("o.enabled")),
                 QStringLiteral("true"));
    settleAndShoot(QStringLiteral("container-password-set"));
    QVERIFY(driver_->click(QStringLiteral("container_acceptButton")));
    QCOMPARE(waitForToast(), QStringLiteral("Password updated"));
    // Accepting closes the password dialog by itself and uncovers the options, where the switch
    // must have followed.
    QVERIFY(waitForCurrent(QStringLiteral("securityOptionsDialog")));
    QTRY_COMPARE(on(QStringLiteral("protectByPassword"), QStringLiteral("o.checked")),
                 QStringLiteral("true"));
    hideToast();

    // The name given to startApp selects the profile. Using "alice" again after quitting opens the
    // container that was just protected; another name would start with a new one and ask for
    // nothing.
    QVERIFY(driver_->quit());
    QVERIFY2(startApp(QStringLiteral("alice")), output());
    // The program has to stop here: reaching the main window directly would mean that the password
    // was not asked for.
    QVERIFY2(driver_->waitForDestination(Navigation::OpenContainer, 60000), output());
    QTRY_COMPARE(on(QStringLiteral("passwordField"), QStringLiteral("o.hasFocus")),
                 QStringLiteral("true"));
    driver_->type(QStringLiteral("Abc123x"));
    driver_->key(QStringLiteral("Return"));
    QVERIFY2(driver_->waitForDestination(Navigation::MainWindow, 60000), output());
    // The destination can be reported before the window's contents are there, so the chats column
    // is awaited before a dialog is opened over it.
    QTRY_VERIFY(driver_->exists(QStringLiteral("chatsColumn")));

    openSecurityOptions();
    QTRY_COMPARE(on(QStringLiteral("protectByPassword"), QStringLiteral("o.checked")),
                 QStringLiteral("true"));
    // With a password set, the same click asks for its removal, so only the current password is
    // wanted.
    QVERIFY(driver_->click(QStringLiteral("protectByPassword")));
    QVERIFY(waitForCurrent(QStringLiteral("containerPasswordDialog")));
    QCOMPARE(top(QStringLiteral("o.title")), QStringLiteral("Remove container password"));
    QCOMPARE(on(QStringLiteral("container_acceptButton"), QStringLiteral("o.text")),
             QStringLiteral("Delete"));
    QCOMPARE(on(QStringLiteral("container_newPasswordField"), QStringLiteral("o.visible")),
             QStringLiteral("false"));
    QTRY_COMPARE(on(QStringLiteral("container_currentPasswordField"), QStringLiteral("o.hasFocus")),
                 QStringLiteral("true"));
    // Any text will do for the button; Return submits from the only field.
    driver_->type(QStringLiteral("x"));
    QTRY_COMPARE(on(QStringLiteral("container_acceptButton"), QStringLiteral("o.enabled")),
                 QStringLiteral("true"));
    // type() adds to what the field holds, so "x" and "Wrong12" together submit "xWrong12".
    driver_->type(QStringLiteral("Wrong12"));
    driver_->key(QStringLiteral("Return"));
    // Checking a container password derives a key, which takes time on a slow machine, hence the
    // longer limit.
    QTRY_COMPARE_WITH_TIMEOUT(on(QStringLiteral("container_incorrectPasswordHint"),
                                 QStringLiteral("o.visible")),
                              QStringLiteral("true"), 30000);
    QCOMPARE(on(QStringLiteral("container_incorrectPasswordHint"), QStringLiteral("o.text")),
             QStringLiteral("Incorrect password"));
    // A refusal must leave the dialog open, so that the password can be typed again.
    QCOMPARE(currentDialog(), QStringLiteral("containerPasswordDialog"));
    settleAndShoot(QStringLiteral("container-password-incorrect"));
    // The first edit hides the hint.
    driver_->key(QStringLiteral("BackSpace"));
    QTRY_COMPARE(on(QStringLiteral("container_incorrectPasswordHint"), QStringLiteral("o.visible")),
                 QStringLiteral("false"));

    // After the BackSpace the field still holds "xWrong1". typeInto replaces that, where type()
    // would have added to it and the right password would be refused too.
    typeInto(QStringLiteral("container_currentPasswordField"), QStringLiteral("Abc123x"));
    QVERIFY(driver_->click(QStringLiteral("container_acceptButton")));
    QCOMPARE(waitForToast(), QStringLiteral("Password removed"));
    QVERIFY(waitForCurrent(QStringLiteral("securityOptionsDialog")));
    // The switch being off again matters beyond this test: the container opens without a question
    // from now on.
    QTRY_COMPARE(on(QStringLiteral("protectByPassword"), QStringLiteral("o.checked")),
                 QStringLiteral("false"));
    hideToast();
    closeDialogs();
}

// Tries two changes that must be refused, a wrong current password and a new one equal to the old.
// The account therefore keeps kAlicePassword, which the two-factor test signs in with.
void TestSecurityDialogs::accountPasswordRefusals() {
    openSecurityOptions();
    QVERIFY(driver_->click(QStringLiteral("changeAccountPassword")));
    QVERIFY(waitForCurrent(QStringLiteral("accountPasswordDialog")));
    QCOMPARE(top(QStringLiteral("o.title")), QStringLiteral("Change account password"));
    QTRY_COMPARE(on(QStringLiteral("account_currentPasswordField"), QStringLiteral("o.hasFocus")),
                 QStringLiteral("true"));

    // The wrong current password raises no objection while typing. The differing confirmation is
    // what disables the button first; once that is put right, the form can be submitted and the
    // current password is checked.
    typeInto(QStringLiteral("account_currentPasswordField"), QStringLiteral("Wrong7pass"));
    typeInto(QStringLiteral("account_newPasswordField"), QStringLiteral("Brand7new"));
    typeInto(QStringLiteral("account_confirmPasswordField"), QStringLiteral("Brand7nex"));
    QTRY_COMPARE(on(QStringLiteral("account_mismatchHint"), QStringLiteral("o.text")),
                 QStringLiteral("The passwords do not matches"));
    QCOMPARE(on(QStringLiteral("account_mismatchHint"), QStringLiteral("o.visible")),
             QStringLiteral("true"));
    QCOMPARE(on(QStringLiteral("account_acceptButton"), QStringLiteral("o.enabled")),
             QStringLiteral("false"));
    typeInto(QStringLiteral("account_confirmPasswordField"), QStringLiteral("Brand7new"));
    driver_->key(QStringLiteral("Return"));
    QTRY_COMPARE_WITH_TIMEOUT(on(QStringLiteral("account_incorrectPasswordHint"),
                                 QStringLiteral("o.visible")),
                              QStringLiteral("true"), 30000);
    QCOMPARE(currentDialog(), QStringLiteral("accountPasswordDialog"));
    settleAndShoot(QStringLiteral("account-password-incorrect"));

    // The current password is right and the other two match, so the form can be submitted and
    // being unchanged is the one reason left to refuse it.
    typeInto(QStringLiteral("account_currentPasswordField"), kAlicePassword);
    typeInto(QStringLiteral("account_newPasswordField"), kAlicePassword);
    typeInto(QStringLiteral("account_confirmPasswordField"), kAlicePassword);
    QVERIFY(driver_->click(QStringLiteral("account_acceptButton")));
    // This refusal comes as a toast, not as a hint in the form, and moves the focus to the field
    // that has to change.
    QCOMPARE(waitForToast(),
             QStringLiteral("The new password must be different from the previous one"));
    QCOMPARE(currentDialog(), QStringLiteral("accountPasswordDialog"));
    QTRY_COMPARE(on(QStringLiteral("account_newPasswordField"), QStringLiteral("o.hasFocus")),
                 QStringLiteral("true"));
    settleAndShoot(QStringLiteral("account-password-same"));
    hideToast();
    closeDialogs();
}

void TestSecurityDialogs::twoFactorOnAskedAndOff() {
    openSecurityOptions();
    QTRY_COMPARE(on(QStringLiteral("verificationKey"), QStringLiteral("o.checked")),
                 QStringLiteral("false"));
    QVERIFY(driver_->click(QStringLiteral("verificationKey")));
    QVERIFY(waitForCurrent(QStringLiteral("authenticatorKeyDialog")));
    // The dialog shows before its key has arrived, so the text is awaited before it is read into
    // the variable that the rest of the test uses.
    QTRY_VERIFY_WITH_TIMEOUT(!on(QStringLiteral("twoFAKey"), QStringLiteral("o.text")).isEmpty(), 30000);
    const QString key = on(QStringLiteral("twoFAKey"), QStringLiteral("o.text"));
    // Only the sign counts here, so any time will do and 0 is given: a negative result would mean
    // that no code can be made from the text shown.
    QVERIFY2(StandinControl::totpCode(key.toLatin1(), 0) >= 0, qPrintable(key));
    QVERIFY(driver_->click(QStringLiteral("copyKeyButton")));
    QCOMPARE(waitForToast(), QStringLiteral("Key copied"));
    QCOMPARE(driver_->eval(QStringLiteral("Clipboard.content")), key);
    settleAndShoot(QStringLiteral("authenticator-key"));
    hideToast();

    // Return anywhere in the key's dialog goes on to the code.
    driver_->key(QStringLiteral("Return"));
    QVERIFY(waitForCurrent(QStringLiteral("authenticatorCodeDialog")));
    QCOMPARE(on(QStringLiteral("codeNextButton"), QStringLiteral("o.enabled")), QStringLiteral("false"));
    // The first code made from this key cannot have been used before, so the current step will do
    // without waiting.
    driver_->type(code(key));
    QTRY_COMPARE(on(QStringLiteral("codeNextButton"), QStringLiteral("o.enabled")), QStringLiteral("true"));
    settleAndShoot(QStringLiteral("authenticator-code"));
    QVERIFY(driver_->click(QStringLiteral("codeNextButton")));
    QVERIFY2(waitForCurrent(QStringLiteral("simpleDialog"), 30000), output());
    QCOMPARE(top(QStringLiteral("o.title")), QStringLiteral("You have enabled two-factor authentication"));
    // Asks the server side directly, since the title alone would only show what the program
    // believes.
    QVERIFY(server_->standin.control().twoFactorEnabled(aliceLogin()));
    settleAndShoot(QStringLiteral("two-factor-enabled"));
    driver_->key(QStringLiteral("Return"));
    // Both two-factor dialogs go: back where the flow started.
    QVERIFY(waitForCurrent(QStringLiteral("securityOptionsDialog")));
    // Two levels are the hub and the security options; a higher number would mean that a dialog of
    // the flow was left in between.
    QTRY_COMPARE(driver_->eval(QStringLiteral("DialogStack.level")), QStringLiteral("2"));
    QTRY_COMPARE(on(QStringLiteral("verificationKey"), QStringLiteral("o.checked")),
                 QStringLiteral("true"));

    // The next sign-in, from a profile of its own, asks for a code.
    QVERIFY(driver_->quit());
    // The "alice" profile is already signed in and would go straight to the main window, so a new
    // one is needed to meet the sign-in pages.
    QVERIFY2(startApp(QStringLiteral("alice-again")), output());
    driver_->eval(QStringLiteral("RegistrationService.activate()"));
    QVERIFY2(driver_->waitForDestination(Navigation::RegistrationWizard), output());
    driver_->eval(QStringLiteral("RegistrationService.signIn(\"%1\", \"%2\")").arg(kAlice, kAlicePassword));
    QTRY_COMPARE_WITH_TIMEOUT(on(QStringLiteral("registrationView"), QStringLiteral("o.currentLoginPage")),
                              QStringLiteral("7"), 60000);
    settleAndShoot(QStringLiteral("sign-in-asks-code"));
    // Typed as a person would, with no click: the page takes the keys as it shows.
    driver_->type(nextCode(key));
    // All six digits must have arrived before Return is sent, or an incomplete code would be
    // submitted.
    QTRY_COMPARE(on(QStringLiteral("codeInput"), QStringLiteral("o.code.length")), QStringLiteral("6"));
    driver_->key(QStringLiteral("Return"));
    QVERIFY2(driver_->waitForDestination(Navigation::MainWindow, 60000), output());
    QTRY_VERIFY(driver_->exists(QStringLiteral("chatsColumn")));

    openSecurityOptions();
    // This profile never switched the option on itself, so the switch shows what belongs to the
    // account.
    QTRY_COMPARE_WITH_TIMEOUT(on(QStringLiteral("verificationKey"), QStringLiteral("o.checked")),
                              QStringLiteral("true"), 30000);
    QVERIFY(driver_->click(QStringLiteral("verificationKey")));
    QVERIFY(waitForCurrent(QStringLiteral("authenticatorCodeDialog")));
    // Switching off skips the key and opens the code dialog directly; this property tells the two
    // uses of the dialog apart.
    QCOMPARE(top(QStringLiteral("o.enableAuthentication")), QStringLiteral("false"));
    driver_->type(nextCode(key));
    QTRY_COMPARE(on(QStringLiteral("codeNextButton"), QStringLiteral("o.enabled")), QStringLiteral("true"));
    QVERIFY(driver_->click(QStringLiteral("codeNextButton")));
    // Unlike switching on, switching off ends without a message dialog: the options come straight
    // back.
    QVERIFY(waitForCurrent(QStringLiteral("securityOptionsDialog"), 30000));
    QTRY_COMPARE(on(QStringLiteral("verificationKey"), QStringLiteral("o.checked")),
                 QStringLiteral("false"));
    QVERIFY(!server_->standin.control().twoFactorEnabled(aliceLogin()));
    settleAndShoot(QStringLiteral("two-factor-off"));
}

// The windows belong to the program being driven, so the test process needs no GUI application of
// its own.
QTEST_GUILESS_MAIN(TestSecurityDialogs)
#include "tst_securitydialogs.moc"
