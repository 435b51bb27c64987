#pragma once

// A consumer of captured audio: 20 ms frames of 16 kHz mono. Call encoders are high priority and
// displace voice-message recorders on the audio device; a recorder displaces no call encoder.
class AudioInputProcessorInterface {
public:
    virtual ~AudioInputProcessorInterface() = default;

    // Samples as floats in [-1, 1].
    virtual void processFrame(float* samples, int count) = 0;
    // 16-bit samples; the device always passes 320 of them.
    virtual void processFrame(short* samples, int count) = 0;
    virtual void setMicMute(bool mute) { micMute_ = mute; }
    virtual void reset() = 0;
    // Bit rate of the last encoded frame, bit/s.
    virtual int getEncodingBitrate() = 0;
    // Percentage of packets dropped at random, to test the receiving side.
    virtual void setDebugPacketsSendDropLevel(int percent) = 0;
    virtual bool isHighPriority() { return highPriority_; }
    // Another processor took the device's input from this one. Called outside the device's
    // locks, on the thread that installed the other.
    virtual void onDisplaced() {}

protected:
    bool micMute_ = false;
    bool highPriority_ = false;
};
