#pragma once

// Record families made for the tests, and helpers that write and read through the factories.

#include <QByteArray>
#include <QList>
#include <experimental/optional>
#include <functional>
#include <memory>

#include "serialization/datadeserializer.h"
#include "serialization/dataserializer.h"
#include "serialization/serializeddata.h"
#include "serialization/smapitypesserialization.h"

namespace testrecords {

using Messenger::SerializedDataInternalVersion;
using Messenger::SerializedDataItemDef;
using Messenger::Uuid;
template <class X>
using optional = std::experimental::optional<X>;

class Leaf_v1 : public Messenger::SerializedData<Leaf_v1> {
public:
    Leaf_v1() { SerializedDataInternalVersion<Leaf_v1>::markInitialized(internalVersion()); }
    bool isInternalInitialized() const override {
        return SerializedDataInternalVersion<Leaf_v1>::initialized;
    }
    SerializedDataItemDef<int, Leaf_v1> n{this, "n", "int"};
};

class Branch_v1 : public Messenger::SerializedData<Branch_v1> {
public:
    Branch_v1() { SerializedDataInternalVersion<Branch_v1>::markInitialized(internalVersion()); }
    bool isInternalInitialized() const override {
        return SerializedDataInternalVersion<Branch_v1>::initialized;
    }
    SerializedDataItemDef<QByteArray, Branch_v1> name{this, "name", "QByteArray"};
    SerializedDataItemDef<QList<Leaf_v1>, Branch_v1> leaves{this, "leaves", "LeafList"};
};

// One field of every kind a record can hold.
class Sample_v1 : public Messenger::SerializedData<Sample_v1> {
public:
    Sample_v1() { SerializedDataInternalVersion<Sample_v1>::markInitialized(internalVersion()); }
    bool isInternalInitialized() const override {
        return SerializedDataInternalVersion<Sample_v1>::initialized;
    }
    template <class V>
    using Field = SerializedDataItemDef<V, Sample_v1>;

    Field<bool> flag{this, "flag", "bool"};
    Field<unsigned char> u8{this, "u8", "uint8_t"};
    Field<signed char> s8{this, "s8", "int8_t"};
    Field<unsigned short> u16{this, "u16", "uint16_t"};
    Field<short> s16{this, "s16", "int16_t"};
    Field<unsigned int> u32{this, "u32", "uint32_t"};
    Field<int> s32{this, "s32", "int32_t"};
    Field<unsigned long> u64{this, "u64", "uint64_t"};
    Field<long> s64{this, "s64", "int64_t"};
    Field<QByteArray> bytes{this, "bytes", "QByteArray"};
    Field<QList<QByteArray>> names{this, "names", "NameList"};
    Field<optional<QByteArray>> note{this, "note", "QByteArray"};
    Field<Leaf_v1> leaf{this, "leaf", "Leaf"};
    Field<optional<QList<Branch_v1>>> branches{this, "branches", "BranchList"};
    Field<Uuid> id{this, "id", "Uuid"};
};

class Sample_v2 : public Sample_v1 {
public:
    Sample_v2() { SerializedDataInternalVersion<Sample_v2>::markInitialized(internalVersion()); }
    quint32 internalVersion() const override {
        return SerializedDataInternalVersion<Sample_v2>::derivedVersion(
            Sample_v1::internalVersion());
    }
    bool isInternalInitialized() const override {
        return SerializedDataInternalVersion<Sample_v2>::initialized;
    }
    SerializedDataItemDef<long, Sample_v2> extra{this, "extra", "int64_t"};
};

inline Sample_v2 filledSample() {
    Sample_v2 s;
    s.flag = true;
    s.u8 = 0xFF;
    s.s8 = -128;
    s.u16 = 0xFFFF;
    s.s16 = -32768;
    s.u32 = 0xFFFFFFFFu;
    s.s32 = -2147483647 - 1;
    s.u64 = 0xFFFFFFFFFFFFFFFFul;
    s.s64 = -9223372036854775807l - 1;
    s.bytes = QByteArray("\x00\"\\\xFF/\x7F\n", 7);
    s.names = QList<QByteArray>{QByteArray("a"), QByteArray(), QByteArray("count")};
    s.note = QByteArray("present");
    s.leaf->n = 42;
    Branch_v1 branch;
    branch.name = "b0";
    for (int i = 0; i < 3; ++i) {
        Leaf_v1 leaf;
        leaf.n = i + 1;
        branch.leaves->append(leaf);
    }
    s.branches = QList<Branch_v1>{branch, Branch_v1()};
    s.id = Uuid(Q_UINT64_C(0x11d29876e3b0c442), Q_UINT64_C(0xfc1c149afbf4c899));
    s.extra = 77;
    return s;
}

inline QByteArray write(Messenger::DataSerializer::Type type,
                        const std::function<bool(Messenger::DataSerializer*)>& body) {
    std::unique_ptr<Messenger::DataSerializer> writer(Messenger::DataSerializer::create(type));
    if (!writer || !writer->initialize() || !body(writer.get())) {
        return QByteArray();
    }
    return QByteArray(reinterpret_cast<const char*>(writer->data()), int(writer->size()));
}

template <class R>
QByteArray encode(Messenger::DataSerializer::Type type, const R& record,
                  const char* name = nullptr) {
    return write(type, [&](Messenger::DataSerializer* s) { return record.serialize(s, name); });
}

// The result of the read; error is the reader's isError() afterwards.
inline bool read(Messenger::DataSerializer::Type type, const QByteArray& bytes,
                 const std::function<bool(Messenger::DataDeserializer*)>& body,
                 bool* error = nullptr) {
    std::unique_ptr<Messenger::DataDeserializer> reader(Messenger::DataDeserializer::create(type));
    if (!reader) {
        return false;
    }
    const bool initialized =
        reader->initialize(reinterpret_cast<const unsigned char*>(bytes.constData()),
                           static_cast<unsigned long>(bytes.size()));
    const bool ok = initialized && body(reader.get());
    if (error) {
        *error = reader->isError();
    }
    return ok;
}

template <class R>
bool decode(Messenger::DataSerializer::Type type, const QByteArray& bytes, R* record,
            bool* error = nullptr, const char* name = nullptr) {
    return read(
        type, bytes, [&](Messenger::DataDeserializer* d) { return record->deserialize(d, name); },
        error);
}

}  // namespace testrecords
