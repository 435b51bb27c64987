// What a group relay writes on its TCP channel, as the relay tunnel's reader takes it: a
// plaintext stream of frames enciphered as the relay does, cut into reads of any sizes, with
// reads that start with four zero bytes slipped in between blocks.
//
// Input: a byte seeding the read sizes (1 to 64 bytes), a flag byte (bit 0: zero-led reads
// between blocks), then the plaintext, padded with zeros to whole blocks before enciphering.
//
// Properties: the frames are exactly the plaintext's whole frames in order, however the bytes
// are cut; a zero-led read at a block boundary changes nothing; what stays held back is only the
// unfinished frame at the end.

#include <QByteArray>
#include <QList>

#include "core/network/callcontextcrypto.h"
#include "core/network/relaychannelreader.h"
#include "fuzzsupport.h"

namespace {

const QByteArray kKey(32, '\x61');
const QByteArray kToClient(16, '\x2e');
const QByteArray kToRelay(16, '\x7b');

// The frames a reader of the whole plaintext takes, and the bytes it leaves.
QList<RelayChannelReader::Frame> reference(const QByteArray& plain, int* left) {
    QList<RelayChannelReader::Frame> frames;
    int at = 0;
    while (plain.size() - at >= 4) {
        const int length = (quint8(plain[at + 2]) << 8) | quint8(plain[at + 3]);
        if (plain.size() - at - 4 < length) break;
        RelayChannelReader::Frame frame;
        frame.type = qint16((quint8(plain[at]) << 8) | quint8(plain[at + 1]));
        frame.payload = plain.mid(at + 4, length);
        frames << frame;
        at += 4 + length;
    }
    *left = plain.size() - at;
    return frames;
}

QByteArray encodedFrame(quint16 type, const QByteArray& payload) {
    QByteArray frame;
    frame.append(char(type >> 8)).append(char(type & 0xff));
    const int padded = std::max(16, (4 + payload.size() + 15) / 16 * 16);
    frame.append(char((padded - 4) >> 8)).append(char((padded - 4) & 0xff));
    frame += payload;
    return frame + QByteArray(padded - frame.size(), '\0');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietLogs();
    fuzz::Input input(data, size);
    quint32 seed = input.byte() | 0x100u;
    const bool zeroReads = input.byte() & 1;
    QByteArray plain = input.rest();
    plain.append(QByteArray((16 - plain.size() % 16) % 16, '\0'));
    auto relaySide = CallContextCrypto::newCrypto(kKey, kToClient, kToRelay);
    auto clientSide = CallContextCrypto::newCrypto(kKey, kToRelay, kToClient);
    FUZZ_CHECK(relaySide && clientSide, "no cipher");
    QByteArray wire;
    FUZZ_CHECK(relaySide->encrypt(plain, wire), "the relay side does not encipher");

    RelayChannelReader reader;
    QList<RelayChannelReader::Frame> frames;
    int at = 0;
    while (at < wire.size()) {
        seed = seed * 1103515245u + 12345u;
        const int piece = int((seed >> 16) % 64) + 1;
        if (zeroReads && at % 16 == 0 && (seed >> 8) % 3 == 0) {
            const int before = reader.buffered();
            const QByteArray noise = QByteArray(4, '\0') + QByteArray(int(seed % 40), 'n');
            FUZZ_CHECK(reader.take(noise, *clientSide).isEmpty(), "a zero-led read gave frames");
            FUZZ_CHECK(reader.buffered() == before, "a zero-led read was kept");
        }
        frames += reader.take(wire.mid(at, piece), *clientSide);
        at += piece;
        FUZZ_CHECK(reader.buffered() <= 4 + 0xFFFF + 15, "more held back than one frame and block");
    }
    int left = 0;
    const QList<RelayChannelReader::Frame> expected = reference(plain, &left);
    FUZZ_CHECK(frames.size() == expected.size(), "frames depend on the cuts");
    for (int i = 0; i < frames.size(); ++i) {
        FUZZ_CHECK(frames[i].type == expected[i].type && frames[i].payload == expected[i].payload,
                   "a frame differs from the plaintext's");
    }
    FUZZ_CHECK(reader.buffered() == left, "held back more than the unfinished frame");
    return 0;
}

QList<QByteArray> fuzzSeeds() {
    QByteArray loginResult;
    loginResult.append(QByteArray(8, '\0'))
        .append("\x1f\x90", 2)
        .append(QByteArray(7, '\0'))
        .append('\x4d');
    const QByteArray frames = encodedFrame(0x8801, loginResult) + encodedFrame(0x0804, {}) +
                              encodedFrame(0x0803, QByteArray(90, 'v')) +
                              encodedFrame(0x0803, QByteArray(200, 'w'));
    QList<QByteArray> seeds;
    seeds << QByteArray("\x01\x00", 2) + frames << QByteArray("\x37\x01", 2) + frames
          << QByteArray("\xc3\x01", 2) + frames +
                 encodedFrame(0x0803, QByteArray(600, 'x')).left(300)
          << QByteArray() << QByteArray("\x05\x01", 2) + QByteArray(64, '\xff');
    return seeds;
}
