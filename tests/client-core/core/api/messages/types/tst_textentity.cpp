#include "core/api/messages/types/textentity.h"

#include <QJsonObject>
#include <QtTest>

class TestTextEntity : public QObject {
    Q_OBJECT
private slots:
    void emptyListIsTwoBytes();
    void compactForm();
    void indentedForm();
    void roundTripKeepsEveryKey();
    void unreadableDocumentsGiveNoEntities_data();
    void unreadableDocumentsGiveNoEntities();
    void typeIsReadByExactName_data();
    void typeIsReadByExactName();
    void offsetsMustBeIntegral();
    void constructorWritesTypeName();
    void sortOrder();
};

void TestTextEntity::emptyListIsTwoBytes() {
    QCOMPARE(TextEntity::listToJson({}, TextEntity::Compact), QByteArrayLiteral("{}"));
    QCOMPARE(TextEntity::listToJson({}, TextEntity::Indented), QByteArrayLiteral("{}"));
}

void TestTextEntity::compactForm() {
    const QList<TextEntity> list{TextEntity(TextEntity::Bold, 0, 4),
                                 TextEntity(TextEntity::InlineUrl, 5, 24)};
    QCOMPARE(TextEntity::listToJson(list, TextEntity::Compact),
             QByteArrayLiteral("{\"entities\":[{\"begin\":0,\"end\":4,\"type\":\"Bold\"},"
                               "{\"begin\":5,\"end\":24,\"type\":\"InlineUrl\"}],\"version\":1}"));
}

void TestTextEntity::indentedForm() {
    const QList<TextEntity> list{TextEntity(TextEntity::Italic, 2, 3)};
    QCOMPARE(TextEntity::listToJson(list, TextEntity::Indented),
             QByteArrayLiteral("{\n"
                               "    \"entities\": [\n"
                               "        {\n"
                               "            \"begin\": 2,\n"
                               "            \"end\": 3,\n"
                               "            \"type\": \"Italic\"\n"
                               "        }\n"
                               "    ],\n"
                               "    \"version\": 1\n"
                               "}\n"));
}

void TestTextEntity::roundTripKeepsEveryKey() {
    const QByteArray json = QByteArrayLiteral(
        "{\"entities\":[{\"begin\":6,\"end\":10,\"type\":\"TextUrl\",\"url\":\"https://x.y/\"},"
        "{\"begin\":0,\"end\":5,\"mention\":{\"contactId\":42},\"type\":\"Mention\"},"
        "{\"begin\":11,\"colour\":\"red\",\"end\":12,\"type\":\"Highlight\"}],\"version\":1}");
    const QList<TextEntity> list = TextEntity::listFromJson(json);
    QCOMPARE(list.size(), 3);
    // Read in the document's order, not sorted.
    QCOMPARE(list.at(0).type, TextEntity::TextUrl);
    QCOMPARE(list.at(0).begin, 6);
    QCOMPARE(list.at(0).end, 10);
    QCOMPARE(list.at(0).data.value(QStringLiteral("url")).toString(),
             QStringLiteral("https://x.y/"));
    QVERIFY(!list.at(0).data.contains(QStringLiteral("begin")));
    QCOMPARE(list.at(1).type, TextEntity::Mention);
    QCOMPARE(list.at(2).type, TextEntity::Unknown);
    QCOMPARE(list.at(2).data.value(QStringLiteral("type")).toString(), QStringLiteral("Highlight"));

    QCOMPARE(TextEntity::listToJson(list, TextEntity::Compact), json);
    QCOMPARE(TextEntity::listFromJson(TextEntity::listToJson(list, TextEntity::Indented)), list);
}

void TestTextEntity::unreadableDocumentsGiveNoEntities_data() {
    QTest::addColumn<QByteArray>("json");
    const QByteArray entities = QByteArrayLiteral("\"entities\":[{\"begin\":0,\"end\":1}]");
    QTest::newRow("empty bytes") << QByteArray();
    QTest::newRow("empty list form") << QByteArrayLiteral("{}");
    QTest::newRow("not json") << QByteArrayLiteral("bold 0..4");
    QTest::newRow("array") << QByteArrayLiteral("[{\"begin\":0,\"end\":1}]");
    QTest::newRow("no version") << "{" + entities + "}";
    QTest::newRow("version 2") << "{\"version\":2," + entities + "}";
    QTest::newRow("version as text") << "{\"version\":\"1\"," + entities + "}";
    QTest::newRow("no entities") << QByteArrayLiteral("{\"version\":1}");
}

void TestTextEntity::unreadableDocumentsGiveNoEntities() {
    QFETCH(QByteArray, json);
    QVERIFY(TextEntity::listFromJson(json).isEmpty());
}

void TestTextEntity::typeIsReadByExactName_data() {
    QTest::addColumn<QByteArray>("typeJson");
    QTest::addColumn<int>("type");
    QTest::newRow("known") << QByteArrayLiteral(",\"type\":\"Strike\"") << int(TextEntity::Strike);
    QTest::newRow("lower case") << QByteArrayLiteral(",\"type\":\"mention\"")
                                << int(TextEntity::Unknown);
    QTest::newRow("qualified") << QByteArrayLiteral(",\"type\":\"TextEntity::Bold\"")
                               << int(TextEntity::Unknown);
    QTest::newRow("number") << QByteArrayLiteral(",\"type\":6") << int(TextEntity::Unknown);
    QTest::newRow("missing") << QByteArray() << int(TextEntity::Unknown);
}

void TestTextEntity::typeIsReadByExactName() {
    QFETCH(QByteArray, typeJson);
    QFETCH(int, type);
    const QByteArray json =
        "{\"version\":1,\"entities\":[{\"begin\":1,\"end\":2" + typeJson + "}]}";
    const QList<TextEntity> list = TextEntity::listFromJson(json);
    QCOMPARE(list.size(), 1);
    QCOMPARE(int(list.at(0).type), type);
    // Whatever "type" held stays in data, so writing it back gives it again.
    QCOMPARE(TextEntity::listToJson(list, TextEntity::Compact).contains(typeJson.mid(1)), true);
}

void TestTextEntity::offsetsMustBeIntegral() {
    const QList<TextEntity> list = TextEntity::listFromJson(QByteArrayLiteral(
        "{\"version\":1,\"entities\":[{\"begin\":2.5,\"end\":\"7\",\"type\":\"Bold\"},7]}"));
    QCOMPARE(list.size(), 2);
    QCOMPARE(list.at(0).begin, 0);
    QCOMPARE(list.at(0).end, 0);
    QCOMPARE(list.at(0).type, TextEntity::Bold);
    // An element that is no object reads as an empty one.
    QCOMPARE(list.at(1), TextEntity());
}

void TestTextEntity::constructorWritesTypeName() {
    const TextEntity phone(TextEntity::PhoneNumber, 1, 9);
    QCOMPARE(phone.data, QJsonObject({{QStringLiteral("type"), QStringLiteral("PhoneNumber")}}));
    const TextEntity unnamed(static_cast<TextEntity::Type>(42), 1, 9);
    QCOMPARE(unnamed.data, QJsonObject({{QStringLiteral("type"), QString()}}));
    QVERIFY(TextEntity().data.isEmpty());
    QVERIFY(phone != TextEntity(TextEntity::PhoneNumber, 1, 8));
}

void TestTextEntity::sortOrder() {
    QList<TextEntity> list{TextEntity(TextEntity::Bold, 5, 6), TextEntity(TextEntity::Italic, 0, 4),
                           TextEntity(TextEntity::Bold, 0, 4),
                           TextEntity(TextEntity::Strike, 0, 2)};
    TextEntity::sort(&list);
    const QList<TextEntity> expected{
        TextEntity(TextEntity::Strike, 0, 2), TextEntity(TextEntity::Bold, 0, 4),
        TextEntity(TextEntity::Italic, 0, 4), TextEntity(TextEntity::Bold, 5, 6)};
    QCOMPARE(list, expected);
}

QTEST_GUILESS_MAIN(TestTextEntity)
#include "tst_textentity.moc"
