/*
 * Drives one QML window, built from the text in kWindow, and checks what its components show. Most
 * tests set properties through eval() with a line of JavaScript, read the result back the same
 * way, and look inside a component with the window's own child() function. Focus, typing, clicks
 * and pasting are sent as real events to the window. The components live as long as the window, so
 * what one test sets is still there in the next, and tests set or put back the properties they
 * depend on. The bubble's look is judged from the pixels of a grabbed picture.
 */
#include <QClipboard>
#include <QColor>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include "qmlwindowtest.h"

// The theme's own components: the chat row's states and colours, the extended text field's
// states, indicators, Tab order and caret at either end of a long text, the call rings and the
// message bubble's shadow, drawn as the bubble over a copy of itself.

namespace {

// The ids here (chat, centred, left, call, bubble, checked, bubbleCheck) are the names the tests
// use in their expressions. child() searches depth first by objectName, starts with the item given
// and returns null when nothing matches, so renaming an inner object breaks the tests that look
// for it. In bubbleCheck the real bubble stands at x 10 and its model at x 130, both moved by the
// same offset: the pixel comparison relies on that distance of 120.
const QByteArray kWindow = R"(
import QtQuick 2.12
import QtQuick.Window 2.12
import com.desktop.controls 1.0
import com.desktop.common 1.0
import com.desktop.target 1.0
import com.desktop.project 1.0

Window {
    width: 600
    height: 600
    visible: true
    readonly property string theme: Theme.theme

    function child(parent, name) {
        if (parent.objectName === name)
            return parent
        var items = parent.children !== undefined ? parent.children : []
        for (var i = 0; i < items.length; ++i) {
            var found = child(items[i], name)
            if (found)
                return found
        }
        return null
    }

    Column {
        ChatDelegate { id: chat; width: 320; chatName: "Team"; lastMessageText: "Hello" }
        TextFieldExtended { id: centred; label: "Name" }
        TextFieldExtended { id: left; label: "Password"; horizontalAlignment: Qt.AlignLeft }
        CallBackground { id: call }
        MessageBubbleBackground { id: bubble; style: Theme.incomingMessageStyle }
    }

    // A bubble beside what it must look like: the bubble over a full copy of itself one pixel
    // lower in the shadow's colour.
    Rectangle {
        id: bubbleCheck
        x: 340
        width: 260
        height: 120
        color: Theme.theme === "dark" ? "#17191c" : "#ffffff"
        property real offset: 0
        property var bubbleStyle: Theme.incomingMessageStyle

        MessageBubbleBackground {
            id: checked
            x: 10 + bubbleCheck.offset
            y: 10 + bubbleCheck.offset
            width: 100
            implicitHeight: 40
            style: bubbleCheck.bubbleStyle
        }
        Item {
            x: 130 + bubbleCheck.offset
            y: 10 + bubbleCheck.offset
            Rectangle {
                y: 1
                width: checked.width
                height: checked.implicitHeight
                radius: checked.style.backgroundRadius
                color: checked.style.backgroundShadowColor
                visible: checked.shadowShown
            }
            Rectangle {
                width: checked.width
                height: checked.implicitHeight
                radius: checked.style.backgroundRadius
                color: checked.color
            }
        }
    }
}
)";

}  // namespace

// Qt Test runs the private slots in the order declared here, and a slot whose name has a _data
// twin once for each row of that twin. Moving a slot changes which leftover values it meets in the
// shared window.
class TestTargetComponents : public qmltest::WindowTest {
    Q_OBJECT
private slots:
    void initTestCase();

    void chatStates_data();
    void chatStates();
    void lastMessageColour_data();
    void lastMessageColour();
    void mutedChatMarks();
    void longSenderLeavesRoomForText();
    void rightToLeftSenderKeepsColonAfterIt_data();
    void rightToLeftSenderKeepsColonAfterIt();
    void lineAboveRow_data();
    void lineAboveRow();
    void unreadBadgeHoldsItsCount_data();
    void unreadBadgeHoldsItsCount();
    void textFieldStates_data();
    void textFieldStates();
    void textFieldIndicators();
    void tabMovesBetweenTextFields();
    void pastedLineBreaksBecomeBlanks_data();
    void pastedLineBreaksBecomeBlanks();
    void emojiCutAtTheLimitGoes_data();
    void emojiCutAtTheLimitGoes();
    void caretAtEitherEndShows_data();
    void caretAtEitherEndShows();
    void callRingsLightWhileTalking();
    void bubbleShadow();
    void bubbleDrawsAsTwoRectangles_data();
    void bubbleDrawsAsTwoRectangles();

private:
    // Evaluates a QML expression to a colour, so that an item's colour can be compared with the
    // one the theme holds at that moment rather than with a number written here.
    QColor colour(const QString& expression) { return eval(expression).value<QColor>(); }
};

// A failure here keeps Qt Test from running the other slots, so they can take the window and its
// ids for granted.
void TestTargetComponents::initTestCase() {
    QVERIFY(openWindow(kWindow));
}

// The rows give the precedence: a draft wins over activity, and activity over the last message.
// "Hello" is the text the window gives the row at the start, so the last case holds only while no
// earlier test changes it.
void TestTargetComponents::chatStates_data() {
    QTest::addColumn<QString>("draft");
    QTest::addColumn<QString>("activity");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("details");
    QTest::addColumn<QString>("prefix");
    QTest::newRow("draft and activity") << "unsent" << "typing" << "draft" << "unsent" << "Draft: ";
    QTest::newRow("activity") << "" << "typing" << "activityInChat" << "typing" << "";
    QTest::newRow("last message") << "" << "" << "lastMessageInfo" << "Hello" << "Ada: ";
}

void TestTargetComponents::chatStates() {
    QFETCH(QString, draft);
    QFETCH(QString, activity);
    QFETCH(QString, state);
    QFETCH(QString, details);
    QFETCH(QString, prefix);
    // The sender is set for every case, also where it must not show: with activity in the chat the
    // prefix is hidden although there is a name, and with a draft "Draft: " takes its place.
    eval("chat.prefixText = 'Ada'");
    eval(QStringLiteral("chat.draftText = '%1'; chat.activityText = '%2'").arg(draft, activity));
    QCOMPARE(eval("chat.state").toString(), state);
    QCOMPARE(eval("child(chat, 'details').text").toString(), details);
    // An empty expected prefix means a hidden item; its text is then left unchecked.
    QCOMPARE(eval("child(chat, 'prefix').visible").toBool(), !prefix.isEmpty());
    if (!prefix.isEmpty()) {
        QCOMPARE(eval("child(chat, 'prefix').text").toString(), prefix);
    }
    QCOMPARE(eval("child(chat, 'activity').visible").toBool(), state == "activityInChat");
    QCOMPARE(eval("child(chat, 'details').font.italic").toBool(), state == "activityInChat");
    QCOMPARE(eval("child(chat, 'time').visible").toBool(), state == "lastMessageInfo");
    if (state == "draft") {
        QCOMPARE(colour("child(chat, 'prefix').color"), colour("Style.informativeRedColor"));
    }
}

// The colour column holds QML expressions, which are evaluated only when the case runs.
void TestTargetComponents::lastMessageColour_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("colour");
    QTest::newRow("image") << "Image" << "Style.mainThemeColor";
    QTest::newRow("voice") << "Voice" << "Style.mainThemeColor";
    QTest::newRow("text") << "Text" << "Style.mainTextInactiveColor";
    QTest::newRow("unsupported") << "Unsupported" << "Style.mainTextInactiveColor";
}

void TestTargetComponents::lastMessageColour() {
    QFETCH(QString, type);
    QFETCH(QString, colour);
    // A draft or an activity would take the place of the last message in the details line, so both
    // are emptied before its colour is read.
    eval("chat.draftText = ''; chat.activityText = ''");
    eval(QStringLiteral("chat.lastMessageType = MessageEntry.%1").arg(type));
    // The fetched string named colour hides the method of that name, hence this-> in front of both
    // calls.
    QCOMPARE(this->colour("child(chat, 'details').color"), this->colour(colour));
    // The delivery mark belongs to messages sent from here: the same row hides it for an incoming
    // message and shows it for an outgoing one.
    eval("chat.lastMessageDirection = MessageEntry.Incoming");
    QVERIFY(!eval("child(chat, 'deliveryMark').visible").toBool());
    eval("chat.lastMessageDirection = MessageEntry.Outgoing");
    QVERIFY(eval("child(chat, 'deliveryMark').visible").toBool());
}

void TestTargetComponents::mutedChatMarks() {
    // Starts with a mention but no unread message, to show that the two badges appear
    // independently. Muting leaves the mention badge visible and only takes its highlight and the
    // row's shadow away.
    eval("chat.unreadMessageCount = 0; chat.unreadMentionCount = 1; chat.isChatMuted = true");
    QVERIFY(!eval("child(chat, 'unread').visible").toBool());
    QVERIFY(eval("child(chat, 'mention').visible").toBool());
    QVERIFY(!eval("child(chat, 'mention').highlighted").toBool());
    QVERIFY(eval("child(chat, 'muted').visible").toBool());
    QVERIFY(!eval("chat.showShadow").toBool());
    eval("chat.unreadMessageCount = 1200");
    QVERIFY(eval("child(chat, 'unread').visible").toBool());
    // The expected text comes from the formatter itself, so this checks that the badge uses it and
    // not how 1200 is written.
    QCOMPARE(eval("child(chat, 'unread').text").toString(),
             eval("FormatUtils.formatUnreadMessageCount(1200)").toString());
    QVERIFY(!eval("child(chat, 'unread').highlighted").toBool());
    // Only the mute flag changes here; both counts stay, so the highlights and the shadow must
    // come back from that alone.
    eval("chat.isChatMuted = false");
    QVERIFY(eval("child(chat, 'mention').highlighted").toBool());
    QVERIFY(eval("child(chat, 'unread').highlighted").toBool());
    QVERIFY(eval("chat.showShadow").toBool());
}

// A group's row with a long sender name: the name is elided within the row and the message
// keeps its half of the line.
void TestTargetComponents::longSenderLeavesRoomForText() {
    // The unread badge is switched on as it takes part of the row's width too, and the mention
    // left over from the test before is cleared.
    eval("chat.draftText = ''; chat.activityText = ''; chat.unreadMentionCount = 0; "
         "chat.unreadMessageCount = 1; chat.lastMessageDirection = MessageEntry.Incoming");
    eval("chat.prefixText = 'Bartholomew Featherstonehaugh-Wolfeschlegel'; "
         "chat.lastMessageText = 'group hi'");
    // The new widths are worked out later, in the event loop, so the geometry is read only after a
    // short wait.
    QTest::qWait(50);
    const double rowEnd = eval("chat.width - chat.rightPadding").toDouble();
    // The prefix's right edge is mapped into the row's own coordinates, since its x counts from
    // its parent and could not be compared with the row's padding. The value of the last statement
    // is what eval() returns.
    const double prefixEnd = eval("var p = child(chat, 'prefix'); p.mapToItem(chat, p.width, 0).x")
                                 .toDouble();
    QVERIFY2(prefixEnd <= rowEnd, qPrintable(QStringLiteral("%1 > %2").arg(prefixEnd).arg(rowEnd)));
    QVERIFY(eval("child(chat, 'prefix').truncated").toBool());
    const double line = eval("child(chat, 'details').parent.width").toDouble();
    QVERIFY2(!eval("child(chat, 'details').truncated").toBool(),
             "the message is cut though half of the line is free");
    QVERIFY(eval("child(chat, 'prefix').width").toDouble() <= line / 2 + 0.5);
    QVERIFY(eval("child(chat, 'unread').visible").toBool());
    // A short name is shown whole, and the message then gets the rest of the line.
    eval("chat.prefixText = 'Ada'");
    QTest::qWait(50);
    QVERIFY(!eval("child(chat, 'prefix').truncated").toBool());
    QCOMPARE(eval("child(chat, 'prefix').text").toString(), QStringLiteral("Ada: "));
    // The longer name and the badge would change the layout that later tests start from.
    eval("chat.prefixText = ''; chat.unreadMessageCount = 0; chat.lastMessageText = 'Hello'");
}

// A group's row whose sender writes right to left: the name keeps its direction to itself, so
// the colon after it stands between the name and the message rather than before the name.
void TestTargetComponents::rightToLeftSenderKeepsColonAfterIt_data() {
    // The third name mixes directions: it starts in Hebrew and ends in Latin letters and a digit,
    // so the end of the name alone does not tell which way it runs.
    QTest::addColumn<QString>("sender");
    QTest::newRow("Hebrew") << QStringLiteral("\u05d3\u05e0\u05d4");
    QTest::newRow("Arabic") << QStringLiteral("\u0639\u0645\u0631");
    QTest::newRow("Hebrew, Latin and digits") << QStringLiteral("\u05d3\u05e0\u05d4 Cohen 2");
}

void TestTargetComponents::rightToLeftSenderKeepsColonAfterIt() {
    QFETCH(QString, sender);
    eval(
        "chat.draftText = ''; chat.activityText = ''; chat.lastMessageText = 'group hi'; "
        "chat.lastMessageDirection = MessageEntry.Incoming");
    eval(QStringLiteral("chat.prefixText = '%1'").arg(sender));
    const QString shown = eval("child(chat, 'prefix').text").toString();
    // The name is looked for inside the text instead of comparing the whole, which leaves room for
    // invisible direction characters around it; the colon and blank must still be the very last
    // characters.
    QVERIFY2(shown.contains(sender) && shown.endsWith(QLatin1String(": ")), qPrintable(shown));
    // The line as a whole must count as left to right although the name in it does not, and the
    // label must stay at the left edge as for any other sender.
    QVERIFY2(!shown.isRightToLeft(), qPrintable(shown));
    QCOMPARE(eval("child(chat, 'prefix').effectiveHorizontalAlignment").toInt(),
             int(Qt::AlignLeft));
    eval("chat.prefixText = ''; chat.lastMessageText = 'Hello'");
}

// Only position 0 goes without the separator; 1 is the nearest case on the other side and 7 stands
// for the rest.
void TestTargetComponents::lineAboveRow_data() {
    QTest::addColumn<int>("position");
    QTest::addColumn<bool>("line");
    QTest::newRow("first row, under the header's line") << 0 << false;
    QTest::newRow("second row") << 1 << true;
    QTest::newRow("later row") << 7 << true;
}

// The separator is the last thing the row's background draws.
void TestTargetComponents::lineAboveRow() {
    QFETCH(int, position);
    QFETCH(bool, line);
    eval(QStringLiteral("chat.position = %1").arg(position));
    QCOMPARE(eval("var b = chat.background; b.children[b.children.length - 1].visible").toBool(),
             line);
    eval("chat.position = -1");
}

void TestTargetComponents::unreadBadgeHoldsItsCount_data() {
    QTest::addColumn<int>("count");
    QTest::newRow("one digit: a circle") << 3;
    QTest::newRow("three digits") << 200;
    QTest::newRow("thousands") << 1200;
}

// The row's layout sizes the badge: it widens to a pill around its count, not only the count.
void TestTargetComponents::unreadBadgeHoldsItsCount() {
    QFETCH(int, count);
    eval(QStringLiteral("chat.isChatMuted = false; chat.unreadMessageCount = %1").arg(count));
    QTRY_VERIFY(eval("child(chat, 'unread').visible").toBool());
    // A new last message lays the row out again, as each arriving message does.
    eval(QStringLiteral("chat.lastMessageText = 'm%1'").arg(count));
    // The message text carries the count ('m3', 'm200', 'm1200') so that it differs in each case:
    // assigning an equal text would change nothing and cause no new layout.
    QTest::qWait(50);
    const double width = eval("child(chat, 'unread').width").toDouble();
    // The implicit width of the badge's first child is what the count needs, whatever the layout
    // gave it. With 19 as the least width, a count needing 24.3 must get at least 24.3 and less
    // than 25.3, thus 25, while a narrower one gets 19 and makes a circle with the height of 19.
    const double text = eval("child(chat, 'unread').children[0].implicitWidth").toDouble();
    // The layout rounds to whole pixels.
    QVERIFY2(width >= qMax(19.0, text) && width < qMax(19.0, text) + 1,
             qPrintable(QStringLiteral("%1 around %2").arg(width).arg(text)));
    QCOMPARE(eval("child(chat, 'unread').height").toDouble(), 19.0);
}

// Each case drops the strongest condition of the one before: negative wins over positive, positive
// over focus, and without all three the field is inactive.
void TestTargetComponents::textFieldStates_data() {
    QTest::addColumn<bool>("negative");
    QTest::addColumn<bool>("positive");
    QTest::addColumn<bool>("focus");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("highlight");
    QTest::newRow("both") << true << true << true << "negative" << "Style.informativeRedColor";
    QTest::newRow("positive") << false << true << true << "positive" << "Style.informativeGreenColor";
    QTest::newRow("active") << false << false << true << "active" << "Style.mainThemeColor";
    QTest::newRow("inactive") << false << false << false << "inactive" << "Style.secondaryTextColor";
}

void TestTargetComponents::textFieldStates() {
    QFETCH(bool, negative);
    QFETCH(bool, positive);
    QFETCH(bool, focus);
    QFETCH(QString, state);
    QFETCH(QString, highlight);
    eval(QStringLiteral("centred.negativeHighlight = %1; centred.positiveHighlight = %2")
             .arg(negative ? "true" : "false", positive ? "true" : "false"));
    auto* field = qvariant_cast<QQuickItem*>(eval("centred"));
    if (focus) {
        field->forceActiveFocus();
        QTRY_VERIFY(eval("centred.hasFocus").toBool());
    } else {
        // Focus is taken away by giving it to the other field, as a user would.
        qvariant_cast<QQuickItem*>(eval("left"))->forceActiveFocus();
        QTRY_VERIFY(!eval("centred.hasFocus").toBool());
    }
    QCOMPARE(eval("centred.state").toString(), state);
    QCOMPARE(colour("child(centred, 'label').color"), colour(highlight));
    if (state == "inactive") {
        QCOMPARE(colour("child(centred, 'underline').color"),
                 colour("Style.mainAlternativeBackgroundColor"));
    }
}

void TestTargetComponents::textFieldIndicators() {
    eval("centred.negativeHighlight = false; centred.positiveHighlight = false");
    eval("centred.text = 'Ada'; left.text = 'secret'");
    qvariant_cast<QQuickItem*>(eval("centred"))->forceActiveFocus();
    QTRY_VERIFY(eval("centred.hasFocus").toBool());
    // The centred field has text and focus here, yet it shows neither the clear button nor, once
    // highlighted as negative, the error mark. The left-aligned one shows both in the same
    // conditions.
    QVERIFY(!eval("centred.showsClearButton").toBool());
    eval("centred.negativeHighlight = true");
    QVERIFY(!eval("centred.showsErrorMark").toBool());

    qvariant_cast<QQuickItem*>(eval("left"))->forceActiveFocus();
    QTRY_VERIFY(eval("left.hasFocus").toBool());
    // The clear button needs all of its conditions at once: the steps below take them away one by
    // one, first by making the field read-only, then by the negative highlight, which puts the
    // error mark in its place.
    QVERIFY(eval("left.showsClearButton").toBool());
    QCOMPARE(eval("left.rightPadding").toReal(),
             eval("Style.extraSmallIconWidth + Style.smallPadding").toReal());
    eval("left.readOnly = true");
    QVERIFY(!eval("left.showsClearButton").toBool());
    eval("left.readOnly = false; left.negativeHighlight = true");
    QVERIFY(!eval("left.showsClearButton").toBool());
    QVERIFY(eval("left.showsErrorMark").toBool());
    eval("left.negativeHighlight = false");
    // The click goes to the window, so a point inside the button is mapped to the scene first.
    // Clearing must not cost the field its focus, or the user would have to click again before
    // typing.
    QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier,
                      qvariant_cast<QQuickItem*>(eval("child(left, 'clearButton')"))
                          ->mapToScene(QPointF(4, 4)).toPoint());
    QCOMPARE(eval("left.text").toString(), QString());
    QVERIFY(eval("left.hasFocus").toBool());
}

void TestTargetComponents::tabMovesBetweenTextFields() {
    // A form of such fields, a login and its password or a new password and its confirmation,
    // is filled in with Tab between them.
    qvariant_cast<QQuickItem*>(eval("centred"))->forceActiveFocus();
    QTRY_VERIFY(eval("centred.hasFocus").toBool());
    QTest::keyClick(window_, Qt::Key_Tab);
    QVERIFY(eval("left.hasFocus").toBool());
    QTest::keyClick(window_, Qt::Key_Backtab, Qt::ShiftModifier);
    QVERIFY(eval("centred.hasFocus").toBool());
}

// One line shows a line break as nothing at all, and name checks refuse it: a name pasted from
// two lines reads "CarolKay" and is called invalid. A password is kept as it was given.
void TestTargetComponents::pastedLineBreaksBecomeBlanks_data() {
    // Each break or tab becomes one blank of its own, so "\r\n" gives two: "Carol\r\nKay\t" turns
    // into 5 + 2 + 3 + 1 = 11 characters, and the cursor stands after the last. A leading break
    // counts as well: "Ada" and "\nLovelace" make 3 + 1 + 8 = 12.
    QTest::addColumn<bool>("password");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("cursor");
    QTest::newRow("line break") << false << "" << "Carol\nKay" << "Carol Kay" << 9;
    QTest::newRow("carriage return and tab")
        << false << "" << "Carol\r\nKay\t" << "Carol  Kay " << 11;
    QTest::newRow("into a name") << false << "Ada" << "\nLovelace" << "Ada Lovelace" << 12;
    QTest::newRow("password") << true << "" << "pass\nword" << "pass\nword" << 9;
}

void TestTargetComponents::pastedLineBreaksBecomeBlanks() {
    QFETCH(bool, password);
    QFETCH(QString, typed);
    QFETCH(QString, pasted);
    QFETCH(QString, text);
    QFETCH(int, cursor);
    // The echo mode is set before the paste because it decides whether breaks are replaced.
    eval(QStringLiteral("centred.negativeHighlight = false; centred.readOnly = false; "
                        "centred.text = ''; centred.echoMode = %1")
             .arg(password ? "TextInput.Password" : "TextInput.Normal"));
    qvariant_cast<QQuickItem*>(eval("centred"))->forceActiveFocus();
    QTRY_VERIFY(eval("centred.hasFocus").toBool());
    // Keys are sent as Latin-1 characters, so the typed column can hold only such text; other
    // characters have to come through the clipboard.
    for (const QChar c : typed) QTest::keyClick(window_, c.toLatin1());
    QGuiApplication::clipboard()->setText(pasted);
    QTest::keyClick(window_, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(eval("centred.text").toString(), text);
    QCOMPARE(eval("child(centred, 'input').cursorPosition").toInt(), cursor);
    // Back to normal echo, or the field would treat later pastes as a password.
    eval("centred.text = ''; centred.echoMode = TextInput.Normal");
}

// The input clips its text to its width; a caret moved to either end of a text longer than the
// field must still fall inside it.
// A field of five characters: an emoji (two UTF-16 units) that does not fit whole leaves no half
// of itself behind, wherever it went in; one that fits stays.
void TestTargetComponents::emojiCutAtTheLimitGoes_data() {
    // The limit and the cursor count UTF-16 units. "abcd" leaves room for one unit, half an emoji,
    // so nothing is added. "ab" with two emoji is 6 units: cut at 5 it would end in half of the
    // second, so the text stops at 4. "abc" with one is exactly 5 and stays.
    const QString grin = QStringLiteral("\U0001F600");
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("at");
    QTest::addColumn<bool>("typed");
    QTest::addColumn<QString>("inserted");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("cursor");
    QTest::newRow("typed at the end") << "abcd" << 4 << true << grin << "abcd" << 4;
    QTest::newRow("pasted in the middle") << "abcd" << 2 << false << grin << "abcd" << 2;
    QTest::newRow("pasted past the limit") << "" << 0 << false << QStringLiteral("ab") + grin + grin
                                           << QStringLiteral("ab") + grin << 4;
    QTest::newRow("fits whole") << "abc" << 3 << true << grin << QStringLiteral("abc") + grin << 5;
}

void TestTargetComponents::emojiCutAtTheLimitGoes() {
    QFETCH(QString, before);
    QFETCH(int, at);
    QFETCH(bool, typed);
    QFETCH(QString, inserted);
    QFETCH(QString, text);
    QFETCH(int, cursor);
    // The order matters: the limit first, then the text, then the cursor, since setting a text
    // moves the cursor.
    eval(QStringLiteral("centred.negativeHighlight = false; centred.readOnly = false; "
                        "centred.maximumLength = 5; centred.text = '%1'; "
                        "child(centred, 'input').cursorPosition = %2")
             .arg(before)
             .arg(at));
    qvariant_cast<QQuickItem*>(eval("centred"))->forceActiveFocus();
    QTRY_VERIFY(eval("centred.hasFocus").toBool());
    if (typed) {
        // A plain key click carries a single 8-bit character, which cannot hold an emoji; this
        // event brings the whole string as its text, as an input method or emoji key would.
        QTest::sendKeyEvent(QTest::Click, window_, Qt::Key_unknown, inserted, Qt::NoModifier);
    } else {
        QGuiApplication::clipboard()->setText(inserted);
        QTest::keyClick(window_, Qt::Key_V, Qt::ControlModifier);
    }
    QCOMPARE(eval("centred.text").toString(), text);
    QCOMPARE(eval("child(centred, 'input').cursorPosition").toInt(), cursor);
    // 32767 is the default limit of a TextInput. With 5 left in place the long text of the caret
    // test would be cut and fit the field.
    eval("centred.text = ''; centred.maximumLength = 32767");
}

// In the Hebrew text the end lies at the left and the start at the right, so the same two cursor
// positions try the opposite edges of the field.
void TestTargetComponents::caretAtEitherEndShows_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("atEnd");
    const QString latin = QStringLiteral("a name far longer than the field is wide, and more");
    const QString hebrew = QString::fromUtf8("שם ארוך בהרבה מרוחב השדה שבו הוא נכתב, ועוד");
    QTest::newRow("left, end") << "left" << latin << true;
    QTest::newRow("left, start") << "left" << latin << false;
    QTest::newRow("centred, end") << "centred" << latin << true;
    QTest::newRow("right-to-left, end") << "left" << hebrew << true;
    QTest::newRow("right-to-left, start") << "left" << hebrew << false;
}

void TestTargetComponents::caretAtEitherEndShows() {
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(bool, atEnd);
    eval(QStringLiteral("%1.negativeHighlight = false; %1.readOnly = false").arg(field));
    eval(QStringLiteral("%1.text = '%2'").arg(field, text));
    qvariant_cast<QQuickItem*>(eval(field))->forceActiveFocus();
    QTRY_VERIFY(eval(field + ".hasFocus").toBool());
    auto* input = qvariant_cast<QQuickItem*>(eval(QStringLiteral("child(%1, 'input')").arg(field)));
    QVERIFY(input);
    input->setProperty("cursorPosition", atEnd ? text.size() : 0);
    // The caret is an item among the input's children without a name to look for; it is known by
    // its textItem property, which points back to the input.
    QQuickItem* caret = nullptr;
    for (QQuickItem* child : input->childItems()) {
        if (child->property("textItem").value<QQuickItem*>() == input) caret = child;
    }
    QVERIFY(caret);
    QTRY_VERIFY(caret->isVisible());
    // Both edges are checked, so a caret that starts inside the field but is partly cut off at the
    // right fails too.
    QVERIFY2(caret->x() >= 0 && caret->x() + caret->width() <= input->width(),
             qPrintable(QStringLiteral("%1 + %2 in %3")
                            .arg(caret->x()).arg(caret->width()).arg(input->width())));
    eval(field + ".text = ''");
}

// A ring's state can be read from its image URL: the ending tested here is there only while
// talking. Each ring is checked before and after the change, and the status goes back to
// Connecting so that the next ring starts unlit.
void TestTargetComponents::callRingsLightWhileTalking() {
    for (const char* ring : {"ring1", "ring2", "ring3", "ring4"}) {
        const QString expression = QStringLiteral("String(child(call, '%1').source)").arg(ring);
        QVERIFY(!eval(expression).toString().contains("9=8"));
        eval("call.status = CallBackground.Status.Talking");
        QVERIFY2(eval(expression).toString().endsWith("&3=1&9=8"), ring);
        eval("call.status = CallBackground.Status.Connecting");
    }
}

void TestTargetComponents::bubbleShadow() {
    QVERIFY(eval("bubble.shadowShown").toBool());
    // The shadow adds one pixel below the bubble: 81 with it, 80 once a transparent bubble has
    // none.
    QCOMPARE(eval("bubble.height").toReal(), 81.0);
    eval("bubble.color = 'transparent'");
    QVERIFY(!eval("bubble.shadowShown").toBool());
    QCOMPARE(eval("bubble.height").toReal(), 80.0);
}

// The offsets put the bubble on whole pixels and between them, where smoothed edges are most
// likely to differ from the model. An empty colour means the style's own.
void TestTargetComponents::bubbleDrawsAsTwoRectangles_data() {
    QTest::addColumn<QString>("style");
    QTest::addColumn<int>("height");
    QTest::addColumn<qreal>("offset");
    QTest::addColumn<QString>("colour");
    QTest::newRow("incoming") << "incomingMessageStyle" << 40 << 0.0 << "";
    QTest::newRow("outgoing, between pixels") << "outgoingMessageStyle" << 54 << 0.5 << "";
    QTest::newRow("one line, a third off") << "outgoingSelectedMessageStyle" << 22 << 0.33 << "";
    QTest::newRow("flat") << "incomingMessageStyle" << 6 << 0.0 << "";
    // The shadow shows through a translucent bubble: all of it, not only its edge.
    QTest::newRow("translucent") << "incomingMessageStyle" << 40 << 0.25 << "#80ffffff";
}

void TestTargetComponents::bubbleDrawsAsTwoRectangles() {
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        QSKIP("drawn on the X display (the screens run)");
    QFETCH(QString, style);
    QFETCH(int, height);
    QFETCH(qreal, offset);
    QFETCH(QString, colour);
    for (const QString theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        // The theme comes first because the assignments below copy values of the current theme;
        // made earlier, they would keep those of the theme before.
        design_.setTheme(theme);
        eval(QStringLiteral("bubbleCheck.bubbleStyle = Theme.%1").arg(style));
        eval(QStringLiteral("checked.implicitHeight = %1").arg(height));
        eval(QStringLiteral("bubbleCheck.offset = %1").arg(offset));
        // Assigned anew for each theme, since an assigned colour no longer follows the style.
        if (!colour.isEmpty())
            eval(QStringLiteral("checked.color = '%1'").arg(colour));
        else
            eval(QStringLiteral("checked.color = checked.style.backgroundColor"));
        // The shadow fades in as the window draws.
        QTRY_COMPARE(eval("child(checked, 'shadow').opacity").toReal(), 1.0);
        const QImage image = qmltest::grab(window_);
        QVERIFY(!image.isNull());
        const QPoint at(340, 0);
        // OpenGL smooths the edge of a ring and of a filled shape a little apart: a level or
        // three on a few edge pixels; the shadow missing anywhere is tens of levels.
        int worst = 0;
        // Covers the bubble with a margin: for a height of 40, y runs from 5 to 59 while the
        // bubble and its shadow end near 51. Each pixel is compared with the one 120 to its right,
        // where the model is drawn, taking one image pixel for one logical pixel.
        for (int y = at.y() + 5; y < at.y() + height + 20; ++y) {
            for (int x = at.x() + 5; x < at.x() + 120; ++x) {
                const QColor a = image.pixelColor(x, y);
                const QColor b = image.pixelColor(x + 120, y);
                // Keeps the largest difference in any one channel over the whole area, so a single
                // wrong pixel is enough to fail.
                worst = std::max({worst, std::abs(a.red() - b.red()),
                                  std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
            }
        }
        QVERIFY2(worst <= 4, qPrintable(QStringLiteral("%1: %2 levels apart").arg(theme).arg(worst)));
    }
    // The light theme and the style's colour are put back, so that the next case does not begin
    // with a dark or translucent bubble.
    design_.setTheme(QStringLiteral("light"));
    eval(QStringLiteral("checked.color = checked.style.backgroundColor"));
}

// The runner is given functions that make the test, not a finished object, so nothing of the test
// exists before the runner asks for it.
int main(int argc, char** argv) {
    return qmltest::main(argc, argv, [] { return std::make_unique<TestTargetComponents>(); },
                         [] { return std::make_unique<TestTargetComponents>(); });
}

#include "tst_targetcomponents.moc"
