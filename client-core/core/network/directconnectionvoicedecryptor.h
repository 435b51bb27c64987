#pragma once

#include "directconnectionvoicecipher.h"

// Deciphers the voice packets of a call; owned by the call's voice player.
class DirectConnectionVoiceDecryptor : public DirectConnectionVoiceCipher {
public:
    DirectConnectionVoiceDecryptor() : DirectConnectionVoiceCipher(false) {}

    QByteArray decryptPacket(const QByteArray& data, uint packetNumber) {
        return transform(data, packetNumber);
    }
};
