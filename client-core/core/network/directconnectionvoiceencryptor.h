#pragma once

#include "directconnectionvoicecipher.h"

// Enciphers the voice packets of a call; owned by the call's voice encoder.
class DirectConnectionVoiceEncryptor : public DirectConnectionVoiceCipher {
public:
    DirectConnectionVoiceEncryptor() : DirectConnectionVoiceCipher(true) {}

    QByteArray encryptPacket(const QByteArray& packet, uint packetNumber) {
        return transform(packet, packetNumber);
    }
};
