/*
 * Writes three small QML dialogs to a temporary directory, loads one window around the DialogStack
 * singleton and drives both by evaluating QML expressions from C++. The window, the engine and the
 * stack are shared by the tests, so cleanup() empties the stack and waits for the dimmer to fade
 * before the next test starts. A test pushes dialogs by file URL, then compares what the stack
 * reports with what the dialogs show. Dialogs whose destruction matters are held in a QPointer,
 * because a closed dialog may go away a few event loop turns after the call that closed it.
 */
#include <QPointer>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include "clientfeatures.h"
#include "design.h"
#include "qmlharness.h"

// Dialogs through the one stack of the window: back, accept and close along a chain of
// stackable dialogs, a confirmation over them, the blocker, a failed push, the dimmer and the
// height rule of a dialog taller than the window.

namespace {

// The stack gets its window when the root completes, so a push is possible as soon as create() has
// returned. The QML dimmer() searches the direct children of contentItem anew on each call and
// gives null when none has the name.
const QByteArray kWindow = R"(
import QtQuick 2.12
import QtQuick.Controls 2.12
import com.desktop.controls 1.0
import com.desktop.target 1.0

ApplicationWindow {
    width: 800
    height: 600
    visible: true
    readonly property string theme: Theme.theme
    property var stack: DialogStack
    Component.onCompleted: DialogStack.window = this

    function dimmer() {
        for (var i = 0; i < contentItem.children.length; ++i) {
            if (contentItem.children[i].objectName === "dialogDimmer")
                return contentItem.children[i]
        }
        return null
    }
}
)";

// Expressions run with the dialog as scope object, so `field` resolves through this alias.
const char* const kStackable = R"(
import QtQuick 2.12
import com.desktop.controls 1.0

StackableDialog {
    property alias field: field
    title: "Stacked"
    TextField { id: field; width: 300 }
}
)";

// A plain Dialog, not a StackableDialog: the stack reports it as currentDialog and leaves level
// and currentStackableDialog as they were.
const char* const kConfirmation = R"(
import QtQuick 2.12
import com.desktop.controls 1.0

Dialog {
    modal: true
    title: "Sure?"
    NormalText { text: "Sure?" }
}
)";

// The content asks for 2000 pixels in a window 600 high, so the dialog has to be cut down to fit.
// The footer item exists in both cases and withFooter switches its visibility.
const char* const kTall = R"(
import QtQuick 2.12
import com.desktop.controls 1.0

StackableDialog {
    property bool withFooter: false
    Item { implicitWidth: 300; implicitHeight: 2000 }
    footer: Rectangle { implicitHeight: 40; visible: withFooter }
}
)";

}  // namespace

class TestDialogStack : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void backAndClose();
    void confirmationOverAStackedDialog();
    void acceptingTheOnlyDialog();
    void pressOutsideClearsTheChain();
    void blockingTheUi();
    void failedPushChangesNothing();
    void tallDialogFillsTheHeight_data();
    void tallDialogFillsTheHeight();

private:
    QVariant eval(const QString& expression) { return harness_->evaluate(root_.get(), expression); }
    QObject* push(const QString& file, const QString& properties = QStringLiteral("{}")) {
        const QString url = QUrl::fromLocalFile(dir_.filePath(file)).toString();
        return qvariant_cast<QObject*>(
            eval(QStringLiteral("stack.push('%1', %2)").arg(url, properties)));
    }
    // Runs in the dialog's own QML context, unlike eval(), which runs against the window. An
    // expression that fails gives an invalid QVariant, which reads as false, 0 or an empty string.
    QVariant call(QObject* object, const QString& expression) {
        QQmlExpression e(qmlContext(object), object, expression);
        return e.evaluate();
    }
    bool shown(QObject* dialog) { return dialog->property("visible").toBool(); }
    QObject* current() { return qvariant_cast<QObject*>(eval("stack.currentStackableDialog")); }
    int level() { return eval("stack.level").toInt(); }
    qreal dimmer() { return eval("dimmer().opacity").toReal(); }

    // Members are destroyed in reverse order: the window first, then the harness, and last design_
    // and features_, whose addresses went to registerTheme(). Keep this order, or QML could
    // outlive the objects it reads.
    Design design_;
    ClientFeatures features_;
    QTemporaryDir dir_;
    std::unique_ptr<qmltest::Harness> harness_;
    std::unique_ptr<QObject> root_;
    // Borrowed from root_, which owns the window.
    QQuickWindow* window_ = nullptr;
};

// The theme is registered before the window is loaded, since kWindow uses Theme as soon as it is
// created.
void TestDialogStack::initTestCase() {
    qmltest::registerTheme(&design_, &features_);
    for (const auto& [name, text] : {std::pair{"Stacked.qml", kStackable},
                                     std::pair{"Confirmation.qml", kConfirmation},
                                     std::pair{"Tall.qml", kTall}}) {
        // Closed by its destructor at the end of each pass, so the text is on disk before a push
        // loads it.
        QFile file(dir_.filePath(QString::fromLatin1(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    harness_ = std::make_unique<qmltest::Harness>();
    harness_->serveIcons(&design_);
    root_ = harness_->create(kWindow);
    QVERIFY(root_);
    window_ = qobject_cast<QQuickWindow*>(root_.get());
    QVERIFY(qmltest::activate(window_));
}

// Runs after a failed test too. The fade takes time, and without the wait the next test could read
// an opacity left over from this one.
void TestDialogStack::cleanup() {
    eval("stack.clear()");
    QTRY_COMPARE(dimmer(), 0.0);
}

// Covers both ways out of a chain: back drops the top dialog and shows the one below again, close
// drops the whole chain. A covered dialog is hidden but stays alive, which is why `a` can return.
void TestDialogStack::backAndClose() {
    QPointer<QObject> a = push("Stacked.qml");
    QVERIFY(a);
    QTRY_COMPARE(current(), a.data());
    QCOMPARE(level(), 1);
    QCOMPARE(call(a, "canGoBack").toBool(), false);
    QPointer<QObject> b = push("Stacked.qml");
    QTRY_COMPARE(current(), b.data());
    QCOMPARE(level(), 2);
    QVERIFY(!shown(a));
    QVERIFY(call(b, "header.canGoBack").toBool());
    QTRY_COMPARE(dimmer(), 1.0);

    call(b, "tryGoBack()");
    QCOMPARE(level(), 1);
    QCOMPARE(current(), a.data());
    QTRY_VERIFY(shown(a));
    QVERIFY(!call(a, "header.canGoBack").toBool());
    QTRY_VERIFY(b.isNull());
    // Compared at once, not polled: going back to `a` must leave the dimmer fully on.
    QCOMPARE(dimmer(), 1.0);

    // Closing the top dialog closes the chain.
    b = push("Stacked.qml");
    QTRY_COMPARE(current(), b.data());
    call(b, "tryClose()");
    QCOMPARE(level(), 0);
    QVERIFY(!current());
    QTRY_VERIFY(a.isNull());
    QTRY_VERIFY(b.isNull());
}

// The typed text marks the instance: finding it again after the confirmation shows that the hidden
// dialog was kept, not created anew.
void TestDialogStack::confirmationOverAStackedDialog() {
    push("Stacked.qml");
    QPointer<QObject> b = push("Stacked.qml");
    QTRY_COMPARE(current(), b.data());
    call(b, "field.text = 'typed'");
    QPointer<QObject> confirmation = push("Confirmation.qml");
    QTRY_COMPARE(qvariant_cast<QObject*>(eval("stack.currentDialog")), confirmation.data());
    QVERIFY(!shown(b));
    QCOMPARE(current(), b.data());
    QCOMPARE(level(), 2);
    QTRY_COMPARE(dimmer(), 1.0);
    call(confirmation, "reject()");
    QTRY_VERIFY(shown(b));
    QVERIFY(!eval("stack.currentDialog").value<QObject*>());
    QCOMPARE(call(b, "field.text").toString(), QStringLiteral("typed"));
    QCOMPARE(level(), 2);
    QCOMPARE(dimmer(), 1.0);
    // The QPointer is null if the dialog has already gone, and deleting null does nothing.
    delete confirmation.data();
}

void TestDialogStack::acceptingTheOnlyDialog() {
    QPointer<QObject> a = push("Stacked.qml");
    QTRY_COMPARE(current(), a.data());
    QTRY_COMPARE(dimmer(), 1.0);
    call(a, "accept()");
    QVERIFY(!current());
    QCOMPARE(level(), 0);
    // The chain is empty as soon as accept() returns, while the dimmer is still on its way from 1
    // to 0.
    QVERIFY(dimmer() > 0.0);  // fading, not gone at once
    QTRY_COMPARE(dimmer(), 0.0);
    // An item at opacity 0 can still take mouse input while it is visible, so the fade has to end
    // with the dimmer hidden.
    QVERIFY(!eval("dimmer().visible").toBool());
    QTRY_VERIFY(a.isNull());
}

void TestDialogStack::pressOutsideClearsTheChain() {
    QPointer<QObject> a = push("Stacked.qml");
    QPointer<QObject> b = push("Stacked.qml");
    QTRY_COMPARE(current(), b.data());
    // `opened` turns true once the enter transition is over, so the click meets a dialog that is
    // fully in place. The press at (5, 5), in the corner of the window, has to take down `a` as
    // well, although `b` alone is showing.
    QTRY_VERIFY(call(b, "opened").toBool());
    QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QTRY_COMPARE(level(), 0);
    QTRY_VERIFY(a.isNull());
    QTRY_VERIFY(b.isNull());
}

// The blocker is itself an entry of the stack: one dialog plus the blocker makes level 2. Blocking
// does not nest, so a second blockUi() warns and changes nothing, and a single unblockUi() lifts
// it.
void TestDialogStack::blockingTheUi() {
    QPointer<QObject> a = push("Stacked.qml");
    QTRY_COMPARE(current(), a.data());
    eval("stack.blockUi()");
    QTRY_COMPARE(level(), 2);
    QObject* blocker = current();
    QCOMPARE(blocker->objectName(), QStringLiteral("UiBlockerDialog"));
    QVERIFY(eval("stack.uiBlocked").toBool());
    QVERIFY(!shown(a));
    // Has to be announced before the call. The test also fails if the warning does not come.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("DialogStack: Invalid blockUi\\(\\) call"));
    eval("stack.blockUi()");
    QCOMPARE(level(), 2);
    QCOMPARE(current(), blocker);

    eval("stack.unblockUi()");
    QCOMPARE(level(), 1);
    QTRY_VERIFY(shown(a));
    QVERIFY(!eval("stack.uiBlocked").toBool());
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("DialogStack: Invalid unblockUi\\(\\) call"));
    eval("stack.unblockUi()");
    QCOMPARE(level(), 1);
    QCOMPARE(current(), a.data());
}

// Tries the missing file twice, over an open dialog and on an empty stack, because the dimmer must
// keep its state in both: 1 in the first case, 0 in the second.
void TestDialogStack::failedPushChangesNothing() {
    QPointer<QObject> a = push("Stacked.qml");
    QTRY_COMPARE(dimmer(), 1.0);
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("DialogStack:.*Missing\\.qml"));
    QVERIFY(!push("Missing.qml"));
    QCOMPARE(level(), 1);
    QCOMPARE(current(), a.data());
    QCOMPARE(dimmer(), 1.0);
    eval("stack.clear()");
    QTRY_COMPARE(dimmer(), 0.0);
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("DialogStack:.*Missing\\.qml"));
    QVERIFY(!push("Missing.qml"));
    QCOMPARE(level(), 0);
    QCOMPARE(dimmer(), 0.0);
}

// `bottom` is the expected lower edge in a window 600 high: 580 leaves a margin of 20 under a
// visible footer, 600 reaches the edge of the window.
void TestDialogStack::tallDialogFillsTheHeight_data() {
    QTest::addColumn<bool>("withFooter");
    QTest::addColumn<int>("bottom");
    QTest::newRow("footer") << true << 580;
    QTest::newRow("no footer") << false << 600;
}

void TestDialogStack::tallDialogFillsTheHeight() {
    QFETCH(bool, withFooter);
    QFETCH(int, bottom);
    QObject* dialog =
        push("Tall.qml", QStringLiteral("{withFooter: %1}").arg(withFooter ? "true" : "false"));
    QVERIFY(dialog);
    QTRY_VERIFY(call(dialog, "opened").toBool());
    QVERIFY(call(dialog, "fillHeight").toBool());
    // A popup is no Item and has no mapToItem(), so its background stands in; mapping to null
    // gives window coordinates. With the top at 20 the height must be 560 with the footer (20 +
    // 560 = 580) and 580 without it (20 + 580 = 600).
    const qreal top = call(dialog, "background.mapToItem(null, 0, 0).y").toReal();
    QCOMPARE(top, 20.0);
    QCOMPARE(top + call(dialog, "height").toReal(), qreal(bottom));
}

int main(int argc, char** argv) {
    return qmltest::main(argc, argv, [] { return std::make_unique<TestDialogStack>(); },
                         [] { return std::make_unique<TestDialogStack>(); });
}

#include "tst_dialogstack.moc"
