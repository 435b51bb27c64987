#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include "entries/messageentry.h"
#include "entries/voicemessageentry.h"
#include "messagerowsfixture.h"
#include "monitorrecorder.h"
#include "pulsetestdaemon.h"
#include "standin/frontendcontacts.h"
#include "standin/messagepushrelay.h"
#include "tonedetector.h"

// The whole application as two people use it: two programs (nuvaro-uitest) on their own
// profiles and settings under one display with openbox, one private PulseAudio server whose
// microphones carry a tone each, the in-process stand-in with its relay. A registers the new
// account "dora" through the wizard, B signs in as "erin"; erin finds dora by the global search
// and writes to her; dora, in the background, opens the chat from the desktop popup and
// answers; dora sends a PDF that erin saves, and a voice message that erin plays to its end;
// erin calls dora from the chat's header, dora accepts in the call window, both see the time run
// and erin hears dora's tone; erin hangs up, both chats end with the call's row and both call
// histories list the call. Each journey runs on what the ones before it left, through clicks
// and keys; a screenshot is kept at every step.

using namespace uitest;

namespace {

const QString kDora = QStringLiteral("dora");
const QString kDoraPassword = QStringLiteral("Dora7pass");
const QString kErin = QStringLiteral("erin");
const QString kErinPassword = QStringLiteral("Erin7pass");
const QString kHello = QStringLiteral("Hi Dora");
const QString kReply = QStringLiteral("Hello Erin, good to see you");
constexpr double kDoraHz = 440;
constexpr double kErinHz = 1000;
constexpr int kWait = 60000;
// Each program's window, at its smallest width.
constexpr int kWindowWidth = 800;
// The desktop popup's size.
const QSize kPopup(375, 86);

// Roles of the wizard's pages.
enum Page {
    ThreeWayRegistration = 0,
    EnterUsername = 6,
    SignInPassword = 8,
    SignUpPassword = 9,
    SetupProfile = 10,
};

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

class TestEndToEnd : public QObject, public MessageRowsFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup() {
        if (QTest::currentTestFailed() && driver_)
            qWarning().noquote() << acting_ << driver_->output().right(6000);
    }

    void doraRegistersThroughTheWizard();
    void erinSignsIn();
    void erinFindsDoraAndWrites();
    void doraAnswersFromThePopup();
    void doraSendsAPdfThatErinSaves();
    void doraRecordsAVoiceMessageErinPlays();
    void erinCallsDoraFromTheChatHeader();

private:
    // The person acting: driver_ is that one's program, the other one's waits in other_.
    // Neither may exist yet: start() switches before it makes the program.
    void switchTo(const QString& person) {
        if (acting_ != person) {
            std::swap(driver_, other_);
            acting_ = person;
        }
    }
    UiDriver& as(const QString& person) {
        switchTo(person);
        return *driver_;
    }
    // The person's program on its own profile, settings, speaker and microphone, its window at
    // x, y.
    bool start(const QString& person, int pair, int x, int y);
    bool openWizard();
    int page() {
        return on(QStringLiteral("registrationView"), QStringLiteral("o.currentLoginPage")).toInt();
    }
    bool waitForPage(int role) { return QTest::qWaitFor([&] { return page() == role; }, kWait); }
    bool mainWindow() {
        if (!driver_->waitForDestination(Navigation::MainWindow, kWait) ||
            !QTest::qWaitFor([&] { return driver_->exists(QStringLiteral("chatList")); }, kWait))
            return false;
        // The window where the person's settings put it: the screens between may have moved it.
        const int x = acting_ == kDora ? 0 : kWindowWidth + 40;
        driver_->eval(QStringLiteral("(function(){ root.x = %1; root.y = 0; return 1 })()").arg(x));
        return QTest::qWaitFor([&] { return qAbs(mainWindowRect().x() - x) < 40; }, kWait);
    }
    bool windowActive() { return driver_->eval(QStringLiteral("root.active")) == "true"; }
    bool editorFocused() {
        return on(QStringLiteral("messageTextArea"), QStringLiteral("o.activeFocus")) == "true";
    }
    // Types the text into the chat's editor and sends it with Return.
    bool write(const QString& text) {
        // A click into the editor, as a user does when it shows no caret.
        if (!editorFocused()) driver_->click(QStringLiteral("messageTextArea"));
        if (!QTest::qWaitFor([&] { return editorFocused(); }, kWait)) {
            qWarning() << "the editor did not get the keys:" << driver_->eval(QStringLiteral(
                "(function(){ var r = []; for (var i = root.activeFocusItem; i; i = i.parent)"
                " r.push(String(i) + '/' + i.objectName + '/' + i.focus); return r.join(' < ') })()"));
            return false;
        }
        driver_->type(text);
        if (!QTest::qWaitFor(
                [&] { return on(QStringLiteral("messageEditor"), kText) == text; }, kWait)) {
            qWarning() << "the editor holds" << on(QStringLiteral("messageEditor"), kText);
            return false;
        }
        driver_->key(QStringLiteral("Return"));
        if (!QTest::qWaitFor([&] { return textRow(text) >= 0; }, kWait)) {
            qWarning() << "not among the rows:" << text;
            return false;
        }
        return true;
    }
    // The desktop popup of the acting person's program, an empty rectangle while none shows.
    QRect popup() {
        for (const QRect& window : driver_->shownWindows())
            if (window.size() == kPopup) return window;
        return QRect();
    }
    // Waits until the window of the title (a file chooser, say) has the keyboard; the window
    // manager shows the application's name after it.
    bool waitForActiveWindow(const QString& title) {
        QString active;
        if (QTest::qWaitFor(
                [&] { return (active = driver_->activeWindowName()).startsWith(title); }, kWait))
            return true;
        qWarning() << "the window with the keyboard is" << active << driver_->shownWindows();
        driver_->screenshot(QStringLiteral("no-") + title);
        return false;
    }
    // In the file chooser that has the keyboard: the path typed in place of its file name and
    // taken with Return; true once the chooser has gone. The chooser's completion list may take
    // the first Return.
    bool choosePath(const QString& title, const QString& path) {
        if (!waitForActiveWindow(title)) return false;
        driver_->key(QStringLiteral("ctrl+a"));
        driver_->type(path);
        for (int attempt = 0; attempt < 3; ++attempt) {
            driver_->key(QStringLiteral("Return"));
            if (QTest::qWaitFor(
                    [&] { return !driver_->activeWindowName().startsWith(title); }, 5000))
                return closeStrayPopup();
        }
        return false;
    }
    // The chooser's completion list fills in the background and may show after the chooser has
    // gone, holding the pointer: a click on it takes it away, as a user would.
    bool closeStrayPopup() {
        const QRect window = mainWindowRect();
        QTest::qWait(500);  // the list's folder model answers late
        for (int attempt = 0; attempt < 3; ++attempt) {
            QRect stray;
            for (const QRect& shown : driver_->shownWindows())
                if (shown != window && shown.height() < 200) stray = shown;
            if (stray.isEmpty()) return true;
            driver_->clickAt(stray.center());
            QTest::qWait(300);
        }
        return false;
    }
    QRect mainWindowRect() {
        const QStringList r = driver_->eval(QStringLiteral("[root.x, root.y, root.width,"
                                                           " root.height].join(',')"))
                                  .split(QLatin1Char(','));
        return r.size() == 4 ? QRect(r[0].toInt(), r[1].toInt(), r[2].toInt(), r[3].toInt())
                             : QRect();
    }
    QString call(const QString& expression) {
        return on(QStringLiteral("callPresenter"), expression);
    }
    bool clickInCall(const QString& name) {
        const QStringList point =
            call(QString::fromLatin1(kCallItemPoint).arg(name)).split(QLatin1Char(','));
        if (point.size() != 2) return false;
        driver_->clickAt(QPoint(point[0].toInt(), point[1].toInt()));
        return true;
    }
    static QByteArray read(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    PulseTestDaemon pulse_{1, {{"spk-dora", "mic-dora", int(kDoraHz)},
                               {"spk-erin", "mic-erin", int(kErinHz)}}};
    std::unique_ptr<UiDriver> other_;
    QString acting_;
    QTemporaryDir files_;
};

void TestEndToEnd::initTestCase() {
    QVERIFY(files_.isValid());
    // Room for both windows side by side, so that neither covers the other's screens.
    startFixture(QStringLiteral("tst_endtoend"), QSize(2 * kWindowWidth + 40, 1024));
    if (QTest::currentTestFailed()) return;
    QVERIFY2(pulse_.start(), qPrintable(pulse_.errorString()));
    for (int pair = 0; pair < 2; ++pair)
        QVERIFY2(pulse_.waitForMicrophone(pair), qPrintable(pulse_.serverOutput()));
    QCOMPARE(server_->standin.control().createAccount(kErin, kErinPassword),
             nuvaro::standin::ControlResult::Ok);
    relay_ = std::make_unique<nuvaro::standin::MessagePushRelay>(server_->standin.server,
                                                                 server_->service);
}

void TestEndToEnd::cleanupTestCase() {
    driver_.reset();
    other_.reset();
    relay_.reset();
    stopFixture();
}

bool TestEndToEnd::start(const QString& person, int pair, int x, int y) {
    switchTo(person);
    {
        QSettings settings(UiDriver::preferencesFile(profile(person)), QSettings::IniFormat);
        settings.setValue(QStringLiteral("ui/x"), x);
        settings.setValue(QStringLiteral("ui/y"), y);
        // Side by side, so that each one's call window stays clear of the other's.
        settings.setValue(QStringLiteral("ui/width"), kWindowWidth);
        settings.setValue(QStringLiteral("ui/height"), 750);
    }
    QProcessEnvironment environment;
    for (const auto& variable : pulse_.clientEnvironment(pair))
        environment.insert(QString::fromLatin1(variable.first), QString::fromLatin1(variable.second));
    return startApp(person, {}, environment);
}

bool TestEndToEnd::openWizard() {
    if (!driver_->waitForDestination(Navigation::Onboarding)) return false;
    if (!driver_->click(QStringLiteral("startButton"))) return false;
    return driver_->waitForDestination(Navigation::RegistrationWizard) &&
           QTest::qWaitFor([&] { return driver_->exists(QStringLiteral("registrationView")); },
                           kWait) &&
           waitForPage(ThreeWayRegistration) &&
           driver_->waitFor(QStringLiteral("RegistrationService.busy"), QStringLiteral("false"));
}

void TestEndToEnd::doraRegistersThroughTheWizard() {
    QVERIFY(start(kDora, 0, 0, 0));
    QVERIFY(openWizard());
    settleAndShoot(QStringLiteral("01-dora-wizard"));
    QVERIFY(driver_->click(QStringLiteral("loginTab")));
    QTRY_COMPARE(on(QStringLiteral("loginField"), QStringLiteral("o.hasFocus")),
                 QStringLiteral("true"));
    driver_->type(kDora);
    driver_->key(QStringLiteral("Return"));
    QTRY_COMPARE_WITH_TIMEOUT(on(QStringLiteral("confirmation"), QStringLiteral("o.opened")),
                              QStringLiteral("true"), kWait);
    settleAndShoot(QStringLiteral("02-dora-new-login"));
    driver_->key(QStringLiteral("Return"));
    QVERIFY(waitForPage(EnterUsername));
    QVERIFY(driver_->click(QStringLiteral("nextButton")));
    QVERIFY(waitForPage(SignUpPassword));
    driver_->type(kDoraPassword);
    QVERIFY(driver_->click(QStringLiteral("confirmPasswordField")));
    driver_->type(kDoraPassword);
    QTRY_COMPARE(on(QStringLiteral("nextButton"), kEnabled), QStringLiteral("true"));
    settleAndShoot(QStringLiteral("03-dora-password"));
    QVERIFY(driver_->click(QStringLiteral("nextButton")));
    // The new account waits on the profile page for the name its user types.
    QVERIFY(waitForPage(SetupProfile));
    QVERIFY(driver_->click(QStringLiteral("nameField")));
    driver_->type(kDora);
    driver_->key(QStringLiteral("Return"));
    QVERIFY(mainWindow());
    settleAndShoot(QStringLiteral("04-dora-main-window"));
    QTRY_VERIFY_WITH_TIMEOUT(
        server_->standin.server.contacts().ownCard(transfertest::loginHashOf(kDora)).has_value(),
        kWait);
}

void TestEndToEnd::erinSignsIn() {
    QVERIFY(start(kErin, 1, kWindowWidth + 40, 0));
    QVERIFY(openWizard());
    QVERIFY(driver_->click(QStringLiteral("loginTab")));
    QTRY_COMPARE(on(QStringLiteral("loginField"), QStringLiteral("o.hasFocus")),
                 QStringLiteral("true"));
    driver_->type(kErin);
    driver_->key(QStringLiteral("Return"));
    QVERIFY(waitForPage(SignInPassword));
    QTRY_COMPARE(on(QStringLiteral("passwordField"), QStringLiteral("o.hasFocus")),
                 QStringLiteral("true"));
    driver_->type(kErinPassword);
    settleAndShoot(QStringLiteral("05-erin-password"));
    driver_->key(QStringLiteral("Return"));
    QVERIFY(mainWindow());
    settleAndShoot(QStringLiteral("06-erin-main-window"));
}

void TestEndToEnd::erinFindsDoraAndWrites() {
    as(kErin);
    QVERIFY(driver_->click(QStringLiteral("sideMenuButton")));
    QTRY_COMPARE(on(QStringLiteral("sideMenu"), QStringLiteral("o.position")), QStringLiteral("1"));
    QVERIFY(driver_->click(QStringLiteral("sideMenu_contacts")));
    QTRY_COMPARE(currentDialog(), QStringLiteral("contactsDialog"));
    QTRY_COMPARE(dialog(QStringLiteral("contactsSearchField"), QStringLiteral("o.activeFocus")),
                 QStringLiteral("true"));
    QVERIFY(openFoundContact(kDora));
    QTRY_COMPARE_WITH_TIMEOUT(dialog(QStringLiteral("credentialRow"), kText), kDora, kWait);
    settleAndShoot(QStringLiteral("07-erin-found-dora"));
    QVERIFY(clickInDialog(QStringLiteral("sendMessageAction")));
    QTRY_VERIFY_WITH_TIMEOUT(noDialog() && driver_->exists(QStringLiteral("chatWorkspace")), kWait);
    QVERIFY(write(kHello));
    settleAndShoot(QStringLiteral("08-erin-wrote"));
}

void TestEndToEnd::doraAnswersFromThePopup() {
    // erin's window has the keyboard: dora's is in the background.
    QVERIFY(as(kErin).eval(QStringLiteral("root.active")) == "true");
    as(kDora);
    QVERIFY(!windowActive());
    QRect shown;
    QVERIFY2(QTest::qWaitFor([&] { return !(shown = popup()).isEmpty(); }, kWait),
             "dora got no popup");
    driver_->screenshot(QStringLiteral("09-dora-popup"));
    // On its text, away from its close button.
    driver_->clickAt(shown.x() + shown.width() / 2, shown.y() + shown.height() * 2 / 3);
    QTRY_VERIFY_WITH_TIMEOUT(popup().isEmpty(), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(windowActive(), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(driver_->exists(QStringLiteral("chatWorkspace")), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(textRow(kHello) >= 0, kWait);
    settleAndShoot(QStringLiteral("10-dora-chat-from-popup"));
    QVERIFY(write(kReply));

    as(kErin);
    QTRY_VERIFY_WITH_TIMEOUT(textRow(kReply) >= 0, kWait);
    settleAndShoot(QStringLiteral("11-erin-got-the-reply"));
}

void TestEndToEnd::doraSendsAPdfThatErinSaves() {
    QByteArray pdf = "%PDF-1.4\n";
    for (int n = 0; n < 40000; ++n) pdf += char(n * 31 + n / 7);
    const QString source = files_.filePath(QStringLiteral("terms.pdf"));
    {
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(pdf) == pdf.size());
    }
    as(kDora);
    QVERIFY(driver_->click(QStringLiteral("attachButton")));
    QTRY_COMPARE_WITH_TIMEOUT(on(QStringLiteral("chooseFilesDialog"), QStringLiteral("o.visible")),
                              QStringLiteral("true"), kWait);
    QVERIFY(waitForActiveWindow(QStringLiteral("Please choose files")));
    settleAndShoot(QStringLiteral("12-dora-file-chooser"));
    QVERIFY(choosePath(QStringLiteral("Please choose files"), source));
    QTRY_VERIFY_WITH_TIMEOUT(driver_->exists(QStringLiteral("dragAndDropSend")), kWait);
    settleAndShoot(QStringLiteral("13-dora-send-dialog"));
    QVERIFY(driver_->click(QStringLiteral("dragAndDropSend")));
    QTRY_VERIFY_WITH_TIMEOUT(noDialog(), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(rowCountOf(MessageEntry::Attachment), 1, kWait);

    as(kErin);
    QTRY_COMPARE_WITH_TIMEOUT(rowCountOf(MessageEntry::Attachment), 1, kWait);
    const int row = rowOf(MessageEntry::Attachment);
    const auto stateLine = [&] {
        return onRow(row, QStringLiteral("p ? p.text : ''"), QStringLiteral("attachmentStateLine"));
    };
    // A small file comes by itself; a click fetches one that waits.
    QTRY_VERIFY_WITH_TIMEOUT(stateLine() == "Open" || stateLine() == "Download", kWait);
    if (stateLine() == QLatin1String("Download"))
        QVERIFY(clickRow(row, QStringLiteral("attachmentStateLine"), 1, 0.1));
    QTRY_COMPARE_WITH_TIMEOUT(stateLine(), QStringLiteral("Open"), kWait);
    settleAndShoot(QStringLiteral("14-erin-has-the-pdf"));

    QVERIFY(openMenuOn(row));
    QVERIFY(clickMenuItem(QStringLiteral("saveAsAction")));
    QVERIFY(waitForActiveWindow(QStringLiteral("Please choose a folder")));
    settleAndShoot(QStringLiteral("15-erin-save-as"));
    const QString target = files_.filePath(QStringLiteral("saved-by-erin.pdf"));
    QVERIFY(choosePath(QStringLiteral("Please choose a folder"), target));
    QTRY_COMPARE_WITH_TIMEOUT(read(target), pdf, kWait);
    settleAndShoot(QStringLiteral("16-erin-saved"));
}

void TestEndToEnd::doraRecordsAVoiceMessageErinPlays() {
    as(kDora);
    const QString activated = QStringLiteral("o.activated");
    QVERIFY(driver_->click(QStringLiteral("messageTextArea")));
    QTRY_COMPARE(on(QStringLiteral("microphoneButton"), kVisible), QStringLiteral("true"));
    QVERIFY(driver_->click(QStringLiteral("microphoneButton")));
    QTRY_COMPARE_WITH_TIMEOUT(on(QStringLiteral("microphoneButton"), activated),
                              QStringLiteral("true"), kWait);
    settleAndShoot(QStringLiteral("17-dora-records"));
    QTest::qWait(2000);  // two seconds of dora's tone
    QVERIFY(driver_->click(QStringLiteral("microphoneButton")));
    QTRY_COMPARE_WITH_TIMEOUT(on(QStringLiteral("microphoneButton"), activated),
                              QStringLiteral("false"), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(rowCountOf(MessageEntry::Voice), 1, kWait);

    as(kErin);
    QTRY_COMPARE_WITH_TIMEOUT(rowCountOf(MessageEntry::Voice), 1, kWait);
    const int row = rowOf(MessageEntry::Voice);
    const auto duration = [&] { return onRow(row, QStringLiteral("d.duration")).toDouble(); };
    QTRY_VERIFY_WITH_TIMEOUT(duration() >= 1500, kWait);
    QVERIFY2(duration() < 10000, qPrintable(QString::number(duration())));
    settleAndShoot(QStringLiteral("18-erin-has-the-voice"));

    MonitorRecorder erinHears(pulse_.server(), QStringLiteral("spk-erin.monitor"));
    QVERIFY2(erinHears.start(), qPrintable(erinHears.errorString()));
    const int playing = int(VoiceMessageEntry::State::Playing);
    const int stopped = int(VoiceMessageEntry::State::Stopped);
    QVERIFY(clickRow(row, QStringLiteral("voicePlayButton")));
    // Followed until it stops by itself: the position runs up to the end on the way.
    double furthest = 0;
    bool wasPlaying = false;
    bool shot = false;
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     const QStringList now =
                         onRow(row, QStringLiteral("d.state + ',' + d.playbackProgress"))
                             .split(QLatin1Char(','));
                     const int state = now.value(0).toInt();
                     if (state == playing) {
                         wasPlaying = true;
                         furthest = qMax(furthest, now.value(1).toDouble());
                         if (!shot) {
                             shot = true;
                             driver_->screenshot(QStringLiteral("19-erin-plays"));
                         }
                     }
                     return wasPlaying && state == stopped;
                 },
                 kWait),
             "the voice message did not play through");
    QVERIFY2(furthest >= 0.75, qPrintable(QString::number(furthest)));
    // What the speaker gave out was dora's tone.
    const ToneDetector::Result heard =
        ToneDetector::strongest(erinHears.samples(), {kDoraHz, kErinHz});
    QVERIFY2(heard.frequency == kDoraHz && heard.margin >= 10 && ToneDetector::peak(erinHears.samples()) > 1000,
             qPrintable(QStringLiteral("%1 Hz, %2 times the rest, peak %3")
                            .arg(heard.frequency)
                            .arg(heard.margin)
                            .arg(ToneDetector::peak(erinHears.samples()))));
    settleAndShoot(QStringLiteral("20-erin-played"));
}

void TestEndToEnd::erinCallsDoraFromTheChatHeader() {
    as(kErin);
    QTRY_COMPARE_WITH_TIMEOUT(on(QStringLiteral("callButton"), kVisible), QStringLiteral("true"),
                              kWait);
    QVERIFY(driver_->click(QStringLiteral("callButton")));
    QTRY_COMPARE_WITH_TIMEOUT(call(QStringLiteral("o.callWindow ? o.callWindow.stateText : ''")),
                              QStringLiteral("Outgoing call"), kWait);
    settleAndShoot(QStringLiteral("21-erin-calls"));

    as(kDora);
    QTRY_COMPARE_WITH_TIMEOUT(
        call(QStringLiteral("o.callWindow ? o.callWindow.incomingButtons : false")),
        QStringLiteral("true"), kWait);
    QCOMPARE(call(QStringLiteral("o.callWindow.stateText")), QStringLiteral("Incoming call"));
    settleAndShoot(QStringLiteral("22-dora-incoming"));
    QVERIFY(clickInCall(QStringLiteral("acceptCallButton")));

    // Both count the talk; erin's speaker carries dora's tone.
    for (const QString& person : {kDora, kErin}) {
        as(person);
        QTRY_VERIFY_WITH_TIMEOUT(
            call(QStringLiteral("o.callWindow ? o.callWindow.elapsedSecs : -1")).toInt() >= 3,
            kWait);
        QCOMPARE(call(QStringLiteral("o.callWindow.stateText")).left(3), QStringLiteral("00:"));
    }
    MonitorRecorder erinHears(pulse_.server(), QStringLiteral("spk-erin.monitor"));
    QVERIFY2(erinHears.start(), qPrintable(erinHears.errorString()));
    QVERIFY2(erinHears.waitForLeadingTone(kDoraHz, {kDoraHz, kErinHz}, kWait),
             "erin does not hear dora");
    settleAndShoot(QStringLiteral("23-talking"));

    QVERIFY(clickInCall(QStringLiteral("hangupCallButton")));
    for (const QString& person : {kErin, kDora}) {
        as(person);
        QTRY_COMPARE_WITH_TIMEOUT(call(QStringLiteral("o.callWindow ? 'open' : 'gone'")),
                                  QStringLiteral("gone"), kWait);
    }
    settleAndShoot(QStringLiteral("24-call-ended"));

    // Both chats end with the call's row, in the chat list and in the open chat.
    const QString lastText =
        QStringLiteral("o.count > 1 && o.itemAtIndex(1) ? o.itemAtIndex(1).lastMessageText : ''");
    for (const QString& person : {kDora, kErin}) {
        as(person);
        QTRY_COMPARE_WITH_TIMEOUT(on(QStringLiteral("chatList"), lastText),
                                  person == kDora ? QStringLiteral("Incoming call")
                                                  : QStringLiteral("Outgoing call"),
                                  kWait);
        QTRY_COMPARE_WITH_TIMEOUT(rowCountOf(MessageEntry::Call), 1, kWait);
    }

    // Both histories list the call.
    for (const QString& person : {kDora, kErin}) {
        as(person);
        QVERIFY(driver_->click(QStringLiteral("sideMenuButton")));
        QTRY_COMPARE(on(QStringLiteral("sideMenu"), QStringLiteral("o.position")),
                     QStringLiteral("1"));
        QVERIFY(driver_->click(QStringLiteral("sideMenu_calls")));
        QTRY_COMPARE_WITH_TIMEOUT(currentDialog(), QStringLiteral("callListDialog"), kWait);
        // The stack makes its dialogs: they are reached through it.
        QTRY_COMPARE_WITH_TIMEOUT(
            driver_->eval(QStringLiteral("DialogStack.currentStackableDialog.showPlaceholder")),
            QStringLiteral("false"), kWait);
        settleAndShoot(person == kDora ? QStringLiteral("25-dora-history")
                                       : QStringLiteral("26-erin-history"));
        driver_->key(QStringLiteral("Escape"));
    }
}

QTEST_MAIN(TestEndToEnd)

#include "tst_endtoend.moc"
