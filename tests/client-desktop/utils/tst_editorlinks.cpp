/*
 * Checks how the editor makes, changes and looks up links, and how it finds a typed "@" term and
 * turns it into a mention. Each test loads a text into an EditorFixture, calls the editor directly
 * with cursor positions, and reads back the text, formats and entities. Link text queries answer
 * for the character before the given position, which decides the expected results at a link's
 * edges. The last test captures the log while links, mentions and typed text are handled, and
 * checks that none of the content is written to it.
 */
#include <QGuiApplication>
#include <QtTest>

#include "applogcapture.h"
#include "editorfixture.h"
#include "services/applinkservice.h"

class TestEditorLinks : public QObject {
    Q_OBJECT
private slots:
    void linkOverASelection();
    void linkQueriesAtTheBoundaries();
    void newLinkClearsTheWholeOldOne();
    void linkInsertedInPlainText();
    void linkQueriesIgnoreMentions();

    void mentionTerm_data();
    void mentionTerm();
    void completeMention();
    void completeMentionWithoutAnAt_data();
    void completeMentionWithoutAnAt();

    void debugLinesCarryNoContent();
};

void TestEditorLinks::linkOverASelection() {
    EditorFixture f;
    f.load(QStringLiteral("read the text"));
    f.editor.replaceWithLink(5, 8, QStringLiteral("docs"), QStringLiteral("example.org/a"));
    QCOMPARE(f.text(), QStringLiteral("read docs text"));
    QCOMPARE(getAnchorHref(f.formatAt(6)), QStringLiteral("http://example.org/a"));
    // At 5, the link's start, the character before is a space, so no link is found; at 9, its end,
    // the character before is the "s" of "docs".
    QCOMPARE(f.editor.getLinkTextAt(5), QString());
    QCOMPARE(f.editor.getLinkTextAt(9), QStringLiteral("docs"));
    QCOMPARE(f.editor.getLinkUrlAt(7), QStringLiteral("http://example.org/a"));
    // The space after the link is not part of it.
    QVERIFY(!f.formatAt(9).isAnchor());

    // Edited in place, the target is kept as typed.
    f.editor.updateOrInsertLink(7, QStringLiteral("docs"), QStringLiteral("example.org/b"));
    QCOMPARE(f.text(), QStringLiteral("read docs text"));
    QCOMPARE(f.editor.getLinkUrlAt(7), QStringLiteral("example.org/b"));
    // One undo step takes the new link away again.
    f.load(QStringLiteral("read the text"));
    f.editor.replaceWithLink(5, 8, QStringLiteral("docs"), QStringLiteral("https://a.org"));
    f.document.undo();
    QCOMPARE(f.text(), QStringLiteral("read the text"));
    QVERIFY(!f.formatAt(6).isAnchor());
}

// The link covers 5-12. Asked with a range, getLinkUrlAt answers only if the whole range lies in
// the link: 6-9 and 5-12 do, while 3-9 begins before it and gives an empty string.
void TestEditorLinks::linkQueriesAtTheBoundaries() {
    EditorFixture f;
    f.load(QStringLiteral("open example now"),
           {TextEntity::createTextUrl(5, 12, QStringLiteral("https://a.org/x"))});
    QCOMPARE(f.editor.getLinkTextAt(12), QStringLiteral("example"));
    QCOMPARE(f.editor.getLinkTextAt(5), QString());
    QCOMPARE(f.editor.getLinkUrlAt(8), QStringLiteral("https://a.org/x"));
    QCOMPARE(f.editor.getLinkUrlAt(6, 9), QStringLiteral("https://a.org/x"));
    QCOMPARE(f.editor.getLinkUrlAt(5, 12), QStringLiteral("https://a.org/x"));
    QCOMPARE(f.editor.getLinkUrlAt(3, 9), QString());
    QCOMPARE(f.editor.getLinkUrlAt(0, 3), QString());
    // A link without a target answers its text.
    f.load(QStringLiteral("at a.org"), {TextEntity(TextEntity::InlineUrl, 3, 8)});
    QCOMPARE(f.editor.getLinkUrlAt(4), QStringLiteral("a.org"));
}

// The new link covers 10-16, so it overlaps only the "le" of the old one. The "examp" that remains
// must lose its link too, but keep its bold, and the new text takes on neither.
void TestEditorLinks::newLinkClearsTheWholeOldOne() {
    EditorFixture f;
    f.load(QStringLiteral("open example now"),
           {TextEntity::createTextUrl(5, 12, QStringLiteral("https://a.org/x")),
            TextEntity(TextEntity::Bold, 5, 12)});
    f.editor.replaceWithLink(10, 16, QStringLiteral("here"), QStringLiteral("https://b.org"));
    QCOMPARE(f.text(), QStringLiteral("open examphere"));
    QCOMPARE(
        f.entities(),
        (QList<TextEntity>{TextEntity(TextEntity::Bold, 5, 10),
                           TextEntity::createTextUrl(10, 14, QStringLiteral("https://b.org"))}));
}

void TestEditorLinks::linkInsertedInPlainText() {
    EditorFixture f;
    f.load(QStringLiteral("go "));
    // There is no link at 3, so one is inserted, followed by a space. That space, at 8, has no
    // properties at all, so text typed after it does not continue the link.
    f.editor.updateOrInsertLink(3, QStringLiteral("there"), QStringLiteral("https://a.org"));
    QCOMPARE(f.text(), QStringLiteral("go there "));
    QCOMPARE(f.editor.getLinkUrlAt(5), QStringLiteral("https://a.org"));
    QVERIFY(!f.formatAt(8).isAnchor());
    QVERIFY(f.formatAt(8).properties().isEmpty());
    // Into an empty document.
    f.load(QString());
    f.editor.updateOrInsertLink(0, QStringLiteral("x"), QStringLiteral("a.org"));
    QCOMPARE(f.text(), QStringLiteral("x "));
    QCOMPARE(f.editor.getLinkUrlAt(0, 1), QStringLiteral("http://a.org"));
}

// A mention is an anchor in the document as well, so the link queries have to tell the two apart
// and answer with an empty string.
void TestEditorLinks::linkQueriesIgnoreMentions() {
    EditorFixture f;
    f.load(QStringLiteral("hi @Ann"), {TextEntity::createContactMention(3, 7, 42)});
    QCOMPARE(f.editor.getLinkTextAt(5), QString());
    QCOMPARE(f.editor.getLinkUrlAt(5), QString());
}

// A term is an "@" at the start of a paragraph or after a space or parenthesis, up to the
// position. A letter must come first after the "@", with digits allowed later; "@" alone counts as
// well. An empty result means there is no term.
void TestEditorLinks::mentionTerm_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<TextEntity>>("entities");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("term");
    const QList<TextEntity> none;
    QTest::newRow("at after a space") << "hi @" << none << 4 << "@";
    QTest::newRow("at the start") << "@jo" << none << 3 << "@jo";
    QTest::newRow("after a parenthesis") << "(@jo" << none << 4 << "@jo";
    QTest::newRow("after a paragraph") << "hi\n@jo" << none << 6 << "@jo";
    // The position 6 is behind the "o", so the rest of the word is ignored.
    QTest::newRow("only up to the position") << "hi @jones" << none << 6 << "@jo";
    QTest::newRow("after a letter") << "x@jo" << none << 4 << "";
    QTest::newRow("digit first") << "@9a" << none << 3 << "";
    QTest::newRow("digit later") << "@a9" << none << 3 << "@a9";
    QTest::newRow("letters outside ascii") << "@Zo\u00eb" << none << 4 << "@Zo\u00eb";
    QTest::newRow("punctuation in it") << "@jo!" << none << 4 << "";
    QTest::newRow("no at") << "hello" << none << 5 << "";
    QTest::newRow("inside a link")
        << "see @jo" << QList<TextEntity>{TextEntity(TextEntity::InlineUrl, 4, 7)} << 7 << "";
    // The "@" before the position belongs to a finished mention, so it does not begin a term.
    QTest::newRow("after a mention")
        << "@Ann x" << QList<TextEntity>{TextEntity::createContactMention(0, 4, 1)} << 6 << "";
}

void TestEditorLinks::mentionTerm() {
    QFETCH(QString, text);
    QFETCH(QList<TextEntity>, entities);
    QFETCH(int, position);
    QFETCH(QString, term);
    EditorFixture f;
    f.load(text, entities);
    QCOMPARE(f.editor.getMentionTermAt(position), term);
}

void TestEditorLinks::completeMention() {
    EditorFixture f;
    // Set before the mention is made, as its format takes the colour from here; the foreground
    // check below relies on it.
    f.editor.setLinkColor(Qt::darkGreen);
    f.load(QStringLiteral("hi (@jo"));
    // Replaces the text from the "@" at 4 up to the position 7 with the name and a space. "@John
    // Smith" has 11 characters, so the mention covers 4-15 and the plain space is at 15.
    f.editor.completeMention(7, Int64(qint64(42)), QStringLiteral("John Smith"));
    QCOMPARE(f.text(), QStringLiteral("hi (@John Smith "));
    const auto mentions = f.mentions();
    QCOMPARE(mentions.size(), 1);
    QCOMPARE(mentions.first().position, 4);
    QCOMPARE(mentions.first().text, QStringLiteral("@John Smith"));
    QVERIFY(f.mentionsIntact());
    QCOMPARE(mentions.first().format.foreground().color(), QColor(Qt::darkGreen));
    QVERIFY(f.formatAt(15).properties().isEmpty());
    QCOMPARE(f.entities(), QList<TextEntity>{TextEntity::createContactMention(4, 15, 42)});

    // A letter after the space leaves it; with the space gone a letter undoes it.
    f.type(16, QStringLiteral("x"));
    QCOMPARE(f.mentions().size(), 1);
    // Position 16 and anchor 15 select just the space, so the x moves up against the name.
    QVERIFY(f.press(Qt::Key_Backspace, 16, 15));
    QCOMPARE(f.text(), QStringLiteral("hi (@John Smithx"));
    QCOMPARE(f.mentions().size(), 0);
}

// The search for the "@" runs backwards from the position and stops at the start of the paragraph.
// In the last row the position 2 is directly before the "@", which is therefore not found either.
void TestEditorLinks::completeMentionWithoutAnAt_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("position");
    QTest::newRow("none in the paragraph") << "hi jo" << 5;
    QTest::newRow("only in the paragraph before") << "@a\njo" << 5;
    QTest::newRow("only after the position") << "jo @a" << 2;
    QTest::newRow("at the paragraph start, one after it") << "x\n@jo" << 2;
}

void TestEditorLinks::completeMentionWithoutAnAt() {
    QFETCH(QString, text);
    QFETCH(int, position);
    EditorFixture f;
    f.load(text);
    // The expected warning has to be announced before the call. QtTest also fails the test if the
    // warning does not come, so this checks that it is given.
    QTest::ignoreMessage(QtWarningMsg, "Unable to find the @ char");
    f.editor.completeMention(position, Int64(qint64(1)), QStringLiteral("Ann"));
    QCOMPARE(f.text(), text);
    QVERIFY(f.mentions().isEmpty());
}

void TestEditorLinks::debugLinesCarryNoContent() {
    // Switches the category's debug lines on; if they were off, there would be nothing to examine.
    QLoggingCategory::setFilterRules(QStringLiteral("app.textdocumentextension.debug=true"));
    AppLogCapture log;
    EditorFixture f;
    f.load(QStringLiteral("secret words @Jo"));
    f.editor.replaceWithLink(0, 6, QStringLiteral("hidden"), QStringLiteral("private.example/p"));
    // "secret", "hidden" and "covert" all have six letters, so position 2 is inside the new link
    // and 16 is still the end of "@Jo" after both changes.
    f.editor.updateOrInsertLink(2, QStringLiteral("covert"), QStringLiteral("tel:+4930999"));
    f.editor.getLinkUrlAt(0, 3);
    f.editor.completeMention(16, Int64(qint64(5)), QStringLiteral("Joanna Doe"));
    f.editor.insertUserInput(QStringLiteral("typedtext"), 3, 3);
    f.press(Qt::Key_Backspace, 4, 4);
    // Put back before the checks, because a failing one returns at once and would leave the rule
    // on for the rest of the process.
    QLoggingCategory::setFilterRules(QString());
    // These two counts prove that the calls did log something. Without them the search for content
    // below would also pass on an empty log.
    QVERIFY(log.count(QStringLiteral("destroyMentions(")) > 0);
    QVERIFY(log.count(QStringLiteral("completeMention(")) == 1);
    // The number is given without its scheme and plus sign, so it is found in whatever form it was
    // written.
    QVERIFY(!log.containsAny({"secret", "hidden", "private", "covert", "4930999", "Joanna",
                              "typedtext", "app:", "http"}));
}

int main(int argc, char** argv) {
    // Set without a condition, and before the application object that reads it is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    TestEditorLinks test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_editorlinks.moc"
