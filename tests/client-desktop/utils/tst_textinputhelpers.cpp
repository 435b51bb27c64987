/*
 * Tests three helpers used from QML: one that refuses keys when a text area is full, one that
 * judges input by format, and one that gives an item a cursor shape. init() creates an engine, a
 * window and the item tree of kScreen for each test and cleanup() deletes them, so changes to the
 * helpers do not carry over. Tests that type call showScreen() first, since keys reach the area
 * only in an active window with focus. Several tests also make a helper directly in C++ to check
 * its defaults, signals and parent handling.
 */
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtTest>

#include "core/utils/validationutils.h"
#include "utils/cursorshapesetter.h"
#include "utils/inputvalidator.h"
#include "utils/textarealimiter.h"

namespace {

// Notes the key presses that reach the text area past every filter installed after it.
class KeyRecorder : public QObject {
public:
    QList<int> keys;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // The type is checked before the cast below, and releases are left out, so one click adds
        // one entry.
        if (event->type() == QEvent::KeyPress) {
            keys << static_cast<QKeyEvent*>(event)->key();
        }
        // Passes the event on, so that the area still handles the key and the resulting text can
        // be checked as well.
        return false;
    }
};

// QTest types whole strings into widgets only.
void typeText(QWindow* window, const char* text) {
    // Each click is handled before the next is sent, so the limiter meets the text as it has grown
    // so far.
    for (; *text; ++text) {
        QTest::keyClick(window, *text);
    }
}

// The aliases make the inner objects readable as properties of the root item, which is how the
// tests reach them by name. The limit of 3 is the one that texts such as "abc" in the tests are
// measured against.
const char kScreen[] = R"(
    import QtQuick 2.15
    import QtQuick.Controls 2.15
    import com.desktop.project 1.0
    Item {
        width: 300; height: 200
        property alias area: area
        property alias field: field
        property alias limiter: limiter
        property alias validator: validator
        property alias cursorSetter: cursorSetter
        TextArea { id: area; width: 200; height: 80 }
        TextField { id: field; y: 100; width: 200 }
        TextAreaLimiter { id: limiter; target: area; maxLength: 3 }
        InputValidator { id: validator; format: InputValidator.Email; inputText: "al@example.org" }
        CursorShapeSetter { id: cursorSetter; target: field; cursorShape: Qt.IBeamCursor }
    }
)";

}  // namespace

class TestTextInputHelpers : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void limiterAtAndBelowTheLimit_data();
    void limiterAtAndBelowTheLimit();
    void limiterKeepsTheTextUntilADeletion();
    void limiterTakesOnlyATextArea();
    void limiterDetachesFromANullOrDeletedTarget();

    void validatorPassesTheCoreCodes_data();
    void validatorPassesTheCoreCodes();
    void validatorAnnouncesChangesOnly();
    void containsExpression_data();
    void containsExpression();

    void cursorShapeFollowsItsTarget();

private:
    // Read through the alias on each call, because init() makes a new screen for every test.
    QQuickItem* area() const { return screen_->property("area").value<QQuickItem*>(); }
    TextAreaLimiter* limiter() const {
        return screen_->property("limiter").value<TextAreaLimiter*>();
    }
    void showScreen();

    // cleanup() deletes these three by hand. The engine also has this object as its parent, but
    // deleting it earlier takes it off the parent's list.
    QQmlEngine* engine_ = nullptr;
    QQuickWindow* window_ = nullptr;
    QQuickItem* screen_ = nullptr;
};

void TestTextInputHelpers::initTestCase() {
    // The types must be registered before init() loads kScreen, which imports this module and
    // version. Once is enough for all engines in the process.
    qmlRegisterType<TextAreaLimiter>("com.desktop.project", 1, 0, "TextAreaLimiter");
    qmlRegisterType<InputValidator>("com.desktop.project", 1, 0, "InputValidator");
    qmlRegisterType<CursorShapeSetter>("com.desktop.project", 1, 0, "CursorShapeSetter");
}

void TestTextInputHelpers::init() {
    engine_ = new QQmlEngine(this);
    window_ = new QQuickWindow;
    window_->resize(300, 200);
    QQmlComponent component(engine_);
    component.setData(kScreen, QUrl());
    // create() hands the object to the caller. If it fails, the cast yields null and the next line
    // reports the component's error while component still exists.
    screen_ = qobject_cast<QQuickItem*>(component.create());
    QVERIFY2(screen_, qPrintable(component.errorString()));
    // Puts the item into the window's scene, without which it would get no keys. This sets the
    // visual parent and not the owner, so cleanup() still has to delete the item.
    screen_->setParentItem(window_->contentItem());
}

void TestTextInputHelpers::cleanup() {
    // The order matters: the item goes before the window that shows it, and both before the engine
    // whose context its bindings use.
    delete screen_;
    screen_ = nullptr;
    delete window_;
    window_ = nullptr;
    delete engine_;
    engine_ = nullptr;
}

void TestTextInputHelpers::showScreen() {
    window_->show();
    window_->requestActivate();
    // Activation is asynchronous, hence this wait and the polling check below. Keys sent earlier
    // could miss the area.
    QVERIFY(QTest::qWaitForWindowActive(window_));
    area()->forceActiveFocus();
    QTRY_VERIFY(area()->hasActiveFocus());
}

void TestTextInputHelpers::limiterAtAndBelowTheLimit_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    // Tells whether the key gets past the limiter to the recorder. That is separate from the text
    // in "after", as some keys pass and change nothing.
    QTest::addColumn<bool>("passes");
    QTest::addColumn<QString>("after");

    const int ctrl = Qt::ControlModifier;
    QTest::newRow("at limit: B") << "abc" << int(Qt::Key_B) << 0 << false << "abc";
    // Paste is refused at the limit because it would add text, while the other Ctrl shortcuts in
    // these rows pass.
    QTest::newRow("at limit: Ctrl+V") << "abc" << int(Qt::Key_V) << ctrl << false << "abc";
    QTest::newRow("at limit: Backspace") << "abc" << int(Qt::Key_Backspace) << 0 << true << "ab";
    // Delete passes, but the cursor stands behind the last character, so there is nothing to
    // remove.
    QTest::newRow("at limit: Delete") << "abc" << int(Qt::Key_Delete) << 0 << true << "abc";
    QTest::newRow("at limit: Left") << "abc" << int(Qt::Key_Left) << 0 << true << "abc";
    QTest::newRow("at limit: Right") << "abc" << int(Qt::Key_Right) << 0 << true << "abc";
    QTest::newRow("at limit: Ctrl+A") << "abc" << int(Qt::Key_A) << ctrl << true << "abc";
    QTest::newRow("at limit: Ctrl+C") << "abc" << int(Qt::Key_C) << ctrl << true << "abc";
    // Cut passes too; nothing is selected, so the text stays.
    QTest::newRow("at limit: Ctrl+X") << "abc" << int(Qt::Key_X) << ctrl << true << "abc";
    QTest::newRow("at limit: Ctrl+Left") << "abc" << int(Qt::Key_Left) << ctrl << true << "abc";
    // Text set from code may exceed the limit and is not cut. Typing is then refused just as it is
    // at the limit.
    QTest::newRow("over it: B") << "abcd" << int(Qt::Key_B) << 0 << false << "abcd";
    QTest::newRow("below: B") << "ab" << int(Qt::Key_B) << 0 << true << "abb";
    // The length is looked at before the key, not after it: 2 is below 3, so the paste goes
    // through whole and leaves 5 characters.
    QTest::newRow("below: Ctrl+V") << "ab" << int(Qt::Key_V) << ctrl << true << "abxyz";
    QTest::newRow("below: Backspace") << "ab" << int(Qt::Key_Backspace) << 0 << true << "a";
    QTest::newRow("below: Ctrl+A") << "ab" << int(Qt::Key_A) << ctrl << true << "ab";
}

void TestTextInputHelpers::limiterAtAndBelowTheLimit() {
    QFETCH(QString, text);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, passes);
    QFETCH(QString, after);

    // Gives the Ctrl+V rows a known text to paste.
    QGuiApplication::clipboard()->setText(QStringLiteral("xyz"));
    KeyRecorder recorder;
    area()->installEventFilter(&recorder);
    // Filters run newest first: the limiter again, so that it sees the keys before the recorder.
    limiter()->setTarget(nullptr);
    // Setting the current target again would count as no change, so the null in between is needed
    // to have the filter installed anew.
    limiter()->setTarget(area());
    showScreen();
    area()->setProperty("text", text);
    // Set after the text, as the position must exist in it. At the end, typed characters are
    // appended and Backspace removes the last one.
    area()->setProperty("cursorPosition", text.size());

    QTest::keyClick(window_, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(recorder.keys.contains(key), passes);
    QCOMPARE(area()->property("text").toString(), after);
}

void TestTextInputHelpers::limiterKeepsTheTextUntilADeletion() {
    showScreen();
    QGuiApplication::clipboard()->setText(QStringLiteral("xyz"));
    typeText(window_, "abcdef");
    // The limit of 3 is reached at "c"; d, e and f are refused.
    QCOMPARE(area()->property("text").toString(), QStringLiteral("abc"));
    QTest::keyClick(window_, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(window_, Qt::Key_Return);
    // The paste is refused, but Return passes at the limit and adds a line break as a fourth
    // character.
    QCOMPARE(area()->property("text").toString(), QStringLiteral("abc\n"));
    QTest::keyClick(window_, Qt::Key_Backspace);
    QTest::keyClick(window_, Qt::Key_Backspace);
    // The first Backspace removes the line break and the second the "c". That leaves 2 characters,
    // so typing works again.
    QCOMPARE(area()->property("text").toString(), QStringLiteral("ab"));
    typeText(window_, "xy");
    // "x" fills the third place and "y" is refused.
    QCOMPARE(area()->property("text").toString(), QStringLiteral("abx"));

    // A limit of 0 refuses every character.
    limiter()->setMaxLength(0);
    area()->setProperty("text", QString());
    QTest::keyClick(window_, Qt::Key_Q);
    QCOMPARE(area()->property("text").toString(), QString());
}

void TestTextInputHelpers::limiterTakesOnlyATextArea() {
    TextAreaLimiter* const limiter = this->limiter();
    QCOMPARE(limiter->target(), area());
    QCOMPARE(limiter->maxLength(), 3);
    QSignalSpy retargeted(limiter, &TextAreaLimiter::targetChanged);
    QSignalSpy limited(limiter, &TextAreaLimiter::maxLengthChanged);

    auto* field = screen_->property("field").value<QQuickItem*>();
    // Expects the warning that the next call prints; the test fails if no message matches.
    QTest::ignoreMessage(
        QtWarningMsg,
        QRegularExpression(QStringLiteral(
            "^TextAreaLimiter target should be a QQuickTextArea, but target class is: \\S+$")));
    limiter->setTarget(field);
    // A target of the wrong type is refused and the earlier one kept. Neither this call nor the
    // repeated set below emits a signal.
    QCOMPARE(limiter->target(), area());
    limiter->setTarget(area());
    QCOMPARE(retargeted.count(), 0);

    limiter->setMaxLength(3);
    limiter->setMaxLength(8192);
    // Setting 3 again is no change, so the single signal comes from 8192 and carries that value.
    QCOMPARE(limited.count(), 1);
    QCOMPARE(limited.at(0).at(0).toInt(), 8192);

    // Made as a child of the text area, it limits its parent.
    TextAreaLimiter child(area());
    QCOMPARE(child.target(), area());
}

void TestTextInputHelpers::limiterDetachesFromANullOrDeletedTarget() {
    TextAreaLimiter* const limiter = this->limiter();
    limiter->setMaxLength(0);
    QSignalSpy retargeted(limiter, &TextAreaLimiter::targetChanged);
    limiter->setTarget(nullptr);
    // Null is a valid target: it detaches the limiter and is announced like any other change.
    QCOMPARE(limiter->target(), nullptr);
    QCOMPARE(retargeted.count(), 1);

    // Still filtering, it would see no text at a limit of 0 and swallow the key.
    showScreen();
    QTest::keyClick(window_, Qt::Key_Q);
    QCOMPARE(area()->property("text").toString(), QStringLiteral("q"));

    limiter->setTarget(area());
    // The limiter has to notice the deletion by itself. The deleted item also leaves its parent's
    // list of children, so cleanup() can still delete screen_.
    delete area();
    QCOMPARE(limiter->target(), nullptr);
    // Setting null now must not touch the item that is gone.
    limiter->setTarget(nullptr);
}

void TestTextInputHelpers::validatorPassesTheCoreCodes_data() {
    // Formats and results travel as int and are cast back in the test. That also lets a row pass
    // 7, which stands for no known format.
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected");

    using V = InputValidator;
    QTest::newRow("user name empty") << int(V::Username) << "" << int(V::TooShort);
    QTest::newRow("user name short") << int(V::Username) << "al" << int(V::TooShort);
    QTest::newRow("user name") << int(V::Username) << "alice_01" << int(V::Ok);
    QTest::newRow("user name 300")
        << int(V::Username) << QString(300, QLatin1Char('a')) << int(V::TooLong);
    QTest::newRow("user name digit first")
        << int(V::Username) << "1alice" << int(V::InvalidCharacters);
    // A missing dot counts as too short and not as an invalid character: the input is incomplete,
    // and more typing could still make it right.
    QTest::newRow("e-mail without dot") << int(V::Email) << "alice@example" << int(V::TooShort);
    QTest::newRow("e-mail") << int(V::Email) << "alice@example.org" << int(V::Ok);
    QTest::newRow("e-mail two at signs")
        << int(V::Email) << "al@ice@example.org" << int(V::InvalidCharacters);
    // 288 letters and the 12 characters of "@example.org" make 300.
    QTest::newRow("e-mail 300") << int(V::Email) << QString(288, QLatin1Char('a')) + "@example.org"
                                << int(V::TooLong);
    QTest::newRow("phone") << int(V::PhoneNumber) << "+4915112345678" << int(V::Ok);
    // The digits are those of the row above, so the missing plus alone decides the result.
    QTest::newRow("phone without plus")
        << int(V::PhoneNumber) << "4915112345678" << int(V::InvalidCharacters);
    QTest::newRow("phone short") << int(V::PhoneNumber) << "+4915" << int(V::TooShort);
    QTest::newRow("phone long") << int(V::PhoneNumber) << "+49151123456789012" << int(V::TooLong);
    QTest::newRow("display name") << int(V::DisplayName) << "Alice Smith" << int(V::Ok);
    QTest::newRow("display name short") << int(V::DisplayName) << "Al" << int(V::TooShort);
    QTest::newRow("display name long")
        << int(V::DisplayName) << QString(51, QLatin1Char('n')) << int(V::TooLong);
    // A tab inside the name is rejected for what it is; the length would do.
    QTest::newRow("display name control")
        << int(V::DisplayName) << "Ali\tce" << int(V::InvalidCharacters);
    // An unknown format accepts anything, even the empty text that a user name finds too short.
    QTest::newRow("unknown format") << 7 << "" << int(V::Ok);
}

void TestTextInputHelpers::validatorPassesTheCoreCodes() {
    QFETCH(int, format);
    QFETCH(QString, text);
    QFETCH(int, expected);

    InputValidator validator;
    // Asks validate() directly, without touching the properties; the lines below reach the same
    // result through them.
    QCOMPARE(validator.validate(InputValidator::Format(format), text),
             InputValidator::Result(expected));

    // The text is set first and so is judged as a user name, the default format. The result is
    // right only if setFormat() evaluates the text again.
    validator.setInputText(text);
    validator.setFormat(InputValidator::Format(format));
    QCOMPARE(validator.result(), InputValidator::Result(expected));
}

void TestTextInputHelpers::validatorAnnouncesChangesOnly() {
    InputValidator validator;
    QCOMPARE(validator.format(), InputValidator::Username);
    // The result holds before any setter is called: empty text is too short for a user name.
    QCOMPARE(validator.result(), InputValidator::TooShort);
    QSignalSpy format(&validator, &InputValidator::formatChanged);
    QSignalSpy text(&validator, &InputValidator::inputTextChanged);
    QSignalSpy result(&validator, &InputValidator::resultChanged);

    validator.setFormat(InputValidator::Email);
    validator.setFormat(InputValidator::Email);
    QCOMPARE(format.count(), 1);
    QCOMPARE(validator.result(), InputValidator::TooShort);
    // Empty text is too short as an e-mail too, so the format changes but the result does not, and
    // no resultChanged is sent.
    QCOMPARE(result.count(), 0);

    validator.setInputText(QStringLiteral("alice@example.org"));
    validator.setInputText(QStringLiteral("alice@example.org"));
    QCOMPARE(text.count(), 1);
    // The one change is from TooShort to Ok; setting the same text again adds nothing.
    QCOMPARE(result.count(), 1);
    QCOMPARE(validator.result(), InputValidator::Ok);

    // Made in QML with its enumerations.
    auto* fromQml = screen_->property("validator").value<InputValidator*>();
    QCOMPARE(fromQml->format(), InputValidator::Email);
    QCOMPARE(fromQml->result(), InputValidator::Ok);
    // Read as a property, the way QML does it, the result must carry the same number as the C++
    // enumeration.
    QCOMPARE(fromQml->property("result").toInt(), int(InputValidator::Ok));
}

void TestTextInputHelpers::containsExpression_data() {
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("expression");
    QTest::addColumn<bool>("contains");

    // The backslash is doubled for the C++ literal; the expression itself is [\p{Lu}], any
    // upper-case letter.
    QTest::newRow("upper case") << "passWord"
                                << "[\\p{Lu}]" << true;
    QTest::newRow("no upper case") << "password"
                                   << "[\\p{Lu}]" << false;
    // The match is by Unicode category, so an umlaut counts, which a range such as A-Z would miss.
    QTest::newRow("non-ASCII upper case") << "ärger Ärger"
                                          << "[\\p{Lu}]" << true;
    QTest::newRow("lower case") << "PASSWORd"
                                << "[\\p{Ll}]" << true;
    // The digit is the one character here that is not a letter.
    QTest::newRow("not a letter") << "password1"
                                  << "[^\\p{L}]" << true;
    QTest::newRow("only letters") << "password"
                                  << "[^\\p{L}]" << false;
    // The class is never closed, so the pattern does not compile. The answer is false, although
    // the subject holds the same characters literally.
    QTest::newRow("invalid pattern") << "[abc"
                                     << "[abc" << false;
}

void TestTextInputHelpers::containsExpression() {
    QFETCH(QString, subject);
    QFETCH(QString, expression);
    QFETCH(bool, contains);
    QCOMPARE(InputValidator().containsExpression(subject, expression), contains);
}

void TestTextInputHelpers::cursorShapeFollowsItsTarget() {
    auto* field = screen_->property("field").value<QQuickItem*>();
    // This shape was applied by the setter made in kScreen.
    QCOMPARE(field->cursor().shape(), Qt::IBeamCursor);

    // Both items are declared before the setter, so they outlive it.
    QQuickItem first;
    QQuickItem second;
    CursorShapeSetter setter;
    QSignalSpy retargeted(&setter, &CursorShapeSetter::targetChanged);
    QSignalSpy reshaped(&setter, &CursorShapeSetter::cursorShapeChanged);

    setter.setCursorShape(Qt::PointingHandCursor);
    setter.setCursorShape(Qt::PointingHandCursor);
    QCOMPARE(reshaped.count(), 1);
    // A shape can be chosen without a target; it is kept and applied when one is set.
    QCOMPARE(setter.target(), nullptr);

    setter.setTarget(&first);
    setter.setTarget(&first);
    QCOMPARE(retargeted.count(), 1);
    // Attaching also switches on hover events for the item.
    QVERIFY(first.acceptHoverEvents());
    QCOMPARE(first.cursor().shape(), Qt::PointingHandCursor);

    setter.setCursorShape(Qt::SizeHorCursor);
    QCOMPARE(first.cursor().shape(), Qt::SizeHorCursor);

    setter.setTarget(&second);
    QCOMPARE(second.cursor().shape(), Qt::SizeHorCursor);
    // Moving to another item gives the old one its default arrow back, so the shape does not stay
    // behind.
    QCOMPARE(first.cursor().shape(), Qt::ArrowCursor);

    setter.setTarget(nullptr);
    QCOMPARE(second.cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(setter.target(), nullptr);
    // Three real changes count: to first, to second and to null. The repeated set of first does
    // not.
    QCOMPARE(retargeted.count(), 3);

    // Made as a child of an item, it shapes its parent's cursor.
    CursorShapeSetter child(&first);
    QCOMPARE(child.target(), &first);
}

// Supplies main() with the application object, which the windows and the clipboard need.
QTEST_MAIN(TestTextInputHelpers)
#include "tst_textinputhelpers.moc"
