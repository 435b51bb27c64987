#include "core/api/messages/types/textentityutils.h"

#include <QtTest>

using Entities = QList<TextEntity>;

class TestTextEntityUtils : public QObject {
    Q_OBJECT
private slots:
    void detect_data();
    void detect();
    void givenEntitiesAreKeptAndSorted();
    void textInsideGivenEntitiesIsNotSearched();
    void reversedGivenEntityCoversNothing();
};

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
