#include "framecodec.h"

namespace nuvaro {
namespace standin {

QByteArray encodeFrame(quint16 command, const QByteArray& payload) {
    if (payload.size() > kMaxFramePayload) return {};
    QByteArray frame;
    frame.reserve(kFrameHeaderBytes + payload.size());
    frame.append(char(command >> 8)).append(char(command & 0xFF));
    frame.append(char(payload.size() >> 8)).append(char(payload.size() & 0xFF));
    frame.append(payload);
    return frame;
}

void FrameReader::append(const QByteArray& bytes) {
    // Drop what was consumed before growing, so the buffer holds at most one partial frame
    // beyond what just arrived.
    if (pos_ > 0) {
        buffer_.remove(0, pos_);
        pos_ = 0;
    }
    buffer_.append(bytes);
}

bool FrameReader::next(Frame* frame) {
    const int available = buffer_.size() - pos_;
    if (available < kFrameHeaderBytes) return false;
    const auto byteAt = [this](int offset) { return quint8(buffer_.at(pos_ + offset)); };
    const quint16 command = quint16((byteAt(0) << 8) | byteAt(1));
    const int length = (byteAt(2) << 8) | byteAt(3);
    if (available - kFrameHeaderBytes < length) return false;
    frame->command = command;
    frame->payload = buffer_.mid(pos_ + kFrameHeaderBytes, length);
    pos_ += kFrameHeaderBytes + length;
    return true;
}

void FrameReader::reset() {
    buffer_.clear();
    pos_ = 0;
}

}  // namespace standin
}  // namespace nuvaro
