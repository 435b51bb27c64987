#pragma once

#include <QByteArray>
#include <QDataStream>
#include <QPair>

// Writes one front-end frame: a u16 command id, a u16 payload length, then the payload fields in
// QDataStream version 16 form, big-endian. Used like the QDataStream it holds.
class CommandStream {
public:
    // The most payload one frame can announce in its 16-bit length.
    static constexpr int kMaxPayload = 0xFFFF;

    CommandStream(quint16 command, quint16 lengthHint);
    CommandStream(const CommandStream&) = delete;
    CommandStream& operator=(const CommandStream&) = delete;

    template <typename T>
    CommandStream& operator<<(const T& value) {
        stream_ << value;
        return *this;
    }
    QDataStream& stream() { return stream_; }

    // The whole frame, its length field patched to the payload written. Empty when the payload
    // does not fit in one frame: a wrapped length would desynchronise the stream.
    QByteArray data();
    // The command id and the payload, as the certificate login carries whole commands.
    QPair<unsigned short, QByteArray> toPair() const;

    int payloadSize() const { return buffer_.size() - kHeaderSize; }

private:
    static constexpr int kHeaderSize = 4;

    // The buffer comes first: the stream writes into it from its construction on.
    QByteArray buffer_;
    QDataStream stream_;
    quint16 lengthHint_;
};
