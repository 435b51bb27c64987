/*
 * Cleans captured audio in 10 ms halves of 160 samples, through echo cancellation, noise
 * suppression and gain control in that order. Playback feeds what it plays to updateEchoBuffer,
 * which queues it in the far-end ring; preprocess takes one half from that ring for each captured
 * half and hands both to runChain. Settings and chain share processingLock_, so parameters change
 * between halves and never inside one. The ring exists only after the first activation; until then
 * the chain runs without a far-end signal.
 */
#include "core/rtaudio/audioiobase.h"

#include <webrtc/modules/audio_processing/include/audio_processing.h>

#include <QDebug>
#include <QMutexLocker>
#include <cmath>
#include <cstring>

#include "core/rtaudio/audioinputprocessorinterface.h"
#include "core/rtaudio/audioplayerinterface.h"
#include "core/rtaudio/ringbufferthreadsafe.h"
#include "core/utils/logger.h"

namespace CoreApi {

namespace {

constexpr int kRate = 16000;
constexpr int kHalfSamples = 160;
// Room for 800 ms of 16-bit samples (12800) or 400 ms of floats (6400).
constexpr int kFarEndBytes = 25600;
// The largest far-end read: the producer leaves it free, since the reader copies after get().
constexpr int kFarEndReadBytes = 640;
// The fixed microphone level that the digital gain controller is told about.
constexpr int kMicLevel = 230;
// A fixed estimate given to the echo canceller before each half; it is not measured from the
// device.
constexpr int kSoundCardDelayMs = 30;

// The two divisors map both ends of the 16-bit range exactly: 32767 becomes 1 and -32768 becomes
// -1.
float toUnit(short sample) {
    return sample > 0 ? sample / 32767.0f : sample / 32768.0f;
}

// Inverse of toUnit, rounding to nearest and saturating at the ends. For 0.5 it computes 16383.5 +
// 0.5 and returns 16384; for -0.5 it truncates -16384.5 to -16384.
short fromUnit(float x) {
    if (x >= 1.0f) return 32767;
    if (x <= -1.0f) return -32768;
    return x > 0 ? short(std::trunc(x * 32767.0f + 0.5f)) : short(std::trunc(x * 32768.0f - 0.5f));
}

// The caller owns the result, which is null if creation or initialisation fails. All three streams
// (input, output, reverse) are 16 kHz mono.
webrtc::AudioProcessing* newStage() {
    // The library's default wraps the gain controller in its experimental analog one; the plain
    // digital controller is the one configured here.
    webrtc::Config config;
    // The Config takes ownership of the option object, so it is not deleted here.
    config.Set<webrtc::ExperimentalAgc>(new webrtc::ExperimentalAgc(false));
    webrtc::AudioProcessing* stage = webrtc::AudioProcessing::Create(config);
    if (stage &&
        stage->Initialize(kRate, kRate, kRate, webrtc::AudioProcessing::kMono,
                          webrtc::AudioProcessing::kMono, webrtc::AudioProcessing::kMono) != 0) {
        delete stage;
        return nullptr;
    }
    return stage;
}

}  // namespace

// One webrtc processor per stage, each with only its own component switched on, so the stages
// run in the chain's order and each can be left out on its own.
struct AudioInputOutputBase::Stages {
    std::unique_ptr<webrtc::AudioProcessing> echo;
    std::unique_ptr<webrtc::AudioProcessing> noise;
    std::unique_ptr<webrtc::AudioProcessing> gain;
    webrtc::StreamConfig config{kRate, 1};

    void configureEcho(int mode, bool delayAgnostic, bool extendedFilter) {
        // The echo stage can be null when its creation failed; the settings are then kept only in
        // the base's fields.
        if (!echo) return;
        webrtc::EchoCancellation* ec = echo->echo_cancellation();
        ec->set_suppression_level(webrtc::EchoCancellation::SuppressionLevel(mode));
        // With drift compensation on, webrtc would expect a drift figure for every processed
        // chunk, and none is supplied here.
        ec->enable_drift_compensation(false);
        ec->enable_metrics(false);
        // runChain's GetDelayMetrics call depends on this logging.
        ec->enable_delay_logging(true);
        webrtc::Config extra;
        extra.Set<webrtc::DelayAgnostic>(new webrtc::DelayAgnostic(delayAgnostic));
        extra.Set<webrtc::ExtendedFilter>(new webrtc::ExtendedFilter(extendedFilter));
        echo->SetExtraOptions(extra);
    }

    // Works in place: the same channel array is source and destination. `half` must hold 160
    // samples, the 10 ms chunk webrtc processes at 16 kHz.
    int process(webrtc::AudioProcessing* stage, float* half) {
        float* channels[] = {half};
        return stage->ProcessStream(channels, config, config, channels);
    }
};

AudioInputOutputBase::AudioInputOutputBase() : stages_(std::make_unique<Stages>()) {
    stages_->echo.reset(newStage());
    if (!stages_->echo || stages_->echo->echo_cancellation()->Enable(true) != 0) {
        NUVARO_DCHECK(false, "Can not initialize webrtc");
    }
    stages_->configureEcho(echoSuppressionMode_, delayAgnostic_, extendedFilter_);

    stages_->noise.reset(newStage());
    if (stages_->noise && stages_->noise->noise_suppression()->Enable(true) != 0) {
        // Dropping the stage makes runChain skip it, and processingSettings reports that there is
        // no suppressor.
        stages_->noise.reset();
    }

    stages_->gain.reset(newStage());
    webrtc::GainControl* gc = stages_->gain ? stages_->gain->gain_control() : nullptr;
    // kMicLevel must lie within these limits, since runChain passes it as the analog level for
    // each half.
    if (!gc || gc->set_analog_level_limits(0, 255) != 0 ||
        gc->set_mode(webrtc::GainControl::kAdaptiveDigital) != 0 || gc->Enable(true) != 0) {
        NUVARO_DCHECK(false, "Can not initialize webrtc");
    }
    // The target is given as decibels below full scale, so 3 means -3 dBFS; the compression gain
    // is up to 9 dB.
    if (!gc || gc->set_target_level_dbfs(3) != 0 || gc->set_compression_gain_db(9) != 0 ||
        gc->enable_limiter(true) != 0) {
        NUVARO_DCHECK(false, "Can not set webrtc config");
    }
}

AudioInputOutputBase::~AudioInputOutputBase() = default;

void AudioInputOutputBase::setActive(bool active, bool) {
    if (active) {
        QMutexLocker locker(&processingLock_);
        // Each activation starts with an empty ring, so playback left from an earlier session is
        // not taken as echo of the new one. The lock keeps preprocess from using the ring while it
        // is replaced; deactivating leaves it in place.
        farEnd_ = std::make_unique<RingBufferThreadSafe>(kFarEndBytes, 0);
    }
    active_ = active;
}

bool AudioInputOutputBase::getActive() {
    return active_;
}

void AudioInputOutputBase::setMicMuted(bool muted) {
    // Remembered even with no processor installed, because setTmpMuteMode reads it.
    micMuted_ = muted;
    QMutexLocker locker(&inputLock_);
    if (inputProcessor_) inputProcessor_->setMicMute(muted);
}

void AudioInputOutputBase::setLoudSpeaker(bool) {
    qDebug() << "!!!! method setLoudSpeaker must be overloaded for your platform";
}

void AudioInputOutputBase::setTmpMuteMode(bool on) {
    qDebug() << "virtual void CoreApi::AudioInputOutputBase::setTmpMuteMode(bool)" << on;
    {
        // The player's lock is released before setMicMuted takes the input lock, so the two are
        // never nested here.
        QMutexLocker locker(&playerLock_);
        if (player_) player_->setTmpMuteMode(on);
    }
    if (on) {
        // Saved before muting, so that a microphone the user had already muted stays muted when
        // the temporary mode ends.
        savedMute_ = micMuted_;
        setMicMuted(true);
    } else {
        setMicMuted(savedMute_);
    }
}

void AudioInputOutputBase::setEchoParams(bool enabled, int suppressionMode, bool delayAgnostic,
                                         bool extendedFilter) {
    QMutexLocker locker(&processingLock_);
    echoEnabled_ = enabled;
    // Switching off keeps the last mode and options; runChain merely passes the stage by.
    if (enabled) {
        echoSuppressionMode_ = suppressionMode;
        delayAgnostic_ = delayAgnostic;
        extendedFilter_ = extendedFilter;
        stages_->configureEcho(suppressionMode, delayAgnostic, extendedFilter);
    }
    recomputeProcessingEnabled();
}

void AudioInputOutputBase::setAGCParams(bool enabled, int targetLevelDbfs, int compressionGainDb,
                                        bool limiterOff) {
    if (enabled == gainControlEnabled_) return;
    QMutexLocker locker(&processingLock_);
    gainControlEnabled_ = enabled;
    if (enabled && stages_->gain) {
        webrtc::GainControl* gc = stages_->gain->gain_control();
        gc->set_target_level_dbfs(targetLevelDbfs);
        gc->set_compression_gain_db(compressionGainDb);
        // The parameter is inverted: true switches the limiter off.
        gc->enable_limiter(!limiterOff);
    }
    recomputeProcessingEnabled();
}

void AudioInputOutputBase::setDenoiseEnabled(bool enabled) {
    if (enabled == noiseSuppressionEnabled_) return;
    QMutexLocker locker(&processingLock_);
    // Only decides whether runChain visits the stage. The suppressor itself was switched on in the
    // constructor and is not reinitialised here.
    noiseSuppressionEnabled_ = enabled;
    recomputeProcessingEnabled();
}

int AudioInputOutputBase::audioPathDelay() {
    return 1280;
}

// The producer side of the far-end buffer: when the capture side stalls and the buffer is full,
// the newest samples are left out rather than overwriting unread ones, or ones being read.
void AudioInputOutputBase::updateEchoBuffer(const float* samples, int count) {
    RingBufferThreadSafe* farEnd = farEnd_.get();
    const int bytes = count * int(sizeof(float));
    if (farEnd && count > 0 && bytes + kFarEndReadBytes <= farEnd->freeSpace()) {
        farEnd->put(reinterpret_cast<char*>(const_cast<float*>(samples)), bytes);
    }
}

// The ring holds raw bytes with no record of their type, so this overload pairs with the short
// preprocess and the float one with the float preprocess. A 20 ms frame of 320 shorts is 640 bytes
// and needs 1280 free, because 640 stay reserved for the reader.
void AudioInputOutputBase::updateEchoBuffer(const short* samples, int count) {
    RingBufferThreadSafe* farEnd = farEnd_.get();
    const int bytes = count * int(sizeof(short));
    if (farEnd && count > 0 && bytes + kFarEndReadBytes <= farEnd->freeSpace()) {
        farEnd->put(reinterpret_cast<char*>(const_cast<short*>(samples)), bytes);
    }
}

namespace {

// Takes `bytes` from the far-end buffer into `out`; false when it holds fewer.
bool takeFarEnd(RingBufferThreadSafe* farEnd, int bytes, char* out) {
    if (!farEnd) return false;
    char* first;
    char* second;
    int firstLength;
    int secondLength;
    // The ring may return the data in two pieces when it wraps past its end; they are joined in
    // `out`.
    farEnd->get(bytes, &first, &firstLength, &second, &secondLength);
    if (firstLength + secondLength != bytes) return false;
    std::memcpy(out, first, firstLength);
    if (secondLength > 0) std::memcpy(out + firstLength, second, secondLength);
    return true;
}

}  // namespace

void AudioInputOutputBase::preprocess(const short* input, short* output) {
    QMutexLocker locker(&processingLock_);
    short farShorts[kHalfSamples];
    float farEnd[kHalfSamples];
    // Takes 320 bytes, one half of 160 shorts. If playback has not supplied that much, the half is
    // still processed, with no far-end signal.
    const bool hasFarEnd =
        takeFarEnd(farEnd_.get(), int(sizeof(farShorts)), reinterpret_cast<char*>(farShorts));
    if (hasFarEnd) {
        for (int i = 0; i < kHalfSamples; ++i) farEnd[i] = toUnit(farShorts[i]);
    }
    // The chain works on a local copy, so input and output may be the same buffer.
    float half[kHalfSamples];
    for (int i = 0; i < kHalfSamples; ++i) half[i] = toUnit(input[i]);
    runChain(half, hasFarEnd ? farEnd : nullptr);
    for (int i = 0; i < kHalfSamples; ++i) output[i] = fromUnit(half[i]);
}

void AudioInputOutputBase::preprocess(const float* input, float* output) {
    QMutexLocker locker(&processingLock_);
    float farEnd[kHalfSamples];
    const bool hasFarEnd =
        takeFarEnd(farEnd_.get(), int(sizeof(farEnd)), reinterpret_cast<char*>(farEnd));
    float half[kHalfSamples];
    std::memcpy(half, input, sizeof(half));
    runChain(half, hasFarEnd ? farEnd : nullptr);
    std::memcpy(output, half, sizeof(half));
}

// Processes one half in place; the caller holds processingLock_. The far-end half goes in first,
// so that the echo canceller knows what was played before it sees the captured half that may
// contain it.
void AudioInputOutputBase::runChain(float* half, const float* farEnd) {
    if (farEnd) {
        if (echoEnabled_ && stages_->echo) {
            const float* channels[] = {farEnd};
            stages_->echo->AnalyzeReverseStream(channels, kHalfSamples, kRate,
                                                webrtc::AudioProcessing::kMono);
        }
        if (noiseSuppressionEnabled_ && stages_->noise) {
            // Only the suppressor's noise estimate learns from it; the output is not used.
            float scratch[kHalfSamples];
            std::memcpy(scratch, farEnd, sizeof(scratch));
            stages_->process(stages_->noise.get(), scratch);
        }
    }
    if (echoEnabled_ && stages_->echo) {
        // webrtc expects the delay to be set before each ProcessStream call while echo
        // cancellation is on.
        stages_->echo->set_stream_delay_ms(kSoundCardDelayMs);
        stages_->process(stages_->echo.get(), half);
        int median = -1;
        int deviation = -1;
        float poor = 0;
        // Keeps only the first valid median, where -1 means not measured yet, so the log line
        // appears once. The value does not replace kSoundCardDelayMs.
        if (stages_->echo->echo_cancellation()->GetDelayMetrics(&median, &deviation, &poor) == 0 &&
            measuredDelay_ == -1 && median != -1) {
            measuredDelay_ = median;
            qDebug() << "delay measured" << median << deviation << poor;
        }
    }
    if (noiseSuppressionEnabled_ && stages_->noise) {
        stages_->process(stages_->noise.get(), half);
    }
    if (gainControlEnabled_ && stages_->gain) {
        // Like the delay, the level has to be set again before each chunk while the gain
        // controller is on.
        if (stages_->gain->gain_control()->set_stream_analog_level(kMicLevel) != 0) {
            NUVARO_DCHECK(false, "Can not init webrtc virtual mic");
        }
        stages_->process(stages_->gain.get(), half);
    }
}

bool AudioInputOutputBase::isProcessingEnabled() {
    QMutexLocker locker(&processingLock_);
    return processingEnabled_;
}

// Callers hold processingLock_; each change to one of the three flags must be followed by this
// call, or isProcessingEnabled() reports the old state.
void AudioInputOutputBase::recomputeProcessingEnabled() {
    processingEnabled_ = echoEnabled_ || gainControlEnabled_ || noiseSuppressionEnabled_;
}

AudioInputOutputBase::ProcessingSettings AudioInputOutputBase::processingSettings() {
    QMutexLocker locker(&processingLock_);
    ProcessingSettings s;
    s.processingEnabled = processingEnabled_;
    s.echoEnabled = echoEnabled_;
    s.gainControlEnabled = gainControlEnabled_;
    s.noiseSuppressionEnabled = noiseSuppressionEnabled_;
    s.hasNoiseSuppressor = bool(stages_->noise);
    // Tuning values are read back from the webrtc components, not from the stored fields, so they
    // show what took effect. A null stage leaves its fields at their defaults.
    if (stages_->echo) {
        s.echoSuppressionMode = int(stages_->echo->echo_cancellation()->suppression_level());
        s.echoDelayLogging = stages_->echo->echo_cancellation()->is_delay_logging_enabled();
    }
    if (stages_->gain) {
        const webrtc::GainControl* gc = stages_->gain->gain_control();
        s.gainTargetLevelDbfs = gc->target_level_dbfs();
        s.gainCompressionDb = gc->compression_gain_db();
        s.gainLimiter = gc->is_limiter_enabled();
        s.gainAdaptiveDigital = gc->mode() == webrtc::GainControl::kAdaptiveDigital;
    }
    return s;
}

}  // namespace CoreApi
