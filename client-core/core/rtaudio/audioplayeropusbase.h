#pragma once

#include <QByteArray>
#include <QObject>
#include <atomic>

#include "core/rtaudio/audioplayerinterface.h"
#include "core/rtaudio/crosszoneframenumberwatcher.h"

// What the call voice players share: wire frame numbers unwrapped to 32 bits on arrival, and per
// pulled 20 ms frame either the due packet decoded or, when none is due, up to four frames of
// concealment followed by silence. The jitter buffer and the decoder are the derived player's.
// Arrivals come from the call's network thread, pulls from the playback thread.
class AudioPlayerOpusBase : public QObject, public AudioPlayerInterface {
    Q_OBJECT

public:
    static constexpr int kFrameSamples = 320;
    // 60 ms: the most one decode may write.
    static constexpr int kDecodeSamples = 960;

    explicit AudioPlayerOpusBase(QObject* parent = nullptr);
    ~AudioPlayerOpusBase() override;

    short* needSamples(int count, bool* idle) override;
    void addFrameToBuffer(const char* data, int size, unsigned short frameNumber) override;
    void reset() override;
    int getBitrate() override;
    void setTmpMuteMode(bool mute) override;

    int getMissCount() const;
    // Hints for the other side's encoder, each at most once per 500 frames (10 s).
    bool isNeedDecreaseQuality();
    bool isNeedIncreaseQuality();

protected:
    // One arriving frame; `frameNumber` keys the voice cipher, `sequence` orders the buffer.
    virtual void addDataToBuffer(const char* data, int size, unsigned frameNumber,
                                 unsigned sequence) = 0;
    // The payload of the frame due now, if one is.
    virtual bool getFromBuffer(QByteArray& payload) = 0;
    // Decodes one payload into `out`; a null or empty payload conceals a lost frame.
    virtual bool doDecode(const char* data, int size, short* out, int maxSamples) = 0;
    // Arrival side only.
    CrossZoneFrameNumberWatcher& watcher() { return watcher_; }

private:
    CrossZoneFrameNumberWatcher watcher_;
    std::atomic<bool> tmpMute_{false};
    std::atomic<int> bitrate_{0};
    std::atomic<int> missCount_{0};
    unsigned lastIncreaseMark_ = 0;
    unsigned lastDecreaseMark_ = 0;
    short decoded_[kDecodeSamples] = {};
    // Reused on every pull, so that a pull does not allocate once it has grown.
    QByteArray payload_;
};
