/*
 * Tests what versioned records do in the three encodings: binary, JSON and streamed JSON. Most
 * tests fill a record, pass it through encode() and decode() from testrecords.h and compare the
 * fields, often with a different version of the same family on the reading side. Versions of a
 * family share one static field table, reached through the _v1 class, and several tests check that
 * an older object never touches entries added by a newer class. The rest cover list length limits,
 * lookup of fields by key, copies, first construction on several threads and records embedded in a
 * QDataStream.
 */
#include <QtTest>
#include <atomic>
#include <thread>
#include <vector>

#include "serialization/qdatastreamserializer.h"
#include "testrecords.h"

using Messenger::DataSerializer;
using namespace testrecords;

Q_DECLARE_METATYPE(Messenger::DataSerializer::Type)

namespace {

// Shared by the _data slots that need one run per encoding; the tests fetch the column by the name
// "type".
void addEncodingRows() {
    QTest::addColumn<DataSerializer::Type>("type");
    QTest::newRow("binary") << DataSerializer::QDataStream;
    QTest::newRow("json") << DataSerializer::Json;
    QTest::newRow("json stream") << DataSerializer::JsonStream;
}

// Fields after the first _v1 class, to check that an older class never reads past itself.
class Wide_v1 : public Messenger::SerializedData<Wide_v1> {
public:
    Wide_v1() { SerializedDataInternalVersion<Wide_v1>::markInitialized(internalVersion()); }
    bool isInternalInitialized() const override {
        return SerializedDataInternalVersion<Wide_v1>::initialized;
    }
    SerializedDataItemDef<long, Wide_v1> a{this, "a", "int64_t"};
};

class Wide_v2 : public Wide_v1 {
public:
    Wide_v2() { SerializedDataInternalVersion<Wide_v2>::markInitialized(internalVersion()); }
    quint32 internalVersion() const override {
        return SerializedDataInternalVersion<Wide_v2>::derivedVersion(Wide_v1::internalVersion());
    }
    bool isInternalInitialized() const override {
        return SerializedDataInternalVersion<Wide_v2>::initialized;
    }
    // Enters the table that Wide_v1 also uses, although a plain Wide_v1 object has no room for it.
    // The tests on older records rely on this.
    SerializedDataItemDef<long, Wide_v2> b{this, "b", "int64_t"};
};

// A family no other test constructs, for the race on its first construction.
class Raced_v1 : public Messenger::SerializedData<Raced_v1> {
public:
    Raced_v1() { SerializedDataInternalVersion<Raced_v1>::markInitialized(internalVersion()); }
    bool isInternalInitialized() const override {
        return SerializedDataInternalVersion<Raced_v1>::initialized;
    }
    // The names count on through all three classes, f1 to f7, so a lost, doubled or misplaced
    // entry shows at once in the list of names.
    SerializedDataItemDef<int, Raced_v1> f1{this, "f1", "int"};
    SerializedDataItemDef<int, Raced_v1> f2{this, "f2", "int"};
    SerializedDataItemDef<int, Raced_v1> f3{this, "f3", "int"};
    SerializedDataItemDef<int, Raced_v1> f4{this, "f4", "int"};
};

class Raced_v2 : public Raced_v1 {
public:
    Raced_v2() { SerializedDataInternalVersion<Raced_v2>::markInitialized(internalVersion()); }
    quint32 internalVersion() const override {
        return SerializedDataInternalVersion<Raced_v2>::derivedVersion(Raced_v1::internalVersion());
    }
    bool isInternalInitialized() const override {
        return SerializedDataInternalVersion<Raced_v2>::initialized;
    }
    SerializedDataItemDef<int, Raced_v2> f5{this, "f5", "int"};
    SerializedDataItemDef<int, Raced_v2> f6{this, "f6", "int"};
};

class Raced_v3 : public Raced_v2 {
public:
    // Building a Raced_v3 runs the three constructors from the base upwards, and each marks its
    // own class with its own version: 1, 2, then 3. One thread can thus initialize the whole
    // family.
    Raced_v3() { SerializedDataInternalVersion<Raced_v3>::markInitialized(internalVersion()); }
    quint32 internalVersion() const override {
        return SerializedDataInternalVersion<Raced_v3>::derivedVersion(Raced_v2::internalVersion());
    }
    bool isInternalInitialized() const override {
        return SerializedDataInternalVersion<Raced_v3>::initialized;
    }
    SerializedDataItemDef<int, Raced_v3> f7{this, "f7", "int"};
};

// Turns each table entry into text such as "f5@2", so that one list comparison covers order, names
// and versions.
QList<QByteArray> fieldNames(const QList<Messenger::SerializedDataInfo>& fields) {
    QList<QByteArray> names;
    for (const auto& field : fields) {
        names.append(QByteArray(field.name) + '@' + QByteArray::number(field.version));
    }
    return names;
}

}  // namespace

// The records keep their tables in static members, so what one test registers is still there for
// the next. A test that needs an untouched family must bring its own.
class TestSerializedData : public QObject {
    Q_OBJECT
private slots:
    void versionsAndFieldTable();
    void roundTripRestoresEveryField_data();
    void roundTripRestoresEveryField();
    void olderDataLeavesNewerFieldsEmpty_data();
    void olderDataLeavesNewerFieldsEmpty();
    void newerDataIntoOlderRecord_data();
    void newerDataIntoOlderRecord();
    void olderRecordNeverWritesPastItself();
    void writerOmitsNewerFields();
    void emptyListAndOptionalForms();
    void longestListRoundTrips_data();
    void longestListRoundTrips();
    void longerListIsRefused_data();
    void longerListIsRefused();
    void failedListReadKeepsItemsBefore();
    void memberValue();
    void copiesKeepValues();
    void firstConstructionOnManyThreads();
    void embeddedRecord();
};

// The table read through Sample_v1 also holds the field of Sample_v2: entries 0 to 14 have version
// 1, and "extra" follows as entry 15 with version 2. A new field in either class changes the count
// and these positions.
void TestSerializedData::versionsAndFieldTable() {
    Sample_v1 v1;
    Sample_v2 v2;
    QCOMPARE(v1.internalVersion(), 1u);
    QCOMPARE(v2.internalVersion(), 2u);
    QVERIFY(v1.isInternalInitialized());
    QVERIFY(v2.isInternalInitialized());

    const auto fields = Sample_v1::__fields__();
    QCOMPARE(fields.size(), 16);
    QCOMPARE(QByteArray(fields.first().name), QByteArray("flag"));
    QCOMPARE(QByteArray(fields.last().name), QByteArray("extra"));
    QCOMPARE(QByteArray(fields.last().type), QByteArray("int64_t"));
    QCOMPARE(fields.last().version, 2u);
    QCOMPARE(fields.at(14).version, 1u);
    // Keys are the declared type, a space and the name. The fallback -1 keeps a missing key apart
    // from a field at position 0.
    QCOMPARE(Sample_v1::__index__().value("int64_t extra", -1), 15);
    QCOMPARE(Sample_v1::__index__().value("bool flag", -1), 0);
}

void TestSerializedData::roundTripRestoresEveryField_data() {
    addEncodingRows();
}

void TestSerializedData::roundTripRestoresEveryField() {
    QFETCH(DataSerializer::Type, type);
    const Sample_v2 in = filledSample();
    const QByteArray bytes = encode(type, in);
    QVERIFY(!bytes.isEmpty());

    Sample_v2 out;
    // Starts as true so that the check below passes only if decode() really reports the absence of
    // an error.
    bool error = true;
    QVERIFY(decode(type, bytes, &out, &error));
    QVERIFY(!error);
    QCOMPARE(out.flag.value, in.flag.value);
    QCOMPARE(out.u8.value, in.u8.value);
    QCOMPARE(out.s8.value, in.s8.value);
    QCOMPARE(out.u16.value, in.u16.value);
    QCOMPARE(out.s16.value, in.s16.value);
    QCOMPARE(out.u32.value, in.u32.value);
    QCOMPARE(out.s32.value, in.s32.value);
    QCOMPARE(out.u64.value, in.u64.value);
    QCOMPARE(out.s64.value, in.s64.value);
    QCOMPARE(out.bytes.value, in.bytes.value);
    QCOMPARE(out.names.value, in.names.value);
    // QVERIFY leaves the test when it fails, so the optional is not dereferenced on the next line
    // unless it holds a value.
    QVERIFY(out.note.value);
    QCOMPARE(*out.note.value, QByteArray("present"));
    QCOMPARE(out.leaf->n.value, 42);
    QVERIFY(out.branches.value);
    QCOMPARE(out.branches.value->size(), 2);
    QCOMPARE(out.branches.value->at(0).name.value, QByteArray("b0"));
    QCOMPARE(out.branches.value->at(0).leaves->size(), 3);
    QCOMPARE(out.branches.value->at(0).leaves->at(2).n.value, 3);
    // The second branch has no leaves: an empty list inside a list must come back as an item of
    // its own and not shift its neighbours.
    QCOMPARE(out.branches.value->at(1).leaves->size(), 0);
    QCOMPARE(out.id.value, in.id.value);
    QCOMPARE(out.extra.value, 77l);

    // "__data_version__" is 2.
    bool readVersion = false;
    unsigned int version = 0;
    // The version is the first member of the group, so it can be read without knowing the fields.
    // The group is left open because nothing else is read.
    readVersion = read(type, bytes, [&](Messenger::DataDeserializer* d) {
        return d->beginGroup(nullptr) && d->deserialize("__data_version__", &version);
    });
    QVERIFY(readVersion);
    QCOMPARE(version, 2u);
}

void TestSerializedData::olderDataLeavesNewerFieldsEmpty_data() {
    addEncodingRows();
}

void TestSerializedData::olderDataLeavesNewerFieldsEmpty() {
    QFETCH(DataSerializer::Type, type);
    Sample_v1 older;
    older.s32 = 5;
    older.names = QList<QByteArray>{"x"};
    Sample_v2 newer;
    // Set before decoding to show that a skipped field is not reset. A record reused for older
    // data therefore carries its earlier value along; a fresh one would show the default.
    newer.extra = 99;
    bool error = true;
    QVERIFY(decode(type, encode(type, older), &newer, &error));
    QVERIFY(!error);
    QCOMPARE(newer.s32.value, 5);
    QCOMPARE(newer.names.value, QList<QByteArray>{"x"});
    // Skipped: keeps what it held.
    QCOMPARE(newer.extra.value, 99l);
}

void TestSerializedData::newerDataIntoOlderRecord_data() {
    QTest::addColumn<DataSerializer::Type>("type");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("error");
    // The binary form has no names: the newer field stands where the group's end should. A
    // wrong marker fails the read but leaves the stream's status alone.
    QTest::newRow("binary") << DataSerializer::QDataStream << false << false;
    QTest::newRow("json") << DataSerializer::Json << true << false;
    // The stream reader passes over the extra member but remembers it in its error flag.
    QTest::newRow("json stream") << DataSerializer::JsonStream << true << true;
}

// The two results are independent. Binary gives false with no error flag, since the first byte of
// "extra" stands where 7d is expected; streamed JSON gives true with the flag set. A caller who
// looks at only one of them misses a case.
void TestSerializedData::newerDataIntoOlderRecord() {
    QFETCH(DataSerializer::Type, type);
    QFETCH(bool, ok);
    QFETCH(bool, error);
    const Sample_v2 newer = filledSample();
    Sample_v1 older;
    bool readError = false;
    QCOMPARE(decode(type, encode(type, newer), &older, &readError), ok);
    QCOMPARE(readError, error);
    // The fields of version 1 come before the extra one, so they are filled in all three
    // encodings, even where decode() returned false.
    QCOMPARE(older.s64.value, newer.s64.value);
    QCOMPARE(older.id.value, newer.id.value);
}

void TestSerializedData::olderRecordNeverWritesPastItself() {
    Wide_v2 newer;
    newer.a = 1;
    newer.b = 2;
    const QByteArray json = encode(DataSerializer::Json, newer);
    QCOMPARE(json, QByteArray(R"({"__data_version__":2,"a":1,"b":2})"));

    // Puts a known value directly behind the older record. If the reader stored "b" by its
    // position in the shared table, it would land on this member and change the pattern.
    struct {
        Wide_v1 record;
        long after = 0x5A5A5A5A;
    } holder;
    // Eight bytes for the virtual table pointer and eight for "a" make 16, which is also where "b"
    // begins in a Wide_v2. With another layout the check on "after" would prove nothing, so the
    // build stops instead.
    static_assert(sizeof(Wide_v1) == 16, "the newer field lies just past the older object");
    QVERIFY(decode(DataSerializer::Json, json, &holder.record));
    QCOMPARE(holder.record.a.value, 1l);
    QCOMPARE(holder.after, 0x5A5A5A5Al);
    // The table knows the key, but this object is too old to contain the field, so the lookup
    // gives null instead of an address behind the record.
    QVERIFY(!holder.record.memberValue("int64_t b"));
    QCOMPARE(newer.memberValue("int64_t b"), static_cast<void*>(&newer.b.value));
}

// Both classes have been constructed, so the shared table lists "a" and "b". The older record
// still writes version 1 and only its own field: 7b, the version, eight zero bytes and 7d.
void TestSerializedData::writerOmitsNewerFields() {
    const Wide_v2 wide;
    const Wide_v1 narrow;
    QCOMPARE(encode(DataSerializer::Json, wide),
             QByteArray(R"({"__data_version__":2,"a":0,"b":0})"));
    QCOMPARE(encode(DataSerializer::Json, narrow), QByteArray(R"({"__data_version__":1,"a":0})"));
    QCOMPARE(encode(DataSerializer::QDataStream, narrow).toHex(),
             QByteArray("7b0000000100000000000000007d"));
}

void TestSerializedData::emptyListAndOptionalForms() {
    Branch_v1 branch;
    QCOMPARE(encode(DataSerializer::Json, branch),
             QByteArray(R"({"__data_version__":1,"name":"","leaves":{"count":0}})"));

    using Messenger::serialize_wrapper;
    const optional<QList<Leaf_v1>> absent;
    const optional<QList<Leaf_v1>> empty = QList<Leaf_v1>();
    // Writes one optional as the only member of a group, because the JSON forms need a surrounding
    // object to hold the name "list".
    auto wrapped = [](DataSerializer::Type type, const optional<QList<Leaf_v1>>& value) {
        return write(type, [&](DataSerializer* s) {
            return s->beginGroup(nullptr) && serialize_wrapper(s, "list", value) && s->endGroup();
        });
    };
    QCOMPARE(wrapped(DataSerializer::QDataStream, absent).toHex(), QByteArray("7b1e7d"));
    // From the outside in: group, marker 1c for a present value, the list's own group with the
    // 16-bit count 0000, and two closing bytes. The absent list needs just 1e.
    QCOMPARE(wrapped(DataSerializer::QDataStream, empty).toHex(), QByteArray("7b1c7b00007d7d"));
    QCOMPARE(wrapped(DataSerializer::Json, absent), QByteArray(R"({"list":null})"));
    QCOMPARE(wrapped(DataSerializer::Json, empty), QByteArray(R"({"list":{"count":0}})"));

    for (auto type :
         {DataSerializer::QDataStream, DataSerializer::Json, DataSerializer::JsonStream}) {
        for (const auto& value : {absent, empty}) {
            // Begins with one item, so a reader that leaves its target alone fails for the absent
            // list as well as for the empty one.
            optional<QList<Leaf_v1>> out = QList<Leaf_v1>{Leaf_v1()};
            QVERIFY(read(type, wrapped(type, value), [&](Messenger::DataDeserializer* d) {
                return d->beginGroup(nullptr) && Messenger::deserialize_wrapper(d, "list", &out) &&
                       d->endGroup();
            }));
            QCOMPARE(bool(out), bool(value));
            if (out) QVERIFY(out->isEmpty());
        }
    }
}

void TestSerializedData::longestListRoundTrips_data() {
    addEncodingRows();
}

// 65535 is the largest count that fits in 16 bits. The items repeat the digits 0 to 6, so a list
// shifted by one place does not compare equal.
void TestSerializedData::longestListRoundTrips() {
    QFETCH(DataSerializer::Type, type);
    Sample_v1 in;
    for (int i = 0; i < 65535; ++i) {
        in.names->append(QByteArray::number(i % 7));
    }
    Sample_v1 out;
    QVERIFY(decode(type, encode(type, in), &out));
    QCOMPARE(out.names->size(), 65535);
    QCOMPARE(out.names.value, in.names.value);
}

void TestSerializedData::longerListIsRefused_data() {
    addEncodingRows();
}

// A count of 65536 would go out as 0 and lose every item.
void TestSerializedData::longerListIsRefused() {
    QFETCH(DataSerializer::Type, type);
    QList<QByteArray> list;
    for (int i = 0; i < 65536; ++i) {
        list.append(QByteArray("x"));
    }
    std::unique_ptr<DataSerializer> writer(DataSerializer::create(type));
    QVERIFY(writer->initialize());
    QVERIFY(writer->beginGroup(nullptr));
    // Measured after the group is opened, so an unchanged size means the list was turned down
    // before its count or any item went out.
    const unsigned long before = writer->size();
    QVERIFY(!Messenger::serialize_wrapper(writer.get(), "names", list));
    QCOMPARE(writer->size(), before);

    Sample_v1 record;
    // The assignment itself accepts 65536 items; the limit applies on writing, where encode()
    // answers with an empty array.
    record.names = list;
    QVERIFY(encode(type, record).isEmpty());
}

// The read of the third item fails and the call returns false, but the list already holds "a" and
// "b". The old content "stale" is gone, so a failure does not restore the former list.
void TestSerializedData::failedListReadKeepsItemsBefore() {
    // Count 3, but only two items follow before the group ends.
    const QByteArray json = R"({"names":{"count":3,"0":"a","1":"b"}})";
    QList<QByteArray> names{"stale"};
    QVERIFY(!read(DataSerializer::Json, json, [&](Messenger::DataDeserializer* d) {
        return d->beginGroup(nullptr) && Messenger::deserialize_wrapper(d, "names", &names);
    }));
    QCOMPARE(names, (QList<QByteArray>{"a", "b"}));
}

void TestSerializedData::memberValue() {
    Sample_v2 record;
    const Sample_v2& constRecord = record;
    QCOMPARE(record.memberValue("int32_t s32"), static_cast<void*>(&record.s32.value));
    QCOMPARE(constRecord.memberValue("int64_t extra"),
             static_cast<const void*>(&record.extra.value));
    // A bare name or a wrong type gives null. The result is an untyped pointer into the record, so
    // the type in the key is what tells the caller which cast is right, as int for "int32_t s32"
    // below.
    QVERIFY(!record.memberValue("s32"));
    QVERIFY(!record.memberValue("int64_t s32"));
    *static_cast<int*>(record.memberValue("int32_t s32")) = 12;
    QCOMPARE(record.s32.value, 12);
}

void TestSerializedData::copiesKeepValues() {
    const Sample_v2 original = filledSample();
    Sample_v2 copy = original;
    QCOMPARE(copy.bytes.value, original.bytes.value);
    // The address must lie inside the copy. If it were taken over from the original, writes
    // through it would change the wrong record.
    QCOMPARE(copy.memberValue("int64_t extra"), static_cast<void*>(&copy.extra.value));
    QCOMPARE(encode(DataSerializer::Json, copy), encode(DataSerializer::Json, original));
    // Copying a record must not enter its fields again; the table stays at 16 entries.
    QCOMPARE(Sample_v1::__fields__().size(), 16);
}

void TestSerializedData::firstConstructionOnManyThreads() {
    // Holds only while no earlier test has constructed a Raced record; otherwise the threads would
    // find the tables filled and there would be no race to test.
    QVERIFY(!SerializedDataInternalVersion<Raced_v1>::initialized);
    constexpr int kThreads = 8;
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop goes on changing it. The counter
        // is shared by reference and outlives the threads, which are joined before the function
        // ends.
        threads.emplace_back([&ready, t] {
            ++ready;
            // Each thread spins until all eight have arrived, so that their constructors start as
            // close together as possible.
            while (ready.load() < kThreads) {
            }
            // Threads 0, 3 and 6 build version 1, threads 1, 4 and 7 version 2, threads 2 and 5
            // version 3. Whichever comes first, the table must end up in the same order.
            if (t % 3 == 0) {
                Raced_v1 r;
            } else if (t % 3 == 1) {
                Raced_v2 r;
            } else {
                Raced_v3 r;
            }
        });
    }
    // Joining comes before the first look at the table, so no constructor is still running while
    // it is read.
    for (auto& thread : threads) {
        thread.join();
    }
    QCOMPARE(fieldNames(Raced_v1::__fields__()),
             (QList<QByteArray>{"f1@1", "f2@1", "f3@1", "f4@1", "f5@2", "f6@2", "f7@3"}));
    QCOMPARE(Raced_v1::__index__().size(), 7);
    Raced_v3 r3;
    QCOMPARE(r3.internalVersion(), 3u);
    QCOMPARE(Raced_v1::__fields__().size(), 7);
}

void TestSerializedData::embeddedRecord() {
    Wide_v2 in;
    in.a = 3;
    in.b = 4;
    QByteArray frame;
    {
        QDataStream out(&frame, QIODevice::WriteOnly);
        // The record goes in as a byte array with its length in front. The number behind it shows
        // whether reading consumed exactly that array.
        out << encode(DataSerializer::QDataStream, in) << quint32(0xCAFE);
    }
    QDataStream stream(frame);
    Wide_v2 out;
    quint32 tail = 0;
    stream >> out >> tail;
    QCOMPARE(out.a.value, 3l);
    QCOMPARE(out.b.value, 4l);
    QCOMPARE(tail, quint32(0xCAFE));
    QCOMPARE(stream.status(), QDataStream::Ok);

    // A damaged inner record does not show in the stream: only the frame's own read does.
    QByteArray damaged;
    {
        QDataStream out(&damaged, QIODevice::WriteOnly);
        // The inner bytes hold the group, version 2 and a = 10, then stop before "b" and the end
        // marker. "a" keeps the 10 and the stream stays Ok, so its status does not tell whether
        // the record was complete.
        out << QByteArray::fromHex("7b00000002000000000000000a") << quint32(0xBEEF);
    }
    QDataStream damagedStream(damaged);
    Wide_v2 partial;
    damagedStream >> partial >> tail;
    QCOMPARE(partial.a.value, 10l);
    QCOMPARE(tail, quint32(0xBEEF));
    QCOMPARE(damagedStream.status(), QDataStream::Ok);
}

QTEST_GUILESS_MAIN(TestSerializedData)
#include "tst_serializeddata.moc"
