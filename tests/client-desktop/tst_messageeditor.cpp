/*
 * Loads one QML window holding the editor footer and two dialogs, and runs the tests against that
 * same window by sending key and mouse events and evaluating QML expressions inside it. A fake
 * presenter in the window appends what the editor asks of it to arrays, which the tests read back
 * and compare. initTestCase() builds the client, the QML types, the harness and the window in that
 * order, and init() brings the shared state back to an empty editor before each test row.
 * setText() is the usual start of a test: it fills the editor, puts the caret at the end and
 * empties the recorders, so a check sees only what came after it.
 */
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QtTest>

#include "clientfeatures.h"
#include "clientfixture.h"
#include "textentitiesdescription.h"
#include "design.h"
#include "qmlharness.h"
#include "registry.h"
#include "ui/uiservice_qml.h"

// The message editor and its footer offscreen, with the program's composition root for the
// share helper, driven by keys: what Return, its modified forms and Up do, the keys handed to
// the suggestions, the limit that turns a text into a file, reply and edit headers, the menu's
// "Delete", cutting into a mention, draft saves, formatting, the caret once a right-to-left
// text is sent, pasting a copy that holds HTML alone or one (or the X selection) against a
// mention, the microphone, the link editor and the long-text file name. The chat presenter is a
// recorder of the calls the editor makes.

namespace {

// The recorders are replaced by a concatenated array on each call, and a new entry is wrapped in
// brackets so that concat() adds it as one element. A call is flattened to text such as
// "send|hi|0", where the last part is the reply or edit id and 0 stands for none. Entities and
// callback data are left out of these strings, so tests of formatting must read the editor itself.
// Setting event.accepted in onKeysPressed tells the footer that the key has been used up.
const QByteArray kWindow = R"(
import QtQuick 2.12
import QtQuick.Window 2.12
import "qrc:/qml/MainWindow/ChatList"

Window {
    id: window
    width: 600
    height: 400
    visible: true
    property alias footer: footer
    property alias editor: footer.messageEditor
    property alias linkEditor: linkEditor
    property alias largeText: largeText
    property var calls: []
    property var drafts: []
    property int lastMessageJumps: 0
    property int editLastRequests: 0
    property int largeTextRequests: 0
    property var passedKeys: []

    function reset() {
        calls = []
        drafts = []
        lastMessageJumps = 0
        editLastRequests = 0
        largeTextRequests = 0
        passedKeys = []
    }

    QtObject {
        id: presenter
        property int voiceRecordState: 0
        property int chatType: 0
        property bool joined: true
        function setDraft(draft) {
            window.drafts = window.drafts.concat([draft])
        }
        function sendTextMessage(text, entities, callbackData, replyId) {
            window.calls = window.calls.concat(["send|" + text + "|" + replyId])
        }
        function editTextMessage(text, entities, editId) {
            window.calls = window.calls.concat(["edit|" + text + "|" + editId])
        }
        function startVoiceRecord() { window.calls = window.calls.concat(["start"]) }
        function finishVoiceRecord() { window.calls = window.calls.concat(["finish"]) }
        function cancelVoiceRecord() { window.calls = window.calls.concat(["cancel"]) }
    }

    MessageEditorFooter {
        id: footer
        width: parent.width
        anchors.bottom: parent.bottom
        chatPresenter: presenter
        onGoToLastMessage: window.lastMessageJumps++
        onTryEditLastMessage: window.editLastRequests++
        onSendLargeTextAsFileDialog: window.largeTextRequests++
        onKeysPressed: {
            window.passedKeys = window.passedKeys.concat([event.key])
            event.accepted = true
        }
    }

    LinkEditorDialog { id: linkEditor }
    SendLargeTextAsFileDialog { id: largeText }
}
)";
}  // namespace

// Qt Test runs the private slots in the order they are declared, and a slot ending in _data
// supplies the rows for the slot of the same name. The window, the editor and the clipboard
// outlive a single test, so a test that changes something init() does not reset passes that change
// on to the tests after it.
class TestMessageEditor : public servicetest::ClientFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    // Qt Test calls this before each row of a data-driven test as well as before each plain test,
    // so the rows of one table cannot see each other's text or recorded calls.
    void init();

    void returnAndUp_data();
    void returnAndUp();
    void suggestionKeysArePassedOn();
    void tooLongTextAsksForAFile();
    void emptiedEditorCaretAtTheStart_data();
    void pasteTakesTheTextOfHtml_data();
    void pasteTakesTheTextOfHtml();
    void pasteAgainstAMention_data();
    void pasteAgainstAMention();
    void pasteStopsAtTheLimit_data();
    void pasteStopsAtTheLimit();
    void draftLoadsUpToTheLimit_data();
    void draftLoadsUpToTheLimit();
    void emptiedEditorCaretAtTheStart();
    void caretFollowsTheAttachButton();
    void editAndReplyHeaders();
    void menuDeleteRemovesOnlyTheSelection();
    void cutOrDeleteIntoAMention_data();
    void cutOrDeleteIntoAMention();
    void draftSavedOncePerEvent();
    void boldNeedsASelection();
    void undoLeavesTheCaretInPlace_data();
    void undoLeavesTheCaretInPlace();
    void microphoneInPlaceOfSend();
    void linkEditorFocusAndAcceptance();
    void largeTextFileName();
    void workspaceCompiles();
    void callButtonShowsTabFocus();

private:
    // Evaluates a QML expression with the window's root object as its scope, which is why the
    // tests can name window, footer, editor, linkEditor and presenter directly. The result comes
    // back as a QVariant, and an undefined result converts to an empty string or 0 rather than
    // failing by itself.
    QVariant eval(const QString& expression) {
        return harness_->evaluate(root_.get(), expression);
    }
    QStringList calls() { return eval(QStringLiteral("window.calls")).toStringList(); }
    // Leaves the editor focused, the caret behind the last character, nothing selected and the
    // recorders empty. An earlier reply or edit is not this helper's concern: tests that need one
    // call setReplyDraft or setEditDraft themselves.
    void setText(const QString& text) {
        eval(QStringLiteral("editor.setTextDraft(%1, '')").arg(quoted(text)));
        QCoreApplication::processEvents();
        eval(QStringLiteral("editor.textArea.forceActiveFocus();"
                            " editor.textArea.cursorPosition = editor.textArea.length"));
        // Draft saves reach the presenter from the event loop, after the change that caused them.
        // They have to be delivered before window.reset(), or the save caused by this very setup
        // would be counted as one made by the test.
        QCoreApplication::processEvents();
        eval(QStringLiteral("window.reset()"));
    }
    // Makes a JavaScript string literal in single quotes, for pasting into an expression given to
    // eval(). Entities in JSON go through it as well, since their double quotes need no escaping
    // here.
    static QString quoted(const QString& text) {
        QString escaped = text;
        // Backslashes must be doubled first. For a'b the later step yields a\'b; were backslashes
        // doubled after it, the result would be a\\'b, whose quote closes the literal early and
        // breaks the expression.
        escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
            .replace(QLatin1Char('\''), QStringLiteral("\\'"))
            .replace(QLatin1Char('\n'), QStringLiteral("\\n"));
        return QLatin1Char('\'') + escaped + QLatin1Char('\'');
    }

    // design_ and features_ are handed to the QML types by address, so they are held by value here
    // and live as long as the test object, longer than the window and the harness that
    // cleanupTestCase() destroys.
    Design design_;
    ClientFeatures features_;
    std::unique_ptr<qmltest::Harness> harness_;
    // Owns the window. It is declared after harness_ so that, even without cleanupTestCase(), it
    // is destroyed before the harness whose engine runs its bindings.
    std::unique_ptr<QObject> root_;
    // A borrowed pointer to the same object as root_, typed for the calls that send keys and
    // clicks. It dangles once root_ is reset and must not be used after that.
    QQuickWindow* window_ = nullptr;
};

// A failed check here makes Qt Test skip the test functions, so they may rely on the window
// without checking root_ or window_ again.
void TestMessageEditor::initTestCase() {
    makeClient();
    QVERIFY(client_->initialize());
    // The types have to be registered before harness_->create() loads kWindow, because the QML
    // imported there is resolved at that moment. The client must already be initialized, as its
    // properties are passed in here.
    UiService_QML::initTypes(&design_, &features_, client_->properties(), nullptr);
    harness_ = std::make_unique<qmltest::Harness>();
    harness_->serveIcons(&design_);
    root_ = harness_->create(kWindow);
    window_ = qobject_cast<QQuickWindow*>(root_.get());
    QVERIFY(window_);
    // Key events go to the item with active focus, and an item has that only in an active window.
    // Without activation forceActiveFocus() would not be enough, and the focus checks of the link
    // editor could not pass.
    QVERIFY(qmltest::activate(window_));
}

// Takes things down in the reverse order of their use: the QML objects, the engine they run on,
// then the registry and the client that the QML could still have called.
void TestMessageEditor::cleanupTestCase() {
    root_.reset();
    harness_.reset();
    Registry::unregisterAll();
    stopClient();
}

void TestMessageEditor::init() {
    // A failed check returns from its test at once and skips any tidying at the end. The recording
    // state and the suggestion mode are therefore reset here, before the next test, and not left
    // to the test that set them.
    eval(QStringLiteral("presenter.voiceRecordState = 0; footer.bypassNavigationKeys = false"));
    // clear() comes before setText() because the latter only loads a draft; the test before may
    // have left a reply or an edit open, and its header and id have to go too.
    eval(QStringLiteral("editor.clear()"));
    setText(QString());
}

void TestMessageEditor::returnAndUp_data() {
    // Keys and modifiers travel as plain int columns and are cast back to Qt's types in the test,
    // which spares the table any metatype declarations.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("textAfter");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<int>("editLastRequests");

    const int none = Qt::NoModifier;
    QTest::newRow("Return sends") << "hi" << int(Qt::Key_Return) << none << QString()
                                  << QStringList{QStringLiteral("send|hi|0")} << 0;
    QTest::newRow("Enter sends") << "hi" << int(Qt::Key_Enter) << none << QString()
                                 << QStringList{QStringLiteral("send|hi|0")} << 0;
    QTest::newRow("Shift+Return breaks the line")
        << "hi" << int(Qt::Key_Return) << int(Qt::ShiftModifier) << "hi\n" << QStringList() << 0;
    QTest::newRow("Ctrl+Return breaks the line")
        << "hi" << int(Qt::Key_Return) << int(Qt::ControlModifier) << "hi\n" << QStringList() << 0;
    // The service drops the empty text; the path runs all the same.
    QTest::newRow("Return in an empty editor") << QString() << int(Qt::Key_Return) << none
                                               << QString() << QStringList{QStringLiteral("send||0")}
                                               << 0;
    // This row and the next draw the line for Up: with no text it asks to edit the last message,
    // with "hi" it stays an ordinary cursor key and no request is made.
    QTest::newRow("Up in an empty editor edits the last message")
        << QString() << int(Qt::Key_Up) << none << QString() << QStringList() << 1;
    QTest::newRow("Up in a text moves the cursor")
        << "hi" << int(Qt::Key_Up) << none << "hi" << QStringList() << 0;
}

void TestMessageEditor::returnAndUp() {
    QFETCH(QString, text);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, textAfter);
    QFETCH(QStringList, calls);
    QFETCH(int, editLastRequests);
    setText(text);
    QTest::keyClick(window_, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCoreApplication::processEvents();
    QCOMPARE(eval(QStringLiteral("editor.text")).toString(), textAfter);
    // this-> is needed because QFETCH has declared a local variable named calls, which hides the
    // method.
    QCOMPARE(this->calls(), calls);
    // The view has to jump to the newest message once for each text sent and not for a line break
    // or Up. Since the rows expect either one call or none, the number of calls is also the
    // expected number of jumps.
    QCOMPARE(eval(QStringLiteral("window.lastMessageJumps")).toInt(), calls.size());
    QCOMPARE(eval(QStringLiteral("window.editLastRequests")).toInt(), editLastRequests);
}

void TestMessageEditor::suggestionKeysArePassedOn() {
    setText(QStringLiteral("@bo"));
    // This flag is what turns Down, Up and Return from editor keys into keys for the suggestion
    // list. Without it, Return would send "@bo" as returnAndUp() shows for "hi".
    eval(QStringLiteral("footer.bypassNavigationKeys = true"));
    for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Up, Qt::Key_Return}) {
        QTest::keyClick(window_, key);
    }
    // The keypad's Enter picks the suggestion as Return does, and sends nothing.
    QTest::keyClick(window_, Qt::Key_Enter, Qt::KeypadModifier);
    // Comparing the whole list checks the order too, and that no key is passed on twice, once by
    // the editor and again by the footer.
    QCOMPARE(eval(QStringLiteral("window.passedKeys")).toList(),
             (QVariantList{int(Qt::Key_Down), int(Qt::Key_Up), int(Qt::Key_Return),
                           int(Qt::Key_Enter)}));
    QCOMPARE(calls(), QStringList());
    QCOMPARE(eval(QStringLiteral("editor.text")).toString(), QStringLiteral("@bo"));
    // Shift+Return still breaks the line.
    QTest::keyClick(window_, Qt::Key_Return, Qt::ShiftModifier);
    QCOMPARE(eval(QStringLiteral("editor.text")).toString(), QStringLiteral("@bo\n"));
}

void TestMessageEditor::tooLongTextAsksForAFile() {
    // One character above what a single message may hold. The editor itself accepts up to 8192, as
    // the paste tests show, so a text of 4097 to 8192 characters can be written and only Return
    // finds it too long.
    setText(QString(4097, QLatin1Char('x')));
    QTest::keyClick(window_, Qt::Key_Return);
    QCOMPARE(eval(QStringLiteral("window.largeTextRequests")).toInt(), 1);
    QCOMPARE(calls(), QStringList());
    // The text must survive the request: the dialog has merely been asked for, and the user may
    // still turn it down and shorten the text.
    QCOMPARE(eval(QStringLiteral("editor.text.length")).toInt(), 4097);

    // Exactly at the limit the text is sent. setText() has also set the request counter back to 0,
    // so the check below counts this second Return alone.
    setText(QString(4096, QLatin1Char('x')));
    QTest::keyClick(window_, Qt::Key_Return);
    QCOMPARE(eval(QStringLiteral("window.largeTextRequests")).toInt(), 0);
    QCOMPARE(calls().size(), 1);
    QCOMPARE(eval(QStringLiteral("editor.text")).toString(), QString());
}

void TestMessageEditor::emptiedEditorCaretAtTheStart_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("left to right") << QStringLiteral("hello");
    QTest::newRow("right to left") << QStringLiteral("\u05E9\u05DC\u05D5\u05DD");
}

// Once a text is sent, the caret drawn stands where the placeholder starts, whichever way the
// text ran.
void TestMessageEditor::emptiedEditorCaretAtTheStart() {
    QFETCH(QString, text);
    // Measured while the editor is empty and its caret stands at the start. The position is not a
    // fixed number, since it depends on the paddings and on the buttons beside the text.
    const qreal start = eval(QStringLiteral("editor.textArea.cursorRectangle.x")).toReal();
    for (const QChar c : text) {
        // Each letter is sent as a key event with its own text and no key code, because keyClick()
        // takes a char and cannot express the Hebrew letters. Typing, unlike loading a draft, also
        // takes the caret along the way a user's input does.
        QTest::sendKeyEvent(QTest::KeyAction::Click, window_, Qt::Key_unknown, QString(c),
                            Qt::NoModifier);
    }
    QCOMPARE(eval(QStringLiteral("editor.text")).toString(), text);
    QTest::keyClick(window_, Qt::Key_Return);
    QCoreApplication::processEvents();
    QCOMPARE(calls().size(), 1);
    QCOMPARE(eval(QStringLiteral("editor.text")).toString(), QString());
    // Two positions are compared: cursorRectangle is where the text area puts the caret, while the
    // child item found below is the caret drawn on the screen. The first may be right while the
    // second still stands where the right-to-left text left it.
    QCOMPARE(eval(QStringLiteral("editor.textArea.cursorRectangle.x")).toReal(), start);
    QCOMPARE(eval(QStringLiteral("(function(){ var c = editor.textArea.children;"
                                 " for (var i = 0; i < c.length; ++i)"
                                 " if (c[i].textItem !== undefined) return c[i].x })()"))
                 .toReal(),
             start);
}

// A chat allows attachments only once it has loaded; the caret drawn before then moves with the
// text's start when the attach button takes its room.
void TestMessageEditor::caretFollowsTheAttachButton() {
    // The drawn caret has no object name to look for, so it is recognized among the text area's
    // children by its textItem property.
    const QString caretX = QStringLiteral(
        "(function(){ var c = editor.textArea.children;"
        " for (var i = 0; i < c.length; ++i)"
        " if (c[i].textItem !== undefined) return c[i].x })()");
    eval(QStringLiteral("editor.enableAttach = false"));
    setText(QString());
    const qreal narrow = eval(QStringLiteral("editor.textArea.cursorRectangle.x")).toReal();
    QCOMPARE(eval(caretX).toReal(), narrow);
    // The caret is not moved between the two measurements, so a drawn caret that followed only
    // changes of the cursor position would stay at the narrow place and fail the last check.
    // init() does not restore enableAttach; it stays true for the tests after this one.
    eval(QStringLiteral("editor.enableAttach = true"));
    QCoreApplication::processEvents();
    const qreal wide = eval(QStringLiteral("editor.textArea.cursorRectangle.x")).toReal();
    QVERIFY2(wide > narrow, qPrintable(QStringLiteral("%1 %2").arg(wide).arg(narrow)));
    QCOMPARE(eval(caretX).toReal(), wide);
}

void TestMessageEditor::pasteTakesTheTextOfHtml_data() {
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QString>("pasted");
    // The entity &amp; and the tags check that the HTML is really converted: merely cutting out
    // the tags would leave "&amp;" in the text. The link's address is expected to vanish and its
    // label to stay.
    const QString page = QStringLiteral(
        "<meta charset=\"utf-8\"><b>Bold</b> and <a href=\"https://example.org\">a link</a>"
        " &amp; <i>more</i>");
    QTest::newRow("HTML alone") << page << QString() << QStringLiteral("Bold and a link & more");
    // The picture leaves nothing behind, not even the placeholder character a rich text document
    // keeps for an image. The two spaces in the expected text are the ones that stood on either
    // side of it.
    QTest::newRow("HTML with a picture")
        << QStringLiteral("<p>see <img src=\"https://example.org/a.png\"> here</p>") << QString()
        << QStringLiteral("see  here");
    QTest::newRow("plain text beside it") << page << QStringLiteral("the plain one")
                                          << QStringLiteral("the plain one");
}

// A copy from a browser may offer HTML alone: its text is pasted as plain text, at the cursor
// and in place of the selection.
void TestMessageEditor::pasteTakesTheTextOfHtml() {
    QFETCH(QString, html);
    QFETCH(QString, plain);
    QFETCH(QString, pasted);
    auto* data = new QMimeData;
    data->setHtml(html);
    // A null string means that no plain text is offered at all, which differs from offering an
    // empty one: setText() would add a text/plain format, and the editor would no longer face HTML
    // alone.
    if (!plain.isNull()) data->setText(plain);
    // The clipboard takes ownership of the data, so it is not deleted here and must not be touched
    // afterwards.
    QGuiApplication::clipboard()->setMimeData(data);
    setText(QStringLiteral("[old]"));
    // Selects "old" between the brackets. The brackets must still surround the pasted text, which
    // shows that exactly the selection was replaced, and the caret is expected after it: the
    // length of the text plus 1 for the opening bracket.
    eval(QStringLiteral("editor.textArea.select(1, 4)"));
    QTest::keySequence(window_, QKeySequence::Paste);
    QCOMPARE(eval(QStringLiteral("editor.text")).toString(), QStringLiteral("[%1]").arg(pasted));
    QCOMPARE(eval(QStringLiteral("editor.textArea.cursorPosition")).toInt(), pasted.size() + 1);
    // The menu's paste does the same.
    setText(QString());
    eval(QStringLiteral("editor.openContextMenu(10, 10)"));
    QObject* menu = root_->findChild<QObject*>(QStringLiteral("editorContextMenu"));
    QVERIFY(menu);
    QTRY_VERIFY(menu->property("opened").toBool());
    QObject* paste = root_->findChild<QObject*>(QStringLiteral("pasteAction"));
    QVERIFY(paste);
    // The action has to be enabled for HTML alone too. A menu that looked only for plain text on
    // the clipboard would leave it greyed out, although the shortcut works.
    QVERIFY(paste->property("enabled").toBool());
    QMetaObject::invokeMethod(paste, "trigger");
    QCOMPARE(eval(QStringLiteral("editor.text")).toString(), pasted);
    QMetaObject::invokeMethod(menu, "close");
    // Waits until the menu is gone, since it closes over several events. An open menu would hold
    // the focus and take the keys of the next row.
    QTRY_VERIFY(!menu->property("visible").toBool());
    QGuiApplication::clipboard()->clear();
}

void TestMessageEditor::pasteAgainstAMention_data() {
    QTest::addColumn<bool>("middleClick");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("entities");
    for (const bool middleClick : {false, true}) {
        const char* by = middleClick ? ", the X selection by a middle click" : "";
        // In "@Ann" the mention covers positions 0 to 4. Pasting at 4 touches its end and pasting
        // at 2 splits it, and both lose it; at 5 the space at position 4 lies between, so the
        // mention keeps its range.
        QTest::addRow("against its end%s", by)
            << middleClick << "@Ann" << 4 << "@Annzz" << QString();
        QTest::addRow("inside it%s", by) << middleClick << "@Ann" << 2 << "@Azznn" << QString();
        QTest::addRow("after its space%s", by) << middleClick << "@Ann " << 5 << "@Ann zz"
                                               << "Mention:0-4";
    }
}

// Pasted text meets a mention as typed text does: the mention turns into plain text. Kept, its
// range would take the pasted letters, and the receivers, who write the member's name over that
// range, would never see them.
void TestMessageEditor::pasteAgainstAMention() {
    QFETCH(bool, middleClick);
    QFETCH(QString, text);
    QFETCH(int, cursor);
    QFETCH(QString, pasted);
    QFETCH(QString, entities);
    // A selection that middle click pastes exists only on some platforms. Qt's clipboard ignores
    // that mode elsewhere, so the row is skipped instead of failing.
    if (middleClick && !QGuiApplication::clipboard()->supportsSelection()) {
        QSKIP("The platform has no selection to paste (tst_messageeditor_xcb pastes it)");
    }
    QGuiApplication::clipboard()->setText(
        QStringLiteral("zz"), middleClick ? QClipboard::Selection : QClipboard::Clipboard);
    const QByteArray mention =
        TextEntity::listToJson({TextEntity::createContactMention(0, 4, 42)}, TextEntity::Compact);
    eval(QStringLiteral("editor.setTextDraft(%1, %2)")
             .arg(quoted(text), quoted(QString::fromUtf8(mention))));
    QCoreApplication::processEvents();
    eval(QStringLiteral("editor.textArea.forceActiveFocus(); editor.textArea.cursorPosition = %1")
             .arg(cursor));
    if (middleClick) {
        // At the caret's place, the caret itself elsewhere.
        const QRectF caret =
            eval(QStringLiteral("editor.textArea.positionToRectangle(%1)").arg(cursor)).toRectF();
        // With the caret moved to 0, a paste that went to the old caret instead of the clicked
        // place would give "zz@Ann" and be caught.
        eval(QStringLiteral("editor.textArea.cursorPosition = 0"));
        // mouseClick() expects coordinates of the window, and mapToItem(null, ...) converts from
        // the text area to those. The left edge and the middle height of the caret's rectangle hit
        // the gap between two letters.
        const QPointF at = eval(QStringLiteral("editor.textArea.mapToItem(null, %1, %2)")
                                    .arg(caret.x())
                                    .arg(caret.center().y()))
                               .toPointF();
        QTest::mouseClick(window_, Qt::MiddleButton, Qt::NoModifier, at.toPoint());
    } else {
        QTest::keySequence(window_, QKeySequence::Paste);
    }
    QCOMPARE(eval(QStringLiteral("editor.text")).toString(), pasted);
    QCOMPARE(eval(QStringLiteral("editor.textArea.cursorPosition")).toInt(), cursor + 2);
    // textEntitiesData is not kept up to date with each edit; it has to be brought in line with
    // the document first. The checks of entities in these tests therefore all make this call
    // before reading it.
    eval(QStringLiteral("editor.syncTextEntities()"));
    QCOMPARE(describeTextEntities(eval(QStringLiteral("editor.textEntitiesData")).toByteArray()),
             entities);
    QGuiApplication::clipboard()->clear(middleClick ? QClipboard::Selection
                                                    : QClipboard::Clipboard);
}

void TestMessageEditor::pasteStopsAtTheLimit_data() {
    QTest::addColumn<QString>("before");
    // The end of a selection from 0, or -1 to put the caret behind the text with nothing selected.
    QTest::addColumn<int>("selectionEnd");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("after");
    const QString a = QStringLiteral("a");
    const QString b = QStringLiteral("b");
    QTest::newRow("megabytes into an empty editor")
        << QString() << 0 << b.repeated(3000000) << b.repeated(8192);
    // 8000 characters leave room for 192 up to the limit of 8192, so 192 of the 500 pasted ones
    // arrive.
    QTest::newRow("after a text") << a.repeated(8000) << -1 << b.repeated(500)
                                  << a.repeated(8000) + b.repeated(192);
    // The selected characters count as free room: 8100 less 100 leaves 8000, and again 192 fit. A
    // limit worked out from the length before the replacement would let in only 92.
    QTest::newRow("over a selection")
        << a.repeated(8100) << 100 << b.repeated(500) << b.repeated(192) + a.repeated(8000);
    // The emoji takes two UTF-16 units and only one is free. Half of it would be an invalid
    // character, so nothing is pasted and the text stays one unit below the limit.
    QTest::newRow("no half of a pair")
        << a.repeated(8191) << -1 << QStringLiteral("\U0001F600") << a.repeated(8191);
}

// A paste takes what fits under the editor's limit: megabytes pasted at once would hold the
// window for many seconds and take gigabytes.
void TestMessageEditor::pasteStopsAtTheLimit() {
    QFETCH(QString, before);
    QFETCH(int, selectionEnd);
    QFETCH(QString, pasted);
    QFETCH(QString, after);
    QGuiApplication::clipboard()->setText(pasted);
    setText(before);
    eval(QStringLiteral("editor.textArea.forceActiveFocus()"));
    if (selectionEnd >= 0) {
        eval(QStringLiteral("editor.textArea.select(0, %1)").arg(selectionEnd));
    } else {
        eval(QStringLiteral("editor.textArea.cursorPosition = editor.text.length"));
    }
    QTest::keySequence(window_, QKeySequence::Paste);
    const QString text = eval(QStringLiteral("editor.text")).toString();
    // The lengths are compared first so that a failure shows two numbers. The texts are then
    // compared without QCOMPARE, which would try to print thousands of equal letters.
    QCOMPARE(text.size(), after.size());
    QVERIFY(text == after);
    QGuiApplication::clipboard()->clear();
}

void TestMessageEditor::draftLoadsUpToTheLimit_data() {
    QTest::addColumn<QString>("draft");
    QTest::addColumn<QString>("loaded");
    // The draft column holds JavaScript expressions, not texts, and is not passed through
    // quoted(). The engine builds the megabytes itself, and the expression handed over stays
    // short.
    QTest::newRow("megabytes") << "'b'.repeat(3000000)" << QString(8192, QLatin1Char('b'));
    QTest::newRow("no half of a pair")
        << "'a'.repeat(8191) + '\\uD83D\\uDE00'" << QString(8191, QLatin1Char('a'));
    QTest::newRow("within the limit") << "'a'.repeat(8192)" << QString(8192, QLatin1Char('a'));
}

// A draft stored before the editor's limit, or by an older version, of megabytes.
void TestMessageEditor::draftLoadsUpToTheLimit() {
    QFETCH(QString, draft);
    QFETCH(QString, loaded);
    eval(QStringLiteral("editor.setTextDraft(%1, '')").arg(draft));
    const QString text = eval(QStringLiteral("editor.text")).toString();
    QCOMPARE(text.size(), loaded.size());
    QVERIFY(text == loaded);
    // Drafts with a reply take another way into the editor, so the same limit is checked there as
    // well. The header's text and the id 7 play no part in the length.
    eval(QStringLiteral("editor.setReplyDraft(%1, '', null, 'quoted', 7)").arg(draft));
    QCOMPARE(eval(QStringLiteral("editor.text.length")).toInt(), loaded.size());
}

void TestMessageEditor::editAndReplyHeaders() {
    // An edit: "Edit" over the preview, Return edits, then everything is cleared.
    eval(QStringLiteral("editor.setEditDraft('old text', '', 'old preview', 42)"));
    QCOMPARE(eval(QStringLiteral("footer.editorHeader.visible")).toBool(), true);
    QCOMPARE(eval(QStringLiteral("footer.editorHeader.title")).toString(), QStringLiteral("Edit"));
    QCOMPARE(eval(QStringLiteral("footer.editorHeader.text")).toString(),
             QStringLiteral("old preview"));
    // Loading the draft may itself be recorded, so the recorders are emptied here. setEditDraft is
    // used without setText(), which is why the focus has to be set by hand.
    eval(QStringLiteral("window.reset(); editor.textArea.forceActiveFocus()"));
    QTest::keyClick(window_, Qt::Key_Return);
    QCOMPARE(calls(), QStringList{QStringLiteral("edit|old text|42")});
    QCOMPARE(eval(QStringLiteral("editor.text")).toString(), QString());
    QCOMPARE(eval(QStringLiteral("footer.editorHeader.visible")).toBool(), false);
    // String() converts the id inside QML, so the comparison does not depend on the C++ type in
    // which the id would otherwise arrive. 0 means that no message is being edited, and the next
    // Return would send a new one.
    QCOMPARE(eval(QStringLiteral("String(editor.editMessageId)")).toString(), QStringLiteral("0"));
    // The attach button is off while editing.
    auto* attach = root_->findChild<QQuickItem*>(QStringLiteral("attachButton"));
    // Checked first while no edit is open. Without this, a button that was disabled for some other
    // reason would satisfy the check after setEditDraft.
    QVERIFY(attach && attach->isEnabled());
    eval(QStringLiteral("editor.setEditDraft('old text', '', 'old preview', 42)"));
    QVERIFY(!attach->isEnabled());

    // Closing an edit's header empties the editor; closing a reply's keeps the text.
    eval(QStringLiteral("editor.clearHeader()"));
    QCOMPARE(eval(QStringLiteral("editor.text")).toString(), QString());
    eval(QStringLiteral("editor.setReplyDraft('my answer', '', null, 'the question', 7)"));
    QCOMPARE(eval(QStringLiteral("footer.editorHeader.visible")).toBool(), true);
    QCOMPARE(eval(QStringLiteral("footer.editorHeader.text")).toString(),
             QStringLiteral("the question"));
    eval(QStringLiteral("window.reset(); editor.textArea.forceActiveFocus()"));
    QTest::keyClick(window_, Qt::Key_Return);
    QCOMPARE(calls(), QStringList{QStringLiteral("send|my answer|7")});
    eval(QStringLiteral("editor.setReplyDraft('my answer', '', null, 'the question', 7)"));
    eval(QStringLiteral("editor.clearHeader()"));
    QCOMPARE(eval(QStringLiteral("editor.text")).toString(), QStringLiteral("my answer"));
    QCOMPARE(eval(QStringLiteral("footer.editorHeader.visible")).toBool(), false);
    QCOMPARE(eval(QStringLiteral("String(editor.replyMessageId)")).toString(), QStringLiteral("0"));
}

// "Delete" takes the selection only, as an edit that undo brings back, and keeps the reply.
void TestMessageEditor::menuDeleteRemovesOnlyTheSelection() {
    eval(QStringLiteral("editor.setReplyDraft('hello world', '', null, 'the question', 7)"));
    QCoreApplication::processEvents();
    // Takes "hello " with its space, so "world" is what must remain.
    eval(QStringLiteral("editor.textArea.select(0, 6)"));
    eval(QStringLiteral("editor.openContextMenu(10, 10)"));
    QObject* menu = root_->findChild<QObject*>(QStringLiteral("editorContextMenu"));
    QVERIFY(menu);
    QTRY_VERIFY(menu->property("opened").toBool());
    QObject* remove = root_->findChild<QObject*>(QStringLiteral("deleteAction"));
    QVERIFY(remove);
    QVERIFY(remove->property("enabled").toBool());
    QMetaObject::invokeMethod(remove, "trigger");
    QCOMPARE(eval(QStringLiteral("editor.text")).toString(), QStringLiteral("world"));
    QCOMPARE(eval(QStringLiteral("footer.editorHeader.visible")).toBool(), true);
    QCOMPARE(eval(QStringLiteral("String(editor.replyMessageId)")).toString(), QStringLiteral("7"));
    // Undo has to be available right after the deletion. Replacing the whole text through the text
    // property would leave the same "world" but lose the undo history.
    QVERIFY(eval(QStringLiteral("editor.textArea.canUndo")).toBool());
    eval(QStringLiteral("editor.textArea.undo()"));
    QCOMPARE(eval(QStringLiteral("editor.text")).toString(), QStringLiteral("hello world"));
    QMetaObject::invokeMethod(menu, "close");
}

void TestMessageEditor::cutOrDeleteIntoAMention_data() {
    // Either a shortcut or the object name of a menu action. The test compares it with the two
    // shortcuts and looks up anything else in the open menu.
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<QString>("left");
    QTest::addColumn<QString>("entities");
    // In "@Ann hi" positions 2 to 4 are "nn", 4 to 5 is the space and 5 to 7 is "hi". The first
    // two touch the mention or its boundary and end it; the last leaves the space in place, so the
    // mention stays.
    QTest::newRow("Ctrl+X, the name's end") << "Ctrl+X" << 2 << 4 << "@A hi" << QString();
    QTest::newRow("Shift+Delete, the name's end")
        << "Shift+Delete" << 2 << 4 << "@A hi" << QString();
    QTest::newRow("menu Cut, the name's end") << "cutAction" << 2 << 4 << "@A hi" << QString();
    QTest::newRow("menu Delete, the name's end")
        << "deleteAction" << 2 << 4 << "@A hi" << QString();
    QTest::newRow("Ctrl+X, the space after it") << "Ctrl+X" << 4 << 5 << "@Annhi" << QString();
    QTest::newRow("menu Delete, the space after it")
        << "deleteAction" << 4 << 5 << "@Annhi" << QString();
    QTest::newRow("Ctrl+X, the word after it")
        << "Ctrl+X" << 5 << 7 << "@Ann " << QStringLiteral("Mention:0-4");
}

// Cutting or deleting a part of a mention, or what parts it from the next word, ends the
// mention as Backspace does. Kept, the receivers would write the member's whole name over what
// is left and read another text than the one sent.
void TestMessageEditor::cutOrDeleteIntoAMention() {
    QFETCH(QString, how);
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(QString, left);
    QFETCH(QString, entities);
    const QByteArray mention =
        TextEntity::listToJson({TextEntity::createContactMention(0, 4, 42)}, TextEntity::Compact);
    eval(QStringLiteral("editor.setTextDraft('@Ann hi', %1)")
             .arg(quoted(QString::fromUtf8(mention))));
    QCoreApplication::processEvents();
    eval(QStringLiteral("editor.textArea.forceActiveFocus(); editor.textArea.select(%1, %2)")
             .arg(start)
             .arg(end));
    // Starts from an empty clipboard, so the text found there later can only come from the cut and
    // not from an earlier row.
    QGuiApplication::clipboard()->clear();
    if (how == QLatin1String("Ctrl+X")) {
        QTest::keyClick(window_, Qt::Key_X, Qt::ControlModifier);
    } else if (how == QLatin1String("Shift+Delete")) {
        QTest::keyClick(window_, Qt::Key_Delete, Qt::ShiftModifier);
    } else {
        eval(QStringLiteral("editor.openContextMenu(10, 10)"));
        QObject* menu = root_->findChild<QObject*>(QStringLiteral("editorContextMenu"));
        QVERIFY(menu);
        QTRY_VERIFY(menu->property("opened").toBool());
        QObject* action = root_->findChild<QObject*>(how);
        QVERIFY(action);
        QVERIFY(action->property("enabled").toBool());
        QMetaObject::invokeMethod(action, "trigger");
        QMetaObject::invokeMethod(menu, "close");
        QTRY_VERIFY(!menu->property("visible").toBool());
    }
    QCOMPARE(eval(QStringLiteral("editor.text")).toString(), left);
    // The caret belongs where the removed part began. Ending the mention changes the formatting
    // around it, and that step must not move the caret.
    QCOMPARE(eval(QStringLiteral("editor.textArea.cursorPosition")).toInt(), start);
    // Delete is left out because it removes text without copying it. The ways that cut must put
    // exactly the removed characters on the clipboard, for example "nn" for 2 to 4.
    if (how != QLatin1String("deleteAction")) {
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QStringLiteral("@Ann hi").mid(start, end - start));
    }
    eval(QStringLiteral("editor.syncTextEntities()"));
    QCOMPARE(describeTextEntities(eval(QStringLiteral("editor.textEntitiesData")).toByteArray()),
             entities);
    // One step back brings the mention again.
    eval(QStringLiteral("editor.textArea.undo()"));
    QCOMPARE(eval(QStringLiteral("editor.text")).toString(), QStringLiteral("@Ann hi"));
    eval(QStringLiteral("editor.syncTextEntities()"));
    QCOMPARE(describeTextEntities(eval(QStringLiteral("editor.textEntitiesData")).toByteArray()),
             QStringLiteral("Mention:0-4"));
    QGuiApplication::clipboard()->clear();
}

void TestMessageEditor::draftSavedOncePerEvent() {
    // A burst within one event: text and reply change together.
    eval(QStringLiteral("editor.textArea.insert(0, 'a'); editor.textArea.insert(1, 'b');"
                        " editor.replyMessageId = 5"));
    // Waits for the first save, then lets the event loop run once more: a second save that was
    // merely late would pass a single check but shows up in the next one.
    QTRY_COMPARE(eval(QStringLiteral("window.drafts.length")).toInt(), 1);
    QCoreApplication::processEvents();
    QCOMPARE(eval(QStringLiteral("window.drafts.length")).toInt(), 1);
    QCOMPARE(eval(QStringLiteral("window.drafts[0].text")).toString(), QStringLiteral("ab"));
    QCOMPARE(eval(QStringLiteral("String(window.drafts[0].replyId)")).toString(),
             QStringLiteral("5"));
    QCOMPARE(eval(QStringLiteral("String(window.drafts[0].editId)")).toString(),
             QStringLiteral("0"));
    // Each typed key is an event of its own.
    eval(QStringLiteral("window.reset(); editor.textArea.forceActiveFocus()"));
    for (const char c : {'c', 'd'}) QTest::keyClick(window_, c);
    // The same saving must not merge separate keys, or a draft could lag behind the typing. The
    // last draft reads "abcd", which also shows that the caret stood behind the two inserted
    // letters.
    QTRY_COMPARE(eval(QStringLiteral("window.drafts.length")).toInt(), 2);
    QCOMPARE(eval(QStringLiteral("window.drafts[1].text")).toString(), QStringLiteral("abcd"));
}

void TestMessageEditor::boldNeedsASelection() {
    setText(QStringLiteral("make it bold"));
    // setText() leaves a caret without a selection, so Ctrl+B has nothing to format. The shortcut
    // must neither insert a character nor mark the word before the caret.
    QTest::keyClick(window_, Qt::Key_B, Qt::ControlModifier);
    QCOMPARE(eval(QStringLiteral("editor.text")).toString(), QStringLiteral("make it bold"));
    eval(QStringLiteral("editor.syncTextEntities()"));
    QCOMPARE(describeTextEntities(eval(QStringLiteral("editor.textEntitiesData")).toByteArray()), QString());

    eval(QStringLiteral("editor.textArea.select(8, 12)"));
    QTest::keyClick(window_, Qt::Key_B, Qt::ControlModifier);
    QCOMPARE(eval(QStringLiteral("editor.text")).toString(), QStringLiteral("make it bold"));
    eval(QStringLiteral("editor.syncTextEntities()"));
    // The description gives the start and the end of the range, not its length: "bold" runs from 8
    // to 12 and is 4 characters long.
    QCOMPARE(describeTextEntities(eval(QStringLiteral("editor.textEntitiesData")).toByteArray()),
             QStringLiteral("Bold:8-12"));
    // Again: bold goes.
    QTest::keyClick(window_, Qt::Key_B, Qt::ControlModifier);
    eval(QStringLiteral("editor.syncTextEntities()"));
    QCOMPARE(describeTextEntities(eval(QStringLiteral("editor.textEntitiesData")).toByteArray()), QString());
}

void TestMessageEditor::undoLeavesTheCaretInPlace_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("edited");
    const QString bold = QStringLiteral("make it bold");
    // Selecting from 8 to 12 leaves the caret at 12, the length of the text. The mention row
    // starts at the end too, after "make it @b", so one check of the caret serves all four rows.
    const QString select = QStringLiteral("editor.textArea.select(8, 12); ");
    QTest::newRow("bold") << bold << select + "editor.toggleBold()" << bold;
    QTest::newRow("italic") << bold << select + "editor.toggleItalic()" << bold;
    QTest::newRow("link") << bold << select + "editor.updateLink('docs', 'a.org')"
                          << "make it docs";
    // Completing replaces the typed "@b" with the name and a space. Undo must bring back both the
    // two typed characters and the text's lack of a mention, in one step.
    QTest::newRow("mention") << "make it @b"
                             << "editor.completeMention(42, 'Ann')"
                             << "make it @Ann ";
}

// Ctrl+Z after a format, a link or a mention brings the caret back to where it stood before,
// not to the start of the text, where the next letters would go.
void TestMessageEditor::undoLeavesTheCaretInPlace() {
    QFETCH(QString, text);
    QFETCH(QString, edit);
    QFETCH(QString, edited);
    setText(text);
    eval(edit);
    QCOMPARE(eval(QStringLiteral("editor.text")).toString(), edited);
    // A single Ctrl+Z is sent, so the format, link or mention has to be one undo step, however
    // many changes to the document it took.
    QTest::keySequence(window_, QKeySequence::Undo);
    QCOMPARE(eval(QStringLiteral("editor.text")).toString(), text);
    eval(QStringLiteral("editor.syncTextEntities()"));
    QCOMPARE(describeTextEntities(eval(QStringLiteral("editor.textEntitiesData")).toByteArray()),
             QString());
    QCOMPARE(eval(QStringLiteral("editor.textArea.cursorPosition")).toInt(), text.size());
}

void TestMessageEditor::microphoneInPlaceOfSend() {
    auto* microphone = root_->findChild<QQuickItem*>(QStringLiteral("microphoneButton"));
    auto* send = root_->findChild<QQuickItem*>(QStringLiteral("sendButton"));
    QVERIFY(microphone && send);
    // Depends on init() having emptied the editor, since the two buttons share one place and the
    // text decides which of them is seen.
    QVERIFY(microphone->isVisible());
    QVERIFY(!send->isVisible());
    QVERIFY(!microphone->property("activated").toBool());
    // Emits the signal directly instead of clicking with the mouse, so the test does not depend on
    // where the button lies or on its size.
    QMetaObject::invokeMethod(microphone, "clicked");
    QCOMPARE(calls(), QStringList{QStringLiteral("start")});
    // Recording: the button shows it, and the second click finishes.
    eval(QStringLiteral("presenter.voiceRecordState = 2"));
    QVERIFY(microphone->property("activated").toBool());
    QMetaObject::invokeMethod(microphone, "clicked");
    QCOMPARE(calls(), (QStringList{QStringLiteral("start"), QStringLiteral("finish")}));
    // The fake presenter records calls but does not change its state by itself, so the test plays
    // that part. Recording is ended here before text is entered, to leave the text as the one
    // reason for the buttons to swap.
    eval(QStringLiteral("presenter.voiceRecordState = 0"));

    // Text brings the send button back, disabled without text.
    setText(QStringLiteral("x"));
    QVERIFY(!microphone->isVisible());
    QVERIFY(send->isVisible());
    QVERIFY(send->property("enabled").toBool());
}

void TestMessageEditor::linkEditorFocusAndAcceptance() {
    auto* text = root_->findChild<QQuickItem*>(QStringLiteral("linkTextField"));
    auto* url = root_->findChild<QQuickItem*>(QStringLiteral("linkUrlField"));
    QVERIFY(text && url);
    // With the text already known, the address is what is missing, so the focus starts there. The
    // dialog counts as acceptable although the address is still empty: the text alone decides.
    eval(QStringLiteral("linkEditor.linkText = 'site'; linkEditor.linkUrl = ''; linkEditor.open()"));
    QTRY_VERIFY(url->hasActiveFocus());
    QCOMPARE(eval(QStringLiteral("linkEditor.title")).toString(), QStringLiteral("Edit link"));
    QVERIFY(eval(QStringLiteral("linkEditor.acceptable")).toBool());
    // The letters are typed one by one into whichever field has the focus, so the address found
    // later in linkUrl also proves that the focus really was there.
    for (const char c : QByteArray("https://example.org")) QTest::keyClick(window_, c);
    // The spy stays connected through both halves of the test, so the count of 1 at the end means
    // that the second dialog was never accepted.
    QSignalSpy accepted(root_->findChild<QObject*>(QStringLiteral("linkEditorDialog")),
                        SIGNAL(accepted()));
    QTest::keyClick(window_, Qt::Key_Return);
    QCOMPARE(accepted.size(), 1);
    QCOMPARE(eval(QStringLiteral("linkEditor.linkUrl")).toString(),
             QStringLiteral("https://example.org"));

    // Without a text it cannot be accepted; Return in "Text" moves to "URL".
    eval(QStringLiteral("linkEditor.linkText = ''; linkEditor.linkUrl = ''; linkEditor.open()"));
    QTRY_VERIFY(text->hasActiveFocus());
    QCOMPARE(eval(QStringLiteral("linkEditor.title")).toString(), QStringLiteral("Create link"));
    QVERIFY(!eval(QStringLiteral("linkEditor.acceptable")).toBool());
    QTest::keyClick(window_, Qt::Key_Return);
    QTRY_VERIFY(url->hasActiveFocus());
    // Return in the address field would normally accept the dialog. Here the text is still empty,
    // so nothing may happen and the count stays as it was.
    QTest::keyClick(window_, Qt::Key_Return);
    QCOMPARE(accepted.size(), 1);
    eval(QStringLiteral("linkEditor.close()"));
}

void TestMessageEditor::largeTextFileName() {
    const QString name = eval(QStringLiteral("largeText.makeFileName()")).toString();
    // The application's name is escaped, because a dot in it would otherwise match any character.
    // The time part looks like T03-04-05.678Z: dashes stand where a time usually has colons, which
    // file names cannot hold on Windows.
    const QRegularExpression rule(
        QRegularExpression::escape(QCoreApplication::applicationName()) +
        QStringLiteral("-\\d{4}-\\d\\d-\\d\\dT\\d\\d-\\d\\d-\\d\\d\\.\\d{3}Z\\.txt"));
    // The expression has no anchors and would also match in the middle of a longer name. Requiring
    // the match to be as long as the name rules out extra characters before or after it.
    QVERIFY2(rule.match(name).hasMatch() && rule.match(name).capturedLength() == name.size(),
             qPrintable(name));
}

// The workspace needs the main window around it; here only its QML is checked.
void TestMessageEditor::workspaceCompiles() {
    for (const QString& file : {QStringLiteral("ChatWorkspace"), QStringLiteral("ChatWorkspaceHeader")}) {
        // Files under qrc: are loaded at once, so the component is either ready or in error when
        // the constructor returns. create() is not called, so bindings are not evaluated; syntax
        // errors and unknown types or imports are still found.
        QQmlComponent component(&harness_->engine(),
                                QUrl(QStringLiteral("qrc:/qml/MainWindow/ChatList/%1.qml").arg(file)));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
    }
}

// The header's call button shows Tab's focus as it shows the pointer: by its activated icon.
void TestMessageEditor::callButtonShowsTabFocus() {
    QQmlComponent component(&harness_->engine());
    // The component is given as text, so the URL serves as its base address and as the file name
    // in error messages; no such file needs to exist.
    component.setData("import QtQuick 2.12\nimport \"qrc:/qml/MainWindow/ChatList\"\n"
                      "ChatWorkspaceHeader { width: 500; canCall: true; title: \"bob\" }",
                      QUrl(QStringLiteral("qrc:/tst_messageeditor/header.qml")));
    // The caller owns what create() returns. The pointer is declared after the component, so the
    // header is destroyed first and leaves the shared window before the test ends.
    std::unique_ptr<QObject> header(component.create());
    QVERIFY2(header, qPrintable(component.errorString()));
    auto* item = qobject_cast<QQuickItem*>(header.get());
    // An item can get active focus only inside a window, so the header is hung into the tests'
    // window, which initTestCase() has activated.
    item->setParentItem(window_->contentItem());
    auto* button = item->findChild<QQuickItem*>(QStringLiteral("callButton"));
    QVERIFY(button);
    QVERIFY(!harness_->evaluate(button, QStringLiteral("contentItem.activated")).toBool());
    // The reason matters as much as the focus: controls tell focus by keyboard from focus by a
    // click through it, and the icon is expected to change for Tab.
    button->forceActiveFocus(Qt::TabFocusReason);
    QVERIFY(button->hasActiveFocus());
    QVERIFY(harness_->evaluate(button, QStringLiteral("contentItem.activated")).toBool());
}

int main(int argc, char** argv) {
    // A factory is passed instead of a finished object, so the test and its members are
    // constructed when qmltest::main calls it and not before.
    const auto make = [] { return std::make_unique<TestMessageEditor>(); };
    return qmltest::main(argc, argv, make, make);
}
#include "tst_messageeditor.moc"
