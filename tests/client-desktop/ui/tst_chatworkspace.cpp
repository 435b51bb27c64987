#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include "core/api/messages/types/mimetypes.h"
#include "textentitiesdescription.h"
#include "mainwindowfixture.h"
#include "oggopusseconds.h"
#include "pulsetestdaemon.h"

// A chat of the real program as alice writes in it, bob answering from the peer program: the
// workspace opened from the list, the frames its idle editor, link editor and dialog fields draw
// (their carets blinking), searching it from Find and ending that with Escape, sending with
// Return, line breaks, bold text, editing the last message, reply drafts across chats, mentions,
// a too long text sent as a file, keys between chats, a voice note from the microphone of a
// private PulseAudio server, files over the size limit picked to send, the chooser's folder kept
// from chat to chat, blocking a stranger, and the frames a message sent offline draws while it
// waits.

using namespace uitest;

namespace {

const QString kEditor = QStringLiteral("messageEditor");
const QString kWorkspace = QStringLiteral("chatWorkspace");

}  // namespace

class TestChatWorkspace : public QObject, public MainWindowFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { stopMainWindowFixture(); }

    void openingFromTheListShowsHistory();
    void idleTextAreaDrawsOnlyItsCaret_data();
    void idleTextAreaDrawsOnlyItsCaret();
    void copyTakesTheSelectedText();
    void findSearchesTheChat();
    void returnSendsOnceAndRepliesAppear();
    void modifiedReturnBreaksLines();
    void boldSelectionTravelsAsEntity();
    void upEditsTheLastOwnMessage();
    void replyDraftSurvivesSwitchingChats();
    void replyGoesWithTheRemovedMessage();
    void mentionFromSuggestions();
    void longTextGoesAsFile();
    void leavingAMovingListLeavesNoErrors();
    void escapeAndChatKeys();
    void microphoneSendsVoiceNote();
    void refusedFilesAreNamed_data();
    void refusedFilesAreNamed();
    void chooserKeepsTypedFolders();
    void strangerCanBeBlocked();
    void linksThatLeadNowhere_data();
    void linksThatLeadNowhere();
    void offlineMessageMarkTurnsInSteps();
    void titleStandsBesideTheAvatar_data();
    void titleStandsBesideTheAvatar();

private:
    // The program's lines about its QML, for a failure's message.
    QString qmlOutput() {
        QStringList lines = driver_->output().split(QLatin1Char('\n'));
        lines = lines.filter(QRegularExpression(QStringLiteral("qml|QML|ChatList|essagesModel|ChatPresenter")));
        return lines.mid(qMax(0, lines.size() - 60)).join(QLatin1Char('\n'));
    }
    QString editorText() { return on(kEditor, QStringLiteral("o.text")); }
    // The editor's text entities as the message would carry them.
    QString editorEntities() {
        return on(kEditor, QStringLiteral("(function(){ var b = new Uint8Array("
                                          "o.extension.getTextEntitiesData()); var s = '';"
                                          " for (var i = 0; i < b.length; ++i)"
                                          " s += String.fromCharCode(b[i]); return s })()"));
    }
    // Bob's "added" lines of the chat so far, his own messages included.
    int addedAtBob(const QByteArray& chat) {
        int count = 0;
        for (const QByteArray& line : bob_.lines()) {
            const QByteArrayList w = words(line);
            if (w.value(0) == "added" && w.value(1) == chat) ++count;
        }
        return count;
    }
    // The first message bob got in the chat after the first `mark` ones: id and text.
    QByteArrayList newAtBob(const QByteArray& chat, int mark, int ms = 30000) {
        QByteArrayList found;
        (void)QTest::qWaitFor(
            [&] {
                int seen = 0;
                for (const QByteArray& line : bob_.lines()) {
                    const QByteArrayList w = words(line);
                    if (w.value(0) != "added" || w.value(1) != chat) continue;
                    if (seen++ == mark) {
                        found = {w.value(2), QByteArray::fromBase64(w.value(4))};
                        return true;
                    }
                }
                return false;
            },
            ms);
        return found;
    }
    void clearEditor() { on(kEditor, QStringLiteral("o.clear()")); }
    bool clickOn(const QString& name, const QString& item);
    QString chatName() { return on(QStringLiteral("chatTitle"), QStringLiteral("o.text")); }
    // The workspace's messages, oldest first, as "in|text" or "out|text".
    QStringList messages();
    // The id of the newest message from bob (or of alice's own, direction 2) in the open chat;
    // empty for none.
    QString lastIncomingId(int direction = 1) {
        return on(QStringLiteral("chatMessageModel"),
                  QStringLiteral("(function(){ for (var i = o.rowCount() - 1; i >= 0; --i) {"
                                 " var x = o.index(i, 0);"
                                 " if (o.data(x, 5) === %1) return String(o.data(x, 1)) }"
                                 " return '' })()")
                      .arg(direction));
    }
    QByteArrayList detailAtBob(const QByteArray& messageId) {
        return words(bob_.ask("detail " + messageId));
    }
    bool openChatNamed(const QString& name);
    // Clicks the attach button and waits for the file chooser to have the keyboard.
    bool openChooser();
    // Keys into the chooser that has the keyboard until it has gone.
    bool closeChooserWith(const QString& key);
    // The folder the workspace keeps for its chooser, and the one the chooser shows.
    QString chooserFolder() {
        return on(kWorkspace, QStringLiteral("o.chatPresenter.chooseFilesFolder"));
    }
    QString shownFolder() {
        return on(QStringLiteral("chooseFilesDialog"), QStringLiteral("o.folder"));
    }
    // "true" when the workspace's row of the message with that text is inside the list's view.
    QString messageInView(const QString& text) {
        return on(QStringLiteral("messageListView"),
                  QStringLiteral("(function(){ var m = o.model; for (var i = 0; i < m.rowCount(); ++i) {"
                                 " var c = m.data(m.index(i, 0), 11); if (!c || c.text !== '%1') continue;"
                                 " var it = o.itemAtIndex(i); return !!it && it.y + it.height > o.contentY"
                                 " && it.y < o.contentY + o.height } return false })()")
                      .arg(text));
    }

    PulseTestDaemon daemon_{1, {{"spk", "mic", 440}}};
    QByteArray single_;
    QByteArray group_;
    QByteArray lastSent_;
};

void TestChatWorkspace::initTestCase() {
    QVERIFY2(daemon_.start(), qPrintable(daemon_.errorString()));
    QVERIFY2(daemon_.waitForMicrophone(), qPrintable(daemon_.serverOutput()));
    startMainWindowFixture(QStringLiteral("tst_chatworkspace"));
    if (QTest::currentTestFailed()) return;
    single_ = bobsSingleChat();
    QVERIFY(!single_.isEmpty());
    QVERIFY(bobSends(single_, "Hi Alice"));
    group_ = bobsGroup("Gryphons");
    QVERIFY2(!group_.isEmpty(), bob_.errorOutput().right(2000));
    QVERIFY(bobSends(group_, "hello"));
    QProcessEnvironment environment;
    for (const auto& pair : daemon_.clientEnvironment()) {
        environment.insert(QString::fromUtf8(pair.first), QString::fromUtf8(pair.second));
    }
    QVERIFY2(startSignedIn(QStringLiteral("alice"), environment), output());
    QTRY_COMPARE_WITH_TIMEOUT(rows().size(), 2, 60000);
    // History alice has not seen yet: one message while her program is closed, two while it
    // runs, none of them opened.
    QVERIFY(driver_->quit());
    QVERIFY(bobSends(single_, "while-away"));
    QVERIFY2(startApp(QStringLiteral("alice"), {}, environment), output());
    QVERIFY2(driver_->waitForDestination(Navigation::MainWindow, 60000), output());
    QTRY_VERIFY_WITH_TIMEOUT(driver_->exists(QStringLiteral("chatList")), 30000);
    QVERIFY(bobSends(single_, "first"));
    QVERIFY(bobSends(single_, "second"));
    QTRY_VERIFY_WITH_TIMEOUT(
        rows().filter(QStringLiteral("bob|")).value(0).contains(QStringLiteral("|second|")), 30000);
}

// Clicks the middle of the item the expression names on the named object.
bool TestChatWorkspace::clickOn(const QString& name, const QString& item) {
    const QStringList point =
        on(name, QStringLiteral("(function(){ var d = %1; if (!d) return '';"
                                " var p = d.mapToGlobal(d.width / 2, d.height / 2);"
                                " return Math.round(p.x) + ',' + Math.round(p.y) })()")
                     .arg(item))
            .split(QLatin1Char(','));
    if (point.size() != 2) return false;
    driver_->clickAt(point[0].toInt(), point[1].toInt());
    return true;
}

// The rows move while the list settles: clicked again until the chat shows.
bool TestChatWorkspace::openChatNamed(const QString& name) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        const QStringList shown = rows();
        const int row = shown.indexOf(QRegularExpression(QRegularExpression::escape(name) +
                                                         QStringLiteral("\\|.*")));
        if (row >= 0 && clickOn(QStringLiteral("chatList"),
                                QStringLiteral("o.itemAtIndex(%1)").arg(row + 1)) &&
            QTest::qWaitFor([&] { return chatName() == name; }, 3000)) {
            return true;
        }
    }
    return false;
}

QStringList TestChatWorkspace::messages() {
    const QString joined = on(
        QStringLiteral("chatMessageModel"),
        QStringLiteral("(function(){ var r = []; for (var i = 0; i < o.rowCount(); ++i) {"
                       " var x = o.index(i, 0); var c = o.data(x, 11);"
                       " if (!c || c.text === undefined || String(o.data(x, 1)) === '0') continue;"
                       " r.push((o.data(x, 5) === 2 ? 'out|' : 'in|') + c.text) }"
                       " return r.join('\\n') })()"));
    return joined.isEmpty() ? QStringList() : joined.split(QLatin1Char('\n'));
}

void TestChatWorkspace::openingFromTheListShowsHistory() {
    QVERIFY2(openChatNamed(kBob), qPrintable(qmlOutput()));
    QVERIFY(driver_->exists(kWorkspace));
    QCOMPARE(on(kWorkspace, QStringLiteral("String(o.chatId)")),
             on(QStringLiteral("chatList"), QStringLiteral("String(o.itemAtIndex(%1).chatId)")
                                                .arg(rows().indexOf(QRegularExpression(
                                                         QStringLiteral("bob\\|.*"))) + 1)));
    // The editor has the keys.
    QTRY_COMPARE(on(QStringLiteral("messageTextArea"), QStringLiteral("o.activeFocus")),
                 QStringLiteral("true"));
    QCOMPARE(on(QStringLiteral("microphoneButton"), QStringLiteral("o.visible")),
             QStringLiteral("true"));
    // What came while alice's program was closed and while it ran, before the chat was opened.
    const QStringList unseen{QStringLiteral("in|while-away"), QStringLiteral("in|first"),
                             QStringLiteral("in|second")};
    QStringList shown;
    QVERIFY2(QTest::qWaitFor([&] { return (shown = messages()).mid(shown.size() - 3) == unseen; },
                             30000),
             qPrintable(shown.join(QLatin1Char(','))));
    settleAndShoot(QStringLiteral("chat-opened"));
}

// A text area or field with its caret blinking draws a frame for each of the caret's phases,
// two a second; the text edit's own cursor, hidden behind the caret, blinked as well and drew as
// many again. The link editor's fields are such text areas over the open chat; the underlined
// fields of the dialogs kept their caret solid.
void TestChatWorkspace::idleTextAreaDrawsOnlyItsCaret_data() {
    QTest::addColumn<QString>("open");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");

    QTest::newRow("message editor") << QString() << "messageTextArea" << "o";
    QTest::newRow("link editor") << "messageEditor|o.editLink('site', '')" << "linkUrlField"
                                 << "o";
    QTest::newRow("group name") << "mainwindow|o.openNewGroupDialog(1)" << "displayNameField"
                                << "__find(o, 'input', 0)";
    QTest::newRow("account password") << "mainwindow|o.openAccountPasswordDialog()"
                                      << "account_currentPasswordField"
                                      << "__find(o, 'input', 0)";
}

void TestChatWorkspace::idleTextAreaDrawsOnlyItsCaret() {
    QFETCH(QString, open);
    QFETCH(QString, field);
    QFETCH(QString, text);
    const QString editor = QStringLiteral("messageTextArea");
    QTRY_COMPARE(on(editor, QStringLiteral("o.activeFocus")), QStringLiteral("true"));
    // "object|expression": the expression on the named object opens the field.
    if (!open.isEmpty()) {
        on(open.section(QLatin1Char('|'), 0, 0), open.section(QLatin1Char('|'), 1));
    }
    const QString focused = QStringLiteral("(%1).activeFocus").arg(text);
    // A dialog's field that does not take the keys as it opens takes them from a click.
    if (!open.isEmpty() && !QTest::qWaitFor([&] { return on(field, focused) == "true"; }, 2000)) {
        QVERIFY(clickInDialog(field));
    }
    QTRY_COMPARE(on(field, focused), QStringLiteral("true"));
    // The caret's opacity, "none" while no caret shows.
    const QString caret = QStringLiteral(
        "(function(){ var t = %1; for (var i = 0; i < t.children.length; ++i) {"
        " var c = t.children[i]; if (c.textItem === t && c.visible) return String(c.opacity) }"
        " return 'none' })()").arg(text);
    QSet<QString> phases;
    const bool blinks = QTest::qWaitFor(
        [&] {
            phases << on(field, caret);
            return phases.contains(QStringLiteral("0")) && phases.contains(QStringLiteral("1"));
        },
        5000);
    // What the opening set moving comes to rest first: a second of at most four frames.
    (void)QTest::qWaitFor([&] { return framesDrawnIn(1000) <= 4; }, 15000);
    const int frames = framesDrawnIn(4000);
    if (!open.isEmpty()) {
        if (currentDialog().isEmpty()) {
            driver_->key(QStringLiteral("Escape"));
        } else {
            driver_->eval(QStringLiteral("(function(){ DialogStack.clear(); return 1 })()"));
        }
        QTRY_COMPARE(currentDialog(), QString());
        if (!QTest::qWaitFor([&] { return on(editor, QStringLiteral("o.activeFocus")) == "true"; },
                             2000)) {
            // The dialogs of the main window leave the chat.
            QVERIFY(openChatNamed(kBob));
        }
        QTRY_COMPARE(on(editor, QStringLiteral("o.activeFocus")), QStringLiteral("true"));
    }
    QVERIFY2(blinks, qPrintable(QStringList(phases.values()).join(QLatin1Char(','))));
    QVERIFY2(frames > 0 && frames <= 10, qPrintable(QString::number(frames)));
}

// A word chosen by a double click in a message goes to the clipboard by the platform's Copy.
void TestChatWorkspace::copyTakesTheSelectedText() {
    const QStringList point =
        on(QStringLiteral("messageListView"),
           QStringLiteral("(function(){ var m = o.model; for (var i = m.rowCount() - 1; i >= 0; --i) {"
                          " var c = m.data(m.index(i, 0), 11); if (!c || c.text !== 'second') continue;"
                          " var row = o.itemAtIndex(i); if (!row || !row.item) return '';"
                          " var t = row.item.messageText; var p = t.mapToGlobal(t.width / 4, t.height / 2);"
                          " return Math.round(p.x) + ',' + Math.round(p.y) } return '' })()"))
            .split(QLatin1Char(','));
    QCOMPARE(point.size(), 2);
    driver_->doubleClickAt(QPoint(point[0].toInt(), point[1].toInt()));
    driver_->key(QStringLiteral("ctrl+c"));
    QTRY_COMPARE(driver_->clipboardText(), QStringLiteral("second"));
    // The editor takes the keys again for the next functions.
    QVERIFY(clickOn(QStringLiteral("messageTextArea"), QStringLiteral("o")));
}

// Find in a chat opens the search panel in place of the chats, its field taking the keys; a
// result far up the history brings its message into view and the panel's button closes it, as
// Escape does; closing the chat ends its search, and keys typed then search the chats.
void TestChatWorkspace::findSearchesTheChat() {
    const QString field = QStringLiteral("messageSearchField");
    const QString results = QStringLiteral("searchResults");
    // Enough later messages to take "second" out of the view at the end of the chat.
    for (int i = 1; i <= 40; ++i) {
        QVERIFY(bobSends(single_, "filler " + QByteArray::number(i)));
    }
    QTRY_VERIFY_WITH_TIMEOUT(messages().contains(QStringLiteral("in|filler 40")), 30000);
    if (on(QStringLiteral("toBottomButton"), kVisible) == QStringLiteral("true")) {
        QVERIFY(driver_->click(QStringLiteral("toBottomButton")));
    }
    QTRY_COMPARE(on(QStringLiteral("toBottomButton"), kVisible), QStringLiteral("false"));
    QCOMPARE(messageInView(QStringLiteral("second")), QStringLiteral("false"));
    driver_->key(QStringLiteral("ctrl+f"));
    QTRY_VERIFY(driver_->exists(QStringLiteral("searchPanel")));
    QTRY_COMPARE(on(field, QStringLiteral("o.activeFocus")), QStringLiteral("true"));
    driver_->type(QStringLiteral("second"));
    driver_->key(QStringLiteral("Return"));
    QTRY_COMPARE_WITH_TIMEOUT(on(results, QStringLiteral("o.count")), QStringLiteral("1"), 30000);
    QTRY_COMPARE(on(results, QStringLiteral("o.itemAtIndex(0) ? 'shown' : ''")),
                 QStringLiteral("shown"));
    settleAndShoot(QStringLiteral("message-search"));
    QVERIFY(clickOn(results, QStringLiteral("o.itemAtIndex(0)")));
    QTRY_COMPARE(on(results, QStringLiteral("o.itemAtIndex(0).highlighted")),
                 QStringLiteral("true"));
    QTRY_COMPARE(messageInView(QStringLiteral("second")), QStringLiteral("true"));
    QVERIFY(driver_->click(QStringLiteral("closeSearchButton")));
    QTRY_VERIFY(!driver_->exists(QStringLiteral("searchPanel")));
    QVERIFY(driver_->exists(QStringLiteral("chatsPanel")));

    // Down and Up move the keyboard between the results, the one reached marked and in view,
    // and Return shows its message.
    {
        driver_->key(QStringLiteral("ctrl+f"));
        QTRY_COMPARE(on(field, QStringLiteral("o.activeFocus")), QStringLiteral("true"));
        driver_->type(QStringLiteral("filler"));
        driver_->key(QStringLiteral("Return"));
        QTRY_COMPARE_WITH_TIMEOUT(on(results, QStringLiteral("o.count")), QStringLiteral("40"),
                                  30000);
        // The row with the keys, with " unmarked" or " hidden" when it lacks the mark or the view.
        const auto focused = [&] {
            return on(results, QStringLiteral(
                                   "(function(){ for (var i = 0; i < o.count; ++i) {"
                                   " var it = o.itemAtIndex(i); if (!it || !it.activeFocus) continue;"
                                   " return i + (it.visualFocus ? '' : ' unmarked')"
                                   " + (it.y + it.height > o.contentY && it.y < o.contentY + o.height"
                                   " ? '' : ' hidden') } return 'none' })()"));
        };
        driver_->key(QStringLiteral("Tab"));
        driver_->key(QStringLiteral("Tab"));
        QTRY_COMPARE(focused(), QStringLiteral("0"));
        driver_->key(QStringLiteral("Up"));
        QTRY_COMPARE(focused(), QStringLiteral("0"));
        driver_->key(QStringLiteral("Down"));
        QTRY_COMPARE(focused(), QStringLiteral("1"));
        driver_->key(QStringLiteral("Down"));
        driver_->key(QStringLiteral("Up"));
        QTRY_COMPARE(focused(), QStringLiteral("1"));
        // Far down the list and past its end.
        for (int i = 0; i < 40; ++i) driver_->key(QStringLiteral("Down"));
        QTRY_COMPARE(focused(), QStringLiteral("39"));
        driver_->key(QStringLiteral("Return"));
        QTRY_COMPARE(on(results, QStringLiteral("o.itemAtIndex(39).highlighted")),
                     QStringLiteral("true"));
        QVERIFY(driver_->click(QStringLiteral("closeSearchButton")));
        QTRY_VERIFY(!driver_->exists(QStringLiteral("searchPanel")));
    }

    // Escape ends a search from the field and from what Tab reaches in the panel, and the
    // editor takes the keys again.
    for (const int tabs : {0, 1, 2}) {
        driver_->key(QStringLiteral("ctrl+f"));
        QTRY_COMPARE(on(field, QStringLiteral("o.activeFocus")), QStringLiteral("true"));
        driver_->type(QStringLiteral("second"));
        driver_->key(QStringLiteral("Return"));
        QTRY_COMPARE_WITH_TIMEOUT(on(results, QStringLiteral("o.count")), QStringLiteral("1"),
                                  30000);
        for (int i = 0; i < tabs; ++i) driver_->key(QStringLiteral("Tab"));
        QTRY_COMPARE(on(field, QStringLiteral("o.activeFocus")),
                     QLatin1String(tabs == 0 ? "true" : "false"));
        // In the field the first Escape empties it.
        if (tabs == 0) {
            driver_->key(QStringLiteral("Escape"));
            QTRY_COMPARE(on(field, QStringLiteral("o.text")), QString());
        }
        driver_->key(QStringLiteral("Escape"));
        QTRY_VERIFY2(!driver_->exists(QStringLiteral("searchPanel")),
                     qPrintable(QStringLiteral("after %1 tabs").arg(tabs)));
        QTRY_COMPARE(on(QStringLiteral("messageTextArea"), QStringLiteral("o.activeFocus")),
                     QStringLiteral("true"));
        driver_->type(QStringLiteral("typed"));
        QTRY_COMPARE(editorText(), QStringLiteral("typed"));
        clearEditor();
    }
    // Back to the end for what follows.
    QVERIFY(driver_->click(QStringLiteral("toBottomButton")));
    QTRY_COMPARE(on(QStringLiteral("toBottomButton"), kVisible), QStringLiteral("false"));
    QVERIFY(driver_->click(QStringLiteral("messageTextArea")));
    QTRY_COMPARE(on(QStringLiteral("messageTextArea"), QStringLiteral("o.activeFocus")),
                 QStringLiteral("true"));

    // The chat closed by Escape from its editor takes its search along.
    driver_->key(QStringLiteral("ctrl+f"));
    QTRY_COMPARE(on(field, QStringLiteral("o.activeFocus")), QStringLiteral("true"));
    driver_->type(QStringLiteral("second"));
    driver_->key(QStringLiteral("Return"));
    QTRY_COMPARE_WITH_TIMEOUT(on(results, QStringLiteral("o.count")), QStringLiteral("1"), 30000);
    QVERIFY(driver_->click(QStringLiteral("messageTextArea")));
    QTRY_COMPARE(on(QStringLiteral("messageTextArea"), QStringLiteral("o.activeFocus")),
                 QStringLiteral("true"));
    // Find again from the chat starts over in the field, which shows no text it is not
    // searching for.
    driver_->key(QStringLiteral("ctrl+f"));
    QTRY_COMPARE(on(field, QStringLiteral("o.activeFocus")), QStringLiteral("true"));
    QCOMPARE(on(field, QStringLiteral("o.text")), QString());
    QCOMPARE(on(results, QStringLiteral("o.count")), QStringLiteral("0"));
    driver_->type(QStringLiteral("second"));
    driver_->key(QStringLiteral("Return"));
    QTRY_COMPARE_WITH_TIMEOUT(on(results, QStringLiteral("o.count")), QStringLiteral("1"), 30000);
    QVERIFY(driver_->click(QStringLiteral("messageTextArea")));
    QTRY_COMPARE(on(QStringLiteral("messageTextArea"), QStringLiteral("o.activeFocus")),
                 QStringLiteral("true"));
    driver_->key(QStringLiteral("Escape"));
    QTRY_VERIFY(!driver_->exists(kWorkspace));
    QTRY_VERIFY(!driver_->exists(QStringLiteral("searchPanel")));
    QVERIFY(driver_->exists(QStringLiteral("chatsPanel")));
    // What is typed then searches the chats.
    driver_->type(QStringLiteral("bo"));
    QTRY_COMPARE(on(QStringLiteral("chatSearchField"), QStringLiteral("o.text")),
                 QStringLiteral("bo"));
    QCOMPARE(on(QStringLiteral("chatSearchField"), QStringLiteral("o.activeFocus")),
             QStringLiteral("true"));
    driver_->key(QStringLiteral("Escape"));
    QTRY_COMPARE(on(QStringLiteral("chatSearchField"), QStringLiteral("o.text")), QString());
    QVERIFY2(openChatNamed(kBob), qPrintable(qmlOutput()));
    QTRY_COMPARE(on(QStringLiteral("messageTextArea"), QStringLiteral("o.activeFocus")),
                 QStringLiteral("true"));
}

void TestChatWorkspace::returnSendsOnceAndRepliesAppear() {
    driver_->type(QStringLiteral("Hello Bob"));
    QTRY_COMPARE(editorText(), QStringLiteral("Hello Bob"));
    QCOMPARE(on(QStringLiteral("sendButton"), QStringLiteral("o.enabled")), QStringLiteral("true"));
    settleAndShoot(QStringLiteral("typed"));
    const int mark = addedAtBob(single_);
    driver_->key(QStringLiteral("Return"));
    const QByteArrayList received = newAtBob(single_, mark);
    QCOMPARE(received.value(1), QByteArray("Hello Bob"));
    lastSent_ = received.value(0);
    QTRY_COMPARE(editorText(), QString());
    // Once only.
    QTest::qWait(1500);
    QCOMPARE(addedAtBob(single_), mark + 1);

    QVERIFY(bobSends(single_, "Hi again"));
    QTRY_VERIFY_WITH_TIMEOUT(messages().contains(QStringLiteral("in|Hi again")), 30000);
    QVERIFY(messages().contains(QStringLiteral("out|Hello Bob")));
    settleAndShoot(QStringLiteral("reply-appeared"));
}

void TestChatWorkspace::modifiedReturnBreaksLines() {
    const int mark = addedAtBob(single_);
    driver_->type(QStringLiteral("one"));
    driver_->key(QStringLiteral("shift+Return"));
    driver_->type(QStringLiteral("two"));
    driver_->key(QStringLiteral("ctrl+Return"));
    driver_->type(QStringLiteral("three"));
    QTRY_COMPARE(editorText(), QStringLiteral("one\ntwo\nthree"));
    settleAndShoot(QStringLiteral("line-breaks"));
    QTest::qWait(1500);
    QCOMPARE(addedAtBob(single_), mark);
    clearEditor();
}

void TestChatWorkspace::boldSelectionTravelsAsEntity() {
    driver_->type(QStringLiteral("make it bold"));
    QTRY_COMPARE(editorText(), QStringLiteral("make it bold"));
    // Without a selection Ctrl+B changes neither the text nor its formatting.
    const QString entitiesBefore = editorEntities();
    driver_->key(QStringLiteral("ctrl+b"));
    QTest::qWait(200);
    QCOMPARE(editorText(), QStringLiteral("make it bold"));
    QCOMPARE(editorEntities(), entitiesBefore);

    on(kEditor, QStringLiteral("o.textArea.select(8, 12)"));
    driver_->key(QStringLiteral("ctrl+b"));
    QTest::qWait(200);
    settleAndShoot(QStringLiteral("bold"));
    const int mark = addedAtBob(single_);
    driver_->key(QStringLiteral("Return"));
    const QByteArrayList received = newAtBob(single_, mark);
    QCOMPARE(received.value(1), QByteArray("make it bold"));
    lastSent_ = received.value(0);
    const QByteArrayList detail = detailAtBob(lastSent_);
    QCOMPARE(detail.value(0), QByteArray("ok"));
    const QByteArray entities = QByteArray::fromBase64(detail.value(8));
    QCOMPARE(describeTextEntities(entities), QStringLiteral("Bold:8-12"));
}

void TestChatWorkspace::upEditsTheLastOwnMessage() {
    // Shown with its formatting.
    QTRY_VERIFY_WITH_TIMEOUT(messages().filter(QStringLiteral("out|make it")).size() == 1, 30000);
    driver_->key(QStringLiteral("Up"));
    QTRY_COMPARE(on(QStringLiteral("messageEditorHeader"), QStringLiteral("o.visible")),
                 QStringLiteral("true"));
    QCOMPARE(on(QStringLiteral("editorHeaderTitle"), QStringLiteral("o.text")),
             QStringLiteral("Edit"));
    QTRY_COMPARE(editorText(), QStringLiteral("make it bold"));
    settleAndShoot(QStringLiteral("editing"));

    driver_->key(QStringLiteral("ctrl+a"));
    driver_->type(QStringLiteral("edited text"));
    QTRY_COMPARE(editorText(), QStringLiteral("edited text"));
    driver_->key(QStringLiteral("Return"));
    QByteArrayList detail;
    QTRY_VERIFY_WITH_TIMEOUT((detail = detailAtBob(lastSent_)).value(6) == "1", 30000);
    QCOMPARE(QByteArray::fromBase64(detail.value(7)), QByteArray("edited text"));
    QTRY_COMPARE(editorText(), QString());
    QCOMPARE(on(QStringLiteral("messageEditorHeader"), QStringLiteral("o.visible")),
             QStringLiteral("false"));

    // Closing the header of an edit empties the editor.
    driver_->key(QStringLiteral("Up"));
    QTRY_COMPARE(editorText(), QStringLiteral("edited text"));
    QVERIFY(driver_->click(QStringLiteral("editorHeaderClose")));
    QTRY_COMPARE(editorText(), QString());
    QCOMPARE(on(QStringLiteral("messageEditorHeader"), QStringLiteral("o.visible")),
             QStringLiteral("false"));
}

void TestChatWorkspace::replyDraftSurvivesSwitchingChats() {
    // Bob's "Hi again" is answered, the draft text typed after it.
    const QString replied = lastIncomingId();
    QVERIFY(!replied.isEmpty());
    on(kWorkspace, QStringLiteral("o.chatPresenter.setDraftReplyMessageId(\"%1\")").arg(replied));
    QTRY_COMPARE(on(QStringLiteral("messageEditorHeader"), QStringLiteral("o.visible")),
                 QStringLiteral("true"));
    QCOMPARE(on(QStringLiteral("editorHeaderTitle"), QStringLiteral("o.text")), kBob);
    QCOMPARE(on(QStringLiteral("editorHeaderText"), QStringLiteral("o.text")),
             QStringLiteral("Hi again"));
    on(QStringLiteral("messageTextArea"), QStringLiteral("o.forceActiveFocus()"));
    driver_->type(QStringLiteral("about that"));
    QTRY_COMPARE(editorText(), QStringLiteral("about that"));
    QTest::qWait(500);  // the draft is stored after the event

    QVERIFY(openChatNamed(QStringLiteral("Gryphons")));
    QTRY_COMPARE(editorText(), QString());
    QVERIFY(openChatNamed(kBob));
    QTRY_COMPARE_WITH_TIMEOUT(editorText(), QStringLiteral("about that"), 10000);
    QTRY_COMPARE(on(QStringLiteral("messageEditorHeader"), QStringLiteral("o.visible")),
                 QStringLiteral("true"));
    QCOMPARE(on(QStringLiteral("editorHeaderText"), QStringLiteral("o.text")),
             QStringLiteral("Hi again"));
    settleAndShoot(QStringLiteral("reply-draft"));

    // Bob edits the message being answered: the quote above the editor follows it, and what
    // was typed stays as it is.
    const QByteArrayList sent = words(bob_.ask("send " + single_ + " meet at noon?", 30000));
    QCOMPARE(sent.value(0), QByteArray("ok"));
    QTRY_VERIFY_WITH_TIMEOUT(messages().contains(QStringLiteral("in|meet at noon?")), 30000);
    on(kWorkspace,
       QStringLiteral("o.chatPresenter.setDraftReplyMessageId(\"%1\")").arg(lastIncomingId()));
    QTRY_COMPARE(on(QStringLiteral("editorHeaderText"), QStringLiteral("o.text")),
                 QStringLiteral("meet at noon?"));
    QCOMPARE(editorText(), QStringLiteral("about that"));
    QCOMPARE(words(bob_.ask("edit " + sent.value(2) + " meet at one?", 30000)).value(0),
             QByteArray("ok"));
    QTRY_COMPARE_WITH_TIMEOUT(on(QStringLiteral("editorHeaderText"), QStringLiteral("o.text")),
                              QStringLiteral("meet at one?"), 30000);
    QCOMPARE(editorText(), QStringLiteral("about that"));
}

// Alice answers her own message and it is removed (here, as on another of her devices) while
// she types: the quote goes, what she typed stays, and Return sends it.
void TestChatWorkspace::replyGoesWithTheRemovedMessage() {
    QCOMPARE(chatName(), kBob);
    const QString own = lastIncomingId(2);
    QVERIFY(!own.isEmpty());
    on(kWorkspace, QStringLiteral("o.chatPresenter.setDraftReplyMessageId(\"%1\")").arg(own));
    QTRY_COMPARE(on(QStringLiteral("messageEditorHeader"), QStringLiteral("o.visible")),
                 QStringLiteral("true"));
    QCOMPARE(editorText(), QStringLiteral("about that"));
    on(QStringLiteral("messageTextArea"), QStringLiteral("o.forceActiveFocus()"));

    // A keystroke right after the removal: its draft write is under way when the core drops
    // the reply.
    on(kEditor, QStringLiteral("o.chatPresenter.deleteMessages([\"%1\"]),"
                               " o.textArea.insert(o.textArea.length, \" too\")")
                    .arg(own));
    QTRY_COMPARE_WITH_TIMEOUT(
        on(QStringLiteral("messageEditorHeader"), QStringLiteral("o.visible")),
        QStringLiteral("false"), 30000);
    QTRY_COMPARE(editorText(), QStringLiteral("about that too"));
    QTest::qWait(500);  // the draft is stored after the event
    const int mark = addedAtBob(single_);
    driver_->key(QStringLiteral("Return"));
    QCOMPARE(newAtBob(single_, mark).value(1), QByteArray("about that too"));
    QTRY_COMPARE(editorText(), QString());
}

void TestChatWorkspace::mentionFromSuggestions() {
    QVERIFY(openChatNamed(QStringLiteral("Gryphons")));
    // What bob wrote before the chat was opened.
    QTRY_VERIFY_WITH_TIMEOUT(messages().contains(QStringLiteral("in|hello")), 30000);
    on(QStringLiteral("messageTextArea"), QStringLiteral("o.forceActiveFocus()"));
    const int mark = addedAtBob(group_);
    driver_->type(QStringLiteral("hey @bo"));
    QTRY_COMPARE_WITH_TIMEOUT(on(QStringLiteral("suggestedMentions"), QStringLiteral("o.visible")),
                              QStringLiteral("true"), 30000);
    QTRY_COMPARE(on(QStringLiteral("suggestedMentions"),
                    QStringLiteral("o.currentItem ? o.currentItem.contactName : ''")),
                 kBob);
    settleAndShoot(QStringLiteral("suggestions"));
    driver_->key(QStringLiteral("Down"));
    driver_->key(QStringLiteral("Return"));
    QTRY_COMPARE(on(QStringLiteral("suggestedMentions"), QStringLiteral("o.visible")),
                 QStringLiteral("false"));
    QTRY_COMPARE(editorText().left(8), QStringLiteral("hey @bob"));
    const QString entities = editorEntities();
    QVERIFY2(describeTextEntities(entities.toUtf8()).contains(QStringLiteral("Mention:4-8"), Qt::CaseInsensitive),
             qPrintable(entities));
    // Nothing was sent on that Return.
    QTest::qWait(1000);
    QCOMPARE(addedAtBob(group_), mark);
    settleAndShoot(QStringLiteral("mention"));
    clearEditor();
}

void TestChatWorkspace::longTextGoesAsFile() {
    QVERIFY(openChatNamed(kBob));
    clearEditor();
    on(QStringLiteral("messageTextArea"), QStringLiteral("o.forceActiveFocus()"));
    driver_->eval(QStringLiteral("Clipboard.content = 'x'.repeat(5000)"));
    driver_->key(QStringLiteral("ctrl+v"));
    QTRY_COMPARE(on(kEditor, QStringLiteral("o.text.length")), QStringLiteral("5000"));
    const int mark = addedAtBob(single_);
    driver_->key(QStringLiteral("Return"));
    QTRY_COMPARE(on(QStringLiteral("sendLargeTextAsFileDialog"), QStringLiteral("o.opened")),
                 QStringLiteral("true"));
    settleAndShoot(QStringLiteral("confirm-sending"));
    // The text stays until the file went.
    QCOMPARE(on(kEditor, QStringLiteral("o.text.length")), QStringLiteral("5000"));
    QVERIFY(clickOn(QStringLiteral("sendLargeTextAsFileDialog"),
                    QStringLiteral("(function(){ for (var i = 0; i < o.footer.count; ++i)"
                                   " if (o.footer.itemAt(i).text === 'Send')"
                                   " return o.footer.itemAt(i); return null })()")));
    const QByteArray id = newAtBob(single_, mark, 60000).value(0);
    QVERIFY(!id.isEmpty());
    const QByteArrayList detail = detailAtBob(id);
    QVERIFY(detail.value(2) != "-");
    QCOMPARE(words(bob_.ask("download " + id)).value(0), QByteArray("ok"));
    QByteArrayList file;
    QTRY_VERIFY_WITH_TIMEOUT((file = words(bob_.ask("file " + id))).value(0) == "ok",
                             60000);
    const QString path = QString::fromUtf8(file.value(3));
    static const QRegularExpression name(
        QStringLiteral("-\\d{4}-\\d\\d-\\d\\dT\\d\\d-\\d\\d-\\d\\d\\.\\d{3}Z\\.txt$"));
    QVERIFY2(name.match(path).hasMatch(), qPrintable(path));
    QTRY_COMPARE(editorText(), QString());
    QCOMPARE(on(QStringLiteral("messageEditorHeader"), QStringLiteral("o.visible")),
             QStringLiteral("false"));
}

// A chat is left just as its list moves (a row comes, the user scrolls): the list goes with
// the workspace while its paging step for that move is still to run.
void TestChatWorkspace::leavingAMovingListLeavesNoErrors() {
    QVERIFY(openChatNamed(kBob));
    clearEditor();
    on(QStringLiteral("messageTextArea"), QStringLiteral("o.forceActiveFocus()"));
    driver_->eval(QStringLiteral("Clipboard.content = Array(80).join('A line of a long plan\\n')"
                                 " + 'the end'"));
    driver_->key(QStringLiteral("ctrl+v"));
    QTRY_VERIFY(on(kEditor, QStringLiteral("o.text.length")).toInt() > 1000);
    const int mark = addedAtBob(single_);
    driver_->key(QStringLiteral("Return"));
    QVERIFY(!newAtBob(single_, mark).value(0).isEmpty());
    QTRY_COMPARE(on(QStringLiteral("messageListView"), QStringLiteral("o.atYEnd")),
                 QStringLiteral("true"));
    const int group = rows().indexOf(QRegularExpression(QStringLiteral("Gryphons\\|.*"))) + 1;
    QVERIFY(group > 0);
    QCOMPARE(on(QStringLiteral("messageListView"),
                QStringLiteral("(function(){ var list = __find(root, 'chatList', 0);"
                               " o.positionViewAtBeginning();"
                               " __find(root, 'mainwindow', 0).openChat(list.itemAtIndex(%1).chatId);"
                               " return 'left' })()")
                    .arg(group)),
             QStringLiteral("left"));
    QTRY_COMPARE(chatName(), QStringLiteral("Gryphons"));
    QTest::qWait(500);
    QVERIFY2(driver_->qmlWarnings().isEmpty(), qPrintable(driver_->qmlWarnings().join('\n')));
}

void TestChatWorkspace::escapeAndChatKeys() {
    // Escape drops a reply header first, then closes the chat.
    const QString replied = on(
        QStringLiteral("chatMessageModel"),
        QStringLiteral("(function(){ for (var i = o.rowCount() - 1; i >= 0; --i) {"
                       " var x = o.index(i, 0); if (o.data(x, 5) === 1) return String(o.data(x, 1)) }"
                       " return '' })()"));
    on(kWorkspace, QStringLiteral("o.chatPresenter.setDraftReplyMessageId(\"%1\")").arg(replied));
    QTRY_COMPARE(on(QStringLiteral("messageEditorHeader"), QStringLiteral("o.visible")),
                 QStringLiteral("true"));
    on(QStringLiteral("messageTextArea"), QStringLiteral("o.forceActiveFocus()"));
    driver_->key(QStringLiteral("Escape"));
    QTRY_COMPARE(on(QStringLiteral("messageEditorHeader"), QStringLiteral("o.visible")),
                 QStringLiteral("false"));
    QVERIFY(driver_->exists(kWorkspace));
    driver_->key(QStringLiteral("Escape"));
    QTRY_VERIFY(!driver_->exists(kWorkspace));

    // Ctrl+Tab and Ctrl+Shift+Tab walk the list.
    QVERIFY(openChatNamed(rows().value(0).section(QLatin1Char('|'), 0, 0)));
    const QString first = chatName();
    const QString second = rows().value(1).section(QLatin1Char('|'), 0, 0);
    driver_->key(QStringLiteral("ctrl+Tab"));
    QTRY_COMPARE(chatName(), second);
    driver_->key(QStringLiteral("ctrl+shift+Tab"));
    QTRY_COMPARE(chatName(), first);

    // The open chat's row again: the same workspace, at its last message.
    on(QStringLiteral("messageEditorFooter"), QStringLiteral("o.objectName = 'markedFooter'"));
    QVERIFY(openChatNamed(first));
    QTest::qWait(300);
    QVERIFY(driver_->exists(QStringLiteral("markedFooter")));
    on(QStringLiteral("markedFooter"), QStringLiteral("o.objectName = 'messageEditorFooter'"));
}

void TestChatWorkspace::microphoneSendsVoiceNote() {
    QVERIFY(openChatNamed(kBob));
    clearEditor();
    QTRY_COMPARE(on(QStringLiteral("microphoneButton"), QStringLiteral("o.visible")),
                 QStringLiteral("true"));
    const int before = addedAtBob(single_);
    // Escape drops a recording and leaves the chat open.
    QVERIFY(driver_->click(QStringLiteral("microphoneButton")));
    QTRY_COMPARE_WITH_TIMEOUT(on(QStringLiteral("microphoneButton"), QStringLiteral("o.activated")),
                              QStringLiteral("true"), 10000);
    on(QStringLiteral("messageTextArea"), QStringLiteral("o.forceActiveFocus()"));
    driver_->key(QStringLiteral("Escape"));
    QTRY_COMPARE_WITH_TIMEOUT(on(QStringLiteral("microphoneButton"), QStringLiteral("o.activated")),
                              QStringLiteral("false"), 10000);
    QVERIFY(driver_->exists(kWorkspace));
    // Leaving the chat drops one as well.
    QVERIFY(driver_->click(QStringLiteral("microphoneButton")));
    QTRY_COMPARE_WITH_TIMEOUT(on(QStringLiteral("microphoneButton"), QStringLiteral("o.activated")),
                              QStringLiteral("true"), 10000);
    QVERIFY(openChatNamed(QStringLiteral("Gryphons")));
    QVERIFY(openChatNamed(kBob));
    QTest::qWait(2000);
    QCOMPARE(addedAtBob(single_), before);
    QTRY_COMPARE(on(QStringLiteral("microphoneButton"), QStringLiteral("o.activated")),
                 QStringLiteral("false"));

    QVERIFY(driver_->click(QStringLiteral("microphoneButton")));
    QTRY_COMPARE_WITH_TIMEOUT(on(QStringLiteral("microphoneButton"), QStringLiteral("o.activated")),
                              QStringLiteral("true"), 10000);
    settleAndShoot(QStringLiteral("recording"));
    const int mark = addedAtBob(single_);
    QTest::qWait(2000);
    QVERIFY(driver_->click(QStringLiteral("microphoneButton")));
    const QByteArray id = newAtBob(single_, mark, 60000).value(0);
    QVERIFY(!id.isEmpty());
    QCOMPARE(detailAtBob(id).value(2), QByteArray(CoreApi::MIMETYPE_VOICE));
    QCOMPARE(words(bob_.ask("download " + id)).value(0), QByteArray("ok"));
    QByteArrayList file;
    QTRY_VERIFY_WITH_TIMEOUT((file = words(bob_.ask("file-bytes " + id))).value(0) == "ok", 60000);
    const double seconds = oggOpusSeconds(QByteArray::fromBase64(file.value(2)));
    QVERIFY2(seconds >= 1.5, qPrintable(QString::number(seconds)));
    QCOMPARE(on(QStringLiteral("microphoneButton"), QStringLiteral("o.activated")),
             QStringLiteral("false"));
}

void TestChatWorkspace::refusedFilesAreNamed_data() {
    QTest::addColumn<bool>("withOneThatGoes");
    QTest::newRow("only one over the limit") << false;
    QTest::newRow("and one that can go") << true;
}

// A file over the size limit picked in the attach dialog is named in the error; the send dialog
// then offers what can go, and does not open with nothing in it.
void TestChatWorkspace::refusedFilesAreNamed() {
    QFETCH(bool, withOneThatGoes);
    QVERIFY(openChatNamed(kBob));
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QFile huge(folder.filePath(QStringLiteral("huge.bin")));
    // Sparse: over the 200 MiB limit without taking the disk.
    QVERIFY(huge.open(QIODevice::WriteOnly) && huge.resize(201 * 1024 * 1024));
    huge.close();
    QStringList urls{QUrl::fromLocalFile(huge.fileName()).toString()};
    if (withOneThatGoes) {
        QFile small(folder.filePath(QStringLiteral("small.txt")));
        QVERIFY(small.open(QIODevice::WriteOnly) && small.write("a line\n") > 0);
        small.close();
        urls << QUrl::fromLocalFile(small.fileName()).toString();
    }
    // As the file dialog hands them over: a list of URLs, not of texts.
    on(QStringLiteral("chooseFilesDialog"),
       QStringLiteral("(function(){ o.currentFiles = ['%1']; return 1 })()")
           .arg(urls.join(QStringLiteral("', '"))));
    on(kWorkspace, QStringLiteral("(function(){ o.submitChosenFiles(%1.currentFiles); return 1 })()")
                       .arg(QStringLiteral("__find(root, 'chooseFilesDialog', 0)")));
    QTRY_COMPARE(currentDialog(), QStringLiteral("simpleDialog"));
    const QString description = dialog(QStringLiteral("description"), QStringLiteral("o.text"));
    QVERIFY2(description.startsWith(QStringLiteral("huge.bin - file size is too big")),
             qPrintable(description));
    QVERIFY2(!description.contains(QStringLiteral("small.txt")), qPrintable(description));
    driver_->eval(QStringLiteral("DialogStack.currentStackableDialog.accept()"));
    if (withOneThatGoes) {
        QTRY_COMPARE(currentDialog(), QStringLiteral("dragAndDropDialog"));
        QTRY_COMPARE(dialog(QStringLiteral("dragAndDropList"), QStringLiteral("o.count")),
                     QStringLiteral("1"));
        QVERIFY(clickInDialog(QStringLiteral("dragAndDropClose")));
    } else {
        // The send dialog would come 100 ms after the error closed.
        QTest::qWait(500);
    }
    QTRY_VERIFY(noDialog());
}

bool TestChatWorkspace::openChooser() {
    // The last chooser's completion list can show after it has gone, holding the pointer: the
    // first click then only takes it away, as it would for a user.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!driver_->click(QStringLiteral("attachButton"))) return false;
        if (QTest::qWaitFor(
                [&] {
                    return driver_->activeWindowName().startsWith(
                        QStringLiteral("Please choose files"));
                },
                5000))
            return true;
    }
    return false;
}

bool TestChatWorkspace::closeChooserWith(const QString& key) {
    // The chooser's completion list may take the first key.
    for (int attempt = 0; attempt < 3; ++attempt) {
        driver_->key(key);
        if (QTest::qWaitFor(
                [&] {
                    return !driver_->activeWindowName().startsWith(
                        QStringLiteral("Please choose files"));
                },
                3000))
            return true;
    }
    return false;
}

// A folder typed into the chooser, and the folder of a file whose path is typed there, are where
// the chooser opens next, also after another chat was open.
void TestChatWorkspace::chooserKeepsTypedFolders() {
    QTemporaryDir typed;
    QTemporaryDir picked;
    QVERIFY(typed.isValid() && picked.isValid());
    const QString file = picked.filePath(QStringLiteral("notes.txt"));
    {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write("notes\n") > 0);
    }
    QVERIFY(openChatNamed(kBob));

    QVERIFY(openChooser());
    driver_->key(QStringLiteral("ctrl+a"));
    driver_->type(typed.path() + QLatin1Char('/'));
    const QString typedUrl = QUrl::fromLocalFile(typed.path()).toString();
    // Return moves the chooser there (the completion list may take the first one).
    for (int attempt = 0; attempt < 3; ++attempt) {
        driver_->key(QStringLiteral("Return"));
        if (QTest::qWaitFor([&] { return shownFolder() == typedUrl; }, 3000)) break;
    }
    QCOMPARE(shownFolder(), typedUrl);
    QVERIFY(closeChooserWith(QStringLiteral("Escape")));
    QTRY_COMPARE(chooserFolder(), typedUrl);

    QVERIFY(openChooser());
    QCOMPARE(shownFolder(), typedUrl);
    driver_->key(QStringLiteral("ctrl+a"));
    driver_->type(file);
    QVERIFY(closeChooserWith(QStringLiteral("Return")));
    QTRY_COMPARE(currentDialog(), QStringLiteral("dragAndDropDialog"));
    driver_->eval(QStringLiteral("DialogStack.currentStackableDialog.reject()"));
    QTRY_VERIFY(noDialog());
    const QString pickedUrl = QUrl::fromLocalFile(picked.path()).toString();
    QTRY_COMPARE(chooserFolder(), pickedUrl);

    // Through another chat and back.
    QVERIFY(openChatNamed(QStringLiteral("Gryphons")));
    QVERIFY(openChatNamed(kBob));
    QVERIFY(openChooser());
    QCOMPARE(shownFolder(), pickedUrl);
    QVERIFY(closeChooserWith(QStringLiteral("Escape")));
    QCOMPARE(chooserFolder(), pickedUrl);
}

void TestChatWorkspace::strangerCanBeBlocked() {
    QVERIFY(openChatNamed(kBob));
    QTRY_COMPARE_WITH_TIMEOUT(on(QStringLiteral("addContactButton"), QStringLiteral("o.visible")),
                              QStringLiteral("true"), 30000);
    QCOMPARE(on(QStringLiteral("blockContactButton"), QStringLiteral("o.visible")),
             QStringLiteral("true"));
    settleAndShoot(QStringLiteral("stranger"));
    QVERIFY(driver_->click(QStringLiteral("blockContactButton")));
    QTRY_COMPARE(on(QStringLiteral("blockConfirmation"), QStringLiteral("o.opened")),
                 QStringLiteral("true"));
    QCOMPARE(on(QStringLiteral("blockConfirmation"), QStringLiteral("o.title")),
             QStringLiteral("Block bob?"));
    settleAndShoot(QStringLiteral("block-asks"));
    on(QStringLiteral("blockConfirmation"), QStringLiteral("o.accept()"));
    QTRY_COMPARE_WITH_TIMEOUT(on(QStringLiteral("unblockStrip"), QStringLiteral("o.visible")),
                              QStringLiteral("true"), 30000);
    QCOMPARE(on(kEditor, QStringLiteral("o.visible")), QStringLiteral("false"));
    QCOMPARE(on(QStringLiteral("addContactButton"), QStringLiteral("o.visible")),
             QStringLiteral("false"));
    settleAndShoot(QStringLiteral("blocked"));
}

QTEST_GUILESS_MAIN(TestChatWorkspace)
void TestChatWorkspace::linksThatLeadNowhere_data() {
    QTest::addColumn<QString>("open");
    QTest::addColumn<QString>("title");
    // As a link clicked in a message or handed over from outside reaches the program.
    QTest::newRow("chat that is not there")
        << "AppLinkService.openLink('app://chat/987654')" << "This chat is unavailable.";
    QTest::newRow("message of a chat that is not there")
        << "AppLinkService.openLink('app://message/987654/1')" << "Message not found";
    // As the join of an invitation link the service refused comes back.
    QTest::newRow("dead invitation link")
        << "AppLinkService.joinLinkFailed(false)"
        << "This invitation link is invalid or has expired.";
}

// A link to a chat that is not there opens no empty chat in place of the one shown, whose typed
// text stays; a dead invitation link says so.
void TestChatWorkspace::linksThatLeadNowhere() {
    QFETCH(QString, open);
    QFETCH(QString, title);
    // Bob is blocked by now, so his chat offers no editor.
    QVERIFY(openChatNamed(QStringLiteral("Gryphons")));
    const QString shown = on(kWorkspace, QStringLiteral("String(o.chatId)"));
    clearEditor();
    driver_->type(QStringLiteral("still here"));
    QTRY_COMPARE(editorText(), QStringLiteral("still here"));

    driver_->eval(QStringLiteral("(function(){ %1; return 1 })()").arg(open));
    QTRY_COMPARE_WITH_TIMEOUT(currentDialog(), QStringLiteral("simpleDialog"), 30000);
    QCOMPARE(dialog(QStringLiteral("title"), QStringLiteral("o.text")), title);
    settleAndShoot(QStringLiteral("link-nowhere-%1").arg(QTest::currentDataTag()).replace(' ', '-'));
    driver_->eval(QStringLiteral("DialogStack.currentStackableDialog.accept()"));
    QTRY_VERIFY(noDialog());
    QCOMPARE(on(kWorkspace, QStringLiteral("String(o.chatId)")), shown);
    QCOMPARE(chatName(), QStringLiteral("Gryphons"));
    QCOMPARE(editorText(), QStringLiteral("still here"));
    clearEditor();
}

// A message sent while the service is away waits uploading, its marks in the chat and in the chat
// list turning, until the connection is back: in steps that draw a frame each, not in a frame for
// every frame the display takes, some 150 a second under Xvfb, and in the same steps for both.
// The "No connection" arc turns in those steps too: on a clock of its own it drew as many frames
// again, out of step. Once sent, its mark stands upright.
void TestChatWorkspace::offlineMessageMarkTurnsInSteps() {
    const QString text = QStringLiteral("sent offline");
    // The delivery mark of the shown row of the text and the notice's arc at one moment:
    // "status:rotation:arc rotation".
    const QString mark = QStringLiteral(
        "(function(){ var m = o.model; for (var i = m.rowCount() - 1; i >= 0; --i) {"
        " var c = m.data(m.index(i, 0), 11); if (!c || c.text !== '%1') continue;"
        " var row = o.itemAtIndex(i); if (!row) return '';"
        " var p = __find(row, 'picture', 0);"
        " var a = __find(root.contentItem, 'noConnectionArc', 0);"
        " return p ? p.parent.deliveryStatus + ':' + p.rotation + ':' + (a ? a.rotation : '')"
        " : '' } return '' })()")
                             .arg(text);
    QVERIFY(openChatNamed(QStringLiteral("Gryphons")));
    server_->standin.server.stopListening();
    server_->standin.server.abortAllSessions();
    QTRY_COMPARE_WITH_TIMEOUT(driver_->eval(QStringLiteral("ProfilePresenter.connectionStatus")),
                              QStringLiteral("0"), 30000);
    QTRY_COMPARE(on(QStringLiteral("messageTextArea"), QStringLiteral("o.activeFocus")),
                 QStringLiteral("true"));
    driver_->type(text);
    QTRY_COMPARE(editorText(), text);
    driver_->key(QStringLiteral("Return"));
    const QString list = QStringLiteral("messageListView");
    QTRY_VERIFY(on(list, mark).startsWith(QStringLiteral("4:")));
    // Shown, and done sliding in.
    QTRY_COMPARE_WITH_TIMEOUT(on(QStringLiteral("noConnectionNotice"),
                                 QStringLiteral("o.visible && o.y === o.visibleYPosition")),
                              QStringLiteral("true"), 10000);
    const QString turned = on(list, mark);
    // One clock's steps, twelve a second, and the caret's two.
    const int frames = framesDrawnIn(2000);
    const QString later = on(list, mark);
    // Looks more than a step apart: a turn takes about a second, so the two above, two seconds
    // apart, may well find the same angle.
    QStringList inStep;
    QSet<QString> angles{turned.section(QLatin1Char(':'), 1, 1),
                         later.section(QLatin1Char(':'), 1, 1)};
    for (int i = 0; i < 3; ++i) {
        const QStringList parts = on(list, mark).split(QLatin1Char(':'));
        if (parts.size() != 3 || parts[1] != parts[2]) inStep << parts.join(QLatin1Char(':'));
        if (parts.size() == 3) angles << parts[1];
        QTest::qWait(130);
    }
    QVERIFY(server_->standin.server.resumeListening());
    QVERIFY2(frames > 0 && frames <= 40, qPrintable(QString::number(frames)));
    QVERIFY2(later.startsWith(QStringLiteral("4:")) && angles.size() > 1,
             qPrintable(later + QLatin1Char(' ') + QStringList(angles.values()).join(QLatin1Char(' '))));
    QVERIFY2(inStep.isEmpty(), qPrintable(inStep.join(QLatin1Char(' '))));
    QTRY_VERIFY_WITH_TIMEOUT(!on(list, mark).startsWith(QStringLiteral("4:")), 60000);
    QVERIFY2(on(list, mark).section(QLatin1Char(':'), 0, 1).endsWith(QStringLiteral(":0")),
             qPrintable(on(list, mark)));
}

void TestChatWorkspace::titleStandsBesideTheAvatar_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("left to right") << kBob;
    QTest::newRow("Hebrew") << QStringLiteral("שלום");
    QTest::newRow("Arabic") << QStringLiteral("مرحبا");
}

// The header's title starts beside the chat's picture whatever the direction of its writing,
// not at the far end of the header.
void TestChatWorkspace::titleStandsBesideTheAvatar() {
    QFETCH(QString, name);
    if (rows().filter(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(name) +
                                         QStringLiteral("\\|")))
            .isEmpty()) {
        QVERIFY(!bobsGroup(name.toUtf8()).isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(rows().join('\n').contains(name + QLatin1Char('|')), 30000);
    }
    QVERIFY2(openChatNamed(name), qPrintable(rows().join(QLatin1Char('\n'))));
    settleAndShoot(QStringLiteral("header-") + QString::fromLatin1(QTest::currentDataTag()));
    QCOMPARE(on(QStringLiteral("chatWorkspaceHeader"),
                avatarToTextGap(QStringLiteral("__find(o, 'chatAvatar', 0)"),
                                QStringLiteral("__find(o, 'chatTitle', 0)"))),
             QStringLiteral("16"));
}

#include "tst_chatworkspace.moc"
