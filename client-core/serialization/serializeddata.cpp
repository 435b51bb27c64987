#include "serializeddata.h"

#include <QMutexLocker>

#include "qdatastreamdeserializer.h"

namespace Messenger {

_SerializedData::~_SerializedData() = default;

namespace detail {

void SerializedDataFields::add(const SerializedDataInfo& info) {
    QMutexLocker locker(&mutex_);
    for (const SerializedDataInfo& known : fields_) {
        if (known.offset == info.offset) {
            return;
        }
    }
    fields_.append(info);
    QByteArray key(info.type);
    key += ' ';
    key += info.name;
    index_.insert(key, fields_.size() - 1);
}

QList<SerializedDataInfo> SerializedDataFields::fields() const {
    QMutexLocker locker(&mutex_);
    return fields_;
}

QHash<QByteArray, int> SerializedDataFields::index() const {
    QMutexLocker locker(&mutex_);
    return index_;
}

bool SerializedDataFields::find(const QByteArray& key, SerializedDataInfo* info) const {
    QMutexLocker locker(&mutex_);
    const auto it = index_.constFind(key);
    if (it == index_.constEnd()) {
        return false;
    }
    *info = fields_.at(it.value());
    return true;
}

namespace {
const char* fieldAddress(const _SerializedData& record, qint64 offset) {
    return reinterpret_cast<const char*>(&record) + offset;
}
}  // namespace

bool serializeRecord(const _SerializedData& record, const SerializedDataFields& family,
                     DataSerializer* serializer, const char* name) {
    if (!serializer->beginGroup(name)) {
        return false;
    }
    const quint32 version = record.internalVersion();
    serializer->serialize("__data_version__", static_cast<unsigned int>(version));
    // Versions never decrease along the table: the fields newer than this record end it.
    for (const SerializedDataInfo& field : family.fields()) {
        if (field.version > version) {
            break;
        }
        if (!field.writer(serializer, field.name, fieldAddress(record, field.offset))) {
            return false;
        }
    }
    return serializer->endGroup();
}

bool deserializeRecord(_SerializedData& record, const SerializedDataFields& family,
                       DataDeserializer* deserializer, const char* name) {
    if (!deserializer->beginGroup(name)) {
        return false;
    }
    unsigned int stored = 0;
    if (!deserializer->deserialize("__data_version__", &stored)) {
        return false;
    }
    const quint32 own = record.internalVersion();
    for (const SerializedDataInfo& field : family.fields()) {
        // Fields of a newer class than this record's are not part of this object; newer data
        // keeps them for the encoding to pass over.
        if (field.version > own) {
            break;
        }
        if (field.version > stored) {
            continue;
        }
        void* value = const_cast<char*>(fieldAddress(record, field.offset));
        if (!field.reader(deserializer, field.name, value)) {
            return false;
        }
    }
    return deserializer->endGroup();
}

const void* recordMemberValue(const _SerializedData& record, const SerializedDataFields& family,
                              const QByteArray& key) {
    SerializedDataInfo info;
    if (!family.find(key, &info) || info.version > record.internalVersion()) {
        return nullptr;
    }
    return fieldAddress(record, info.offset);
}

void readEmbedded(QDataStream& stream, const std::function<bool(DataDeserializer*)>& read) {
    QByteArray bytes;
    stream >> bytes;
    QDataStreamDeserializer reader;
    reader.initialize(reinterpret_cast<const unsigned char*>(bytes.constData()),
                      static_cast<unsigned long>(bytes.size()));
    read(&reader);
}

}  // namespace detail
}  // namespace Messenger
