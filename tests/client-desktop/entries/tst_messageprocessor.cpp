#include <QtTest>

#include "entries/messageprocessor.h"
#include "services/applinkservice.h"

// The HTML of a message text with its entities: mentions as contact links, formats, links, and
// the text's own markup escaped once.

class TestMessageProcessor : public QObject {
    Q_OBJECT
private slots:
    void rendersEntities_data();
    void rendersEntities();
};

void TestMessageProcessor::rendersEntities_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<TextEntity>>("entities");
    QTest::addColumn<QString>("html");

    const QString ann = AppLinkService::makeContactUrl(42);
    QTest::newRow("mention") << "hi Ann!"
                             << QList<TextEntity>{TextEntity::createContactMention(3, 6, 42)}
                             << QStringLiteral("hi <a href=\"%1\">Ann</a>!").arg(ann);
    // The piece is escaped once, by the escaping function, not again by the link.
    QTest::newRow("mention of a name with markup")
        << "A&<B>" << QList<TextEntity>{TextEntity::createContactMention(0, 5, 42)}
        << QStringLiteral("<a href=\"%1\">A&amp;&lt;B&gt;</a>").arg(ann);
    QTest::newRow("bold") << "hi Ann" << QList<TextEntity>{TextEntity(TextEntity::Bold, 3, 6)}
                          << "hi <b>Ann</b>";
    QTest::newRow("markup in the text") << "<script>alert(1)</script>" << QList<TextEntity>()
                                        << "&lt;script&gt;alert(1)&lt;/script&gt;";
    QTest::newRow("link")
        << "see https://nuvaro.example/a"
        << QList<TextEntity>{TextEntity(TextEntity::InlineUrl, 4, 28)}
        << "see <a href=\"https://nuvaro.example/a\">https://nuvaro.example/a</a>";
    QTest::newRow("line feed") << "a\nb" << QList<TextEntity>() << "a<br>b";
}

void TestMessageProcessor::rendersEntities() {
    QFETCH(QString, text);
    QFETCH(QList<TextEntity>, entities);
    QFETCH(QString, html);
    QCOMPARE(MessageProcessor().processMessage(text, entities), html);
}

QTEST_MAIN(TestMessageProcessor)
#include "tst_messageprocessor.moc"
