#pragma once

#include "directconnectioncipher.h"

// Deciphers the signalling payloads of a one-to-one call in the order they were enciphered; set
// up once, its chain stays in step with the sender's.
class DirectConnectionSignalDecryptor : public DirectConnectionCipher {
public:
    DirectConnectionSignalDecryptor();

    // AES-256-CBC unless another cipher was chosen; padding off. False for a key that is not
    // the cipher's key length or an IV shorter than 16 bytes.
    bool setup(const QByteArray& key, const QByteArray& iv);
    // The plaintext with the sender's zero padding, as long as the input; empty for an empty
    // input, for one that is not whole blocks (the chain then stays where it was) and when the
    // cipher is not set up.
    QByteArray decryptPacket(const QByteArray& data);
};
