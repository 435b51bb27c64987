#include <QAbstractItemModelTester>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QtTest>

#include "callpresenterfixture.h"
#include "clientfeatures.h"
#include "design.h"
#include "qmlharness.h"
#include "standin/frontendserver.h"
#include "standin/relay/callrelay.h"
#include "threadspy.h"

// The call window and the call history over the main window's call presenter, anna's real core
// on the stand-in and bert (the peer program) placing and answering calls: the incoming row with
// its ringing, the running time, the end line and the window's end, rejecting, another chat's
// events, and calling back from the history.

using namespace calltest;

namespace {

// The service's answer to a call's start.
constexpr quint16 kStartCallAnswer = 0x8914;

const QByteArray kHost = R"(
import QtQuick 2.12
import QtQuick.Controls 2.12
import com.desktop.common 1.0
import com.desktop.controls 1.0
import com.desktop.project 1.0
import "qrc:/qml/Call"

ApplicationWindow {
    width: 800
    height: 700
    visible: true
    property alias calls: calls
    property alias alert: alert
    Component.onCompleted: DialogStack.window = this

    CallsIntegration {
        id: calls
        windowParent: contentItem
        alert: alert
    }

    Alert {
        id: alert
        parent: Overlay.overlay
    }
}
)";

}  // namespace

class TestCallScreens : public CallPresenterFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void formattedTime_data();
    void formattedTime();
    void answeredCallCountsAndCloses();
    void reconnectingAndContinuing();
    void timeFollowsTheClock();
    void rejectingDisablesBothButtons();
    void answeredCallThatStaysEstablishingCanBeEnded();
    void keysReachTheButtons();
    void otherChatsEventsAreIgnored();
    void historyListsTheCallAndCallsBack();
    void warningOpensTheAlert();

private:
    CallPresenter* calls() {
        return qobject_cast<CallPresenter*>(qvariant_cast<QObject*>(eval(QStringLiteral("calls"))));
    }
    QQuickWindow* callWindow() {
        return qobject_cast<QQuickWindow*>(
            qvariant_cast<QObject*>(eval(QStringLiteral("calls.callWindow || null"))));
    }
    QVariant eval(const QString& expression) { return harness_->evaluate(root_.get(), expression); }
    static QVariant on(QObject* object, const QString& expression) {
        QQmlExpression e(qmlContext(object), object, expression);
        const QVariant value = e.evaluate();
        return value.userType() == qMetaTypeId<QJSValue>() ? value.value<QJSValue>().toVariant()
                                                           : value;
    }
    template <typename T>
    static T* objectOn(QObject* object, const QString& expression) {
        return qobject_cast<T*>(qvariant_cast<QObject*>(on(object, expression)));
    }
    static QQuickItem* item(QObject* window, const char* name) {
        return window->findChild<QQuickItem*>(QLatin1String(name));
    }
    static void click(QQuickWindow* window, QQuickItem* target) {
        QVERIFY(target);
        const QPointF centre =
            target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }
    // The newest call's row of the history.
    static QQuickItem* firstRow(QQuickItem* list) {
        QQuickItem* first = nullptr;
        auto* content = qvariant_cast<QQuickItem*>(list->property("contentItem"));
        for (QQuickItem* row : content ? content->childItems() : QList<QQuickItem*>())
            if (row->objectName() == QLatin1String("callRow") && (!first || row->y() < first->y()))
                first = row;
        return first;
    }
    // bert's call to anna, shown here in a new window.
    QQuickWindow* bertCalls() {
        const QPointer<QQuickWindow> before = callWindow();
        if (words(peer_.ask("call " + annaChatAtBert_, kWait)).value(0) != "ok") return nullptr;
        if (!QTest::qWaitFor([&] { return callWindow() && callWindow() != before; }, kWait))
            return nullptr;
        return callWindow();
    }
    // bert's report of the call's end in anna's chat: its return code.
    QByteArray bertsEnd() {
        return peer_.waitForWord("call-state", 3,
                                 QByteArray::number(int(CoreApi::CallState::NoConnection)))
            .value(4);
    }
    void shoot(QQuickWindow* window, const QString& name) {
        QTest::qWait(300);  // the animations settle
        const QImage image = qmltest::grab(window);
        QVERIFY(!image.isNull());
        qmltest::saveScreenshot(image, name);
    }

    Design design_;
    ClientFeatures features_;
    std::unique_ptr<qmltest::Harness> harness_;
    std::unique_ptr<QObject> root_;
    std::unique_ptr<QAbstractItemModelTester> membersTester_;
};

void TestCallScreens::initTestCase() {
    startCalls();
    if (QTest::currentTestFailed()) return;
    openChats();
    if (QTest::currentTestFailed()) return;
    qmltest::registerTheme(&design_, &features_);
    harness_ = std::make_unique<qmltest::Harness>();
    harness_->serveIcons(&design_);
    root_ = harness_->create(kHost);
    QVERIFY(root_);
    QVERIFY(calls());
    membersTester_ = std::make_unique<QAbstractItemModelTester>(
        calls()->contactModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
}

void TestCallScreens::init() {
    events_ = std::make_unique<PresenterLog>(calls());
}

void TestCallScreens::cleanup() {
    endCalls();
    // The windows of the calls close by themselves.
    QTRY_VERIFY_WITH_TIMEOUT(!root_->findChild<QQuickWindow*>(QStringLiteral("callWindow")) ||
                                 !callWindow(),
                             kWait);
}

void TestCallScreens::cleanupTestCase() {
    membersTester_.reset();
    root_.reset();
    harness_.reset();
    stopCalls();
}

void TestCallScreens::formattedTime_data() {
    QTest::addColumn<int>("secs");
    QTest::addColumn<QString>("shown");
    QTest::newRow("start") << 0 << "00:00";
    QTest::newRow("65 s") << 65 << "01:05";
    QTest::newRow("75 min") << 75 * 60 << "75:00";
    QTest::newRow("over 100 min") << 6001 << "100:01";
}

void TestCallScreens::formattedTime() {
    QFETCH(int, secs);
    QFETCH(QString, shown);
    QQmlComponent component(&harness_->engine(), QUrl(QStringLiteral("qrc:/qml/Call/CallWindow.qml")));
    const std::unique_ptr<QObject> window(component.create());
    QVERIFY2(window, qPrintable(component.errorString()));
    QCOMPARE(on(window.get(), QStringLiteral("formattedTimeFromSecs(%1)").arg(secs)).toString(),
             shown);
}

// bert calls, anna accepts in the window: the time runs, anna hangs up after 3 s of talk, the
// end line keeps the time and the window goes by itself.
void TestCallScreens::answeredCallCountsAndCloses() {
    QPointer<QQuickWindow> window = bertCalls();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QCOMPARE(window->size(), QSize(300, 500));
    QVERIFY(on(window, QStringLiteral("incomingButtons")).toBool());
    QCOMPARE(on(window, QStringLiteral("stateText")).toString(), QStringLiteral("Incoming call"));
    QVERIFY(on(window, QStringLiteral("String(soundSource)")).toString().endsWith(
        QLatin1String("ringing.wav")));
    QTRY_VERIFY(on(window, QStringLiteral("soundPlaying")).toBool());
    shoot(window, QStringLiteral("incoming"));

    click(window, item(window, "acceptCallButton"));
    QVERIFY(!item(window, "acceptCallButton")->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(events_->has(line("callEstablished", bertChat_)), kWait);
    QVERIFY(!on(window, QStringLiteral("incomingButtons")).toBool());
    QVERIFY(on(window, QStringLiteral("isTalking")).toBool());
    QVERIFY(!on(window, QStringLiteral("soundPlaying")).toBool());
    QTRY_COMPARE(on(window, QStringLiteral("stateText")).toString(), QStringLiteral("00:01"));
    QTRY_COMPARE(on(window, QStringLiteral("stateText")).toString(), QStringLiteral("00:02"));
    shoot(window, QStringLiteral("talking"));
    // Its corners as the display shows them: its background, not the black of a display that
    // shows nothing through a window's transparent pixels.
    const QImage shown =
        window->screen()->grabWindow(0, window->x(), window->y(), 300, 500).toImage();
    for (const QPoint& corner : {QPoint(1, 1), QPoint(298, 1), QPoint(1, 498), QPoint(298, 498)})
        QVERIFY2(!shown.isNull() && qGray(shown.pixel(corner)) >= 16,
                 qPrintable(QStringLiteral("corner %1,%2 is %3")
                                .arg(corner.x())
                                .arg(corner.y())
                                .arg(QColor(shown.pixel(corner)).name())));
    // The rings lie whole in the space between the title and the buttons.
    QQuickItem* rings = item(window, "callBackground");
    const QRectF drawn = rings->mapRectToItem(rings->parentItem(), rings->boundingRect());
    QVERIFY2(QRectF(0, 0, rings->parentItem()->width(), rings->parentItem()->height())
                 .adjusted(-1, -1, 1, 1)
                 .contains(drawn),
             qPrintable(QStringLiteral("%1,%2 %3x%4 in %5x%6")
                            .arg(drawn.x()).arg(drawn.y()).arg(drawn.width()).arg(drawn.height())
                            .arg(rings->parentItem()->width()).arg(rings->parentItem()->height())));
    QTRY_COMPARE_WITH_TIMEOUT(on(window, QStringLiteral("elapsedSecs")).toInt(), 3, kWait);

    click(window, item(window, "hangupCallButton"));
    QVERIFY(!item(window, "hangupCallButton")->isEnabled());
    QVERIFY(!item(window, "muteCallButton")->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(events_->has(line("callEnded", bertChat_)), kWait);
    // The end stops the count where it was: 3 s, or a tick more on a busy machine.
    const int talked = on(window, QStringLiteral("elapsedSecs")).toInt();
    QVERIFY(talked >= 3 && talked < 60);
    QCOMPARE(on(window, QStringLiteral("stateText")).toString(),
             QStringLiteral("00:%1 Call ended").arg(talked, 2, 10, QLatin1Char('0')));
    QVERIFY(on(window, QStringLiteral("String(soundSource)")).toString().endsWith(
        QLatin1String("ending.wav")));
    QVERIFY(!callWindow());
    shoot(window, QStringLiteral("ended"));
    // Gone after its close timer and animation; its end clears the presenter's call.
    QVERIFY(window);
    QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), kWait);
    QVERIFY(!bertsEnd().isEmpty());
}

// A line lost and back during the talk, as the presenter reports it: the reconnecting tone
// stops once the call goes on.
void TestCallScreens::reconnectingAndContinuing() {
    QPointer<QQuickWindow> window = bertCalls();
    QVERIFY(window);
    click(window, item(window, "acceptCallButton"));
    QTRY_VERIFY_WITH_TIMEOUT(events_->has(line("callEstablished", bertChat_)), kWait);
    QTRY_COMPARE(on(window, QStringLiteral("stateText")).toString(), QStringLiteral("00:01"));

    emit calls()->reconnectingCall(Int64(bertChat_), QString());
    QVERIFY(!on(window, QStringLiteral("isTalking")).toBool());
    QCOMPARE(on(window, QStringLiteral("stateText")).toString(),
             calls()->property("state").toString());
    QVERIFY(on(window, QStringLiteral("String(soundSource)")).toString().endsWith(
        QLatin1String("reconnecting.wav")));
    QTRY_VERIFY(on(window, QStringLiteral("soundPlaying")).toBool());

    emit calls()->continueCall(Int64(bertChat_), QStringLiteral("No internet"));
    QVERIFY(on(window, QStringLiteral("isTalking")).toBool());
    QCOMPARE(on(window, QStringLiteral("stateText")).toString(), QStringLiteral("No internet"));
    QTRY_VERIFY(!on(window, QStringLiteral("soundPlaying")).toBool());

    click(window, item(window, "hangupCallButton"));
    QVERIFY(!bertsEnd().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), kWait);
}

// The timer's ticks follow Qt's animation clock, which runs ahead of real time where frames
// come faster than the screen's rate (under Xvfb a minute showed as 1:03): ticks coming fast
// leave the time shown where the clock is.
void TestCallScreens::timeFollowsTheClock() {
    QPointer<QQuickWindow> window = bertCalls();
    QVERIFY(window);
    QElapsedTimer talk;
    talk.start();
    click(window, item(window, "acceptCallButton"));
    QTRY_VERIFY_WITH_TIMEOUT(events_->has(line("callEstablished", bertChat_)), kWait);
    QTRY_COMPARE(on(window, QStringLiteral("stateText")).toString(), QStringLiteral("00:01"));
    QObject* timer = window->findChild<QObject*>(QStringLiteral("callTimer"));
    QVERIFY(timer);
    for (int tick = 0; tick < 30; ++tick) QVERIFY(QMetaObject::invokeMethod(timer, "triggered"));
    const int shown = on(window, QStringLiteral("elapsedSecs")).toInt();
    QVERIFY2(shown >= 1 && shown <= talk.elapsed() / 1000,
             qPrintable(QStringLiteral("%1 s shown after %2 ms").arg(shown).arg(talk.elapsed())));
    QCOMPARE(on(window, QStringLiteral("stateText")).toString(),
             on(window, QStringLiteral("formattedTimeFromSecs(elapsedSecs)")).toString());

    // Stopped by a lost line and started again, it goes on from where it was.
    emit calls()->reconnectingCall(Int64(bertChat_), QString());
    const int before = on(window, QStringLiteral("elapsedSecs")).toInt();
    emit calls()->callEstablished(Int64(bertChat_), QString());
    QTRY_VERIFY(on(window, QStringLiteral("elapsedSecs")).toInt() > before);
    for (int tick = 0; tick < 30; ++tick) QVERIFY(QMetaObject::invokeMethod(timer, "triggered"));
    QVERIFY(on(window, QStringLiteral("elapsedSecs")).toInt() <= talk.elapsed() / 1000 + 1);

    click(window, item(window, "hangupCallButton"));
    QVERIFY(!bertsEnd().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), kWait);
}

void TestCallScreens::rejectingDisablesBothButtons() {
    QPointer<QQuickWindow> window = bertCalls();
    QVERIFY(window);
    QVERIFY(on(window, QStringLiteral("incomingButtons")).toBool());
    click(window, item(window, "rejectCallButton"));
    // At once, before the presenter answers.
    QVERIFY(!item(window, "rejectCallButton")->isEnabled());
    QVERIFY(!item(window, "acceptCallButton")->isEnabled());
    QVERIFY(on(window, QStringLiteral("closing")).toBool());
    QVERIFY(!bertsEnd().isEmpty());
    // bert calls again while the refused call's window still closes: the new call stays the
    // presenter's when that window has gone, and anna takes it.
    QPointer<QQuickWindow> next = bertCalls();
    QVERIFY(next);
    QVERIFY(window);
    QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), kWait);
    QCOMPARE(qint64(calls()->chatId()), bertChat_);
    click(next, item(next, "acceptCallButton"));
    QTRY_VERIFY_WITH_TIMEOUT(events_->has(line("callEstablished", bertChat_)), kWait);
    click(next, item(next, "hangupCallButton"));
    QVERIFY(!bertsEnd().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(next.isNull(), kWait);
}

// bert gives his call up before the service has answered him, so it rings on here; anna
// answers a call nobody is at the other end of, and it stays establishing: the window offers
// its hang-up, which ends the call and the window.
void TestCallScreens::answeredCallThatStaysEstablishingCanBeEnded() {
    const QPointer<QQuickWindow> before = callWindow();
    ThreadSpy offered(core_->callModel_.get(), &CallModelInterface::callbackIncomingCall);
    // The service answers bert's start only after he has given it up.
    nuvaro::standin::FramePlan late;
    late.delayMs = 3000;
    late.uses = 1;
    server_->standin.server.setFramePlan(kStartCallAnswer, late);
    peer_.command("call " + annaChatAtBert_);
    peer_.command("call-hangup " + annaChatAtBert_);
    QVERIFY(!peer_.waitForWord("call-state", 3,
                               QByteArray::number(int(CoreApi::CallState::NoConnection)))
                 .isEmpty());
    QVERIFY(QTest::qWaitFor([&] { return callWindow() && callWindow() != before; }, kWait));
    QPointer<QQuickWindow> window = callWindow();
    QVERIFY(on(window, QStringLiteral("incomingButtons")).toBool());
    click(window, item(window, "acceptCallButton"));
    QTRY_VERIFY_WITH_TIMEOUT(events_->has(line("establishingCall", bertChat_)), kWait);
    QCOMPARE(on(window, QStringLiteral("stateText")).toString(),
             QStringLiteral("Establishing connection"));
    // On the relay, so that the hang-up's goodbye ends the call at the service too.
    QCOMPARE(offered.count(), 1);
    const quint64 callId = offered.at(0).at(1).value<CallId>();
    QTRY_VERIFY_WITH_TIMEOUT(
        server_->standin.server.relay().keyDatagrams(callId, nuvaro::standin::CallSide::Callee) > 0,
        kWait);
    QTRY_VERIFY(!on(window, QStringLiteral("incomingButtons")).toBool());
    QQuickItem* hangup = item(window, "hangupCallButton");
    QVERIFY(hangup && hangup->isVisible() && hangup->isEnabled());
    click(window, hangup);
    QTRY_VERIFY_WITH_TIMEOUT(events_->has(line("callEnded", bertChat_)), kWait);
    QVERIFY(!core_->callModel_->checkCallStillActive(bertChat_));
    QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), kWait);
}

// A click on the window, beside its buttons, gives it the keyboard; Tab then goes from button to
// button, each showing it as under the mouse, and Space presses the one reached.
void TestCallScreens::keysReachTheButtons() {
    QPointer<QQuickWindow> window = bertCalls();
    QVERIFY(window);
    QVERIFY(on(window, QStringLiteral("incomingButtons")).toBool());
    click(window, item(window, "callBackground"));
    QTRY_COMPARE(QGuiApplication::focusWindow(), window.data());
    QStringList reached;
    for (int i = 0; i < 2; ++i) {
        // Keys go where the window system sends them.
        QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Tab);
        QQuickItem* focused = window->activeFocusItem();
        QVERIFY(focused);
        const bool marked =
            on(focused, QStringLiteral("Qt.colorEqual(background.color, hoveredColor)")).toBool();
        reached << focused->objectName() + (marked ? QString() : QStringLiteral("!"));
    }
    QCOMPARE(reached.join(QStringLiteral(", ")),
             QStringLiteral("rejectCallButton, acceptCallButton"));
    shoot(window, QStringLiteral("incoming-accept-focused"));
    QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Space);
    QTRY_VERIFY_WITH_TIMEOUT(events_->has(line("callEstablished", bertChat_)), kWait);
    QVERIFY(!on(window, QStringLiteral("incomingButtons")).toBool());
    // Once the window has gone, the keyboard is the main window's again.
    auto* host = qobject_cast<QQuickWindow*>(root_.get());
    QVERIFY(host);
    QCOMPARE(QGuiApplication::focusWindow(), window.data());
    click(window, item(window, "hangupCallButton"));
    QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), kWait);
    QTRY_COMPARE(QGuiApplication::focusWindow(), host);
}

void TestCallScreens::otherChatsEventsAreIgnored() {
    QPointer<QQuickWindow> window = bertCalls();
    QVERIFY(window);
    const Int64 other(bertChat_ + 1000);
    emit calls()->callEstablished(other, QString());
    emit calls()->reconnectingCall(other, QString());
    emit calls()->establishingCall(other, QString());
    QCOMPARE(callWindow(), window.data());
    QVERIFY(on(window, QStringLiteral("incomingButtons")).toBool());
    QVERIFY(!on(window, QStringLiteral("isTalking")).toBool());
    QCOMPARE(on(window, QStringLiteral("stateText")).toString(), QStringLiteral("Incoming call"));
    QVERIFY(on(window, QStringLiteral("String(soundSource)")).toString().endsWith(
        QLatin1String("ringing.wav")));
    // The end of another chat's call, as of a group call that rang unheard during this one,
    // leaves the window to its own call.
    emit calls()->callEnded(other, QString());
    QCOMPARE(callWindow(), window.data());
    QVERIFY(!on(window, QStringLiteral("closing")).toBool());
    QCOMPARE(on(window, QStringLiteral("stateText")).toString(), QStringLiteral("Incoming call"));
    // Which still hears its end: bert gives up, the window says so and goes.
    QCOMPARE(words(peer_.ask("call-hangup " + annaChatAtBert_, kWait)).value(0), QByteArray("ok"));
    QVERIFY(!bertsEnd().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(on(window, QStringLiteral("closing")).toBool(), kWait);
    QCOMPARE(on(window, QStringLiteral("stateText")).toString(), QStringLiteral("Call ended"));
    QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), kWait);
}

void TestCallScreens::historyListsTheCallAndCallsBack() {
    {
        // A call of its own in the history, refused.
        QPointer<QQuickWindow> window = bertCalls();
        QVERIFY(window);
        click(window, item(window, "rejectCallButton"));
        QVERIFY(!bertsEnd().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), kWait);
    }
    QObject* dialog = qvariant_cast<QObject*>(eval(QStringLiteral(
        "DialogStack.push('qrc:/qml/Call/CallListDialog.qml', { callPresenter: calls })")));
    QVERIFY(dialog);
    auto* model = objectOn<QAbstractItemModel>(dialog, QStringLiteral("model"));
    QVERIFY(model);
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QTRY_VERIFY_WITH_TIMEOUT(model->rowCount() >= 1, kWait);
    auto* list = item(dialog, "callList");
    QVERIFY(list);
    QTRY_VERIFY(!on(dialog, QStringLiteral("showPlaceholder")).toBool());
    QQuickItem* row = nullptr;
    QTRY_VERIFY(row = firstRow(list));
    // The record's details come after its row.
    QTRY_VERIFY_WITH_TIMEOUT(!on(row, QStringLiteral("contactName")).toString().isEmpty(), kWait);
    QCOMPARE(on(row, QStringLiteral("dateText")).toString().size(),
             QStringLiteral("dd/MM/yy · hh:mm").size());
    QTRY_VERIFY(!on(row, QStringLiteral("arrowName")).toString().isEmpty());
    auto* host = qobject_cast<QQuickWindow*>(root_.get());
    QTRY_VERIFY(row->isVisible() && row->height() == 80);
    qmltest::saveScreenshot(qmltest::grab(host), QStringLiteral("history"));

    // Calling back: the confirmation names bert; "Call" places the call.
    row = firstRow(list);
    const QString name = on(row, QStringLiteral("contactName")).toString();
    QMetaObject::invokeMethod(row, "leftButtonClicked");
    QObject* confirmation = dialog->findChild<QObject*>(QStringLiteral("callConfirmation"));
    QVERIFY(confirmation);
    QTRY_VERIFY(confirmation->property("opened").toBool());
    QCOMPARE(confirmation->property("title").toString(), QStringLiteral("Call %1").arg(name));
    qmltest::saveScreenshot(qmltest::grab(host), QStringLiteral("call-back"));
    QMetaObject::invokeMethod(confirmation, "accept");
    QTRY_VERIFY_WITH_TIMEOUT(events_->has(line("outgoingCall", bertChat_)), kWait);
    QPointer<QQuickWindow> window = callWindow();
    QVERIFY(window);
    QVERIFY(!on(window, QStringLiteral("incomingButtons")).toBool());
    QVERIFY(on(window, QStringLiteral("String(soundSource)")).toString().endsWith(
        QLatin1String("dialing.wav")));
    QVERIFY(!peer_.waitForWord("call-incoming", 1, annaChatAtBert_).isEmpty());
    click(window, item(window, "hangupCallButton"));
    QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), kWait);

    // A filter matching nothing.
    QVERIFY(on(dialog, QStringLiteral("model.filter = 'zzzz nobody'; true")).toBool());
    QTRY_VERIFY_WITH_TIMEOUT(on(dialog, QStringLiteral("showPlaceholder")).toBool(), kWait);
    QCOMPARE(on(dialog, QStringLiteral("placeholderText")).toString(), QStringLiteral("No result"));
    QMetaObject::invokeMethod(dialog, "tryClose");
}

void TestCallScreens::warningOpensTheAlert() {
    emit calls()->showWarning(QStringLiteral("Another call in progress!"));
    QTRY_VERIFY(eval(QStringLiteral("alert.opened")).toBool());
    QCOMPARE(eval(QStringLiteral("alert.title")).toString(), QStringLiteral("Warning"));
    QCOMPARE(eval(QStringLiteral("alert.text")).toString(),
             QStringLiteral("Another call in progress!"));
    QVERIFY(QMetaObject::invokeMethod(qvariant_cast<QObject*>(eval(QStringLiteral("alert"))),
                                      "close"));
}

int main(int argc, char** argv) {
    const auto tests = [] { return std::make_unique<TestCallScreens>(); };
    // On an X display, where the call window is drawn and kept as screenshots.
    return qmltest::screensMain(argc, argv, tests);
}

#include "tst_callscreens.moc"
