#pragma once

// The byte forms of the call relay's TCP signal channel, written from the channel's layout: the
// clear 12-byte login, then frames [u16 type][u16 length][payload, zero padding] enciphered with
// AES-256-CBC, one chain per direction for the life of a connection. Also the relay's readers of
// the few payloads clients send it. No Qt networking here, so the readers can be fuzzed alone.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <memory>
#include <optional>

namespace nuvaro {
namespace standin {

namespace relayframe {
constexpr quint16 kLogin = 0x0801;
constexpr quint16 kForceTcp = 0x0802;
constexpr quint16 kEncapsulatedData = 0x0803;
constexpr quint16 kUdpKeyReceived = 0x0804;
constexpr quint16 kTcpKeyReceived = 0x0805;
constexpr quint16 kKeepAlive = 0x0815;
constexpr quint16 kStopRinging = 0x0913;
constexpr quint16 kReadyForCall = 0x4006;
constexpr quint16 kBye = 0x4011;
constexpr quint16 kReconnect = 0x4012;
constexpr quint16 kEstablished = 0x4013;
constexpr quint16 kOwnHosts = 0x4014;
constexpr quint16 kDirectCallHosts = 0x4015;
constexpr quint16 kLoginResult = 0x8801;
constexpr quint16 kForceTcpResult = 0x8802;
constexpr int kLoginSize = 12;
constexpr int kBlock = 16;
}  // namespace relayframe

// One direction of the channel's cipher: a CBC chain that every call continues.
class ChannelCipher {
public:
    // Null when the key is not 32 bytes or the IV not 16.
    static std::unique_ptr<ChannelCipher> forEnciphering(const QByteArray& key,
                                                         const QByteArray& iv);
    static std::unique_ptr<ChannelCipher> forDeciphering(const QByteArray& key,
                                                         const QByteArray& iv);
    ~ChannelCipher();
    // Whole blocks only; anything else gives nothing and leaves the chain as it was.
    std::optional<QByteArray> run(const QByteArray& blocks);
    // What run would give, leaving the chain where it is.
    std::optional<QByteArray> peek(const QByteArray& blocks) const;

private:
    struct Context;
    explicit ChannelCipher(std::unique_ptr<Context> context);
    std::unique_ptr<Context> context_;
};

struct RelayFrame {
    quint16 type = 0;
    QByteArray payload;  // padding included
};

// The plaintext of a frame: type, length (padded size minus 4), payload, zero padding to whole
// blocks and at least one.
QByteArray encodeRelayFrame(quint16 type, const QByteArray& payload);
// A clear frame of the group tunnel: type, length of the payload, payload.
QByteArray encodeClearRelayFrame(quint16 type, const QByteArray& payload);

// Cuts what one connection sends into its login and its frames. Before the login only its 12 clear
// bytes are taken; afterwards frames are deciphered one at a time, so clear frames between them
// (group members') are never run through the chain.
class RelayFrameReader {
public:
    enum class Status { NeedMore, Frame, Malformed };

    void append(const QByteArray& bytes) { pending_ += bytes; }
    // The login key once 12 bytes are there; Malformed when they are not a login frame.
    Status takeLogin(quint64* key);
    // From now on frames are read through the deciphering chain (null: read in clear).
    void setDecipher(std::unique_ptr<ChannelCipher> cipher) { cipher_ = std::move(cipher); }
    // Group members write ForceTcp and EncapsulatedData in clear between enciphered frames.
    void setMixedClearFrames(bool mixed) { mixed_ = mixed; }
    Status next(RelayFrame* frame);
    int buffered() const { return pending_.size() + plain_.size(); }

private:
    bool looksEnciphered() const;

    QByteArray pending_;
    QByteArray plain_;  // the deciphered start of a frame still arriving
    std::unique_ptr<ChannelCipher> cipher_;
    bool mixed_ = false;
};

// The OwnHosts payload: two addresses and a port; none when it does not read whole.
struct OwnHosts {
    QHostAddress local;
    QHostAddress other;
    quint16 port = 0;
};
std::optional<OwnHosts> readOwnHosts(const QByteArray& payload);

// Payload writers of the relay's frames, in the channel's QDataStream forms.
QByteArray writeLoginResult(qint64 result, quint16 udpPort, quint64 udpKey, quint64 reconnectKey);
QByteArray writeGroupLoginResult(qint64 result, quint16 udpPort, quint64 peerKey);
QByteArray writeForceTcpResult(qint64 result, quint16 port, quint64 key);
QByteArray writeStopRinging(quint64 callId, quint64 reason);
QByteArray writeReadyForCall(const QByteArray& certificatePem);
QByteArray writeDirectCallHosts(const QHostAddress& first, const QHostAddress& second,
                                quint16 port);

// A member's voice datagram: [u32 number][frame].
struct GroupVoice {
    quint32 number = 0;
    QByteArray frame;
};
std::optional<GroupVoice> readGroupVoice(const QByteArray& datagram);

// One record of a group packet: the speaker's source id, its number and frame.
struct GroupRecord {
    quint8 source = 0;
    quint32 number = 0;
    QByteArray frame;
};
constexpr int kMaxGroupFrame = 251;  // its record length, 4 + the frame, fits one byte
// [u16 sequence][records: u8 source, u8 4 + length, u32 number, frame].
QByteArray writeGroupPacket(quint16 sequence, const QList<GroupRecord>& records);

}  // namespace standin
}  // namespace nuvaro
