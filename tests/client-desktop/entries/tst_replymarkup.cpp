/*
 * Feeds JSON bytes to ReplyMarkup::fromJson and compares the fields that come out, then fills
 * markups through the setters and sends them through the map and JSON forms and back. The table in
 * readsJson_data drives readsJson once per row, while the other slots work on literals of their
 * own. The slots share no state, so their order does not matter.
 */
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include "entries/replymarkup.h"

// The reply markup of a message: what its JSON bytes read as, and its map and JSON forms back.

class TestReplyMarkup : public QObject {
    Q_OBJECT
private slots:
    void readsJson_data();
    void readsJson();
    void buttonsKeepTheirOrder();
    void mapFormRoundTrip();
    void jsonFormRoundTrip();
};

void TestReplyMarkup::readsJson_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("flags");
    QTest::addColumn<QString>("placeholder");
    QTest::addColumn<int>("hints");
    QTest::addColumn<int>("buttons");

    // None of the first three rows holds a complete JSON object, so each expects the values of a
    // default markup.
    QTest::newRow("empty bytes") << QByteArray() << 0 << QString() << 0 << 0;
    QTest::newRow("array") << QByteArray("[{\"flags\": 3}]") << 0 << QString() << 0 << 0;
    QTest::newRow("broken text") << QByteArray("{\"flags\": 3") << 0 << QString() << 0 << 0;
    QTest::newRow("reply with placeholder")
        << QByteArray("{\"flags\": 3, \"placeholderText\": \"Your code\"}") << 3 << "Your code" << 0
        << 0;
    // Flags convert from other scalars: "2" gives 2 and, in the next row, true gives 1, while an
    // object gives 0. QJsonValue::toInt would give 0 for the string and for true, so reading
    // through it fails both rows.
    QTest::newRow("flags as a digit string")
        << QByteArray("{\"flags\": \"2\"}") << 2 << QString() << 0 << 0;
    QTest::newRow("flags as true") << QByteArray("{\"flags\": true}") << 1 << QString() << 0 << 0;
    QTest::newRow("flags as an object")
        << QByteArray("{\"flags\": {\"a\": 1}}") << 0 << QString() << 0 << 0;
    QTest::newRow("keys in another case")
        << QByteArray("{\"Flags\": 3, \"PlaceholderText\": \"x\", \"inputmethodhints\": 4}") << 0
        << QString() << 0 << 0;
    QTest::newRow("hints") << QByteArray("{\"inputMethodHints\": 8, \"extra\": 1}") << 0
                           << QString() << 8 << 0;
    // A lone object is not taken as a list of one: no button is expected.
    QTest::newRow("buttons as one object")
        << QByteArray("{\"buttons\": {\"text\": \"Yes\", \"callbackData\": \"y\"}}") << 0
        << QString() << 0 << 0;
    // An element that is no object still takes its place in the list, as a button with empty
    // fields.
    QTest::newRow("button that is no object")
        << QByteArray("{\"buttons\": [\"Yes\"]}") << 0 << QString() << 0 << 1;
}

void TestReplyMarkup::readsJson() {
    QFETCH(QByteArray, json);
    QFETCH(int, flags);
    QFETCH(QString, placeholder);
    QFETCH(int, hints);
    QFETCH(int, buttons);
    const ReplyMarkup markup = ReplyMarkup::fromJson(json);
    QCOMPARE(int(markup.flags()), flags);
    QCOMPARE(markup.placeholderText(), placeholder);
    QCOMPARE(markup.inputMethodHints(), hints);
    QCOMPARE(markup.buttons().size(), buttons);
    // No row sets this key at the top level. The one inside "buttons as one object" must not end
    // up here.
    QVERIFY(markup.callbackData().isEmpty());
    // A row added with a button that has a text or data would fail in this loop.
    for (const ReplyMarkup::Button& button : markup.buttons()) {
        QVERIFY(button.text.isEmpty());
        QVERIFY(button.callbackData.isEmpty());
    }
}

void TestReplyMarkup::buttonsKeepTheirOrder() {
    // The hex escape before "t" ends there because "t" is no hex digit; a letter from a to f would
    // be read as part of it.
    const ReplyMarkup markup = ReplyMarkup::fromJson(
        "{\"buttons\": [{\"text\": \"Yes\", \"callbackData\": \"y\"}, {\"text\": \"No\"}],"
        " \"callbackData\": \"\xc3\xa9t\xc3\xa9\"}");
    QCOMPARE(markup.buttons().size(), 2);
    QCOMPARE(markup.buttons().at(0).text, QStringLiteral("Yes"));
    QCOMPARE(markup.buttons().at(0).callbackData, QByteArray("y"));
    QCOMPARE(markup.buttons().at(1).text, QStringLiteral("No"));
    // The second button has no such key, which reads as empty data.
    QCOMPARE(markup.buttons().at(1).callbackData, QByteArray());
    // The string's UTF-8 bytes.
    QCOMPARE(markup.callbackData(), QByteArray("\xc3\xa9t\xc3\xa9"));
    QCOMPARE(markup.flags(), ReplyMarkup::ReplyFlags(ReplyMarkup::None));
}

void TestReplyMarkup::mapFormRoundTrip() {
    ReplyMarkup markup;
    markup.setFlags(ReplyMarkup::EnableReply | ReplyMarkup::SingleUse);
    markup.setInputMethodHints(Qt::ImhDigitsOnly);
    markup.setPlaceholderText(QStringLiteral("Code"));
    // The length is given because the first byte is zero: without it the array would end up empty.
    // 0xff is not valid UTF-8, so a detour through a string would show in the comparison.
    markup.setCallbackData(QByteArray("\x00\xff", 2));
    // B stands before A so that sorting the buttons would be noticed.
    markup.setButtons({{QStringLiteral("B"), "2"}, {QStringLiteral("A"), "1"}});
    const QVariantMap map = markup.toVariantMap();
    // QMap returns its keys sorted, whatever order the setters ran in.
    QCOMPARE(map.keys(), (QStringList{"buttons", "callbackData", "flags", "inputMethodHints",
                                      "placeholderText"}));
    QCOMPARE(map.value("callbackData").userType(), int(QMetaType::QByteArray));
    QCOMPARE(map.value("buttons").toList().first().toMap().value("text"), QVariant("B"));
    QCOMPARE(ReplyMarkup::fromVariantMap(map), markup);
    // Even a default markup writes all five keys.
    QCOMPARE(ReplyMarkup().toVariantMap().size(), 5);
}

void TestReplyMarkup::jsonFormRoundTrip() {
    ReplyMarkup markup;
    markup.setFlags(ReplyMarkup::EnableInput);
    markup.setPlaceholderText(QStringLiteral("Name?"));
    markup.setCallbackData("cb");
    markup.setButtons({{QStringLiteral("Go"), "go"}});
    const QByteArray json = markup.toJson();
    const QJsonDocument document = QJsonDocument::fromJson(json);
    QVERIFY(document.isObject());
    QCOMPARE(document.object().value("callbackData").toString(), QStringLiteral("cb"));
    // Indented, keys in alphabetical order.
    QVERIFY(json.contains('\n'));
    QVERIFY(json.indexOf("buttons") < json.indexOf("placeholderText"));
    QCOMPARE(ReplyMarkup::fromJson(json), markup);
}

QTEST_MAIN(TestReplyMarkup)
#include "tst_replymarkup.moc"
