#pragma once

// The stand-in's writer of payloads in QDataStream form (Qt 5.4 unless told otherwise).

#include <QByteArray>
#include <QDataStream>

namespace nuvaro {
namespace standin {

class PayloadWriter {
public:
    explicit PayloadWriter(QDataStream::Version version = QDataStream::Qt_5_4)
        : stream_(&bytes_, QIODevice::WriteOnly) {
        stream_.setVersion(version);
    }
    PayloadWriter(const PayloadWriter&) = delete;
    PayloadWriter& operator=(const PayloadWriter&) = delete;

    template <typename T>
    PayloadWriter& operator<<(const T& value) {
        stream_ << value;
        return *this;
    }
    QDataStream& stream() { return stream_; }
    QDataStream& raw(char byte) {
        stream_.writeRawData(&byte, 1);
        return stream_;
    }
    QByteArray bytes() const { return bytes_; }

private:
    QByteArray bytes_;
    QDataStream stream_;
};

}  // namespace standin
}  // namespace nuvaro
