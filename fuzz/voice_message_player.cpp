// Voice-message files played as the device pulls them: the player reads, decodes and refills
// its ring from the file, and hands the samples out frame by frame.
//
// Properties: a file that starts playing always ends, with exactly one finished signal, within
// as many pulls as its packets can fill; it never hands out more samples than its packets hold;
// after the end every pull is silent and idle; progress is never negative.

#include <QObject>
#include <memory>

#include "core/rtaudio/audioplayeroggopusfile.h"
#include "core/rtaudio/oggopusfile.h"
#include "fuzzsupport.h"
#include "memoryfile.h"
#include "opusseeds.h"

namespace {

using CoreApi::FileOpenMode;

constexpr int kPull = 320;
// 120 ms at 48 kHz: the most one Opus packet holds, at any rate a decoder takes.
constexpr qint64 kMaxPacketSamples = 5760;

void play(const QByteArray& bytes) {
    // The packets the file holds, counted by a reader of its own.
    qint64 packets = 0;
    {
        OggOpusFile reader(std::make_shared<MemoryFile>(bytes));
        if (reader.open(FileOpenMode::Read) != 0) {
            return;
        }
        QByteArray packet;
        while (reader.readPacket(packet)) {
            ++packets;
        }
    }
    AudioPlayerOggOpusFile player;
    int finished = 0;
    QObject::connect(&player, &AudioPlayerOggOpusFile::finished,
                     [&finished](bool, bool) { ++finished; });
    if (!player.start(std::make_unique<MemoryFile>(bytes))) {
        return;
    }
    const qint64 limit = packets * kMaxPacketSamples;
    qint64 handedOut = 0;
    // Two pulls per refill: one that finds the ring short and one after the refill.
    const qint64 pulls = 2 * (limit / kPull + packets + 4);
    for (qint64 n = 0; n < pulls && finished == 0; ++n) {
        bool idle = false;
        player.needSamples(kPull, &idle);
        // The refill the pull asked for, run here instead of by an event loop.
        player.fetchNewData();
        handedOut = player.playedSamples();
        FUZZ_CHECK(handedOut <= limit, "more samples than the packets hold");
        FUZZ_CHECK(player.getProgress() >= 0, "a negative progress");
    }
    FUZZ_CHECK(finished == 1, "playback did not end once");
    for (int n = 0; n < 3; ++n) {
        bool idle = false;
        const short* samples = player.needSamples(kPull, &idle);
        FUZZ_CHECK(idle, "a pull after the end was not idle");
        for (int i = 0; i < kPull; ++i) {
            FUZZ_CHECK(samples[i] == 0, "a pull after the end was not silent");
        }
    }
    player.stop(false);
    FUZZ_CHECK(finished == 1, "a stop after the end finished again");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietLogs();
    play(fuzz::bytes(data, size));
    return 0;
}

QList<QByteArray> fuzzSeeds() {
    QList<QByteArray> damaged = fuzz::opusTone(16000, 320, 12);
    damaged.insert(6, QByteArray::fromHex("4b00"));
    // Never closed: without its last page, the one that ends the stream.
    const QByteArray whole = fuzz::voiceMessage(16000, 1, fuzz::opusTone(16000, 320, 6), 320, true);
    return {
        fuzz::voiceMessage(16000, 1, fuzz::opusTone(16000, 320, 30), 320, true),
        whole.left(whole.lastIndexOf("OggS")),
        fuzz::voiceMessage(16000, 1, damaged, 320, true),
        // Packets that decode to more than the player's ring holds.
        fuzz::voiceMessage(48000, 1, fuzz::opusTone(48000, 5760, 4), 5760, true),
    };
}
