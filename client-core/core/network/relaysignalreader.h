#pragma once

#include <QByteArray>
#include <QHostAddress>

class CallContextCrypto;

// Cuts the enciphered stream of a relay signal channel into frames [qint16 type][qint16 length]
// [payload and padding]. Whole blocks are deciphered as they arrive and the rest of a block is
// kept; a frame cut across reads waits until all its bytes are there.
class RelaySignalReader {
public:
    // False when the cipher fails; nothing is kept then.
    bool append(CallContextCrypto& crypto, const QByteArray& bytes);
    // The next whole frame; false until its bytes have all arrived. The payload is the length
    // field's count of bytes, padding included.
    bool next(qint16* type, QByteArray* payload);
    // Forgets everything: a new connection starts a new chain.
    void clear();
    // Bytes kept, enciphered and deciphered.
    int buffered() const { return enciphered_.size() + plain_.size() - position_; }

private:
    QByteArray enciphered_;
    QByteArray plain_;
    int position_ = 0;
};

// Readers of the payloads the relay sends on a one-to-one call's channel, in the channel's
// QDataStream forms. Each is false when the payload does not hold all its fields.
namespace relaysignal {

struct LoginResult {
    qint64 result = -1;
    // Only when result is 0.
    quint16 udpPort = 0;
    quint64 udpKey = 0;
    quint64 reconnectLoginKey = 0;
};
bool readLoginResult(const QByteArray& payload, LoginResult* out);

struct ForceTcpResult {
    qint64 result = -1;
    quint16 port = 0;
    quint64 key = 0;
};
bool readForceTcpResult(const QByteArray& payload, ForceTcpResult* out);

struct StopRinging {
    quint64 callId = 0;
    quint64 reason = 0;
};
bool readStopRinging(const QByteArray& payload, StopRinging* out);

// The peer's certificate (PEM).
bool readReadyForCall(const QByteArray& payload, QByteArray* certificate);

// DirectCallHosts from the relay, OwnHosts to it: two addresses and a port.
struct Hosts {
    QHostAddress first;
    QHostAddress second;
    quint16 port = 0;
};
bool readHosts(const QByteArray& payload, Hosts* out);
QByteArray writeHosts(const Hosts& hosts);

}  // namespace relaysignal
