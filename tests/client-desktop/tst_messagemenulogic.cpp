/*
 * Drives the QML menu and footer from C++ by evaluating JavaScript in one window that lives for
 * the whole run. A test sets properties on a fake message and on the menu, opens the menu, then
 * reads back its visible rows or triggers an action by object name. The fake message's handlers
 * and the menu's save signal append words to the shared array heard, which shows what was called
 * and in which order. Because window, target and array are shared, init() has to put them back
 * before each test and data row, and cleanup() closes the menu afterwards.
 */
#include <QClipboard>
#include <QGuiApplication>
#include <QtTest>

#include "qmlwindowtest.h"

// The message menu offscreen: which items a message gets, what the link item copies, the
// selection's items; and the selection footer's counts.

namespace {

// The aliases let evaluated expressions reach the menu, the footer and the fake message by name.
// shown() skips hidden rows and takes a row without a text property for a separator, so a visible
// Reply, a separator and Delete give "Reply,|,Delete". trigger() finds a row by its action's
// objectName, not by its text or position, and only logs a warning when there is none; the test
// then fails on the result it expected.
const QByteArray kWindow = R"(
import QtQuick 2.12
import QtQuick.Window 2.12
import com.desktop.project 1.0
import "qrc:/qml/MainWindow/ChatList"

Window {
    width: 600
    height: 600
    visible: true
    property alias menu: menu
    property alias footer: footer
    property alias target: target
    property var heard: []
    property var picker: null

    // The rows the menu shows, separators as "|".
    function shown() {
        var rows = []
        for (var i = 0; i < menu.count; ++i) {
            var row = menu.itemAt(i)
            if (!row.visible)
                continue
            rows.push(row.text === undefined ? "|" : row.text)
        }
        return rows.join(",")
    }

    function trigger(name) {
        for (var i = 0; i < menu.count; ++i) {
            var row = menu.itemAt(i)
            if (row.action && row.action.objectName === name)
                return row.action.trigger()
        }
        console.warn("no action", name)
    }

    // A message delegate as the menu sees it.
    QtObject {
        id: target
        property bool replyEnabled: true
        property bool isSelectable: true
        property bool selected: false
        property bool forwardEnabled: true
        property var copyImplementation: function(selectionOnly) { heard.push("copied") }
        property string linkToCopy
        property string hoveredSelectedText
        property bool editEnabled: false
        property bool saveAsEnabled: false
        property bool deleteEnabled: true
        property bool contextMenuVisible: false
        function replySelected() { heard.push("reply") }
        function selectMessage() { heard.push("select") }
        function messageForwarded() { heard.push("forward") }
        function forwardToPrivateMessages() { heard.push("favorites") }
        function copy() { copyImplementation(false) }
        function copySelection() { heard.push("copySelection") }
        function editSelected() { heard.push("edit") }
        function deleteMessage() { heard.push("delete") }
    }

    MessageContextMenu {
        id: menu
        onSaveAttachments: heard.push("save")
    }

    MessageSelectionFooter {
        id: footer
        y: 300
        width: 600
    }
}
)";

}  // namespace

class TestMessageMenuLogic : public qmltest::WindowTest {
    Q_OBJECT
private slots:
    // Builds the window once. Properties changed by one test would otherwise still be there in the
    // next.
    void initTestCase() { QVERIFY(openWindow(kWindow)); }
    void init();
    // Qt Test runs this after a failed test as well, so an open menu does not leak into the next
    // row.
    void cleanup() { eval("menu.close()"); }

    void items_data();
    void items();
    void linkCopiedBare_data();
    void linkCopiedBare();
    void actionsReachTheMessage();
    void menuMarksItsMessage();
    void footerCounts_data();
    void footerCounts();
    void pickerWithoutRecipients();

private:
    // Shows the menu for target under message id 7 and waits until it reports itself opened. A
    // timeout in QTRY_VERIFY returns from this helper only; the calling test runs on, already
    // marked as failed.
    void open() {
        eval("menu.showMenu(target, 7)");
        QTRY_VERIFY(eval("menu.opened").toBool());
    }
};

// Runs before every data row. A property that a new row changes must be reset here too, or the
// rows after it depend on their order. copyImplementation needs a new function because some rows
// set it to null.
void TestMessageMenuLogic::init() {
    eval("target.replyEnabled = true; target.isSelectable = true; target.selected = false;"
         " target.forwardEnabled = true; target.linkToCopy = ''; target.hoveredSelectedText = '';"
         " target.editEnabled = false; target.saveAsEnabled = false; target.deleteEnabled = true;"
         " target.copyImplementation = function(selectionOnly) { heard.push('copied') };"
         " menu.viewHasSelectedMessages = false; menu.enableForwardToPrivateMessages = true;"
         " menu.canForwardSelectedMessages = false; menu.selectedMessagesHaveAttachment = false;"
         " menu.canSaveSelectedMessageAttachments = false; menu.canSendMessage = true;"
         " heard = []");
}

// The setup column is JavaScript run on top of the state init() leaves, and rows is the exact text
// shown() must return, so order, wording and separators are all checked.
void TestMessageMenuLogic::items_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("rows");
    QTest::newRow("text") << "" << "Reply,Select,Forward,To Favorites,|,Copy,|,Delete";
    // Without a copyImplementation the Copy row goes, and its separator goes with it: one "|" is
    // left between Select and Delete, not two.
    QTest::newRow("deleted message")
        << "target.replyEnabled = false; target.forwardEnabled = false;"
           " target.copyImplementation = null"
        << "Select,|,Delete";
    QTest::newRow("private chat") << "menu.enableForwardToPrivateMessages = false"
                                  << "Reply,Select,Forward,|,Copy,|,Delete";
    // In this row and the four like it, the copy row changes its label with what is under the
    // pointer. Copy is replaced, not joined by a second row.
    QTest::newRow("link") << "target.linkToCopy = 'https://example.org/a'"
                          << "Reply,Select,Forward,To Favorites,|,Copy Link,|,Delete";
    QTest::newRow("e-mail") << "target.linkToCopy = 'mailto:ann@example.org'"
                            << "Reply,Select,Forward,To Favorites,|,Copy Email Address,|,Delete";
    QTest::newRow("phone") << "target.linkToCopy = 'tel:+4930123'"
                           << "Reply,Select,Forward,To Favorites,|,Copy Phone Number,|,Delete";
    QTest::newRow("selected text") << "target.hoveredSelectedText = 'lo w'"
                                   << "Reply,Select,Forward,To Favorites,|,Copy Selected Text,|,Delete";
    // Edit needs both editEnabled on the message and canSendMessage on the menu. This row has
    // both; the next one turns canSendMessage off and loses Edit.
    QTest::newRow("own text in a chat that sends") << "target.editEnabled = true"
                                                   << "Reply,Select,Forward,To Favorites,|,Copy,Edit,|,Delete";
    QTest::newRow("own text in a closed chat")
        << "target.editEnabled = true; menu.canSendMessage = false"
        << "Reply,Select,Forward,To Favorites,|,Copy,|,Delete";
    QTest::newRow("file") << "target.saveAsEnabled = true; target.copyImplementation = null"
                          << "Reply,Select,Forward,To Favorites,|,Save as...,|,Delete";
    // With nothing to copy, save or delete, no separator may trail at the end, so the expected
    // text stops after Select.
    QTest::newRow("a transfer running")
        << "target.copyImplementation = null; target.deleteEnabled = false;"
           " target.forwardEnabled = false"
        << "Reply,Select";
    // With a selection in the view the items act on the selection and Reply and Copy disappear.
    // Select is missing here because the target itself is selected.
    QTest::newRow("selection, forwardable")
        << "target.selected = true; menu.viewHasSelectedMessages = true;"
           " menu.canForwardSelectedMessages = true"
        << "Forward selected,To Favorites,|,Delete selected";
    // The target is not part of the selection, so Select is still offered. Save as... is listed
    // although init() left canSaveSelectedMessageAttachments false: that flag governs whether the
    // row is enabled, not whether it is shown, as actionsReachTheMessage() checks.
    QTest::newRow("selection with files")
        << "menu.viewHasSelectedMessages = true; target.forwardEnabled = false;"
           " menu.selectedMessagesHaveAttachment = true"
        << "Select,|,Save as...,|,Delete selected";
}

void TestMessageMenuLogic::items() {
    QFETCH(QString, setup);
    QFETCH(QString, rows);
    // The setup runs before the menu opens, so the menu is shown with the row's state already in
    // place. An empty setup tests the state init() left.
    if (!setup.isEmpty()) eval(setup);
    open();
    QCOMPARE(eval("shown()").toString(), rows);
}

// The scheme is dropped for mail and phone links only: "tel:+4930123" is copied as "+4930123". The
// web row has "mailto:" in the middle of its address and must come out unchanged, so the scheme
// counts only at the start. Each row expects a different text, so what the previous row left on
// the clipboard cannot pass for a result.
void TestMessageMenuLogic::linkCopiedBare_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("copied");
    QTest::newRow("e-mail") << "mailto:ann@example.org" << "ann@example.org";
    QTest::newRow("phone") << "tel:+4930123" << "+4930123";
    QTest::newRow("web") << "https://example.org/mailto:x" << "https://example.org/mailto:x";
}

void TestMessageMenuLogic::linkCopiedBare() {
    QFETCH(QString, link);
    QFETCH(QString, copied);
    // The link is pasted between single quotes in the expression, so a link in the data must not
    // contain one.
    eval(QStringLiteral("target.linkToCopy = '%1'").arg(link));
    open();
    eval("trigger('copyLinkAction')");
    QCOMPARE(QGuiApplication::clipboard()->text(), copied);
}

void TestMessageMenuLogic::actionsReachTheMessage() {
    eval("target.editEnabled = true; target.saveAsEnabled = true");
    // The order here must match the order of the words expected in heard below. "save" is added by
    // the menu's saveAttachments signal; the other words come from functions of the target.
    const QStringList actions = {"replyMessageAction", "selectMessageAction",
                                 "forwardMessageAction", "favoritesMessageAction",
                                 "copyMessageAction", "editMessageAction", "saveAsAction",
                                 "deleteMessageAction"};
    for (const QString& action : actions) {
        // The menu is shown anew for each action, so every trigger starts from an opened menu with
        // its target set.
        open();
        eval(QStringLiteral("trigger('%1')").arg(action));
    }
    QCOMPARE(eval("heard.join(',')").toString(),
             QStringLiteral("reply,select,forward,favorites,copied,edit,save,delete"));
    // Saving the selection's files waits until all of them can be saved.
    eval("menu.viewHasSelectedMessages = true; menu.selectedMessagesHaveAttachment = true");
    open();
    // itemAt() counts hidden rows too, so index 9 is a place in the menu's full list and moves
    // when a row is added before it. If another action sits there, the expression gives the text
    // 'missing', which converts to true and makes the check fail instead of passing by accident.
    QVERIFY(!eval("menu.itemAt(9).action.objectName === 'saveAsAction' ? menu.itemAt(9).enabled"
                  " : 'missing'")
                 .toBool());
    eval("menu.canSaveSelectedMessageAttachments = true");
    // The menu is still open here, so the row has to follow the property without being shown
    // again.
    QVERIFY(eval("menu.itemAt(9).enabled").toBool());
}

// Opening marks the target through contextMenuVisible and keeps the id given to showMenu();
// closing must undo the mark and let go of the target.
void TestMessageMenuLogic::menuMarksItsMessage() {
    open();
    QVERIFY(eval("target.contextMenuVisible").toBool());
    // String() turns the id into text first, so the comparison does not depend on the type QML
    // holds it in.
    QCOMPARE(eval("String(menu.messageId)").toString(), QStringLiteral("7"));
    eval("menu.close()");
    QTRY_VERIFY(!eval("target.contextMenuVisible").toBool());
    // This is checked without waiting, so targetMessage must already be null by the time the mark
    // on the message is seen to be gone.
    QVERIFY(eval("menu.targetMessage === null").toBool());
}

// The forward button shows a count only when the selection can be forwarded: 2 messages that
// cannot be give "Forward" beside "Delete 2".
void TestMessageMenuLogic::footerCounts_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("forwardable");
    QTest::addColumn<QString>("forward");
    QTest::addColumn<QString>("remove");
    QTest::newRow("three") << 3 << true << "Forward 3" << "Delete 3";
    QTest::newRow("one") << 1 << true << "Forward 1" << "Delete 1";
    QTest::newRow("not forwardable") << 2 << false << "Forward" << "Delete 2";
}

// init() does not reset the footer, so each row sets both of its properties.
void TestMessageMenuLogic::footerCounts() {
    QFETCH(int, count);
    QFETCH(bool, forwardable);
    QFETCH(QString, forward);
    QFETCH(QString, remove);
    eval(QStringLiteral("footer.selectCount = %1; footer.canForwardSelectedMessages = %2")
             .arg(count)
             .arg(forwardable ? "true" : "false"));
    QObject* footer = eval("footer").value<QObject*>();
    auto* forwardButton = footer->findChild<QObject*>(QStringLiteral("selectionForwardButton"));
    auto* deleteButton = footer->findChild<QObject*>(QStringLiteral("selectionDeleteButton"));
    QVERIFY(forwardButton && deleteButton);
    QCOMPARE(forwardButton->property("text").toString(), forward);
    QCOMPARE(forwardButton->property("enabled").toBool(), forwardable);
    QCOMPARE(deleteButton->property("text").toString(), remove);
    // The footer's signals are declared in QML and have no C++ member pointers, hence the text
    // form of SIGNAL. The spies must exist before the clicks, since a spy records only what is
    // emitted after its creation.
    QSignalSpy forwarded(footer, SIGNAL(forward()));
    QSignalSpy deleted(footer, SIGNAL(deleteMessages()));
    QSignalSpy canceled(footer, SIGNAL(cancel()));
    // All three buttons are clicked in every row. A disabled forward button must swallow its
    // click, which is why the count expected for forward is 0 when the selection is not
    // forwardable.
    for (const char* name : {"selectionForwardButton", "selectionDeleteButton", "selectionCancelButton"}) {
        click(footer->findChild<QQuickItem*>(QString::fromLatin1(name)));
    }
    QCOMPARE(forwarded.count(), forwardable ? 1 : 0);
    QCOMPARE(deleted.count(), 1);
    QCOMPARE(canceled.count(), 1);
}

// Without a running core the lists are empty: the placeholder shows and the search has focus.
void TestMessageMenuLogic::pickerWithoutRecipients() {
    // The function wrapper allows local variables and an early return inside one expression. A
    // component that fails to load logs its errors and returns false. The dialog is stored in the
    // window's picker property so that the later expressions can reach it.
    QVERIFY(eval("(function(){ var c = Qt.createComponent("
                 "'qrc:/qml/MainWindow/ChatList/MessageForwardDialog.qml');"
                 " if (c.status !== Component.Ready) { console.warn(c.errorString()); return false }"
                 " picker = c.createObject(footer, { forwardingMessageId: 5 }); picker.open();"
                 " return true })()")
                .toBool());
    QTRY_VERIFY(eval("picker.opened").toBool());
    QCOMPARE(eval("picker.title").toString(), QStringLiteral("Choose recipient..."));
    QVERIFY(eval("picker.forwarding && !picker.forwardingList && !picker.sharingContact").toBool());
    QTRY_VERIFY(eval("picker.searchField.activeFocus").toBool());
    QCOMPARE(eval("picker.listView.count").toInt(), 0);
    // The kind of value decides the mode: the single id 5 means forwarding without a list, [3, 4]
    // means forwarding a list, and an empty array means no forwarding at all.
    eval("picker.forwardingMessageId = [3, 4]");
    QVERIFY(eval("picker.forwarding && picker.forwardingList").toBool());
    eval("picker.forwardingMessageId = []");
    QVERIFY(!eval("picker.forwarding").toBool());
    // The dialog was created by hand with the footer as parent, so it is destroyed here instead of
    // staying until the window goes.
    eval("picker.close(); picker.destroy()");
}

int main(int argc, char** argv) {
    return qmltest::main(argc, argv, [] { return std::make_unique<TestMessageMenuLogic>(); },
                         [] { return std::make_unique<TestMessageMenuLogic>(); });
}

#include "tst_messagemenulogic.moc"
