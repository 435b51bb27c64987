/*
 * Drives one window full of controls with simulated typing, keys and clicks, and reads the outcome
 * back through QML expressions. The window is opened once in initTestCase and kept, so text,
 * focus, checked states and counters pass from one test function to the next. Handlers in the page
 * count clicks and signals, and the tests compare those counters with the input they sent. The Tab
 * tests depend on the order of the controls in the page.
 */
#include <QColor>
#include <QJSValue>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include "qmlwindowtest.h"

// The controls as a screen uses them: clear buttons, search fields, menus with hidden and
// destructive actions, the extended text area's keys, the text context menu, item delegates
// that stay plain buttons, the labels of delegates and buttons that show markup as written, and
// the adaptive margins.

namespace {

// The aliases are the names by which item finds a control. The order in the Column is also the Tab
// order, from contextField through the rows and buttons to contactRow, so a focusable control put
// between two of them breaks the tests that name a control and the one before it. child looks at
// direct children and gives null when no objectName matches.
const QByteArray kWindow = R"(
import QtQuick 2.12
import QtQuick.Window 2.12
import QtQuick.Templates 2.12 as T
import com.desktop.common 1.0
import com.desktop.controls 1.0
import com.desktop.target 1.0

Window {
    id: window
    width: 600
    height: 600
    visible: true

    property alias field: field
    property alias clearButton: clearButton
    property alias search: search
    property alias area: area
    property alias delegate: delegate
    property alias menu: menu
    property alias contextField: contextField
    property alias updater: updater
    property alias other: other
    property alias contextMenu: contextMenu
    property alias plainDelegate: plainDelegate
    property alias switchRow: switchRow
    property alias radioRow: radioRow
    property alias checkRow: checkRow
    property alias closeButton: closeButton
    property alias plainButton: plainButton
    property alias textButton: textButton
    property alias toolButton: toolButton
    property alias buttonStack: buttonStack
    property alias contactRow: contactRow

    function child(parent, name) {
        for (var i = 0; i < parent.children.length; ++i) {
            if (parent.children[i].objectName === name)
                return parent.children[i]
        }
        return null
    }
    property int accepts: 0
    property int switches: 0
    property int hiddenTriggers: 0
    property int delegateClicks: 0
    property int buttonClicks: 0
    property int footerReturns: 0
    // Keeps the theme, and with it the Style, filled.
    readonly property string theme: Theme.theme

    Column {
        TextField {
            id: field
            width: 300
            rightPadding: 33
            ClearTextButton { id: clearButton }
        }
        SearchField {
            id: search
            width: 300
        }
        TextAreaExtended {
            id: area
            width: 300
            ignoreTabEnterKeys: true
            onAccepted: window.accepts++
            onSwitchFocus: window.switches++
        }
        ItemDelegate {
            id: delegate
            width: 300
            text: "Notifications"
            checkable: true
            keepUncheckable: true
        }
        TextField {
            id: contextField
            width: 300
            TextInputContextMenu { id: contextMenu }
        }
        ItemDelegate {
            id: plainDelegate
            width: 300
            text: "Security Options"
            onClicked: window.delegateClicks++
        }
        SwitchDelegate {
            id: switchRow
            width: 300
            text: "Protect by password"
            onClicked: window.delegateClicks++
        }
        RadioDelegate {
            id: radioRow
            width: 300
            text: "Medium"
            onClicked: window.delegateClicks++
        }
        SmallCheckBoxDelegate {
            id: checkRow
            width: 300
            text: "Files"
            onClicked: window.delegateClicks++
        }
        IconButton {
            id: closeButton
            iconName: Style.pageHeaderCloseIconName
            onClicked: window.delegateClicks++
        }
        // As a dialog's footer, which takes Return for the dialog's acceptance.
        Row {
            Keys.onReturnPressed: window.footerReturns++
            Keys.onEnterPressed: window.footerReturns++
            Button { id: plainButton; text: "Send"; onClicked: window.buttonClicks++ }
            TextButton { id: textButton; text: "Cancel"; onClicked: window.buttonClicks++ }
            ToolButton { id: toolButton; iconName: "close"; onClicked: window.buttonClicks++ }
        }
        ButtonStack {
            id: buttonStack
            width: 300
            model: ListModel { ListElement { text: "OK" } }
        }
        ContactDelegate {
            id: contactRow
            width: 300
            contactName: "Bob"
        }
        TextField { id: other; width: 300 }
    }

    Menu {
        id: menu
        T.Action { text: "Reply" }
        T.Action {
            text: "A hidden action with a long text that would widen the menu"
            property bool hidden: true
            onTriggered: window.hiddenTriggers++
        }
        T.Action { text: "Forward" }
        T.Action { text: "Delete"; property int role: Style.RoleDestructive }
    }

    AdaptiveMarginUpdater {
        id: updater
        target: Style
        availableWidth: 1000
        availableHeight: 1000
    }
}
)";

}  // namespace

// Qt Test runs the slots in the order declared here. delegateClicks, buttonClicks and
// footerReturns are reset by the tests that read them; accepts, switches and hiddenTriggers are
// not, so their expected values count from the opening of the window.
class TestControls : public qmltest::WindowTest {
    Q_OBJECT
private slots:
    void initTestCase();

    void clearTextButton();
    void searchField();
    void menuSkipsHiddenActions();
    void destructiveMenuItem();
    void extendedTextAreaKeys();
    void contextMenuDeletesTheSelection();
    void keepUncheckable();
    void rowsByKeyboard_data();
    void rowsByKeyboard();
    void iconButtonShowsTabFocus();
    void buttonsShowTabFocus_data();
    void buttonsShowTabFocus();
    void returnPressesTheFocusedButton_data();
    void returnPressesTheFocusedButton();
    void labelsArePlainText_data();
    void labelsArePlainText();
    void adaptiveMargins_data();
    void adaptiveMargins();

private:
    // The name has to be an alias that refers to an Item. The menu is a popup and no Item, so the
    // cast would give null for it and the tests reach it through eval.
    QQuickItem* item(const char* name) {
        return qvariant_cast<QQuickItem*>(root_->property(name));
    }
};

void TestControls::initTestCase() {
    QVERIFY(openWindow(kWindow));
}

// The button shows when three things hold at once: the field has text, has focus and can be
// edited. The test takes them away one at a time, so that a hidden button has a single cause.
void TestControls::clearTextButton() {
    QQuickItem* field = item("field");
    QQuickItem* button = item("clearButton");
    field->forceActiveFocus();
    QVERIFY(!button->isVisible());  // no text
    type("hello");
    QVERIFY(button->isVisible());
    // 33 is the rightPadding the page gives the field. It changes while the button shows and has
    // to come back when the button hides.
    QVERIFY(field->property("rightPadding").toReal() != 33);
    eval("field.readOnly = true");
    QVERIFY(!button->isVisible());
    eval("field.readOnly = false");
    item("other")->forceActiveFocus();
    QVERIFY(!button->isVisible());  // no focus
    QCOMPARE(field->property("rightPadding").toReal(), 33.0);
    field->forceActiveFocus();
    QVERIFY(button->isVisible());
    // The click has to leave the focus in the field. The button then hides because the text is
    // gone, not because the focus is.
    click(button);
    QCOMPARE(field->property("text").toString(), QString());
    QVERIFY(field->hasActiveFocus());
    QVERIFY(!button->isVisible());
    QCOMPARE(field->property("rightPadding").toReal(), 33.0);
}

void TestControls::searchField() {
    item("other")->forceActiveFocus();
    QVERIFY(eval("child(search, 'searchIcon').visible")
                .toBool());
    QCOMPARE(eval("search.placeholderText").toString(), QStringLiteral("Search"));
    QVERIFY(!eval("child(search, 'searchIcon').iconSource.toString() === ''")
                 .toBool());
    item("search")->forceActiveFocus();
    QVERIFY(!eval("child(search, 'searchIcon').visible")
                 .toBool());
    type("bob");
    QVERIFY(eval("child(search, 'clearButton').visible")
                .toBool());
}

// The rows are Reply at 0, the hidden action at 1, Forward at 2 and Delete at 3. The hidden one
// keeps its index, so the numbers here are those of the page.
void TestControls::menuSkipsHiddenActions() {
    eval("menu.popup(0, 0)");
    QTRY_VERIFY(eval("menu.opened").toBool());
    QCOMPARE(eval("menu.itemAt(1).visible").toBool(), false);
    QCOMPARE(eval("menu.itemAt(1).height").toReal(), 0.0);
    // The rows follow one another with no gap where the hidden one is.
    const qreal first = eval("menu.itemAt(0).y").toReal();
    const qreal rowHeight = eval("menu.itemAt(0).height").toReal();
    QVERIFY(rowHeight > 0);
    // With a first row at 0 that is 30 high, Forward has to stand at 30; at 60 the hidden row
    // would still take up space.
    QTRY_COMPARE(eval("menu.itemAt(2).y").toReal(), first + rowHeight);
    // The width fits the widest visible row, not the hidden long one.
    const qreal widest = eval("Math.max(menu.itemAt(0).contentItem.implicitWidth,"
                              " menu.itemAt(2).contentItem.implicitWidth,"
                              " menu.itemAt(3).contentItem.implicitWidth)")
                             .toReal();
    const qreal padding = eval("menu.itemAt(0).leftPadding").toReal();
    QCOMPARE(eval("menu.width").toReal(), widest + 2 * padding);
    // Shows that the hidden text really is the wider one. Without this the width check could pass
    // even if the hidden row were measured.
    QVERIFY(eval("menu.itemAt(1).contentItem.implicitWidth").toReal() > widest);
    // The arrow keys step over the hidden row, so Return never runs what the menu hides.
    QTest::keyClick(window_, Qt::Key_Down);
    QCOMPARE(eval("menu.currentIndex").toInt(), 0);
    QTest::keyClick(window_, Qt::Key_Down);
    // Down goes from 0 straight to 2, and Up goes back to 0 the same way.
    QCOMPARE(eval("menu.currentIndex").toInt(), 2);
    QTest::keyClick(window_, Qt::Key_Up);
    QCOMPARE(eval("menu.currentIndex").toInt(), 0);
    QTest::keyClick(window_, Qt::Key_Down);
    QTest::keyClick(window_, Qt::Key_Return);
    QTRY_VERIFY(!eval("menu.visible").toBool());
    QCOMPARE(eval("hiddenTriggers").toInt(), 0);
}

void TestControls::destructiveMenuItem() {
    // The page sets role on the action, while this reads it from the menu item, so the value has
    // to pass from one to the other. Reply has no role and keeps the main colour.
    QCOMPARE(eval("menu.itemAt(3).role").toInt(), 2);
    QCOMPARE(eval("menu.itemAt(3).textColor").value<QColor>(),
             eval("Style.destructiveActionTextColor").value<QColor>());
    QCOMPARE(eval("menu.itemAt(0).textColor").value<QColor>(),
             eval("Style.mainTextColor").value<QColor>());
    // If the theme gave both names the same colour, the two comparisons above would pass whatever
    // the role did.
    QVERIFY(eval("Style.destructiveActionTextColor").value<QColor>()
            != eval("Style.mainTextColor").value<QColor>());
}

// With ignoreTabEnterKeys set, Ctrl+Return and Shift+Return break the line, while plain Return and
// Enter emit accepted and leave the text alone. The first two keys therefore end the lines one and
// two, and the next two raise accepts to 2.
void TestControls::extendedTextAreaKeys() {
    QQuickItem* area = item("area");
    area->forceActiveFocus();
    type("one");
    QTest::keyClick(window_, Qt::Key_Return, Qt::ControlModifier);
    type("two");
    QTest::keyClick(window_, Qt::Key_Return, Qt::ShiftModifier);
    QCOMPARE(area->property("text").toString(), QStringLiteral("one\ntwo\n"));
    QTest::keyClick(window_, Qt::Key_Return);
    QTest::keyClick(window_, Qt::Key_Enter);
    QCOMPARE(area->property("text").toString(), QStringLiteral("one\ntwo\n"));
    QCOMPARE(eval("accepts").toInt(), 2);
    QTest::keyClick(window_, Qt::Key_Tab);
    QCOMPARE(eval("switches").toInt(), 1);
    QCOMPARE(area->property("text").toString(), QStringLiteral("one\ntwo\n"));
    // Without the flag the keys edit the text.
    eval("area.ignoreTabEnterKeys = false");
    QTest::keyClick(window_, Qt::Key_Return);
    QCOMPARE(area->property("text").toString(), QStringLiteral("one\ntwo\n\n"));
    QCOMPARE(eval("accepts").toInt(), 2);
}

void TestControls::contextMenuDeletesTheSelection() {
    QQuickItem* field = item("contextField");
    field->forceActiveFocus();
    eval("contextField.text = 'quick brown fox'");
    // The word brown covers positions 6 up to, but not including, 11. Cutting it out leaves the
    // space on either side of it, hence the two spaces in the result below.
    eval("contextField.select(6, 11)");
    QCOMPARE(field->property("persistentSelection").toBool(), false);
    QMetaObject::invokeMethod(field, "contextMenuRequested");
    QObject* menu = qvariant_cast<QObject*>(
        eval("contextMenu.item.menu"));
    QVERIFY(menu);
    QTRY_VERIFY(menu->property("opened").toBool());
    // A text field drops its selection when it loses focus, unless this flag is set. It is on
    // while the menu is open, so Delete still has a selection to work on, and goes back to false
    // after the menu has closed.
    QCOMPARE(field->property("persistentSelection").toBool(), true);
    // itemAt belongs to the menu, so the expression runs in the menu's context with the menu as
    // its scope. Index 4 is not read; Delete is at 5.
    QQmlExpression texts(qmlContext(menu), menu,
                         "[itemAt(0).text, itemAt(1).text, itemAt(2).text, itemAt(3).text,"
                         " itemAt(5).text, itemAt(5).enabled]");
    QCOMPARE(texts.evaluate().value<QJSValue>().toVariant().toList(),
             (QVariantList{"Cut", "Copy", "Paste", "Select all", "Delete", true}));
    QQmlExpression deleteItem(qmlContext(menu), menu, "itemAt(5)");
    click(qvariant_cast<QQuickItem*>(deleteItem.evaluate()));
    QTRY_VERIFY(!menu->property("visible").toBool());
    QCOMPARE(field->property("text").toString(), QStringLiteral("quick  fox"));
    QCOMPARE(field->property("persistentSelection").toBool(), false);
    // The deletion has to be a step the field can undo, which puts the word back in its place.
    QMetaObject::invokeMethod(field, "undo");
    QCOMPARE(field->property("text").toString(), QStringLiteral("quick brown fox"));
    // Without a selection there is nothing to delete.
    eval("contextField.deselect()");
    QMetaObject::invokeMethod(field, "contextMenuRequested");
    QTRY_VERIFY(menu->property("opened").toBool());
    QQmlExpression enabled(qmlContext(menu), menu, "itemAt(5).enabled");
    QCOMPARE(enabled.evaluate().toBool(), false);
    QMetaObject::invokeMethod(menu, "close");
}

void TestControls::keepUncheckable() {
    QQuickItem* delegate = item("delegate");
    // A click has to set checkable back to false. An assignment in QML removes a binding on the
    // property, so a reset that relied on a binding would not survive the rounds.
    for (int i = 0; i < 3; ++i) {
        eval("delegate.checkable = true");
        click(delegate);
        QVERIFY(!delegate->property("checkable").toBool());
    }
    click(delegate);
    QVERIFY(!delegate->property("checkable").toBool());
}

void TestControls::rowsByKeyboard_data() {
    // before is the control one Tab ahead of row, and checked is the expected state after three
    // activations. The switch starts off and goes on, off, on, so it ends checked; a chosen radio
    // row stays chosen.
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("before");
    QTest::addColumn<bool>("checked");
    // Return, Enter and Space each choose the row once.
    QTest::newRow("item delegate") << "plainDelegate" << "contextField" << false;
    QTest::newRow("switch") << "switchRow" << "plainDelegate" << true;
    QTest::newRow("radio stays checked") << "radioRow" << "switchRow" << true;
    QTest::newRow("check box row, one stop") << "checkRow" << "radioRow" << true;
}

void TestControls::rowsByKeyboard() {
    QFETCH(QString, row);
    QFETCH(QString, before);
    QFETCH(bool, checked);
    QQuickItem* target = item(row.toLatin1());
    eval("delegateClicks = 0");
    item(before.toLatin1())->forceActiveFocus();
    QTest::keyClick(window_, Qt::Key_Tab);
    QVERIFY(target->hasActiveFocus());
    QTRY_COMPARE(eval(row + ".background.color").value<QColor>(),
                 eval("Style.itemDelegateBackgroundHoveredColor").value<QColor>());
    QTest::keyClick(window_, Qt::Key_Return);
    QTest::keyClick(window_, Qt::Key_Enter);
    QTest::keyClick(window_, Qt::Key_Space);
    // One click for each of the three keys. A key handled twice, by the row and by something
    // inside it, would give more.
    QCOMPARE(eval("delegateClicks").toInt(), 3);
    QCOMPARE(target->property("checked").toBool(), checked);
    QTest::keyClick(window_, Qt::Key_Tab);
    QVERIFY(!target->hasActiveFocus());
    QVERIFY(window_->activeFocusItem() != nullptr);
    QTest::keyClick(window_, Qt::Key_Backtab, Qt::ShiftModifier);
    QVERIFY(target->hasActiveFocus());
    // A click gives no focus and so no focus mark.
    item("other")->forceActiveFocus();
    click(target);
    QVERIFY(!target->hasActiveFocus());
    // Three keys and one mouse click: the mouse chooses the row although it gives it no focus. For
    // the switch this is the fourth toggle, so it ends off again.
    QCOMPARE(eval("delegateClicks").toInt(), 4);
}

void TestControls::iconButtonShowsTabFocus() {
    QQuickItem* button = item("closeButton");
    eval("delegateClicks = 0");
    // One Tab has to lead from the check box row to the button, so the row has no second stop
    // inside it.
    item("checkRow")->forceActiveFocus();
    // Has to be false first, or a mouse pointer resting on the button could pass for the focus.
    QVERIFY(!eval("closeButton.contentItem.hovered").toBool());
    QTest::keyClick(window_, Qt::Key_Tab);
    QVERIFY(button->hasActiveFocus());
    // The picture is the hovered one, not just the flag.
    QVERIFY(eval("closeButton.contentItem.hovered").toBool());
    // Both sides are made strings, since === is false for values of different types. The theme
    // holds the picture under the icon's name with Hovered added, as closeHovered for close.
    QVERIFY(eval("String(closeButton.contentItem.iconSource) === String(Theme.images[Style.pageHeaderCloseIconName + 'Hovered'])")
                .toBool());
    QTest::keyClick(window_, Qt::Key_Space);
    QCOMPARE(eval("delegateClicks").toInt(), 1);
    QTest::keyClick(window_, Qt::Key_Tab);
    QVERIFY(!eval("closeButton.contentItem.hovered").toBool());
}

void TestControls::returnPressesTheFocusedButton_data() {
    QTest::addColumn<QString>("button");
    QTest::newRow("button") << "plainButton";
    QTest::newRow("text button") << "textButton";
    QTest::newRow("tool button") << "toolButton";
}

// Return and Enter press the button Tab reached once each, as Space does, and the footer around
// it never hears them.
void TestControls::returnPressesTheFocusedButton() {
    QFETCH(QString, button);
    eval("buttonClicks = 0; footerReturns = 0");
    // The reason matters: Qt Quick Controls tell focus that came by Tab from focus given by a
    // click or by code, and a control can act on the difference.
    item(button.toLatin1())->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(window_, Qt::Key_Return);
    QTest::keyClick(window_, Qt::Key_Enter);
    // Enter on the number pad comes with KeypadModifier, so a handler that expects no modifier
    // would miss it.
    QTest::keyClick(window_, Qt::Key_Enter, Qt::KeypadModifier);
    QTest::keyClick(window_, Qt::Key_Space);
    QCOMPARE(eval("buttonClicks").toInt(), 4);
    // A key event that an item does not accept goes on to its parent, here the Row with the
    // counting handlers. In a dialog one Return would then both press Cancel and accept.
    QCOMPARE(eval("footerReturns").toInt(), 0);
}

void TestControls::buttonsShowTabFocus_data() {
    QTest::addColumn<QString>("theme");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("mark");
    // Each shows the look it has under the mouse.
    const QList<QStringList> buttons = {
        {"plainButton", "closeButton", "Qt.colorEqual(plainButton.background.color, Style.buttonHoveredColor)"},
        {"textButton", "plainButton",
         "textButton.background.visible && textButton.background.opacity === 1"},
        {"toolButton", "textButton",
         "String(toolButton.contentItem.icon.source) === String(Theme.images.closeHovered)"},
        {"buttonStack", "toolButton",
         "Qt.colorEqual(buttonStack.itemAtIndex(0).background.children[0].color,"
         " Style.textButtonHoveredBackgroundColor)"},
        {"contactRow", "buttonStack.itemAtIndex(0)",
         "Qt.colorEqual(contactRow.background.color, Style.itemDelegateBackgroundHoveredColor)"},
    };
    // Five controls in two themes give ten rows. A list holds the control, the one before it in
    // Tab order, and an expression that is true while the focus look shows. The last two are run
    // by eval, so buttonStack.itemAtIndex(0) can stand where an id does.
    for (const char* theme : {"light", "dark"}) {
        for (const QStringList& b : buttons) {
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(b[0], theme)))
                << theme << b[0] << b[1] << b[2];
        }
    }
}

void TestControls::buttonsShowTabFocus() {
    QFETCH(QString, theme);
    QFETCH(QString, button);
    QFETCH(QString, before);
    QFETCH(QString, mark);
    design_.setTheme(theme);
    QTRY_COMPARE(eval("Theme.theme").toString(), theme);
    eval(before + ".forceActiveFocus()");
    // The mark has to be absent before Tab, or finding it afterwards would prove nothing.
    QTRY_VERIFY(!eval(mark).toBool());
    QTest::keyClick(window_, Qt::Key_Tab);
    // Tab goes to the first button inside the stack, not to the stack itself.
    const QString reached = button == QLatin1String("buttonStack")
                                ? QStringLiteral("buttonStack.itemAtIndex(0)")
                                : button;
    QVERIFY(eval(reached + ".activeFocus").toBool());
    QTRY_VERIFY2(eval(mark).toBool(), qPrintable(mark));
    QTest::keyClick(window_, Qt::Key_Tab);
    QTRY_VERIFY(!eval(mark).toBool());
    design_.setTheme(QStringLiteral("light"));
}

void TestControls::labelsArePlainText_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<bool>("textLater");

    // A row's text often arrives after the row was made: a company loaded, a name renamed.
    for (const char* control : {"ItemDelegate", "SmallItemDelegate", "Button", "TextButton",
                                "ToolButton", "SwitchDelegate", "RadioDelegate"}) {
        QTest::newRow(qPrintable(QStringLiteral("%1 made with its text").arg(control)))
            << control << false;
        QTest::newRow(qPrintable(QStringLiteral("%1 given its text later").arg(control)))
            << control << true;
    }
    // The open brace is closed by the test, which also sees from it that it need not add one of
    // its own.
    QTest::newRow("ItemDelegate with an icon, text later")
        << "ItemDelegate { iconName: \"close\"" << true;
}

void TestControls::labelsArePlainText() {
    QFETCH(QString, control);
    QFETCH(bool, textLater);
    // An ampersand is a letter of the name, not the mark of a shortcut.
    const QString markup = QStringLiteral("<i>ACME</i> & <b>Co</b>");
    // A bare Button gets its brace here, then the text if it is made with one, then the closing
    // brace. A string with a property of its own would need a semicolon before the text; the one
    // row of that kind sets the text later.
    QString qml = control.contains(QLatin1Char('{')) ? control : control + QStringLiteral(" {");
    if (!textLater) qml += QStringLiteral(" text: \"%1\"").arg(markup);
    qml += QStringLiteral(" }");
    // The QML goes inside a JavaScript string in single quotes, so it may hold double quotes but
    // no single ones and no line break. made deletes the control when the row ends, while the
    // window around it lives on.
    std::unique_ptr<QObject> made(qvariant_cast<QObject*>(
        eval(QStringLiteral(
                 "Qt.createQmlObject('import com.desktop.controls 1.0; %1', window.contentItem)")
                 .arg(qml))));
    QVERIFY(made);
    if (textLater) made->setProperty("text", markup);
    QQuickItem* content = qvariant_cast<QQuickItem*>(made->property("contentItem"));
    QVERIFY(content);
    // The label Qt makes inside the content reads the text as written, and shows all of it: as
    // wide as a plain text item of the same text and font.
    QStringList formats;
    QQuickItem* label = nullptr;
    for (QQuickItem* child : content->childItems()) {
        if (child->property("textFormat").isValid()) {
            label = child;
            formats << QString::number(child->property("textFormat").toInt());
        }
    }
    // Text.PlainText has the value 0. The list has to hold that one entry, so having no label
    // fails here, before label is used, and so does having two.
    QCOMPARE(formats, QStringList{QStringLiteral("0")});
    std::unique_ptr<QObject> written(qvariant_cast<QObject*>(
        eval(QStringLiteral("Qt.createQmlObject('import QtQuick 2.12; Text { textFormat: "
                            "Text.PlainText }', window.contentItem)"))));
    QVERIFY(written);
    // With the same font and text, a difference in width points to how the text was read. Tags
    // taken as markup, or an ampersand taken as a shortcut mark, would make the label narrower.
    written->setProperty("font", label->property("font"));
    written->setProperty("text", markup);
    QCOMPARE(label->property("implicitWidth").toReal(),
             written->property("implicitWidth").toReal());
}

void TestControls::adaptiveMargins_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("margin");
    // At width 1000 the margin is 40. It is expected to fall to 30 at 860 and to 20 at 700, and to
    // stay 40 at 920 and 1300. The rows fix these points, not the widths where it changes.
    QTest::newRow("860") << 860 << 30;
    QTest::newRow("700") << 700 << 20;
    QTest::newRow("1300") << 1300 << 40;
    QTest::newRow("920") << 920 << 40;
}

void TestControls::adaptiveMargins() {
    QFETCH(int, width);
    QFETCH(int, margin);
    eval("updater.availableWidth = 1000");
    QTRY_COMPARE(eval("Style.extraLargeAdaptiveHorizontalMargin").toInt(), 40);
    const int before = eval("Style.extraLargeAdaptiveHorizontalMargin").toInt();
    eval(QStringLiteral("updater.availableWidth = %1").arg(width));
    // For 860 the margin must still read 40 right after the change and reach 30 later. For 920 and
    // 1300 the start and the end are both 40, so there is no step to see.
    if (margin != before) {
        // Animated, not set at once.
        QCOMPARE(eval("Style.extraLargeAdaptiveHorizontalMargin").toInt(), before);
    }
    QTRY_COMPARE(eval("Style.extraLargeAdaptiveHorizontalMargin").toInt(), margin);
    QCOMPARE(eval("Style.extraLargeAdaptiveVerticalMargin").toInt(), 40);
    eval("updater.enabled = false");
    // Switching the updater off brings the vertical margin to 20 although the available height is
    // still 1000. Switching it on again gives 40 and leaves the state the next row needs.
    QTRY_COMPARE(eval("Style.extraLargeAdaptiveVerticalMargin").toInt(), 20);
    eval("updater.enabled = true");
    QTRY_COMPARE(eval("Style.extraLargeAdaptiveVerticalMargin").toInt(), 40);
}

int main(int argc, char** argv) {
    // Both factories build the same class, and an object from either opens the window for itself
    // in initTestCase.
    return qmltest::main(argc, argv, [] { return std::make_unique<TestControls>(); },
                         [] { return std::make_unique<TestControls>(); });
}

#include "tst_controls.moc"
