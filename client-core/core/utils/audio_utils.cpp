/*
 * Answers one question about an Ogg Opus file per call: its level bytes, its duration or its
 * decoded samples. Each call builds its own OggOpusFile on the stack, so the calls share no state
 * beyond the file itself. Only getPCM needs an Opus decoder, which it sets up from the header the
 * reader has parsed.
 */
#include "core/utils/audio_utils.h"

#include <opus.h>

#include <memory>
#include <vector>

#include "core/rtaudio/oggopusfile.h"

namespace CoreApi {

namespace {

// Lets the handle free the decoder on each return path of getPCM.
struct OpusDecoderDeleter {
    void operator()(OpusDecoder* decoder) const { opus_decoder_destroy(decoder); }
};
using OpusDecoderHandle = std::unique_ptr<OpusDecoder, OpusDecoderDeleter>;

// A file that fails to open has no comments: the reader keeps nothing from it.
QByteArray readComment(const std::shared_ptr<FileGeneratedInterface>& file,
                       const QByteArray& name) {
    OggOpusFile reader(file);
    reader.open(FileOpenMode::Read);
    return reader.getComment(name);
}

}  // namespace

QByteArray AudioUtils::getAudioLevels(const std::shared_ptr<FileGeneratedInterface>& file) {
    return readComment(file, QByteArrayLiteral("METER"));
}

qint64 AudioUtils::getDuration(const std::shared_ptr<FileGeneratedInterface>& file) {
    OggOpusFile reader(file);
    if (reader.open(FileOpenMode::Read) != 0) {
        return 0;
    }
    return reader.getDuration();
}

QList<short> AudioUtils::getPCM(const std::shared_ptr<FileGeneratedInterface>& file) {
    OggOpusFile reader(file);
    if (reader.open(FileOpenMode::Read) != 0) {
        return {};
    }
    // Opus decodes only at 8000, 12000, 16000, 24000 or 48000 Hz. A header stating 44100 makes the
    // creation fail, and the result is empty.
    const opus_int32 rate = opus_int32(reader.head().inputSampleRate);
    int error = OPUS_OK;
    const OpusDecoderHandle decoder(opus_decoder_create(rate, 1, &error));
    if (!decoder || error != OPUS_OK ||
        opus_decoder_ctl(decoder.get(), OPUS_SET_GAIN(reader.head().outputGain)) != OPUS_OK) {
        return {};
    }
    std::vector<opus_int16> samples;
    QByteArray packet;
    while (!reader.atEnd() && reader.readPacket(packet)) {
        const auto* data = reinterpret_cast<const unsigned char*>(packet.constData());
        // The number of samples per channel at the decoder's rate, which equals the elements
        // needed as the output is mono: a 20 ms packet at 16000 Hz gives 320.
        const int count = opus_decoder_get_nb_samples(decoder.get(), data, packet.size());
        if (count <= 0) {
            continue;  // the empty end-of-stream packet, or one whose length is unknown
        }
        const size_t start = samples.size();
        // The zeros are the silence left behind by a packet that fails to decode, so later audio
        // keeps its place in time.
        samples.resize(start + size_t(count), 0);
        const int decoded =
            opus_decode(decoder.get(), data, packet.size(), samples.data() + start, count, 0);
        if (decoded == 0) {
            break;
        }
        // A packet that fails to decode stays silent.
    }
    QList<short> result;
    result.reserve(int(samples.size()));
    for (const opus_int16 sample : samples) {
        result << sample;
    }
    return result;
}

}  // namespace CoreApi
