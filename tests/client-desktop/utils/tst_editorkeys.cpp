/*
 * Feeds typed characters, key presses, pastes and selections to a text editor working on a
 * QTextDocument, then checks the text, the character formats and the entities exported from it.
 * Each test builds its own EditorFixture, usually loads a text with entities, sends the input and
 * reads the document back, so no test depends on another. Most are table-driven: a _data method
 * fills the rows and QtTest runs its partner once per row. Positions are cursor positions, and an
 * entity covers its start up to but not including its end. The application object in main has to
 * exist first, because the clipboard and the platform's key bindings come with it.
 */
#include <QClipboard>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QtTest>

#include "editorfixture.h"
#include "services/applinkservice.h"

namespace {

// The single character that two typed hyphens turn into.
const QString kEmDash = QStringLiteral("\u2014");

// "hi (@Alice) there" with the mention over 4-10.
void loadMention(EditorFixture& f) {
    // The '@' is at 4, the 'e' at 9 and the closing parenthesis at 10, so a parenthesis touches
    // the mention on either side and positions 4 and 10 are its two edges.
    f.load(QStringLiteral("hi (@Alice) there"), {TextEntity::createContactMention(4, 10, 7)});
}

}  // namespace

// QtTest pairs a slot with the one named like it plus _data, calls the latter first to fill the
// table, and does not run it as a test. The class has no fields, so nothing carries over between
// rows.
class TestEditorKeys : public QObject {
    Q_OBJECT
private slots:
    void replacements_data();
    void replacements();
    void backspaceRestoresAReplacement();
    void pastedPairsStay_data();
    void pastedPairsStay();

    void typingContinuesOrEndsAFormat_data();
    void typingContinuesOrEndsAFormat();
    void typingOverASelection_data();
    void typingOverASelection();
    void editedAddressLeadsWhereItSays_data();
    void editedAddressLeadsWhereItSays();

    void mentionSurvival_data();
    void mentionSurvival();
    void randomEditsKeepMentionsWhole();

    void deletionKeys_data();
    void deletionKeys();
    void modifiersDecideWhetherTextIsTyped_data();
    void modifiersDecideWhetherTextIsTyped();
};

// The columns are the keys typed into an empty document, the text that results, and what the new
// character's format remembers of the pair it replaced. An empty last column means no replacement
// took place.
void TestEditorKeys::replacements_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("replaced");
    // The conversion to QString gives the streamed value the column's type even where operator+
    // yields a string builder expression.
    QTest::newRow("dash") << "a--" << QString(QStringLiteral("a") + kEmDash) << "--";
    QTest::newRow("left quote") << "<<b" << QStringLiteral("\u00ABb") << "<<";
    QTest::newRow("right quote") << "b>>" << QStringLiteral("b\u00BB") << ">>";
    // The first two hyphens join into a dash. The third then finds that dash before it, not a
    // hyphen, so it stays as typed.
    QTest::newRow("dash after a dash stays")
        << "---" << QString(kEmDash + QStringLiteral("-")) << "--";
    QTest::newRow("mixed pair") << "<>"
                                << "<>"
                                << "";
}

void TestEditorKeys::replacements() {
    QFETCH(QString, typed);
    QFETCH(QString, result);
    QFETCH(QString, replaced);
    EditorFixture f;
    f.type(0, typed);
    QCOMPARE(f.text(), result);
    // A row's result holds at most one of the three replacement characters. For "<>" the search
    // gives -1, and an empty string is compared instead of reading a format at an index that does
    // not exist.
    const int at = result.indexOf(QRegularExpression(QStringLiteral("[\u2014\u00AB\u00BB]")));
    QCOMPARE(
        at < 0 ? QString() : f.formatAt(at).stringProperty(TextDocumentExtension::ReplacedText),
        replaced);
}

// A Backspace right after a replacement gives back the typed pair instead of deleting the
// character. The restored characters must not carry ReplacedText, or the next Backspace would take
// them for a replacement again.
void TestEditorKeys::backspaceRestoresAReplacement() {
    EditorFixture f;
    const int end = f.type(0, QStringLiteral("a--"));
    // type returns the position after what it typed: 2 and not 3, because the two hyphens have
    // become one character.
    QCOMPARE(end, 2);
    QVERIFY(f.press(Qt::Key_Backspace, end, end));
    QCOMPARE(f.text(), QStringLiteral("a--"));
    QVERIFY(!f.formatAt(1).hasProperty(TextDocumentExtension::ReplacedText));
    QVERIFY(!f.formatAt(2).hasProperty(TextDocumentExtension::ReplacedText));
    // A second Backspace deletes as usual, and typing on replaces no more than once.
    QVERIFY(f.press(Qt::Key_Backspace, 3, 3));
    // With nothing before the cursor the key still counts as handled, and the text stays "a-".
    QVERIFY(f.press(Qt::Key_Backspace, 0, 0));
    QCOMPARE(f.text(), QStringLiteral("a-"));
    // An x after the one remaining hyphen completes no pair, so it goes in unchanged and its
    // format records no replacement.
    f.type(2, QStringLiteral("x"));
    QCOMPARE(f.text(), QStringLiteral("a-x"));
    QVERIFY(!f.formatAt(2).hasProperty(TextDocumentExtension::ReplacedText));
}

// The document holds the first half of a pair and the clipboard the second. Typed, the second half
// would complete the pair, as the rows of replacements_data show.
void TestEditorKeys::pastedPairsStay_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("pasted");
    QTest::newRow("dash") << "a-"
                          << "-";
    QTest::newRow("left quote") << "<"
                                << "<";
    QTest::newRow("right quote") << "b>"
                                 << ">";
}

// A pasted character is what the clipboard holds: the pairs typing makes into one character
// stay two.
void TestEditorKeys::pastedPairsStay() {
    QFETCH(QString, text);
    QFETCH(QString, pasted);
    EditorFixture f;
    f.load(text);
    QGuiApplication::clipboard()->setText(pasted);
    QVERIFY(f.editor.pasteAsText(text.size(), text.size()));
    QCOMPARE(f.text(), text + pasted);
    // The old text length is the index of the first pasted character, the one that would carry the
    // property had a replacement been made.
    QVERIFY(!f.formatAt(text.size()).hasProperty(TextDocumentExtension::ReplacedText));
    // The clipboard belongs to the whole process and not to the fixture, so it is emptied for the
    // tests that run after this row.
    QGuiApplication::clipboard()->clear();
}

// "bold" is the weight expected of the last typed character. "linkText" is the whole link around
// position 2 afterwards: "wordy" means the letter joined the link, "word" that the link ended
// before the typed text, and an empty string that there is no link.
void TestEditorKeys::typingContinuesOrEndsAFormat_data() {
    QTest::addColumn<QList<TextEntity>>("entities");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<QString>("linkText");
    const TextEntity bold(TextEntity::Bold, 0, 4);
    const TextEntity link = TextEntity::createTextUrl(0, 4, QStringLiteral("https://a.org"));
    // Typed at the end of "word".
    QTest::newRow("letter after bold") << QList<TextEntity>{bold} << "yz" << true << "";
    // The y after the space is the character checked, so the format has to stay off after the
    // space and not just on it.
    QTest::newRow("space after bold") << QList<TextEntity>{bold} << " y" << false << "";
    QTest::newRow("letter after a link") << QList<TextEntity>{link} << "y" << false << "wordy";
    QTest::newRow("space after a link") << QList<TextEntity>{link} << " y" << false << "word";
    // A space ends the link and the bold and italic on the same letters together; the y after it
    // must carry none of the three.
    QTest::newRow("space after a bold italic link")
        << QList<TextEntity>{link, bold, TextEntity(TextEntity::Italic, 0, 4)} << " y" << false
        << "word";
}

void TestEditorKeys::typingContinuesOrEndsAFormat() {
    QFETCH(QList<TextEntity>, entities);
    QFETCH(QString, typed);
    QFETCH(bool, bold);
    QFETCH(QString, linkText);
    EditorFixture f;
    f.load(QStringLiteral("word"), entities);
    const int end = f.type(4, typed);
    const QTextCharFormat last = f.formatAt(end - 1);
    QCOMPARE(last.fontWeight() == QFont::Bold, bold);
    QCOMPARE(last.fontItalic(), false);
    QCOMPARE(f.editor.getLinkTextAt(2), linkText);
    // "word" has four letters, so a longer link text has taken in the typed one. "wordy" (5)
    // expects an anchor on the last character; "word" (4) and the empty string expect none.
    QCOMPARE(last.isAnchor(), linkText.size() > 4);
}

void TestEditorKeys::typingOverASelection_data() {
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("linkText");
    // In "see word", "word" a link; the selection from anchor to position is typed over with "hi".
    // Select all and type: the new text is the user's own, not a link to the old address.
    QTest::newRow("everything, ending in the link") << 0 << 8 << "hi" << "";
    // The same range with anchor and position swapped must give the same result.
    QTest::newRow("everything, selected backwards") << 8 << 0 << "hi" << "";
    // What decides is where the selection begins. It starts in plain text at 2, so "hi" is plain
    // although the selection ends inside the link: "se" + "hi" + "rd".
    QTest::newRow("from before the link to inside it") << 2 << 6 << "sehird" << "";
    QTest::newRow("inside the link") << 5 << 7 << "see whid" << "whid";
    // The selection covers exactly the link. It begins at the link's first letter and not before
    // it, so the new text stays a link, unlike in the rows that start at 0 or 2.
    QTest::newRow("the link's own text") << 4 << 8 << "see hi" << "hi";
}

// Only the first letter replaces the selection. The second is typed at one past the selection's
// start, whichever end the anchor was, and has to continue the format the first one got.
void TestEditorKeys::typingOverASelection() {
    QFETCH(int, anchor);
    QFETCH(int, position);
    QFETCH(QString, text);
    QFETCH(QString, linkText);
    EditorFixture f;
    f.load(QStringLiteral("see word"),
           {TextEntity::createTextUrl(4, 8, QStringLiteral("https://a.org/old"))});
    // The call takes position before anchor, the reverse of the column order.
    f.editor.processEditorKeyEvent('h', Qt::NoModifier, QStringLiteral("h"), position, anchor);
    f.type(qMin(anchor, position) + 1, QStringLiteral("i"));
    QCOMPARE(f.text(), text);
    const int at = text.indexOf(QStringLiteral("hi"));
    QCOMPARE(f.formatAt(at).isAnchor(), !linkText.isEmpty());
    // The link query answers for the character before the given position, so at + 1 asks about the
    // h.
    QCOMPARE(f.editor.getLinkTextAt(at + 1), linkText);
}

// Each row loads a text, edits the address in it, and states the text and entities expected
// afterwards. The edit is a key press if "key" is set, otherwise the typed text, put over the
// selection from anchor to position where the two differ.
void TestEditorKeys::editedAddressLeadsWhereItSays_data() {
    QTest::addColumn<QString>("loaded");
    QTest::addColumn<QList<TextEntity>>("entities");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<TextEntity>>("exported");
    // Addresses as a sent message comes back to edit: "go https://exmaple.org now", the address
    // over 3-22.
    const QList<TextEntity> inlineLink{TextEntity(TextEntity::InlineUrl, 3, 22)};
    // While the address is one unbroken fragment whose target is its own text, it is still
    // exported as an InlineUrl and just its end moves: "/a" takes it from 22 to 24.
    const auto inlineTo = [](int end) {
        return QList<TextEntity>{TextEntity(TextEntity::InlineUrl, 3, end)};
    };
    // Zero in the key column sends the row down one of the typing branches of the test.
    const int none = 0;
    const QString longer = QStringLiteral("https://exmaple.org/a");
    const QString address = QStringLiteral("go https://exmaple.org now");
    const QString dashed = QStringLiteral("https://exmaple.org\u2014");
    QTest::newRow("letters typed at its end") << address << inlineLink << 22 << 22 << "/a" << none
                                              << "go https://exmaple.org/a now" << inlineTo(24);
    // The selection from 13 to 15 is the "ma" of "exmaple". Writing "am" over it gives "example",
    // so the length and the end at 22 stay the same.
    QTest::newRow("a typo mended by keys") << address << inlineLink << 15 << 13 << "am" << none
                                           << "go https://example.org now" << inlineTo(22);
    // Nine characters go in as one piece, which moves the end from 22 to 31.
    QTest::newRow("text pasted inside") << address << inlineLink << 22 << 22 << "/docs?q=1" << none
                                        << "go https://exmaple.org/docs?q=1 now" << inlineTo(31);
    QTest::newRow("backspace of its last character")
        << address << inlineLink << 22 << 22 << "" << int(Qt::Key_Backspace)
        << "go https://exmaple.or now" << inlineTo(21);
    QTest::newRow("delete inside") << address << inlineLink << 13 << 13 << "" << int(Qt::Key_Delete)
                                   << "go https://exaple.org now" << inlineTo(21);
    // The two hyphens become one dash, so the address ends at 23 and not at 24. Both fragments
    // carry the full address, dash included, as their target.
    QTest::newRow("a dash typed into it")
        << address << inlineLink << 22 << 22 << "--" << none
        << "go https://exmaple.org\u2014 now"
        // The replaced characters keep what they replaced: a fragment of its own.
        << QList<TextEntity>{TextEntity::createTextUrl(3, 22, dashed),
                             TextEntity::createTextUrl(22, 23, dashed)};
    // Bold over "exmaple" (11-18) splits the address into three fragments. Each is exported as a
    // text link, and each has to lead to the whole new address and not to its own piece of it.
    QTest::newRow("bold inside the address")
        << address
        << QList<TextEntity>{TextEntity(TextEntity::InlineUrl, 3, 22),
                             TextEntity(TextEntity::Bold, 11, 18)}
        << 22 << 22 << "/a" << none << "go https://exmaple.org/a now"
        << QList<TextEntity>{
               TextEntity::createTextUrl(3, 11, longer), TextEntity::createTextUrl(11, 18, longer),
               TextEntity(TextEntity::Bold, 11, 18), TextEntity::createTextUrl(18, 24, longer)};
    // The edit from 9 to 11 turns "ma" into "am". Once edited, the address is exported as a text
    // link with a mailto target and no longer as an Email entity.
    QTest::newRow("an e-mail address mended")
        << "go bob@exmaple.org now" << QList<TextEntity>{TextEntity(TextEntity::Email, 3, 18)} << 11
        << 9 << "am" << none << "go bob@example.org now"
        << QList<TextEntity>{
               TextEntity::createTextUrl(3, 18, QStringLiteral("mailto:bob@example.org"))};
    // The target takes the digits without the spaces of the text: "+1 555 1234" becomes
    // "tel:+15551234".
    QTest::newRow("a digit typed at a phone number's end")
        << "go +1 555 123 now" << QList<TextEntity>{TextEntity(TextEntity::PhoneNumber, 3, 13)}
        << 13 << 13 << "4" << none << "go +1 555 1234 now"
        << QList<TextEntity>{TextEntity::createTextUrl(3, 14, QStringLiteral("tel:+15551234"))};
    QTest::newRow("an address the link editor completed")
        << "go a.org now"
        << QList<TextEntity>{TextEntity::createTextUrl(3, 8, QStringLiteral("http://a.org"))} << 8
        << 8 << "/x" << none << "go a.org/x now"
        << QList<TextEntity>{TextEntity::createTextUrl(3, 10, QStringLiteral("http://a.org/x"))};
    // A link with a text of its own keeps its target.
    QTest::newRow("a text link")
        << address
        << QList<TextEntity>{TextEntity::createTextUrl(3, 22, QStringLiteral("https://a.org"))}
        << 22 << 22 << "/a" << none << "go https://exmaple.org/a now"
        << QList<TextEntity>{TextEntity::createTextUrl(3, 24, QStringLiteral("https://a.org"))};
}

// An address that is its own link, edited, opens what it then says; the receivers get it so.
void TestEditorKeys::editedAddressLeadsWhereItSays() {
    QFETCH(QString, loaded);
    QFETCH(QList<TextEntity>, entities);
    QFETCH(int, position);
    QFETCH(int, anchor);
    QFETCH(QString, typed);
    QFETCH(int, key);
    QFETCH(QString, text);
    QFETCH(QList<TextEntity>, exported);
    EditorFixture f;
    f.load(loaded, entities);
    // A key row presses its key. A row with a selection puts the first character over it and types
    // the rest behind: "am" over 13-15 inserts "a", then types "m" at 14. Text of more than two
    // characters goes in with one call, as a paste would, and anything shorter is typed.
    if (key) {
        QVERIFY(f.press(key, position, anchor));
    } else if (position != anchor) {
        QVERIFY(f.editor.insertUserInput(typed.left(1), position, anchor));
        f.type(qMin(position, anchor) + 1, typed.mid(1));
    } else if (typed.size() > 2) {
        QVERIFY(f.editor.insertUserInput(typed, position, anchor));
    } else {
        f.type(position, typed);
    }
    QCOMPARE(f.text(), text);
    QCOMPARE(f.entities(), exported);
    // Position 4 is just inside the address, which starts at 3 in each row. For an InlineUrl the
    // expected target is the address text itself; otherwise it is the URL of the first exported
    // entity.
    QCOMPARE(f.editor.getLinkUrlAt(4), exported.first().type == TextEntity::InlineUrl
                                           ? text.mid(3, exported.first().end - 3)
                                           : exported.first().url());
    // One step back each, and the address leads where it did.
    while (f.document.isUndoAvailable()) {
        f.document.undo();
    }
    // A freshly loaded second document shows what undoing everything has to lead back to. This
    // relies on load leaving no undo step of its own, since the loop above would otherwise undo
    // the loading too.
    EditorFixture before;
    before.load(loaded, entities);
    QCOMPARE(f.text(), before.text());
    QCOMPARE(f.entities(), before.entities());
}

// A mention survives an edit that leaves its characters whole and puts no letter against it. A
// space, comma, parenthesis or plus may touch it; a letter at either edge or inside ends it, and
// so does deleting one of its characters.
void TestEditorKeys::mentionSurvival_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("kept");
    const int none = 0;
    QTest::newRow("letter after") << "x" << none << 10 << 10 << "hi (@Alicex) there" << false;
    QTest::newRow("letter before") << "x" << none << 4 << 4 << "hi (x@Alice) there" << false;
    QTest::newRow("letter inside") << "x" << none << 6 << 6 << "hi (@Axlice) there" << false;
    QTest::newRow("comma after") << "," << none << 10 << 10 << "hi (@Alice,) there" << true;
    QTest::newRow("parenthesis after") << ")" << none << 10 << 10 << "hi (@Alice)) there" << true;
    QTest::newRow("space after") << " " << none << 10 << 10 << "hi (@Alice ) there" << true;
    QTest::newRow("space before") << " " << none << 4 << 4 << "hi ( @Alice) there" << true;
    // The selection from 2 to 4 is the space and the parenthesis before the mention. Once they are
    // gone, the typed character stands directly against the '@', so a letter here ends the mention
    // and the "+" of the next row does not.
    QTest::newRow("selection against it typed over")
        << "z" << none << 2 << 4 << "hiz@Alice) there" << false;
    QTest::newRow("selection against it, boundary typed")
        << "+" << none << 2 << 4 << "hi+@Alice) there" << true;
    QTest::newRow("backspace of its last character")
        << "" << int(Qt::Key_Backspace) << 10 << 10 << "hi (@Alic) there" << false;
    QTest::newRow("delete of its first character")
        << "" << int(Qt::Key_Delete) << 4 << 4 << "hi (Alice) there" << false;
    // Deleting at 10 takes the parenthesis only. The space behind it then follows the mention, so
    // it stays.
    QTest::newRow("delete of the parenthesis after it")
        << "" << int(Qt::Key_Delete) << 10 << 10 << "hi (@Alice there" << true;
}

void TestEditorKeys::mentionSurvival() {
    QFETCH(QString, typed);
    QFETCH(int, key);
    QFETCH(int, position);
    QFETCH(int, anchor);
    QFETCH(QString, text);
    QFETCH(bool, kept);
    EditorFixture f;
    loadMention(f);
    if (key) {
        QVERIFY(f.press(key, position, anchor));
    } else {
        QVERIFY(f.editor.insertUserInput(typed, position, anchor));
    }
    QCOMPARE(f.text(), text);
    const auto mentions = f.mentions();
    QCOMPARE(mentions.size(), kept ? 1 : 0);
    // Checked for lost mentions too: one that ends must go completely and leave no damaged rest
    // behind.
    QVERIFY(f.mentionsIntact());
    if (kept) {
        QCOMPARE(mentions.first().text, QStringLiteral("@Alice"));
    } else {
        // The characters stay, plain; the link goes with the mention.
        for (const auto& fragment : f.fragments()) {
            QVERIFY(!fragment.format.isAnchor());
            QVERIFY(!fragment.format.hasProperty(TextDocumentExtension::HiddenAnchorHref));
        }
    }
}

// Makes 1000 random edits in one document and checks after each that no mention is left damaged.
// The fixed seed gives the same random numbers in each run, so a reported step can be reached
// again.
void TestEditorKeys::randomEditsKeepMentionsWhole() {
    EditorFixture f;
    // The mentions stand at the start of the document, before a comma, in parentheses, at the end
    // of a paragraph and at the start of the next. The bold range covers the first two and the
    // words between them.
    f.load(
        QStringLiteral("@Ann and @Bob, (@Cy) @Dee\n@Eve."),
        {TextEntity::createContactMention(0, 4, 1), TextEntity::createContactMention(9, 13, 2),
         TextEntity::createContactMention(16, 19, 3), TextEntity::createContactMention(21, 25, 4),
         TextEntity::createContactMention(26, 30, 5), TextEntity(TextEntity::Bold, 0, 13)});
    QRandomGenerator random(20261218);
    // Letters that end a mention they touch, characters that may stand against it, the '@' that
    // begins a new term, both halves of the replaced pairs, and a paragraph break.
    const QString alphabet = QStringLiteral("ab ,.)(@-<>\nZ");
    const QList<QKeySequence::StandardKey> keys = {
        QKeySequence::Backspace,       QKeySequence::Delete,
        QKeySequence::DeleteEndOfWord, QKeySequence::DeleteStartOfWord,
        QKeySequence::DeleteEndOfLine, QKeySequence::InsertLineSeparator};
    int mentionsMade = 0;
    for (int step = 0; step < 1000; ++step) {
        // characterCount includes the final paragraph separator, so one less is the last cursor
        // position. bounded excludes its upper limit, hence the + 1 below, which also keeps the
        // call valid for an empty document.
        const int length = f.document.characterCount() - 1;
        const int position = random.bounded(length + 1);
        // About one edit in four gets a selection, in either direction; the others have anchor and
        // position together.
        const int anchor = random.bounded(4) == 0 ? random.bounded(length + 1) : position;
        const int action = random.bounded(10);
        // Of ten actions, six insert a character and three press a deletion or line break key. The
        // last completes a mention where a term ends at the position and toggles bold elsewhere.
        // Return values are ignored, as an edit may have nothing to do at a random place.
        if (action < 6) {
            const QChar c = alphabet.at(random.bounded(alphabet.size()));
            f.editor.insertUserInput(QString(c), position, anchor);
        } else if (action < 9) {
            f.press(keys.at(random.bounded(keys.size())), position, anchor);
        } else if (!f.editor.getMentionTermAt(position).isEmpty()) {
            // The step number serves as the id, so completed mentions differ from one another.
            f.editor.completeMention(position, Int64(qint64(step)), QStringLiteral("Nia"));
            ++mentionsMade;
        } else {
            f.editor.toggleBold(position, anchor);
        }
        if (!f.mentionsIntact()) {
            QFAIL(qPrintable(
                QStringLiteral("a damaged mention after step %1: %2").arg(step).arg(f.text())));
        }
    }
    // Without this the test could pass although no step ever completed a mention.
    QVERIFY(mentionsMade > 0);
}

void TestEditorKeys::deletionKeys_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("text");
    // "one two\nsix"
    QTest::newRow("delete joins paragraphs") << int(QKeySequence::Delete) << 7 << "one twosix";
    // At the end of the paragraph this key removes nothing, while a plain Delete at the same
    // position joins the two paragraphs.
    QTest::newRow("delete end of line at the paragraph end")
        << int(QKeySequence::DeleteEndOfLine) << 7 << "one two\nsix";
    QTest::newRow("delete end of line before the last character")
        << int(QKeySequence::DeleteEndOfLine) << 6 << "one tw\nsix";
    QTest::newRow("delete end of line mid-paragraph")
        << int(QKeySequence::DeleteEndOfLine) << 2 << "on\nsix";
    // The space after the word goes too: "one " is removed and not just "one".
    QTest::newRow("delete end of word") << int(QKeySequence::DeleteEndOfWord) << 0 << "two\nsix";
    // Backwards, the space before the word stays: "two" is removed and "one " is left.
    QTest::newRow("delete start of word")
        << int(QKeySequence::DeleteStartOfWord) << 7 << "one \nsix";
    // The inserted line separator reads back as "\n", just as a paragraph break does.
    QTest::newRow("line separator")
        << int(QKeySequence::InsertLineSeparator) << 3 << "one\n two\nsix";
}

void TestEditorKeys::deletionKeys() {
    QFETCH(int, key);
    QFETCH(int, position);
    QFETCH(QString, text);
    if (QKeySequence(QKeySequence::StandardKey(key)).isEmpty()) {
        QSKIP("The platform binds no key to this");
    }
    EditorFixture f;
    f.load(QStringLiteral("one two\nsix"));
    // The table stores the key as an int, which elsewhere in these tests means a Qt::Key, so it is
    // cast back to StandardKey for press.
    QVERIFY(f.press(QKeySequence::StandardKey(key), position, position));
    QCOMPARE(f.text(), text);
}

// Text counts as typed without modifiers, with Shift, and with Control and Alt together, which is
// how AltGr arrives on Windows. Control alone or with Shift marks a shortcut, which the editor has
// to leave unhandled.
void TestEditorKeys::modifiersDecideWhetherTextIsTyped_data() {
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("handled");
    QTest::newRow("plain") << int(Qt::NoModifier) << "q" << true;
    QTest::newRow("shift") << int(Qt::ShiftModifier) << "Q" << true;
    QTest::newRow("control") << int(Qt::ControlModifier) << "q" << false;
    QTest::newRow("control shift") << int(Qt::ControlModifier | Qt::ShiftModifier) << "Q" << false;
    QTest::newRow("control alt") << int(Qt::ControlModifier | Qt::AltModifier) << "q" << true;
    // The zero width joiner is accepted even with Control held, unlike the "q" above.
    QTest::newRow("joiner with control") << int(Qt::ControlModifier) << "\u200D" << true;
    QTest::newRow("control character") << int(Qt::NoModifier) << "\x01" << false;
    // Composed text arrives without a key.
    QTest::newRow("composed text") << int(Qt::NoModifier) << "\u00E9" << true;
}

void TestEditorKeys::modifiersDecideWhetherTextIsTyped() {
    QFETCH(int, modifiers);
    QFETCH(QString, typed);
    QFETCH(bool, handled);
    EditorFixture f;
    f.load(QStringLiteral("ab"));
    const int key = typed == QStringLiteral("\u00E9") ? 0 : int(Qt::Key_Q);
    // The cursor stands between "a" and "b". An unhandled event must return false and also leave
    // the text untouched.
    QCOMPARE(f.editor.processEditorKeyEvent(key, modifiers, typed, 1, 1), handled);
    QCOMPARE(f.text(),
             handled ? QStringLiteral("a") + typed + QStringLiteral("b") : QStringLiteral("ab"));
}

int main(int argc, char** argv) {
    // Offscreen unless a platform is asked for: the platforms bind different standard keys.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        // This has to happen before QGuiApplication is constructed, as the platform plugin is
        // chosen there.
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    TestEditorKeys test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_editorkeys.moc"
