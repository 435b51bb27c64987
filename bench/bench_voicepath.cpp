// The call voice path against plain libopus on the same audio, side by side in one run:
//   encode: the encoder's processFrame (Opus, the voice cipher, a sender that drops the packet)
//           against opus_encode with the same controls;
//   decode: the player's arrival (deciphering, jitter buffer) plus pull (decoding) against
//           opus_decode of the same packets;
//   group N: the group player's arrival and pull of packets holding N speakers' records
//           (deciphering each, a decoder per speaker, the clipped sum) against N opus_decode
//           calls per packet, for N of 1, 2, 4 and 8.
//
//   bench_voicepath [frames (3000)] [rounds (5)]
//
// Each side runs `rounds` times in turn; the best time of each counts. Ratios are the voice path's
// time over plain libopus's (lower is better); the goal is at most 1.10x each, and 1.0 to 1.2x for
// the group lines.

#include <opus.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QVector>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>

#include "core/network/directconnectionsenderinterface.h"
#include "core/network/directconnectionvoicedecryptor.h"
#include "core/network/directconnectionvoiceencryptor.h"
#include "core/rtaudio/audioinputprocessoropusdirect.h"
#include "core/rtaudio/audioplayeropusdirect.h"
#include "core/rtaudio/audioplayeropusgroup.h"

namespace {

// 20 ms at 16000 samples per second.
constexpr int kFrameSamples = 320;
// Room for the plain encoder's variable packet sizes: 40000 bit/s over 20 ms comes to 100 bytes on
// average.
constexpr int kMaxPacket = 256;

// Encryptors and decryptors here all take this key and the vector below, since what one enciphers
// another has to decipher.
const QByteArray& key() {
    static const QByteArray value(32, char(0x6B));
    return value;
}

const QByteArray& iv() {
    static const QByteArray value(16, char(0x2D));
    return value;
}

// Voice-like audio: a few drifting partials under a syllable envelope, and some noise.
QVector<short> speech(int frames) {
    // The samples depend on their position alone, so a longer call begins with the same audio as a
    // shorter one. groupWire relies on this to cut shifted voices from one signal.
    QVector<short> pcm(frames * kFrameSamples);
    quint32 noise = 1;
    for (int i = 0; i < pcm.size(); ++i) {
        const double t = i / 16000.0;
        // Swings between 0.10 and 1.00, about three times a second.
        const double envelope = 0.55 + 0.45 * std::sin(2 * M_PI * 3.1 * t);
        const double pitch = 140 + 25 * std::sin(2 * M_PI * 0.7 * t);
        double value = 0;
        for (int harmonic = 1; harmonic <= 6; ++harmonic) {
            // The weights 1 to 1/6 add up to 2.45, so the voice stays within 7000 * 2.45 = 17150.
            // With the noise added it still fits a short without clipping.
            value += std::sin(2 * M_PI * pitch * harmonic * t) / harmonic;
        }
        // The unsigned product wraps, as this kind of generator needs. The top 10 bits give 0 to
        // 1023, and taking off 512 centres the noise around zero.
        noise = noise * 1664525u + 1013904223u;
        pcm[i] = short(envelope * 7000 * value + int(noise >> 22) - 512);
    }
    return pcm;
}

// Counts the bytes before dropping the packet, so that main can compare the encoder's output with
// that of plain Opus.
class DroppingSender : public DirectConnectionSenderInterface {
public:
    bool sendVoicePacket(QByteArray packet, uint) override {
        bytes += packet.size();
        return false;
    }
    bool sendSignalPacket(QByteArray) override { return false; }
    qint64 bytes = 0;
};

// Packet and number are appended together and share an index. The number has to be kept, because
// deciphering a packet needs the number it was sent with.
class CollectingSender : public DirectConnectionSenderInterface {
public:
    bool sendVoicePacket(QByteArray packet, uint number) override {
        packets.append(packet);
        numbers.append(number);
        return true;
    }
    bool sendSignalPacket(QByteArray) override { return false; }
    QVector<QByteArray> packets;
    QVector<uint> numbers;
};

// Each encoder gets a cipher of its own and takes ownership of it.
std::unique_ptr<DirectConnectionVoiceEncryptor> encryptor() {
    auto cipher = std::make_unique<DirectConnectionVoiceEncryptor>();
    cipher->setup(key(), iv());
    return cipher;
}

// The caller destroys the encoder, and gets nullptr if it could not be created. A change to these
// controls can make the byte totals differ from the voice path's, and main then stops.
OpusEncoder* plainEncoder() {
    int error = 0;
    OpusEncoder* encoder = opus_encoder_create(16000, 1, OPUS_APPLICATION_VOIP, &error);
    if (encoder == nullptr) return nullptr;
    opus_encoder_ctl(encoder, OPUS_SET_BITRATE(40000));
    opus_encoder_ctl(encoder, OPUS_SET_BANDWIDTH(OPUS_AUTO));
    opus_encoder_ctl(encoder, OPUS_SET_COMPLEXITY(3));
    opus_encoder_ctl(encoder, OPUS_SET_LSB_DEPTH(16));
    opus_encoder_ctl(encoder, OPUS_SET_VBR(1));
    opus_encoder_ctl(encoder, OPUS_SET_SIGNAL(OPUS_SIGNAL_VOICE));
    opus_encoder_ctl(encoder, OPUS_SET_EXPERT_FRAME_DURATION(OPUS_FRAMESIZE_20_MS));
    return encoder;
}

// Milliseconds, or -1.
double encodeVoicePath(QVector<short> pcm, int frames, qint64* bytes) {
    // A new encoder for each round, so that every round starts from the same state and repeats the
    // same work.
    AudioInputProcessorOpusDirect encoder;
    auto sender = std::make_shared<DroppingSender>();
    encoder.setSender(sender);
    encoder.setVoiceEncryptor(encryptor());
    QElapsedTimer timer;
    timer.start();
    // The vector was taken by value, so data() gives writable samples without touching the
    // caller's audio.
    for (int f = 0; f < frames; ++f) encoder.processFrame(pcm.data() + f * kFrameSamples, 320);
    const double ms = timer.nsecsElapsed() / 1e6;
    *bytes = sender->bytes;
    return ms;
}

double encodePlain(const QVector<short>& pcm, int frames, qint64* bytes) {
    OpusEncoder* encoder = plainEncoder();
    if (encoder == nullptr) return -1;
    unsigned char out[kMaxPacket];
    qint64 total = 0;
    QElapsedTimer timer;
    timer.start();
    for (int f = 0; f < frames; ++f) {
        const int size =
            opus_encode(encoder, pcm.constData() + f * kFrameSamples, kFrameSamples, out, kMaxPacket);
        // A negative result is an error code and adds nothing, so a failed frame shows up as a
        // difference in main's comparison of the totals.
        total += size > 0 ? size : 0;
    }
    const double ms = timer.nsecsElapsed() / 1e6;
    opus_encoder_destroy(encoder);
    *bytes = total;
    return ms;
}

double decodeVoicePath(const CollectingSender& wire, qint64* checksum) {
    AudioPlayerOpusDirect player;
    // The player's own decryptor needs the sender's key and vector before the first packet
    // arrives.
    player.voiceDecryptor()->setup(key(), iv());
    qint64 sum = 0;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < wire.packets.size(); ++i) {
        const QByteArray& packet = wire.packets[i];
        // Just the low 15 bits of the number are passed on, so 32768 arrives as 0 and 40000 as
        // 7232.
        player.addFrameToBuffer(packet.constData(), packet.size(),
                                quint16(wire.numbers[i] & 0x7FFF));
        // One pull follows each arrival, as in a call where both sides keep the same pace. One
        // sample of each pull goes into the sum, so the result is read.
        sum += player.needSamples(kFrameSamples, nullptr)[100];
    }
    const double ms = timer.nsecsElapsed() / 1e6;
    *checksum = sum;
    return ms;
}

double decodePlain(const QVector<QByteArray>& plain, qint64* checksum) {
    int error = 0;
    OpusDecoder* decoder = opus_decoder_create(16000, 1, &error);
    if (decoder == nullptr) return -1;
    // 960 samples are 60 ms at this rate, three times the 320 a packet here decodes to.
    short out[960];
    qint64 sum = 0;
    QElapsedTimer timer;
    timer.start();
    // Failures are counted and judged after the loop, which keeps the timed part the same for each
    // packet.
    int failed = 0;
    for (const QByteArray& packet : plain) {
        if (opus_decode(decoder, reinterpret_cast<const unsigned char*>(packet.constData()),
                        packet.size(), out, 960, 0) < 0) {
            ++failed;
        }
        sum += out[100];
    }
    const double ms = timer.nsecsElapsed() / 1e6;
    opus_decoder_destroy(decoder);
    // A baseline that decoded nothing would time nothing.
    if (failed > 0) return -1;
    *checksum = sum;
    return ms;
}

// A group call's speakers: their encoders at the group bitrate, each on its own voice.
struct GroupWire {
    int speakers = 0;
    // Per packet: its records and, per speaker, the plain Opus frame.
    QVector<QByteArray> packets;
    // Deciphered in advance, so that the baseline times nothing but Opus.
    QVector<QVector<QByteArray>> plain;
};

GroupWire groupWire(int speakers, int frames) {
    GroupWire wire;
    wire.speakers = speakers;
    // Given its full size here and not resized later, because the senders below point into its
    // elements.
    QVector<CollectingSender> sent(speakers);
    for (int s = 0; s < speakers; ++s) {
        AudioInputProcessorOpusDirect encoder;
        // The empty deleter leaves ownership with the vector. The encoder that holds this pointer
        // ends with the loop pass, before the vector does.
        auto sender = std::shared_ptr<CollectingSender>(&sent[s], [](CollectingSender*) {});
        encoder.setSender(sender);
        encoder.setVoiceEncryptor(encryptor());
        // At 20000 bit/s a 20 ms frame takes about 50 bytes, far below the limit of one record.
        encoder.setOpusBitrate(20000);
        // Each speaker starts 37 frames further into the signal, so the voices differ. Speaker
        // index 2 makes frames + 74 frames and drops the first 74, or 1.48 s, which leaves exactly
        // the wanted number.
        QVector<short> voice = speech(frames + 37 * s).mid(37 * s * kFrameSamples);
        for (int f = 0; f < frames; ++f)
            encoder.processFrame(voice.data() + f * kFrameSamples, 320);
    }
    DirectConnectionVoiceDecryptor decryptor;
    decryptor.setup(key(), iv());
    for (int f = 0; f < frames; ++f) {
        QByteArray packet;
        QVector<QByteArray> plain;
        for (int s = 0; s < speakers; ++s) {
            // The encoder need not have handed over a packet for each frame, so the index is
            // checked first.
            if (f >= sent[s].packets.size()) continue;
            const QByteArray& frame = sent[s].packets[f];
            // A record's length is one byte.
            if (frame.size() > 251) continue;
            const uint number = sent[s].numbers[f];
            // A record is the speaker's byte, a length byte, the number in four bytes with the
            // highest first, and the frame. The length counts the number too, so the largest frame
            // gives 4 + 251 = 255. For speaker index 0, number 258 and a 50 byte frame the record
            // starts 1, 54, 0, 0, 1, 2.
            packet.append(char(s + 1)).append(char(4 + frame.size()));
            for (int shift = 24; shift >= 0; shift -= 8) packet.append(char(number >> shift));
            packet.append(frame);
            plain.append(decryptor.decryptPacket(frame, number));
        }
        // Appended even when no speaker had a frame, so both lists keep one entry for each frame
        // index.
        wire.packets.append(packet);
        wire.plain.append(plain);
    }
    return wire;
}

// Counts the decode calls that carry data and passes each call on unchanged. Calls with null or
// empty data are left out, as the baseline has no frame to match them.
class CountingGroupPlayer : public AudioPlayerOpusGroup {
public:
    int decoded = 0;

protected:
    bool doDecode(const char* data, int size, short* out, int maxSamples) override {
        if (data != nullptr && size > 0) ++decoded;
        return AudioPlayerOpusGroup::doDecode(data, size, out, maxSamples);
    }
};

// Milliseconds; *decoded is the number of packets the player decoded (the first ones of the wire).
double decodeGroupPath(const GroupWire& wire, int* decoded, qint64* checksum) {
    CountingGroupPlayer player;
    player.setupVoiceDecryptor(key(), iv());
    qint64 sum = 0;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < wire.packets.size(); ++i) {
        const QByteArray& packet = wire.packets[i];
        // The packet's number is its place in the wire, while the speakers' own numbers travel
        // inside the records.
        player.addFrameToBuffer(packet.constData(), packet.size(), quint16(i & 0x7FFF));
        sum += player.needSamples(kFrameSamples, nullptr)[100];
    }
    const double ms = timer.nsecsElapsed() / 1e6;
    *decoded = player.decoded;
    *checksum = sum;
    return ms;
}

// Decodes as many packets as the player did, not the whole wire. If the player decoded 2990 of
// 3000, the baseline stops after 2990 too, so both times cover the same audio.
double decodeGroupPlain(const GroupWire& wire, int packets, qint64* checksum) {
    QVector<OpusDecoder*> decoders;
    // An Opus decoder carries state from frame to frame, so each speaker needs one of their own,
    // as in the player.
    for (int s = 0; s < wire.speakers; ++s) {
        int error = 0;
        OpusDecoder* decoder = opus_decoder_create(16000, 1, &error);
        if (decoder == nullptr) return -1;
        decoders.append(decoder);
    }
    short out[960];
    qint64 sum = 0;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < packets && i < wire.plain.size(); ++i) {
        for (int s = 0; s < wire.plain[i].size(); ++s) {
            const QByteArray& frame = wire.plain[i][s];
            const int decoded =
                opus_decode(decoders[s], reinterpret_cast<const unsigned char*>(frame.constData()),
                            frame.size(), out, 960, 0);
            // After a failed decode the buffer may still hold an earlier frame, so nothing is
            // added.
            sum += decoded > 0 ? out[100] : 0;
        }
    }
    const double ms = timer.nsecsElapsed() / 1e6;
    for (OpusDecoder* decoder : decoders) opus_decoder_destroy(decoder);
    *checksum = sum;
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 3000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    // The upper limit keeps the sample count within an int: 1000000 * 320 is 320 million. Text
    // that is not a number reads as 0 and is refused here as well.
    if (frames < 100 || frames > 1000000 || rounds < 1 || rounds > 100) {
        std::fprintf(stderr, "usage: bench_voicepath [frames (100..1000000)] [rounds (1..100)]\n");
        return 2;
    }
    const QVector<short> pcm = speech(frames);

    // Starts at the largest value, so the first round always replaces it.
    double oursEncode = std::numeric_limits<double>::max();
    double plainEncode = std::numeric_limits<double>::max();
    qint64 oursBytes = 0;
    qint64 plainBytes = 0;
    for (int round = 0; round < rounds; ++round) {
        // Both sides run within each round, so a slow spell of the machine is likely to touch both
        // and not just one.
        oursEncode = std::min(oursEncode, encodeVoicePath(pcm, frames, &oursBytes));
        const double plain = encodePlain(pcm, frames, &plainBytes);
        if (plain < 0) {
            std::fprintf(stderr, "the Opus encoder could not be created\n");
            return 1;
        }
        plainEncode = std::min(plainEncode, plain);
    }
    // The times can be compared only if both encoders did the same work. The voice path's total is
    // taken after enciphering, so the check also needs a cipher that adds no bytes.
    if (oursBytes != plainBytes) {
        std::fprintf(stderr, "the two encoders made different amounts: %lld and %lld bytes\n",
                     oursBytes, plainBytes);
        return 1;
    }

    // The wire: what the encoder hands its sender, and the same packets deciphered.
    CollectingSender wire;
    {
        // A run of its own without a timer, since storing the packets would add to the encode
        // time.
        AudioInputProcessorOpusDirect encoder;
        auto sender = std::shared_ptr<CollectingSender>(&wire, [](CollectingSender*) {});
        encoder.setSender(sender);
        encoder.setVoiceEncryptor(encryptor());
        // processFrame takes writable samples and pcm is const, so it works on a copy.
        QVector<short> input = pcm;
        for (int f = 0; f < frames; ++f) encoder.processFrame(input.data() + f * kFrameSamples, 320);
    }
    QVector<QByteArray> plainPackets;
    DirectConnectionVoiceDecryptor decryptor;
    decryptor.setup(key(), iv());
    for (int i = 0; i < wire.packets.size(); ++i) {
        // Done ahead of the rounds, so that deciphering counts for the player alone and not for
        // plain Opus.
        plainPackets.append(decryptor.decryptPacket(wire.packets[i], wire.numbers[i]));
    }

    double oursDecode = std::numeric_limits<double>::max();
    double plainDecode = std::numeric_limits<double>::max();
    qint64 oursSum = 0;
    qint64 plainSum = 0;
    for (int round = 0; round < rounds; ++round) {
        oursDecode = std::min(oursDecode, decodeVoicePath(wire, &oursSum));
        const double plain = decodePlain(plainPackets, &plainSum);
        if (plain < 0) {
            std::fprintf(stderr, "the Opus decoder could not be created\n");
            return 1;
        }
        plainDecode = std::min(plainDecode, plain);
    }

    std::printf("%d frames of 20 ms, best of %d rounds (goal <= 1.10x each)\n", frames, rounds);
    // The rate is bytes * 8 over the seconds of audio: 3000 frames are 60 s, and 300000 bytes in
    // that time give 40.0 kbit/s.
    std::printf("encode: processFrame %.1f ms, opus_encode %.1f ms, %.1f kbit/s, time %.2fx\n",
                oursEncode, plainEncode, plainBytes * 8.0 / (frames * 0.02) / 1000,
                oursEncode / plainEncode);
    std::printf("decode: arrival and pull %.1f ms, opus_decode %.1f ms, time %.2fx\n", oursDecode,
                plainDecode, oursDecode / plainDecode);

    // One wire is built for each group size and used in all its rounds, outside the timed parts.
    for (const int speakers : {1, 2, 4, 8}) {
        const GroupWire wire = groupWire(speakers, frames);
        double ours = std::numeric_limits<double>::max();
        double plain = std::numeric_limits<double>::max();
        int decoded = 0;
        qint64 oursChecksum = 0;
        qint64 plainChecksum = 0;
        for (int round = 0; round < rounds; ++round) {
            // Must run before the baseline, which takes its packet count from decoded.
            ours = std::min(ours, decodeGroupPath(wire, &decoded, &oursChecksum));
            const double baseline = decodeGroupPlain(wire, decoded, &plainChecksum);
            if (baseline < 0) {
                std::fprintf(stderr, "the Opus decoder could not be created\n");
                return 1;
            }
            plain = std::min(plain, baseline);
        }
        // The packet count is that of the last round, and the baseline made one opus_decode call
        // for each speaker's frame in those packets.
        std::printf("group %d: arrival and pull of %d packets %.1f ms, %d opus_decode each %.1f ms, "
                    "time %.2fx\n",
                    speakers, decoded, ours, speakers, plain, ours / plain);
    }
    return 0;
}
