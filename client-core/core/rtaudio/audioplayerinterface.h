#pragma once

// A source of samples to play, 16 kHz mono. Call players are high priority and displace
// voice-message players on the audio device; a voice-message player displaces no call player.
class AudioPlayerInterface {
public:
    virtual ~AudioPlayerInterface() = default;

    // The next `count` samples; the pointer stays valid until the next call on the player.
    virtual short* needSamples(int count, bool* status) = 0;
    // One received voice packet.
    virtual void addFrameToBuffer(const char* data, int size, unsigned short frameNumber) = 0;
    virtual void reset() = 0;
    virtual void setMinDelay(bool minimal) = 0;
    virtual int getCurrentDelay() = 0;
    virtual int getDesiredDelay() = 0;
    virtual int getBitrate() = 0;
    virtual int getLostCount() = 0;
    virtual void setTmpMuteMode(bool on) = 0;
    virtual bool isHighPriority() { return highPriority_; }
    // Another player took the device's output from this one. Called outside the device's locks,
    // on the thread that installed the other.
    virtual void onDisplaced() {}

protected:
    bool highPriority_ = false;
};
