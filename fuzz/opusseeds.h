/*
 * Encodes a generated mono wave into Opus packets and wraps given packets into an Ogg Opus file in
 * memory. The steps are separate, so the rate and channel count written to the file need not match
 * the encoder's. Either returns an empty array or list when its encoder or file cannot be opened.
 */
#pragma once

// Voice messages and Opus packets of a sawtooth, for the seeds of the voice-message targets.

#include <opus.h>

#include <QByteArray>
#include <QList>
#include <QVector>
#include <memory>

#include "core/rtaudio/oggopusfile.h"
#include "memoryfile.h"

namespace fuzz {

inline QList<QByteArray> opusTone(int rate, int frame, int count) {
    int error = 0;
    OpusEncoder* encoder = opus_encoder_create(rate, 1, OPUS_APPLICATION_VOIP, &error);
    QList<QByteArray> packets;
    if (encoder == nullptr) {
        return packets;
    }
    QVector<opus_int16> pcm(frame);
    unsigned char out[4000];
    for (int n = 0; n < count; ++n) {
        for (int i = 0; i < frame; ++i) {
            // Counting samples across packets keeps the wave unbroken: it climbs from -8000 to
            // 7600 by 400, restarting every 40 samples.
            pcm[i] = opus_int16((n * frame + i) % 40 * 400 - 8000);
        }
        const int size = opus_encode(encoder, pcm.constData(), frame, out, sizeof(out));
        // Opus reports errors as negative sizes; such frames are dropped, so the list can be
        // shorter than count.
        if (size > 0) {
            packets << QByteArray(reinterpret_cast<const char*>(out), size);
        }
    }
    opus_encoder_destroy(encoder);
    return packets;
}

// A voice message as the recorder writes it, into memory.
inline QByteArray voiceMessage(int sampleRate, int channels, const QList<QByteArray>& packets,
                               int samples, bool finished) {
    const auto file = std::make_shared<MemoryFile>();
    {
        OggOpusFile writer(file);
        writer.initOpusLogicalStream(sampleRate, channels);
        writer.setVendor("Nuvaro");
        // Placeholders of 60 bytes and 10 digits, the lengths written on finishing; an unfinished
        // message keeps them.
        writer.addComment("METER", QByteArray(60, '\0'));
        writer.addComment("DURATION", "0000000000");
        if (writer.open(CoreApi::FileOpenMode::Write) != 0) {
            return QByteArray();
        }
        for (const QByteArray& packet : packets) {
            writer.writePacket(packet, samples);
        }
        if (finished) {
            QByteArray levels(60, '\0');
            for (int i = 0; i < levels.size(); ++i) {
                // Stays within 0 to 127: i = 10 gives 130 % 128 = 2.
                levels[i] = char((i * 13) % 128);
            }
            writer.setOutputGain(-300);
            writer.replaceComment("METER", levels);
            writer.replaceComment("DURATION",
                                  QByteArray::number(writer.getDuration()).rightJustified(10, '0'));
        }
    }
    // Read only after the writer is destroyed; the shared pointer keeps the file alive.
    return file->data();
}

}  // namespace fuzz
