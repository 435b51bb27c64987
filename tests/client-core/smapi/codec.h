/*
 * Turns records into bytes and back through the serializer that a format type selects. encode and
 * decode wrap the record's own methods in a callback for write and read, which create and
 * initialize the serializer and run the callback only when both steps worked.
 */
#pragma once

// Writing and reading through the serializer factories, for the service API tests.

#include <QByteArray>
#include <functional>
#include <memory>

#include "serialization/datadeserializer.h"
#include "serialization/dataserializer.h"

namespace codec {

inline QByteArray write(Messenger::DataSerializer::Type type,
                        const std::function<bool(Messenger::DataSerializer*)>& body) {
    std::unique_ptr<Messenger::DataSerializer> writer(Messenger::DataSerializer::create(type));
    // An empty result stands for a missing writer, a failed start or a body that returned false.
    if (!writer || !writer->initialize() || !body(writer.get())) {
        return QByteArray();
    }
    // The bytes are copied here, as the writer is destroyed on return.
    return QByteArray(reinterpret_cast<const char*>(writer->data()), int(writer->size()));
}

inline bool read(Messenger::DataSerializer::Type type, const QByteArray& bytes,
                 const std::function<bool(Messenger::DataDeserializer*)>& body) {
    std::unique_ptr<Messenger::DataDeserializer> reader(Messenger::DataDeserializer::create(type));
    return reader &&
           reader->initialize(reinterpret_cast<const unsigned char*>(bytes.constData()),
                              static_cast<unsigned long>(bytes.size())) &&
           body(reader.get());
}

template <class R>
QByteArray encode(Messenger::DataSerializer::Type type, const R& record) {
    return write(type, [&](Messenger::DataSerializer* s) { return record.serialize(s, nullptr); });
}

template <class R>
bool decode(Messenger::DataSerializer::Type type, const QByteArray& bytes, R* record) {
    return read(type, bytes,
                [&](Messenger::DataDeserializer* d) { return record->deserialize(d, nullptr); });
}

}  // namespace codec

// A source that includes this header must not declare this type again.
Q_DECLARE_METATYPE(Messenger::DataSerializer::Type)
