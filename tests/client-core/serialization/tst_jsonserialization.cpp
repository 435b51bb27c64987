/*
 * Pins down the exact text the JSON writer produces and the rules by which the JSON reader looks
 * values up, converts them and reports errors. Writer cases are small functions run through jsonOf
 * and compared byte for byte. Reader cases go through the read and decode helpers, or drive a
 * JsonDeserializer directly where the state between calls matters. Where the stream format must
 * behave alike, the same case runs over both. The slots share no state, so each can run alone.
 */
#include <QtTest>
#include <functional>

#include "serialization/jsondeserializer.h"
#include "serialization/jsonserializer.h"
#include "serialization/jsonstreamserializer.h"
#include "testrecords.h"

using Messenger::DataDeserializer;
using Messenger::DataSerializer;
using Messenger::JsonDeserializer;
using Messenger::JsonSerializer;
using namespace testrecords;

namespace {

QByteArray jsonOf(const std::function<bool(DataSerializer*)>& body) {
    return write(DataSerializer::Json, body);
}

// Callers pass temporaries that are gone when the statement ends and go on reading afterwards, so
// the reader has to keep what it needs from the text during this call.
bool initialize(JsonDeserializer& reader, const QByteArray& text) {
    return reader.initialize(reinterpret_cast<const unsigned char*>(text.constData()),
                             static_cast<unsigned long>(text.size()));
}

}  // namespace

using Write = std::function<bool(DataSerializer*)>;
// Lets a write function be a column in a data table, so each row brings its own code.
Q_DECLARE_METATYPE(Write)

class TestJsonSerialization : public QObject {
    Q_OBJECT
private slots:
    void valueForms_data();
    void valueForms();
    void bytesAreEscapedAndReadBack();
    void writerStartsOverAndEndsWithNul();
    void unmatchedEndGroupIsRefused();
    void streamWriterWritesTheSameText();
    void rootMustBeOneObject_data();
    void rootMustBeOneObject();
    void emptyObjectLacksTheVersion();
    void membersInAnyOrderFirstDuplicateWins();
    void integerRanges_data();
    void integerRanges();
    void booleansAreTheLiteralTrue();
    void missingOrMistypedValues();
    void nestedListsLookUpInTheirOwnGroup();
    void secondInitializeKeepsTheFirstDocument();
    void deepNestingDoesNotExhaustTheStack();
};

void TestJsonSerialization::valueForms_data() {
    QTest::addColumn<Write>("write");
    QTest::addColumn<QByteArray>("json");
    // Wraps each body in the root group, so the rows write members only. The body is captured by
    // value because it runs later, in valueForms, when this function has returned. The && chain
    // stops at the first refused call.
    auto row = [](const char* name, Write body, const char* json) {
        QTest::newRow(name) << Write([body](DataSerializer* s) {
            return s->beginGroup(nullptr) && body(s) && s->endGroup();
        }) << QByteArray(json);
    };
    row(
        "bool",
        [](DataSerializer* s) { return s->serialize("b", true) && s->serialize("c", false); },
        R"({"b":true,"c":false})");
    // The cast selects the unsigned char overload, which has to write a number and not a
    // character. A bare 255 would test the int overload.
    row(
        "u8", [](DataSerializer* s) { return s->serialize("v", (unsigned char)255); },
        R"({"v":255})");
    row(
        "s8", [](DataSerializer* s) { return s->serialize("v", (signed char)-128); },
        R"({"v":-128})");
    row(
        "u16 s16",
        [](DataSerializer* s) {
            return s->serialize("a", (unsigned short)65535) && s->serialize("b", (short)-1);
        },
        R"({"a":65535,"b":-1})");
    row(
        "u32 s32",
        [](DataSerializer* s) { return s->serialize("a", 4294967295u) && s->serialize("b", -7); },
        R"({"a":4294967295,"b":-7})");
    row(
        "u64", [](DataSerializer* s) { return s->serialize("v", 18446744073709551615ul); },
        R"({"v":18446744073709551615})");
    // The smallest value has no literal of its own, because the minus sign would apply to a
    // positive number that does not fit; hence the subtraction.
    row(
        "s64", [](DataSerializer* s) { return s->serialize("v", -9223372036854775807l - 1); },
        R"({"v":-9223372036854775808})");
    // The not-null marker leaves no trace in JSON: the expected text goes straight from "n" to
    // "p".
    row(
        "null and not-null marker",
        [](DataSerializer* s) {
            return s->serializeNull("n") && s->serializeNotNullMarker() && s->serialize("p", 1);
        },
        R"({"n":null,"p":1})");
    // A null array is written like an empty one, so the text does not keep the difference.
    row(
        "null byte array", [](DataSerializer* s) { return s->serialize("v", QByteArray()); },
        R"({"v":""})");
    // The slash stays unescaped, and a null pointer is accepted together with length 0.
    row(
        "raw buffer",
        [](DataSerializer* s) {
            return s->serialize("v", reinterpret_cast<const unsigned char*>("a/b"), 3) &&
                   s->serialize("e", nullptr, 0);
        },
        R"({"v":"a/b","e":""})");
    // The writer does not check names for duplicates; both "x" members end up in the text.
    row(
        "nested groups and repeated names",
        [](DataSerializer* s) {
            return s->beginGroup("g") && s->serialize("x", 1) && s->serialize("x", 2) &&
                   s->endGroup() && s->beginGroup("h") && s->endGroup();
        },
        R"({"g":{"x":1,"x":2},"h":{}})");
    row(
        "escaped key", [](DataSerializer* s) { return s->serialize("a\"b", 1); }, R"({"a\"b":1})");
}

void TestJsonSerialization::valueForms() {
    QFETCH(Write, write);
    QFETCH(QByteArray, json);
    QCOMPARE(jsonOf(write), json);
}

void TestJsonSerialization::bytesAreEscapedAndReadBack() {
    // The length is explicit because the first byte is zero, and a plain C string would give an
    // empty array.
    const QByteArray bytes("\x00\x22\x5C\xFF\x08\x09\x0A\x0C\x0D\x01\x1F\x7F", 12);
    const QByteArray json = jsonOf([&](DataSerializer* s) {
        return s->beginGroup(nullptr) && s->serialize("v", bytes) && s->endGroup();
    });
    QCOMPARE(json, QByteArray("{\"v\":\"\\u0000\\\"\\\\\xFF\\b\\t\\n\\f\\r\\u0001\\u001F\x7F\"}"));
    for (auto type : {DataSerializer::Json, DataSerializer::JsonStream}) {
        QByteArray out;
        QVERIFY(read(type, json, [&](DataDeserializer* d) {
            return d->beginGroup(nullptr) && d->deserialize("v", &out) && d->endGroup();
        }));
        QCOMPARE(out, bytes);
    }
}

void TestJsonSerialization::writerStartsOverAndEndsWithNul() {
    JsonSerializer writer;
    QVERIFY(writer.initialize());
    QVERIFY(writer.beginGroup(nullptr) && writer.serialize("a", 1) && writer.endGroup());
    // Must discard the finished {"a":1}; otherwise the size below would not be 2.
    QVERIFY(writer.initialize());
    QVERIFY(writer.beginGroup(nullptr) && writer.endGroup());
    QCOMPARE(writer.size(), 2ul);
    // Builds the array from a bare pointer, which works only because a zero byte follows the text.
    // size() does not count that byte, so it sits at index 2.
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(writer.data())), QByteArray("{}"));
    QCOMPARE(writer.data()[2], static_cast<unsigned char>(0));
    QVERIFY(!writer.isError());
}

// rapidjson's writer would pop below its level stack.
void TestJsonSerialization::unmatchedEndGroupIsRefused() {
    JsonSerializer writer;
    // Refused even before initialize(), when no group has been opened yet.
    QVERIFY(!writer.endGroup());
    QVERIFY(writer.initialize());
    QVERIFY(writer.beginGroup(nullptr) && writer.endGroup());
    // The root group is closed already, so this call must fail and leave the text as it was.
    QVERIFY(!writer.endGroup());
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(writer.data())), QByteArray("{}"));
}

void TestJsonSerialization::streamWriterWritesTheSameText() {
    const Sample_v2 sample = filledSample();
    const QByteArray json = encode(DataSerializer::Json, sample);
    // Without this, two failed encodings would compare equal as empty arrays.
    QVERIFY(!json.isEmpty());
    QCOMPARE(encode(DataSerializer::JsonStream, sample), json);
    Messenger::JsonStreamSerializer streamWriter;
    QCOMPARE(streamWriter.type(), DataSerializer::JsonStream);
}

void TestJsonSerialization::rootMustBeOneObject_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("ok");
    QTest::newRow("empty object") << QByteArray("{}") << true;
    QTest::newRow("white space around") << QByteArray(" \t\r\n{}\n ") << true;
    QTest::newRow("array") << QByteArray("[]") << false;
    QTest::newRow("number") << QByteArray("5") << false;
    QTest::newRow("empty") << QByteArray("") << false;
    QTest::newRow("white space only") << QByteArray("  \n") << false;
    QTest::newRow("trailing letter") << QByteArray("{}x") << false;
    QTest::newRow("two objects") << QByteArray("{}{}") << false;
    QTest::newRow("trailing comma") << QByteArray(R"({"a":1,})") << false;
    QTest::newRow("comment") << QByteArray("{}//") << false;
    QTest::newRow("NaN") << QByteArray(R"({"a":NaN})") << false;
    // The text ends at the first NUL byte.
    QTest::newRow("NUL after object") << QByteArray("{}\0garbage", 10) << true;
    // Only "{" is left before the zero byte, so the object is never closed. In the row above, the
    // object is complete before the zero byte and what follows is not seen as trailing text.
    QTest::newRow("NUL inside object") << QByteArray("{\0}", 3) << false;
}

void TestJsonSerialization::rootMustBeOneObject() {
    QFETCH(QByteArray, text);
    QFETCH(bool, ok);
    JsonDeserializer reader;
    QCOMPARE(initialize(reader, text), ok);
    QCOMPARE(reader.isError(), !ok);
}

// An empty object is a valid document, as the table above shows, but not a valid record: the
// failure comes from the missing "__data_version__" and also sets the error flag.
void TestJsonSerialization::emptyObjectLacksTheVersion() {
    Leaf_v1 leaf;
    bool error = false;
    QVERIFY(!decode(DataSerializer::Json, "{}", &leaf, &error));
    QVERIFY(error);
}

void TestJsonSerialization::membersInAnyOrderFirstDuplicateWins() {
    Leaf_v1 leaf;
    // "n" stands before the version, the unknown "x" is passed over although it holds an array,
    // and the second "n" is ignored.
    QVERIFY(decode(DataSerializer::Json, R"({"x":[1,2],"n":5,"__data_version__":1,"n":6})", &leaf));
    QCOMPARE(leaf.n.value, 5);

    // The same in an object long enough to be looked up through an index.
    QByteArray wide = R"({"__data_version__":1)";
    for (int i = 0; i < 40; ++i) {
        wide += ",\"m" + QByteArray::number(i) + "\":" + QByteArray::number(i);
    }
    // Repeats "m3" and "n" behind the first ones, so a lookup that let the last one win would give
    // 0 and 8 instead of 3 and 7.
    wide += R"(,"n":7,"m3":0,"n":8})";
    QVERIFY(decode(DataSerializer::Json, wide, &leaf));
    QCOMPARE(leaf.n.value, 7);
    int m3 = -1;
    QVERIFY(read(DataSerializer::Json, wide, [&](DataDeserializer* d) {
        return d->beginGroup(nullptr) && d->deserialize("m3", &m3);
    }));
    QCOMPARE(m3, 3);
}

// The stored column shows that an integer outside the target's range fails and still leaves its
// low bits in the variable: 300 into u8 gives 300 - 256 = 44, and 5000000000 into s32 gives
// 5000000000 - 4294967296 = 705032704. Callers must go by the result, not by the value.
void TestJsonSerialization::integerRanges_data() {
    QTest::addColumn<QByteArray>("number");
    QTest::addColumn<QByteArray>("kind");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<qint64>("stored");
    QTest::newRow("300 into u8") << QByteArray("300") << QByteArray("u8") << false << qint64(44);
    QTest::newRow("255 into u8") << QByteArray("255") << QByteArray("u8") << true << qint64(255);
    QTest::newRow("-1 into u8") << QByteArray("-1") << QByteArray("u8") << false << qint64(255);
    QTest::newRow("-128 into s8") << QByteArray("-128") << QByteArray("s8") << true << qint64(-128);
    QTest::newRow("128 into s8") << QByteArray("128") << QByteArray("s8") << false << qint64(-128);
    QTest::newRow("65536 into u16")
        << QByteArray("65536") << QByteArray("u16") << false << qint64(0);
    QTest::newRow("-32769 into s16")
        << QByteArray("-32769") << QByteArray("s16") << false << qint64(32767);
    QTest::newRow("-1 into u32") << QByteArray("-1") << QByteArray("u32") << false
                                 << qint64(4294967295u);
    QTest::newRow("5000000000 into s32")
        << QByteArray("5000000000") << QByteArray("s32") << false << qint64(705032704);
    QTest::newRow("5000000000 into s64")
        << QByteArray("5000000000") << QByteArray("s64") << true << qint64(5000000000);
    // The 64-bit kinds accept each other's range and keep the bits, so the u64 maximum reads as -1
    // here, and -1 passes as u64 in the next row.
    QTest::newRow("u64 maximum into s64")
        << QByteArray("18446744073709551615") << QByteArray("s64") << true << qint64(-1);
    QTest::newRow("-1 into u64") << QByteArray("-1") << QByteArray("u64") << true << qint64(-1);
    QTest::newRow("fraction") << QByteArray("1.5") << QByteArray("s32") << false << qint64(0);
    // The notation decides, not the value: 1e2 equals 100 but is not accepted as an integer.
    QTest::newRow("exponent") << QByteArray("1e2") << QByteArray("s32") << false << qint64(0);
    QTest::newRow("beyond 64 bits")
        << QByteArray("18446744073709551616") << QByteArray("u64") << false << qint64(0);
    QTest::newRow("string") << QByteArray("\"5\"") << QByteArray("s32") << false << qint64(0);
    QTest::newRow("null") << QByteArray("null") << QByteArray("s64") << false << qint64(0);
}

void TestJsonSerialization::integerRanges() {
    QFETCH(QByteArray, number);
    QFETCH(QByteArray, kind);
    QFETCH(bool, ok);
    QFETCH(qint64, stored);

    for (auto type : {DataSerializer::Json, DataSerializer::JsonStream}) {
        const QByteArray json = "{\"v\":" + number + "}";
        qint64 value = 0;
        bool error = false;
        // The body never calls endGroup, so the error flag reflects the group start and the number
        // alone.
        const bool result = read(
            type, json,
            [&](DataDeserializer* d) {
                if (!d->beginGroup(nullptr)) return false;
                // Each kind needs a variable of its own type to reach the matching overload. The
                // value is copied out before returning, even on failure, so that the stored column
                // can be checked.
                if (kind == "u8") {
                    unsigned char v = 0;
                    const bool r = d->deserialize("v", &v);
                    value = v;
                    return r;
                }
                if (kind == "s8") {
                    signed char v = 0;
                    const bool r = d->deserialize("v", &v);
                    value = v;
                    return r;
                }
                if (kind == "u16") {
                    unsigned short v = 0;
                    const bool r = d->deserialize("v", &v);
                    value = v;
                    return r;
                }
                if (kind == "s16") {
                    short v = 0;
                    const bool r = d->deserialize("v", &v);
                    value = v;
                    return r;
                }
                if (kind == "u32") {
                    unsigned int v = 0;
                    const bool r = d->deserialize("v", &v);
                    value = v;
                    return r;
                }
                if (kind == "s32") {
                    int v = 0;
                    const bool r = d->deserialize("v", &v);
                    value = v;
                    return r;
                }
                if (kind == "u64") {
                    unsigned long v = 0;
                    const bool r = d->deserialize("v", &v);
                    // The cast back to signed turns the u64 maximum into -1, which is why the
                    // table expects that.
                    value = qint64(v);
                    return r;
                }
                long v = 0;
                const bool r = d->deserialize("v", &v);
                value = v;
                return r;
            },
            &error);
        QCOMPARE(result, ok);
        QCOMPARE(error, !ok);
        QCOMPARE(value, stored);
    }
}

void TestJsonSerialization::booleansAreTheLiteralTrue() {
    JsonDeserializer reader;
    // Values are read right after initialize(), without beginGroup, so lookups start in the root
    // object. The string "true" and the number 1 count as false and are not errors, unlike
    // mistyped integers.
    QVERIFY(initialize(reader, R"({"a":"true","b":1,"c":true,"d":false})"));
    // Each variable starts as the opposite of what is expected, so a read that stored nothing
    // would be noticed.
    bool a = true, b = true, c = false, d = true;
    QVERIFY(reader.deserialize("a", &a));
    QVERIFY(reader.deserialize("b", &b));
    QVERIFY(reader.deserialize("c", &c));
    QVERIFY(reader.deserialize("d", &d));
    QVERIFY(!a && !b && c && !d);
    QVERIFY(!reader.isError());
}

void TestJsonSerialization::missingOrMistypedValues() {
    JsonDeserializer reader;
    QVERIFY(initialize(reader, R"({"n":5,"s":"x","o":{},"z":null})"));
    QByteArray bytes("kept");
    // A number is not converted to bytes. The read fails, sets the error flag and leaves the
    // target as it was.
    QVERIFY(!reader.deserialize("n", &bytes));
    QCOMPARE(bytes, QByteArray("kept"));
    QVERIFY(reader.isError());
    int value = 3;
    QVERIFY(!reader.deserialize("missing", &value));
    QCOMPARE(value, 3);
    bool isNull = false;
    QVERIFY(reader.deserializeNull("z", &isNull));
    QVERIFY(isNull);
    // A member that is present but not null is a successful check with the answer false; only a
    // missing member makes the check itself fail.
    QVERIFY(reader.deserializeNull("s", &isNull));
    QVERIFY(!isNull);
    QVERIFY(!reader.deserializeNull("missing", &isNull));
    QVERIFY(!reader.beginGroup("s"));
    QVERIFY(!reader.beginGroup("missing"));
    QVERIFY(reader.beginGroup("o"));
    QVERIFY(reader.endGroup());
    // Only "o" was entered, so one endGroup is all there is to close. The two refused beginGroup
    // calls above must not have opened a level, or this call would succeed.
    QVERIFY(!reader.endGroup());
}

void TestJsonSerialization::nestedListsLookUpInTheirOwnGroup() {
    // Record, list, item, list, item: each group is looked up in the one that encloses it, so
    // the same names at other depths do not interfere.
    const QByteArray json = R"({"__data_version__":1,"name":"outer","leaves":{"count":0},)"
                            R"("branches":{"count":1,"0":{"__data_version__":1,"name":"b0",)"
                            R"("leaves":{"count":2,"0":{"__data_version__":1,"n":1},)"
                            R"("1":{"__data_version__":1,"n":2}}}}})";
    optional<QList<Branch_v1>> branches;
    QVERIFY(read(DataSerializer::Json, json, [&](DataDeserializer* d) {
        return d->beginGroup(nullptr) && Messenger::deserialize_wrapper(d, "branches", &branches) &&
               d->endGroup();
    }));
    QVERIFY(branches);
    QCOMPARE(branches->size(), 1);
    // Lookups that strayed to the root would find "outer" here and an empty "leaves" list below.
    QCOMPARE(branches->at(0).name.value, QByteArray("b0"));
    QCOMPARE(branches->at(0).leaves->size(), 2);
    QCOMPARE(branches->at(0).leaves->at(1).n.value, 2);
}

void TestJsonSerialization::secondInitializeKeepsTheFirstDocument() {
    JsonDeserializer reader;
    QVERIFY(initialize(reader, R"({"v":1})"));
    int missing = 0;
    QVERIFY(!reader.deserialize("w", &missing));
    QVERIFY(reader.isError());
    // Succeeds and clears the error flag, but the new text is not taken: "v" is still 1 and "w"
    // still missing afterwards. Reading another text takes another reader.
    QVERIFY(initialize(reader, R"({"v":2,"w":3})"));
    QVERIFY(!reader.isError());
    int value = 0;
    QVERIFY(reader.deserialize("v", &value));
    QCOMPARE(value, 1);
    QVERIFY(!reader.deserialize("w", &missing));
}

void TestJsonSerialization::deepNestingDoesNotExhaustTheStack() {
    const int depth = 200000;
    QByteArray deep;
    // Each level adds five characters in front and one behind, so the text has 200000 * 6 + 1
    // bytes and grows without reallocation.
    deep.reserve(depth * 6 + 2);
    for (int i = 0; i < depth; ++i) {
        deep += "{\"a\":";
    }
    deep += "1";
    deep += QByteArray(depth, '}');
    JsonDeserializer reader;
    // One recursive call per level would need 200000 stack frames, so parsing has to work without
    // recursion, and so does freeing the document when the reader goes away.
    QVERIFY(initialize(reader, deep));
    QVERIFY(reader.beginGroup("a"));
    QVERIFY(reader.beginGroup("a"));
    JsonDeserializer broken;
    // With one closing brace missing, the error comes at the very end, when all levels have been
    // built and must be given up again.
    QVERIFY(!initialize(broken, deep.left(deep.size() - 1)));
}

QTEST_GUILESS_MAIN(TestJsonSerialization)
#include "tst_jsonserialization.moc"
