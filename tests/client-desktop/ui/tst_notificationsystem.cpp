#include <unistd.h>

#include <QApplication>
#include <QMediaPlayer>
#include <QProcess>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <QSignalSpy>
#include <QWindow>
#include <QtTest>

#include "applicationsettings.h"
#include "clientfixture.h"
#include "entries/imessagerepository.h"
#include "logcapture.h"
#include "monitorrecorder.h"
#include "presenters/traypresenter.h"
#include "pulsetestdaemon.h"
#include "registry.h"
#include "repositories/chat.h"
#include "repositories/chatrepository.h"
#include "services/applinkservice.h"
#include "services/ichatservice.h"
#include "testhelperprocess.h"
#include "tonedetector.h"
#include "ui/notificationsystem.h"
#include "ui/uiservice_qml.h"

// Desktop popups of the real user interface over a real core signed in to the stand-in as anna,
// bert (the peer program) writing to her, on an X display of the test's own with openbox and a
// private PulseAudio server for the sound: placement and stacking, the limit on open popups,
// which messages pop up (none of anna's, from this device or another of hers), the body and close
// clicks, the focused window's silence, and the popups a logout closes.

namespace {

using Placement = ApplicationSettings::NotificationPlacement;

const char* const kOwnDisplay = "NUVARO_NOTIFICATIONS_OWN_DISPLAY";

// Popup views alive, shown or waiting for their deletion.
int popupViewsAlive() {
    int alive = 0;
    for (QWindow* window : QGuiApplication::allWindows()) {
        auto* view = qobject_cast<QQuickView*>(window);
        if (view && view->source().fileName() == QLatin1String("NotificationPopup.qml")) ++alive;
    }
    return alive;
}

QPoint at(const QQuickView* view) {
    return view->position();
}

// The centre of the named item of the popup, in the view's coordinates.
QPoint centreOf(QQuickView* view, const char* name) {
    auto* item = view->rootObject()->findChild<QQuickItem*>(QLatin1String(name));
    if (!item) return {};
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

}  // namespace

class TestNotificationSystem : public servicetest::ClientFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void placement_data();
    void placement();
    void oldestGoesAtTheLimit();
    void burstBuildsOnlyTheShown();
    void floodReusesTheShown();
    void whichMessagesPopUp();
    void hiddenInTheTray();
    void bodyClickOpensTheChat();
    void closeButtonOnlyCloses();
    void soundUnlessFocused();
    void disabledPopupsOnlySound();
    void darkThemePopupTextIsLight();
    void logoutClosesThePopups();
    // Stops the user interface: last.
    void popupGoesWithTheInterface();

private:
    NotificationSystem* system() { return ui_->notificationSystem(); }
    ApplicationSettings* settings() { return client_->applicationSettings(); }
    // The id of bert's message once it arrived here; 0 when it never did.
    qint64 bertSends(const QByteArray& command);
    qint64 bertWrites(const QByteArray& text) { return bertSends("send " + peerSingle_ + ' ' + text); }
    void unfocus();
    // The shown texts of the open popups, oldest first.
    QStringList texts() {
        QStringList shown;
        for (QQuickView* view : system()->views())
            shown << view->rootObject()->property("text").toString();
        return shown;
    }
    // Popups close themselves 5 s after they show: the open ones stay for a test that counts
    // them however slowly the next messages arrive.
    void holdOpen() {
        for (QQuickView* view : system()->views())
            view->rootObject()->setProperty("ttlMsec", 600000);
    }
    bool silent(MonitorRecorder& recorder, int ms);
    bool heard(MonitorRecorder& recorder);

    PulseTestDaemon pulse_{1, {{"spk", "mic", 440}}};
    TestHelperProcess windowManager_;
    QWindow elsewhere_;
    UiService_QML* ui_ = nullptr;
    qint64 single_ = 0;
    QByteArray peerSingle_;
};

void TestNotificationSystem::initTestCase() {
    QVERIFY2(pulse_.start(), qPrintable(pulse_.errorString()));
    pulse_.applyToThisProcess(0);
    windowManager_.setStandardOutputFile(QProcess::nullDevice());
    windowManager_.setStandardErrorFile(QProcess::nullDevice());
    windowManager_.start(QStringLiteral("openbox"), QStringList());
    QVERIFY(windowManager_.waitForStarted(10000));
    QTest::qWait(500);  // openbox takes over the display

    makeClient();
    if (QTest::currentTestFailed()) return;
    followOwnContact();
    client_->setUiServiceFactory([this](QObject* parent) {
        ui_ = new UiService_QML(parent);
        return ui_;
    });
    QVERIFY(client_->initialize());
    QVERIFY(ui_ && system());
    QVERIFY(ui_->applicationWindow());
    startAndSignIn();
    if (QTest::currentTestFailed()) return;
    startPeer();
    if (QTest::currentTestFailed()) return;
    single_ = openSingleChat(bertHash_);
    QVERIFY(single_ > 0);
    const QByteArrayList opened = twocores::words(
        peer_.ask("open-single " + transfertest::loginHashOf(twocores::kAnna).toHex()));
    QCOMPARE(opened.value(0), QByteArray("ok"));
    peerSingle_ = opened.value(2);

    // Another program's window has the focus: the application's is in the background.
    elsewhere_.setGeometry(600, 600, 200, 200);
    elsewhere_.show();
}

void TestNotificationSystem::init() {
    settings()->setShowNotifications(true);
    settings()->setPlayNotificationSound(false);
    settings()->setShowNotificationInTray(false);
    settings()->setShowPreviewInNotification(true);
    settings()->setShowAuthorInNotification(true);
    settings()->setNotificationCount(3);
    settings()->setNotificationPlacement(Placement::TopLeft);
    ui_->trayPresenter()->setInTray(false);
    auto* chats = Registry::objectAs<ChatRepository>();
    if (chats->getChatById(single_)->getMuted()) {
        client_->chatService()->setChatMuted(single_, false);
        QTRY_VERIFY_WITH_TIMEOUT(!chats->getChatById(single_)->getMuted(), 30000);
    }
    unfocus();
}

void TestNotificationSystem::cleanup() {
    if (!system()) return;  // the interface was stopped
    system()->closeAllNotifications();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestNotificationSystem::cleanupTestCase() {
    stopClient();
    windowManager_.terminate();
    windowManager_.waitForFinished(5000);
}

qint64 TestNotificationSystem::bertSends(const QByteArray& command) {
    auto* messages = Registry::objectAs<IMessageRepository>();
    QSignalSpy added(messages, &IMessageRepository::messageAdded);
    if (twocores::words(peer_.ask(command, 30000)).value(0) != "ok") return 0;
    const auto here = [&] {
        for (const QList<QVariant>& args : added)
            if (args.at(0).toLongLong() == single_) return args.at(1).toLongLong();
        return qint64(0);
    };
    (void)QTest::qWaitFor([&] { return here() != 0; }, 30000);
    return here();
}

void TestNotificationSystem::unfocus() {
    elsewhere_.requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(&elsewhere_));
    QVERIFY(!ui_->applicationWindow()->isActive());
}

// The player works through this thread's events: the waits keep them going.
bool TestNotificationSystem::silent(MonitorRecorder& recorder, int ms) {
    recorder.clear();
    if (!QTest::qWaitFor([&] { return recorder.sampleCount() >= ms * 16; }, ms + 10000))
        return false;
    return ToneDetector::peak(recorder.samples()) < 300;
}

bool TestNotificationSystem::heard(MonitorRecorder& recorder) {
    return QTest::qWaitFor([&] { return ToneDetector::peak(recorder.samples()) > 1000; }, 15000);
}

void TestNotificationSystem::darkThemePopupTextIsLight() {
    settings()->setTheme(QStringLiteral("dark"));
    const qint64 message = bertWrites("at night");
    QVERIFY(message > 0);
    QTRY_COMPARE(system()->views().size(), 1);
    QQuickView* view = system()->views()[0];
    QTRY_VERIFY(view->isExposed());
    QTest::qWait(300);  // the avatar and texts
    const QDir folder(QStringLiteral(NUVARO_UITEST_SCREENS_DIR "/tst_notificationsystem"));
    folder.mkpath(QStringLiteral("."));
    QGuiApplication::primaryScreen()->grabWindow(0).save(
        folder.filePath(QStringLiteral("dark.png")));
    // Light text on the dark background, as the theme draws it.
    for (const char* name : {"notificationTitle", "notificationText"}) {
        auto* text = view->rootObject()->findChild<QQuickItem*>(QLatin1String(name));
        QVERIFY(text);
        const QColor colour = text->property("color").value<QColor>();
        QVERIFY2(colour.lightnessF() > 0.5, qPrintable(QLatin1String(name) + QLatin1Char(' ') +
                                                         colour.name()));
    }
    settings()->setTheme(QStringLiteral("light"));
}

void TestNotificationSystem::placement_data() {
    QTest::addColumn<int>("placement");
    QTest::addColumn<int>("x");  // -1: at the right edge
    QTest::addColumn<int>("y");  // -1: at the bottom edge
    QTest::addColumn<int>("step");
    QTest::newRow("top left") << int(Placement::TopLeft) << 12 << 12 << 92;
    QTest::newRow("top right") << int(Placement::TopRight) << -1 << 12 << 92;
    QTest::newRow("bottom left") << int(Placement::BottomLeft) << 12 << -1 << -92;
    QTest::newRow("bottom right") << int(Placement::BottomRight) << -1 << -1 << -92;
    // Only an edited file holds such a value.
    QTest::newRow("no corner") << 7 << 0 << 0 << 0;
}

void TestNotificationSystem::placement() {
    QFETCH(int, placement);
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(int, step);
    settings()->setNotificationPlacement(Placement(placement));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QPoint first(x < 0 ? area.right() + 1 - 375 - 12 : area.x() + x,
                       y < 0 ? area.bottom() + 1 - 86 - 12 : area.y() + y);

    const qint64 message = bertWrites("first");
    QVERIFY(message > 0);
    QTRY_COMPARE(system()->views().size(), 1);
    QCOMPARE(system()->views()[0]->size(), QSize(375, 86));
    QCOMPARE(at(system()->views()[0]), first);
    system()->showNotification(single_, message);
    QTRY_COMPARE(system()->views().size(), 2);
    QCOMPARE(at(system()->views()[0]), first);
    QCOMPARE(at(system()->views()[1]), first + QPoint(0, step));
    if (placement == int(Placement::TopLeft)) {
        QTRY_VERIFY(system()->views()[1]->isExposed());
        QTest::qWait(300);  // the avatars and texts
        const QDir folder(QStringLiteral(NUVARO_UITEST_SCREENS_DIR "/tst_notificationsystem"));
        folder.mkpath(QStringLiteral("."));
        QGuiApplication::primaryScreen()->grabWindow(0).save(
            folder.filePath(QStringLiteral("two-popups-top-left.png")));
    }
}

void TestNotificationSystem::oldestGoesAtTheLimit() {
    // Each popup's engine shares the application's singletons with the main one.
    testlog::LogCapture log;
    QList<qint64> sent;
    for (const QByteArray text : {"one", "two", "three"}) {
        sent << bertWrites(text);
        QVERIFY(sent.last() > 0);
        QTRY_COMPARE(system()->views().size(), sent.size());
        holdOpen();
    }
    QVERIFY(bertWrites("four") > 0);
    QTRY_COMPARE(texts(), (QStringList{"two", "three", "four"}));
    holdOpen();
    for (int n = 0; n < 3; ++n) QCOMPARE(at(system()->views()[n]), QPoint(12, 12 + n * 92));

    // A lower limit takes one popup away per new message, the oldest first.
    settings()->setNotificationCount(1);
    QVERIFY(bertWrites("five") > 0);
    QTRY_COMPARE(system()->views().size(), 3);
    // Closing one restacks the rest from the corner.
    system()->views()[0]->close();
    QTRY_COMPARE(system()->views().size(), 2);
    QCOMPARE(at(system()->views()[0]), QPoint(12, 12));
    QCOMPARE(at(system()->views()[1]), QPoint(12, 104));
    QCOMPARE(log.count(QStringLiteral("QQmlContext")), 0);
}

// Back after a while away, 100 messages arrive at once, each on an event of its own: the newest
// three show, and no view with its engine is built for the others.
void TestNotificationSystem::burstBuildsOnlyTheShown() {
    QList<qint64> sent;
    for (const QByteArray text : {"b1", "b2", "b3", "b4", "b5"}) {
        sent << bertWrites(text);
        QVERIFY(sent.last() > 0);
    }
    QTRY_COMPARE(system()->views().size(), 3);
    system()->closeAllNotifications();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(popupViewsAlive(), 0);

    for (int n = 0; n < 100; ++n) {
        QMetaObject::invokeMethod(system(), "showNotification", Qt::QueuedConnection,
                                  Q_ARG(qlonglong, single_), Q_ARG(qlonglong, sent[n % 5]),
                                  Q_ARG(int, 600000));
    }
    int afterBurst = -1;
    QMetaObject::invokeMethod(
        this, [&afterBurst] { afterBurst = popupViewsAlive(); }, Qt::QueuedConnection);
    QTRY_COMPARE(system()->views().size(), 3);
    QVERIFY(afterBurst >= 0);
    QVERIFY2(afterBurst <= 3, qPrintable(QString::number(afterBurst)));
    QCOMPARE(popupViewsAlive(), 3);
    QTRY_COMPARE(texts(), (QStringList{"b3", "b4", "b5"}));
    for (int n = 0; n < 3; ++n) QCOMPARE(at(system()->views()[n]), QPoint(12, 12 + n * 92));
}

// Thousands of messages from others come one event at a time: the shown popups take the newer
// messages in turn, with no engine built for each message.
void TestNotificationSystem::floodReusesTheShown() {
    QList<qint64> sent;
    for (const QByteArray text : {"f1", "f2", "f3", "f4", "f5"}) {
        sent << bertWrites(text);
        QVERIFY(sent.last() > 0);
    }
    QTRY_COMPARE(system()->views().size(), 3);
    system()->closeAllNotifications();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    int built = 0;
    for (int n = 0; n < 40; ++n) {
        system()->showNotification(single_, sent[n % 5], 600000);
        QCoreApplication::processEvents();
        for (QQuickView* view : system()->views()) {
            if (view->property("counted").isValid()) continue;
            view->setProperty("counted", true);
            ++built;
        }
    }
    QCOMPARE(built, 3);
    QTRY_COMPARE(texts(), (QStringList{"f3", "f4", "f5"}));
    for (int n = 0; n < 3; ++n) QCOMPARE(at(system()->views()[n]), QPoint(12, 12 + n * 92));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(popupViewsAlive(), 3);

    // A popup that takes a newer message lives its time from then on.
    system()->closeAllNotifications();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (int n = 0; n < 3; ++n) system()->showNotification(single_, sent[n], 3000);
    QTRY_COMPARE(system()->views().size(), 3);
    QTest::qWait(2000);
    system()->showNotification(single_, sent[3], 600000);
    QTRY_COMPARE(texts().value(texts().size() - 1), QStringLiteral("f4"));
    QTest::qWait(2000);  // the first three's time is over
    QCOMPARE(texts(), QStringList{"f4"});
}

void TestNotificationSystem::whichMessagesPopUp() {
    // An outgoing message never pops up.
    QVERIFY(sendText(single_, QStringLiteral("from anna")) > 0);
    QTest::qWait(1500);
    QCOMPARE(system()->views().size(), 0);

    // Nor does one that anna writes on another device of hers.
    {
        PeerProcess phone;
        QVERIFY(phone.start(server_->standin.server.port(),
                            server_->standin.server.rootCertificatePem()));
        QCOMPARE(
            twocores::words(
                phone.ask("signin " + twocores::kAnna.toUtf8() + ' ' + twocores::kPassword, 30000))
                .value(0),
            QByteArray("ok"));
        const QByteArrayList chat =
            twocores::words(phone.ask("open-single " + bertHash_.toHex(), 30000));
        QCOMPARE(chat.value(0), QByteArray("ok"));
        auto* messages = Registry::objectAs<IMessageRepository>();
        QSignalSpy added(messages, &IMessageRepository::messageAdded);
        QCOMPARE(
            twocores::words(phone.ask("send " + chat.value(2) + " from my phone", 30000)).value(0),
            QByteArray("ok"));
        QTRY_VERIFY_WITH_TIMEOUT(
            std::any_of(added.begin(), added.end(),
                        [&](const QList<QVariant>& args) {
                            const auto entry = messages->findMessage(args.at(1).toLongLong());
                            return args.at(0).toLongLong() == single_ && entry &&
                                   entry->text() == QStringLiteral("from my phone");
                        }),
            30000);
        QTest::qWait(1500);
        QCOMPARE(system()->views().size(), 0);
        QVERIFY(phone.quit());
    }

    // The text hidden by the setting.
    settings()->setShowPreviewInNotification(false);
    QVERIFY(bertWrites("secret") > 0);
    QTRY_COMPARE(system()->views().size(), 1);
    QCOMPARE(system()->views()[0]->rootObject()->property("text").toString(),
             QStringLiteral("New message"));
    system()->closeAllNotifications();
    settings()->setShowPreviewInNotification(true);

    // The author hidden: neither the chat's name nor its initials, even before the icon loads.
    settings()->setShowAuthorInNotification(false);
    QVERIFY(bertWrites("unsigned") > 0);
    QTRY_COMPARE(system()->views().size(), 1);
    QQuickItem* popup = system()->views()[0]->rootObject();
    QCOMPARE(popup->property("title").toString(), QGuiApplication::applicationDisplayName());
    auto* initials = popup->findChild<QQuickItem*>(QStringLiteral("initials"));
    QVERIFY(initials);
    QCOMPARE(initials->property("text").toString(), QString());
    system()->closeAllNotifications();
    settings()->setShowAuthorInNotification(true);

    // A muted chat pops up only for a mention of anna.
    client_->chatService()->setChatMuted(single_, true);
    auto* chats = Registry::objectAs<ChatRepository>();
    QTRY_VERIFY_WITH_TIMEOUT(chats->getChatById(single_)->getMuted(), 30000);
    QVERIFY(bertWrites("quiet") > 0);
    QTest::qWait(1000);
    QCOMPARE(system()->views().size(), 0);
    // Also when no row has shown the chat yet, as one far down a long list.
    chats->clearCache();
    QVERIFY(bertWrites("quiet again") > 0);
    QTest::qWait(1000);
    QCOMPARE(system()->views().size(), 0);
    // bert's program names anna by its own contact id; the core sends her hash.
    const QByteArray annaAtBert =
        twocores::words(peer_.ask("contact " + transfertest::loginHashOf(twocores::kAnna).toHex()))
            .value(2);
    QVERIFY(!annaAtBert.isEmpty());
    const QByteArray mention =
        QStringLiteral(R"({"entities":[{"begin":0,"end":4,"mention":{"contactId":%1},)"
                       R"("type":"Mention"}],"version":1})")
            .arg(QString::fromLatin1(annaAtBert))
            .toUtf8();
    const qint64 mentioning =
        bertSends("send-rich " + peerSingle_ + ' ' + mention.toBase64() + " anna look");
    QVERIFY(mentioning > 0);
    QTRY_COMPARE(system()->views().size(), 1);
    QCOMPARE(qint64(system()->views()[0]->rootObject()->property("messageId").value<Int64>()),
             mentioning);
    client_->chatService()->setChatMuted(single_, false);
    QTRY_VERIFY_WITH_TIMEOUT(!chats->getChatById(single_)->getMuted(), 30000);
}

void TestNotificationSystem::hiddenInTheTray() {
    ui_->trayPresenter()->setInTray(true);
    QVERIFY(bertWrites("tray one") > 0);
    QTest::qWait(1000);
    QCOMPARE(system()->views().size(), 0);
    settings()->setShowNotificationInTray(true);
    QVERIFY(bertWrites("tray two") > 0);
    QTRY_COMPARE(system()->views().size(), 1);
    // Out of the tray the setting does not matter.
    ui_->trayPresenter()->setInTray(false);
    settings()->setShowNotificationInTray(false);
    QVERIFY(bertWrites("tray three") > 0);
    QTRY_COMPARE(system()->views().size(), 2);
}

void TestNotificationSystem::bodyClickOpensTheChat() {
    auto* links = client_->appLinkService();
    // The main window would take the chat's link at once: the splash screen leaves it pending.
    ui_->showSplashWindow();
    QVERIFY(bertWrites("click me") > 0);
    QTRY_COMPARE(system()->views().size(), 1);
    QQuickView* view = system()->views()[0];
    QTRY_VERIFY(view->isExposed());
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, centreOf(view, "notificationText"));
    QTRY_COMPARE(system()->views().size(), 0);
    QTRY_VERIFY(ui_->applicationWindow()->isActive());
    QTRY_COMPARE(qint64(AppLinkService::chatIdFromUrl(links->pendingAppUrl())), single_);
    links->acknowledgePendingAppUrl(links->pendingAppUrl());
    ui_->showMainWindow();
}

void TestNotificationSystem::closeButtonOnlyCloses() {
    auto* links = client_->appLinkService();
    QSignalSpy pending(links, &AppLinkService::pendingAppUrlChanged);
    QSignalSpy reset(links, &AppLinkService::resetMainView);
    QVERIFY(bertWrites("close me") > 0);
    QTRY_COMPARE(system()->views().size(), 1);
    QQuickView* view = system()->views()[0];
    QTRY_VERIFY(view->isExposed());
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier,
                      centreOf(view, "notificationCloseButton"));
    QTRY_COMPARE(system()->views().size(), 0);
    QTest::qWait(300);
    QVERIFY(!ui_->applicationWindow()->isActive());
    QCOMPARE(pending.count(), 0);
    QCOMPARE(reset.count(), 0);
}

void TestNotificationSystem::soundUnlessFocused() {
    MonitorRecorder speaker(pulse_.server(), QStringLiteral("spk.monitor"));
    QVERIFY2(speaker.start(), qPrintable(speaker.errorString()));
    settings()->setPlayNotificationSound(true);
    QVERIFY(silent(speaker, 500));
    QVERIFY(bertWrites("loud") > 0);
    QTRY_COMPARE(system()->views().size(), 1);
    QVERIFY2(heard(speaker), "the notification sound never reached the speaker");
    QTRY_VERIFY_WITH_TIMEOUT(system()->player()->state() == QMediaPlayer::StoppedState, 15000);
    system()->closeAllNotifications();

    // The user reads the window: neither popup nor sound, with popups off too.
    ui_->applicationWindow()->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(ui_->applicationWindow()));
    for (const bool popups : {true, false}) {
        settings()->setShowNotifications(popups);
        speaker.clear();
        QVERIFY(bertWrites(popups ? "focused" : "focused quiet") > 0);
        QVERIFY(silent(speaker, 1500));
        QCOMPARE(system()->views().size(), 0);
    }
}

void TestNotificationSystem::disabledPopupsOnlySound() {
    MonitorRecorder speaker(pulse_.server(), QStringLiteral("spk.monitor"));
    QVERIFY2(speaker.start(), qPrintable(speaker.errorString()));
    settings()->setShowNotifications(false);
    settings()->setPlayNotificationSound(true);
    QTRY_VERIFY_WITH_TIMEOUT(
        !system()->player() || system()->player()->state() == QMediaPlayer::StoppedState, 15000);
    QVERIFY(bertWrites("unseen") > 0);
    QVERIFY2(heard(speaker), "the notification sound never reached the speaker");
    QCOMPARE(system()->views().size(), 0);
}

// The interface stops while a popup is open, as it does when the program quits: the popup's
// timer must not run on into the root that the stop let go of.
// The popups show the chats of the account that logged out: they go with its data.
void TestNotificationSystem::logoutClosesThePopups() {
    QVERIFY(bertWrites("before the logout") > 0);
    QTRY_COMPARE(system()->views().size(), 1);
    holdOpen();
    const QPointer<QQuickView> popup = system()->views().first();
    QSignalSpy started(client_->coreService().get(), &CoreService::coreStarted);
    client_->coreService()->deleteContainer();
    QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, 60000);
    QCOMPARE(system()->views().size(), 0);
    QVERIFY(!popup || !popup->isVisible());

    // Signed in again, for the test that follows.
    startAndSignIn();
    if (QTest::currentTestFailed()) return;
    single_ = openSingleChat(bertHash_);
    QVERIFY(single_ > 0);
}

void TestNotificationSystem::popupGoesWithTheInterface() {
    QVERIFY(bertWrites("going") > 0);
    QTRY_COMPARE(system()->views().size(), 1);
    const testlog::LogCapture log;
    // Due at once: the events after the stop run it if it is still there.
    system()->views()[0]->rootObject()->setProperty("ttlMsec", 1);
    ui_->stop();
    // Events as the program's stop runs them after its event loop ended: no deferred deletes.
    QElapsedTimer pumping;
    pumping.start();
    while (pumping.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QVERIFY2(log.count(QStringLiteral("NotificationPopup.qml")) == 0, qPrintable(log.all()));
}

// On an X display of its own, where openbox may run and windows may take the focus.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty(kOwnDisplay)) {
        qputenv(kOwnDisplay, "1");
        std::vector<const char*> command = {"xvfb-run", "-a", "-s", "-screen 0 1280x1024x24",
                                            argv[0]};
        command.insert(command.end(), argv + 1, argv + argc);
        command.push_back(nullptr);
        execvp(command[0], const_cast<char* const*>(command.data()));
        qCritical("cannot start xvfb-run");
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    qunsetenv("QT_QUICK_BACKEND");
    // The settings stay in the test's own folder.
    QTemporaryDir configHome;
    qputenv("XDG_CONFIG_HOME", configHome.path().toUtf8());
    QApplication app(argc, argv);
    Client::initResources();
    TestNotificationSystem test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_notificationsystem.moc"
