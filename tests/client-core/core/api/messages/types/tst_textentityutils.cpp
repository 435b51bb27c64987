#include <QRandomGenerator>
#include <QtTest>

#include "core/api/messages/types/textentityutils.h"

using Entities = QList<TextEntity>;

class TestTextEntityUtils : public QObject {
    Q_OBJECT
private slots:
    void detect_data();
    void detect();
    void givenEntitiesAreKeptAndSorted();
    void textInsideGivenEntitiesIsNotSearched();
    void reversedGivenEntityCoversNothing();
    void renderHtml_data();
    void renderHtml();
    void chainRunsInOrderOnEveryPiece();
    void markup();
    void receivedRangesRender();
};

namespace {

const QList<TextEntityUtils::ProcessingFunction> kHtmlChain{
    &TextEntityUtils::HtmlEscapeFunction, &TextEntityUtils::HtmlUrlProcessingFunction,
    &TextEntityUtils::HtmlEmailPhoneProcessingFunction,
    &TextEntityUtils::HtmlCharacterFormatProcessingFunction};

// Records what each call saw, to show the order of the chain and the entities of the pieces.
QStringList calls;
QString tagA(const QString& piece, const TextEntity& entity) {
    calls << QStringLiteral("A:%1:%2:%3-%4")
                 .arg(piece, QString::fromLatin1(entity.rawType()))
                 .arg(entity.begin)
                 .arg(entity.end);
    return QLatin1Char('[') + piece + QLatin1Char(']');
}
QString tagB(const QString& piece, const TextEntity&) {
    calls << QStringLiteral("B:") + piece;
    return piece + QLatin1Char('!');
}

}  // namespace

void TestTextEntityUtils::detect_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<Entities>("expected");
    const auto url = [](int b, int e) { return TextEntity(TextEntity::InlineUrl, b, e); };
    const auto phone = [](int b, int e) { return TextEntity(TextEntity::PhoneNumber, b, e); };
    const auto email = [](int b, int e) { return TextEntity(TextEntity::Email, b, e); };

    QTest::newRow("empty") << QString() << Entities{};
    QTest::newRow("plain words") << QStringLiteral("nothing to see here") << Entities{};
    QTest::newRow("full stop after link")
        << QStringLiteral("see https://example.com/path.") << Entities{url(4, 28)};
    QTest::newRow("comma after link")
        << QStringLiteral("https://example.com/a, next") << Entities{url(0, 21)};
    QTest::newRow("question mark after link")
        << QStringLiteral("wow https://example.com?") << Entities{url(4, 23)};
    QTest::newRow("closing parenthesis of the sentence")
        << QStringLiteral("(see https://example.com/path)") << Entities{url(5, 29)};
    QTest::newRow("balanced parentheses in the path")
        << QStringLiteral("https://example.com/wiki/Foo_(bar) end") << Entities{url(0, 34)};
    QTest::newRow("glued to a word") << QStringLiteral("xhttps://example.com") << Entities{};
    QTest::newRow("glued to a digit") << QStringLiteral("1https://example.com y") << Entities{};
    QTest::newRow("upper-case scheme")
        << QStringLiteral("HTTPS://EXAMPLE.COM") << Entities{url(0, 19)};
    QTest::newRow("mailto link") << QStringLiteral("mailto:john@example.org")
                                 << Entities{url(0, 23)};
    QTest::newRow("internal scheme")
        << QStringLiteral("open nuvaro://chat?id=5 now") << Entities{url(5, 23)};
    QTest::newRow("tel link is a link")
        << QStringLiteral("call tel:+12345678901 now") << Entities{url(5, 21)};
    QTest::newRow("eight digits") << QStringLiteral("+12345678") << Entities{phone(0, 9)};
    QTest::newRow("seven digits") << QStringLiteral("+1234567") << Entities{};
    QTest::newRow("phone with area code")
        << QStringLiteral("ring +7 (495) 123-45-67!") << Entities{phone(5, 23)};
    QTest::newRow("no plus sign") << QStringLiteral("call 123456789") << Entities{};
    QTest::newRow("e-mail address")
        << QStringLiteral("mail me at john.doe@example.org.") << Entities{email(11, 31)};
    QTest::newRow("one of each") << QStringLiteral("a https://x.org b +12345678 c john@x.org")
                                 << Entities{url(2, 15), phone(18, 27), email(30, 40)};
    QTest::newRow("two links in one range")
        << QStringLiteral("https://a.org and https://b.org") << Entities{url(0, 13), url(18, 31)};
    QTest::newRow("non-breaking space is a boundary")
        << QStringLiteral("x\u00a0https://example.com") << Entities{url(2, 21)};
}

void TestTextEntityUtils::detect() {
    QFETCH(QString, text);
    QFETCH(Entities, expected);
    QCOMPARE(TextEntityUtils::detectEntities(text, {}), expected);
}

void TestTextEntityUtils::givenEntitiesAreKeptAndSorted() {
    const QString text = QStringLiteral("ab cdefgh ij https://example.com");
    const Entities given{TextEntity(TextEntity::Italic, 10, 12),
                         TextEntity(TextEntity::Bold, 0, 2)};
    const Entities expected{TextEntity(TextEntity::Bold, 0, 2),
                            TextEntity(TextEntity::Italic, 10, 12),
                            TextEntity(TextEntity::InlineUrl, 13, 32)};
    QCOMPARE(TextEntityUtils::detectEntities(text, given), expected);
    QCOMPARE(TextEntityUtils::detectEntities(QString(), given),
             (Entities{given.at(1), given.at(0)}));
}

void TestTextEntityUtils::textInsideGivenEntitiesIsNotSearched() {
    const QString text = QStringLiteral("see https://example.com now +12345678");
    TextEntity link = TextEntity::listFromJson(
                          QByteArrayLiteral("{\"version\":1,\"entities\":[{\"begin\":4,\"end\":23,"
                                            "\"type\":\"TextUrl\",\"url\":\"u\"}]}"))
                          .at(0);
    const Entities bold{TextEntity(TextEntity::Bold, 4, 23)};
    QCOMPARE(TextEntityUtils::detectEntities(text, bold),
             (Entities{bold.at(0), TextEntity(TextEntity::PhoneNumber, 28, 37)}));
    QCOMPARE(TextEntityUtils::detectEntities(text, {link}),
             (Entities{link, TextEntity(TextEntity::PhoneNumber, 28, 37)}));
}

void TestTextEntityUtils::renderHtml_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<Entities>("entities");
    QTest::addColumn<QString>("html");
    const auto link = [](int b, int e, const QString& url) {
        return TextEntity::createTextUrl(b, e, url);
    };

    QTest::newRow("escaping and line breaks")
        << QStringLiteral("x<y\n\"z\" & 'q'") << Entities{}
        << QStringLiteral("x&lt;y<br>&quot;z&quot; &amp; 'q'");
    QTest::newRow("bold") << QStringLiteral("a&b") << Entities{TextEntity(TextEntity::Bold, 0, 3)}
                          << QStringLiteral("<b>a&amp;b</b>");
    QTest::newRow("pieces between and after")
        << QStringLiteral("one two three")
        << Entities{TextEntity(TextEntity::Italic, 4, 7), TextEntity(TextEntity::Underline, 8, 13)}
        << QStringLiteral("one <i>two</i> three");
    QTest::newRow("text link")
        << QStringLiteral("see <this>")
        << Entities{link(4, 10, QStringLiteral("https://x.org/?q=\"a\"&r=<b>"))}
        << QStringLiteral(
               "see <a href=\"https://x.org/?q=&quot;a&quot;&amp;r=&lt;b&gt;\">"
               "&lt;this&gt;</a>");
    QTest::newRow("text link, scheme in capitals")
        << QStringLiteral("go") << Entities{link(0, 2, QStringLiteral("HTTPS://X.ORG"))}
        << QStringLiteral("<a href=\"HTTPS://X.ORG\">go</a>");
    QTest::newRow("text link to the application")
        << QStringLiteral("go") << Entities{link(0, 2, QStringLiteral("nuvaro://chat?id=1"))}
        << QStringLiteral("<a href=\"nuvaro://chat?id=1\">go</a>");
    QTest::newRow("text link to script")
        << QStringLiteral("<go>") << Entities{link(0, 4, QStringLiteral("javascript:x"))}
        << QStringLiteral("&lt;go&gt;");
    QTest::newRow("text link to data")
        << QStringLiteral("go") << Entities{link(0, 2, QStringLiteral("data:text/html,<b>"))}
        << QStringLiteral("go");
    QTest::newRow("text link behind a blank")
        << QStringLiteral("go") << Entities{link(0, 2, QStringLiteral(" https://x.org"))}
        << QStringLiteral("go");
    QTest::newRow("inline link")
        << QStringLiteral("at https://x.org/?a=1&b=2 now")
        << Entities{TextEntity(TextEntity::InlineUrl, 3, 25)}
        << QStringLiteral(
               "at <a href=\"https://x.org/?a=1&amp;b=2\">https://x.org/?a=1&amp;b=2</a>"
               " now");
    QTest::newRow("inline link that is no link")
        << QStringLiteral("javascript:alert(1)")
        << Entities{TextEntity(TextEntity::InlineUrl, 0, 19)}
        << QStringLiteral("javascript:alert(1)");
    QTest::newRow("phone") << QStringLiteral("+7 (495) 123-45-67")
                           << Entities{TextEntity(TextEntity::PhoneNumber, 0, 18)}
                           << QStringLiteral("<a href=\"tel:+74951234567\">+7 (495) 123-45-67</a>");
    QTest::newRow("e-mail") << QStringLiteral("john@x.org")
                            << Entities{TextEntity(TextEntity::Email, 0, 10)}
                            << QStringLiteral("<a href=\"mailto:john@x.org\">john@x.org</a>");
    QTest::newRow("mention and strike stay text")
        << QStringLiteral("@Li x")
        << Entities{TextEntity::createContactMention(0, 3, 4), TextEntity(TextEntity::Strike, 4, 5)}
        << QStringLiteral("@Li x");
}

void TestTextEntityUtils::renderHtml() {
    QFETCH(QString, text);
    QFETCH(Entities, entities);
    QFETCH(QString, html);
    QCOMPARE(TextEntityUtils::processText(text, entities, kHtmlChain), html);
}

void TestTextEntityUtils::chainRunsInOrderOnEveryPiece() {
    calls.clear();
    const QString out = TextEntityUtils::processText(
        QStringLiteral("ab cd ef"), {TextEntity(TextEntity::Bold, 3, 5)}, {&tagA, &tagB});
    QCOMPARE(out, QStringLiteral("[ab ]![cd]![ ef]!"));
    QCOMPARE(calls, (QStringList{QStringLiteral("A:ab ::0-0"), QStringLiteral("B:[ab ]"),
                                 QStringLiteral("A:cd:Bold:3-5"), QStringLiteral("B:[cd]"),
                                 QStringLiteral("A: ef::0-0"), QStringLiteral("B:[ ef]")}));

    calls.clear();
    QCOMPARE(TextEntityUtils::processText(QStringLiteral("whole"), {}, {&tagA}),
             QStringLiteral("[whole]"));
    QCOMPARE(calls, QStringList{QStringLiteral("A:whole::0-0")});
    QCOMPARE(TextEntityUtils::processText(QStringLiteral("a<b"),
                                          {TextEntity(TextEntity::Bold, 1, 2)}, {}),
             QStringLiteral("a<b"));
}

void TestTextEntityUtils::markup() {
    // One pass: a "%1" in the text is text.
    QCOMPARE(TextEntityUtils::makeHtmlReference(QStringLiteral("%1 %2"), QStringLiteral("u")),
             QStringLiteral("<a href=\"u\">%1 %2</a>"));
    QCOMPARE(
        TextEntityUtils::makeHtmlReference(QStringLiteral("t"), QStringLiteral("x\" onclick=\"y")),
        QStringLiteral("<a href=\"x&quot; onclick=&quot;y\">t</a>"));
    QCOMPARE(TextEntityUtils::makeHtmlBold(QStringLiteral("%1")), QStringLiteral("<b>%1</b>"));
    QCOMPARE(TextEntityUtils::makeHtmlItalic(QStringLiteral("i")), QStringLiteral("<i>i</i>"));
}

void TestTextEntityUtils::receivedRangesRender() {
    // Ranges of received lists are whatever the sender wrote: outside the text, reversed or
    // overlapping, they render without a crash, and every piece comes from the text.
    const QString text = QStringLiteral("see https://x.org <b> & +12345678 john@x.org\nend");
    const QList<TextEntity::Type> types{TextEntity::InlineUrl, TextEntity::TextUrl,
                                        TextEntity::Email,     TextEntity::PhoneNumber,
                                        TextEntity::Bold,      TextEntity::Italic};
    QRandomGenerator random(77);
    for (int round = 0; round < 2000; ++round) {
        Entities entities;
        const int count = int(random.bounded(5));
        for (int i = 0; i < count; ++i) {
            const int begin = int(random.bounded(text.size() + 20)) - 10;
            const int end = int(random.bounded(text.size() + 20)) - 10;
            const TextEntity::Type type = types.at(int(random.bounded(types.size())));
            entities << (type == TextEntity::TextUrl
                             ? TextEntity::createTextUrl(begin, end,
                                                         QStringLiteral("https://a/\"><x"))
                             : TextEntity(type, begin, end));
        }
        TextEntity::sort(&entities);
        const QString html = TextEntityUtils::processText(text, entities, kHtmlChain);
        // Each entity repeats at most the whole text, wrapped in markup.
        QVERIFY(html.size() <= (count + 1) * 40 * text.size());
        QVERIFY(!html.contains(QLatin1String("\"><x")));
    }
}

void TestTextEntityUtils::reversedGivenEntityCoversNothing() {
    // An entity whose end lies before its begin: its end must not reopen text already handed
    // out, or the link in it would be found twice.
    const QString text = QStringLiteral("see https://example.com now");
    const TextEntity reversed(TextEntity::Bold, 30, 1);
    QCOMPARE(TextEntityUtils::detectEntities(text, {reversed}),
             (Entities{TextEntity(TextEntity::InlineUrl, 4, 23), reversed}));
}

QTEST_GUILESS_MAIN(TestTextEntityUtils)
#include "tst_textentityutils.moc"
