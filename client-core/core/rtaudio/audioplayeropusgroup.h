#pragma once

#include <QMutex>
#include <array>
#include <atomic>
#include <memory>

#include "core/rtaudio/audioplayeropusbase.h"
#include "core/rtaudio/voicejitterbuffer.h"

class DirectConnectionVoiceDecryptor;
class GroupSrcDecoderContext;

// Plays the other members of a group call. The relay's numbered packets go into the one-to-one
// player's jitter buffer as they arrive (640-byte slots, no loss window); at each pull the due
// packet is split into its speakers' records [u8 source][u8 length][u32 counter][frame], each frame
// deciphered with its counter, decoded by that speaker's own decoder and the results summed,
// clipped to 16 bits. A missing packet plays silence and flushes every speaker's last frame.
// Arrivals come from the call-context thread, pulls from the playback thread; the speakers and
// the decryptor are shared by the pull and the controlling side under a lock of their own.
class AudioPlayerOpusGroup : public AudioPlayerOpusBase {
    Q_OBJECT

public:
    static constexpr int kSlotPayloadBytes = 640;
    static constexpr int kSourceCount = 256;

    explicit AudioPlayerOpusGroup(QObject* parent = nullptr);
    ~AudioPlayerOpusGroup() override;

    // Clears the stopped flag and starts every speaker's decoder.
    void start();
    // Arrivals are ignored and pulls find nothing until start; stops every speaker's decoder.
    void stop();
    bool isStopped() const;

    // No effect: the delay floor stays 6 frames.
    void setMinDelay(bool minimal) override;
    int getCurrentDelay() override;
    int getDesiredDelay() override;
    int getLostCount() override;

    // Creates the voice decryptor when there is none and sets it up; until then frames are
    // decoded as they arrive. False when the key or IV does not fit the cipher.
    bool setupVoiceDecryptor(const QByteArray& key, const QByteArray& iv);
    // The decoder of a speaker, null before it was heard; for inspection on the pulling thread.
    const GroupSrcDecoderContext* sourceContext(quint8 id) const { return sources_[id].get(); }

protected:
    void addDataToBuffer(const char* data, int size, unsigned frameNumber,
                         unsigned sequence) override;
    bool getFromBuffer(QByteArray& payload) override;
    bool doDecode(const char* data, int size, short* out, int maxSamples) override;
    // The arrival clock in milliseconds (MsecResolutionTimer readings).
    virtual int currentTimeMs();

private:
    VoiceJitterBuffer jitter_;
    std::atomic<bool> stopped_{false};
    // Guards the speakers and the decryptor.
    QMutex sourcesLock_;
    std::array<std::unique_ptr<GroupSrcDecoderContext>, kSourceCount> sources_;
    std::unique_ptr<DirectConnectionVoiceDecryptor> decryptor_;
    // The speakers of the packet being decoded.
    std::array<GroupSrcDecoderContext*, kSourceCount> contributing_{};
};
