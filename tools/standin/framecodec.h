#pragma once

// The command frame: u16 command id, u16 payload length, the payload; big-endian. A payload
// that does not fit one frame is refused here; sending it in parts is for a layer above.

#include <QByteArray>

namespace nuvaro {
namespace standin {

constexpr int kFrameHeaderBytes = 4;
constexpr int kMaxFramePayload = 0xFFFF;

struct Frame {
    quint16 command = 0;
    QByteArray payload;
};

// The whole frame; empty when the payload is longer than one frame can carry.
QByteArray encodeFrame(quint16 command, const QByteArray& payload);

// Cuts a byte stream into frames, whatever pieces the bytes arrive in.
class FrameReader {
public:
    void append(const QByteArray& bytes);
    // Takes the next complete frame, in arrival order; false when none is complete yet.
    bool next(Frame* frame);
    void reset();
    int buffered() const { return buffer_.size() - pos_; }

private:
    QByteArray buffer_;
    int pos_ = 0;
};

}  // namespace standin
}  // namespace nuvaro
