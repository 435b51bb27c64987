// Group voice packets as the group player takes them: [u8 source][u8 length][u32 counter][frame]
// records, deciphered, decoded by each speaker's decoder and mixed, both handed to the decode step
// directly and through the jitter buffer with pulls in between; missing packets too.
//
// Input: a flag byte (bit 0: the voice key is set), then operations [kind][...]: kind % 4 = 0: an
// arrival with a 16-bit number, a length byte pair and the packet; 1: a pull; 2: the packet
// decoded directly (length pair and bytes); 3: a missing packet decoded.
//
// Properties: a decoded packet touches no more speakers than it has whole records with a body;
// every packet is read from a buffer of exactly its size (so an overread is caught by the
// sanitizers); a missing packet is silence and leaves every speaker flushed; every pull returns a
// frame.

#include <QByteArray>
#include <algorithm>
#include <vector>

#include "core/network/directconnectionsenderinterface.h"
#include "core/network/directconnectionvoiceencryptor.h"
#include "core/rtaudio/audioinputprocessoropusdirect.h"
#include "core/rtaudio/audioplayeropusgroup.h"
#include "core/rtaudio/groupsrcdecodercontext.h"
#include "fuzzsupport.h"

namespace {

QByteArray key() {
    return QByteArray(32, char(0x47));
}
QByteArray iv() {
    return QByteArray(16, char(0x19));
}

class FuzzGroupPlayer : public AudioPlayerOpusGroup {
public:
    bool decode(const std::vector<char>& packet, short* out) {
        return doDecode(packet.empty() ? nullptr : packet.data(), int(packet.size()), out,
                        kDecodeSamples);
    }
    int speakers() const {
        int count = 0;
        for (int id = 0; id < kSourceCount; ++id) count += sourceContext(quint8(id)) ? 1 : 0;
        return count;
    }
};

// Whole records with a body: the most speakers one packet can add.
int recordsWithBody(const std::vector<char>& packet) {
    int records = 0;
    size_t at = 0;
    while (packet.size() - at >= 2) {
        const size_t length = quint8(packet[at + 1]);
        at += 2;
        if (length <= 4) continue;
        if (packet.size() - at < length) break;
        ++records;
        at += length;
    }
    return records;
}

std::vector<char> takePacket(fuzz::Input& input) {
    const int high = input.byte();
    const int length = std::min((high << 8) | input.byte(), 1500);
    const QByteArray bytes = input.take(size_t(length));
    return std::vector<char>(bytes.begin(), bytes.end());
}

class Collector : public DirectConnectionSenderInterface {
public:
    bool sendVoicePacket(QByteArray packet, uint number) override {
        packets.append(packet);
        numbers.append(number);
        return true;
    }
    bool sendSignalPacket(QByteArray) override { return false; }
    QList<QByteArray> packets;
    QList<uint> numbers;
};

QByteArray record(quint8 source, quint32 counter, const QByteArray& frame) {
    QByteArray bytes;
    bytes.append(char(source)).append(char(4 + frame.size()));
    for (int shift = 24; shift >= 0; shift -= 8) bytes.append(char(counter >> shift));
    return bytes + frame;
}

void appendPacket(QByteArray& out, char kind, const QByteArray& packet, quint16 number = 0) {
    out.append(kind);
    if (kind == 0) out.append(char(number >> 8)).append(char(number & 0xff));
    out.append(char(packet.size() >> 8)).append(char(packet.size() & 0xff));
    out.append(packet);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietLogs();
    fuzz::Input input(data, size);
    FuzzGroupPlayer player;
    if (input.byte() & 1) player.setupVoiceDecryptor(key(), iv());
    short out[960];
    while (!input.atEnd()) {
        switch (input.byte() % 4) {
            case 0: {
                const int high = input.byte();
                const quint16 number = quint16((high << 8) | input.byte());
                const std::vector<char> packet = takePacket(input);
                player.addFrameToBuffer(packet.empty() ? nullptr : packet.data(),
                                        int(packet.size()), number);
                break;
            }
            case 1: {
                bool idle = true;
                FUZZ_CHECK(player.needSamples(320, &idle) != nullptr && !idle,
                           "a pull without a frame");
                break;
            }
            case 2: {
                const std::vector<char> packet = takePacket(input);
                const int before = player.speakers();
                player.decode(packet, out);
                FUZZ_CHECK(player.speakers() - before <= recordsWithBody(packet),
                           "more speakers than records");
                break;
            }
            default: {
                std::fill_n(out, 960, short(1));
                FUZZ_CHECK(player.decode({}, out), "a missing packet failed");
                FUZZ_CHECK(std::all_of(out, out + 960, [](short s) { return s == 0; }),
                           "a missing packet was not silence");
                for (int id = 0; id < AudioPlayerOpusGroup::kSourceCount; ++id) {
                    const GroupSrcDecoderContext* source = player.sourceContext(quint8(id));
                    FUZZ_CHECK(!source || source->lastCount() == 0, "a speaker left unflushed");
                }
                break;
            }
        }
    }
    return 0;
}

QList<QByteArray> fuzzSeeds() {
    // Three speakers' enciphered frames.
    QList<Collector> speakers;
    for (int s = 0; s < 3; ++s) {
        AudioInputProcessorOpusDirect encoder;
        auto collector = std::make_shared<Collector>();
        encoder.setSender(collector);
        auto encryptor = std::make_unique<DirectConnectionVoiceEncryptor>();
        encryptor->setup(key(), iv());
        encoder.setVoiceEncryptor(std::move(encryptor));
        encoder.setOpusBitrate(20000);
        short frame[320];
        for (int n = 0; n < 50; ++n) {
            for (int i = 0; i < 320; ++i)
                frame[i] = short(((n * 320 + i) % (20 + 9 * s)) * 400 - 4000);
            encoder.processFrame(frame, 320);
        }
        speakers << *collector;
    }
    QByteArray steady("\x01", 1);
    QByteArray direct("\x01", 1);
    for (int n = 0; n < 50; ++n) {
        QByteArray packet;
        for (int s = 0; s < 3; ++s) {
            if (n >= speakers[s].packets.size() || (s == 2 && n % 5 == 0)) continue;
            packet += record(quint8(s + 1), speakers[s].numbers[n], speakers[s].packets[n]);
        }
        appendPacket(steady, 0, packet + QByteArray(n % 7, '\0'), quint16(n));
        steady.append(char(1));
        appendPacket(direct, 2, QByteArray::fromHex("0503") + packet);
        if (n % 9 == 4) direct.append(char(3));
    }
    QByteArray rough("\x00", 1);
    appendPacket(rough, 2, QByteArray::fromHex("01ff00000000") + QByteArray(30, 'x'));
    appendPacket(rough, 2, QByteArray::fromHex("0207000000019f"));
    rough.append(char(3));
    appendPacket(rough, 0, QByteArray(641, 'y'), 3);
    rough.append(char(1));
    return {steady, direct, rough, QByteArray(), QByteArray::fromHex("0102")};
}
