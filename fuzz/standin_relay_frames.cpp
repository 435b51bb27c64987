// The stand-in relay's readers of what call clients send: the login and frame cutter of its
// signal channels (enciphered frames, and the clear ones group members mix in), the OwnHosts
// payload, a group member's voice datagram, and the group packet writer fed with what was read.
// The input is a client's byte stream: its first byte seeds the sizes of the pieces it arrives in
// and whether clear frames are allowed.
//
// Properties: the login and frames cut do not depend on the pieces; every enciphered frame is
// whole blocks; nothing is cut after a malformed frame; a voice frame is the datagram after its
// number; a group packet holds exactly the records that fit.

#include <QDataStream>

#include "fuzzsupport.h"
#include "standin/relay/relaychannel.h"

namespace {

namespace sa = nuvaro::standin;

const QByteArray kKey(32, '\x5a');
const QByteArray kIv(16, '\x1c');

struct Cut {
    bool loggedIn = false;
    quint64 key = 0;
    QList<sa::RelayFrame> frames;
    bool malformed = false;
    int buffered = 0;
};

Cut cut(const QList<QByteArray>& pieces, bool mixed) {
    Cut result;
    sa::RelayFrameReader reader;
    for (const QByteArray& piece : pieces) {
        reader.append(piece);
        if (!result.loggedIn) {
            const auto status = reader.takeLogin(&result.key);
            if (status == sa::RelayFrameReader::Status::Malformed) {
                result.malformed = true;
                break;
            }
            if (status == sa::RelayFrameReader::Status::NeedMore) continue;
            result.loggedIn = true;
            reader.setDecipher(sa::ChannelCipher::forDeciphering(kKey, kIv));
            reader.setMixedClearFrames(mixed);
        }
        sa::RelayFrame frame;
        sa::RelayFrameReader::Status status;
        while ((status = reader.next(&frame)) == sa::RelayFrameReader::Status::Frame)
            result.frames << frame;
        if (status == sa::RelayFrameReader::Status::Malformed) {
            result.malformed = true;
            break;
        }
    }
    result.buffered = reader.buffered();
    return result;
}

void readPayload(const QByteArray& payload) {
    if (const auto hosts = sa::readOwnHosts(payload))
        FUZZ_CHECK(payload.size() >= 2 + 2, "hosts read from fewer bytes than they take");
    if (const auto voice = sa::readGroupVoice(payload)) {
        FUZZ_CHECK(voice->frame == payload.mid(4), "a voice frame is not the datagram's rest");
        QList<sa::GroupRecord> records{{1, voice->number, voice->frame}, {2, 7, payload.left(3)}};
        const QByteArray packet = sa::writeGroupPacket(3, records);
        int expected = 2;
        for (const sa::GroupRecord& record : records)
            if (record.frame.size() <= sa::kMaxGroupFrame) expected += 6 + record.frame.size();
        FUZZ_CHECK(packet.size() == expected, "a group packet holds other records than fit");
    } else {
        FUZZ_CHECK(payload.size() < 4, "a datagram with a number was refused");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietLogs();
    fuzz::Input input(data, size);
    const quint8 seed = input.byte();
    const bool mixed = (seed & 1) != 0;
    quint32 state = seed | 0x100u;
    const QByteArray stream = input.rest();
    QList<QByteArray> pieces;
    for (int position = 0; position < stream.size();) {
        state = state * 1103515245u + 12345u;
        const int piece = 1 + int((state >> 16) % 61);
        pieces << stream.mid(position, piece);
        position += piece;
    }
    const Cut whole = cut({stream}, mixed);
    const Cut pieced = cut(pieces, mixed);
    FUZZ_CHECK(whole.loggedIn == pieced.loggedIn && whole.key == pieced.key,
               "pieces read another login");
    FUZZ_CHECK(whole.malformed == pieced.malformed, "pieces changed what is malformed");
    FUZZ_CHECK(whole.frames.size() == pieced.frames.size(), "pieces cut other frames");
    if (!whole.malformed) FUZZ_CHECK(whole.buffered == pieced.buffered, "pieces kept other bytes");
    for (int i = 0; i < whole.frames.size(); ++i) {
        FUZZ_CHECK(whole.frames[i].type == pieced.frames[i].type &&
                       whole.frames[i].payload == pieced.frames[i].payload,
                   "pieces cut other frames");
        if (!mixed)
            FUZZ_CHECK((4 + whole.frames[i].payload.size()) % 16 == 0,
                       "an enciphered frame that is not whole blocks");
        readPayload(whole.frames[i].payload);
    }
    readPayload(stream);
    return 0;
}

QList<QByteArray> fuzzSeeds() {
    // A side's channel as clients write it: the clear login, then enciphered frames; a group
    // member's mixes clear ForceTcp and EncapsulatedData in.
    auto encipher = sa::ChannelCipher::forEnciphering(kKey, kIv);
    QByteArray oneToOne("\x08\x01\x00\x08\x01\x02\x03\x04\x05\x06\x07\x08", 12);
    QByteArray hosts;
    {
        QDataStream out(&hosts, QIODevice::WriteOnly);
        out << QHostAddress(QStringLiteral("10.0.0.2")) << QHostAddress(QHostAddress::Any)
            << quint16(40000);
    }
    for (const auto& frame : QList<QPair<quint16, QByteArray>>{
             {0x0815, {}}, {0x0802, {}}, {0x4014, hosts}, {0x4011, {}}})
        oneToOne += *encipher->run(sa::encodeRelayFrame(frame.first, frame.second));
    auto groupCipher = sa::ChannelCipher::forEnciphering(kKey, kIv);
    QByteArray group("\x08\x01\x00\x08\x11\x12\x13\x14\x15\x16\x17\x18", 12);
    group += sa::encodeClearRelayFrame(0x0802, {});
    group += sa::encodeClearRelayFrame(0x0803, QByteArray("\x00\x00\x00\x05opus", 8));
    group += *groupCipher->run(sa::encodeRelayFrame(0x4011, {}));
    return {QByteArray(1, '\x10') + oneToOne, QByteArray(1, '\x11') + group,
            QByteArray(1, '\x13') + oneToOne.left(30)};
}
