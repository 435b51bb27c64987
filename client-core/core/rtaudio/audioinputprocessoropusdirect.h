#pragma once

#include <QMutex>
#include <atomic>
#include <memory>

#include "core/rtaudio/audioinputprocessorinterface.h"

class DirectConnectionSenderInterface;
class DirectConnectionVoiceEncryptor;
class OpusEncoderState;

// The voice encoder of a call: each captured 20 ms frame becomes one Opus packet (at most 256
// bytes), enciphered for its 32-bit packet number and handed with that number to the call's
// sender. Frames run on the audio thread; the Opus setters and the cipher may come from
// another thread and are serialised with the frames by one lock.
class AudioInputProcessorOpusDirect : public AudioInputProcessorInterface {
public:
    static constexpr int kFrameSamples = 320;
    static constexpr int kMaxPacketBytes = 256;

    AudioInputProcessorOpusDirect();
    ~AudioInputProcessorOpusDirect() override;

    // Floats in [-1, 1], scaled to 16 bits; always 320 samples whatever the count.
    void processFrame(float* samples, int count) override;
    // Always 320 samples whatever the count. Every frame takes the next packet number, also
    // when nothing is sent (no cipher yet, dropped, refused or not encoded).
    void processFrame(short* samples, int count) override;
    void setMicMute(bool mute) override;
    void reset() override;
    int getEncodingBitrate() override;
    void setDebugPacketsSendDropLevel(int percent) override;

    void setOpusBitrate(int bitrate);
    void setOpusComplexity(int complexity);
    void setOpusVBR(bool on);
    // False for about drop-level percent of the calls, at random.
    bool packetNeedSend();

    // Installs or replaces the voice cipher between two frames; the encoder owns it. Until one
    // is installed nothing is sent.
    void setVoiceEncryptor(std::unique_ptr<DirectConnectionVoiceEncryptor> encryptor);
    bool hasVoiceEncryptor();
    void setSender(std::shared_ptr<DirectConnectionSenderInterface> sender);
    // The number the next frame takes.
    unsigned packetNumber();
    // The number the first frame takes, now and after every reset; 0 unless set.
    void setFirstPacketNumber(unsigned number);

private:
    QMutex encoderLock_;
    std::unique_ptr<DirectConnectionVoiceEncryptor> encryptor_;
    std::shared_ptr<DirectConnectionSenderInterface> sender_;
    std::atomic<int> encodingBitrate_{0};
    std::unique_ptr<OpusEncoderState> encoder_;
    short silence_[kFrameSamples] = {};
    unsigned packetNumber_ = 0;
    unsigned firstPacketNumber_ = 0;
    std::atomic<int> dropLevel_{0};
    // So that a failing encoder logs once per run of failures, not 50 times a second.
    bool encodeFailing_ = false;
};
