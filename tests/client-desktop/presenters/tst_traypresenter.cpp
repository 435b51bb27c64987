#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QWindow>
#include <QtTest>

#include "application.h"
#include "clientfixture.h"
#include "presenters/traypresenter.h"
#include "registry.h"
#include "repositories/chatrepository.h"
#include "services/applinkservice.h"
#include "quietuiservice.h"
#include "utils/trayiconpainter.h"

// The tray presenter offscreen, where no system tray exists: driven through its menu's actions,
// its icon's activation and the icon's picture. Clicks meet a plain window standing for the
// application's; the unread total comes from a real core over the stand-in, the peer program
// having written to this account.

namespace {

// The application's window as the UI service gives it to the rest of the application.
class WindowUiService : public QuietUiService {
public:
    using QuietUiService::QuietUiService;

    void activateApplicationWindow() override {
        ++activations;
        window.showNormal();
        window.raise();
        window.requestActivate();
    }
    QWindow* applicationWindow() const override { return const_cast<QWindow*>(&window); }

    QWindow window;
    int activations = 0;
};

QSystemTrayIcon* trayIconOf(TrayPresenter* presenter) {
    return presenter->findChild<QSystemTrayIcon*>();
}

QStringList menuTexts(TrayPresenter* presenter) {
    QStringList texts;
    for (QAction* action : trayIconOf(presenter)->contextMenu()->actions()) {
        texts << action->text();
    }
    return texts;
}

// Fails the test when the menu has no such item.
void trigger(TrayPresenter* presenter, const QString& text) {
    for (QAction* action : trayIconOf(presenter)->contextMenu()->actions()) {
        if (action->text() == text) {
            action->trigger();
            return;
        }
    }
    QFAIL(qPrintable(QStringLiteral("no menu item ") + text));
}

QImage shownPicture(TrayPresenter* presenter) {
    const QIcon icon = trayIconOf(presenter)->icon();
    if (icon.availableSizes().isEmpty()) {
        return {};
    }
    return icon.pixmap(icon.availableSizes().first())
        .toImage()
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The resource's picture with the badge for count painted on it.
QImage painted(const QString& resource, int count) {
    QPixmap pixmap(resource);
    {
        TrayIconPainter painter(&pixmap);
        painter.setNotificationCount(count);
    }
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

const QString kIcon = QStringLiteral("icon:/traytest/tray.svg");
const QString kPicture = QStringLiteral(":/traytest/tray.svg");

}  // namespace

class TestTrayPresenter : public servicetest::ClientFixture {
    Q_OBJECT
private slots:
    void withoutCoreService();
    void menuFollowsTheWindow();
    void clicks_data();
    void clicks();
    void badge_data();
    void badge();
    void newIconPathDropsTheBadge();
    void unreadTotalFromTheCore_data();
    void unreadTotalFromTheCore();
    void cleanupTestCase();

private:
    // The composition root over a started core with the window's UI service; once.
    void ensureClient();
    WindowUiService* ui() { return static_cast<WindowUiService*>(client_->uiService()); }

    bool signedIn_ = false;
};

void TestTrayPresenter::ensureClient() {
    if (client_) return;
    makeClient();
    if (QTest::currentTestFailed()) return;
    client_->setUiServiceFactory([](QObject* parent) { return new WindowUiService(parent); });
    QVERIFY(client_->initialize());
}

void TestTrayPresenter::cleanupTestCase() {
    stopClient();
}

void TestTrayPresenter::withoutCoreService() {
    QVERIFY(!Client::self_);
    QTest::ignoreMessage(QtCriticalMsg, "makeConnection Core service is not available!");
    TrayPresenter presenter;
    QSignalSpy minimize(&presenter, &TrayPresenter::minimizeToTray);
    QSignalSpy quit(&presenter, &TrayPresenter::quitRequested);
    QSignalSpy restore(&presenter, &TrayPresenter::restoreFromTray);
    QCOMPARE(menuTexts(&presenter), (QStringList{"Minimize to tray", "Exit"}));
    trigger(&presenter, QStringLiteral("Minimize to tray"));
    trigger(&presenter, QStringLiteral("Exit"));
    QCOMPARE(minimize.count(), 1);
    QCOMPARE(quit.count(), 1);
    presenter.minimized();
    QCOMPARE(menuTexts(&presenter), (QStringList{"Open", "Exit"}));
    trigger(&presenter, QStringLiteral("Open"));
    QCOMPARE(restore.count(), 1);

    // Nothing else is listened to: no click, no picture.
    emit trayIconOf(&presenter)->activated(QSystemTrayIcon::Trigger);
    QCOMPARE(restore.count(), 1);
    presenter.setIconPath(kIcon);
    QVERIFY(trayIconOf(&presenter)->icon().isNull());
}

void TestTrayPresenter::menuFollowsTheWindow() {
    ensureClient();
    if (QTest::currentTestFailed()) return;
    TrayPresenter presenter;
    QSignalSpy inTray(&presenter, &TrayPresenter::inTrayChanged);
    QSignalSpy restore(&presenter, &TrayPresenter::restoreFromTray);
    QSignalSpy minimize(&presenter, &TrayPresenter::minimizeToTray);
    QSignalSpy quit(&presenter, &TrayPresenter::quitRequested);
    QVERIFY(!presenter.inTray());
    QCOMPARE(menuTexts(&presenter), (QStringList{"Minimize to tray", "Exit"}));

    presenter.minimized();
    presenter.minimized();
    QVERIFY(presenter.inTray());
    QCOMPARE(inTray.count(), 1);
    QCOMPARE(menuTexts(&presenter), (QStringList{"Open", "Exit"}));
    for (QAction* action : trayIconOf(&presenter)->contextMenu()->actions()) {
        QVERIFY(action->shortcut().isEmpty());
    }
    trigger(&presenter, QStringLiteral("Open"));
    trigger(&presenter, QStringLiteral("Exit"));
    QCOMPARE(restore.count(), 1);
    QCOMPARE(quit.count(), 1);
    QCOMPARE(minimize.count(), 0);

    presenter.restored();
    QVERIFY(!presenter.inTray());
    QCOMPARE(inTray.count(), 2);
    QCOMPARE(menuTexts(&presenter), (QStringList{"Minimize to tray", "Exit"}));
    trigger(&presenter, QStringLiteral("Minimize to tray"));
    QCOMPARE(minimize.count(), 1);
    QCOMPARE(restore.count(), 1);

    QSignalSpy tip(&presenter, &TrayPresenter::toolTipChanged);
    presenter.setToolTip(QStringLiteral("Nuvaro Messenger"));
    presenter.setToolTip(QStringLiteral("Nuvaro Messenger"));
    QCOMPARE(tip.count(), 1);
    QCOMPARE(trayIconOf(&presenter)->toolTip(), QStringLiteral("Nuvaro Messenger"));
}

void TestTrayPresenter::clicks_data() {
    QTest::addColumn<int>("reason");
    QTest::addColumn<QString>("window");
    QTest::addColumn<bool>("restore");
    QTest::addColumn<bool>("minimize");
    QTest::addColumn<bool>("reset");
    const int trigger = QSystemTrayIcon::Trigger;
    QTest::newRow("in tray") << trigger << "tray" << true << false << false;
    QTest::newRow("window active") << trigger << "active" << false << true << false;
    QTest::newRow("window inactive") << trigger << "inactive" << false << false << true;
    for (const QString& window : {"tray", "active", "inactive"}) {
        QTest::addRow("double click, %s", qPrintable(window))
            << int(QSystemTrayIcon::DoubleClick) << window << false << false << false;
        QTest::addRow("middle click, %s", qPrintable(window))
            << int(QSystemTrayIcon::MiddleClick) << window << false << false << false;
        QTest::addRow("context, %s", qPrintable(window))
            << int(QSystemTrayIcon::Context) << window << false << false << false;
    }
}

void TestTrayPresenter::clicks() {
    QFETCH(int, reason);
    QFETCH(QString, window);
    QFETCH(bool, restore);
    QFETCH(bool, minimize);
    QFETCH(bool, reset);
    ensureClient();
    if (QTest::currentTestFailed()) return;
    QWindow& main = ui()->window;
    main.resize(300, 200);
    main.show();
    main.requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(&main));
    QWindow other;
    if (window == QLatin1String("inactive")) {
        other.resize(100, 100);
        other.show();
        other.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QVERIFY(!ui()->hasFocus());
    }

    TrayPresenter presenter;
    if (window == QLatin1String("tray")) presenter.minimized();
    QSignalSpy restored(&presenter, &TrayPresenter::restoreFromTray);
    QSignalSpy minimized(&presenter, &TrayPresenter::minimizeToTray);
    QSignalSpy resets(client_->appLinkService(), &AppLinkService::resetMainView);
    const int activations = ui()->activations;
    emit trayIconOf(&presenter)->activated(QSystemTrayIcon::ActivationReason(reason));
    QCOMPARE(restored.count(), int(restore));
    QCOMPARE(minimized.count(), int(minimize));
    QCOMPARE(resets.count(), int(reset));
    QCOMPARE(ui()->activations - activations, int(reset));
    if (reset) QTRY_VERIFY(ui()->hasFocus());
}

void TestTrayPresenter::badge_data() {
    QTest::addColumn<int>("count");
    QTest::newRow("12") << 12;
    QTest::newRow("150, the infinity sign") << 150;
    QTest::newRow("0, plain") << 0;
}

void TestTrayPresenter::badge() {
    QFETCH(int, count);
    ensureClient();
    if (QTest::currentTestFailed()) return;
    const QImage plain = painted(kPicture, 0);
    QVERIFY(!plain.isNull());
    TrayPresenter presenter;
    QVERIFY(trayIconOf(&presenter)->icon().isNull());
    presenter.setIconPath(kIcon);
    QCOMPARE(shownPicture(&presenter), plain);

    presenter.onTotalUnreadMessageCountChanged(count);
    const QImage expected = painted(kPicture, count);
    QCOMPARE(shownPicture(&presenter), expected);
    QCOMPARE(expected == plain, count == 0);
}

void TestTrayPresenter::newIconPathDropsTheBadge() {
    ensureClient();
    if (QTest::currentTestFailed()) return;
    TrayPresenter presenter;
    QSignalSpy changed(&presenter, &TrayPresenter::iconPathChanged);
    presenter.setIconPath(kIcon);
    presenter.onTotalUnreadMessageCountChanged(7);
    QCOMPARE(shownPicture(&presenter), painted(kPicture, 7));
    // The path is taken fully decoded.
    presenter.setIconPath(QStringLiteral("icon:/traytest/tray%20other.svg"));
    presenter.setIconPath(QStringLiteral("icon:/traytest/tray%20other.svg"));
    QCOMPARE(changed.count(), 2);
    const QImage other = painted(QStringLiteral(":/traytest/tray other.svg"), 0);
    QCOMPARE(other.size(), QSize(48, 48));
    QCOMPARE(shownPicture(&presenter), other);

    // A path naming no resource leaves an empty icon.
    presenter.setIconPath(QStringLiteral("icon:/traytest/none.svg"));
    QVERIFY(shownPicture(&presenter).isNull());
}

void TestTrayPresenter::unreadTotalFromTheCore_data() {
    // 0: the core started, 1: restored from the tray, 2: nothing more, as when "stayInTray" is
    // turned on while the program runs and the window sets the icon.
    QTest::addColumn<int>("then");
    QTest::newRow("the core started") << 0;
    QTest::newRow("restored from the tray") << 1;
    QTest::newRow("the icon set") << 2;
}

void TestTrayPresenter::unreadTotalFromTheCore() {
    QFETCH(int, then);
    ensureClient();
    if (QTest::currentTestFailed()) return;
    auto* chats = Registry::objectAs<ChatRepository>();
    QVERIFY(chats);
    constexpr int kSent = 3;
    if (!signedIn_) {
        QSignalSpy totals(chats, &ChatRepository::totalUnreadMessageCountChanged);
        startAndSignIn();
        if (QTest::currentTestFailed()) return;
        startPeer();
        if (QTest::currentTestFailed()) return;
        const QByteArrayList opened = twocores::words(
            peer_.ask("open-single " + transfertest::loginHashOf(twocores::kAnna).toHex()));
        QCOMPARE(opened.value(0), QByteArray("ok"));
        for (int i = 0; i < kSent; ++i) {
            QCOMPARE(twocores::words(
                         peer_.ask("send " + opened.value(2) + " unread " + QByteArray::number(i)))
                         .value(0),
                     QByteArray("ok"));
        }
        QTRY_VERIFY_WITH_TIMEOUT(!totals.isEmpty() && totals.last().first().toInt() == kSent,
                                 30000);
        signedIn_ = true;
    }

    // Made after the pushed totals: only its own request brings the number.
    TrayPresenter presenter;
    connect(chats, &ChatRepository::totalUnreadMessageCountChanged, &presenter,
            &TrayPresenter::onTotalUnreadMessageCountChanged);
    presenter.setIconPath(kIcon);
    QCOMPARE(shownPicture(&presenter), painted(kPicture, 0));
    if (then == 1) {
        presenter.minimized();
        trigger(&presenter, QStringLiteral("Open"));
    } else if (then == 0) {
        emit client_->coreService()->coreStarted();
    }
    QTRY_COMPARE_WITH_TIMEOUT(shownPicture(&presenter), painted(kPicture, kSent), 30000);
}

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    Application app(argc, argv);
    TestTrayPresenter test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_traypresenter.moc"
