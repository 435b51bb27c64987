/*
 * Frames, enciphers and parses the traffic of the relay's channels, and builds and reads the
 * payloads inside the frames. Every frame starts with a big-endian type and length of two bytes
 * each. Received bytes gather in the reader's pending_: takeLogin takes the clear login from the
 * front, then next hands out one frame per call, deciphering through ChannelCipher where a cipher
 * is set. The cipher is one CBC chain running across frames, so blocks must pass through run
 * exactly once and in wire order.
 */
#include "standin/relay/relaychannel.h"

#include <openssl/evp.h>

#include <QDataStream>
#include <functional>

#include "standin/wirereader.h"

namespace nuvaro {
namespace standin {

// Owns the OpenSSL context. ctx is null if the allocation failed, so users test it before the
// first call; freeing null does nothing.
struct ChannelCipher::Context {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~Context() { EVP_CIPHER_CTX_free(ctx); }
};

namespace {

// Pins the stream version, so the bytes stay the same whichever Qt the program is built with.
QByteArray written(const std::function<void(QDataStream&)>& write) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_4);
    write(out);
    return bytes;
}

}  // namespace

ChannelCipher::ChannelCipher(std::unique_ptr<Context> context) : context_(std::move(context)) {}
// Defaulted here, where Context is a complete type, because the unique_ptr has to delete it.
ChannelCipher::~ChannelCipher() = default;

std::unique_ptr<ChannelCipher> ChannelCipher::forEnciphering(const QByteArray& key,
                                                             const QByteArray& iv) {
    // OpenSSL gets bare pointers without lengths, so a short key or IV would be read past its end.
    // A wrong size gives null instead.
    if (key.size() != 32 || iv.size() != relayframe::kBlock) return nullptr;
    auto context = std::make_unique<Context>();
    const auto* k = reinterpret_cast<const unsigned char*>(key.constData());
    const auto* v = reinterpret_cast<const unsigned char*>(iv.constData());
    if (!context->ctx || EVP_EncryptInit_ex(context->ctx, EVP_aes_256_cbc(), nullptr, k, v) != 1)
        return nullptr;
    EVP_CIPHER_CTX_set_padding(context->ctx, 0);
    return std::unique_ptr<ChannelCipher>(new ChannelCipher(std::move(context)));
}

std::unique_ptr<ChannelCipher> ChannelCipher::forDeciphering(const QByteArray& key,
                                                             const QByteArray& iv) {
    if (key.size() != 32 || iv.size() != relayframe::kBlock) return nullptr;
    auto context = std::make_unique<Context>();
    const auto* k = reinterpret_cast<const unsigned char*>(key.constData());
    const auto* v = reinterpret_cast<const unsigned char*>(iv.constData());
    if (!context->ctx || EVP_DecryptInit_ex(context->ctx, EVP_aes_256_cbc(), nullptr, k, v) != 1)
        return nullptr;
    // With padding on, OpenSSL would hold back the last block until a final call, which run never
    // makes, and run's length check would fail.
    EVP_CIPHER_CTX_set_padding(context->ctx, 0);
    return std::unique_ptr<ChannelCipher>(new ChannelCipher(std::move(context)));
}

// Deciphers on a copy of the chain's state, so the real chain stays where it was and the same
// blocks can still go through run.
std::optional<QByteArray> ChannelCipher::peek(const QByteArray& blocks) const {
    Context copy;
    if (!copy.ctx || EVP_CIPHER_CTX_copy(copy.ctx, context_->ctx) != 1) return std::nullopt;
    ChannelCipher probe(std::make_unique<Context>());
    // The probe takes the copied state; its own blank context moves into copy and is freed with
    // it.
    std::swap(probe.context_->ctx, copy.ctx);
    return probe.run(blocks);
}

std::optional<QByteArray> ChannelCipher::run(const QByteArray& blocks) {
    if (blocks.size() % relayframe::kBlock != 0) return std::nullopt;
    QByteArray out(blocks.size(), '\0');
    int length = 0;
    // Without padding, an update over whole blocks gives them all back at once.
    if (EVP_CipherUpdate(context_->ctx, reinterpret_cast<unsigned char*>(out.data()), &length,
                         reinterpret_cast<const unsigned char*>(blocks.constData()),
                         blocks.size()) != 1 ||
        length != blocks.size())
        return std::nullopt;
    return out;
}

// Rounds the frame up to whole blocks with zeros. The length field counts the padding too: with
// 16-byte blocks, a 13-byte payload makes 17 bytes, rounded to 32, and the length says 28. The
// receiver therefore sees trailing zeros after the payload.
QByteArray encodeRelayFrame(quint16 type, const QByteArray& payload) {
    int size = 4 + payload.size();
    size = qMax(relayframe::kBlock, (size + relayframe::kBlock - 1) / relayframe::kBlock *
                                        relayframe::kBlock);
    QByteArray frame(size, '\0');
    const quint16 length = quint16(size - 4);
    frame[0] = char(type >> 8);
    frame[1] = char(type);
    frame[2] = char(length >> 8);
    frame[3] = char(length);
    frame.replace(4, payload.size(), payload);
    return frame;
}

QByteArray encodeClearRelayFrame(quint16 type, const QByteArray& payload) {
    QByteArray frame(4, '\0');
    frame[0] = char(type >> 8);
    frame[1] = char(type);
    frame[2] = char(payload.size() >> 8);
    frame[3] = char(payload.size());
    return frame + payload;
}

// Consumes the login only when it is whole and well formed. The key is written before the check,
// so use it only when the status is Frame.
RelayFrameReader::Status RelayFrameReader::takeLogin(quint64* key) {
    if (pending_.size() < relayframe::kLoginSize) return Status::NeedMore;
    WireReader in(pending_.left(relayframe::kLoginSize));
    const quint16 type = in.u16();
    const quint16 length = in.u16();
    *key = in.u64();
    if (type != relayframe::kLogin || length != 8) return Status::Malformed;
    pending_.remove(0, relayframe::kLoginSize);
    return Status::Frame;
}

namespace {

// The quint8 casts keep bytes from 0x80 up from being sign-extended into the high byte. The caller
// makes sure that both bytes exist.
quint16 u16At(const QByteArray& bytes, int at) {
    return quint16((quint8(bytes.at(at)) << 8) | quint8(bytes.at(at + 1)));
}

bool clearType(quint16 type) {
    return type == relayframe::kForceTcp || type == relayframe::kEncapsulatedData;
}

}  // namespace

// Settles the case where the raw bytes start like a clear type but may be ciphertext that happens
// to match. It needs a cipher, which next checks first.
bool RelayFrameReader::looksEnciphered() const {
    if (pending_.size() < relayframe::kBlock) return false;
    const std::optional<QByteArray> block = cipher_->peek(pending_.left(relayframe::kBlock));
    if (!block) return false;
    // The only frames a group member enciphers: its farewell and keep-alives.
    const quint16 type = u16At(*block, 0);
    const int length = u16At(*block, 2);
    return (type == relayframe::kBye || type == relayframe::kKeepAlive) &&
           (4 + length) % relayframe::kBlock == 0;
}

// NeedMore leaves the state ready for another call once more bytes arrive. A clear frame stays in
// pending_ until it is complete, while a deciphered first block waits in plain_, since the chain
// has already moved past it and it can't be deciphered again.
RelayFrameReader::Status RelayFrameReader::next(RelayFrame* frame) {
    if (plain_.isEmpty()) {
        if (pending_.size() < 4) return Status::NeedMore;
        const bool clear = !cipher_ || (mixed_ && clearType(u16At(pending_, 0)) &&
                                        !looksEnciphered());
        if (clear) {
            const int length = u16At(pending_, 2);
            if (pending_.size() - 4 < length) return Status::NeedMore;
            frame->type = u16At(pending_, 0);
            frame->payload = pending_.mid(4, length);
            pending_.remove(0, 4 + length);
            return Status::Frame;
        }
        if (pending_.size() < relayframe::kBlock) return Status::NeedMore;
        const std::optional<QByteArray> first = cipher_->run(pending_.left(relayframe::kBlock));
        if (!first) return Status::Malformed;
        plain_ = *first;
        pending_.remove(0, relayframe::kBlock);
    }
    const int length = u16At(plain_, 2);
    // An enciphered frame is whole blocks by construction; a length that breaks that is no frame
    // a client writes, and the chain cannot be trusted after it.
    if ((4 + length) % relayframe::kBlock != 0) return Status::Malformed;
    // Never negative: the check above makes the smallest length 12, which the first block covers.
    // A length of 28 leaves 4 + 28 - 16 = 16 bytes to fetch.
    const int missing = 4 + length - plain_.size();
    if (pending_.size() < missing) return Status::NeedMore;
    if (missing > 0) {
        const std::optional<QByteArray> rest = cipher_->run(pending_.left(missing));
        if (!rest) return Status::Malformed;
        plain_ += *rest;
        pending_.remove(0, missing);
    }
    frame->type = u16At(plain_, 0);
    frame->payload = plain_.mid(4);
    plain_.clear();
    return Status::Frame;
}

// Bytes after the port are ignored, so the zero padding of an enciphered frame does no harm.
std::optional<OwnHosts> readOwnHosts(const QByteArray& payload) {
    WireReader in(payload);
    OwnHosts hosts;
    hosts.local = in.hostAddress();
    hosts.other = in.hostAddress();
    hosts.port = in.u16();
    if (!in.ok()) return std::nullopt;
    return hosts;
}

// A refusal is the 8-byte result alone; success adds the port and both keys, 26 bytes in all. The
// signed casts keep the bits: port 50000 goes out as C3 50.
QByteArray writeLoginResult(qint64 result, quint16 udpPort, quint64 udpKey,
                            quint64 reconnectKey) {
    return written([&](QDataStream& out) {
        out << result;
        if (result == 0) out << qint16(udpPort) << qint64(udpKey) << qint64(reconnectKey);
    });
}

QByteArray writeGroupLoginResult(qint64 result, quint16 udpPort, quint64 peerKey) {
    return written([&](QDataStream& out) {
        out << result;
        if (result == 0) out << qint16(udpPort) << qint64(peerKey);
    });
}

// Unlike the login results, the port and key are written whatever the result is.
QByteArray writeForceTcpResult(qint64 result, quint16 port, quint64 key) {
    return written([&](QDataStream& out) { out << result << qint16(port) << qint64(key); });
}

QByteArray writeStopRinging(quint64 callId, quint64 reason) {
    return written([&](QDataStream& out) { out << qint64(callId) << qint64(reason); });
}

// QDataStream puts a 32-bit length before the certificate's bytes.
QByteArray writeReadyForCall(const QByteArray& certificatePem) {
    return written([&](QDataStream& out) { out << certificatePem; });
}

QByteArray writeDirectCallHosts(const QHostAddress& first, const QHostAddress& second,
                                quint16 port) {
    return written([&](QDataStream& out) { out << first << second << port; });
}

// The first four bytes are the frame's number and the rest is the voice; exactly four bytes give
// an empty frame.
std::optional<GroupVoice> readGroupVoice(const QByteArray& datagram) {
    if (datagram.size() < 4) return std::nullopt;
    WireReader in(datagram.left(4));
    GroupVoice voice;
    voice.number = in.u32();
    voice.frame = datagram.mid(4);
    return voice;
}

// After the two-byte sequence, each record is a source byte, a length byte, the big-endian number
// and the frame. The length counts the number as well: a 60-byte frame is announced as 64 and
// takes 66 bytes. No records leave just the sequence.
QByteArray writeGroupPacket(quint16 sequence, const QList<GroupRecord>& records) {
    QByteArray packet;
    packet.append(char(sequence >> 8)).append(char(sequence));
    for (const GroupRecord& record : records) {
        // The length must fit in one byte along with the number's four. An oversized frame is left
        // out whole, and the other records still go.
        if (record.frame.size() > kMaxGroupFrame) continue;
        packet.append(char(record.source)).append(char(4 + record.frame.size()));
        for (int shift = 24; shift >= 0; shift -= 8) packet.append(char(record.number >> shift));
        packet.append(record.frame);
    }
    return packet;
}

}  // namespace standin
}  // namespace nuvaro
