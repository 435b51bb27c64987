#pragma once

#include <QByteArray>
#include <QDataStream>
#include <QHash>
#include <QList>
#include <QMutex>
#include <atomic>
#include <experimental/optional>
#include <functional>
#include <type_traits>

#include "serialization/datadeserializer.h"
#include "serialization/dataserializer.h"

namespace Messenger {

// Polymorphic root of every serialized record.
class _SerializedData {
public:
    virtual ~_SerializedData();
    // The address of the field whose key is its type name, one blank and its name; null when
    // this record has no such field.
    virtual const void* memberValue(const QByteArray& key) const = 0;
    virtual void* memberValue(const QByteArray& key) = 0;
    virtual quint32 internalVersion() const = 0;
    virtual bool isInternalInitialized() const = 0;
};

// One entry of a record family's field table.
struct SerializedDataInfo {
    const char* name;
    const char* type;
    // From the record's _SerializedData part to the field's value.
    qint64 offset;
    // The version of the class that declares the field.
    quint32 version;
    bool (*writer)(DataSerializer* serializer, const char* name, const void* value);
    bool (*reader)(DataDeserializer* deserializer, const char* name, void* value);
};

// Per record class: whether its fields are registered, and its version once they are.
template <class C>
struct SerializedDataInternalVersion {
    static inline std::atomic<bool> initialized{false};
    static inline std::atomic<int> version{1};

    // Called at the end of C's constructor, after its last field registered itself.
    static void markInitialized(quint32 classVersion) {
        version.store(static_cast<int>(classVersion));
        initialized.store(true, std::memory_order_release);
    }
    // The version of a class derived from a class of version baseVersion, correct even before
    // its first construction.
    static quint32 derivedVersion(quint32 baseVersion) {
        const int own = version.load();
        return own != 1 ? static_cast<quint32>(own) : baseVersion + 1;
    }
};

namespace detail {

// The field table of one record family, built by the first objects of its classes. Threads
// that construct first objects at the same time register each field once (a field is known
// by its offset), and readers take an implicitly shared copy, so a table that is still
// growing is never read while it changes.
class SerializedDataFields {
public:
    void add(const SerializedDataInfo& info);
    QList<SerializedDataInfo> fields() const;
    QHash<QByteArray, int> index() const;
    // Fills info when the family knows the key.
    bool find(const QByteArray& key, SerializedDataInfo* info) const;

private:
    mutable QMutex mutex_;
    QList<SerializedDataInfo> fields_;
    QHash<QByteArray, int> index_;
};

bool serializeRecord(const _SerializedData& record, const SerializedDataFields& family,
                     DataSerializer* serializer, const char* name);
bool deserializeRecord(_SerializedData& record, const SerializedDataFields& family,
                       DataDeserializer* deserializer, const char* name);
const void* recordMemberValue(const _SerializedData& record, const SerializedDataFields& family,
                              const QByteArray& key);

}  // namespace detail

// Base of a record family; T is the family's first class (the _v1 class), and every later
// version derives from the one before it and shares T's field table.
template <class T>
class SerializedData : public _SerializedData {
public:
    using SerializedDataFamily = T;

    // Writes "__data_version__" and then the fields up to this record's version, as one group.
    bool serialize(DataSerializer* serializer, const char* name) const {
        return detail::serializeRecord(*this, family(), serializer, name);
    }
    // Reads the fields up to the stored version that this record's class has; the others keep
    // their values, as do the fields after a failure.
    bool deserialize(DataDeserializer* deserializer, const char* name) {
        return detail::deserializeRecord(*this, family(), deserializer, name);
    }

    const void* memberValue(const QByteArray& key) const override {
        return detail::recordMemberValue(*this, family(), key);
    }
    void* memberValue(const QByteArray& key) override {
        return const_cast<void*>(detail::recordMemberValue(*this, family(), key));
    }
    quint32 internalVersion() const override { return 1; }

    // Copies of the family's field table, in registration order, and of its key index.
    static QList<SerializedDataInfo> __fields__() { return family().fields(); }
    static QHash<QByteArray, int> __index__() { return family().index(); }

    // Process-wide and never freed.
    static detail::SerializedDataFields& family() {
        static detail::SerializedDataFields* fields = new detail::SerializedDataFields;
        return *fields;
    }
};

template <class X>
bool serialize_wrapper(DataSerializer* serializer, const char* name, const X& value);
template <class X>
bool deserialize_wrapper(DataDeserializer* deserializer, const char* name, X* value);
template <class X>
bool serialize_wrapper(DataSerializer* serializer, const char* name, const QList<X>& list);
template <class X>
bool deserialize_wrapper(DataDeserializer* deserializer, const char* name, QList<X>* list);
template <class X>
bool serialize_wrapper(DataSerializer* serializer, const char* name,
                       const std::experimental::optional<X>& value);
template <class X>
bool deserialize_wrapper(DataDeserializer* deserializer, const char* name,
                         std::experimental::optional<X>* value);

// One field of a record: holds the value, and its constructor registers the field in the
// family's table the first time C is constructed. Declare fields in the order in which they
// are written and read.
template <class V, class C>
class SerializedDataItemDef {
public:
    SerializedDataItemDef(C* owner, const char* name, const char* typeName) : value() {
        if (SerializedDataInternalVersion<C>::initialized.load(std::memory_order_acquire)) {
            return;
        }
        const _SerializedData* record = owner;
        const SerializedDataInfo info{
            name,
            typeName,
            reinterpret_cast<const char*>(&value) - reinterpret_cast<const char*>(record),
            // While C's fields are constructed, this is C's own version.
            owner->internalVersion(),
            &writeValue,
            &readValue,
        };
        SerializedData<typename C::SerializedDataFamily>::family().add(info);
    }

    SerializedDataItemDef& operator=(const V& newValue) {
        value = newValue;
        return *this;
    }
    operator V&() { return value; }
    operator const V&() const { return value; }
    V& operator*() { return value; }
    const V& operator*() const { return value; }
    V* operator->() { return &value; }
    const V* operator->() const { return &value; }

    V value;

private:
    static bool writeValue(DataSerializer* serializer, const char* name, const void* v) {
        return serialize_wrapper(serializer, name, *static_cast<const V*>(v));
    }
    static bool readValue(DataDeserializer* deserializer, const char* name, void* v) {
        return deserialize_wrapper(deserializer, name, static_cast<V*>(v));
    }
};

// A plain value or a nested record.
template <class X>
bool serialize_wrapper(DataSerializer* serializer, const char* name, const X& value) {
    if constexpr (std::is_base_of<_SerializedData, X>::value) {
        return value.serialize(serializer, name);
    } else {
        return serializer->serialize(name, value);
    }
}

template <class X>
bool deserialize_wrapper(DataDeserializer* deserializer, const char* name, X* value) {
    if constexpr (std::is_base_of<_SerializedData, X>::value) {
        return value->deserialize(deserializer, name);
    } else {
        return deserializer->deserialize(name, value);
    }
}

// A list is a group holding "count" (16 bits) and the items under "0", "1", ...
template <class X>
bool serialize_wrapper(DataSerializer* serializer, const char* name, const QList<X>& list) {
    // The count has 16 bits: a longer list would silently lose items, so it is refused.
    if (list.size() > 0xFFFF) {
        return false;
    }
    if (!serializer->beginGroup(name) ||
        !serializer->serialize("count", static_cast<unsigned short>(list.size()))) {
        return false;
    }
    for (int i = 0; i < list.size(); ++i) {
        if (!serialize_wrapper(serializer, QByteArray::number(i).constData(), list.at(i))) {
            return false;
        }
    }
    return serializer->endGroup();
}

// Items read before a failure stay in the list.
template <class X>
bool deserialize_wrapper(DataDeserializer* deserializer, const char* name, QList<X>* list) {
    list->clear();
    unsigned short count = 0;
    if (!deserializer->beginGroup(name) || !deserializer->deserialize("count", &count)) {
        return false;
    }
    for (int i = 0; i < count; ++i) {
        X item{};
        if (!deserialize_wrapper(deserializer, QByteArray::number(i).constData(), &item)) {
            return false;
        }
        list->append(item);
    }
    return deserializer->endGroup();
}

template <class X>
bool serialize_wrapper(DataSerializer* serializer, const char* name,
                       const std::experimental::optional<X>& value) {
    if (!value) {
        return serializer->serializeNull(name);
    }
    serializer->serializeNotNullMarker();
    return serialize_wrapper(serializer, name, *value);
}

template <class X>
bool deserialize_wrapper(DataDeserializer* deserializer, const char* name,
                         std::experimental::optional<X>* value) {
    bool isNull = false;
    if (!deserializer->deserializeNull(name, &isNull)) {
        return false;
    }
    if (isNull) {
        *value = std::experimental::nullopt;
        return true;
    }
    deserializer->usePreviousValue();
    value->emplace();
    return deserialize_wrapper(deserializer, name, &**value);
}

namespace detail {

template <class T>
struct IsOptional : std::false_type {};
template <class X>
struct IsOptional<std::experimental::optional<X>> : std::true_type {};

template <class T>
constexpr bool isEmbeddable = std::is_base_of<_SerializedData, T>::value || IsOptional<T>::value;

// Reads one byte array from the frame and gives its bytes to read() through a binary reader.
void readEmbedded(QDataStream& stream, const std::function<bool(DataDeserializer*)>& read);

}  // namespace detail

// A record or an optional value carried inside a binary frame as one byte array in the binary
// encoding, with a null group name. Only the frame's own read shows in the stream's status: a
// value that fails to decode is left as far as it was read.
template <class T, typename std::enable_if<detail::isEmbeddable<T>, int>::type = 0>
QDataStream& operator>>(QDataStream& stream, T& value) {
    detail::readEmbedded(stream, [&value](DataDeserializer* deserializer) {
        return deserialize_wrapper(deserializer, nullptr, &value);
    });
    return stream;
}

}  // namespace Messenger
