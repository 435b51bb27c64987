// Voice-message files as the reader takes them: the headers and comments when opening, every
// packet, seeks, and the decoded samples of the audio utilities. Each input is read as it is and
// once more with the checksum of every page it holds made right, so that damage inside pages
// reaches the parsers instead of failing the page checksum.
//
// Properties: a file that fails to open keeps no comment and decodes to nothing; comments,
// packets and their bytes are no more than the input's bytes; the position never goes back while
// reading; a stated length is never beyond the packets read, and without one the length is 0; a
// seek never lands past its target and a seek back to 0 reads the first packet again;
// no packet decodes to more than 120 ms.

#include <ogg/ogg.h>
#include <opus.h>

#include <memory>

#include "core/rtaudio/oggopusfile.h"
#include "core/utils/audio_utils.h"
#include "fuzzsupport.h"
#include "memoryfile.h"
#include "opusseeds.h"

namespace {

using CoreApi::AudioUtils;
using CoreApi::FileOpenMode;

constexpr int kMaxPacketSamples = 5760;  // 120 ms at 48 kHz, the most one Opus packet holds

QByteArray withPageChecksums(QByteArray bytes) {
    int at = 0;
    while ((at = bytes.indexOf("OggS", at)) >= 0) {
        const int segmentsAt = at + 26;
        if (segmentsAt >= bytes.size()) {
            break;
        }
        const int headerSize = 27 + quint8(bytes.at(segmentsAt));
        if (at + headerSize > bytes.size()) {
            break;
        }
        int bodySize = 0;
        for (int i = 27; i < headerSize; ++i) {
            bodySize += quint8(bytes.at(at + i));
        }
        if (at + headerSize + bodySize <= bytes.size()) {
            unsigned char* data = reinterpret_cast<unsigned char*>(bytes.data()) + at;
            ogg_page page;
            page.header = data;
            page.header_len = headerSize;
            page.body = data + headerSize;
            page.body_len = bodySize;
            ogg_page_checksum_set(&page);
        }
        at += 4;
    }
    return bytes;
}

void readFile(const QByteArray& bytes) {
    const auto file = std::make_shared<MemoryFile>(bytes);
    OggOpusFile reader(file);
    const int opened = reader.open(FileOpenMode::Read);
    FUZZ_CHECK(opened == 0 || opened == 7, "an unexpected open result");
    if (opened != 0) {
        FUZZ_CHECK(!reader.isOpen() && !file->isOpen(), "a file that failed stayed open");
        FUZZ_CHECK(reader.getComment("METER").isEmpty() && reader.getDuration() == 0,
                   "a file that failed to open kept its comments");
        FUZZ_CHECK(AudioUtils::getAudioLevels(file).isEmpty() &&
                       AudioUtils::getDuration(file) == 0 && AudioUtils::getPCM(file).isEmpty(),
                   "a file that failed to open has audio");
        return;
    }
    FUZZ_CHECK(reader.getComment("METER").size() <= bytes.size() &&
                   reader.getComment("DURATION").size() <= bytes.size(),
               "a comment longer than the input");

    QList<QByteArray> packets;
    qint64 total = 0;
    int position = reader.pos();
    QByteArray packet;
    while (reader.readPacket(packet)) {
        packets << packet;
        total += packet.size();
        FUZZ_CHECK(packets.size() <= bytes.size() && total <= bytes.size(),
                   "more packets or bytes than the input holds");
        FUZZ_CHECK(reader.pos() >= position, "the position went back while reading");
        position = reader.pos();
    }

    const int duration = reader.getDuration();
    bool stated = false;
    reader.getComment("DURATION").toLongLong(&stated, 10);
    FUZZ_CHECK(duration >= 0 && (!stated || duration <= reader.pos()) && (stated || duration == 0),
               "a length beyond the audio the file holds");
    const int target = duration > 0 ? int(quint32(bytes.size()) % (quint32(duration) + 1)) : 0;
    if (reader.seek(target)) {
        FUZZ_CHECK(reader.pos() <= target, "a seek passed its target");
        QByteArray next;
        reader.readPacket(next);
    }
    if (!packets.isEmpty() && reader.pos() > 0 && duration >= 0) {
        FUZZ_CHECK(reader.seek(0), "a seek back to the start failed");
        QByteArray first;
        FUZZ_CHECK(reader.readPacket(first) && first == packets.first(),
                   "a seek back to the start did not read the first packet again");
    }
    reader.close();

    const QList<short> samples = AudioUtils::getPCM(file);
    FUZZ_CHECK(qint64(samples.size()) <= qint64(packets.size()) * kMaxPacketSamples,
               "more samples than the packets hold");
    FUZZ_CHECK(AudioUtils::getAudioLevels(file).size() <= bytes.size(),
               "levels longer than the input");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietLogs();
    const QByteArray bytes = fuzz::bytes(data, size);
    readFile(bytes);
    const QByteArray repaired = withPageChecksums(bytes);
    if (repaired != bytes) {
        readFile(repaired);
    }
    return 0;
}

QList<QByteArray> fuzzSeeds() {
    // One 20 ms frame per packet, as its first byte says; large enough to cross a page.
    QByteArray large(66000, 'x');
    large[0] = char(0x48);
    return {
        fuzz::voiceMessage(16000, 1, fuzz::opusTone(16000, 320, 30), 320, true),
        fuzz::voiceMessage(16000, 1, fuzz::opusTone(16000, 320, 6), 320, false),
        fuzz::voiceMessage(16000, 1, {}, 320, true),
        fuzz::voiceMessage(16000, 1, {large, large.left(300)}, 320, true),
        // Two channels: the reader keeps its defaults for such a header.
        fuzz::voiceMessage(48000, 2, fuzz::opusTone(16000, 320, 3), 960, true),
    };
}
