#pragma once

#include "directconnectioncipher.h"

// Enciphers the signalling payloads of a one-to-one call: CBC whose chain runs on from packet
// to packet, so packets must be deciphered in the order they were enciphered.
class DirectConnectionSignalEncryptor : public DirectConnectionCipher {
public:
    DirectConnectionSignalEncryptor();

    // AES-256-CBC unless another cipher was chosen; padding off. False for a key that is not
    // the cipher's key length or an IV shorter than 16 bytes.
    bool setup(const QByteArray& key, const QByteArray& iv);
    // The payload zero-padded to whole blocks and enciphered; empty for an empty payload, which
    // leaves the chain where it was, and when the cipher is not set up.
    QByteArray encryptPacket(const QByteArray& payload);
};
