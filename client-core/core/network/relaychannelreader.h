#pragma once

#include <QByteArray>
#include <QList>

class CallContextCrypto;

// Cuts what a group relay writes on its TCP channel into frames: the bytes are deciphered as whole
// blocks arrive and frames [qint16 type][qint16 length][payload] are taken once they are whole, so
// a block or frame cut across two reads waits for the rest. Nothing is read beyond the bytes given.
class RelayChannelReader {
public:
    struct Frame {
        qint16 type = 0;
        // Padding included: the relay pads every frame to whole blocks.
        QByteArray payload;
    };

    // One chunk as read from the socket. A chunk that starts at a block boundary with four zero
    // bytes is not the relay's enciphered stream and is dropped whole, as is a chunk that does
    // not decipher. The frames it completes come back in order.
    QList<Frame> take(const QByteArray& chunk, CallContextCrypto& crypto);

    // Bytes held back: enciphered ones short of a block and deciphered ones short of a frame.
    int buffered() const { return int(ciphertext_.size() + plaintext_.size()); }
    void clear();

private:
    QByteArray ciphertext_;
    QByteArray plaintext_;
};
