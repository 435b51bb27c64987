#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QtTest>

#include "utils/textmetrics.h"

namespace {

// Every character one unit wide, so that a layout can be worked out by hand.
class UnitTextMetrics : public TextMetrics {
public:
    double getStringWidth(const QString& text) const override { return text.size(); }
};

QFont testFont() {
    QFont font;
    font.setPixelSize(14);
    return font;
}

}  // namespace

class TestTextMetrics : public QObject {
    Q_OBJECT
private slots:
    void lineWidths_data();
    void lineWidths();
    void writersAnnounceOnlyChanges();
    void elidedTextFollowsModeAndWidth();
    void getWordsLaysOutWords_data();
    void getWordsLaysOutWords();
    void getWordsFitsLinesInTheFont();
    void usableFromQml();
};

void TestTextMetrics::lineWidths_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("widest");
    QTest::addColumn<QString>("last");

    QTest::newRow("empty") << QString() << QString() << QString();
    QTest::newRow("one line") << QStringLiteral("Hello there") << QStringLiteral("Hello there")
                              << QStringLiteral("Hello there");
    QTest::newRow("three lines") << QStringLiteral(
                                        "short\nthe very longest line of all\nmiddling one")
                                 << QStringLiteral("the very longest line of all")
                                 << QStringLiteral("middling one");
    QTest::newRow("ends in a break")
        << QStringLiteral("a line\n") << QStringLiteral("a line") << QString();
    QTest::newRow("empty line inside") << QStringLiteral("\nwide line here\nx")
                                       << QStringLiteral("wide line here") << QStringLiteral("x");
}

void TestTextMetrics::lineWidths() {
    QFETCH(QString, text);
    QFETCH(QString, widest);
    QFETCH(QString, last);

    TextMetrics metrics;
    metrics.setFont(testFont());
    metrics.setText(text);
    const QFontMetricsF reference(testFont());
    QCOMPARE(metrics.advanceWidth(), reference.horizontalAdvance(widest));
    const double lastWidth = reference.horizontalAdvance(last);
    QCOMPARE(metrics.lastLineAdvanceWidth(), lastWidth > 0 ? lastWidth + 4 : 0.0);
    QCOMPARE(metrics.property("advanceWidth").toDouble(), metrics.advanceWidth());
}

void TestTextMetrics::writersAnnounceOnlyChanges() {
    TextMetrics metrics;
    // Every signal in the order it comes.
    QStringList announced;
    connect(&metrics, &TextMetrics::fontChanged, this, [&] { announced << "font"; });
    connect(&metrics, &TextMetrics::textChanged, this, [&] { announced << "text"; });
    connect(&metrics, &TextMetrics::elideChanged, this, [&] { announced << "elide"; });
    connect(&metrics, &TextMetrics::elideWidthChanged, this, [&] { announced << "elideWidth"; });
    connect(&metrics, &TextMetrics::metricsChanged, this, [&] { announced << "metrics"; });

    metrics.setText(QStringLiteral("abc"));
    metrics.setFont(testFont());
    metrics.setElide(Qt::ElideRight);
    metrics.setElideWidth(40);
    QCOMPARE(announced, QStringList({"text", "metrics", "font", "metrics", "elide", "metrics",
                                     "elideWidth", "metrics"}));

    announced.clear();
    metrics.setText(QStringLiteral("abc"));
    metrics.setFont(testFont());
    metrics.setElide(Qt::ElideRight);
    metrics.setElideWidth(40);
    QCOMPARE(announced, QStringList());

    // The metrics follow a new font at once.
    const double before = metrics.advanceWidth();
    QFont larger = testFont();
    larger.setPixelSize(28);
    metrics.setFont(larger);
    QCOMPARE(metrics.advanceWidth(),
             QFontMetricsF(larger).horizontalAdvance(QStringLiteral("abc")));
    QVERIFY(metrics.advanceWidth() > before);

    // A NaN never equals anything, itself included.
    announced.clear();
    metrics.setElideWidth(qQNaN());
    metrics.setElideWidth(qQNaN());
    QCOMPARE(announced, QStringList({"elideWidth", "metrics", "elideWidth", "metrics"}));
}

void TestTextMetrics::elidedTextFollowsModeAndWidth() {
    const QString text = QStringLiteral("A rather long text that cannot fit into a narrow bubble");
    const QFontMetricsF reference(testFont());
    const double narrow = reference.horizontalAdvance(QStringLiteral("A rather long"));

    TextMetrics metrics;
    metrics.setFont(testFont());
    metrics.setText(text);
    QCOMPARE(metrics.elidedText(), text);

    metrics.setElide(Qt::ElideRight);
    metrics.setElideWidth(narrow);
    QCOMPARE(metrics.elidedText(), reference.elidedText(text, Qt::ElideRight, narrow));
    QVERIFY(metrics.elidedText().endsWith(QChar(0x2026)));
    QVERIFY(reference.horizontalAdvance(metrics.elidedText()) <= narrow);
    QCOMPARE(metrics.size(), reference.size(0, text));
    QCOMPARE(metrics.boundingRect(), reference.boundingRect(text));
    QCOMPARE(metrics.width(), reference.boundingRect(text).width());
}

void TestTextMetrics::getWordsLaysOutWords_data() {
    QTest::addColumn<double>("maxWidth");
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("maxLines");
    QTest::addColumn<double>("lastLineExtraCut");
    QTest::addColumn<QString>("expected");

    const QString seven = QStringLiteral("one two three four five six seven");
    QTest::newRow("no lines") << 10.0 << seven << 0 << 0.0 << QString();
    QTest::newRow("fits, breaks become blanks") << 100.0 << QStringLiteral("  one\ntwo \n\n three ")
                                                << 3 << 0.0 << QStringLiteral("one two three");
    QTest::newRow("two lines, words left over")
        << 10.0 << seven << 2 << 0.0 << QStringLiteral("one two\nthree ...");
    QTest::newRow("last line cut") << 10.0 << seven << 2 << 5.0 << QStringLiteral("one two\n ...");
    QTest::newRow("runs out before the last line")
        << 10.0 << QStringLiteral("one two three") << 3 << 0.0 << QStringLiteral("one two\nthree");
    QTest::newRow("rest fits the last line") << 10.0 << QStringLiteral("one two three four") << 2
                                             << 0.0 << QStringLiteral("one two\nthree four");
    QTest::newRow("final word too wide is dropped")
        << 10.0 << QStringLiteral("one two three fourteen") << 2 << 0.0
        << QStringLiteral("one two\nthree");
    QTest::newRow("one word wider than a line")
        << 10.0 << QStringLiteral("abcdefghijklmnop") << 3 << 0.0 << QString();
    QTest::newRow("wide word before others shows the ending")
        << 10.0 << QStringLiteral("abcdefghijklmnop x") << 2 << 0.0 << QStringLiteral(" ...");
}

void TestTextMetrics::getWordsLaysOutWords() {
    QFETCH(double, maxWidth);
    QFETCH(QString, input);
    QFETCH(int, maxLines);
    QFETCH(double, lastLineExtraCut);
    QFETCH(QString, expected);

    UnitTextMetrics metrics;
    QCOMPARE(metrics.getWords(maxWidth, input, maxLines, lastLineExtraCut), expected);
}

void TestTextMetrics::getWordsFitsLinesInTheFont() {
    const QString input = QStringLiteral(
        "Link previews show the start of a page description:\nas many words as fit on the lines "
        "of the bubble, and three dots when some are left over for the reader to see");
    const QFontMetricsF reference(testFont());
    const double maxWidth =
        reference.horizontalAdvance(QStringLiteral("Link previews show the start"));

    TextMetrics metrics;
    metrics.setFont(testFont());
    const QStringList lines = metrics.getWords(maxWidth, input, 2).split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 2);
    QVERIFY(input.simplified().startsWith(lines.at(0) + QLatin1Char(' ')));
    QVERIFY(lines.at(1).endsWith(QStringLiteral(" ...")));
    for (const QString& line : lines) {
        QVERIFY2(reference.horizontalAdvance(line) <= maxWidth, qPrintable(line));
    }

    const QStringList cut =
        metrics.getWords(maxWidth, input, 2, maxWidth / 2).split(QLatin1Char('\n'));
    QCOMPARE(cut.size(), 2);
    QCOMPARE(cut.at(0), lines.at(0));
    QVERIFY(cut.at(1).endsWith(QStringLiteral(" ...")));
    QVERIFY(cut.at(1).split(QLatin1Char(' ')).size() < lines.at(1).split(QLatin1Char(' ')).size());
    QVERIFY(reference.horizontalAdvance(cut.at(1)) <= maxWidth / 2);
}

void TestTextMetrics::usableFromQml() {
    qmlRegisterType<TextMetrics>("com.desktop.project", 1, 0, "TextMetrics");
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick 2.15
        import com.desktop.project 1.0
        TextMetrics {
            font.pixelSize: 14
            text: "first\nthe second line"
            elide: Qt.ElideMiddle
            property real widest: advanceWidth
            property string cut: getWords(1000, "a\nb", 3)
        }
    )",
                      QUrl());
    QScopedPointer<QObject> object(component.create());
    QVERIFY2(object, qPrintable(component.errorString()));
    auto* metrics = qobject_cast<TextMetrics*>(object.data());
    QVERIFY(metrics);
    QCOMPARE(metrics->font().pixelSize(), 14);
    QCOMPARE(metrics->elide(), Qt::ElideMiddle);
    QCOMPARE(object->property("widest").toDouble(),
             QFontMetricsF(metrics->font()).horizontalAdvance(QStringLiteral("the second line")));
    QCOMPARE(object->property("cut").toString(), QStringLiteral("a b"));
}

QTEST_MAIN(TestTextMetrics)
#include "tst_textmetrics.moc"
