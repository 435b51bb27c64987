#include <QtTest>

#include "uitestfixture.h"

// The container at start: the default password opens it without a question; a password of the
// user's own is asked for on the open-container screen, a wrong one marked until the next
// keystroke, the same text never tried twice, the right one leading on.

using namespace uitest;

namespace {

const QString kUserPassword = QStringLiteral("Secret9word");

}  // namespace

class TestOpenContainerScreen : public QObject, public UiTestFixture {
    Q_OBJECT
private slots:
    void initTestCase() { startFixture(QStringLiteral("tst_opencontainerscreen")); }
    void cleanupTestCase() { stopFixture(); }
    void cleanup() { driver_.reset(); }

    void defaultPasswordOpensWithoutAsking();
    void userPasswordIsAskedFor();

private:
    int attempts() {
        return driver_->output().count(
            QLatin1String("OpenContainerModel::openContainer: an attempt"));
    }
    QString highlighted() {
        return driver_->evalOn(QStringLiteral("passwordField"), QStringLiteral("o.negativeHighlight"));
    }
};

void TestOpenContainerScreen::defaultPasswordOpensWithoutAsking() {
    const QString name = QStringLiteral("plain");
    QVERIFY(startApp(name));
    QVERIFY2(signInAnna(), output());
    const int signedIn = driver_->destination();
    QVERIFY(driver_->quit());

    QVERIFY(startApp(name));
    QVERIFY2(driver_->waitForDestination(signedIn), output());
    QTest::qWait(300);
    driver_->screenshot(QStringLiteral("default-password-reopened"));
    QVERIFY2(!driver_->output().contains(QLatin1String("Client: screen OpenContainer")), output());
    QCOMPARE(attempts(), 0);
}

void TestOpenContainerScreen::userPasswordIsAskedFor() {
    const QString name = QStringLiteral("locked");
    QVERIFY(startApp(name));
    driver_->eval(QStringLiteral("RegistrationService.activate()"));
    QVERIFY2(driver_->waitForDestination(Navigation::RegistrationWizard), output());
    // The container gets a password of the user's own, as the security settings give it.
    driver_->eval(QStringLiteral(
        "(function(){ var p = Qt.createQmlObject('import com.desktop.project 1.0; "
        "ContainerPresenter {}', root);"
        " p.passwordSet.connect(function() { console.info('uitest: password set') });"
        " var set = function() { if (p.ready) p.setPassword('%1') };"
        " p.readyChanged.connect(set); set(); return 1 })()")
                      .arg(kUserPassword));
    QVERIFY2(QTest::qWaitFor(
                 [&] { return driver_->output().contains(QLatin1String("uitest: password set")); },
                 30000),
             output());
    QVERIFY(driver_->quit());

    QVERIFY(startApp(name));
    QVERIFY2(driver_->waitForDestination(Navigation::OpenContainer), output());
    QCOMPARE(driver_->evalOn(QStringLiteral("unlockButton"), QStringLiteral("o.enabled")),
             QStringLiteral("false"));
    QCOMPARE(driver_->evalOn(QStringLiteral("passwordField"), QStringLiteral("o.hasFocus")),
             QStringLiteral("true"));
    QCOMPARE(driver_->evalOn(QStringLiteral("passwordField"),
                             QStringLiteral("o.echoMode === TextInput.Password")),
             QStringLiteral("true"));
    // The logo at most its own size, clear of the field and its label.
    QCOMPARE(driver_->evalOn(
                 QStringLiteral("logo"),
                 QStringLiteral("o.paintedWidth <= o.sourceSize.width && o.paintedHeight <="
                                " o.sourceSize.height && o.mapToItem(null, 0, o.height).y"
                                " < __find(root, 'passwordField', 0).mapToItem(null, 0, 0).y")),
             QStringLiteral("true"));
    // Return in an untouched field tries nothing.
    QVERIFY(driver_->click(QStringLiteral("passwordField")));
    driver_->key(QStringLiteral("Return"));
    QTest::qWait(300);
    QCOMPARE(attempts(), 0);

    driver_->type(QStringLiteral("wrong"));
    QTRY_COMPARE(driver_->evalOn(QStringLiteral("unlockButton"), QStringLiteral("o.enabled")),
                 QStringLiteral("true"));
    driver_->key(QStringLiteral("Return"));
    QTRY_COMPARE_WITH_TIMEOUT(highlighted(), QStringLiteral("true"), 30000);
    QCOMPARE(driver_->evalOn(QStringLiteral("errorText"), QStringLiteral("o.text")),
             QStringLiteral("Invalid container password"));
    QCOMPARE(driver_->evalOn(QStringLiteral("errorText"), QStringLiteral("o.visible")),
             QStringLiteral("true"));
    QCOMPARE(driver_->destination(), int(Navigation::OpenContainer));
    driver_->screenshot(QStringLiteral("wrong-password"));
    QCOMPARE(attempts(), 1);

    // The same text again, by key and by button, starts nothing.
    driver_->key(QStringLiteral("Return"));
    QVERIFY(driver_->click(QStringLiteral("unlockButton")));
    QTest::qWait(500);
    QCOMPARE(attempts(), 1);
    QCOMPARE(highlighted(), QStringLiteral("true"));

    // The first keystroke takes the mark away.
    driver_->key(QStringLiteral("BackSpace"));
    QTRY_COMPARE(highlighted(), QStringLiteral("false"));
    QCOMPARE(driver_->evalOn(QStringLiteral("errorText"), QStringLiteral("o.visible")),
             QStringLiteral("false"));
    driver_->screenshot(QStringLiteral("edited-after-wrong-password"));

    driver_->key(QStringLiteral("ctrl+a"));
    driver_->type(kUserPassword);
    driver_->key(QStringLiteral("Return"));
    QVERIFY2(driver_->waitForDestination(Navigation::RegistrationWizard), output());
    QCOMPARE(attempts(), 2);
}

QTEST_GUILESS_MAIN(TestOpenContainerScreen)
#include "tst_opencontainerscreen.moc"
