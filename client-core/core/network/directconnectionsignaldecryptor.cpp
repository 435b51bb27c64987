/*
 * Deciphers whole-block CBC payloads through the base class's running cipher, returning an empty
 * array on failure.
 */
#include "directconnectionsignaldecryptor.h"

DirectConnectionSignalDecryptor::DirectConnectionSignalDecryptor()
    : DirectConnectionCipher(Mode::Cbc, false) {}

bool DirectConnectionSignalDecryptor::setup(const QByteArray& key, const QByteArray& iv) {
    return initialize(key, iv, false);
}

QByteArray DirectConnectionSignalDecryptor::decryptPacket(const QByteArray& data) {
    const int blockSize = getBlockSize();
    // Refused before update(), so the chain does not move: with 16-byte blocks, 32 bytes pass and
    // 20 do not.
    if (data.isEmpty() || !isReady() || blockSize <= 0 || data.size() % blockSize != 0) {
        return QByteArray();
    }
    QByteArray buffer(data.size(), Qt::Uninitialized);
    if (!update(reinterpret_cast<const unsigned char*>(data.constData()), data.size(),
                reinterpret_cast<unsigned char*>(buffer.data()))) {
        return QByteArray();
    }
    return buffer;
}
