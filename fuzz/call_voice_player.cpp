// Voice datagrams of a one-to-one call as the player takes them: payloads of 0 to 1470 bytes
// with any 16-bit frame number, in any order, arriving at any time, with pulls in between.
//
// Input: one flag byte (bit 0: the voice key is set; bits 1-2: minimum delay, reset midway),
// a 32-bit starting clock, then operations: [kind][...]. Kind bit 0 clear: one arrival with a
// 16-bit number, a 16-bit length (cut to 1470 and to the bytes left), a clock step in ms and the
// payload; bit 0 set: (kind >> 1) % 8 + 1 pulls.
//
// Properties: no payload longer than a slot, and none that is not a 20 ms mono Opus frame of at
// most wideband, reaches the decoder; every pull returns a frame; the lost count stays within
// the 512-pull window; the desired delay stays within 6 to 80 frames; the current delay is never
// negative; nothing plays without an arrival; a reset leaves neither losses nor a delay.

#include <QByteArray>
#include <algorithm>
#include <cstring>
#include <memory>

#include "core/network/directconnectionsenderinterface.h"
#include "core/network/directconnectionvoicedecryptor.h"
#include "core/network/directconnectionvoiceencryptor.h"
#include "core/rtaudio/audioinputprocessoropusdirect.h"
#include "core/rtaudio/audioplayeropusdirect.h"
#include "fuzzsupport.h"

namespace {

constexpr int kMaxDatagramPayload = 1470;

QByteArray key() { return QByteArray(32, char(0x3C)); }
QByteArray iv() { return QByteArray(16, char(0x5A)); }

class FuzzPlayer : public AudioPlayerOpusDirect {
public:
    int clock = 0;
    int decodedFrames = 0;

protected:
    int currentTimeMs() override { return clock; }
    bool doDecode(const char* data, int size, short* out, int maxSamples) override {
        FUZZ_CHECK(size >= 0 && size <= kSlotPayloadBytes, "a payload longer than a slot");
        FUZZ_CHECK(maxSamples == kDecodeSamples, "a decode limit other than 60 ms");
        if (data != nullptr && size > 0) {
            ++decodedFrames;
            FUZZ_CHECK(isCallOpusFrame(QByteArray::fromRawData(data, size)),
                       "a payload that is no frame of the call's encoder decoded");
        }
        return AudioPlayerOpusDirect::doDecode(data, size, out, maxSamples);
    }
};

quint16 u16(fuzz::Input& input) {
    const quint16 high = input.byte();
    return quint16((high << 8) | input.byte());
}

void checkState(FuzzPlayer& player) {
    FUZZ_CHECK(player.getLostCount() >= 0 && player.getLostCount() <= 512,
               "a lost count outside the window");
    const int desired = player.getDesiredDelay();
    FUZZ_CHECK(desired >= 6 && desired <= 80, "a desired delay outside 6 to 80 frames");
    FUZZ_CHECK(player.getCurrentDelay() >= 0, "a negative current delay");
}

// The voice packets of an encoder as the seeds' payloads, enciphered with the fuzz key.
class Collector : public DirectConnectionSenderInterface {
public:
    bool sendVoicePacket(QByteArray packet, uint) override {
        packets.append(packet);
        return true;
    }
    bool sendSignalPacket(QByteArray) override { return false; }
    QList<QByteArray> packets;
};

QList<QByteArray> voicePackets(int count) {
    AudioInputProcessorOpusDirect encoder;
    auto collector = std::make_shared<Collector>();
    encoder.setSender(collector);
    auto encryptor = std::make_unique<DirectConnectionVoiceEncryptor>();
    encryptor->setup(key(), iv());
    encoder.setVoiceEncryptor(std::move(encryptor));
    short frame[320];
    for (int n = 0; n < count; ++n) {
        for (int i = 0; i < 320; ++i) frame[i] = short(((n * 320 + i) % 32) * 500 - 8000);
        encoder.processFrame(frame, 320);
    }
    return collector->packets;
}

void appendArrival(QByteArray& out, quint16 number, const QByteArray& payload, quint8 step = 20) {
    out.append(char(0));
    out.append(char(number >> 8)).append(char(number & 0xFF));
    out.append(char(payload.size() >> 8)).append(char(payload.size() & 0xFF));
    out.append(char(step));
    out.append(payload);
}

void appendPulls(QByteArray& out, int count) { out.append(char(1 | ((count - 1) << 1))); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietLogs();
    fuzz::Input input(data, size);
    const quint8 flags = input.byte();
    FuzzPlayer player;
    if (flags & 1) player.voiceDecryptor()->setup(key(), iv());
    player.setMinDelay(flags & 2);
    player.clock = int(input.u32());
    int arrivals = 0;
    bool resetDone = false;
    while (!input.atEnd()) {
        if ((flags & 4) && !resetDone && input.left() < size / 2) {
            player.reset();
            FUZZ_CHECK(player.getLostCount() == 0 && player.getCurrentDelay() == 0,
                       "a reset left losses or a delay");
            resetDone = true;
        }
        const quint8 kind = input.byte();
        if ((kind & 1) == 0) {
            const quint16 number = u16(input);
            const int length = std::min<int>(u16(input), kMaxDatagramPayload);
            const quint8 step = input.byte();
            player.clock = int(quint32(player.clock) + step);
            const QByteArray payload = input.take(size_t(length));
            player.addFrameToBuffer(payload.constData(), payload.size(), number);
            ++arrivals;
        } else {
            for (int pull = 0; pull < ((kind >> 1) % 8) + 1; ++pull) {
                bool idle = true;
                const short* samples = player.needSamples(320, &idle);
                FUZZ_CHECK(samples != nullptr && !idle, "a pull without a frame");
            }
        }
        checkState(player);
    }
    FUZZ_CHECK(arrivals > 0 || player.decodedFrames == 0, "a frame played that never arrived");
    return 0;
}

QList<QByteArray> fuzzSeeds() {
    const QList<QByteArray> packets = voicePackets(120);
    QList<QByteArray> seeds;
    const QByteArray start = QByteArray::fromHex("01000003e8");

    QByteArray steady = start;
    for (int n = 0; n < packets.size(); ++n) {
        appendArrival(steady, quint16(n), packets[n]);
        appendPulls(steady, 1);
    }
    seeds << steady;

    // Late, repeated and missing frames, a jump and oversized payloads, the clock near its wrap.
    QByteArray rough = QByteArray::fromHex("077ffffff0");
    for (int n = 0; n < packets.size(); ++n) {
        if (n % 17 == 5) continue;
        const int number = n % 10 == 3 && n > 0 ? n - 1 : n;
        appendArrival(rough, quint16(number), packets[number], quint8(n % 7 == 0 ? 200 : 20));
        if (n == 60) appendArrival(rough, 110, QByteArray(300, 'x'));
        if (n == 70) appendArrival(rough, 71, QByteArray(1470, 'y'));
        if (n == 90) appendArrival(rough, 140, packets[5]);
        appendPulls(rough, n % 3 + 1);
    }
    seeds << rough;

    // Numbers across the 15-bit wrap, two of them swapped, without a key.
    QByteArray wrap = QByteArray::fromHex("0000000000");
    for (int n = 32700; n < 32800; ++n) {
        const int number = n == 32767 ? 32768 : (n == 32768 ? 32767 : n);
        appendArrival(wrap, quint16(number & 0x7FFF), packets[number % packets.size()]);
        appendPulls(wrap, 1);
    }
    seeds << wrap;
    seeds << QByteArray() << QByteArray::fromHex("00") << QByteArray(64, char(0xFF));
    return seeds;
}
