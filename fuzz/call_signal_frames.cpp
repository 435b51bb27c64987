// A one-to-one call context's relay signal channel as it reads it: the relay's plaintext is
// enciphered on the channel's chain and handed to the frame reader in pieces, and every frame's
// payload goes through every payload reader. The input's first byte seeds the sizes of the
// pieces; the rest is the relay's plaintext, zero-padded to whole blocks.
//
// Properties: the frames cut do not depend on the pieces; each frame is its header and exactly
// its length's bytes, and together they never hold more than the plaintext; a payload that reads
// reads the same again after it is written.

#include <QDataStream>

#include "core/network/callcontextcrypto.h"
#include "core/network/relaysignalreader.h"
#include "fuzzsupport.h"
#include "standin/relay/relaychannel.h"

namespace {

namespace sa = nuvaro::standin;

const QByteArray kKey(32, '\x3c');
const QByteArray kRelayIv(16, '\x71');
const QByteArray kClientIv(16, '\x0e');

struct Frame {
    qint16 type = 0;
    QByteArray payload;
    bool operator==(const Frame& o) const { return type == o.type && payload == o.payload; }
};

QList<Frame> cut(const QList<QByteArray>& pieces) {
    auto crypto = CallContextCrypto::newCrypto(kKey, kClientIv, kRelayIv);
    FUZZ_CHECK(crypto, "no cipher");
    RelaySignalReader reader;
    QList<Frame> frames;
    for (const QByteArray& piece : pieces) {
        FUZZ_CHECK(reader.append(*crypto, piece), "whole blocks failed to decipher");
        Frame frame;
        while (reader.next(&frame.type, &frame.payload)) frames << frame;
    }
    return frames;
}

void readPayload(const QByteArray& payload) {
    relaysignal::LoginResult login;
    if (relaysignal::readLoginResult(payload, &login) && login.result == 0) {
        relaysignal::LoginResult again;
        FUZZ_CHECK(relaysignal::readLoginResult(sa::writeLoginResult(0, login.udpPort, login.udpKey,
                                                                     login.reconnectLoginKey),
                                                &again) &&
                       again.udpPort == login.udpPort && again.udpKey == login.udpKey &&
                       again.reconnectLoginKey == login.reconnectLoginKey,
                   "login result reads differently once written");
    }
    relaysignal::ForceTcpResult force;
    relaysignal::readForceTcpResult(payload, &force);
    relaysignal::StopRinging stop;
    if (relaysignal::readStopRinging(payload, &stop)) {
        relaysignal::StopRinging again;
        FUZZ_CHECK(
            relaysignal::readStopRinging(sa::writeStopRinging(stop.callId, stop.reason), &again) &&
                again.callId == stop.callId && again.reason == stop.reason,
            "stop-ringing reads differently once written");
    }
    QByteArray certificate;
    if (relaysignal::readReadyForCall(payload, &certificate)) {
        FUZZ_CHECK(certificate.size() <= payload.size(), "certificate longer than its payload");
    }
    relaysignal::Hosts hosts;
    if (relaysignal::readHosts(payload, &hosts)) {
        relaysignal::Hosts again;
        FUZZ_CHECK(relaysignal::readHosts(relaysignal::writeHosts(hosts), &again) &&
                       again.first == hosts.first && again.second == hosts.second &&
                       again.port == hosts.port,
                   "hosts read differently once written");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietLogs();
    fuzz::Input in(data, size);
    const uint8_t seed = in.byte();
    QByteArray plain = in.rest();
    if (plain.size() % 16 != 0) plain.append(QByteArray(16 - plain.size() % 16, '\0'));
    QByteArray enciphered;
    auto relay = CallContextCrypto::newCrypto(kKey, kRelayIv, kClientIv);
    FUZZ_CHECK(relay && relay->encrypt(plain, enciphered), "relay side failed to encipher");

    QList<QByteArray> pieces;
    for (int at = 0, i = 0; at < enciphered.size(); ++i) {
        const int length = 1 + (seed * (i + 3) + i * 7) % 41;
        pieces << enciphered.mid(at, length);
        at += length;
    }
    const QList<Frame> whole = cut({enciphered});
    FUZZ_CHECK(cut(pieces) == whole, "frames depend on how the bytes arrive");
    int taken = 0;
    for (const Frame& frame : whole) {
        taken += 4 + frame.payload.size();
        readPayload(frame.payload);
    }
    FUZZ_CHECK(taken <= plain.size(), "frames hold more than the plaintext");
    return 0;
}

QList<QByteArray> fuzzSeeds() {
    const auto hostsPayload = sa::writeDirectCallHosts(QHostAddress(QHostAddress::LocalHost),
                                                       QHostAddress(QStringLiteral("::1")), 4100);
    const QList<QByteArray> plains{
        sa::encodeRelayFrame(0x8801, sa::writeLoginResult(0, 30000, 0x1122334455667788ULL, 42)),
        sa::encodeRelayFrame(0x8801, sa::writeLoginResult(7, 0, 0, 0)) +
            sa::encodeRelayFrame(0x0804, {}),
        sa::encodeRelayFrame(0x8802, sa::writeForceTcpResult(0, 30001, 99)) +
            sa::encodeRelayFrame(0x0805, {}),
        sa::encodeRelayFrame(0x0913, sa::writeStopRinging(0x7100, 0x400000030000000FULL)),
        sa::encodeRelayFrame(0x4006, sa::writeReadyForCall(QByteArray(300, 'c'))),
        sa::encodeRelayFrame(0x4012, {}) + sa::encodeRelayFrame(0x4013, {}) +
            sa::encodeRelayFrame(0x4015, hostsPayload),
    };
    QList<QByteArray> seeds;
    for (int i = 0; i < plains.size(); ++i) seeds << QByteArray(1, char(i * 37)) + plains[i];
    return seeds;
}
