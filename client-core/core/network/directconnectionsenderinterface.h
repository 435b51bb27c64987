#pragma once

#include <QByteArray>

// Where a call's voice encoder sends: the one-to-one call context or the group call connection.
// Called on the audio thread.
class DirectConnectionSenderInterface {
public:
    virtual ~DirectConnectionSenderInterface() = default;

    // One enciphered voice packet with its 32-bit packet number; false when it was not sent.
    virtual bool sendVoicePacket(QByteArray packet, uint packetNumber) = 0;
    // One signalling payload, to be delivered reliably; false when it was not accepted.
    virtual bool sendSignalPacket(QByteArray packet) = 0;
};
