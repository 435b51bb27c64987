#include <QtTest>

#include "utils/coreutils.h"
#include "utils/textutils.h"

class TestTextUtils : public QObject {
    Q_OBJECT
private slots:
    void referenceIsAnAnchorWithEscapedParts_data();
    void referenceIsAnAnchorWithEscapedParts();
    void referenceTextShowsAsText();

    void passwordMaskIsTenBullets();
    void defaultChatName();

    void acceptableInput_data();
    void acceptableInput();

    void initialLetters_data();
    void initialLetters();

    void displayNameCheckIsTheCores_data();
    void displayNameCheckIsTheCores();
    void adjustedDisplayName_data();
    void adjustedDisplayName();
};

void TestTextUtils::referenceIsAnAnchorWithEscapedParts_data() {
    QTest::addColumn<QString>("href");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("anchor");

    QTest::newRow("plain") << "nuvaro://contact/42"
                           << "Anna"
                           << "<a href=\"nuvaro://contact/42\">Anna</a>";
    QTest::newRow("ampersand in the link") << "https://x.org/?a=1&b=2"
                                           << "x"
                                           << "<a href=\"https://x.org/?a=1&amp;b=2\">x</a>";
    QTest::newRow("quote cannot leave the attribute")
        << "x\" onclick=\"steal()"
        << "Eve"
        << "<a href=\"x&quot; onclick=&quot;steal()\">Eve</a>";
    QTest::newRow("markup in the name")
        << "nuvaro://contact/7"
        << "<b>Mallory</b> & co"
        << "<a href=\"nuvaro://contact/7\">&lt;b&gt;Mallory&lt;/b&gt; &amp; co</a>";
    // Both parts are substituted in one step.
    QTest::newRow("placeholder in the link") << "l/%2"
                                             << "%1"
                                             << "<a href=\"l/%2\">%1</a>";
}

void TestTextUtils::referenceIsAnAnchorWithEscapedParts() {
    QFETCH(QString, href);
    QFETCH(QString, text);
    QFETCH(QString, anchor);
    QCOMPARE(TextUtils::makeHtmlReference(href, text), anchor);
}

void TestTextUtils::referenceTextShowsAsText() {
    const QString name = QStringLiteral("<b>Bold</b> <img src=\"x\"> Eve");
    QCOMPARE(TextUtils::htmlToPlainText(TextUtils::makeHtmlReference(QStringLiteral("l"), name)),
             name);
    QCOMPARE(TextUtils::htmlToPlainText(QStringLiteral("<p>a <b>b</b> &amp; c</p>")),
             QStringLiteral("a b & c"));
}

void TestTextUtils::passwordMaskIsTenBullets() {
    QCOMPARE(TextUtils::getPasswordHiddenChar(), QChar(0x2022));
    QCOMPARE(TextUtils::getPasswordHiddenText(), QString(10, QChar(0x2022)));
}

void TestTextUtils::defaultChatName() {
    QCOMPARE(TextUtils::getDefaultChatName(), QStringLiteral("No name"));
}

void TestTextUtils::acceptableInput_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("acceptable");

    const int ctrl = Qt::ControlModifier;
    const int shift = Qt::ShiftModifier;
    const int alt = Qt::AltModifier;
    QTest::newRow("empty") << "" << 0 << false;
    QTest::newRow("empty with Ctrl") << "" << ctrl << false;
    QTest::newRow("letter") << "a" << 0 << true;
    QTest::newRow("letter with Shift") << "A" << shift << true;
    QTest::newRow("letter with Ctrl") << "a" << ctrl << false;
    QTest::newRow("letter with Ctrl+Shift") << "A" << (ctrl | shift) << false;
    QTest::newRow("letter with Ctrl+Alt (AltGr)") << "@" << (ctrl | alt) << true;
    QTest::newRow("zero-width joiner with Ctrl") << QStringLiteral("\u200d") << ctrl << true;
    QTest::newRow("left-to-right mark with Ctrl+Shift")
        << QStringLiteral("\u200e") << (ctrl | shift) << true;
    QTest::newRow("tab") << "\t" << 0 << false;
    QTest::newRow("line feed") << "\n" << 0 << false;
    QTest::newRow("private use") << QStringLiteral("\ue000") << 0 << true;
    QTest::newRow("only the first character counts") << "\tabc" << 0 << false;
}

void TestTextUtils::acceptableInput() {
    QFETCH(QString, text);
    QFETCH(int, modifiers);
    QFETCH(bool, acceptable);
    QCOMPARE(TextUtils::isAcceptableInput(text, modifiers), acceptable);
}

void TestTextUtils::initialLetters_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("maxCount");
    QTest::addColumn<QString>("letters");

    QTest::newRow("blank") << "   " << 2 << "NN";
    QTest::newRow("empty") << "" << 2 << "NN";
    QTest::newRow("two blanks between") << "john  smith" << 2 << "JS";
    QTest::newRow("single word") << "anna" << 2 << "A";
    QTest::newRow("three words, all") << "anna maria joe" << 0 << "AMJ";
    QTest::newRow("three words, two") << " anna maria joe " << 2 << "AM";
    QTest::newRow("three words, three") << "anna maria joe" << 3 << "AMJ";
}

void TestTextUtils::initialLetters() {
    QFETCH(QString, name);
    QFETCH(int, maxCount);
    QFETCH(QString, letters);
    QCOMPARE(TextUtils::getInitialLetters(name, maxCount), letters);
}

void TestTextUtils::displayNameCheckIsTheCores_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("code");

    QTest::newRow("valid") << "Anna Maria" << 0;
    QTest::newRow("too short") << "Al" << 1;
    QTest::newRow("too long") << QString(51, QLatin1Char('a')) << 2;
    QTest::newRow("tab") << "Anna\tMaria" << 3;
}

void TestTextUtils::displayNameCheckIsTheCores() {
    QFETCH(QString, name);
    QFETCH(int, code);
    QCOMPARE(CoreUtils::checkDisplayName(name), code);
}

void TestTextUtils::adjustedDisplayName_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("adjusted");

    QTest::newRow("tab removed, blanks simplified") << "  Anna \tMaria  "
                                                    << "Anna Maria";
    // A valid name keeps even its outer blanks.
    QTest::newRow("valid kept") << "  Bob  "
                                << "  Bob  ";
    QTest::newRow("too short stays short") << " Al "
                                           << "Al";
}

void TestTextUtils::adjustedDisplayName() {
    QFETCH(QString, name);
    QFETCH(QString, adjusted);
    CoreUtils::adjustDisplayName(name);
    QCOMPARE(name, adjusted);
}

QTEST_MAIN(TestTextUtils)
#include "tst_textutils.moc"
