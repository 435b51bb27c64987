#pragma once

#include "directconnectioncipher.h"

// The voice packet transform of calls, the same in both directions: AES-256 in OFB mode from
// the IV whose bytes 0 to 3 are XORed with the packet number (little-endian). Every packet
// starts its keystream afresh, so packets may be lost, repeated or reordered.
class DirectConnectionVoiceCipher : public DirectConnectionCipher {
public:
    // AES-256-ECB (one raw block per keystream block) unless another cipher was chosen; the IV
    // is kept. False for a key that is not the cipher's key length or an IV shorter than one
    // block (16 bytes at least).
    bool setup(const QByteArray& key, const QByteArray& iv);

protected:
    explicit DirectConnectionVoiceCipher(bool encrypt);
    // Output of the input's length; empty for an empty input or a cipher not set up. A wrong
    // packet number gives other bytes, never an error.
    QByteArray transform(const QByteArray& input, uint packetNumber);

private:
    QByteArray iv_;
};
