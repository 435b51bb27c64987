#include "qdatastreamdeserializer.h"

#include <climits>

namespace Messenger {

QDataStreamDeserializer::QDataStreamDeserializer()
    : DataDeserializer(DataSerializer::QDataStream), stream_(&buffer_) {
    stream_.setVersion(::QDataStream::Qt_4_0);
}

QDataStreamDeserializer::~QDataStreamDeserializer() = default;

bool QDataStreamDeserializer::initialize(const unsigned char* data, unsigned long length) {
    if (!data || length == 0 || length > static_cast<unsigned long>(INT_MAX)) {
        return false;
    }
    buffer_.close();
    buffer_.setData(reinterpret_cast<const char*>(data), static_cast<int>(length));
    return buffer_.open(QIODevice::ReadOnly);
}

bool QDataStreamDeserializer::isError() const {
    return !ok();
}

bool QDataStreamDeserializer::ok() const {
    return stream_.status() == ::QDataStream::Ok;
}

// Without an input every read is a read past the end (and QIODevice stays quiet).
bool QDataStreamDeserializer::readable() {
    if (!buffer_.isOpen()) {
        stream_.setStatus(::QDataStream::ReadPastEnd);
        return false;
    }
    return true;
}

template <typename Wire, typename Value>
bool QDataStreamDeserializer::read(Value* value) {
    if (!readable()) {
        return false;
    }
    Wire wire;
    stream_ >> wire;
    *value = static_cast<Value>(wire);
    return ok();
}

bool QDataStreamDeserializer::readMarker(quint8* marker) {
    *marker = 0;
    return read<quint8>(marker);
}

bool QDataStreamDeserializer::beginGroup(const char*) {
    quint8 marker;
    return readMarker(&marker) && marker == 0x7B;
}

bool QDataStreamDeserializer::endGroup() {
    quint8 marker;
    return readMarker(&marker) && marker == 0x7D;
}

bool QDataStreamDeserializer::deserializeNull(const char*, bool* isNull) {
    quint8 marker;
    if (!readMarker(&marker)) {
        return false;
    }
    if (marker == 0x1E) {
        *isNull = true;
        return true;
    }
    if (marker == 0x1C) {
        *isNull = false;
        return true;
    }
    return false;
}

bool QDataStreamDeserializer::deserialize(const char*, bool* value) {
    return read<bool>(value);
}

bool QDataStreamDeserializer::deserialize(const char*, unsigned char* value) {
    return read<quint8>(value);
}

bool QDataStreamDeserializer::deserialize(const char*, signed char* value) {
    return read<qint8>(value);
}

bool QDataStreamDeserializer::deserialize(const char*, unsigned short* value) {
    return read<quint16>(value);
}

bool QDataStreamDeserializer::deserialize(const char*, short* value) {
    return read<qint16>(value);
}

bool QDataStreamDeserializer::deserialize(const char*, unsigned int* value) {
    return read<quint32>(value);
}

bool QDataStreamDeserializer::deserialize(const char*, int* value) {
    return read<qint32>(value);
}

bool QDataStreamDeserializer::deserialize(const char*, unsigned long* value) {
    return read<quint64>(value);
}

bool QDataStreamDeserializer::deserialize(const char*, long* value) {
    return read<qint64>(value);
}

// Qt reads a byte array in steps of at most 1 MiB, so a huge length prefix cannot make it
// allocate more than the input holds.
bool QDataStreamDeserializer::deserialize(const char*, QByteArray* value) {
    return read<QByteArray>(value);
}

}  // namespace Messenger
