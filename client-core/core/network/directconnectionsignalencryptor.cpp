/*
 * Zero-pads each payload to whole blocks and enciphers it in place through the base class's
 * running CBC cipher.
 */
#include "directconnectionsignalencryptor.h"

DirectConnectionSignalEncryptor::DirectConnectionSignalEncryptor()
    : DirectConnectionCipher(Mode::Cbc, true) {}

bool DirectConnectionSignalEncryptor::setup(const QByteArray& key, const QByteArray& iv) {
    return initialize(key, iv, true);
}

QByteArray DirectConnectionSignalEncryptor::encryptPacket(const QByteArray& payload) {
    const int blockSize = getBlockSize();
    if (payload.isEmpty() || !isReady() || blockSize <= 0) {
        return QByteArray();
    }
    // Rounds up: with 16-byte blocks, 20 bytes become 35 / 16 * 16 = 32, while 16 stay 16 and gain
    // no padding.
    const int padded = (payload.size() + blockSize - 1) / blockSize * blockSize;
    QByteArray buffer = payload;
    buffer.append(QByteArray(padded - payload.size(), '\0'));
    auto* data = reinterpret_cast<unsigned char*>(buffer.data());
    if (!update(data, buffer.size(), data)) {
        return QByteArray();
    }
    return buffer;
}
