#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include "entries/messageentry.h"
#include "entries/voicemessageentry.h"
#include "messagerowsfixture.h"
#include "pulsetestdaemon.h"
#include "standin/previewimageserver.h"

// The README's trial as a person takes it: `bash scripts/run.sh --check` for alice (the default
// profile) and `--profile bob` on a clean build folder, then the stand-in program that run.sh
// built, started from its data folder as run.sh starts it, and both people's programs on the
// profiles run.sh made, signed in with the demo passwords it printed. Alice finds bob and sends
// him a picture, a 3 MiB file, a voice message and a link to a page served on 127.0.0.1; bob's
// program shows the picture drawn, saves the file with the same SHA-256, plays the voice message
// through and shows the link's card with the page's title. Installed into a folder as the package
// installs it, the program run.sh built finds the stand-in by itself. The people's programs are
// nuvaro-uitest (the same program with the QML debug server, which the driver needs).
// NUVARO_TRIAL_REUSE_BUILD=1 keeps what an earlier run built (its stand-in data and profiles go).

using namespace uitest;

namespace {

constexpr int kWait = 60000;
constexpr int kWindowWidth = 800;
const QString kDefaultProfile = QStringLiteral("default");
const QString kBobProfile = QStringLiteral("bob");
const QByteArray kPageTitle = "Harbour notes from the trial";
const QByteArray kPagePath = "/trial/harbour-notes";

}  // namespace

class TestTrialPath : public QObject, public MessageRowsFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup() {
        if (QTest::currentTestFailed() && driver_)
            qWarning().noquote() << acting_ << driver_->output().right(6000);
    }

    void runCheckForAliceAndBob();
    void bothSignIn();
    void aliceFindsBob();
    void aliceSendsAPicture();
    void aliceSendsAFile();
    void aliceSendsAVoiceMessage();
    void aliceSendsALink();
    void bothKeepTheChatOverARestart();
    void installedProgramFindsTheStandin();

private:
    // Neither program may exist yet: startProgram() switches before it makes one.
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
    QString trialPath(const QString& relative) const {
        return QDir(trial_).filePath(relative);
    }
    // run.sh with the arguments on the trial's build folder, without a display; its exit code.
    int runScript(const QStringList& arguments, QString* output);
    bool startStandin();
    bool startProgram(const QString& person, const QString& profile, int pair, int x);
    bool signIn(const QString& person);
    bool mainWindow(int x);
    bool editorFocused() {
        return on(QStringLiteral("messageTextArea"), QStringLiteral("o.activeFocus")) == "true";
    }
    // Types the text into the chat's editor and sends it with Return; with listed, true once a
    // row shows the text.
    bool write(const QString& text, bool listed = true);
    bool waitForActiveWindow(const QString& title);
    bool choosePath(const QString& title, const QString& path);
    bool closeStrayPopup();
    QRect mainWindowRect();
    // Alice's attach button, a file chosen by path and the send dialog's send.
    bool attach(const QString& path);
    static QByteArray sha256Of(const QString& path) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return QByteArray("<missing>");
        QCryptographicHash hash(QCryptographicHash::Sha256);
        hash.addData(&file);
        return hash.result().toHex();
    }

    QString trial_;
    // The compiler cache the suite's build filled, found before HOME moves to the test's own.
    QString ccacheDir_;
    QString port_;
    QMap<QString, QString> passwords_;
    QProcess standin_;
    PulseTestDaemon pulse_{1, {{"spk-alice", "mic-alice", 440}, {"spk-bob", "mic-bob", 1000}}};
    nuvaro::standin::PreviewImageServer pages_;
    std::unique_ptr<UiDriver> other_;
    QString acting_;
    QTemporaryDir files_;
    // Both programs run signed in: the later steps build on it.
    bool signedIn_ = false;
};

int TestTrialPath::runScript(const QStringList& arguments, QString* output) {
    QProcess script;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("NUVARO_BUILD_DIR"), trial_);
    // The suite's own build type: with ccache the trial's clean folder then builds from what the
    // suite's build compiled, instead of compiling everything a second time.
    environment.insert(QStringLiteral("NUVARO_BUILD_TYPE"), QStringLiteral(NUVARO_SUITE_BUILD_TYPE));
    // The test's HOME would give ccache a cache of its own, empty: the trial then compiled
    // everything a second time.
    if (!ccacheDir_.isEmpty() && !environment.contains(QStringLiteral("CCACHE_DIR")))
        environment.insert(QStringLiteral("CCACHE_DIR"), ccacheDir_);
    if (!environment.contains(QStringLiteral("NUVARO_JOBS")))
        environment.insert(QStringLiteral("NUVARO_JOBS"), QStringLiteral("4"));
    if (!environment.contains(QStringLiteral("NUVARO_STANDIN_PORT")))
        environment.insert(QStringLiteral("NUVARO_STANDIN_PORT"), QStringLiteral("3443"));
    // As from a terminal without a desktop: the check runs offscreen.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "QT_QUICK_BACKEND"})
        environment.remove(QString::fromLatin1(name));
    script.setProcessEnvironment(environment);
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.setWorkingDirectory(QStringLiteral(NUVARO_SOURCE_DIR));
    script.start(QStringLiteral("bash"),
                 QStringList{QStringLiteral(NUVARO_SOURCE_DIR "/scripts/run.sh")} + arguments);
    // A clean build folder is a whole build.
    if (!script.waitForFinished(50 * 60 * 1000)) {
        script.kill();
        script.waitForFinished();
    }
    *output = QString::fromLocal8Bit(script.readAll());
    return script.exitStatus() == QProcess::NormalExit ? script.exitCode() : -1;
}

void TestTrialPath::initTestCase() {
    QVERIFY(files_.isValid());
    trial_ = QStringLiteral(NUVARO_TRIAL_BUILD_DIR);
    // Reused, the folder keeps what was built but not what run.sh made to run.
    QDir(qEnvironmentVariableIsEmpty("NUVARO_TRIAL_REUSE_BUILD") ? trial_ : trialPath(QStringLiteral("run")))
        .removeRecursively();
    QProcess ccache;
    ccache.start(QStringLiteral("ccache"),
                 {QStringLiteral("--get-config"), QStringLiteral("cache_dir")});
    // Without ccache the trial builds on its own, only slower.
    if (ccache.waitForFinished(10000) && ccache.exitStatus() == QProcess::NormalExit &&
        ccache.exitCode() == 0)
        ccacheDir_ = QString::fromLocal8Bit(ccache.readAllStandardOutput()).trimmed();
    QVERIFY(home_.isValid());
    qputenv("HOME", home_.path().toUtf8());
    qputenv("XDG_DATA_HOME", home_.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_RUNTIME_DIR", home_.path().toUtf8());
    screens_ = QStringLiteral(NUVARO_UITEST_SCREENS_DIR "/tst_trialpath");

    QVERIFY(pages_.start());
    QImage picture(400, 240, QImage::Format_RGB32);
    {
        QPainter painter(&picture);
        QLinearGradient sky(0, 0, 0, 240);
        sky.setColorAt(0, QColor(0x3a, 0x6d, 0x94));
        sky.setColorAt(1, QColor(0xf4, 0xb0, 0x6a));
        painter.fillRect(picture.rect(), sky);
        painter.fillRect(0, 180, 400, 60, QColor(0x20, 0x40, 0x60));
        painter.fillRect(280, 90, 24, 90, Qt::white);
        painter.fillRect(280, 110, 24, 14, QColor(0xf4, 0x43, 0x36));
    }
    QByteArray png;
    QBuffer pngBuffer(&png);
    pngBuffer.open(QIODevice::WriteOnly);
    QVERIFY(picture.save(&pngBuffer, "PNG"));
    nuvaro::standin::PreviewImageServer::Answer answer;
    answer.kind = nuvaro::standin::PreviewImageServer::Answer::Body;
    answer.contentType = "text/html; charset=utf-8";
    answer.body = "<!doctype html><html><head><title>Tab</title><meta property=\"og:title\" content=\"" +
                  kPageTitle + "\"><meta property=\"og:description\" content=\"Boats, tides and "
                  "a lighthouse.\"><meta property=\"og:image\" content=\"harbour.png\"></head>"
                  "<body><p>Notes.</p></body></html>";
    pages_.setAnswer(kPagePath, answer);
    answer.contentType = "image/png";
    answer.body = png;
    pages_.setAnswer("/trial/harbour.png", answer);
}

void TestTrialPath::cleanupTestCase() {
    driver_.reset();
    other_.reset();
    if (standin_.state() != QProcess::NotRunning) {
        standin_.terminate();
        if (!standin_.waitForFinished(10000)) standin_.kill();
        standin_.waitForFinished();
    }
    display_.reset();
}

void TestTrialPath::runCheckForAliceAndBob() {
    QString output;
    QVERIFY2(runScript({QStringLiteral("--check")}, &output) == 0 &&
                 output.contains(QStringLiteral("check passed")),
             qPrintable(output.right(4000)));
    QVERIFY2(runScript({QStringLiteral("--profile"), kBobProfile, QStringLiteral("--check")},
                       &output) == 0 &&
                 output.contains(QStringLiteral("on profile bob")),
             qPrintable(output.right(4000)));
    // The passwords run.sh printed.
    for (const QString& line : output.split(QLatin1Char('\n'))) {
        const QStringList pair = line.trimmed().split(QLatin1Char(':'));
        if (pair.size() == 2 && (pair[0] == kAlice || pair[0] == kBob))
            passwords_.insert(pair[0], pair[1]);
    }
    QCOMPARE(passwords_.size(), 2);
}

bool TestTrialPath::startStandin() {
    QFile port(trialPath(QStringLiteral("run/standin/port")));
    if (!port.open(QIODevice::ReadOnly)) return false;
    port_ = QString::fromLatin1(port.readAll().trimmed());
    standin_.setProcessChannelMode(QProcess::MergedChannels);
    standin_.start(trialPath(QStringLiteral("tools/standin/nuvaro-standin")),
                   {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:") + port_,
                    QStringLiteral("--data"), trialPath(QStringLiteral("run/standin"))});
    QByteArray log;
    const bool up = QTest::qWaitFor(
        [&] {
            log += standin_.readAll();
            return log.contains("front end listening on") ||
                   standin_.state() == QProcess::NotRunning;
        },
        kWait);
    if (!up || !log.contains("front end listening on")) {
        qWarning().noquote() << "the stand-in did not start:" << log;
        return false;
    }
    return true;
}

bool TestTrialPath::startProgram(const QString& person, const QString& profile, int pair, int x) {
    switchTo(person);
    const QString configHome = home_.filePath(QStringLiteral("config/") + person);
    const QString profileFolder = trialPath(QStringLiteral("run/profiles/")) + profile;
    {
        QSettings settings(UiDriver::preferencesFile(profileFolder), QSettings::IniFormat);
        settings.setValue(QStringLiteral("ui/x"), x);
        settings.setValue(QStringLiteral("ui/y"), 0);
        settings.setValue(QStringLiteral("ui/width"), kWindowWidth);
        settings.setValue(QStringLiteral("ui/height"), 750);
    }
    QProcessEnvironment environment;
    for (const auto& variable : pulse_.clientEnvironment(pair))
        environment.insert(QString::fromLatin1(variable.first), QString::fromLatin1(variable.second));
    // What run.sh gives the program, and the stand-in's root for the test build's hook.
    environment.insert(QStringLiteral("NUVARO_TEST_FORCE_TEST_SERVERS"), QStringLiteral("127.0.0.1"));
    environment.insert(QStringLiteral("NUVARO_TEST_FORCE_TEST_PORT"), port_);
    environment.insert(QStringLiteral("NUVARO_TEST_ROOT_CA_PEM"),
                       trialPath(QStringLiteral("run/standin/root-ca.pem")));
    driver_ = std::make_unique<UiDriver>(display_->name(), screens_);
    if (!driver_->start(profileFolder, configHome, environment)) {
        qWarning().noquote() << driver_->output();
        return false;
    }
    return true;
}

bool TestTrialPath::mainWindow(int x) {
    if (!driver_->waitForDestination(Navigation::MainWindow, kWait) ||
        !QTest::qWaitFor([&] { return driver_->exists(QStringLiteral("chatList")); }, kWait))
        return false;
    driver_->eval(QStringLiteral("(function(){ root.x = %1; root.y = 0; return 1 })()").arg(x));
    return QTest::qWaitFor([&] { return qAbs(mainWindowRect().x() - x) < 40; }, kWait);
}

bool TestTrialPath::signIn(const QString& person) {
    driver_->eval(QStringLiteral("RegistrationService.activate()"));
    if (!driver_->waitForDestination(Navigation::RegistrationWizard)) return false;
    driver_->eval(QStringLiteral("RegistrationService.signIn(\"%1\", \"%2\")")
                      .arg(person, passwords_.value(person)));
    return mainWindow(person == kAlice ? 0 : kWindowWidth + 40);
}

void TestTrialPath::bothSignIn() {
    QVERIFY2(passwords_.size() == 2, "run.sh printed no demo passwords");
    QVERIFY2(pulse_.start(), qPrintable(pulse_.errorString()));
    QVERIFY2(pulse_.waitForMicrophone(0), qPrintable(pulse_.serverOutput()));
    display_ = std::make_unique<TestDisplay>(QSize(2 * kWindowWidth + 40, 1024));
    QVERIFY2(display_->start(), "Xvfb with openbox did not start");
    QVERIFY(startStandin());
    QVERIFY(startProgram(kAlice, kDefaultProfile, 0, 0));
    QVERIFY(signIn(kAlice));
    QVERIFY(startProgram(kBob, kBobProfile, 1, kWindowWidth + 40));
    QVERIFY(signIn(kBob));
    signedIn_ = true;
    settleAndShoot(QStringLiteral("01-both-signed-in"));
}

void TestTrialPath::aliceFindsBob() {
    QVERIFY2(signedIn_, "the programs are not signed in");
    as(kAlice);
    QVERIFY(driver_->click(QStringLiteral("sideMenuButton")));
    QTRY_COMPARE(on(QStringLiteral("sideMenu"), QStringLiteral("o.position")), QStringLiteral("1"));
    QVERIFY(driver_->click(QStringLiteral("sideMenu_contacts")));
    QTRY_COMPARE(currentDialog(), QStringLiteral("contactsDialog"));
    QTRY_COMPARE(dialog(QStringLiteral("contactsSearchField"), QStringLiteral("o.activeFocus")),
                 QStringLiteral("true"));
    QVERIFY(openFoundContact(kBob));
    QVERIFY(clickInDialog(QStringLiteral("sendMessageAction")));
    QTRY_VERIFY_WITH_TIMEOUT(noDialog() && driver_->exists(QStringLiteral("chatWorkspace")), kWait);
    QVERIFY(write(QStringLiteral("Hi Bob, the trial works")));

    as(kBob);
    QTRY_VERIFY_WITH_TIMEOUT(!rows().isEmpty(), kWait);
    QVERIFY(openChatRow(1));
    QTRY_VERIFY_WITH_TIMEOUT(textRow(QStringLiteral("Hi Bob, the trial works")) >= 0, kWait);
    settleAndShoot(QStringLiteral("02-bob-got-the-greeting"));
}

void TestTrialPath::aliceSendsAPicture() {
    QVERIFY2(signedIn_, "the programs are not signed in");
    QImage picture(640, 400, QImage::Format_RGB32);
    {
        QPainter painter(&picture);
        QLinearGradient gradient(0, 0, 640, 400);
        gradient.setColorAt(0, QColor(0x00, 0x9f, 0xe3));
        gradient.setColorAt(1, QColor(0xff, 0xd0, 0x40));
        painter.fillRect(picture.rect(), gradient);
        painter.fillRect(220, 140, 200, 120, Qt::white);
    }
    const QString path = files_.filePath(QStringLiteral("lighthouse.png"));
    QVERIFY(picture.save(path, "PNG"));
    as(kAlice);
    QVERIFY(attach(path));
    QTRY_COMPARE_WITH_TIMEOUT(rowCountOf(MessageEntry::Image), 1, kWait);

    as(kBob);
    QTRY_COMPARE_WITH_TIMEOUT(rowCountOf(MessageEntry::Image), 1, kWait);
    const int row = rowOf(MessageEntry::Image);
    const auto drawn = [&] {
        return onRow(row, QStringLiteral("p.status === Image.Ready && p.visible &&"
                                         " p.sourceSize.width > 0"),
                     QStringLiteral("pictureImage")) == QLatin1String("true");
    };
    // A picture that waits for a click is fetched by one.
    if (!QTest::qWaitFor(drawn, 10000) &&
        onRow(row, QStringLiteral("p.visible"), QStringLiteral("pictureLoadIndicator")) == "true")
        QVERIFY(clickRow(row, QStringLiteral("pictureLoadIndicator")));
    QVERIFY2(QTest::qWaitFor(drawn, kWait), "bob's picture was not drawn");
    settleAndShoot(QStringLiteral("03-bob-sees-the-picture"));
}

void TestTrialPath::aliceSendsAFile() {
    QVERIFY2(signedIn_, "the programs are not signed in");
    QByteArray data(3 * 1024 * 1024, '\0');
    QRandomGenerator generator(3);
    generator.fillRange(reinterpret_cast<quint32*>(data.data()), data.size() / 4);
    const QString source = files_.filePath(QStringLiteral("tide-tables.bin"));
    {
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(data) == data.size());
    }
    as(kAlice);
    QVERIFY(attach(source));
    QTRY_COMPARE_WITH_TIMEOUT(rowCountOf(MessageEntry::Attachment), 1, kWait);

    as(kBob);
    QTRY_COMPARE_WITH_TIMEOUT(rowCountOf(MessageEntry::Attachment), 1, kWait);
    const int row = rowOf(MessageEntry::Attachment);
    const auto stateLine = [&] {
        return onRow(row, QStringLiteral("p ? p.text : ''"), QStringLiteral("attachmentStateLine"));
    };
    QTRY_VERIFY_WITH_TIMEOUT(stateLine() == "Open" || stateLine() == "Download", kWait);
    if (stateLine() == QLatin1String("Download"))
        QVERIFY(clickRow(row, QStringLiteral("attachmentStateLine"), 1, 0.1));
    QTRY_COMPARE_WITH_TIMEOUT(stateLine(), QStringLiteral("Open"), kWait);
    QVERIFY(openMenuOn(row));
    QVERIFY(clickMenuItem(QStringLiteral("saveAsAction")));
    const QString target = files_.filePath(QStringLiteral("saved-by-bob.bin"));
    QVERIFY(choosePath(QStringLiteral("Please choose a folder"), target));
    const QByteArray expected = QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
    QTRY_COMPARE_WITH_TIMEOUT(sha256Of(target), expected, kWait);
    settleAndShoot(QStringLiteral("04-bob-saved-the-file"));
}

void TestTrialPath::aliceSendsAVoiceMessage() {
    QVERIFY2(signedIn_, "the programs are not signed in");
    as(kAlice);
    const QString activated = QStringLiteral("o.activated");
    QVERIFY(driver_->click(QStringLiteral("messageTextArea")));
    QTRY_COMPARE(on(QStringLiteral("microphoneButton"), kVisible), QStringLiteral("true"));
    QVERIFY(driver_->click(QStringLiteral("microphoneButton")));
    QTRY_COMPARE_WITH_TIMEOUT(on(QStringLiteral("microphoneButton"), activated),
                              QStringLiteral("true"), kWait);
    QTest::qWait(2000);  // two seconds of alice's tone
    QVERIFY(driver_->click(QStringLiteral("microphoneButton")));
    QTRY_COMPARE_WITH_TIMEOUT(on(QStringLiteral("microphoneButton"), activated),
                              QStringLiteral("false"), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(rowCountOf(MessageEntry::Voice), 1, kWait);

    as(kBob);
    QTRY_COMPARE_WITH_TIMEOUT(rowCountOf(MessageEntry::Voice), 1, kWait);
    const int row = rowOf(MessageEntry::Voice);
    QTRY_VERIFY_WITH_TIMEOUT(onRow(row, QStringLiteral("d.duration")).toDouble() >= 1500, kWait);
    const int playing = int(VoiceMessageEntry::State::Playing);
    const int stopped = int(VoiceMessageEntry::State::Stopped);
    QVERIFY(clickRow(row, QStringLiteral("voicePlayButton")));
    double furthest = 0;
    bool wasPlaying = false;
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     const QStringList now =
                         onRow(row, QStringLiteral("d.state + ',' + d.playbackProgress"))
                             .split(QLatin1Char(','));
                     if (now.value(0).toInt() == playing) {
                         wasPlaying = true;
                         furthest = qMax(furthest, now.value(1).toDouble());
                     }
                     return wasPlaying && now.value(0).toInt() == stopped;
                 },
                 kWait),
             "the voice message did not play through");
    QVERIFY2(furthest >= 0.75, qPrintable(QString::number(furthest)));
    settleAndShoot(QStringLiteral("05-bob-played-the-voice-message"));
}

void TestTrialPath::aliceSendsALink() {
    QVERIFY2(signedIn_, "the programs are not signed in");
    const QString url = QString::fromLatin1(pages_.url(kPagePath));
    as(kAlice);
    // Sent once the editor is empty again: the row shows the link as a link.
    QVERIFY(write(url, false));
    QTRY_COMPARE_WITH_TIMEOUT(on(QStringLiteral("messageEditor"), kText), QString(), kWait);
    as(kBob);
    QTRY_COMPARE_WITH_TIMEOUT(rowCountOf(MessageEntry::TextWithPreview), 1, kWait);
    const int row = rowOf(MessageEntry::TextWithPreview);
    QTRY_COMPARE_WITH_TIMEOUT(onRow(row, QStringLiteral("p ? p.text : ''"), QStringLiteral("title")),
                              QString::fromLatin1(kPageTitle), kWait);
    QCOMPARE(pages_.received(kPagePath), 1);
    on(QStringLiteral("messageListView"), QStringLiteral("o.positionViewAtEnd()"));
    QTRY_COMPARE(on(QStringLiteral("messageListView"), QStringLiteral("o.atYEnd")),
                 QStringLiteral("true"));
    settleAndShoot(QStringLiteral("06-bob-sees-the-link-card"));
    // The README's picture (docs/screenshot.png): the two windows with the conversation.
    const QString screens = QStringLiteral(NUVARO_UITEST_SCREENS_DIR "/tst_trialpath/");
    const QImage shot(screens + QStringLiteral("06-bob-sees-the-link-card.png"));
    QVERIFY(!shot.isNull());
    QVERIFY(shot.copy(0, 0, shot.width(), qMin(shot.height(), mainWindowRect().bottom() + 8))
                .save(screens + QStringLiteral("readme.png")));
}

// Both programs quit and start again while the service is down: what they showed comes from
// their own containers.
void TestTrialPath::bothKeepTheChatOverARestart() {
    QVERIFY2(signedIn_, "the programs are not signed in");
    for (const QString& person : {kAlice, kBob}) QVERIFY(as(person).quit());
    standin_.terminate();
    QVERIFY(standin_.waitForFinished(kWait));
    const struct {
        QString person, profile, other, text;
        int x;
    } people[] = {
        {kAlice, kDefaultProfile, kBob, QStringLiteral("Hi Bob, the trial works"), 0},
        {kBob, kBobProfile, kAlice, QStringLiteral("Hi Bob, the trial works"), kWindowWidth + 40},
    };
    for (const auto& p : people) {
        QVERIFY(startProgram(p.person, p.profile, p.person == kAlice ? 0 : 1, p.x));
        QVERIFY(mainWindow(p.x));
        QTRY_COMPARE_WITH_TIMEOUT(
            on(QStringLiteral("chatList"),
               QStringLiteral("o.count > 1 ? o.itemAtIndex(1).chatName : ''")),
            p.other, kWait);
        QVERIFY(openChatRow(1));
        QTRY_VERIFY_WITH_TIMEOUT(textRow(p.text) >= 0, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(rowCountOf(MessageEntry::TextWithPreview), 1, kWait);
    }
    settleAndShoot(QStringLiteral("07-both-started-again-offline"));
}

// The README's package holds what `cmake --install` puts into a prefix. Started as from the
// desktop's menu, with nothing of run.sh's environment but the trial's port, on alice's profile,
// it signs in to the stand-in by itself.
void TestTrialPath::installedProgramFindsTheStandin() {
    QVERIFY2(signedIn_, "the programs are not signed in");
    for (const QString& person : {kAlice, kBob}) QVERIFY(as(person).quit());
    QByteArray log;
    if (standin_.state() == QProcess::NotRunning) {
        QVERIFY(startStandin());
    }
    log += standin_.readAll();
    const int loginsBefore = log.count("certificate login, result 0");

    const QString prefix = files_.filePath(QStringLiteral("prefix"));
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral("cmake"),
                  {QStringLiteral("--install"), trial_, QStringLiteral("--prefix"), prefix});
    QVERIFY(install.waitForFinished(kWait));
    QVERIFY2(install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0,
             install.readAll().constData());

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "NUVARO_TEST_FORCE_TEST_SERVERS",
                             "NUVARO_TEST_ROOT_CA_PEM"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.filePath(QStringLiteral("config/") + kAlice));
    environment.insert(QStringLiteral("NUVARO_TEST_FORCE_TEST_PORT"), port_);
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(prefix + QStringLiteral("/bin/nuvaro"),
                  {QStringLiteral("-p"), trialPath(QStringLiteral("run/profiles/")) + kDefaultProfile});
    QVERIFY(program.waitForStarted());
    QByteArray printed;
    const bool signedIn = QTest::qWaitFor(
        [&] {
            log += standin_.readAll();
            printed += program.readAll();
            return log.count("certificate login, result 0") > loginsBefore ||
                   program.state() == QProcess::NotRunning;
        },
        kWait);
    program.terminate();
    if (!program.waitForFinished(15000)) program.kill();
    printed += program.readAll();
    QVERIFY2(signedIn && log.count("certificate login, result 0") > loginsBefore,
             (printed.right(3000) + "\nthe stand-in's log:\n" + log.right(2000)).constData());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
}

bool TestTrialPath::attach(const QString& path) {
    if (!driver_->click(QStringLiteral("attachButton"))) return false;
    if (!QTest::qWaitFor([&] { return on(QStringLiteral("chooseFilesDialog"), kVisible) == "true"; },
                         kWait) ||
        !choosePath(QStringLiteral("Please choose files"), path) ||
        !QTest::qWaitFor([&] { return driver_->exists(QStringLiteral("dragAndDropSend")); }, kWait) ||
        !driver_->click(QStringLiteral("dragAndDropSend"))) {
        driver_->screenshot(QStringLiteral("no-attachment"));
        return false;
    }
    return QTest::qWaitFor([&] { return noDialog(); }, kWait);
}

bool TestTrialPath::write(const QString& text, bool listed) {
    // A click into the editor, as a user does when it shows no caret; again when the click only
    // brought the window forward.
    for (int attempt = 0; attempt < 3 && !editorFocused(); ++attempt) {
        driver_->click(QStringLiteral("messageTextArea"));
        (void)QTest::qWaitFor([&] { return editorFocused(); }, 10000);
    }
    if (!editorFocused()) {
        qWarning() << "the editor did not get the keys:" << driver_->eval(QStringLiteral(
            "(function(){ var r = [String(root.active)]; for (var i = root.activeFocusItem; i;"
            " i = i.parent) r.push(String(i) + '/' + i.objectName); return r.join(' < ') })()"));
        driver_->screenshot(QStringLiteral("no-editor-focus"));
        return false;
    }
    driver_->type(text);
    if (!QTest::qWaitFor([&] { return on(QStringLiteral("messageEditor"), kText) == text; }, kWait)) {
        qWarning() << "the editor holds" << on(QStringLiteral("messageEditor"), kText);
        return false;
    }
    driver_->key(QStringLiteral("Return"));
    return !listed || QTest::qWaitFor([&] { return textRow(text) >= 0; }, kWait);
}

bool TestTrialPath::waitForActiveWindow(const QString& title) {
    QString active;
    if (QTest::qWaitFor([&] { return (active = driver_->activeWindowName()).startsWith(title); },
                        kWait))
        return true;
    qWarning() << "the window with the keyboard is" << active << driver_->shownWindows();
    return false;
}

// The path typed in place of the chooser's file name and taken with Return; its completion list
// may take the first Return.
bool TestTrialPath::choosePath(const QString& title, const QString& path) {
    if (!waitForActiveWindow(title)) return false;
    driver_->key(QStringLiteral("ctrl+a"));
    driver_->type(path);
    for (int attempt = 0; attempt < 3; ++attempt) {
        driver_->key(QStringLiteral("Return"));
        if (QTest::qWaitFor([&] { return !driver_->activeWindowName().startsWith(title); }, 5000))
            return closeStrayPopup();
    }
    return false;
}

// The chooser's completion list may show after the chooser has gone: a click takes it away.
bool TestTrialPath::closeStrayPopup() {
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

QRect TestTrialPath::mainWindowRect() {
    const QStringList r =
        driver_->eval(QStringLiteral("[root.x, root.y, root.width, root.height].join(',')"))
            .split(QLatin1Char(','));
    return r.size() == 4 ? QRect(r[0].toInt(), r[1].toInt(), r[2].toInt(), r[3].toInt()) : QRect();
}

int main(int argc, char** argv) {
    // A clean build folder is a whole build, longer than QtTest's five minutes a function.
    if (qEnvironmentVariableIsEmpty("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT", QByteArray::number(50 * 60 * 1000));
    QTEST_MAIN_IMPL(TestTrialPath)
}
#include "tst_trialpath.moc"
