/*
 * Converts a stored push payload to and from its byte form. Reader and writer mirror each other
 * field by field, so a change to one needs the same change in the other.
 */
#include "core/api/messages/pushpayload.h"

#include <QDataStream>

#include "core/utils/boundedstream.h"

namespace CoreApi {
namespace ApiV2 {
namespace {

bool readRaw(QDataStream& in, int length, QByteArray& out) {
    // The sign is tested first: cast to quint64, -1 would become a huge count. Both tests come
    // before the buffer is sized from input.
    if (length < 0 || !nuvaro::stream::checkCount(in, quint64(length), 1)) {
        return false;
    }
    out.resize(length);
    return in.readRawData(out.data(), length) == length;
}

}  // namespace

bool readPushPayload(const QByteArray& bytes, PushPayload& payload) {
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_4);
    qint8 leadingLength = 0;
    in >> leadingLength;
    if (in.status() != QDataStream::Ok || !readRaw(in, leadingLength, payload.leading)) {
        return false;
    }
    in >> payload.value >> payload.unused >> payload.flag;
    qint16 blockLength = 0;
    in >> blockLength;
    if (in.status() != QDataStream::Ok) {
        return false;
    }
    return readRaw(in, blockLength, payload.encryptedBlock) && in.status() == QDataStream::Ok;
}

QByteArray writePushPayload(const PushPayload& payload) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_4);
    // The reader takes this as a signed byte: 127 fits, while 128 would come back as -128 and be
    // refused.
    out << qint8(payload.leading.size());
    out.writeRawData(payload.leading.constData(), payload.leading.size());
    out << payload.value << payload.unused << payload.flag << qint16(payload.encryptedBlock.size());
    out.writeRawData(payload.encryptedBlock.constData(), payload.encryptedBlock.size());
    return bytes;
}

}  // namespace ApiV2
}  // namespace CoreApi
