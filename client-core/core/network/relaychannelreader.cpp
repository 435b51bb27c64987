#include "relaychannelreader.h"

#include <QLoggingCategory>

#include "callcontextcrypto.h"

namespace {

Q_LOGGING_CATEGORY(lcRelayChannelReader, "c.calls.nt")

constexpr int kHeaderSize = 4;

quint16 u16At(const QByteArray& bytes, int at) {
    return quint16((quint8(bytes.at(at)) << 8) | quint8(bytes.at(at + 1)));
}

}  // namespace

QList<RelayChannelReader::Frame> RelayChannelReader::take(const QByteArray& chunk,
                                                          CallContextCrypto& crypto) {
    QList<Frame> frames;
    if (ciphertext_.isEmpty() && chunk.size() >= kHeaderSize &&
        chunk.startsWith(QByteArray(4, '\0'))) {
        qCDebug(lcRelayChannelReader)
            << "dropped a read starting with four zero bytes" << chunk.size();
        return frames;
    }
    ciphertext_ += chunk;
    const int block = crypto.blockSize() > 0 ? crypto.blockSize() : 16;
    const int whole = ciphertext_.size() / block * block;
    if (whole > 0) {
        QByteArray plain;
        if (!crypto.decrypt(ciphertext_.left(whole), plain)) {
            // The chain is lost either way; what was held back goes with the chunk.
            ciphertext_.clear();
            return frames;
        }
        ciphertext_.remove(0, whole);
        plaintext_ += plain;
    }
    int at = 0;
    while (plaintext_.size() - at >= kHeaderSize) {
        const int length = u16At(plaintext_, at + 2);
        if (plaintext_.size() - at - kHeaderSize < length) {
            break;
        }
        Frame frame;
        frame.type = qint16(u16At(plaintext_, at));
        frame.payload = plaintext_.mid(at + kHeaderSize, length);
        frames.append(frame);
        at += kHeaderSize + length;
    }
    plaintext_.remove(0, at);
    return frames;
}

void RelayChannelReader::clear() {
    ciphertext_.clear();
    plaintext_.clear();
}
