#include "qdatastreamserializer.h"

#include <QIODevice>

namespace Messenger {

QDataStreamSerializer::QDataStreamSerializer()
    : DataSerializer(QDataStream), stream_(&output_, QIODevice::WriteOnly) {
    stream_.setVersion(::QDataStream::Qt_4_0);
}

QDataStreamSerializer::~QDataStreamSerializer() = default;

bool QDataStreamSerializer::initialize() {
    return stream_.device()->seek(0);
}

bool QDataStreamSerializer::isError() const {
    return !ok();
}

unsigned long QDataStreamSerializer::size() const {
    return static_cast<unsigned long>(output_.size());
}

const unsigned char* QDataStreamSerializer::data() const {
    return reinterpret_cast<const unsigned char*>(output_.constData());
}

bool QDataStreamSerializer::ok() const {
    return stream_.status() == ::QDataStream::Ok;
}

bool QDataStreamSerializer::writeMarker(quint8 marker) {
    stream_ << marker;
    return ok();
}

bool QDataStreamSerializer::serializeNull(const char*) {
    return writeMarker(0x1E);
}

bool QDataStreamSerializer::serializeNotNullMarker() {
    return writeMarker(0x1C);
}

bool QDataStreamSerializer::beginGroup(const char*) {
    return writeMarker(0x7B);
}

bool QDataStreamSerializer::endGroup() {
    return writeMarker(0x7D);
}

bool QDataStreamSerializer::serialize(const char*, bool value) {
    stream_ << value;
    return ok();
}

bool QDataStreamSerializer::serialize(const char*, unsigned char value) {
    stream_ << static_cast<quint8>(value);
    return ok();
}

bool QDataStreamSerializer::serialize(const char*, signed char value) {
    stream_ << static_cast<qint8>(value);
    return ok();
}

bool QDataStreamSerializer::serialize(const char*, unsigned short value) {
    stream_ << static_cast<quint16>(value);
    return ok();
}

bool QDataStreamSerializer::serialize(const char*, short value) {
    stream_ << static_cast<qint16>(value);
    return ok();
}

bool QDataStreamSerializer::serialize(const char*, unsigned int value) {
    stream_ << static_cast<quint32>(value);
    return ok();
}

bool QDataStreamSerializer::serialize(const char*, int value) {
    stream_ << static_cast<qint32>(value);
    return ok();
}

bool QDataStreamSerializer::serialize(const char*, unsigned long value) {
    stream_ << static_cast<quint64>(value);
    return ok();
}

bool QDataStreamSerializer::serialize(const char*, long value) {
    stream_ << static_cast<qint64>(value);
    return ok();
}

bool QDataStreamSerializer::serialize(const char*, const QByteArray& value) {
    stream_ << value;
    return ok();
}

bool QDataStreamSerializer::serialize(const char*, const unsigned char* data, int length) {
    if (length < 0 || (!data && length > 0)) {
        return false;
    }
    stream_.writeBytes(reinterpret_cast<const char*>(data), static_cast<uint>(length));
    return ok();
}

}  // namespace Messenger
