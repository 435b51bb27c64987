/*
 * Tests TextEntity, which marks ranges of a message text and is stored as a versioned JSON
 * document. The first tests cover writing, reading, sorting and the creating functions, mostly by
 * comparing exact bytes. Later ones cover the functions that work on whole documents: slice() cuts
 * out a window, replaceMentionedContactIdsToHashes() turns local contact ids into hashes for
 * sending, and processMentionedContacts() turns hashes back into ids while putting contact names
 * into the text. The last test feeds randomly damaged documents through all three.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QtTest>

#include "core/api/messages/types/textentity.h"

using Ids = QList<qint64>;
using Contacts = QHash<QByteArray, QPair<qint64, QString>>;

namespace {

// Wraps comma-separated entity objects in a version 1 document. Its top-level keys are in
// alphabetical order, as QJsonObject writes them, so the result serves both as input and as
// expected output. For the latter, the keys inside each entity must be sorted too.
QByteArray listOf(const QByteArray& entities) {
    return "{\"entities\":[" + entities + "],\"version\":1}";
}

}  // namespace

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
    void madeEntitiesAndAccessors();
    void customEntityReadsBackByItsName();
    void contactIdIsTruncatedSafely_data();
    void contactIdIsTruncatedSafely();
    void slice_data();
    void slice();
    void mentionsToSentForm();
    void mentionsToLocalForm_data();
    void mentionsToLocalForm();
    void unreadableDocumentsAreLeftAlone_data();
    void unreadableDocumentsAreLeftAlone();
    void damagedListsAreRead();
};

void TestTextEntity::emptyListIsTwoBytes() {
    // No entities give a bare object without version or list, and without a trailing newline even
    // when indented. The reader turns it back into an empty list.
    QCOMPARE(TextEntity::listToJson({}, TextEntity::Compact), QByteArrayLiteral("{}"));
    QCOMPARE(TextEntity::listToJson({}, TextEntity::Indented), QByteArrayLiteral("{}"));
}

void TestTextEntity::compactForm() {
    const QList<TextEntity> list{TextEntity(TextEntity::Bold, 0, 4),
                                 TextEntity(TextEntity::InlineUrl, 5, 24)};
    // Compared as bytes, so key order matters: Qt writes object keys sorted, whatever order they
    // were inserted in.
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
    // Keys are already sorted inside each object, so that writing the list back can give identical
    // bytes. The first entity begins at 6 and the second at 0, which would reveal any reordering.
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
    // The offsets live in the begin and end fields alone. Kept in data as well, they could
    // contradict the fields.
    QVERIFY(!list.at(0).data.contains(QStringLiteral("begin")));
    QCOMPARE(list.at(1).type, TextEntity::Mention);
    // An unfamiliar name becomes Unknown, but the name itself stays in data, and that is what lets
    // the entity be written back unchanged.
    QCOMPARE(list.at(2).type, TextEntity::Unknown);
    QCOMPARE(list.at(2).data.value(QStringLiteral("type")).toString(), QStringLiteral("Highlight"));

    QCOMPARE(TextEntity::listToJson(list, TextEntity::Compact), json);
    QCOMPARE(TextEntity::listFromJson(TextEntity::listToJson(list, TextEntity::Indented)), list);
}

void TestTextEntity::unreadableDocumentsGiveNoEntities_data() {
    QTest::addColumn<QByteArray>("json");
    // A well-formed list, so the version rows below are refused for their version alone.
    const QByteArray entities = QByteArrayLiteral("\"entities\":[{\"begin\":0,\"end\":1}]");
    QTest::newRow("empty bytes") << QByteArray();
    QTest::newRow("empty list form") << QByteArrayLiteral("{}");
    QTest::newRow("not json") << QByteArrayLiteral("bold 0..4");
    QTest::newRow("array") << QByteArrayLiteral("[{\"begin\":0,\"end\":1}]");
    QTest::newRow("no version") << "{" + entities + "}";
    QTest::newRow("version 2") << "{\"version\":2," + entities + "}";
    // The version must be the number 1; text that looks like it does not count.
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
    // A name with its scope in front is not accepted either.
    QTest::newRow("qualified") << QByteArrayLiteral(",\"type\":\"TextEntity::Bold\"")
                               << int(TextEntity::Unknown);
    // The type is looked up by name only, so a number is not taken as an enum value.
    QTest::newRow("number") << QByteArrayLiteral(",\"type\":6") << int(TextEntity::Unknown);
    QTest::newRow("missing") << QByteArray() << int(TextEntity::Unknown);
}

void TestTextEntity::typeIsReadByExactName() {
    QFETCH(QByteArray, typeJson);
    QFETCH(int, type);
    // The fragment brings its own leading comma, so the empty one of the "missing" row still
    // leaves valid JSON. The last check cuts that comma off with mid(1).
    const QByteArray json =
        "{\"version\":1,\"entities\":[{\"begin\":1,\"end\":2" + typeJson + "}]}";
    const QList<TextEntity> list = TextEntity::listFromJson(json);
    QCOMPARE(list.size(), 1);
    QCOMPARE(int(list.at(0).type), type);
    // Whatever "type" held stays in data, so writing it back gives it again.
    QCOMPARE(TextEntity::listToJson(list, TextEntity::Compact).contains(typeJson.mid(1)), true);
}

void TestTextEntity::offsetsMustBeIntegral() {
    // Neither 2.5 nor the text "7" is a whole number, so both offsets become 0 while the type is
    // still read. The bare 7 keeps its place in the list instead of being skipped.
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
    // A value outside the enum has no name, so an empty one is stored. The key itself is still
    // there, unlike in a default-constructed entity.
    const TextEntity unnamed(static_cast<TextEntity::Type>(42), 1, 9);
    QCOMPARE(unnamed.data, QJsonObject({{QStringLiteral("type"), QString()}}));
    QVERIFY(TextEntity().data.isEmpty());
    QVERIFY(phone != TextEntity(TextEntity::PhoneNumber, 1, 8));
}

void TestTextEntity::sortOrder() {
    QList<TextEntity> list{TextEntity(TextEntity::Bold, 5, 6), TextEntity(TextEntity::Italic, 0, 4),
                           TextEntity(TextEntity::Bold, 0, 4),
                           TextEntity(TextEntity::Strike, 0, 2)};
    // Sorts in place by begin, then end, then type. Strike 0-2 comes before the two 0-4 entities
    // because it ends sooner, and Bold goes before Italic on an equal range, although the input
    // had them the other way round.
    TextEntity::sort(&list);
    const QList<TextEntity> expected{
        TextEntity(TextEntity::Strike, 0, 2), TextEntity(TextEntity::Bold, 0, 4),
        TextEntity(TextEntity::Italic, 0, 4), TextEntity(TextEntity::Bold, 5, 6)};
    QCOMPARE(list, expected);
}

void TestTextEntity::madeEntitiesAndAccessors() {
    const TextEntity link = TextEntity::createTextUrl(2, 6, QStringLiteral("https://x.org/a b"));
    QCOMPARE(link.type, TextEntity::TextUrl);
    QCOMPARE(link.rawType(), QByteArray("TextUrl"));
    QCOMPARE(link.url(), QStringLiteral("https://x.org/a b"));
    // Zero stands for no contact, which is what an entity without a mention gives.
    QCOMPARE(link.mentionedContactId(), 0);

    // This is 2^53 + 1, which a double cannot hold; it rounds to 2^53, so the id read back is one
    // less.
    const TextEntity mention = TextEntity::createContactMention(0, 5, Q_INT64_C(9007199254740993));
    QCOMPARE(mention.type, TextEntity::Mention);
    QVERIFY(mention.url().isEmpty());
    // A JSON number is a double: ids are exact up to 2^53.
    QCOMPARE(mention.mentionedContactId(), Q_INT64_C(9007199254740992));
    QCOMPARE(TextEntity::createContactMention(0, 5, 42).mentionedContactId(), 42);

    const QList<TextEntity> list{TextEntity(TextEntity::Underline, 7, 9), link,
                                 TextEntity::createContactMention(0, 5, 42)};
    QCOMPARE(TextEntity::listFromJson(TextEntity::listToJson(list, TextEntity::Compact)), list);

    // Accessors read only strings.
    TextEntity odd(TextEntity::TextUrl, 0, 1);
    // Only data is changed and the type field remains TextUrl, so the empty result comes from the
    // value not being a string.
    odd.data.insert(QStringLiteral("url"), 5);
    odd.data.insert(QStringLiteral("type"), 6);
    QVERIFY(odd.url().isEmpty());
    QVERIFY(odd.rawType().isEmpty());
    QVERIFY(TextEntity().rawType().isEmpty());
}

void TestTextEntity::customEntityReadsBackByItsName() {
    // The begin of 40 competes with the begin argument, 1, and has to lose.
    const QJsonObject attributes{{QStringLiteral("colour"), QStringLiteral("red")},
                                 {QStringLiteral("begin"), 40}};
    const TextEntity custom =
        TextEntity::createCustomEntity(QByteArrayLiteral("Bold"), 1, 3, attributes);
    // Creating does not look the name up, even when it is a known one such as Bold. The type is
    // resolved only when the written document is read again.
    QCOMPARE(custom.type, TextEntity::Unknown);
    QCOMPARE(custom.rawType(), QByteArray("Bold"));
    QCOMPARE(custom.begin, 1);
    QVERIFY(!custom.data.contains(QStringLiteral("begin")));

    const QList<TextEntity> back =
        TextEntity::listFromJson(TextEntity::listToJson({custom}, TextEntity::Compact));
    QCOMPARE(back.size(), 1);
    QCOMPARE(back.at(0).type, TextEntity::Bold);
    QCOMPARE(back.at(0).begin, 1);
    QCOMPARE(back.at(0).end, 3);
    QCOMPARE(back.at(0).data.value(QStringLiteral("colour")).toString(), QStringLiteral("red"));

    // The name ends at its first zero byte.
    QCOMPARE(TextEntity::createCustomEntity(QByteArray("Glow\0ing", 7), 0, 1, {}).rawType(),
             QByteArray("Glow"));
}

void TestTextEntity::contactIdIsTruncatedSafely_data() {
    QTest::addColumn<QByteArray>("mention");
    QTest::addColumn<qint64>("id");
    QTest::newRow("fraction") << QByteArray(R"({"contactId":7.9})") << qint64(7);
    // Truncation goes towards zero; rounding down would give -8.
    QTest::newRow("negative fraction") << QByteArray(R"({"contactId":-7.9})") << qint64(-7);
    // Converting a double that does not fit into qint64 is undefined in C++, so the range has to
    // be checked first. Such an id counts as no contact.
    QTest::newRow("beyond 64 bits") << QByteArray(R"({"contactId":1e300})") << qint64(0);
    QTest::newRow("text") << QByteArray(R"({"contactId":"7"})") << qint64(0);
    QTest::newRow("missing") << QByteArray(R"({})") << qint64(0);
    QTest::newRow("no object") << QByteArray(R"(7)") << qint64(0);
}

void TestTextEntity::contactIdIsTruncatedSafely() {
    QFETCH(QByteArray, mention);
    QFETCH(qint64, id);
    const QList<TextEntity> list = TextEntity::listFromJson(
        listOf(R"({"begin":0,"end":2,"type":"Mention","mention":)" + mention + "}"));
    QCOMPARE(list.size(), 1);
    QCOMPARE(list.at(0).mentionedContactId(), id);
}

void TestTextEntity::slice_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("length");
    QTest::addColumn<QByteArray>("expected");

    // The window covers 1 up to, but not including, 4. Bold 0-2 is clipped to 1-2 and shifted to
    // 0-1; Italic 3-6 becomes 3-4, then 2-3. Strike starts at 4 and the last Bold ends at 1, so
    // both only touch the window and are dropped.
    QTest::newRow("window 1+3")
        << listOf(R"({"begin":0,"end":2,"type":"Bold"},{"begin":3,"end":6,"type":"Italic"},)"
                  R"({"begin":4,"end":6,"type":"Strike"},{"begin":0,"end":1,"type":"Bold"})")
        << 1 << 3
        << listOf(R"({"begin":0,"end":1,"type":"Bold"},{"begin":2,"end":3,"type":"Italic"})");
    // Here the window is 2 to 7: 0-4 is clipped to 2-4 and becomes 0-2, and 6-9 is clipped to 6-7
    // and becomes 4-5.
    QTest::newRow("window 2+5")
        << listOf(R"({"begin":0,"end":4,"type":"Bold"},{"begin":6,"end":9,"type":"Bold"},)"
                  R"({"begin":0,"end":2,"type":"Bold"},{"begin":7,"end":9,"type":"Bold"})")
        << 2 << 5
        << listOf(R"({"begin":0,"end":2,"type":"Bold"},{"begin":4,"end":5,"type":"Bold"})");
    // Only offsets are rewritten. The document's note and the entity's url pass through, with keys
    // coming out sorted.
    QTest::newRow("other keys stay")
        << QByteArray(R"({"version":1,"note":"x","entities":[)"
                      R"({"begin":1,"end":4,"type":"TextUrl","url":"https://x.org"}]})")
        << 1 << 10
        << QByteArray(R"({"entities":[{"begin":0,"end":3,"type":"TextUrl",)"
                      R"("url":"https://x.org"}],"note":"x","version":1})");
    // A readable document keeps its version and an empty list, rather than shrinking to the bare
    // object that listToJson() writes.
    QTest::newRow("all dropped") << listOf(R"({"begin":0,"end":1,"type":"Bold"})") << 1 << 3
                                 << QByteArray(R"({"entities":[],"version":1})");
    // Without version 1 there is nothing to slice, and the result is empty bytes, not an empty
    // document.
    QTest::newRow("empty list form") << QByteArray("{}") << 0 << 3 << QByteArray();
    QTest::newRow("version 2") << QByteArray(R"({"version":2,"entities":[]})") << 0 << 3
                               << QByteArray();
}

void TestTextEntity::slice() {
    QFETCH(QByteArray, json);
    QFETCH(int, from);
    QFETCH(int, length);
    QFETCH(QByteArray, expected);
    QCOMPARE(TextEntity::slice(json, from, length), expected);
}

void TestTextEntity::mentionsToSentForm() {
    // The mention with id 0 and the one lacking a mention object name no contact and are dropped.
    // The lower-case type is still treated as a mention, and Bold passes through.
    QByteArray json =
        listOf(R"({"begin":0,"end":3,"type":"Mention","mention":{"contactId":42}},)"
               R"({"begin":4,"end":6,"type":"Mention","mention":{"contactId":0}},)"
               R"({"begin":7,"end":9,"type":"Bold"},)"
               R"({"begin":10,"end":12,"type":"Mention"},)"
               R"({"begin":13,"end":15,"type":"mention","mention":{"contactId":7}},)"
               R"({"begin":16,"end":18,"type":"Mention","mention":{"contactId":42}})");
    QList<qint64> asked;
    // The callback is asked once per usable mention, so 42 is looked up twice. It is not asked for
    // id 0.
    const Ids ids = TextEntity::replaceMentionedContactIdsToHashes(json, [&asked](qint64 id) {
        asked << id;
        // The callback returns raw bytes, which are written as lower-case hex with two digits per
        // byte: the single byte 7 becomes "07".
        return id == 42 ? QByteArray::fromHex("ABCD01") : QByteArray("\x07", 1);
    });
    // The returned ids follow document order and keep repeats.
    QCOMPARE(ids, (Ids{42, 7, 42}));
    QCOMPARE(asked, (Ids{42, 7, 42}));
    QCOMPARE(
        json,
        listOf(R"({"begin":0,"end":3,"mention":{"contactHash":"abcd01"},"type":"Mention"},)"
               R"({"begin":7,"end":9,"type":"Bold"},)"
               R"({"begin":13,"end":15,"mention":{"contactHash":"07"},"type":"mention"},)"
               R"({"begin":16,"end":18,"mention":{"contactHash":"abcd01"},"type":"Mention"})"));
}

void TestTextEntity::mentionsToLocalForm_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("entities");
    QTest::addColumn<Contacts>("contacts");
    QTest::addColumn<QString>("expectedText");
    QTest::addColumn<QByteArray>("expectedEntities");
    QTest::addColumn<Ids>("ids");

    // Builds a mention as received, with the hash in hex. Its keys are unsorted, so it is fit for
    // input only.
    const auto mention = [](int b, int e, const char* hash) {
        return QByteArray(R"({"begin":)") + QByteArray::number(b) + R"(,"end":)" +
               QByteArray::number(e) + R"(,"type":"Mention","mention":{"contactHash":")" + hash +
               R"("}})";
    };
    // Builds the expected converted mention; its keys are sorted because it is compared as bytes.
    const auto local = [](int b, int e, qint64 id) {
        return QByteArray(R"({"begin":)") + QByteArray::number(b) + R"(,"end":)" +
               QByteArray::number(e) + R"(,"mention":{"contactId":)" + QByteArray::number(id) +
               R"(},"type":"Mention"})";
    };
    const auto bold = [](int b, int e) {
        return QByteArray(R"({"begin":)") + QByteArray::number(b) + R"(,"end":)" +
               QByteArray::number(e) + R"(,"type":"Bold"})";
    };
    // Keys are raw bytes, since the callback receives the hash already decoded from hex. The
    // contact under ee has no name, and the one under ff is called just what the text already
    // says.
    const Contacts contacts{{QByteArray::fromHex("aa"), {1, QStringLiteral("Anna")}},
                            {QByteArray::fromHex("bb"), {2, QStringLiteral("Li")}},
                            {QByteArray::fromHex("cc"), {3, QStringLiteral("Alice")}},
                            {QByteArray::fromHex("dd"), {4, QStringLiteral("Bob")}},
                            {QByteArray::fromHex("ee"), {5, QString()}},
                            {QByteArray::fromHex("ff"), {6, QStringLiteral("x")}}};

    // The name replaces what follows the @. "@x" grows from 2 to 5 characters, so the second
    // mention moves from 3 to 6 and, as "@Li", ends at 9.
    QTest::newRow("both names change")
        << QStringLiteral("@x @y") << mention(0, 2, "aa") + "," + mention(3, 5, "bb") << contacts
        << QStringLiteral("@Anna @Li") << local(0, 5, 1) + "," + local(6, 9, 2) << Ids{1, 2};
    QTest::newRow("two-letter names grow")
        << QStringLiteral("@ab @cd") << mention(0, 3, "cc") + "," + mention(4, 7, "dd") << contacts
        << QStringLiteral("@Alice @Bob") << local(0, 6, 3) + "," + local(7, 11, 4) << Ids{3, 4};
    // The lookup gives id 0 for this hash, so the mention goes while the text and the other
    // entity's offsets stay.
    QTest::newRow("unknown contact is removed, text kept")
        << QStringLiteral("@zed is bold") << mention(0, 4, "0123") + "," + bold(8, 12) << contacts
        << QStringLiteral("@zed is bold") << bold(8, 12) << Ids{};
    QTest::newRow("later entities move with the name")
        << QStringLiteral("hi @x, see") << mention(3, 5, "aa") + "," + bold(7, 10) << contacts
        << QStringLiteral("hi @Anna, see") << local(3, 8, 1) + "," + bold(10, 13) << Ids{1};
    QTest::newRow("bold over a mention covers its new name")
        << QStringLiteral("hi @al xy") << mention(3, 6, "cc") + "," + bold(3, 6) << contacts
        << QStringLiteral("hi @Alice xy") << local(3, 9, 3) + "," + bold(3, 9) << Ids{3};
    // The names add 3 and 1 characters, so the bold end moves from 10 to 14. Entities listed ahead
    // of a mention have to be adjusted as well, not just those after it.
    QTest::newRow("bold listed before the mentions it spans")
        << QStringLiteral("@x and @ab") << bold(0, 10) + "," + mention(0, 2, "aa") + "," +
               mention(7, 10, "dd")
        << contacts << QStringLiteral("@Anna and @Bob") << bold(0, 14) + "," + local(0, 5, 1) +
               "," + local(10, 14, 4)
        << Ids{1, 4};
    // Bold begins inside the replaced name, where the old offset 2 has no counterpart. It moves to
    // 1, right behind the @, and its end shifts by 3 to 9.
    QTest::newRow("bold from inside a name to past it")
        << QStringLiteral("@ab cd") << mention(0, 3, "cc") + "," + bold(2, 6) << contacts
        << QStringLiteral("@Alice cd") << local(0, 6, 3) + "," + bold(1, 9) << Ids{3};
    // Neither mention alters the text, yet both are converted and their ids reported.
    QTest::newRow("same name or none keeps the text")
        << QStringLiteral("@x @y") << mention(0, 2, "ff") + "," + mention(3, 5, "ee") << contacts
        << QStringLiteral("@x @y") << local(0, 2, 6) + "," + local(3, 5, 5) << Ids{6, 5};
    QTest::newRow("type in lower case")
        << QStringLiteral("@x")
        << QByteArray(R"({"begin":0,"end":2,"type":"mention","mention":{"contactHash":"bb"}})")
        << contacts << QStringLiteral("@Li")
        << QByteArray(R"({"begin":0,"end":3,"mention":{"contactId":2},"type":"mention"})")
        << Ids{2};
    // Dropped although its contact is known: "Anna" is not inserted and id 1 is not reported.
    QTest::newRow("empty range is dropped")
        << QStringLiteral("@x @y") << mention(3, 3, "aa") + "," + mention(3, 5, "bb") << contacts
        << QStringLiteral("@x @Li") << local(3, 6, 2) << Ids{2};
    QTest::newRow("reversed range is dropped")
        << QStringLiteral("@x @y") << mention(4, 1, "aa") + "," + bold(0, 1) << contacts
        << QStringLiteral("@x @y") << bold(0, 1) << Ids{};
    // The text has 5 characters, so an end of 9 is out of range. The valid mention before it is
    // still converted.
    QTest::newRow("range past the end is dropped")
        << QStringLiteral("@x @y") << mention(0, 2, "aa") + "," + mention(3, 9, "bb") << contacts
        << QStringLiteral("@Anna @y") << local(0, 5, 1) << Ids{1};
    QTest::newRow("negative begin is dropped")
        << QStringLiteral("@x @y") << mention(-2, 2, "aa") << contacts << QStringLiteral("@x @y")
        << QByteArray() << Ids{};
}

void TestTextEntity::mentionsToLocalForm() {
    QFETCH(QString, text);
    QFETCH(QByteArray, entities);
    // The alias is needed here: the macro would split the full type at its commas.
    QFETCH(Contacts, contacts);
    QFETCH(QString, expectedText);
    QFETCH(QByteArray, expectedEntities);
    QFETCH(Ids, ids);

    QByteArray json = listOf(entities);
    const Ids got =
        TextEntity::processMentionedContacts(json, text, [&contacts](const QByteArray& hash) {
            // Id 0 marks an unknown contact. The name that comes with it must not show up in the
            // text.
            return contacts.value(hash, qMakePair(qint64(0), QStringLiteral("nobody")));
        });
    QCOMPARE(text, expectedText);
    QCOMPARE(json, listOf(expectedEntities));
    QCOMPARE(got, ids);
}

void TestTextEntity::unreadableDocumentsAreLeftAlone_data() {
    QTest::addColumn<QByteArray>("json");
    // The entities are well formed, so the version rows are refused only because of the version.
    const QByteArray mention =
        R"("entities":[{"begin":0,"end":2,"type":"Mention","mention":{"contactId":4}}])";
    QTest::newRow("version 2") << "{\"version\":2," + mention + "}";
    QTest::newRow("no version") << "{" + mention + "}";
    QTest::newRow("not json") << QByteArray("{\"version\":1,");
    QTest::newRow("empty list form") << QByteArray("{}");
}

void TestTextEntity::unreadableDocumentsAreLeftAlone() {
    QFETCH(QByteArray, json);
    QByteArray sent = json;
    // Shared by both callbacks: an unreadable document must be left before any contact is looked
    // up.
    bool called = false;
    QVERIFY(TextEntity::replaceMentionedContactIdsToHashes(sent, [&called](qint64) {
                called = true;
                return QByteArray("h");
            }).isEmpty());
    // The bytes must be identical, so the document may not even be parsed and written again.
    QCOMPARE(sent, json);

    QByteArray received = json;
    QString text = QStringLiteral("@x text");
    QVERIFY(TextEntity::processMentionedContacts(received, text, [&called](const QByteArray&) {
                called = true;
                return qMakePair(qint64(1), QStringLiteral("Anna"));
            }).isEmpty());
    QCOMPARE(received, json);
    QCOMPARE(text, QStringLiteral("@x text"));
    QVERIFY(!called);
}

void TestTextEntity::damagedListsAreRead() {
    // Received lists come from other users: whatever their shape, nothing breaks, and no
    // mention that survives has an empty or negative range.
    const QByteArray valid =
        listOf(R"({"begin":0,"end":2,"type":"Mention","mention":{"contactHash":"aa"}},)"
               R"({"begin":3,"end":5,"type":"Bold"},)"
               R"({"begin":6,"end":8,"type":"Mention","mention":{"contactHash":"bb"}},)"
               R"({"begin":9,"end":11,"type":"TextUrl","url":"https://x.org"})");
    // 11 characters, in line with the ranges above, so before any damage each range fits the text.
    const QString text = QStringLiteral("@x bb @y zz");
    // An empty hash gives id 0, for an unknown contact. Others get an id from 1 to 128 and a name
    // of 0 to 4 letters, so names may shrink, grow or leave the text as it is.
    const auto contactOf = [](const QByteArray& hash) {
        return hash.isEmpty() ? qMakePair(qint64(0), QString())
                              : qMakePair(qint64(hash.at(0) & 0x7f) + 1,
                                          QString(hash.size() % 5, QLatin1Char('n')));
    };
    // A fixed seed, so each run goes through the same documents.
    QRandomGenerator random(20240611);
    // Digits, signs and JSON punctuation, so that edits can change offsets and structure alike,
    // for instance into a negative or very large number.
    const QByteArray alphabet("0123456789-,:{}[]\"e");
    for (int round = 0; round < 3000; ++round) {
        QByteArray json = valid;
        const int edits = 1 + int(random.bounded(4));
        for (int i = 0; i < edits; ++i) {
            // The document cannot run empty here: at most four edits remove three bytes each.
            const int at = int(random.bounded(json.size()));
            switch (random.bounded(3)) {
                case 0:
                    json[at] = alphabet.at(int(random.bounded(alphabet.size())));
                    break;
                case 1:
                    json.remove(at, 1 + int(random.bounded(3)));
                    break;
                default:
                    json.insert(at, alphabet.at(int(random.bounded(alphabet.size()))));
                    break;
            }
        }
        QString received = text;
        // The conversions change their arguments in place, so each works on its own copy and json
        // stays as damaged.
        QByteArray converted = json;
        TextEntity::processMentionedContacts(converted, received, contactOf);
        for (const TextEntity& entity : TextEntity::listFromJson(converted)) {
            // Lowered because both spellings of the type are handled as mentions. A document that
            // stayed unreadable yields no entities, so nothing is checked for it.
            if (entity.rawType().toLower() == "mention") {
                QVERIFY2(entity.begin >= 0 && entity.begin < entity.end, json.constData());
            }
        }
        QByteArray sent = json;
        TextEntity::replaceMentionedContactIdsToHashes(sent,
                                                       [](qint64) { return QByteArray("h"); });
        // The start runs from -2 to 9 and the length from 0 to 11, which includes windows before
        // the text and empty ones. The result is not looked at; the call just has to return.
        TextEntity::slice(json, int(random.bounded(12)) - 2, int(random.bounded(12)));
    }
}

QTEST_GUILESS_MAIN(TestTextEntity)
#include "tst_textentity.moc"
