#include <QDataStream>
#include <QSettings>
#include <QtTest>

#include "messagetransferfixture.h"
#include "monitorrecorder.h"
#include "navigation.h"
#include "platform/appinfo.h"
#include "pulsetestdaemon.h"
#include "standin/frontendcontacts.h"
#include "standin/messagepushrelay.h"
#include "uidriver.h"

// The whole application as two people use it: two programs (nuvaro-uitest) on their own
// profiles and settings under one display with openbox, one private PulseAudio server whose
// microphones carry a tone each, the in-process stand-in with its relay. A registers the new
// account "dora" through the wizard, B signs in as "erin"; erin finds dora and calls her, dora
// accepts in the call window, both see the time run and erin hears dora's tone; erin hangs up,
// both chats end with the call's row and both call histories list the call. Each journey runs on what the ones before it left; a
// screenshot is kept at every step.

namespace {

const QString kDora = QStringLiteral("dora");
const QString kDoraPassword = QStringLiteral("Dora7pass");
const QString kErin = QStringLiteral("erin");
const QString kErinPassword = QStringLiteral("Erin7pass");
constexpr double kDoraHz = 440;
constexpr double kErinHz = 1000;
constexpr int kWait = 30000;

// Roles of the wizard's pages.
enum Page { ThreeWayRegistration = 0, EnterUsername = 6, SignInPassword = 8, SignUpPassword = 9 };

// The global point of the named item of the program's open call window, as "x,y".
const char kCallItemPoint[] =
    "(function(){"
    "  var w = o.callWindow; if (!w) return '';"
    "  function find(i, n) { if (!i) return null; if (i.objectName === n) return i;"
    "    for (var k = 0; k < i.children.length; ++k) { var f = find(i.children[k], n);"
    "      if (f) return f } return null }"
    "  var t = find(w.contentItem, '%1'); if (!t || !t.visible) return '';"
    "  var p = t.mapToGlobal(t.width / 2, t.height / 2);"
    "  return Math.round(p.x) + ',' + Math.round(p.y) })()";

}  // namespace

class TestEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void doraRegistersThroughTheWizard();
    void erinSignsIn();
    void erinCallsDoraAndBothKeepTheCall();

private:
    // A program on its own profile, settings, speaker and microphone; its window placed at x, y.
    bool start(std::unique_ptr<uitest::UiDriver>& driver, const QString& name, int pair, int x,
               int y);
    bool openWizard(uitest::UiDriver& driver);
    int page(uitest::UiDriver& driver) {
        return driver.evalOn(QStringLiteral("registrationView"), QStringLiteral("o.currentLoginPage"))
            .toInt();
    }
    bool waitForPage(uitest::UiDriver& driver, int role) {
        return QTest::qWaitFor([&] { return page(driver) == role; }, kWait);
    }
    bool mainWindow(uitest::UiDriver& driver) {
        return driver.waitForDestination(Navigation::MainWindow, 60000) &&
               QTest::qWaitFor([&] { return driver.exists(QStringLiteral("chatList")); }, kWait);
    }
    QString call(uitest::UiDriver& driver, const QString& expression) {
        return driver.evalOn(QStringLiteral("callPresenter"), expression);
    }
    bool clickInCall(uitest::UiDriver& driver, const QString& name) {
        const QStringList point =
            call(driver, QString::fromLatin1(kCallItemPoint).arg(name)).split(QLatin1Char(','));
        if (point.size() != 2) return false;
        driver.clickAt(QPoint(point[0].toInt(), point[1].toInt()));
        return true;
    }
    void shoot(uitest::UiDriver& driver, const QString& name) {
        QTest::qWait(400);  // transitions and images
        driver.screenshot(name);
    }
    QByteArray output(uitest::UiDriver* driver) {
        return driver ? driver->output().right(6000).toLocal8Bit() : QByteArray();
    }

    QTemporaryDir home_;
    std::unique_ptr<uitest::TestDisplay> display_;
    PulseTestDaemon pulse_{1, {{"spk-dora", "mic-dora", int(kDoraHz)},
                               {"spk-erin", "mic-erin", int(kErinHz)}}};
    std::unique_ptr<transfertest::TransferStandin> server_;
    std::unique_ptr<nuvaro::standin::MessagePushRelay> relay_;
    std::unique_ptr<uitest::UiDriver> dora_;
    std::unique_ptr<uitest::UiDriver> erin_;
    QString rootCa_;
};

void TestEndToEnd::initTestCase() {
    QVERIFY(home_.isValid());
    qputenv("HOME", home_.path().toUtf8());
    qputenv("XDG_DATA_HOME", home_.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_RUNTIME_DIR", home_.path().toUtf8());
    QVERIFY2(pulse_.start(), qPrintable(pulse_.errorString()));
    for (int pair = 0; pair < 2; ++pair)
        QVERIFY2(pulse_.waitForMicrophone(pair), qPrintable(pulse_.serverOutput()));
    display_ = std::make_unique<uitest::TestDisplay>();
    QVERIFY2(display_->start(), "Xvfb with openbox did not start");
    server_ = std::make_unique<transfertest::TransferStandin>();
    QVERIFY(server_->isReady());
    QCOMPARE(server_->standin.control().createAccount(kErin, kErinPassword),
             nuvaro::standin::ControlResult::Ok);
    relay_ = std::make_unique<nuvaro::standin::MessagePushRelay>(server_->standin.server,
                                                                 server_->service);
    rootCa_ = home_.filePath(QStringLiteral("root-ca.pem"));
    QFile pem(rootCa_);
    QVERIFY(pem.open(QIODevice::WriteOnly));
    pem.write(server_->standin.server.rootCertificatePem());
}

void TestEndToEnd::cleanupTestCase() {
    dora_.reset();
    erin_.reset();
    relay_.reset();
    server_.reset();
    display_.reset();
}

bool TestEndToEnd::start(std::unique_ptr<uitest::UiDriver>& driver, const QString& name, int pair,
                         int x, int y) {
    const QString config = home_.filePath(QStringLiteral("config/") + name);
    const QString profile = home_.filePath(QStringLiteral("profiles/") + name);
    QDir().mkpath(profile);
    {
        QSettings settings(config + QLatin1Char('/') + AppInfo::company() + QLatin1Char('/') +
                               AppInfo::targetName() + QStringLiteral(".conf"),
                           QSettings::IniFormat);
        settings.setValue(QStringLiteral("ui/x"), x);
        settings.setValue(QStringLiteral("ui/y"), y);
        // Side by side, so that each one's call window stays clear of the other's.
        settings.setValue(QStringLiteral("ui/width"), 630);
        settings.setValue(QStringLiteral("ui/height"), 750);
    }
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("NUVARO_TEST_ROOT_CA_PEM"), rootCa_);
    for (const auto& variable : pulse_.clientEnvironment(pair))
        environment.insert(QString::fromLatin1(variable.first), QString::fromLatin1(variable.second));
    driver = std::make_unique<uitest::UiDriver>(
        display_->name(), QStringLiteral(NUVARO_UITEST_SCREENS_DIR "/tst_endtoend"));
    if (!driver->start(profile, config, environment)) {
        qWarning().noquote() << driver->output();
        return false;
    }
    return true;
}

bool TestEndToEnd::openWizard(uitest::UiDriver& driver) {
    if (!driver.waitForDestination(Navigation::Onboarding)) return false;
    if (!driver.click(QStringLiteral("startButton"))) return false;
    return driver.waitForDestination(Navigation::RegistrationWizard) &&
           QTest::qWaitFor([&] { return driver.exists(QStringLiteral("registrationView")); },
                           kWait) &&
           waitForPage(driver, ThreeWayRegistration) &&
           driver.waitFor(QStringLiteral("RegistrationService.busy"), QStringLiteral("false"));
}

void TestEndToEnd::doraRegistersThroughTheWizard() {
    QVERIFY(start(dora_, kDora, 0, 0, 0));
    uitest::UiDriver& a = *dora_;
    QVERIFY2(openWizard(a), output(dora_.get()));
    shoot(a, QStringLiteral("01-dora-wizard"));
    QVERIFY(a.click(QStringLiteral("loginTab")));
    QTRY_COMPARE(a.evalOn(QStringLiteral("loginField"), QStringLiteral("o.hasFocus")),
                 QStringLiteral("true"));
    a.type(kDora);
    a.key(QStringLiteral("Return"));
    QTRY_COMPARE_WITH_TIMEOUT(a.evalOn(QStringLiteral("confirmation"), QStringLiteral("o.opened")),
                              QStringLiteral("true"), kWait);
    shoot(a, QStringLiteral("02-dora-new-login"));
    a.key(QStringLiteral("Return"));
    QVERIFY2(waitForPage(a, EnterUsername), output(dora_.get()));
    QVERIFY(a.click(QStringLiteral("nextButton")));
    QVERIFY2(waitForPage(a, SignUpPassword), output(dora_.get()));
    a.type(kDoraPassword);
    QVERIFY(a.click(QStringLiteral("confirmPasswordField")));
    a.type(kDoraPassword);
    QTRY_COMPARE(a.evalOn(QStringLiteral("nextButton"), QStringLiteral("o.enabled")),
                 QStringLiteral("true"));
    shoot(a, QStringLiteral("03-dora-password"));
    QVERIFY(a.click(QStringLiteral("nextButton")));
    QVERIFY2(mainWindow(a), output(dora_.get()));
    shoot(a, QStringLiteral("04-dora-main-window"));
    QTRY_VERIFY_WITH_TIMEOUT(
        server_->standin.server.contacts().ownCard(transfertest::loginHashOf(kDora)).has_value(),
        kWait);
}

void TestEndToEnd::erinSignsIn() {
    QVERIFY(start(erin_, kErin, 1, 645, 0));
    uitest::UiDriver& b = *erin_;
    QVERIFY2(openWizard(b), output(erin_.get()));
    QVERIFY(b.click(QStringLiteral("loginTab")));
    QTRY_COMPARE(b.evalOn(QStringLiteral("loginField"), QStringLiteral("o.hasFocus")),
                 QStringLiteral("true"));
    b.type(kErin);
    b.key(QStringLiteral("Return"));
    QVERIFY2(waitForPage(b, SignInPassword), output(erin_.get()));
    QTRY_COMPARE(b.evalOn(QStringLiteral("passwordField"), QStringLiteral("o.hasFocus")),
                 QStringLiteral("true"));
    b.type(kErinPassword);
    shoot(b, QStringLiteral("05-erin-password"));
    b.key(QStringLiteral("Return"));
    QVERIFY2(mainWindow(b), output(erin_.get()));
    shoot(b, QStringLiteral("06-erin-main-window"));
}

void TestEndToEnd::erinCallsDoraAndBothKeepTheCall() {
    QVERIFY(dora_ && erin_);
    uitest::UiDriver& a = *dora_;
    uitest::UiDriver& b = *erin_;
    // erin looks dora up by her login, as the contact search does, and calls her.
    call(b, QStringLiteral(
                "(function(){ var p = Qt.createQmlObject('import com.desktop.project 1.0;"
                " ContactSearchPresenter {}', o); var done = false;"
                " function found() { var m = p.searchResultModel; if (done || m.rowCount() < 1)"
                " return; done = true;"
                " o.startCallByContactId(m.data(m.index(0, 0), ContactListModelRoles.ContactIdRole)) }"
                " p.searchResultModel.rowsInserted.connect(found);"
                " p.searchResultModel.modelReset.connect(found);"
                " p.credentials = 'dora'; p.forceSearch(); return 'asked' })()"));
    QTRY_COMPARE_WITH_TIMEOUT(call(b, QStringLiteral("o.callWindow ? o.callWindow.stateText : ''")),
                              QStringLiteral("Outgoing call"), kWait);
    shoot(b, QStringLiteral("07-erin-calls"));

    QTRY_COMPARE_WITH_TIMEOUT(
        call(a, QStringLiteral("o.callWindow ? o.callWindow.incomingButtons : false")),
        QStringLiteral("true"), kWait);
    QCOMPARE(call(a, QStringLiteral("o.callWindow.stateText")), QStringLiteral("Incoming call"));
    shoot(a, QStringLiteral("08-dora-incoming"));
    QVERIFY(clickInCall(a, QStringLiteral("acceptCallButton")));

    // Both count the talk; erin's speaker carries dora's tone.
    for (uitest::UiDriver* side : {&a, &b})
        QTRY_VERIFY_WITH_TIMEOUT(call(*side, QStringLiteral("o.callWindow ? o.callWindow.elapsedSecs : -1"))
                                         .toInt() >= 3,
                                 kWait);
    QCOMPARE(call(a, QStringLiteral("o.callWindow.stateText")).left(3), QStringLiteral("00:"));
    QCOMPARE(call(b, QStringLiteral("o.callWindow.stateText")).left(3), QStringLiteral("00:"));
    MonitorRecorder erinHears(pulse_.server(), QStringLiteral("spk-erin.monitor"));
    QVERIFY2(erinHears.start(), qPrintable(erinHears.errorString()));
    QVERIFY2(erinHears.waitForLeadingTone(kDoraHz, {kDoraHz, kErinHz}, kWait),
             "erin does not hear dora");
    shoot(a, QStringLiteral("09-talking"));

    QVERIFY(clickInCall(b, QStringLiteral("hangupCallButton")));
    for (uitest::UiDriver* side : {&a, &b})
        QTRY_VERIFY_WITH_TIMEOUT(call(*side, QStringLiteral("o.callWindow ? 'open' : 'gone'")) ==
                                     QLatin1String("gone"),
                                 kWait);
    shoot(a, QStringLiteral("10-call-ended"));

    // Both chats end with the call's row.
    const QString lastText =
        QStringLiteral("o.count > 1 && o.itemAtIndex(1) ? o.itemAtIndex(1).lastMessageText : ''");
    QTRY_COMPARE_WITH_TIMEOUT(a.evalOn(QStringLiteral("chatList"), lastText),
                              QStringLiteral("Incoming call"), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(b.evalOn(QStringLiteral("chatList"), lastText),
                              QStringLiteral("Outgoing call"), kWait);

    // Both histories list the call.
    for (uitest::UiDriver* side : {&a, &b}) {
        side->evalOn(QStringLiteral("mainwindow"), QStringLiteral("o.openCallListDialog()"));
        // The stack makes its dialogs: they are reached through it.
        QTRY_COMPARE_WITH_TIMEOUT(
            side->eval(QStringLiteral("DialogStack.currentStackableDialog"
                                      " && DialogStack.currentStackableDialog.objectName")),
            QStringLiteral("callListDialog"), kWait);
        QTRY_COMPARE_WITH_TIMEOUT(
            side->eval(QStringLiteral("DialogStack.currentStackableDialog.showPlaceholder")),
            QStringLiteral("false"), kWait);
        shoot(*side, side == &a ? QStringLiteral("11-dora-history")
                                : QStringLiteral("12-erin-history"));
        side->key(QStringLiteral("Escape"));
    }
}

QTEST_MAIN(TestEndToEnd)

#include "tst_endtoend.moc"
