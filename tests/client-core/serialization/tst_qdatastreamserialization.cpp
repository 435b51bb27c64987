/*
 * Checks the binary encoding byte for byte, from single values up to versioned records. Writing
 * goes through written(), which returns what one callback produced so it can be compared as hex.
 * Reading feeds hand-made hex to a QDataStreamDeserializer through initialize(). Small record
 * classes supply a record without fields and two versions of one family, so old data meets a new
 * reader and the reverse. The other tests pin down failures: which bytes are consumed, what the
 * output variable holds and whether the error lasts.
 */
#include <QtTest>
#include <functional>

#include "serialization/qdatastreamdeserializer.h"
#include "serialization/qdatastreamserializer.h"
#include "serialization/serializeddata.h"

using Messenger::QDataStreamDeserializer;
using Messenger::QDataStreamSerializer;

namespace {

// A record with no fields: only the group and "__data_version__".
class BareRecord_v1 : public Messenger::SerializedData<BareRecord_v1> {
public:
    BareRecord_v1() {
        Messenger::SerializedDataInternalVersion<BareRecord_v1>::markInitialized(internalVersion());
    }
    bool isInternalInitialized() const override {
        return Messenger::SerializedDataInternalVersion<BareRecord_v1>::initialized;
    }
};

class Pair_v1 : public Messenger::SerializedData<Pair_v1> {
public:
    // Default member initializers run before the constructor body, so "first" has been set up with
    // this object by the time the class is marked initialized.
    Pair_v1() {
        Messenger::SerializedDataInternalVersion<Pair_v1>::markInitialized(internalVersion());
    }
    bool isInternalInitialized() const override {
        return Messenger::SerializedDataInternalVersion<Pair_v1>::initialized;
    }
    Messenger::SerializedDataItemDef<int, Pair_v1> first{this, "first", "int"};
};

class Pair_v2 : public Pair_v1 {
public:
    Pair_v2() {
        // By now the Pair_v1 constructor has finished and marked its own class. A virtual call
        // inside a constructor resolves to the class being built, so Pair_v1 passed its own
        // version there and Pair_v2 passes 2 here.
        Messenger::SerializedDataInternalVersion<Pair_v2>::markInitialized(internalVersion());
    }
    quint32 internalVersion() const override {
        // The qualified call asks the parent class directly; an unqualified one would come back
        // here and recurse without end.
        return Messenger::SerializedDataInternalVersion<Pair_v2>::derivedVersion(
            Pair_v1::internalVersion());
    }
    bool isInternalInitialized() const override {
        return Messenger::SerializedDataInternalVersion<Pair_v2>::initialized;
    }
    Messenger::SerializedDataItemDef<int, Pair_v2> second{this, "second", "int"};
};

QByteArray written(const std::function<bool(QDataStreamSerializer&)>& write) {
    QDataStreamSerializer writer;
    // A failure yields readable text instead of an empty array, so it cannot match an expected
    // encoding by accident.
    if (!writer.initialize() || !write(writer)) {
        return QByteArray("write failed");
    }
    return QByteArray(reinterpret_cast<const char*>(writer.data()), int(writer.size()));
}

bool initialize(QDataStreamDeserializer& reader, const QByteArray& bytes) {
    return reader.initialize(reinterpret_cast<const unsigned char*>(bytes.constData()),
                             static_cast<unsigned long>(bytes.size()));
}

}  // namespace

using Write = std::function<bool(QDataStreamSerializer&)>;
// QtTest keeps table cells as meta types, so a column of callbacks needs this declaration.
Q_DECLARE_METATYPE(Write)

class TestQDataStreamSerialization : public QObject {
    Q_OBJECT
private slots:
    // QtTest runs a slot ending in _data first, then the slot of the same name once for each row
    // it added.
    void wireFormat_data();
    void wireFormat();
    void writerServesOneMessage();
    void rawBufferNeedsALength();
    void emptyInputIsRefused();
    void recordWithoutFields();
    void newerDataFailsAnOlderReaderAtItsEnd();
    void olderDataLeavesNewerFieldsEmpty();
    void nullMarkers_data();
    void nullMarkers();
    void byteArraysKeepNullAndEmpty();
    void sixtyFourBitValues();
    void readingPastTheEnd();
    void hugeByteArrayLengthDoesNotAllocate();
    void secondInitializeKeepsAFailure();
};

void TestQDataStreamSerialization::wireFormat_data() {
    QTest::addColumn<Write>("write");
    QTest::addColumn<QByteArray>("bytes");
    // Taking the callback as a Write turns each lambda into the exact type the column was declared
    // with; streaming the bare lambda into the row would not fit.
    auto row = [](const char* name, Write write, const char* hex) {
        QTest::newRow(name) << write << QByteArray::fromHex(hex);
    };
    row(
        "group named", [](QDataStreamSerializer& w) { return w.beginGroup("g"); }, "7b");
    // The expected byte is the same 7b as for the named group: names do not reach the binary form.
    row(
        "group unnamed", [](QDataStreamSerializer& w) { return w.beginGroup(nullptr); }, "7b");
    row(
        "end group", [](QDataStreamSerializer& w) { return w.endGroup(); }, "7d");
    row(
        "null", [](QDataStreamSerializer& w) { return w.serializeNull("n"); }, "1e");
    row(
        "not null", [](QDataStreamSerializer& w) { return w.serializeNotNullMarker(); }, "1c");
    row(
        "true", [](QDataStreamSerializer& w) { return w.serialize("b", true); }, "01");
    row(
        "false", [](QDataStreamSerializer& w) { return w.serialize("b", false); }, "00");
    row(
        "u8", [](QDataStreamSerializer& w) { return w.serialize("v", (unsigned char)0xAB); }, "ab");
    // Negative numbers go out as two's complement: -2 in one byte is 256 - 2 = 254, or fe. The
    // wider signed rows below give the same pattern with more leading ff bytes.
    row(
        "s8", [](QDataStreamSerializer& w) { return w.serialize("v", (signed char)-2); }, "fe");
    // The high byte comes first, whatever the byte order of the machine.
    row(
        "u16", [](QDataStreamSerializer& w) { return w.serialize("v", (unsigned short)0x1234); },
        "1234");
    row(
        "s16", [](QDataStreamSerializer& w) { return w.serialize("v", (short)-2); }, "fffe");
    row(
        "u32", [](QDataStreamSerializer& w) { return w.serialize("v", 0x01020304u); }, "01020304");
    row(
        "s32", [](QDataStreamSerializer& w) { return w.serialize("v", -2); }, "fffffffe");
    row(
        "u64", [](QDataStreamSerializer& w) { return w.serialize("v", 0x0102030405060708ul); },
        "0102030405060708");
    row(
        "s64", [](QDataStreamSerializer& w) { return w.serialize("v", -2l); }, "fffffffffffffffe");
    row(
        "bytes", [](QDataStreamSerializer& w) { return w.serialize("v", QByteArray("AB")); },
        "000000024142");
    // Null and empty stay distinct on the wire: null has the length ffffffff and no content, empty
    // has the length 0.
    row(
        "null bytes", [](QDataStreamSerializer& w) { return w.serialize("v", QByteArray()); },
        "ffffffff");
    row(
        "empty bytes", [](QDataStreamSerializer& w) { return w.serialize("v", QByteArray("")); },
        "00000000");
    // Same form as a byte array, a 32-bit length and then the content. The leading 00 in the data
    // shows that the length decides where it ends, not a terminator.
    row(
        "raw buffer",
        [](QDataStreamSerializer& w) {
            const unsigned char raw[] = {0x00, 0xFF};
            return w.serialize("v", raw, 2);
        },
        "0000000200ff");
    // A null pointer with length 0 is written as an empty array, not as the null one.
    row(
        "raw buffer empty", [](QDataStreamSerializer& w) { return w.serialize("v", nullptr, 0); },
        "00000000");
}

void TestQDataStreamSerialization::wireFormat() {
    QFETCH(Write, write);
    QFETCH(QByteArray, bytes);
    QCOMPARE(written(write).toHex(), bytes.toHex());
}

// A second initialize() moves back to the start but does not shorten the buffer, so size() still
// counts the first message: four bytes, of which only the first is new. A caller who wants just
// the second message's bytes needs a fresh writer.
void TestQDataStreamSerialization::writerServesOneMessage() {
    QDataStreamSerializer writer;
    QVERIFY(writer.initialize());
    QVERIFY(writer.serialize("v", 0x01020304u));
    QVERIFY(writer.initialize());
    QVERIFY(writer.serialize("v", (unsigned char)0xAA));
    // The second message overwrites the start of the first and leaves the rest behind it.
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(writer.data()), int(writer.size())).toHex(),
             QByteArray("aa020304"));
    QVERIFY(!writer.isError());
}

void TestQDataStreamSerialization::rawBufferNeedsALength() {
    QDataStreamSerializer writer;
    QVERIFY(writer.initialize());
    // In 32 bits a length of -1 would be ffffffff, the mark of a null array. The call is refused
    // before a single byte is written, so the size stays 0.
    QVERIFY(!writer.serialize("v", reinterpret_cast<const unsigned char*>("x"), -1));
    QCOMPARE(writer.size(), 0ul);
}

// Either defect is enough for a refusal: a null pointer with a positive length, or a valid pointer
// with length 0. The reader is then in error, and beginGroup() fails although the byte in memory
// is the 7b it looks for.
void TestQDataStreamSerialization::emptyInputIsRefused() {
    QDataStreamDeserializer reader;
    QVERIFY(!reader.initialize(nullptr, 5));
    const unsigned char byte = 0x7B;
    QVERIFY(!reader.initialize(&byte, 0));
    QVERIFY(!reader.beginGroup(nullptr));
    QVERIFY(reader.isError());
}

void TestQDataStreamSerialization::recordWithoutFields() {
    {
        QDataStreamDeserializer reader;
        QVERIFY(initialize(reader, QByteArray::fromHex("7b000000017d")));
        BareRecord_v1 record;
        QVERIFY(record.deserialize(&reader, nullptr));
        QVERIFY(!reader.isError());
    }
    {
        QDataStreamDeserializer reader;
        // One byte too many stands between the version and the closing 7d. endGroup() reads
        // exactly one byte and fails when it is not 7d.
        QVERIFY(initialize(reader, QByteArray::fromHex("7b00000001007d")));
        BareRecord_v1 record;
        QVERIFY(!record.deserialize(&reader, nullptr));
        // The stray 00 was consumed by the failed endGroup; the 7D is next.
        QVERIFY(reader.endGroup());
    }
    QCOMPARE(written([](QDataStreamSerializer& w) {
                 return BareRecord_v1().serialize(&w, "r");
             }).toHex(),
             QByteArray("7b000000017d"));
}

// The older reader takes version 2 and first = 7, then expects 7d but meets 00, the first byte of
// 00000009. The result is false, yet "first" keeps its 7, so a failed read can leave a partly
// filled record.
void TestQDataStreamSerialization::newerDataFailsAnOlderReaderAtItsEnd() {
    Pair_v2 newer;
    newer.first = 7;
    newer.second = 9;
    const QByteArray bytes =
        written([&](QDataStreamSerializer& w) { return newer.serialize(&w, nullptr); });
    QCOMPARE(bytes.toHex(), QByteArray("7b0000000200000007000000097d"));

    QDataStreamDeserializer reader;
    QVERIFY(initialize(reader, bytes));
    Pair_v1 older;
    QVERIFY(!older.deserialize(&reader, nullptr));
    QCOMPARE(older.first.value, 7);
}

// The stored version 1 tells the newer reader that "second" is not in the data. Without that check
// it would take the closing 7d for the start of an int and run out of bytes.
void TestQDataStreamSerialization::olderDataLeavesNewerFieldsEmpty() {
    Pair_v1 older;
    older.first = 7;
    const QByteArray bytes =
        written([&](QDataStreamSerializer& w) { return older.serialize(&w, nullptr); });
    QCOMPARE(bytes.toHex(), QByteArray("7b00000001000000077d"));
    QDataStreamDeserializer reader;
    QVERIFY(initialize(reader, bytes));
    Pair_v2 newer;
    QVERIFY(newer.deserialize(&reader, nullptr));
    QCOMPARE(newer.first.value, 7);
    QCOMPARE(newer.second.value, 0);
}

void TestQDataStreamSerialization::nullMarkers_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("isNull");
    QTest::newRow("absent") << QByteArray::fromHex("1e") << true << true;
    QTest::newRow("present") << QByteArray::fromHex("1c") << true << false;
    QTest::newRow("other byte") << QByteArray::fromHex("00") << false << false;
}

void TestQDataStreamSerialization::nullMarkers() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, ok);
    QFETCH(bool, isNull);
    QDataStreamDeserializer reader;
    // The extra 2a is a probe: reading it back afterwards shows that deserializeNull() took
    // exactly one byte.
    QVERIFY(initialize(reader, bytes + QByteArray::fromHex("2a")));
    bool result = false;
    QCOMPARE(reader.deserializeNull("n", &result), ok);
    QCOMPARE(result, isNull);
    // The marker byte is consumed in every case.
    unsigned char next = 0;
    QVERIFY(reader.deserialize("v", &next));
    QCOMPARE(next, static_cast<unsigned char>(0x2A));
}

void TestQDataStreamSerialization::byteArraysKeepNullAndEmpty() {
    QDataStreamDeserializer reader;
    QVERIFY(initialize(reader, QByteArray::fromHex("ffffffff00000000000000024142")));
    // One variable serves all three reads, so each has to replace what the one before left,
    // beginning with "stale".
    QByteArray value("stale");
    QVERIFY(reader.deserialize("a", &value));
    QVERIFY(value.isNull());
    QVERIFY(reader.deserialize("b", &value));
    QVERIFY(value.isEmpty() && !value.isNull());
    QVERIFY(reader.deserialize("c", &value));
    QCOMPARE(value, QByteArray("AB"));
}

// The binary form carries no type, only eight bytes. All ones therefore read as -1 through a
// signed variable, while the second value keeps its top bit when read as unsigned.
void TestQDataStreamSerialization::sixtyFourBitValues() {
    const QByteArray bytes = written([](QDataStreamSerializer& w) {
        return w.serialize("u", 0xFFFFFFFFFFFFFFFFul) && w.serialize("u", 0x8000000000000001ul);
    });
    QDataStreamDeserializer reader;
    QVERIFY(initialize(reader, bytes));
    long asSigned = 0;
    QVERIFY(reader.deserialize("u", &asSigned));
    QCOMPARE(asSigned, -1l);
    unsigned long asUnsigned = 0;
    QVERIFY(reader.deserialize("u", &asUnsigned));
    QCOMPARE(asUnsigned, 0x8000000000000001ul);
}

// Four bytes are wanted and two are there. The output is set to 0 instead of keeping 99, and the
// error lasts: even a one-byte read fails afterwards.
void TestQDataStreamSerialization::readingPastTheEnd() {
    QDataStreamDeserializer reader;
    QVERIFY(initialize(reader, QByteArray::fromHex("0102")));
    unsigned int value = 99;
    QVERIFY(!reader.deserialize("v", &value));
    QCOMPARE(value, 0u);
    QVERIFY(reader.isError());
    unsigned char byte = 0;
    QVERIFY(!reader.deserialize("v", &byte));
}

void TestQDataStreamSerialization::hugeByteArrayLengthDoesNotAllocate() {
    QDataStreamDeserializer reader;
    // The length claims 2147483632 bytes while three follow. The read fails and leaves the array
    // empty, without the old content or the three bytes.
    QVERIFY(initialize(reader, QByteArray::fromHex("7ffffff0414243")));
    QByteArray value("stale");
    QVERIFY(!reader.deserialize("v", &value));
    QVERIFY(value.isEmpty());
    QVERIFY(reader.isError());
}

// The second initialize() returns true although the error from the first message is still set, so
// its result alone does not tell whether the reader can be used. The 7b is there, but beginGroup()
// fails.
void TestQDataStreamSerialization::secondInitializeKeepsAFailure() {
    QDataStreamDeserializer reader;
    QVERIFY(initialize(reader, QByteArray::fromHex("01")));
    unsigned int value = 0;
    QVERIFY(!reader.deserialize("v", &value));
    QVERIFY(initialize(reader, QByteArray::fromHex("7b")));
    QVERIFY(reader.isError());
    QVERIFY(!reader.beginGroup(nullptr));
}

QTEST_GUILESS_MAIN(TestQDataStreamSerialization)
#include "tst_qdatastreamserialization.moc"
