/*
 * Checks the JSON reader that moves through the text once, taking events as calls ask for them.
 * Looking for a name walks forward past whatever is in the way, so reads must follow the order of
 * the text, and what was passed cannot be read again. The returned value and the error flag are
 * separate signals: a record can be read in full while the flag reports something left over.
 * StreamReader drives single calls, and decode reads whole records.
 */
#include <QtTest>

#include "serialization/jsonstreamdeserializer.h"
#include "testrecords.h"

using Messenger::DataDeserializer;
using Messenger::DataSerializer;
using Messenger::JsonStreamDeserializer;
using namespace testrecords;

namespace {

// Keeps the text alive for as long as the reader reads it.
struct StreamReader {
    // Initializes from the member, not from the argument, which is often a temporary. The member
    // must stay unchanged while the reader is in use.
    explicit StreamReader(const QByteArray& input) : text(input) {
        reader.initialize(reinterpret_cast<const unsigned char*>(text.constData()),
                          static_cast<unsigned long>(text.size()));
    }
    QByteArray text;
    JsonStreamDeserializer reader;
};

// A list followed by a field called "count", the same name a list uses for its own length.
class Counted_v1 : public Messenger::SerializedData<Counted_v1> {
public:
    Counted_v1() { SerializedDataInternalVersion<Counted_v1>::markInitialized(internalVersion()); }
    bool isInternalInitialized() const override {
        return SerializedDataInternalVersion<Counted_v1>::initialized;
    }
    // Declaration order is the order in the text, so "items" is written before "count".
    SerializedDataItemDef<QList<QByteArray>, Counted_v1> items{this, "items", "ItemList"};
    SerializedDataItemDef<int, Counted_v1> count{this, "count", "int"};
};

}  // namespace

class TestJsonStreamSerialization : public QObject {
    Q_OBJECT
private slots:
    void firstEventMustOpenAnObject_data();
    void firstEventMustOpenAnObject();
    void emptyInputFailsAtTheFirstRead();
    void membersOutOfOrderRunOffTheEnd();
    void optionalListReusesTheEventTakenByNullCheck();
    void optionalNullConsumesNothingMore();
    void extraMembersPassButLeaveTheErrorFlag();
    void trailingTextFailsTheOutermostEnd();
    void arrayAheadStopsTheParse();
    void innerCountIsNotALaterField();
    void walkIgnoresNesting();
    void numbersWithFractionAreNotIntegers();
    void nulByteEndsTheText();
    void secondInitializeStartsOver();
    void deepNestingDoesNotExhaustTheStack();
};

void TestJsonStreamSerialization::firstEventMustOpenAnObject_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("ok");
    QTest::newRow("object") << QByteArray(" {}") << true;
    QTest::newRow("number") << QByteArray("5") << false;
    // A brace inside a string does not count as the start of an object.
    QTest::newRow("string") << QByteArray("\"{\"") << false;
    QTest::newRow("array") << QByteArray("[{}]") << false;
    QTest::newRow("garbage") << QByteArray("}{") << false;
}

void TestJsonStreamSerialization::firstEventMustOpenAnObject() {
    QFETCH(QByteArray, text);
    QFETCH(bool, ok);
    StreamReader s(text);
    // initialize() does not reject bad text; the fault shows when the first event is taken.
    QCOMPARE(s.reader.beginGroup(nullptr), ok);
    QCOMPARE(s.reader.isError(), !ok);
}

void TestJsonStreamSerialization::emptyInputFailsAtTheFirstRead() {
    JsonStreamDeserializer reader;
    // No input at all is accepted here too, and the flag stays clear until something is read.
    QVERIFY(reader.initialize(nullptr, 0));
    QVERIFY(!reader.isError());
    QVERIFY(!reader.beginGroup(nullptr));
    QVERIFY(reader.isError());
}

void TestJsonStreamSerialization::membersOutOfOrderRunOffTheEnd() {
    Leaf_v1 leaf;
    bool error = false;
    // The search for the version walks past "n". The later search for "n" then starts behind it
    // and runs to the end of the text.
    QVERIFY(!decode(DataSerializer::JsonStream, R"({"n":5,"__data_version__":1})", &leaf, &error));
    QVERIFY(error);
    // The same text in table order reads.
    QVERIFY(decode(DataSerializer::JsonStream, R"({"__data_version__":1,"n":5})", &leaf, &error));
    QCOMPARE(leaf.n.value, 5);
}

void TestJsonStreamSerialization::optionalListReusesTheEventTakenByNullCheck() {
    StreamReader s(R"({"list":{"count":1,"0":"x"},"after":7})");
    QVERIFY(s.reader.beginGroup(nullptr));
    bool isNull = true;
    QVERIFY(s.reader.deserializeNull("list", &isNull));
    QVERIFY(!isNull);
    // The null check had to take the value's event, here the start of the object, to answer. This
    // hands it back so that beginGroup can use it; otherwise the search would go on for another
    // "list" further ahead.
    s.reader.usePreviousValue();
    QVERIFY(s.reader.beginGroup("list"));
    unsigned short count = 0;
    QVERIFY(s.reader.deserialize("count", &count));
    QCOMPARE(count, static_cast<unsigned short>(1));
    QByteArray item;
    QVERIFY(s.reader.deserialize("0", &item));
    QCOMPARE(item, QByteArray("x"));
    QVERIFY(s.reader.endGroup());
    int after = 0;
    QVERIFY(s.reader.deserialize("after", &after));
    QCOMPARE(after, 7);
    QVERIFY(s.reader.endGroup());
    QVERIFY(!s.reader.isError());
}

void TestJsonStreamSerialization::optionalNullConsumesNothingMore() {
    StreamReader s(R"({"note":null,"n":3})");
    QVERIFY(s.reader.beginGroup(nullptr));
    // Holds a value beforehand, so the test shows that null empties the optional and does not just
    // leave it alone.
    optional<QByteArray> note = QByteArray("stale");
    QVERIFY(Messenger::deserialize_wrapper(&s.reader, "note", &note));
    QVERIFY(!note);
    int n = 0;
    // The null was the whole value, so the next read must continue with "n" directly.
    QVERIFY(s.reader.deserialize("n", &n));
    QCOMPARE(n, 3);
    QVERIFY(s.reader.endGroup());
    QVERIFY(!s.reader.isError());
}

void TestJsonStreamSerialization::extraMembersPassButLeaveTheErrorFlag() {
    Leaf_v1 leaf;
    bool error = false;
    // Both fields are read before the unknown members come up, so decoding succeeds. The leftovers
    // are reported through the flag alone.
    QVERIFY(decode(DataSerializer::JsonStream,
                   R"({"__data_version__":1,"n":5,"newer":{"deep":1},"more":"x"})", &leaf, &error));
    QCOMPARE(leaf.n.value, 5);
    QVERIFY(error);
}

void TestJsonStreamSerialization::trailingTextFailsTheOutermostEnd() {
    Leaf_v1 leaf;
    bool error = false;
    // The value is already read when the outermost group ends and finds the "x", so again only the
    // flag tells.
    QVERIFY(decode(DataSerializer::JsonStream, R"({"__data_version__":1,"n":5} x)", &leaf, &error));
    QCOMPARE(leaf.n.value, 5);
    QVERIFY(error);
    // Trailing white space is fine.
    QVERIFY(
        decode(DataSerializer::JsonStream, "{\"__data_version__\":1,\"n\":6}\n\t ", &leaf, &error));
    // The flag was true from the call before, so decode must also reset it.
    QVERIFY(!error);
}

void TestJsonStreamSerialization::arrayAheadStopsTheParse() {
    Leaf_v1 leaf;
    bool error = false;
    // The array lies between the version and "n", so the walk would have to cross it and fails
    // there.
    QVERIFY(!decode(DataSerializer::JsonStream, R"({"__data_version__":1,"skip":[1],"n":5})", &leaf,
                    &error));
    QVERIFY(error);
    // The value was never reached, so the field still holds its initial 0.
    QCOMPARE(leaf.n.value, 0);
    // After the last value read, an array is never reached.
    QVERIFY(decode(DataSerializer::JsonStream, R"({"__data_version__":1,"n":5,"skip":[1]})", &leaf,
                   &error));
    QCOMPARE(leaf.n.value, 5);
}

void TestJsonStreamSerialization::innerCountIsNotALaterField() {
    Counted_v1 in;
    in.items = QList<QByteArray>{"a", "b"};
    in.count = 9;
    const QByteArray json = encode(DataSerializer::JsonStream, in);
    // "count" occurs twice, at two depths. The list takes the inner 2 before its items, so the
    // later read of the outer field must find 9 and not 2.
    QCOMPARE(json, QByteArray(R"({"__data_version__":1,"items":{"count":2,"0":"a","1":"b"},)"
                              R"("count":9})"));
    Counted_v1 out;
    bool error = true;
    QVERIFY(decode(DataSerializer::JsonStream, json, &out, &error));
    QVERIFY(!error);
    QCOMPARE(out.items.value, in.items.value);
    QCOMPARE(out.count.value, 9);
}

void TestJsonStreamSerialization::walkIgnoresNesting() {
    // The key is found inside a nested object ahead; the walk passes its start.
    StreamReader s(R"({"outer":{"inner":{"v":4}}})");
    QVERIFY(s.reader.beginGroup(nullptr));
    int v = 0;
    QVERIFY(s.reader.deserialize("v", &v));
    QCOMPARE(v, 4);
    // The only "v" has been used up, so a second search runs to the end of the text and fails.
    QVERIFY(!s.reader.deserialize("v", &v));
    QVERIFY(s.reader.isError());
}

void TestJsonStreamSerialization::numbersWithFractionAreNotIntegers() {
    StreamReader s(R"({"a":1.0,"b":true})");
    QVERIFY(s.reader.beginGroup(nullptr));
    long a = 0;
    // Even 1.0 is refused, although its value is whole. The failed read has used up its value, so
    // "b" can still be read next.
    QVERIFY(!s.reader.deserialize("a", &a));
    QVERIFY(s.reader.isError());
    bool b = false;
    QVERIFY(s.reader.deserialize("b", &b));
    QVERIFY(b);
}

void TestJsonStreamSerialization::nulByteEndsTheText() {
    // The array is 9 bytes long, but reading stops at the zero byte after 7. The brace behind it
    // would otherwise be trailing text and set the flag at endGroup.
    StreamReader s(QByteArray("{\"a\":1}\0{", 9));
    QVERIFY(s.reader.beginGroup(nullptr));
    int a = 0;
    QVERIFY(s.reader.deserialize("a", &a));
    QVERIFY(s.reader.endGroup());
    QVERIFY(!s.reader.isError());
    // Here the text ends right after the colon, so "a" has a name but no value.
    StreamReader cut(QByteArray("{\"a\":\0 1}", 9));
    QVERIFY(cut.reader.beginGroup(nullptr));
    QVERIFY(!cut.reader.deserialize("a", &a));
}

void TestJsonStreamSerialization::secondInitializeStartsOver() {
    // Both texts are named variables because the reader works on the caller's bytes until it is
    // done.
    const QByteArray first = R"({"a":1})";
    const QByteArray second = R"({"a":2})";
    JsonStreamDeserializer reader;
    reader.initialize(reinterpret_cast<const unsigned char*>(first.constData()), first.size());
    int a = 0;
    QVERIFY(reader.beginGroup(nullptr) && reader.deserialize("a", &a));
    QVERIFY(!reader.deserialize("b", &a));
    QVERIFY(reader.isError());
    // Drops the position and the error flag of the first text, so the same names can be read again
    // from the new one.
    reader.initialize(reinterpret_cast<const unsigned char*>(second.constData()), second.size());
    QVERIFY(!reader.isError());
    QVERIFY(reader.beginGroup(nullptr) && reader.deserialize("a", &a));
    QCOMPARE(a, 2);
}

void TestJsonStreamSerialization::deepNestingDoesNotExhaustTheStack() {
    const int depth = 200000;
    QByteArray deep;
    for (int i = 0; i < depth; ++i) {
        deep += "{\"a\":";
    }
    deep += "1";
    deep += QByteArray(depth, '}');
    StreamReader s(deep);
    bool entered = s.reader.beginGroup(nullptr);
    // Starts at 1 because the root is already open. After the loop all 200000 groups are open, and
    // the innermost "a" holds the number.
    for (int i = 1; i < depth && entered; ++i) {
        entered = s.reader.beginGroup("a");
    }
    QVERIFY(entered);
    int value = 0;
    QVERIFY(s.reader.deserialize("a", &value));
    QCOMPARE(value, 1);
    // Results are ignored here; one failed end would show in the flag checked below.
    for (int i = 0; i < depth; ++i) {
        s.reader.endGroup();
    }
    QVERIFY(!s.reader.isError());

    // Half of 1200001 bytes is 600000, which is 120000 openings of five characters and not one
    // closing brace. The search for "b" has to walk through all of them and then fail at the end
    // of the text.
    StreamReader cut(deep.left(deep.size() / 2));
    QVERIFY(cut.reader.beginGroup(nullptr));
    QVERIFY(!cut.reader.deserialize("b", &value));
}

QTEST_GUILESS_MAIN(TestJsonStreamSerialization)
#include "tst_jsonstreamserialization.moc"
