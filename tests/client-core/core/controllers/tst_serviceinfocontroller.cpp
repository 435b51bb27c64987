/*
 * Checks ServiceInfoController as the link between the application's background and foreground
 * moves, the service model and the dispatcher's state word. A move goes down through the facade to
 * a counting model, its answer comes back through a delegate, and an accepted background move arms
 * a watchdog timer. In the other direction, state changes and model signals come up and leave as
 * the facade's own signals. The fixture initialises the parts under the facade but leaves the
 * facade itself to the test, because moves are refused until that is done. The watchdog's expiry
 * is fired by hand, and the line it logs is caught with a temporary Qt message handler.
 */
#include <QtTest>

#include "../storages/encryptedstoragetestsupport.h"
#include "../testserviceinfomodel.h"
#include "core/components/statedispatcher.h"
#include "core/controllers/serviceinfocontroller.h"
#include "core/cryptocontainer/cryptocontainer.h"

using CoreApi::OnlineStatus;

namespace {

// Counts the moves the facade passes on.
class MovesModel : public TestServiceInfoModel {
public:
    // Only counts, without calling the base, so a refused move shows as a counter that has not
    // changed.
    void didEnterBackground() override { ++backgrounds; }
    void didEnterForeground() override { ++foregrounds; }
    int backgrounds = 0;
    int foregrounds = 0;
};

// Owns a facade and all it stands on. The default initialisers of model and dispatcher run before
// the constructor body, which can therefore use them at once. The facade is the last member and so
// is destroyed first.
struct Fixture {
    // open: the container is created (and so open); otherwise it only exists as an object.
    explicit Fixture(bool open = true) {
        if (open) {
            opened = std::make_unique<encryptedstoragetest::Container>();
            container = opened->container();
        } else {
            container = containertest::makeContainer(dir.filePath("container.bin"));
        }
        container->initialize();
        model->initialize();
        dispatcher->initialize();
        facade = std::make_unique<ServiceInfoController>(nullptr, container, model, nullptr,
                                                         dispatcher);
    }
    // True only if exactly one answer came, it was true, and it came before the call returned. A
    // refusal, silence and a double answer all give false. The delegate refers to a local list, so
    // the answer has to be delivered directly and not later.
    bool move(bool background) {
        QList<bool> answers;
        CoreApi::DidEnterBackgroundResultDelegate delegate(DirectDelivery,
                                                           [&](bool v) { answers << v; });
        if (background) {
            facade->didEnterBackground(delegate);
        } else {
            facade->didEnterForeground(delegate);
        }
        return answers == QList<bool>{true};
    }

    QTemporaryDir dir;
    // Null when the fixture is made with open set to false. Code that goes through it, such as the
    // closeDB() call below, needs an open fixture.
    std::unique_ptr<encryptedstoragetest::Container> opened;
    std::shared_ptr<CoreApi::CryptoContainer> container;
    std::shared_ptr<MovesModel> model = std::make_shared<MovesModel>();
    std::shared_ptr<CoreApi::StateDispatcher> dispatcher =
        std::make_shared<CoreApi::StateDispatcher>(nullptr);
    std::unique_ptr<ServiceInfoController> facade;
};

// Global because a Qt message handler is a plain function pointer and can't carry a list of its
// own. Each user clears it first.
QStringList criticalLines;
void catchCritical(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    // Takes critical lines of one logging category and drops everything else while it is
    // installed, so an unrelated message can't upset the count of lines.
    if (type == QtCriticalMsg && QByteArray(context.category) == "c.srinf.cn") {
        criticalLines << text;
    }
}

}  // namespace

class TestServiceInfoController : public QObject {
    Q_OBJECT
private slots:
    void closedContainerRefusesMoves();
    void watchdogFollowsTheMoves();
    void expiryReportsAndClearsBusyBits_data();
    void expiryReportsAndClearsBusyBits();
    void onlineStatusFollowsTheStateWord();
    void modelSignalsPassOn();
};

void TestServiceInfoController::closedContainerRefusesMoves() {
    Fixture f(false);
    QVERIFY(f.container);
    // The facade itself is ready, so the refusals that follow come from the closed container.
    QVERIFY(f.facade->initialize());
    QVERIFY(!f.move(true));
    QVERIFY(!f.move(false));
    // The timer does not exist until a background move is accepted, and a refused one must not
    // create it or reach the model.
    QVERIFY(!f.facade->backgroundWatchdog());
    QCOMPARE(f.model->backgrounds, 0);

    // Not initialised: refused as well, though the container is open.
    Fixture up;
    QVERIFY(up.container->isOpen());
    QVERIFY(!up.move(true));
    QVERIFY(!up.facade->backgroundWatchdog());
}

void TestServiceInfoController::watchdogFollowsTheMoves() {
    Fixture f;
    QVERIFY(f.facade->initialize());
    QVERIFY(f.move(true));
    QTimer* watchdog = f.facade->backgroundWatchdog();
    QVERIFY(watchdog);
    QVERIFY(watchdog->isActive());
    QVERIFY(watchdog->isSingleShot());
    // Two minutes in milliseconds, counted from the latest accepted background move.
    QCOMPARE(watchdog->interval(), 120000);
    QCOMPARE(f.model->backgrounds, 1);

    // A second move restarts the same timer with the full allowance.
    watchdog->stop();
    QVERIFY(f.move(true));
    QCOMPARE(f.facade->backgroundWatchdog(), watchdog);
    QVERIFY(watchdog->isActive());
    QCOMPARE(watchdog->interval(), 120000);
    // The limit lies one second under the full 120000, which leaves room for the time the test
    // itself takes.
    QVERIFY(watchdog->remainingTime() > 119000);

    // Back to foreground before expiry: stopped, nothing logged, no bit cleared.
    f.dispatcher->setSendingMessagesState(true);
    criticalLines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(catchCritical);
    QVERIFY(f.move(false));
    QCoreApplication::processEvents();
    qInstallMessageHandler(previous);
    QVERIFY(!watchdog->isActive());
    QCOMPARE(f.model->foregrounds, 1);
    QVERIFY(criticalLines.isEmpty());
    QVERIFY(f.dispatcher->getCurrentState()->isSendingMessagesState());

    // A refused foreground leaves a running watchdog running.
    QVERIFY(f.move(true));
    // Closes the container under a running facade, which makes the next foreground move a refused
    // one. The application then still counts as being in the background, so the timer has to go
    // on.
    f.opened->container()->closeDB();
    QVERIFY(!f.move(false));
    QVERIFY(watchdog->isActive());

    // Deinitialisation stops it.
    f.facade->deinitialize();
    QVERIFY(!watchdog->isActive());
}

void TestServiceInfoController::expiryReportsAndClearsBusyBits_data() {
    QTest::addColumn<bool>("busy");
    QTest::addColumn<QString>("message");
    QTest::newRow("sending") << true
                             << "Background work timeout: isSendingMessagesState, Operation: "
                                "opening chats";
    // The two spaces are intended. Each busy name is followed by a comma and the operation text
    // has a space before it, so with no names the two spaces meet.
    QTest::newRow("idle") << false << "Background work timeout:  Operation: opening chats";
}

void TestServiceInfoController::expiryReportsAndClearsBusyBits() {
    QFETCH(bool, busy);
    QFETCH(QString, message);
    Fixture f;
    QVERIFY(f.facade->initialize());
    f.dispatcher->setSendingMessagesState(busy);
    // Passes through starting to started, giving the state word a bit that is not a busy one. It
    // has to outlive the expiry, as the last check shows.
    f.dispatcher->setCoreIsStartingState();
    f.dispatcher->setCoreStartedState();
    f.dispatcher->setOperationDescription(QStringLiteral("opening chats"));
    QVERIFY(f.move(true));

    criticalLines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(catchCritical);
    // Runs the expiry at once in this call, so its line is logged while the catching handler is
    // still installed.
    QVERIFY(QMetaObject::invokeMethod(f.facade->backgroundWatchdog(), "timeout",
                                      Qt::DirectConnection));
    qInstallMessageHandler(previous);

    QCOMPARE(criticalLines.size(), 1);
    // Compares only the end, which leaves open what the line has before the message.
    QVERIFY2(criticalLines.first().endsWith(message), qPrintable(criticalLines.first()));
    const auto state = f.dispatcher->getCurrentState();
    QVERIFY(!state->isSendingMessagesState());
    QVERIFY(state->isCoreStartedState());
}

void TestServiceInfoController::onlineStatusFollowsTheStateWord() {
    Fixture f;
    QVERIFY(f.facade->initialize());
    // Offline is the starting value. The five changes below therefore give three signals: the
    // first ringing change comes while still offline, and the second leaves the online bit as it
    // was.
    QSignalSpy changed(f.facade.get(), &ServiceInfoController::callbackOnlineStatusChanged);

    f.dispatcher->setRingingState(true);  // offline before the first online word: nothing
    f.dispatcher->setOnlineState(true);
    f.dispatcher->setRingingState(false);  // online bit unchanged: nothing
    f.dispatcher->setOnlineState(false);
    f.dispatcher->setOnlineState(true);
    QTRY_COMPARE(changed.size(), 3);
    QCOMPARE(changed.at(0).at(0).value<OnlineStatus>(), OnlineStatus::Online);
    QCOMPARE(changed.at(1).at(0).value<OnlineStatus>(), OnlineStatus::Offline);
    QCOMPARE(changed.at(2).at(0).value<OnlineStatus>(), OnlineStatus::Online);
    QCOMPARE(f.facade->getAccountOnlineStatus(), OnlineStatus::Online);

    f.facade->deinitialize();
    // Once deinitialised the facade answers Offline, although the dispatcher's own bit is still
    // online. No signal goes with that change, so the count stays at 3.
    QCOMPARE(f.facade->getAccountOnlineStatus(), OnlineStatus::Offline);
    QCoreApplication::processEvents();
    QCOMPARE(changed.size(), 3);
}

void TestServiceInfoController::modelSignalsPassOn() {
    Fixture f;
    QVERIFY(f.facade->initialize());
    QSignalSpy preempted(f.facade.get(), &ServiceInfoController::callbackConnectionPreempted);
    QSignalSpy again(f.facade.get(), &ServiceInfoController::callbackNeedRepeatAuthorization);
    emit f.model->callbackConnectionPreempted(QByteArray("laptop"));
    emit f.model->callbackNeedRepeatAuthorization(CoreApi::ReauthorizeReason::UnknownError);
    // Counted right after the emits without running the event loop, so the facade has to pass both
    // signals on directly.
    QCOMPARE(preempted.size(), 1);
    QCOMPARE(preempted.at(0).at(0).toByteArray(), QByteArray("laptop"));
    QCOMPARE(again.size(), 1);
    QCOMPARE(again.at(0).at(0).value<CoreApi::ReauthorizeReason>(),
             CoreApi::ReauthorizeReason::UnknownError);
    // Comes first because the two calls after it ask back what it set: the same PIN has to match,
    // and one has to be reported as installed.
    QVERIFY(f.facade->setPinCode(QStringLiteral("1234")));
    QVERIFY(f.facade->checkPinCode(QStringLiteral("1234")));
    QVERIFY(f.facade->isPinInstalled());
}

QTEST_GUILESS_MAIN(TestServiceInfoController)
#include "tst_serviceinfocontroller.moc"
