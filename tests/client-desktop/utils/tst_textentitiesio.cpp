/*
 * Checks how entities turn into character formats on loading and back into entities on export. The
 * largest test is driven by rows of text, entities put in and entities expected out, and then
 * feeds the written JSON to a second editor to see that it is stable. The other tests look at what
 * that round trip cannot show: the formats themselves, hidden link targets, the undo stack,
 * unreadable data and an extension without a document. Every test makes its own editor, so no
 * state passes between them.
 */
#include <QGuiApplication>
#include <QtTest>

#include "editorfixture.h"
#include "services/applinkservice.h"

namespace {

using Entities = QList<TextEntity>;

// A highlight has no entity type of its own here; it is a custom entity known by its name, with no
// extra data.
TextEntity highlight(int begin, int end) {
    return TextEntity::createCustomEntity("Highlight", begin, end, QJsonObject());
}

}  // namespace

class TestTextEntitiesIo : public QObject {
    Q_OBJECT
private slots:
    void importThenExport_data();
    void importThenExport();
    void unreadableDataLoadsPlainText_data();
    void unreadableDataLoadsPlainText();
    void importedFormats();
    void targetsFollowLinksEnabled();
    void loadingLeavesNoUndoStep();
    void detachedExtensionKeepsTheText();
};

void TestTextEntitiesIo::importThenExport_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<Entities>("in");
    QTest::addColumn<Entities>("out");
    const QString word = QStringLiteral("see docs now");
    QTest::newRow("inline url") << "visit a.org"
                                << Entities{TextEntity(TextEntity::InlineUrl, 4, 11)}
                                << Entities{TextEntity(TextEntity::InlineUrl, 4, 11)};
    // Ranges count UTF-16 units and exclude the end: "docs" in "see docs now" is 4-8.
    QTest::newRow("text url")
        << word << Entities{TextEntity::createTextUrl(4, 8, QStringLiteral("https://a.org/d"))}
        << Entities{TextEntity::createTextUrl(4, 8, QStringLiteral("https://a.org/d"))};
    // An e-mail entity goes in, but a text URL with a mailto: target comes out, so the entity type
    // is not kept.
    QTest::newRow("email") << "mail al@a.org" << Entities{TextEntity(TextEntity::Email, 5, 13)}
                           << Entities{TextEntity::createTextUrl(
                                  5, 13, QStringLiteral("mailto:al@a.org"))};
    // The tel: target keeps the plus and the digits and drops spaces, brackets and the hyphen. The
    // range still covers the 15 characters as written, 5-20.
    QTest::newRow("phone") << "call +49 (30) 123-45"
                           << Entities{TextEntity(TextEntity::PhoneNumber, 5, 20)}
                           << Entities{TextEntity::createTextUrl(5, 20,
                                                                 QStringLiteral("tel:+493012345"))};
    QTest::newRow("mention") << "hi @Ann!" << Entities{TextEntity::createContactMention(3, 7, 42)}
                             << Entities{TextEntity::createContactMention(3, 7, 42)};
    // Export goes by runs of equal format. Italic 2-6 cuts Bold 0-8 into the runs 0-2, 2-6 and
    // 6-8, and the middle run yields two entities.
    QTest::newRow("italic over bold")
        << "abcdefghij"
        << Entities{TextEntity(TextEntity::Bold, 0, 8), TextEntity(TextEntity::Italic, 2, 6)}
        << Entities{TextEntity(TextEntity::Bold, 0, 2), TextEntity(TextEntity::Italic, 2, 6),
                    TextEntity(TextEntity::Bold, 2, 6), TextEntity(TextEntity::Bold, 6, 8)};
    // Within a run italic is written before bold, whatever order they came in.
    QTest::newRow("italic and bold throughout")
        << "abc"
        << Entities{TextEntity(TextEntity::Bold, 0, 3), TextEntity(TextEntity::Italic, 0, 3)}
        << Entities{TextEntity(TextEntity::Italic, 0, 3), TextEntity(TextEntity::Bold, 0, 3)};
    // Entities are applied in list order, and a link replaces the format already there, so the
    // earlier bold is lost. In the next row the bold comes after the link and is added to it.
    QTest::newRow("link replaces an earlier bold")
        << "a.org"
        << Entities{TextEntity(TextEntity::Bold, 0, 5), TextEntity(TextEntity::InlineUrl, 0, 5)}
        << Entities{TextEntity(TextEntity::InlineUrl, 0, 5)};
    // The link cuts the bold into three runs; in the shared run 4-8 the link is written before the
    // bold.
    QTest::newRow("bold across a link")
        << word
        << Entities{TextEntity::createTextUrl(4, 8, QStringLiteral("https://a.org")),
                    TextEntity(TextEntity::Bold, 0, 12)}
        << Entities{TextEntity(TextEntity::Bold, 0, 4),
                    TextEntity::createTextUrl(4, 8, QStringLiteral("https://a.org")),
                    TextEntity(TextEntity::Bold, 4, 8), TextEntity(TextEntity::Bold, 8, 12)};
    // The paragraph break at index 3 belongs to no run, so Italic 2-5 comes back as 2-3 and 4-5.
    QTest::newRow("across paragraphs")
        << "one\ntwo" << Entities{TextEntity(TextEntity::Italic, 2, 5)}
        << Entities{TextEntity(TextEntity::Italic, 2, 3), TextEntity(TextEntity::Italic, 4, 5)};
    // These load but are not exported, so the expected list is empty.
    QTest::newRow("highlight, underline, strike")
        << word
        << Entities{highlight(0, 3), TextEntity(TextEntity::Underline, 4, 8),
                    TextEntity(TextEntity::Strike, 9, 12)}
        << Entities{};
    // An entity that ends past the 10 characters is dropped whole, not cut to fit, and the entity
    // after it still loads.
    QTest::newRow("range past the text")
        << "0123456789"
        << Entities{TextEntity(TextEntity::Bold, 5, 99), TextEntity(TextEntity::Italic, 1, 2)}
        << Entities{TextEntity(TextEntity::Italic, 1, 2)};
    QTest::newRow("begin after end")
        << "0123456789" << Entities{TextEntity(TextEntity::Bold, 6, 2)} << Entities{};
    QTest::newRow("negative begin")
        << "0123456789" << Entities{TextEntity(TextEntity::InlineUrl, -3, 2)} << Entities{};
    // "a", a face (1-2), "b", a thumb (4-5) with its skin tone (6-7), "c".
    const QString emoji = QString::fromUtf8(
        "a\xF0\x9F\x98\x80"
        "b\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"
        "c");
    // A range may not split a surrogate pair. Bold 0-2 ends between the halves of the face and
    // grows to 3; Italic 4-5 grows to 6, leaving the skin tone at 6-7 outside.
    QTest::newRow("ends inside surrogate pairs")
        << emoji
        << Entities{TextEntity(TextEntity::Bold, 0, 2), TextEntity(TextEntity::Italic, 4, 5)}
        << Entities{TextEntity(TextEntity::Bold, 0, 3), TextEntity(TextEntity::Italic, 4, 6)};
    // A begin inside a pair moves back instead: 2 is the second half of the face, so the link
    // starts at 1. The end 4 is already on a boundary and stays.
    QTest::newRow("begins inside a surrogate pair")
        << emoji << Entities{TextEntity::createTextUrl(2, 4, QStringLiteral("https://a.org"))}
        << Entities{TextEntity::createTextUrl(1, 4, QStringLiteral("https://a.org"))};
    // An end equal to the text length is valid, since the end is exclusive.
    QTest::newRow("whole text") << "0123456789" << Entities{TextEntity(TextEntity::Bold, 0, 10)}
                                << Entities{TextEntity(TextEntity::Bold, 0, 10)};
    // Received links to actions of the application, or of other schemes, load as text.
    QTest::newRow("app link") << word
                              << Entities{TextEntity::createTextUrl(
                                     4, 8, AppLinkService::makeContactUrl(Int64(qint64(9))))}
                              << Entities{};
    QTest::newRow("javascript link")
        << word << Entities{TextEntity::createTextUrl(4, 8, QStringLiteral("javascript:alert(1)"))}
        << Entities{};
    QTest::newRow("file link") << word
                               << Entities{TextEntity::createTextUrl(
                                      4, 8, QStringLiteral("file:///etc/passwd"))}
                               << Entities{};
    // The editor keeps an edited link's address as typed; a web address is what it stands for.
    QTest::newRow("link without a scheme")
        << word << Entities{TextEntity::createTextUrl(4, 8, QStringLiteral("a.org/d"))}
        << Entities{TextEntity::createTextUrl(4, 8, QStringLiteral("http://a.org/d"))};
    QTest::newRow("empty link") << word << Entities{TextEntity::createTextUrl(4, 8, QString())}
                                << Entities{};
    // The scheme is matched without regard to case, and the address is written back in its
    // original spelling.
    QTest::newRow("upper-case web scheme")
        << word << Entities{TextEntity::createTextUrl(4, 8, QStringLiteral("HTTPS://a.org"))}
        << Entities{TextEntity::createTextUrl(4, 8, QStringLiteral("HTTPS://a.org"))};
}

void TestTextEntitiesIo::importThenExport() {
    QFETCH(QString, text);
    QFETCH(Entities, in);
    QFETCH(Entities, out);
    EditorFixture f;
    f.load(text, in);
    QCOMPARE(f.text(), text);
    // The list comparison includes the order, so the rows must name entities in the order of
    // export.
    QCOMPARE(f.entities(), out);
    // What the editor writes loads back to itself.
    const QByteArray written = f.editor.getTextEntitiesData();
    EditorFixture again;
    // Loads the written form, not the original input. An e-mail, for example, is by now a mailto:
    // link and must yield the same bytes again.
    QVERIFY(again.editor.setTextWithEntities(text, written));
    QCOMPARE(again.editor.getTextEntitiesData(), written);
}

void TestTextEntitiesIo::unreadableDataLoadsPlainText_data() {
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("empty object") << QByteArray("{}");
    QTest::newRow("nothing") << QByteArray();
    // The entity itself is well formed; the version alone makes the data unreadable.
    QTest::newRow("other version")
        << QByteArray(R"({"version":2,"entities":[{"type":"Bold","begin":0,"end":3}]})");
    QTest::newRow("not json") << QByteArray("Bold 0 3");
}

void TestTextEntitiesIo::unreadableDataLoadsPlainText() {
    QFETCH(QByteArray, data);
    EditorFixture f;
    // Bold text is loaded first so that any format left over from it would show in the new text.
    f.load(QStringLiteral("old"), {TextEntity(TextEntity::Bold, 0, 3)});
    // Unreadable entities do not fail the load: the text goes in and the call returns true.
    QVERIFY(f.editor.setTextWithEntities(QStringLiteral("new text"), data));
    QCOMPARE(f.text(), QStringLiteral("new text"));
    QCOMPARE(f.editor.getTextEntitiesData(), QByteArray("{}"));
    QCOMPARE(f.fragments().size(), 1);
    // Plain means that the weight property is absent, not that it is set to a normal weight.
    QVERIFY(!f.fragments().first().format.hasProperty(QTextFormat::FontWeight));
}

void TestTextEntitiesIo::importedFormats() {
    EditorFixture f;
    // Both colours are set before the load that applies them.
    f.editor.setLinkColor(Qt::blue);
    f.editor.setHighlightColor(Qt::yellow);
    f.load(QStringLiteral("find @Ann at a.org"),
           {highlight(0, 4), TextEntity::createContactMention(5, 9, 42),
            TextEntity(TextEntity::InlineUrl, 13, 18)});
    const QTextCharFormat highlighted = f.formatAt(1);
    // The highlight colour is applied to the text itself, not to its background.
    QCOMPARE(highlighted.foreground().color(), QColor(Qt::yellow));
    QVERIFY(!highlighted.isAnchor());

    const QTextCharFormat mention = f.formatAt(6);
    QVERIFY(mention.boolProperty(TextDocumentExtension::IsMention));
    // The format stores the mention's text beside the contact link built from id 42.
    QCOMPARE(mention.stringProperty(TextDocumentExtension::MentionText), QStringLiteral("@Ann"));
    // The target may be stored in HiddenAnchorHref instead of the anchor, as
    // targetsFollowLinksEnabled() shows, so it is read through getAnchorHref().
    QCOMPARE(getAnchorHref(mention), AppLinkService::makeContactUrl(Int64(qint64(42))));
    QCOMPARE(mention.foreground().color(), QColor(Qt::blue));
    QCOMPARE(mention.underlineStyle(), QTextCharFormat::NoUnderline);

    const QTextCharFormat link = f.formatAt(14);
    QVERIFY(link.isAnchor());
    // The format holds the address as written, without a scheme.
    QCOMPARE(getAnchorHref(link), QStringLiteral("a.org"));
    QVERIFY(!link.boolProperty(TextDocumentExtension::IsMention));
}

void TestTextEntitiesIo::targetsFollowLinksEnabled() {
    for (const bool enabled : {false, true}) {
        // A fresh editor for each pass, with the setting made before the load, because it is the
        // load that decides where the target is stored.
        EditorFixture f;
        f.editor.setLinksEnabled(enabled);
        f.load(QStringLiteral("see docs"),
               {TextEntity::createTextUrl(4, 8, QStringLiteral("https://a.org/d"))});
        const QTextCharFormat link = f.formatAt(5);
        QCOMPARE(link.anchorHref(), enabled ? QStringLiteral("https://a.org/d") : QString());
        QCOMPARE(link.hasProperty(TextDocumentExtension::HiddenAnchorHref), !enabled);
        // The export is the same in both passes, so hiding a target loses nothing.
        QCOMPARE(f.entities(),
                 Entities{TextEntity::createTextUrl(4, 8, QStringLiteral("https://a.org/d"))});
    }
}

void TestTextEntitiesIo::loadingLeavesNoUndoStep() {
    EditorFixture f;
    f.type(0, QStringLiteral("draft"));
    // Makes sure there is an undo step for the load to discard.
    QVERIFY(f.document.isUndoAvailable());
    f.load(QStringLiteral("loaded"), {TextEntity(TextEntity::Bold, 0, 6)});
    QVERIFY(!f.document.isUndoAvailable());
    // Switching undo off would also empty the stack, so this checks that it is on again after the
    // load.
    QVERIFY(f.document.isUndoRedoEnabled());
    f.type(6, QStringLiteral("!"));
    f.document.undo();
    // Undo takes back the "!" and stops at the loaded text; "draft" is out of reach.
    QCOMPARE(f.text(), QStringLiteral("loaded"));
}

void TestTextEntitiesIo::detachedExtensionKeepsTheText() {
    TextDocumentExtension editor;
    QVERIFY(!editor.setTextWithEntities(QStringLiteral("later"), QByteArray("{}")));
    // Without a document the result is an empty array, whereas an attached editor without entities
    // gives "{}".
    QCOMPARE(editor.getTextEntitiesData(), QByteArray());
    QCOMPARE(editor.getLinkUrlAt(0, 1), QString());
    QCOMPARE(editor.getMentionTermAt(0), QString());
    // The last two calls have nothing to act on and must return without effect.
    editor.toggleBold(0, 3);
    editor.clearUndoRedoStacks();
}

int main(int argc, char** argv) {
    // Must come before the application object, which reads the variable as it starts. The
    // offscreen platform needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    TestTextEntitiesIo test;
    // The return value becomes the exit code, which is not 0 when a test fails.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_textentitiesio.moc"
