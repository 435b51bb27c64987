/*
 * Supplies the two ends of an audio device for tests: one collects the 16-bit samples it is
 * handed, the other generates a tone on request. A test installs them on a device, lets it run,
 * then reads back what passed through. The collector guards its lists with a mutex, since the
 * device's thread may append while the test reads.
 */
#pragma once

// Processors and players for the audio device tests.

#include <QMutex>
#include <QMutexLocker>
#include <QVector>
#include <atomic>
#include <cmath>
#include <functional>

#include "core/rtaudio/audioinputprocessorinterface.h"
#include "core/rtaudio/audioplayerinterface.h"

// Keeps every frame it is given, and the sample count of each call.
class RecordingProcessor : public AudioInputProcessorInterface {
public:
    explicit RecordingProcessor(bool highPriority = false) { highPriority_ = highPriority; }
    void processFrame(float*, int) override { ++floatCalls_; }
    void processFrame(short* samples, int count) override {
        {
            QMutexLocker locker(&lock_);
            counts_.append(count);
            for (int i = 0; i < count; ++i) samples_.append(samples[i]);
        }
        // The lock is released before this call, so the callback may use counts(), samples() or
        // frames(); with the non-recursive mutex still held, they would deadlock.
        if (onFrame) onFrame();
    }
    void reset() override {}
    int getEncodingBitrate() override { return 0; }
    void setDebugPacketsSendDropLevel(int) override {}
    bool micMuted() const { return micMute_; }

    QVector<int> counts() const {
        QMutexLocker locker(&lock_);
        return counts_;
    }
    QVector<qint16> samples() const {
        QMutexLocker locker(&lock_);
        return samples_;
    }
    int frames() const {
        QMutexLocker locker(&lock_);
        return counts_.size();
    }
    // Runs on the device's thread after each frame.
    std::function<void()> onFrame;

private:
    mutable QMutex lock_;
    QVector<int> counts_;
    QVector<qint16> samples_;
    std::atomic<int> floatCalls_{0};
};

// Plays a continuous sine tone (or silence at 0 Hz).
class TonePlayer : public AudioPlayerInterface {
public:
    explicit TonePlayer(double frequency = 0, bool highPriority = false, short amplitude = 8000)
        : frequency_(frequency), amplitude_(amplitude) {
        highPriority_ = highPriority;
    }
    short* needSamples(int count, bool*) override {
        // The returned pointer refers to this buffer, so the next call may overwrite or move the
        // samples.
        buffer_.resize(count);
        // position_ carries on from call to call, which keeps the sine free of jumps at block
        // edges whatever count is. At 0 Hz the argument of sin is 0, so each sample is 0.
        for (int i = 0; i < count; ++i, ++position_) {
            buffer_[i] = short(
                std::lround(amplitude_ * std::sin(2.0 * M_PI * frequency_ * position_ / 16000)));
        }
        pulls_ += 1;
        return buffer_.data();
    }
    void addFrameToBuffer(const char*, int, unsigned short) override {}
    void reset() override {}
    void setMinDelay(bool) override {}
    int getCurrentDelay() override { return 0; }
    int getDesiredDelay() override { return 0; }
    int getBitrate() override { return 0; }
    int getLostCount() override { return 0; }
    void setTmpMuteMode(bool on) override { tmpMuted = on; }
    int pulls() const { return pulls_; }
    bool tmpMuted = false;

private:
    double frequency_;
    short amplitude_;
    long long position_ = 0;
    QVector<short> buffer_;
    std::atomic<int> pulls_{0};
};
