#pragma once

#include <memory>

#include "core/rtaudio/audioplayeropusbase.h"

class DirectConnectionVoiceDecryptor;

// Plays the other party of a one-to-one call. Arriving packets are deciphered (before the lock),
// put in a ring of 1000 slots by sequence number and pulled with an adaptive delay of 6 to 80
// frames: it holds one frame when the buffer runs short, skips one or two when it runs long (at
// most once every 26 frames), starts over after a jump of 32 or more and moves back after a run of
// underruns. The last 512 pulls are kept as delivered or lost.
class AudioPlayerOpusDirect : public AudioPlayerOpusBase {
    Q_OBJECT

public:
    static constexpr int kSlotCount = 1000;
    // The encoder's largest packet; a longer payload is dropped and plays as a loss.
    static constexpr int kSlotPayloadBytes = 256;
    static constexpr int kLossWindow = 512;

    explicit AudioPlayerOpusDirect(QObject* parent = nullptr);
    ~AudioPlayerOpusDirect() override;

    void reset() override;
    void setMinDelay(bool minimal) override;
    // Frames between the newest arrival and the pull position; 0 while filling.
    int getCurrentDelay() override;
    int getDesiredDelay() override;
    // Lost pulls among the last 512.
    int getLostCount() override;

    // The call context sets its key up when the call's keys are known, on the thread that hands
    // in the packets; until then every payload deciphers to nothing and is dropped.
    DirectConnectionVoiceDecryptor* voiceDecryptor();

    // Voice packets carry no MAC and only 15 bits of their number: a packet is taken only when
    // it deciphers, under the number rebuilt for it, to one 20 ms mono Opus frame of at most
    // wideband, as the call's encoder makes them. A packet far from the stream (beyond 31 frames
    // ahead or 99 behind, or in another zone of numbers) is held until three such packets in a
    // row agree on where the stream is; held packets that never agree, and packets that do not
    // decipher to such a frame, are dropped undecoded and counted.
    void addFrameToBuffer(const char* data, int size, unsigned short frameNumber) override;
    // Packets dropped so far.
    int droppedCount() const;
    static bool isCallOpusFrame(const QByteArray& payload);

protected:
    void addDataToBuffer(const char* data, int size, unsigned frameNumber,
                         unsigned sequence) override;
    bool getFromBuffer(QByteArray& payload) override;
    bool doDecode(const char* data, int size, short* out, int maxSamples) override;
    // The arrival clock in milliseconds (MsecResolutionTimer readings).
    virtual int currentTimeMs();

    // One deciphered frame into the jitter buffer.
    virtual void storeFrame(const QByteArray& payload, unsigned sequence);

private:
    void countDropped(int count);

    struct Private;
    std::unique_ptr<Private> d_;
};
