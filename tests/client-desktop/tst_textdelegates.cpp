/*
 * Checks how the text-like message rows lay themselves out and behave, by loading one QML window
 * that holds a sample of each and driving the real components from C++. The window is opened once
 * in initTestCase, so the same rows serve the test functions in turn. A test writes properties on
 * a row, waits for bindings and layout to settle, then compares geometry, colours, signals, the
 * clipboard or pixels. Because changes persist from one test to the next, most tests put back what
 * a later one relies on. The surroundings of a row, its pane and its list, are small QML stubs
 * that record what they are asked to do.
 */
#include <QClipboard>
#include <QFont>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include "applicationsettings.h"
#include "qmlwindowtest.h"

// The text family of message rows offscreen: where the time and status go, the sender's avatar
// and name by chat kind and width, copying what the right click points at, quotes of deleted
// messages, the widths of link cards, the system rows and the highlight after a jump.


class TestTextDelegates : public qmltest::WindowTest {
    Q_OBJECT
private slots:
    // Qt Test runs these slots in the order they are declared and pairs each with the _data slot
    // of the same name. Some tests count on the state the earlier ones leave in the shared window,
    // so a new slot should restore the properties it changes.
    void initTestCase();
    // Runs after every test function and after each data row, also when a check failed. Size 16 is
    // the base that quoteTakesTheTextSize compares with. Other properties are reset at the end of
    // the test that set them, and a failed check returns before reaching those lines, so one
    // failure can bring on others.
    void cleanup() { settings_.setFontSize(16); }

    void deliveryInformationPlace_data();
    void deliveryInformationPlace();
    void textShowsEveryLineInFull_data();
    void textShowsEveryLineInFull();
    void hugeTextShowsItsBeginning_data();
    void hugeTextShowsItsBeginning();
    void senderInformation_data();
    void senderInformation();
    void headersStandAboveTheText_data();
    void headersStandAboveTheText();
    void quoteTakesTheTextSize_data();
    void quoteTakesTheTextSize();
    void rightClickChoosesWhatToCopy();
    void copyTakesTheWholeTextWithoutSelection();
    void deletedQuoteIgnoresClicks();
    void deletedTextKeepsItsTimeClose();
    void quoteClickGoesToTheRepliedMessage();
    void linkCardWidths();
    void cardDescriptionFitsANarrowerChat();
    void linkReachesThePaneWithTheMessage();
    void systemRows();
    void highlightAfterAJump();
    void jumpToARowEndsThere_data();
    void jumpToARowEndsThere();
    void commentsFooterStates();
    void statusImageFollowsSelection_data();
    void statusImageFollowsSelection();
    void layeredRowDrawsAsItself_data();
    void layeredRowDrawsAsItself();
    void screenshots();

private:
    // Handed to openWindow by address. A test changes the font size here and the rows already on
    // screen are expected to follow.
    ApplicationSettings settings_;

    // Finds a sample by the name of its alias on the root object of kWindow. A name without an
    // alias gives an invalid variant and so a null pointer.
    QQuickItem* item(const char* name) {
        return qvariant_cast<QQuickItem*>(root_->property(name));
    }
    // Searches all descendants by objectName, not by QML id. It returns null when nothing matches,
    // which includes an item that a Loader has not created yet.
    QQuickItem* child(QQuickItem* parent, const char* name) {
        return parent->findChild<QQuickItem*>(QLatin1String(name));
    }
    // A fixed wait, for the cases where polling is no help: a value that must stay as it is, or
    // geometry with no single value to wait for.
    void settle() { QTest::qWait(50); }
    // The window once it draws the same twice: the shadows fade in, the theme's colours move.
    QImage still() {
        QImage last = qmltest::grab(window_);
        // At most 40 rounds of 50 ms, about two seconds. If the picture never comes to rest, the
        // last grab is returned all the same, so the caller's comparison decides and the test does
        // not hang.
        for (int i = 0; i < 40; ++i) {
            QTest::qWait(50);
            const QImage next = qmltest::grab(window_);
            if (next == last) break;
            last = next;
        }
        return last;
    }
};

// moc stops reading at the QML text below: the class comes first.
namespace {

const QByteArray kWindow = R"(
import QtQuick 2.12
import QtQuick.Window 2.12
import com.desktop.controls 1.0
import com.desktop.common 1.0
import com.desktop.target 1.0
import com.desktop.project 1.0
import "qrc:/qml/MainWindow/ChatList"

Window {
    id: window
    width: 600
    height: 700
    visible: true
    color: Theme.messagePageBackgroundColor

    property alias text: text
    property alias deleted: deleted
    property alias card: card
    property alias pictureCard: pictureCard
    property alias narrowPictureCard: narrowPictureCard
    property alias host: host
    property alias noticeHost: noticeHost
    property alias listStub: listStub
    property alias pane: pane
    property alias service: service
    property alias date: date
    property alias unread: unread
    property alias footer: footer
    property int repliedClicks: 0

    // What the row host asks of the screen around the list.
    QtObject {
        id: pane
        property bool groupChat: true
        property bool wideMode: false
        property bool selectionMode: false
        property var contactInfo: null
        property var centeredMessage: 0
        property var chatPresenter: null
        property var lastLink: ""
        function openMessageLink(link, id) { lastLink = link + "#" + id }
        function setReadMessageStatus(id) {}
        function messageCentered(id) { centeredMessage = 0; lastCentred = String(id) }
        property string lastCentred: ""
    }
    ListView {
        id: listStub
        property int centredAt: -1
        signal scrolled()
        function centerOnItem(index) { centredAt = index }
    }

    Column {
        width: window.width
        spacing: 4

        MessageEntryText {
            id: text
            width: 400
            direction: MessageEntry.Outgoing
            deliveryStatus: MessageEntry.StatusDelivered
            timestamp: "12:34"
            content: ({ textPreview: "Hello", textOriginal: "Hello" })
            onGoToRepliedMessage: window.repliedClicks++
        }
        MessageEntryDeleted {
            id: deleted
            width: 400
            direction: MessageEntry.Incoming
            timestamp: "12:35"
            content: ({ text: "This message was deleted" })
        }
        MessageEntryTextWithPreview {
            id: card
            width: 600
            direction: MessageEntry.Incoming
            timestamp: "12:36"
            content: ({ url: "https://example.org/a", title: "Short title",
                        descriptionText: "A line" })
        }
        MessageEntryTextWithPreview {
            id: pictureCard
            width: 600
            direction: MessageEntry.Incoming
            timestamp: "12:37"
            content: ({ url: "https://example.org/b", title: "With a picture",
                        descriptionText: "A line",
                        thumbnailUrl: "qrc:/qml/imports/com/desktop/target/images/update-banner.svg",
                        imageWidth: 800, imageHeight: 400 })
        }
        MessageEntryTextWithPreview {
            id: narrowPictureCard
            width: 420
            direction: MessageEntry.Outgoing
            timestamp: "12:38"
            content: ({ url: "https://example.org/c", title: "In a narrow chat",
                        descriptionText: "A line",
                        thumbnailUrl: "qrc:/qml/imports/com/desktop/target/images/update-banner.svg",
                        imageWidth: 800, imageHeight: 400 })
        }
        MessageRowHost {
            id: host
            width: window.width
            pane: pane
            listView: listStub
            messagePosition: 3
            modelData: ({ identificator: 42, senderIdentificator: 0, type: MessageEntry.Text,
                          direction: MessageEntry.Incoming, content: { textPreview: "Hi there" },
                          dateTime: new Date(2026, 0, 2, 9, 30) })
        }
        MessageRowHost {
            id: noticeHost
            width: window.width
            pane: pane
            listView: listStub
            messagePosition: 5
            modelData: ({ identificator: 43, senderIdentificator: 0, type: MessageEntry.Service,
                          content: { serviceMessage: "Ada joined the group" } })
        }
        MessageEntryService {
            id: service
            width: 400
            content: ({ serviceMessage: "Ada joined <b>the group</b>" })
        }
        DateDelegate { id: date; width: 400; date: new Date(2026, 0, 2) }
        MessageEntryUnreadSign { id: unread; width: 400 }
        MessageCommentsFooter { id: footer; loaded: true }
    }
}
)";

}  // namespace

// Runs once, before the other slots. If the window fails to open, Qt Test skips the remaining test
// functions, so they use root_ and window_ without checking them.
void TestTextDelegates::initTestCase() {
    QVERIFY(openWindow(kWindow, &settings_));
}

// ownLine tells whether the time and status need a line below the text. It is false where the last
// line leaves room beside it. The right-to-left rows are there because their last character is not
// the rightmost one. The row lengths are tuned to the 400 pixel row: 11 words (54 characters) wrap
// and leave a short last line, while 60 words end near the edge.
void TestTextDelegates::deliveryInformationPlace_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ownLine");
    QTest::newRow("short") << "Hello" << false;
    QTest::newRow("two short lines") << "Hello\nthere" << false;
    QTest::newRow("right to left") << QStringLiteral("\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd")
                                   << false;
    QTest::newRow("right to left, then left to right")
        << QStringLiteral("\u05e9\u05dc\u05d5\u05dd and more") << false;
    // Wrapped onto a second line that leaves the room.
    QTest::newRow("wrapped, short last line")
        << QString(QStringLiteral("word ")).repeated(11).trimmed() << false;
    QTest::newRow("right to left, wrapped, short last line")
        << QString(QStringLiteral("\u05e9\u05dc\u05d5\u05dd ")).repeated(11).trimmed() << false;
    QTest::newRow("wrapped, ending right to left")
        << QString(QStringLiteral("word ")).repeated(10) + QStringLiteral("\u05e9\u05dc\u05d5\u05dd")
        << false;
    // Wraps, its last line filling the bubble.
    QTest::newRow("last line at the edge") << QString(QStringLiteral("word ")).repeated(60).trimmed()
                                           << true;
    // There is no blank to break at, so the text can only be split inside the word.
    QTest::newRow("one long word") << QString(200, QLatin1Char('x')) << true;
}

void TestTextDelegates::deliveryInformationPlace() {
    QFETCH(QString, text);
    QFETCH(bool, ownLine);
    QQuickItem* delegate = item("text");
    delegate->setProperty("content", QVariantMap{{"textPreview", text}, {"textOriginal", text}});
    QQuickItem* placeholder = child(delegate, "deliveryPlaceholder");
    QQuickItem* messageText = child(delegate, "messageText");
    QQuickItem* info = child(delegate, "deliveryInfo");
    QVERIFY(placeholder && messageText && info);
    // The first check waits until the value is right, the second makes sure it stays right. The
    // placeholder changes the layout it is computed from, so a value that is correct for one
    // moment could still flip back.
    QTRY_COMPARE(placeholder->isVisible(), ownLine);
    settle();
    QCOMPARE(placeholder->isVisible(), ownLine);
    // Both rectangles are mapped into the delegate, since the text and the delivery information
    // need not share a parent and their own coordinates could not be compared.
    const QRectF textRect =
        messageText->mapRectToItem(delegate, QRectF(0, 0, messageText->width(), messageText->height()));
    const QRectF infoRect = info->mapRectToItem(delegate, QRectF(0, 0, info->width(), info->height()));
    if (ownLine) {
        // Below the text.
        QVERIFY2(infoRect.top() >= textRect.bottom() - 2,
                 qPrintable(QStringLiteral("%1 %2").arg(infoRect.top()).arg(textRect.bottom())));
    } else {
        // Beside the text's last line, inside the bubble, and clear of its glyphs.
        QVERIFY(infoRect.top() < textRect.bottom());
        // The inner text edit is the one that knows where the characters are. Its
        // positionToRectangle gives the caret rectangle in front of a position, and the position
        // equal to the length is the caret after the last character.
        QObject* edit = qvariant_cast<QObject*>(messageText->property("textEdit"));
        const int length = edit->property("length").toInt();
        QRectF first, last;
        QMetaObject::invokeMethod(edit, "positionToRectangle", Q_RETURN_ARG(QRectF, first),
                                  Q_ARG(int, 0));
        QMetaObject::invokeMethod(edit, "positionToRectangle", Q_RETURN_ARG(QRectF, last),
                                  Q_ARG(int, length));
        // Keeps the data rows honest. A text that is not a single line and has no line feed must
        // really have wrapped, which shows as the last caret standing lower than the first.
        // Otherwise a change of font could turn a wrapping row into a one-line row and the case
        // would pass without testing anything.
        QVERIFY(delegate->property("oneLine").toBool() || text.contains('\n') ||
                last.y() > first.y() + 1);
        // The right end of the last line is searched for, not taken from the last caret: in
        // right-to-left text that caret is at the left end of the line. Every caret position is
        // visited, and of those at the height of the last one, within a pixel, the largest x wins.
        double lastLineRight = 0;
        for (int i = 0; i <= length; ++i) {
            QRectF r;
            QMetaObject::invokeMethod(edit, "positionToRectangle", Q_RETURN_ARG(QRectF, r),
                                      Q_ARG(int, i));
            if (qAbs(r.y() - last.y()) < 1) lastLineRight = qMax(lastLineRight, r.x());
        }
        const double glyphsEnd = messageText->mapToItem(delegate, QPointF(lastLineRight, 0)).x();
        // One pixel of slack for rounding between text metrics and item positions.
        QVERIFY2(infoRect.left() >= glyphsEnd - 1,
                 qPrintable(QStringLiteral("%1 %2").arg(infoRect.left()).arg(glyphsEnd)));
    }
    // Whatever place the time takes, the bubble must not outgrow the room the row gives it. Half a
    // pixel is allowed for fractional widths.
    const double available = delegate->property("availableWidth").toDouble();
    QVERIFY(delegate->property("resultWidth").toDouble() <= available + 0.5);
}

// The content as a text entry gives it: the preview is cut and has blanks for line feeds.
void TestTextDelegates::textShowsEveryLineInFull_data() {
    // A lines value of 0 turns off the line count and width checks. The long row has 1503
    // characters and wraps by width, so its number of lines depends on the font.
    QTest::addColumn<QString>("original");
    QTest::addColumn<int>("lines");
    QTest::newRow("line feeds") << QStringLiteral("Hello\nthere\nfriend") << 3;
    QTest::newRow("an empty line") << QStringLiteral("above\n\nbelow") << 3;
    QTest::newRow("past the preview's length")
        << QString(QStringLiteral("word ")).repeated(300) + QStringLiteral("end") << 0;
}

void TestTextDelegates::textShowsEveryLineInFull() {
    QFETCH(QString, original);
    QFETCH(int, lines);
    QQuickItem* delegate = item("text");
    // Builds a preview that differs from the original in each data row. For the first row it is
    // "Hello there friend" on one line, so a delegate that showed the preview would fail the count
    // of 3. For the long row it stops at 1000 of 1503 characters, before the final "end".
    const QString preview = original.left(1000).replace(QLatin1Char('\n'), QLatin1Char(' '));
    delegate->setProperty("content",
                          QVariantMap{{"textPreview", preview}, {"textOriginal", original}});
    QQuickItem* messageText = child(delegate, "messageText");
    QVERIFY(messageText);
    QTRY_COMPARE(messageText->property("text").toString(), original);
    QObject* edit = qvariant_cast<QObject*>(messageText->property("textEdit"));
    QVERIFY(edit);
    // The last word, past the preview's length in the long row.
    QVERIFY(edit->property("text").toString().contains(original.right(3)));
    if (lines > 0) {
        QTRY_COMPARE(edit->property("lineCount").toInt(), lines);
        // As wide as its widest line, or its last line with the delivery information after it;
        // not as the lines laid end to end. The width follows the text a moment later.
        QFontMetricsF metrics(qvariant_cast<QFont>(edit->property("font")));
        const QStringList textLines = original.split(QLatin1Char('\n'));
        double expected = delegate->property("lastLineImplicitWidth").toDouble();
        for (const QString& line : textLines) {
            expected = qMax(expected, metrics.horizontalAdvance(line));
        }
        QTRY_VERIFY2(qAbs(delegate->property("resultWidth").toDouble() - expected) < 1,
                     qPrintable(QStringLiteral("%1 against %2")
                                    .arg(delegate->property("resultWidth").toDouble())
                                    .arg(expected)));
    }
}

// Direction 1 is incoming and 2 is outgoing, as in the other tests that pass plain numbers. The
// width of 1300 is the only one above the 1200 at which the test turns on wide mode.
void TestTextDelegates::senderInformation_data() {
    QTest::addColumn<bool>("group");
    QTest::addColumn<int>("direction");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("shown");
    QTest::newRow("group incoming") << true << 1 << 600 << true;
    QTest::newRow("group outgoing") << true << 2 << 600 << false;
    QTest::newRow("group outgoing wide") << true << 2 << 1300 << true;
    QTest::newRow("single incoming") << false << 1 << 600 << false;
}

void TestTextDelegates::senderInformation() {
    QFETCH(bool, group);
    QFETCH(int, direction);
    QFETCH(int, width);
    QFETCH(bool, shown);
    QObject* pane = qvariant_cast<QObject*>(root_->property("pane"));
    QQuickItem* host = item("host");
    pane->setProperty("groupChat", group);
    // The stub pane does not work out wide mode from a width, so the test sets the flag and the
    // host's width together.
    pane->setProperty("wideMode", width > 1200);
    host->setWidth(width);
    // toMap returns a copy, so changing it alone would not reach the host. Writing the whole map
    // back is what makes the host's bindings run again. The id, type and content stay as they
    // were.
    QVariantMap data = host->property("modelData").toMap();
    data.insert(QStringLiteral("direction"), direction);
    host->setProperty("modelData", data);
    // Read only after the new model data is in place, so that this is the row the host holds for
    // that data and not one from before the change.
    QQuickItem* row = qvariant_cast<QQuickItem*>(host->property("item"));
    QVERIFY(row);
    QCOMPARE(host->property("senderInfoAvailable").toBool(), shown);
    QCOMPARE(child(row, "senderAvatar")->isVisible(), shown);
    // Without a presenter of the sender the name stays empty; the name follows availability.
    QCOMPARE(row->property("avatarVisible").toBool(), shown);
    // Only an outgoing row in the narrow layout is mirrored. In wide mode outgoing rows stand on
    // the same side as incoming ones and show their sender, as the third data row expects.
    QCOMPARE(row->property("mirrored").toBool(), direction == 2 && width <= 1200);
    // Other tests use this host and expect the window's width and the narrow layout.
    host->setWidth(600);
    pane->setProperty("wideMode", false);
}

void TestTextDelegates::headersStandAboveTheText_data() {
    QTest::addColumn<bool>("sender");
    QTest::addColumn<bool>("forwarded");
    QTest::addColumn<bool>("reply");
    QTest::newRow("none") << false << false << false;
    QTest::newRow("sender") << true << false << false;
    QTest::newRow("forwarded") << false << true << false;
    QTest::newRow("reply") << false << false << true;
    QTest::newRow("all three") << true << true << true;
}

// Each header that shows is followed by 8 pixels, the last one too; hidden ones take none.
void TestTextDelegates::headersStandAboveTheText() {
    // Adds up the expected position of the text from the headers that are visible. With none it is
    // the top padding alone; with all three it is the padding plus the three heights plus 3 × 8 =
    // 24 pixels.
    QFETCH(bool, sender);
    QFETCH(bool, forwarded);
    QFETCH(bool, reply);
    QQuickItem* delegate = item("text");
    delegate->setProperty("sender", sender ? QStringLiteral("Ada") : QString());
    delegate->setProperty("isForwarded", forwarded);
    delegate->setProperty("replyText", QStringLiteral("the question"));
    delegate->setProperty("replySender", QStringLiteral("Ada"));
    delegate->setProperty("replyType", 1);  // Text
    delegate->setProperty("replyVisible", reply);
    QQuickItem* content = child(delegate, "content");
    QQuickItem* messageText = child(delegate, "messageText");
    qreal expected = content->property("topPadding").toReal();
    for (const char* name : {"senderName", "forwardedHeader", "replyLoader"}) {
        QQuickItem* header = child(delegate, name);
        if (!header->isVisible()) continue;
        // A header can be visible before it has been laid out. Adding a height of zero would make
        // the expected sum too small.
        QTRY_VERIFY(header->height() > 0);
        expected += header->height() + 8;
    }
    QTRY_COMPARE(messageText->mapToItem(content, QPointF(0, 0)).y(), expected);
    // The loop skipped hidden headers, so one that wrongly failed to appear would have left the
    // sum consistent. These three checks close that gap.
    QCOMPARE(child(delegate, "senderName")->isVisible(), sender);
    QCOMPARE(child(delegate, "forwardedHeader")->isVisible(), forwarded);
    QCOMPARE(child(delegate, "replyLoader")->isVisible(), reply);
    delegate->setProperty("sender", QString());
    delegate->setProperty("isForwarded", false);
    delegate->setProperty("replyVisible", false);
}

void TestTextDelegates::quoteTakesTheTextSize_data() {
    // One size below and one above the base of 16, so the quote has to shrink in the first row and
    // grow in the second.
    QTest::addColumn<int>("fontSize");
    QTest::newRow("Small") << 14;
    QTest::newRow("Large") << 20;
}

// The quoted line is at the size the user chose for messages, as the reply under it.
void TestTextDelegates::quoteTakesTheTextSize() {
    QFETCH(int, fontSize);
    QQuickItem* delegate = item("text");
    delegate->setProperty("replyText", QStringLiteral("the question"));
    delegate->setProperty("replySender", QStringLiteral("Ada"));
    delegate->setProperty("replyType", 1);  // Text
    delegate->setProperty("replyVisible", true);
    QQuickItem* loader = child(delegate, "replyLoader");
    QTRY_VERIFY(loader->height() > 0);
    // Measured at the base size, before the setting changes. The later comparison has no meaning
    // if this line moves below setFontSize.
    const double quoteWidth = loader->width();

    settings_.setFontSize(fontSize);
    QQuickItem* quote = child(loader, "replyText");
    QVERIFY(quote);
    QCOMPARE(child(delegate, "messageText")->property("font").value<QFont>().pixelSize(), fontSize);
    QCOMPARE(quote->property("font").value<QFont>().pixelSize(), fontSize);
    // The bubble takes the quote's new width.
    QTRY_VERIFY(fontSize > 16 ? loader->width() > quoteWidth : loader->width() < quoteWidth);
    QTRY_VERIFY(delegate->property("resultWidth").toDouble() >= loader->width());
    delegate->setProperty("replyVisible", false);
}

// The choice between the selection and the whole message depends on where the right click lands,
// so the test clicks once on the selected word and once outside it.
void TestTextDelegates::rightClickChoosesWhatToCopy() {
    QQuickItem* delegate = item("text");
    const QString text = QStringLiteral("alpha beta gamma");
    delegate->setProperty("content", QVariantMap{{"textPreview", text}, {"textOriginal", text}});
    QQuickItem* messageText = child(delegate, "messageText");
    QObject* edit = qvariant_cast<QObject*>(messageText->property("textEdit"));
    QTRY_VERIFY(messageText->width() > 0);
    // Positions 6 to 10 enclose "beta": "alpha" and the blank take 0 to 5, and the end position is
    // not included.
    QVERIFY(QMetaObject::invokeMethod(edit, "select", Q_ARG(int, 6), Q_ARG(int, 10)));
    QCOMPARE(messageText->property("selectedText").toString(), QStringLiteral("beta"));
    // Turns a character position into a window point, as mouseClick expects. The caret rectangle
    // lies on the left edge of the character, so the point is moved 2 pixels right and to half the
    // line's height to land on the glyph itself. Position 7 is the "e" of "beta", position 13 the
    // first "m" of "gamma".
    const auto pointAt = [&](int position) {
        QRectF r;
        QMetaObject::invokeMethod(edit, "positionToRectangle", Q_RETURN_ARG(QRectF, r),
                                  Q_ARG(int, position));
        return static_cast<QQuickItem*>(edit)
            ->mapToScene(QPointF(r.x() + 2, r.y() + r.height() / 2))
            .toPoint();
    };
    QSignalSpy menu(delegate, SIGNAL(contextMenuRequested()));
    QTest::mouseClick(window_, Qt::RightButton, Qt::NoModifier, pointAt(7));
    // The property is read after the signal has arrived, because the row decides what was pointed
    // at while handling the click.
    QTRY_COMPARE(menu.count(), 1);
    QCOMPARE(delegate->property("hoveredSelectedText").toString(), QStringLiteral("beta"));
    // Elsewhere in the message: the whole message is copied.
    QTest::mouseClick(window_, Qt::RightButton, Qt::NoModifier, pointAt(13));
    QTRY_COMPARE(menu.count(), 2);
    QCOMPARE(delegate->property("hoveredSelectedText").toString(), QString());
}

void TestTextDelegates::hugeTextShowsItsBeginning_data() {
    QTest::addColumn<QString>("original");
    QTest::addColumn<QString>("shown");
    // 27 characters times 40000 make 1,080,000, far beyond the 16384 that are shown.
    const QString huge = QStringLiteral("lorem ipsum dolor sit amet\n").repeated(40000);
    const QString ellipsis(QChar(0x2026));
    QTest::newRow("a megabyte") << huge << huge.left(16384) + ellipsis;
    // The boundary itself: a text of exactly 16384 characters is shown complete and gets no
    // ellipsis.
    QTest::newRow("at the shown length")
        << QString(16384, QLatin1Char('x')) << QString(16384, QLatin1Char('x'));
    // The emoji takes two UTF-16 units, at indexes 16383 and 16384. A cut after 16384 units would
    // keep its first half and leave a broken character, so the expected text stops one unit
    // earlier, at 16383, and then has the ellipsis.
    QTest::newRow("a pair at the cut")
        << QString(16383, QLatin1Char('x')) + QStringLiteral("\U0001F600 and more")
        << QString(16383, QLatin1Char('x')) + ellipsis;
}

// A text far longer than this program sends, from another client, shows its beginning: laid out
// whole, a megabyte held the window for seconds and took gigabytes. Copying takes all of it.
void TestTextDelegates::hugeTextShowsItsBeginning() {
    QFETCH(QString, original);
    QFETCH(QString, shown);
    QQuickItem* delegate = item("text");
    delegate->setProperty(
        "content", QVariantMap{{"textPreview", original.left(1000)}, {"textOriginal", original}});
    QQuickItem* messageText = child(delegate, "messageText");
    QVERIFY(messageText);
    QTRY_VERIFY(messageText->property("text").toString() == shown);
    // Removes a selection left by an earlier test, so what reaches the clipboard can only come
    // from copying the message. The full original is expected there, though the row shows just a
    // part of it.
    QMetaObject::invokeMethod(messageText, "deselect");
    QMetaObject::invokeMethod(delegate, "copy");
    QVERIFY(QGuiApplication::clipboard()->text() == original);
}

void TestTextDelegates::copyTakesTheWholeTextWithoutSelection() {
    QQuickItem* delegate = item("text");
    // Preview and original have nothing in common here, so the clipboard tells which of the two
    // was copied.
    delegate->setProperty("content",
                          QVariantMap{{"textPreview", "short"}, {"textOriginal", "the whole text"}});
    QQuickItem* messageText = child(delegate, "messageText");
    QMetaObject::invokeMethod(messageText, "deselect");
    // A known value in the clipboard shows that copySelection without a selection leaves it alone
    // instead of clearing it. After that, copy must replace it.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    QMetaObject::invokeMethod(delegate, "copySelection");
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    QMetaObject::invokeMethod(delegate, "copy");
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("the whole text"));
}

// The room between the end of a one-line text and its time, in the delegate's coordinates.
static double gapBeforeTime(QQuickItem* delegate) {
    QQuickItem* messageText = delegate->findChild<QQuickItem*>(QStringLiteral("messageText"));
    QQuickItem* info = delegate->findChild<QQuickItem*>(QStringLiteral("deliveryInfo"));
    QObject* edit = qvariant_cast<QObject*>(messageText->property("textEdit"));
    const double textEnd =
        messageText->mapToItem(delegate, QPointF(edit->property("contentWidth").toDouble(), 0)).x();
    return info->mapToItem(delegate, QPointF(0, 0)).x() - textEnd;
}

// A deleted message's bubble is as wide as its text, a few pixels more, and the time.
void TestTextDelegates::deletedTextKeepsItsTimeClose() {
    QQuickItem* text = item("text");
    QQuickItem* deleted = item("deleted");
    // The ordinary row gets the same words and direction as the deleted one, so the two gaps can
    // be compared whatever the font. If the ordinary gap were 10 pixels, the deleted row could
    // have up to 16.
    text->setProperty("content", QVariantMap{{"textPreview", "This message was deleted"},
                                             {"textOriginal", "This message was deleted"}});
    text->setProperty("direction", 1);  // Incoming, as the deleted row
    settle();
    QVERIFY(deleted->property("oneLine").toBool());
    const double textGap = gapBeforeTime(text);
    QVERIFY2(gapBeforeTime(deleted) <= textGap + 6,
             qPrintable(QStringLiteral("%1 %2").arg(gapBeforeTime(deleted)).arg(textGap)));
    text->setProperty("direction", 2);
}

// A quote of a deleted message keeps its place and its text, but has its own colour and leads
// nowhere.
void TestTextDelegates::deletedQuoteIgnoresClicks() {
    QQuickItem* delegate = item("text");
    delegate->setProperty("content", QVariantMap{{"textPreview", "reply"}});
    delegate->setProperty("replyText", QStringLiteral("This message was deleted"));
    delegate->setProperty("replySender", QStringLiteral("Ada"));
    delegate->setProperty("replyType", 11);  // Deleted
    delegate->setProperty("replyVisible", true);
    QQuickItem* loader = child(delegate, "replyLoader");
    QTRY_VERIFY(loader->isVisible() && loader->height() > 0);
    QQuickItem* quote = child(loader, "replyText");
    QVERIFY(quote);
    // The expected colour is read from the row's own style in QML, so the check follows the theme
    // instead of a fixed value.
    QCOMPARE(quote->property("color").value<QColor>(),
             eval(QStringLiteral("text.style.deletedReplyTextColor")).value<QColor>());
    // A mouse area's own enabled, not the item's.
    QVERIFY(!child(loader, "replyMouseArea")->property("enabled").toBool());
    root_->setProperty("repliedClicks", 0);
    click(loader);
    // That nothing happens cannot be polled for. The wait gives a late click time to be counted
    // before the counter is compared with 0. The quote stays visible after this test, and the next
    // one changes its type and hides it at the end.
    QTest::qWait(50);
    QCOMPARE(root_->property("repliedClicks").toInt(), 0);
}

// The counterpart of deletedQuoteIgnoresClicks, on the same quote area: with the type of a text
// message the area is enabled, and one click raises repliedClicks through the handler in kWindow.
void TestTextDelegates::quoteClickGoesToTheRepliedMessage() {
    QQuickItem* delegate = item("text");
    delegate->setProperty("replyText", QStringLiteral("the question"));
    delegate->setProperty("replyType", 1);  // Text
    delegate->setProperty("replyVisible", true);
    QQuickItem* loader = child(delegate, "replyLoader");
    QQuickItem* quote = child(loader, "replyText");
    QTRY_VERIFY(quote);
    QCOMPARE(quote->property("color").value<QColor>(),
             eval(QStringLiteral("Style.mainTextColor")).value<QColor>());
    root_->setProperty("repliedClicks", 0);
    QTRY_VERIFY(child(loader, "replyMouseArea")->property("enabled").toBool());
    click(loader);
    QTRY_COMPARE(root_->property("repliedClicks").toInt(), 1);
    // In selection mode the quote is a click on the message.
    delegate->setProperty("selectionMode", true);
    // The spy is created after selection mode is on and before the click, so it counts this click
    // alone. The reply counter must stay at 1, which shows that the click went to the message and
    // not to the quote as well.
    QSignalSpy clicked(delegate, SIGNAL(messageClicked(int)));
    click(loader);
    QTRY_COMPARE(clicked.count(), 1);
    QCOMPARE(root_->property("repliedClicks").toInt(), 1);
    delegate->setProperty("selectionMode", false);
    delegate->setProperty("replyVisible", false);
}

// Goes through three cards: one without a picture that is sized by its text, one whose picture
// sets the width, and one in a narrow chat.
void TestTextDelegates::linkCardWidths() {
    QQuickItem* card = item("card");
    const double titleWidth = card->property("titleWidth").toDouble();
    // The title width read above and the card's width below both matter only once the time has
    // been measured, so the test waits for a real advance here.
    QTRY_VERIFY(card->property("deliveryItemAdvance").toDouble() > 0);
    // Only as wide as the title line needs.
    const double width = card->property("resultWidth").toDouble();
    // Two widths are accepted: that of the title, or that of the description with the time after
    // it. Which one applies depends on the font in use.
    QVERIFY2(qAbs(width - titleWidth) < 1.0 ||
                 width == card->property("textLabelMetrics").value<QObject*>()
                                  ->property("advanceWidth").toDouble() +
                              card->property("deliveryItemAdvance").toDouble(),
             qPrintable(QStringLiteral("%1 %2").arg(width).arg(titleWidth)));
    QVERIFY(width < card->property("availableWidth").toDouble());
    QCOMPARE(child(card, "picture")->height(), 0.0);

    QQuickItem* pictureCard = item("pictureCard");
    QQuickItem* picture = child(pictureCard, "picture");
    QCOMPARE(pictureCard->property("resultWidth").toDouble(),
             pictureCard->property("maximumWidth").toDouble() - 16);
    QVERIFY(picture->height() > 0);
    // The sample image is declared as 800 by 400, a ratio of 2. A result within 0.02 of 1.91
    // therefore shows that the card imposes its own proportions and does not take them from the
    // image.
    QVERIFY(qAbs(picture->width() / picture->height() - 1.91) < 0.02);
    // The description is cut to three lines of the card.
    const QString longText = QString(QStringLiteral("many words here ")).repeated(80);
    QVariantMap content = pictureCard->property("content").toMap();
    content.insert(QStringLiteral("descriptionText"), longText);
    pictureCard->setProperty("content", content);
    QTRY_VERIFY(pictureCard->property("textPreview").toString().split('\n').size() <= 3);
    QVERIFY(pictureCard->property("textPreview").toString().size() < longText.size());

    // A chat narrower than the wide layout's bubbles: the card keeps its row's margins.
    QQuickItem* narrow = item("narrowPictureCard");
    const double narrowWidth = narrow->property("resultWidth").toDouble();
    // The row is 420 wide: 2 × 16 for its margins and another 16 leave 420 − 32 − 16 = 372. The
    // picture fills that width, so its height comes to about 195.
    QCOMPARE(narrowWidth, 420.0 - 2 * 16 - 16);
    QCOMPARE(child(narrow, "picture")->width(), narrowWidth);
    QVERIFY(qAbs(child(narrow, "picture")->width() / child(narrow, "picture")->height() - 1.91) <
            0.02);
}

// The chat gets narrower (the window, or the chat list's width): a card without a picture cuts
// its description again, instead of wrapping each of its cut lines once more.
void TestTextDelegates::cardDescriptionFitsANarrowerChat() {
    QQuickItem* card = item("card");
    const QVariantMap before = card->property("content").toMap();
    QVariantMap content = before;
    content.insert(QStringLiteral("descriptionText"),
                   QStringLiteral("Short description without a picture, but long enough to take "
                                  "two lines or more in a bubble at the large size of the text."));
    card->setProperty("content", content);
    // The description is cut by putting line breaks into textPreview, and the edit reports how
    // many lines it really draws. Equal numbers mean that no cut line wrapped again. Three cut
    // lines that each wrapped once would give 6 against 3.
    QQuickItem* edit = qvariant_cast<QQuickItem*>(child(card, "messageText")->property("textEdit"));
    QTRY_COMPARE(edit->property("lineCount").toInt(),
                 card->property("textPreview").toString().split('\n').size());

    card->setWidth(300);
    QTRY_COMPARE(edit->property("lineCount").toInt(),
                 card->property("textPreview").toString().split('\n').size());
    QVERIFY(edit->property("lineCount").toInt() <= 3);
    // The width and the content are both put back, since the card is shared with linkCardWidths.
    card->setWidth(600);
    card->setProperty("content", before);
}

// A row passes on only the link. The host has to add the id of its message, 42 in the model data,
// and the stub pane joins the two with "#" so that one comparison covers both.
void TestTextDelegates::linkReachesThePaneWithTheMessage() {
    QQuickItem* host = item("host");
    QQuickItem* row = qvariant_cast<QQuickItem*>(host->property("item"));
    QMetaObject::invokeMethod(row, "openLink", Q_ARG(QString, QStringLiteral("https://a.example/")));
    QCOMPARE(eval(QStringLiteral("pane.lastLink")).toString(), QStringLiteral("https://a.example/#42"));
}

// Covers the three rows without a bubble: the notice, the date and the sign for unread messages.
void TestTextDelegates::systemRows() {
    QQuickItem* service = item("service");
    QQuickItem* label = child(service, "serviceText");
    // The notice's text contains markup, and the row is expected to add a style that keeps links
    // from being underlined.
    QVERIFY(label->property("text").toString().contains(QStringLiteral("text-decoration: none")));
    QCOMPARE(service->height(), label->height());
    // Compares the middle of the label with the middle of the row, so it holds for any width of
    // the text.
    QVERIFY(qAbs(label->x() + label->width() / 2 - service->width() / 2) < 1);
    QSignalSpy links(service, SIGNAL(openLink(QString)));
    // Emits the label's signal directly, which avoids having to find a link's position on screen.
    // One openLink from the row shows that the signal is passed on.
    QMetaObject::invokeMethod(label, "linkActivated", Q_ARG(QString, QStringLiteral("app://x")));
    QCOMPARE(links.count(), 1);

    QQuickItem* date = item("date");
    // Only that there is some text is checked, not its wording.
    QVERIFY(!child(date, "serviceText")->property("text").toString().isEmpty());

    QQuickItem* unread = item("unread");
    QCOMPARE(unread->height(), 22.0);
    QCOMPARE(child(unread, "unreadSignText")->property("text").toString(),
             QStringLiteral("Unread messages"));
}

void TestTextDelegates::highlightAfterAJump() {
    QQuickItem* delegate = item("text");
    QQuickItem* highlight = child(delegate, "highlight");
    // The row must start without a highlight, otherwise the wait for full opacity could be met
    // before the call had any effect.
    QCOMPARE(highlight->opacity(), 0.0);
    QMetaObject::invokeMethod(delegate, "highlight");
    // The opacity is sampled at intervals, so the highlight has to stay at full strength long
    // enough to be seen before it fades.
    QTRY_COMPARE(highlight->opacity(), 1.0);
    QTRY_COMPARE_WITH_TIMEOUT(highlight->opacity(), 0.0, 5000);
}

// The chat opens at its first unread row, which may be a notice: it has no highlight of its own,
// and the jump still ends there.
void TestTextDelegates::jumpToARowEndsThere_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("position");
    QTest::newRow("text") << "host" << 3;
    QTest::newRow("notice") << "noticeHost" << 5;
}

void TestTextDelegates::jumpToARowEndsThere() {
    QFETCH(QString, host);
    QFETCH(int, position);
    // The temporary byte array lives until the end of this statement, which covers the call that
    // uses its pointer.
    QQuickItem* row = item(host.toLatin1().constData());
    const QString id = row->property("messageId").toString();
    // Setting centeredMessage is how a jump is requested. The host with that id asks the list to
    // centre its position and then reports back through messageCentered, which stores the id and
    // sets the request to 0. For the text row 42 gives position 3, for the notice 43 gives 5.
    eval(QStringLiteral("pane.centeredMessage = %1").arg(id));
    // Plain comparisons without waiting: the whole exchange has to be finished by the time the
    // assignment returns.
    QCOMPARE(eval(QStringLiteral("listStub.centredAt")).toInt(), position);
    QCOMPARE(eval(QStringLiteral("pane.lastCentred")).toString(), id);
    QCOMPARE(eval(QStringLiteral("String(pane.centeredMessage)")).toString(), QStringLiteral("0"));
}

// Walks one footer through its states in a fixed order. It starts as kWindow made it, loaded and
// without comments, so no earlier test may touch it.
void TestTextDelegates::commentsFooterStates() {
    QQuickItem* footer = item("footer");
    QObject* text = footer->findChild<QObject*>(QStringLiteral("commentsText"));
    QObject* avatars = footer->findChild<QObject*>(QStringLiteral("commentators"));
    QVERIFY(text && avatars);
    // No comments yet: an invitation and the own avatar.
    QCOMPARE(footer->state(), QStringLiteral("noComments"));
    QCOMPARE(text->property("text").toString(), QStringLiteral("Comment"));
    QCOMPARE(avatars->property("count").toInt(), 1);
    // The ids and the count are separate properties: the ids set the number of avatars, the count
    // sets the words.
    footer->setProperty("commentatorsIds", QVariantList{11, 12, 13});
    footer->setProperty("commentsCount", 3);
    QCOMPARE(footer->state(), QStringLiteral("hasComments"));
    QCOMPARE(text->property("text").toString(), QStringLiteral("3 comments"));
    QCOMPARE(avatars->property("count").toInt(), 3);
    // Still loading: the invitation again.
    footer->setProperty("loaded", false);
    QCOMPARE(footer->state(), QStringLiteral("loading"));
    QCOMPARE(text->property("text").toString(), QStringLiteral("Comment"));
    // A disabled footer hides itself and drops its avatars. It is left like this, so a test added
    // later that needs it must enable and load it again.
    footer->setEnabled(false);
    QVERIFY(!footer->isVisible());
    QCOMPARE(avatars->property("count").toInt(), 0);
}

// The status numbers are those of the delivery states the row names mention. The last two rows
// expect no image: an incoming message shows none even with a delivery status, and status 0 has
// none to show.
void TestTextDelegates::statusImageFollowsSelection_data() {
    QTest::addColumn<int>("direction");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<QString>("image");
    QTest::newRow("sent") << 2 << 1 << false << "messageStatusSent";
    QTest::newRow("read selected") << 2 << 3 << true << "selectedMessageStatusRead";
    QTest::newRow("sending") << 2 << 4 << false << "messageStatusSending";
    QTest::newRow("error") << 2 << 5 << false << "messageStatusError";
    QTest::newRow("incoming") << 1 << 2 << false << "";
    QTest::newRow("unknown") << 2 << 0 << false << "";
}

void TestTextDelegates::statusImageFollowsSelection() {
    QFETCH(int, direction);
    QFETCH(int, status);
    QFETCH(bool, selected);
    QFETCH(QString, image);
    QQuickItem* delegate = item("text");
    delegate->setProperty("direction", direction);
    delegate->setProperty("deliveryStatus", status);
    delegate->setProperty("selected", selected);
    // The image is looked up by name in the theme, so the test fixes which entry is used and not
    // its path. The empty name is handled apart, because a lookup without a match would turn into
    // the text "undefined".
    const QString expected =
        image.isEmpty() ? QString()
                        : eval(QStringLiteral("String(Theme.images['%1'])").arg(image)).toString();
    QCOMPARE(delegate->property("statusIconSource").toString(), expected);
    // Only status 4, sending, is animated.
    QCOMPARE(delegate->property("withStatusAnimation").toBool(), status == 4);
    delegate->setProperty("selected", false);
    delegate->setProperty("direction", 2);
}

void TestTextDelegates::layeredRowDrawsAsItself_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("outgoing");
    QTest::addColumn<bool>("selected");
    QTest::newRow("outgoing") << "Hello" << true << false;
    QTest::newRow("incoming") << "Sounds good, see you there" << false << false;
    // 14 words make 69 characters, enough to wrap in the 400 pixel row.
    QTest::newRow("two lines, selected")
        << QString(QStringLiteral("word ")).repeated(14).trimmed() << true << true;
    QTest::newRow("incoming, selected") << "Hi" << false << true;
}

// A row near the viewport of a scrolling list draws into a texture of its own: the same
// pixels as drawn directly, the shadow and the smoothed edges included, at any width the text
// gives the bubble. (Placed on the pixel grid, as the row rests.)
void TestTextDelegates::layeredRowDrawsAsItself() {
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        QSKIP("drawn on the X display (the screens run)");
    QFETCH(QString, text);
    QFETCH(bool, outgoing);
    QFETCH(bool, selected);
    QQuickItem* delegate = item("text");
    delegate->setProperty("content", QVariantMap{{"textPreview", text}, {"textOriginal", text}});
    delegate->setProperty("direction", int(outgoing ? 2 : 1));
    delegate->setProperty("selected", selected);
    QQuickItem* payload = child(delegate, "payload");
    QVERIFY(payload);
    // The bubble's left edge can fall between pixels, depending on the width of its text. The row
    // is moved left by that fraction: an edge at 120.4 moves by 120 − 120.4 = −0.4. Without this
    // the two ways of drawing could smooth the edges differently.
    const qreal left = payload->mapToScene(QPointF()).x();
    delegate->setX(delegate->x() + std::floor(left) - left);
    for (const QString theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        // Both pictures are taken under the same theme, each after the window has come to rest. A
        // colour still changing between the two grabs would count as a difference.
        design_.setTheme(theme);
        delegate->setProperty("layered", false);
        const QImage direct = still();
        delegate->setProperty("layered", true);
        const QImage layered = still();
        QVERIFY(!direct.isNull() && !layered.isNull());
        // The rectangle is rounded outwards and widened by 4 pixels on each side to take in the
        // shadow. It is then clipped to the image, so the loops below never ask for a pixel
        // outside it.
        const QRect area = payload->mapRectToScene(payload->boundingRect())
                               .toAlignedRect()
                               .adjusted(-4, -4, 4, 4)
                               .intersected(direct.rect());
        int worst = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor a = direct.pixelColor(x, y);
                const QColor b = layered.pixelColor(x, y);
                // Keeps the largest difference found in any one colour channel. A single bad pixel
                // is enough to fail, where an average would hide it.
                worst = std::max({worst, std::abs(a.red() - b.red()),
                                  std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
            }
        }
        // Up to 2 of 255 levels are accepted, which leaves room for rounding when the texture is
        // blended.
        QVERIFY2(worst <= 2,
                 qPrintable(QStringLiteral("%1: %2 levels apart").arg(theme).arg(worst)));
    }
    design_.setTheme(QStringLiteral("light"));
    delegate->setProperty("layered", false);
    delegate->setProperty("selected", false);
    delegate->setProperty("direction", 2);
    // The Column in kWindow places its children vertically only, so it does not undo the shift
    // made above.
    delegate->setX(0);
}

// Saves one picture per theme for people to look at, named rows-light and rows-dark. Apart from
// the grab not being empty, nothing is compared.
void TestTextDelegates::screenshots() {
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        QSKIP("taken on the X display (the screens run)");
    QQuickItem* delegate = item("text");
    delegate->setProperty("content", QVariantMap{{"textPreview", "Sounds good, see you there"}});
    delegate->setProperty("replyText", QStringLiteral("Lunch at noon?"));
    delegate->setProperty("replySender", QStringLiteral("Ada"));
    delegate->setProperty("replyType", 1);
    delegate->setProperty("replyVisible", true);
    for (const QString theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        design_.setTheme(theme);
        const QImage image = qmltest::grab(window_);
        QVERIFY(!image.isNull());
        qmltest::saveScreenshot(image, QStringLiteral("rows-") + theme);
    }
    design_.setTheme(QStringLiteral("light"));
    delegate->setProperty("replyVisible", false);
}

int main(int argc, char** argv) {
    // Builds a fresh test object on each call, with its own settings. The same factory serves for
    // both arguments.
    const auto make = [] { return std::make_unique<TestTextDelegates>(); };
    return qmltest::main(argc, argv, make, make);
}

#include "tst_textdelegates.moc"
