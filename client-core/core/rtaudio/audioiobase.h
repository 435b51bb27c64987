#pragma once

#include <QMutex>
#include <memory>

#include "core/rtaudio/audioinputoutputinterface.h"

namespace CoreApi {

class RingBufferThreadSafe;

// The device-independent half of an audio device: the active flag, microphone mute and an
// optional capture processing chain (echo canceller, noise suppressor, gain controller) over
// 10 ms halves. The chain's stages are off after construction; nothing in the client turns them
// on, so captured audio normally reaches the processor untouched.
class AudioInputOutputBase : public AudioInputOutputInterface {
public:
    AudioInputOutputBase();
    ~AudioInputOutputBase() override;

    // Renews the far-end buffer when activating; `fromCall` has no effect here.
    void setActive(bool active, bool fromCall) override;
    bool getActive() override;
    void setMicMuted(bool muted) override;
    void setLoudSpeaker(bool on) override;
    void setTmpMuteMode(bool on) override;
    void setEchoParams(bool enabled, int suppressionMode, bool delayAgnostic,
                       bool extendedFilter) override;
    void setAGCParams(bool enabled, int targetLevelDbfs, int compressionGainDb,
                      bool limiterOff) override;
    void setDenoiseEnabled(bool enabled) override;
    int audioPathDelay() override;
    void updateEchoBuffer(const float* samples, int count) override;
    void updateEchoBuffer(const short* samples, int count) override;
    void preprocess(const float* input, float* output) override;
    void preprocess(const short* input, short* output) override;

    // What the stages are set to, read back from them.
    struct ProcessingSettings {
        bool processingEnabled = false;
        bool echoEnabled = false;
        bool gainControlEnabled = false;
        bool noiseSuppressionEnabled = false;
        bool hasNoiseSuppressor = false;
        int echoSuppressionMode = -1;
        bool echoDelayLogging = false;
        int gainTargetLevelDbfs = -1;
        int gainCompressionDb = -1;
        bool gainLimiter = false;
        bool gainAdaptiveDigital = false;
    };
    ProcessingSettings processingSettings();

protected:
    bool isProcessingEnabled();

    int measuredDelay_ = -1;
    bool active_ = false;
    std::unique_ptr<RingBufferThreadSafe> farEnd_;
    bool echoEnabled_ = false;
    bool gainControlEnabled_ = false;
    bool noiseSuppressionEnabled_ = false;
    bool processingEnabled_ = false;
    bool micMuted_ = false;
    int echoSuppressionMode_ = 1;
    bool delayAgnostic_ = true;
    bool extendedFilter_ = true;
    bool savedMute_ = false;
    QMutex processingLock_;

private:
    void recomputeProcessingEnabled();
    // The chain on one half of floats in [-1, 1], in place; the far-end half may be absent.
    void runChain(float* half, const float* farEnd);

    struct Stages;
    std::unique_ptr<Stages> stages_;
};

}  // namespace CoreApi
