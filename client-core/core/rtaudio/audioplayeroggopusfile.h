#pragma once

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QVector>
#include <atomic>
#include <memory>

#include "core/rtaudio/audioplayerinterface.h"
#include "core/rtaudio/ringbufferthreadsafe.h"

struct OpusDecoder;
class OggOpusFile;

namespace CoreApi {
class FileGeneratedInterface;
}

// Plays a voice message: the player's own thread reads and decodes the Ogg Opus file ahead of
// playback into a ring; the device's thread only copies samples out of it.
class AudioPlayerOggOpusFile : public QObject, public AudioPlayerInterface {
    Q_OBJECT
public:
    explicit AudioPlayerOggOpusFile(QObject* parent = nullptr);
    ~AudioPlayerOggOpusFile() override;

    short* needSamples(int count, bool* idle) override;
    void addFrameToBuffer(const char* data, int size, unsigned short frameNumber) override;
    void reset() override;
    void setMinDelay(bool minimal) override;
    int getCurrentDelay() override;
    int getDesiredDelay() override;
    int getBitrate() override;
    int getLostCount() override;
    void setTmpMuteMode(bool on) override;
    void onDisplaced() override;

    // The file must not be open yet.
    bool start(std::unique_ptr<CoreApi::FileGeneratedInterface>&& file);
    void stop(bool interrupted);
    void pause();
    void resume();
    bool isPaused() const;
    bool seek(int ms);
    float getProgress() const;
    void updateProgress(float progress);
    QByteArray getMeterResult();
    int getDuration();
    QString getCurrentPlayingFile();
    // Samples handed to the device since the start or set by the last seek.
    unsigned int playedSamples() const;

signals:
    void finished(bool succeed, bool interrupted);
    void paused(bool paused);
    void progressChanged(float progress);
    // Another player took the device's output: nothing asks this one for samples any more.
    void displaced();

public slots:
    void fetchNewData();

private:
    struct DecoderDeleter {
        void operator()(OpusDecoder* decoder) const;
    };

    void scheduleFetch();
    // Closes the file under the lock; whether there was one to close.
    bool closeLocked();
    void finish(bool succeed, bool interrupted);
    int ringCount() const;
    // Empties the ring while no pull can run; the next pull reads from its start.
    void resetRing();

    mutable QMutex lock_;
    std::shared_ptr<OggOpusFile> file_;
    int sampleWidth_ = 16;
    int sampleRate_ = 16000;
    int channelCount_ = 1;
    CoreApi::RingBufferThreadSafe ring_;
    // Held by the pull around its read of the ring and by the ring's reset, never while the
    // file is read: a reset must not meet a read.
    QMutex ringLock_;
    QMutex decoderLock_;
    std::unique_ptr<OpusDecoder, DecoderDeleter> decoder_;
    std::atomic<bool> paused_{false};
    std::atomic<bool> stopping_{false};
    std::atomic<bool> fetching_{false};
    // Set while an open file is playing: the pull reads it instead of the file.
    std::atomic<bool> playing_{false};
    // The stream has ended (with this result): what the ring holds is played, then it stops.
    std::atomic<bool> endReached_{false};
    std::atomic<bool> endSucceeded_{true};
    // Bytes the last pull asked for, and whether the ring held fewer.
    std::atomic<int> lastRequest_{0};
    std::atomic<bool> starved_{false};
    QVector<short> decodeBuffer_;
    // Decoded samples that did not fit into the ring yet.
    int pendingOffset_ = 0;
    int pendingSamples_ = 0;
    QByteArray silence_;
    QByteArray output_;
    std::atomic<unsigned int> totalSamples_{0};
    std::atomic<unsigned int> playedSamples_{0};
    std::atomic<float> progress_{0};
};
