/*
 * Builds a frame in memory: the header goes in first with a provisional length, which data()
 * corrects once the payload is written.
 */
#include "commandstream.h"

CommandStream::CommandStream(quint16 command, quint16 lengthHint)
    : stream_(&buffer_, QIODevice::WriteOnly), lengthHint_(lengthHint) {
    // Set before the first write, since the version decides how later fields are encoded.
    stream_.setVersion(QDataStream::Qt_5_4);
    if (lengthHint != 0) {
        buffer_.reserve(int(lengthHint) + kHeaderSize);
    }
    stream_ << command << lengthHint;
}

QByteArray CommandStream::data() {
    const int payload = payloadSize();
    if (payload > kMaxPayload) {
        return QByteArray();
    }
    if (quint16(payload) != lengthHint_) {
        const qint64 end = stream_.device()->pos();
        // Offset 2 is the length field, after the command id. Going back to the end afterwards
        // lets more fields be appended.
        stream_.device()->seek(2);
        stream_ << quint16(payload);
        stream_.device()->seek(end);
        lengthHint_ = quint16(payload);
    }
    return buffer_;
}

// Leaves the length field out, so data() need not have run first.
QPair<unsigned short, QByteArray> CommandStream::toPair() const {
    const unsigned short command =
        (quint16(quint8(buffer_.at(0))) << 8) | quint16(quint8(buffer_.at(1)));
    return qMakePair(command, buffer_.mid(kHeaderSize));
}
