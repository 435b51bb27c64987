#include "directconnectionvoicecipher.h"

#include <algorithm>

namespace {

// AES's block; a chosen cipher with a larger block is refused by setup.
constexpr int kMaxBlockSize = 32;

}  // namespace

DirectConnectionVoiceCipher::DirectConnectionVoiceCipher(bool encrypt)
    : DirectConnectionCipher(Mode::Ecb, encrypt) {}

bool DirectConnectionVoiceCipher::setup(const QByteArray& key, const QByteArray& iv) {
    // The keystream is made by enciphering in both directions.
    if (!initialize(key, iv, true) || getBlockSize() > kMaxBlockSize) {
        iv_.clear();
        return false;
    }
    iv_ = iv;
    return true;
}

QByteArray DirectConnectionVoiceCipher::transform(const QByteArray& input, uint packetNumber) {
    const int blockSize = getBlockSize();
    if (input.isEmpty() || !isReady() || blockSize <= 0 || iv_.size() < blockSize) {
        return QByteArray();
    }
    unsigned char block[kMaxBlockSize];
    std::copy_n(reinterpret_cast<const unsigned char*>(iv_.constData()), blockSize, block);
    for (int i = 0; i < 4 && i < blockSize; ++i) {
        block[i] ^= static_cast<unsigned char>(packetNumber >> (8 * i));
    }
    QByteArray output(input.size(), Qt::Uninitialized);
    const char* in = input.constData();
    char* out = output.data();
    for (int offset = 0; offset < input.size(); offset += blockSize) {
        // The next keystream block is the previous one enciphered.
        if (!update(block, blockSize, block)) {
            return QByteArray();
        }
        const int count = std::min(blockSize, input.size() - offset);
        for (int i = 0; i < count; ++i) {
            out[offset + i] = char(in[offset + i] ^ char(block[i]));
        }
    }
    return output;
}
