#include <QtTest>
#include <memory>

#include "serialization/datadeserializer.h"
#include "serialization/dataserializer.h"
#include "serialization/jsondeserializer.h"
#include "serialization/jsonserializer.h"
#include "serialization/jsonstreamdeserializer.h"
#include "serialization/jsonstreamserializer.h"
#include "serialization/qdatastreamdeserializer.h"
#include "serialization/qdatastreamserializer.h"

using Messenger::DataDeserializer;
using Messenger::DataSerializer;

class TestDataSerializer : public QObject {
    Q_OBJECT
private slots:
    void typeFromString_data();
    void typeFromString();
    void typeFromMIME_data();
    void typeFromMIME();
    void mimeTypeOfEveryType();
    void factoriesMakeTheClassOfTheType();
    void factoriesRefuseUnknownTypes();
    void defaultGroupOperationsLeaveTheInputAlone();
};

void TestDataSerializer::typeFromString_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("type");
    QTest::newRow("qdatastream") << QByteArray("qdatastream") << 0;
    QTest::newRow("JSON") << QByteArray("JSON") << 2;
    QTest::newRow("JsonStream") << QByteArray("JsonStream") << 1;
    QTest::newRow("QDataStream") << QByteArray("QDataStream") << 0;
    QTest::newRow("json stream") << QByteArray("json stream") << -1;
    QTest::newRow("trailing blank") << QByteArray("json ") << -1;
    QTest::newRow("empty") << QByteArray("") << -1;
    QTest::newRow("null") << QByteArray() << -1;
}

void TestDataSerializer::typeFromString() {
    QFETCH(QByteArray, name);
    QFETCH(int, type);
    QCOMPARE(int(DataSerializer::typeFromString(name.isNull() ? nullptr : name.constData())), type);
}

void TestDataSerializer::typeFromMIME_data() {
    QTest::addColumn<QByteArray>("mime");
    QTest::addColumn<int>("type");
    QTest::newRow("json") << QByteArray("application/json") << 2;
    QTest::newRow("json stream") << QByteArray("application/json+stream") << 1;
    QTest::newRow("binary") << QByteArray("application/vnd-binary-stream") << 0;
    QTest::newRow("capitals") << QByteArray("APPLICATION/JSON") << -1;
    QTest::newRow("charset") << QByteArray("application/json; charset=utf-8") << -1;
    QTest::newRow("trailing blank") << QByteArray("application/json ") << -1;
    QTest::newRow("empty") << QByteArray() << -1;
}

void TestDataSerializer::typeFromMIME() {
    QFETCH(QByteArray, mime);
    QFETCH(int, type);
    QCOMPARE(int(DataSerializer::typeFromMIME(mime)), type);
}

void TestDataSerializer::mimeTypeOfEveryType() {
    QCOMPARE(DataSerializer::mimeType(DataSerializer::QDataStream),
             QByteArray("application/vnd-binary-stream"));
    QCOMPARE(DataSerializer::mimeType(DataSerializer::JsonStream),
             QByteArray("application/json+stream"));
    QCOMPARE(DataSerializer::mimeType(DataSerializer::Json), QByteArray("application/json"));
    QVERIFY(DataSerializer::mimeType(DataSerializer::Type(3)).isEmpty());
    QVERIFY(DataSerializer::mimeType(DataSerializer::Type(-1)).isEmpty());
    // Process-wide constants: the same object every time.
    QCOMPARE(&DataSerializer::mimeType(DataSerializer::Json),
             &DataSerializer::mimeType(DataSerializer::Json));
}

void TestDataSerializer::factoriesMakeTheClassOfTheType() {
    for (int t = 0; t < 3; ++t) {
        const auto type = DataSerializer::Type(t);
        std::unique_ptr<DataSerializer> writer(DataSerializer::create(type));
        std::unique_ptr<DataDeserializer> reader(DataDeserializer::create(type));
        QVERIFY(writer && reader);
        QCOMPARE(writer->type(), type);
        QCOMPARE(reader->type(), type);
    }
    std::unique_ptr<DataSerializer> w0(DataSerializer::create(DataSerializer::QDataStream));
    std::unique_ptr<DataSerializer> w1(DataSerializer::create(DataSerializer::JsonStream));
    std::unique_ptr<DataSerializer> w2(DataSerializer::create(DataSerializer::Json));
    QVERIFY(dynamic_cast<Messenger::QDataStreamSerializer*>(w0.get()));
    QVERIFY(dynamic_cast<Messenger::JsonStreamSerializer*>(w1.get()));
    QVERIFY(dynamic_cast<Messenger::JsonSerializer*>(w2.get()));
    QVERIFY(!dynamic_cast<Messenger::JsonStreamSerializer*>(w2.get()));

    std::unique_ptr<DataDeserializer> r0(DataDeserializer::create(DataSerializer::QDataStream));
    std::unique_ptr<DataDeserializer> r1(DataDeserializer::create(DataSerializer::JsonStream));
    std::unique_ptr<DataDeserializer> r2(DataDeserializer::create(DataSerializer::Json));
    QVERIFY(dynamic_cast<Messenger::QDataStreamDeserializer*>(r0.get()));
    QVERIFY(dynamic_cast<Messenger::JsonStreamDeserializer*>(r1.get()));
    QVERIFY(dynamic_cast<Messenger::JsonDeserializer*>(r2.get()));
}

void TestDataSerializer::factoriesRefuseUnknownTypes() {
    QVERIFY(!DataSerializer::create(DataSerializer::Type(-1)));
    QVERIFY(!DataSerializer::create(DataSerializer::Type(3)));
    QVERIFY(!DataDeserializer::create(DataSerializer::Type(3)));
    QVERIFY(!DataDeserializer::create(DataSerializer::Type(-1)));
}

namespace {
// Reads only single bytes, to see whether the default group operations consume any.
class ByteReader : public DataDeserializer {
public:
    ByteReader() : DataDeserializer(DataSerializer::QDataStream) {}
    bool initialize(const unsigned char* data, unsigned long length) override {
        input_ = QByteArray(reinterpret_cast<const char*>(data), int(length));
        return true;
    }
    bool isError() const override { return false; }
    bool deserializeNull(const char*, bool*) override { return false; }
    bool deserialize(const char*, bool*) override { return false; }
    bool deserialize(const char*, unsigned char* value) override {
        if (position_ >= input_.size()) return false;
        *value = static_cast<unsigned char>(input_.at(position_++));
        return true;
    }
    bool deserialize(const char*, signed char*) override { return false; }
    bool deserialize(const char*, unsigned short*) override { return false; }
    bool deserialize(const char*, short*) override { return false; }
    bool deserialize(const char*, unsigned int*) override { return false; }
    bool deserialize(const char*, int*) override { return false; }
    bool deserialize(const char*, unsigned long*) override { return false; }
    bool deserialize(const char*, long*) override { return false; }
    bool deserialize(const char*, QByteArray*) override { return false; }

private:
    QByteArray input_;
    int position_ = 0;
};
}  // namespace

void TestDataSerializer::defaultGroupOperationsLeaveTheInputAlone() {
    ByteReader reader;
    const unsigned char input[] = {0x2A};
    reader.initialize(input, 1);
    QVERIFY(reader.beginGroup("group"));
    QVERIFY(reader.beginGroup(nullptr));
    reader.usePreviousValue();
    QVERIFY(reader.endGroup());
    unsigned char value = 0;
    QVERIFY(reader.deserialize("value", &value));
    QCOMPARE(value, static_cast<unsigned char>(0x2A));
}

QTEST_GUILESS_MAIN(TestDataSerializer)
#include "tst_dataserializer.moc"
