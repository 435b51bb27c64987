/*
 * Runs the text document extension against a real QML TextArea in a window. init() builds a fresh
 * window for each test and attaches its extension to the area, cleanup() destroys it, while the
 * harness with its engine stays for the whole run. Most tests load text with entities encoded as
 * JSON, act through the extension, then read the outcome back as entities, from the QTextDocument
 * or from the item's own properties. Keys that carry text pass through processEditorKeyEvent() in
 * the QML handler, so a simulated key press covers that path too.
 */
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickTextDocument>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>

#include "clientfeatures.h"
#include "core/api/messages/types/textentity.h"
#include "design.h"
#include "qmlharness.h"
#include "services/applinkservice.h"
#include "utils/qmltextdocumentextension.h"

namespace {

// The message editor's wiring: its keys go to the extension first.
const QByteArray kEditor = R"(
    import QtQuick 2.15
    import QtQuick.Controls 2.15
    import QtQuick.Window 2.15
    import com.desktop.project 1.0
    Window {
        width: 320; height: 200; visible: true
        property alias area: area
        property alias extension: extension
        TextArea {
            id: area
            objectName: "area"
            width: 300; height: 180
            textFormat: TextEdit.PlainText
            Keys.onPressed: {
                if (event.text !== "") {
                    event.accepted = extension.processEditorKeyEvent(event.key, event.modifiers,
                        event.text, area.cursorPosition,
                        area.selectionStart === area.cursorPosition ? area.selectionEnd
                                                                    : area.selectionStart)
                }
            }
        }
        TextDocumentExtension { id: extension; objectName: "extension" }
    }
)";

// The item wraps its document in a QQuickTextDocument. The returned pointer belongs to the area,
// so it must not be used after cleanup() resets root_.
QTextDocument* documentOf(QQuickItem* area) {
    return area->property("textDocument").value<QQuickTextDocument*>()->textDocument();
}

// QTest types whole strings into widgets only.
void typeText(QWindow* window, const char* text) {
    // Stops at the terminating NUL and sends one click per char, so the text has to be ASCII.
    for (; *text; ++text) {
        QTest::keyClick(window, *text);
    }
}

bool boldAt(QTextDocument* document, int position) {
    QTextCursor cursor(document);
    // charFormat() describes the character before the cursor, hence the + 1: to ask about
    // character 4 the cursor stands at 5.
    cursor.setPosition(position + 1);
    return cursor.charFormat().fontWeight() == QFont::Bold;
}

}  // namespace

class TestTextDocumentExtension : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void defaultsAndAttaching();
    void propertiesAnnounceChangesOnly();
    void textGivenBeforeTheTargetLoadsAtCompletion();
    void toggleBoldAndItalic_data();
    void toggleBoldAndItalic();
    void toggleBoldTakesAWholeMention_data();
    void toggleBoldTakesAWholeMention();
    void linksEnabledDecidesWhatTheItemCanClick();
    void keysTypedIntoTheArea();
    void clearUndoRedoStacks();

private:
    // Found by the objectName set in kEditor, so the two strings must match. It is looked up on
    // each call because init() replaces root_ for every test.
    TextDocumentExtension* extension() const {
        return root_->findChild<TextDocumentExtension*>(QStringLiteral("extension"));
    }
    QQuickItem* area() const { return root_->findChild<QQuickItem*>(QStringLiteral("area")); }

    // Registered by address in initTestCase(), so both must outlive the engine. Members are
    // destroyed in reverse order: root_, then harness_, then these two; moving them below harness_
    // would break that.
    Design design_;
    ClientFeatures features_;
    std::unique_ptr<qmltest::Harness> harness_;
    std::unique_ptr<QObject> root_;
};

void TestTextDocumentExtension::initTestCase() {
    qmltest::registerTheme(&design_, &features_);
    harness_ = std::make_unique<qmltest::Harness>();
}

void TestTextDocumentExtension::init() {
    root_ = harness_->create(kEditor);
    // On failure QVERIFY returns from init(), so the lookup below does not run on a null root_.
    QVERIFY(root_);
    // kEditor leaves the target unset; without this call the extension has no document to work on.
    extension()->setTarget(area());
}

void TestTextDocumentExtension::cleanup() {
    root_.reset();
}

void TestTextDocumentExtension::defaultsAndAttaching() {
    TextDocumentExtension fresh;
    QVERIFY(!fresh.linkColor().isValid());
    QVERIFY(!fresh.highlightColor().isValid());
    QVERIFY(!fresh.linksEnabled());
    QCOMPARE(fresh.textWidth(), -1.0);
    // Made in C++, not by the QML engine, so no completion call will follow and it has to count as
    // completed from the start.
    QVERIFY(fresh.componentIsCompleted());

    QTextDocument* document = documentOf(area());
    // A width other than -1 makes the next check meaningful: attaching must write the extension's
    // own -1 over the 50.
    document->setTextWidth(50);
    fresh.setTarget(area());
    QCOMPARE(fresh.textDocument(), document);
    QCOMPARE(document->textWidth(), -1.0);
    fresh.setTextWidth(120);
    QCOMPARE(document->textWidth(), 120.0);

    // An item without a document, or none, detaches.
    QQuickItem plain;
    fresh.setTarget(&plain);
    QVERIFY(!fresh.textDocument());
    QVERIFY(!fresh.setTextWithEntities(QStringLiteral("x"), QByteArray()));
    fresh.setTarget(nullptr);
    QVERIFY(!fresh.textDocument());
}

void TestTextDocumentExtension::propertiesAnnounceChangesOnly() {
    TextDocumentExtension* e = extension();
    // The spies are made after init() has set the target, so that first change is not counted.
    QSignalSpy target(e, &TextDocumentExtension::targetChanged);
    QSignalSpy width(e, &TextDocumentExtension::textWidthChanged);
    QSignalSpy color(e, &TextDocumentExtension::linkColorChanged);
    QSignalSpy links(e, &TextDocumentExtension::linksEnabledChanged);
    e->setTarget(area());
    // The area already was the target, yet one signal is expected: targetChanged also follows a
    // repeated set, unlike the three signals below.
    QCOMPARE(target.count(), 1);
    // The three values equal the defaults checked in defaultsAndAttaching(), so the setters must
    // stay silent. Counts cannot be negative, so a sum of 0 proves each is 0.
    e->setTextWidth(-1);
    e->setLinkColor(QColor());
    e->setLinksEnabled(false);
    QCOMPARE(width.count() + color.count() + links.count(), 0);
    e->setTextWidth(80);
    e->setLinkColor(Qt::red);
    e->setLinksEnabled(true);
    QCOMPARE(width.count() + color.count() + links.count(), 3);
}

void TestTextDocumentExtension::textGivenBeforeTheTargetLoadsAtCompletion() {
    QQmlComponent component(&harness_->engine());
    component.setData(kEditor, QUrl(QStringLiteral("qrc:/qml/editor.qml")));
    // beginCreate() stops before completion, which lets the test look at the state in between.
    // root is declared after component and so is destroyed before it.
    std::unique_ptr<QObject> root(component.beginCreate(harness_->engine().rootContext()));
    QVERIFY2(root, qPrintable(component.errorString()));
    auto* e = root->findChild<QmlTextDocumentExtension*>(QStringLiteral("extension"));
    auto* item = root->findChild<QQuickItem*>(QStringLiteral("area"));
    QVERIFY(e && item);
    QVERIFY(!e->componentIsCompleted());
    const QList<TextEntity> bold = {TextEntity(TextEntity::Bold, 0, 5)};
    // False means nothing was written, since there is no target yet; the text and entities are
    // kept for later.
    QVERIFY(!e->setTextWithEntities(QStringLiteral("hello there"),
                                    TextEntity::listToJson(bold, TextEntity::Compact)));
    e->setTarget(item);
    // Attaching alone does not load the kept text while the component is incomplete.
    // completeCreate() below triggers the load.
    QCOMPARE(item->property("text").toString(), QString());
    component.completeCreate();
    QVERIFY(e->componentIsCompleted());
    QCOMPARE(item->property("text").toString(), QStringLiteral("hello there"));
    // 11 is the length of "hello there": the load leaves the cursor behind the text.
    QCOMPARE(item->property("cursorPosition").toInt(), 11);
    QCOMPARE(TextEntity::listFromJson(e->getTextEntitiesData()), bold);
}

void TestTextDocumentExtension::toggleBoldAndItalic_data() {
    QTest::addColumn<bool>("italic");
    QTest::newRow("bold") << false;
    QTest::newRow("italic") << true;
}

void TestTextDocumentExtension::toggleBoldAndItalic() {
    QFETCH(bool, italic);
    TextDocumentExtension* e = extension();
    const TextEntity::Type type = italic ? TextEntity::Italic : TextEntity::Bold;
    e->setTextWithEntities(QStringLiteral("abcdefgh"),
                           TextEntity::listToJson({TextEntity(type, 0, 3)}, TextEntity::Compact));
    // Both toggles take the cursor first and the anchor second, and either may be the larger one.
    const auto toggle = [&](int cursor, int anchor) {
        italic ? e->toggleItalic(cursor, anchor) : e->toggleBold(cursor, anchor);
    };
    // Part of it styled: all of it becomes styled; then all of it plain.
    toggle(6, 1);
    // The style covered 0-3 and the toggled range is 1-6, so 3-6 was still plain. Styling 1-6
    // joins the untouched 0-1 into a single entity 0-6.
    QCOMPARE(TextEntity::listFromJson(e->getTextEntitiesData()),
             QList<TextEntity>{TextEntity(type, 0, 6)});
    // The same range with cursor and anchor swapped. It is now styled throughout, so the style is
    // removed and 0-1 remains.
    toggle(1, 6);
    QCOMPARE(TextEntity::listFromJson(e->getTextEntitiesData()),
             (QList<TextEntity>{TextEntity(type, 0, 1)}));
    // An empty range outside a mention changes nothing; each toggle is one undo step.
    toggle(7, 7);
    QCOMPARE(TextEntity::listFromJson(e->getTextEntitiesData()),
             (QList<TextEntity>{TextEntity(type, 0, 1)}));
    // One undo brings back 0-6, which shows that the toggle over 1-6 was a single step and that
    // the empty toggle after it added none.
    documentOf(area())->undo();
    QCOMPARE(TextEntity::listFromJson(e->getTextEntitiesData()),
             QList<TextEntity>{TextEntity(type, 0, 6)});
}

void TestTextDocumentExtension::toggleBoldTakesAWholeMention_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    // "say @Alice now", the mention over 4-10.
    QTest::newRow("starting inside it") << 6 << 12;
    QTest::newRow("ending inside it") << 1 << 6;
    QTest::newRow("empty range inside it") << 7 << 7;
    QTest::newRow("inside it") << 5 << 8;
}

// Any overlap widens the toggled range to the whole mention: 6-12 becomes 4-12, 1-6 becomes 1-10,
// while 7-7 and 5-8 both become 4-10.
void TestTextDocumentExtension::toggleBoldTakesAWholeMention() {
    QFETCH(int, from);
    QFETCH(int, to);
    TextDocumentExtension* e = extension();
    e->setTextWithEntities(
        QStringLiteral("say @Alice now"),
        TextEntity::listToJson({TextEntity::createContactMention(4, 10, 3)}, TextEntity::Compact));
    e->toggleBold(to, from);
    QTextDocument* document = documentOf(area());
    for (int i = 4; i < 10; ++i) {
        QVERIFY2(boldAt(document, i), qPrintable(QString::number(i)));
    }
    // Characters 3 and 10 are the mention's neighbours. They turn bold only if the given range
    // itself reached them: 3 in the row 1-6, 10 in the row 6-12.
    QCOMPARE(boldAt(document, 3), from < 4);
    QCOMPARE(boldAt(document, 10), to > 10);
    const QList<TextEntity> entities = TextEntity::listFromJson(e->getTextEntitiesData());
    QCOMPARE(entities.count(TextEntity::createContactMention(4, 10, 3)), 1);
    // Export splits the bold at the mention's borders, so an exact Bold 4-10 is expected even
    // where the bold runs on past the mention.
    QCOMPARE(entities.count(TextEntity(TextEntity::Bold, 4, 10)), 1);
}

void TestTextDocumentExtension::linksEnabledDecidesWhatTheItemCanClick() {
    TextDocumentExtension* e = extension();
    QQuickItem* item = area();
    const QByteArray link = TextEntity::listToJson(
        {TextEntity::createTextUrl(0, 4, QStringLiteral("https://a.org/x"))}, TextEntity::Compact);
    // Goes through the item's own layout, as a mouse click would: it takes the character's
    // rectangle and asks for the link two pixels right of its left edge, at mid height.
    const auto linkUnderCharacter = [item](int position) {
        QRectF rect;
        QMetaObject::invokeMethod(item, "positionToRectangle", Q_RETURN_ARG(QRectF, rect),
                                  Q_ARG(int, position));
        QString href;
        QMetaObject::invokeMethod(item, "linkAt", Q_RETURN_ARG(QString, href),
                                  Q_ARG(qreal, rect.x() + 2), Q_ARG(qreal, rect.center().y()));
        return href;
    };
    e->setTextWithEntities(QStringLiteral("docs here"), link);
    QCOMPARE(linkUnderCharacter(1), QString());
    // The item sees no link while links are disabled, but the extension still knows the address.
    QCOMPARE(e->getLinkUrlAt(2), QStringLiteral("https://a.org/x"));

    // Enabling links later leaves what is written hidden; a new load is clickable.
    e->setLinksEnabled(true);
    QCOMPARE(linkUnderCharacter(1), QString());
    e->setTextWithEntities(QStringLiteral("docs here"), link);
    QCOMPARE(linkUnderCharacter(1), QStringLiteral("https://a.org/x"));
    // Character 6 lies in "here", outside the link over 0-4.
    QCOMPARE(linkUnderCharacter(6), QString());
    QCOMPARE(TextEntity::listFromJson(e->getTextEntitiesData()), TextEntity::listFromJson(link));
}

void TestTextDocumentExtension::keysTypedIntoTheArea() {
    auto* window = qobject_cast<QQuickWindow*>(root_.get());
    // Key events need an active window, and the area needs focus within it, before anything is
    // typed.
    QVERIFY(qmltest::activate(window));
    area()->forceActiveFocus();
    typeText(window, "a--");
    // The second hyphen turns the pair into one em dash, so the text is two characters long and
    // the cursor stands at 2.
    QCOMPARE(area()->property("text").toString(), QStringLiteral("a\u2014"));
    QCOMPARE(area()->property("cursorPosition").toInt(), 2);
    QTest::keyClick(window, Qt::Key_Backspace);
    // Straight after the replacement, Backspace restores the two typed hyphens instead of deleting
    // the dash.
    QCOMPARE(area()->property("text").toString(), QStringLiteral("a--"));
    typeText(window, "<<");
    QCOMPARE(area()->property("text").toString(), QStringLiteral("a--\u00AB"));
}

void TestTextDocumentExtension::clearUndoRedoStacks() {
    TextDocumentExtension detached;
    // Without a document this call must simply return.
    detached.clearUndoRedoStacks();
    TextDocumentExtension* e = extension();
    e->insertUserInput(QStringLiteral("x"), 0, 0);
    QTextDocument* document = documentOf(area());
    // Confirms that there is a step to clear; otherwise the last check would prove nothing.
    QVERIFY(document->isUndoAvailable());
    e->clearUndoRedoStacks();
    QVERIFY(!document->isUndoAvailable());
}

int main(int argc, char** argv) {
    // Both factories build the same test class, with a new object for each call.
    return qmltest::main(
        argc, argv, [] { return std::make_unique<TestTextDocumentExtension>(); },
        [] { return std::make_unique<TestTextDocumentExtension>(); });
}

#include "tst_textdocumentextension.moc"
