#pragma once

#include <QAbstractVideoSurface>
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QThread>
#include <QTimer>
#include <QVideoFrame>
#include <functional>

#include "multimedia/audiodecoder.h"
#include "multimedia/multimediadecoder.h"

class QAudioOutput;
class QIODevice;

// Plays one audio or video attachment held in memory for the media viewer: its decoder runs on
// "MultimediaDecoderThread", the player keeps short queues of decoded audio blocks and video
// frames and presents them against one wall clock, audio through a QAudioOutput in push mode and
// video through the surface the viewer supplies. Lives on the GUI thread.
class MultimediaPlayer : public QObject {
    Q_OBJECT
public:
    enum State : qint32 {
        Idle = 0,
        Loaded = 1,
        Playing = 2,
        Paused = 3,
        Stopped = 4,
        Seeking = 5,
        Error = 6,
    };
    Q_ENUM(State)

    // Blocks or frames per stream queued before presentation starts, and kept queued after.
    static constexpr int kCacheTarget = 10;
    static constexpr int kAudioBufferBytes = 32768;
    static constexpr int kMaxSleepMs = 10;
    // Longer than a sound server sleeps before it starts a new stream.
    static constexpr int kStuckOutputMs = 5000;

    explicit MultimediaPlayer(QObject* parent = nullptr);
    ~MultimediaPlayer() override;

    State state() const { return state_; }
    int volume() const { return volume_; }
    qint64 position() const { return currentPosition_; }
    // What the decoder reported with its last state change for the media set last; nothing while
    // that media loads.
    qint64 duration() const { return media_.duration; }
    bool hasAudio() const { return media_.audio; }
    bool hasVideo() const { return media_.video; }
    QByteArray multimedia() const { return media_.bytes; }
    QAbstractVideoSurface* videoSurface() const { return surface_; }
    int audioCacheCount() const { return audioQueue_.size(); }
    int videoCacheCount() const { return videoQueue_.size(); }

    void play();
    void pause();
    void stop();
    void setPosition(qint64 position);
    void setVolume(int volume);
    void setMultimedia(const QByteArray& multimedia);
    void setVideoSurface(QAbstractVideoSurface* surface);

signals:
    void stateChanged();
    void volumeChanged();
    void durationChanged();
    void positionChanged();
    void audioCacheCountChanged();
    void videoCacheCountChanged();
    void error(QString error);

private slots:
    void onStateChanged();
    void presentAudioFrame();
    void presentVideoFrame();
    void onAudioFramesReady();
    void onVideoFramesReady();
    void onCacheCountChanged();
    void onDecoderStateChanged();
    void onSeekSuccess();

private:
    // The decoder's view of its media, taken on the decoder thread when its state changes, so
    // that a reload running there is never read half done.
    struct MediaInfo {
        quint64 load = 0;
        MultimediaDecoder::State state = MultimediaDecoder::Idle;
        qint64 duration = 0;
        bool audio = false;
        bool video = false;
        QByteArray bytes;
    };

    void makeConnections();
    void setState(State state);
    void startDecodeThread();
    bool presentationStarted() const;
    void updateSyncTimestamp();
    void clearFramesCash();
    void checkStopped();
    void confirmStopped(quint64 epoch);
    bool codecsHoldInput();
    // Runs `call` on this thread once what the decoder's workers hold now has come here.
    void afterPipeline(std::function<void()> call);
    void checkDrained();
    void setDuration(qint64 duration);
    void setCurrentPosition(qint64 position);
    void setAudioOutputVolume();
    bool startVideoSurface(const QVideoFrame& frame);
    void stopVideoSurface();
    void startPlaybackTimers();
    void stopPlaybackTimers();
    void reset();
    void initAudioOutput();
    void releaseAudioOutput();
    void updateCurrentPosition();
    qint64 audioBufferedMs() const;
    void followTheSound();
    bool soundStillPlaying();
    void startPlayback();
    void takeMediaInfo(const MediaInfo& info);
    bool decoderFinished() const { return media_.state == MultimediaDecoder::Finished; }

    State state_ = Idle;
    int volume_ = 100;
    qint64 duration_ = 0;
    qint64 currentPosition_ = 0;
    QThread decoderThread_;
    MultimediaDecoder decoder_;
    // Milliseconds since the epoch at which media time 0 is due; 0 while nothing is presented.
    qint64 syncTimestamp_ = 0;
    QTimer audioTimer_;
    QIODevice* audioDevice_ = nullptr;
    QList<AudioDecoder::Frame> audioQueue_;
    QSharedPointer<QAudioOutput> audioOutput_;
    QTimer videoTimer_;
    QPointer<QAbstractVideoSurface> surface_;
    QList<QVideoFrame> videoQueue_;

    MediaInfo media_;
    // Loads asked for on this thread; the decoder thread tags its reports with the load it runs.
    quint64 loadsRequested_ = 0;
    quint64 loadRunning_ = 0;
    // Changes with every load and seek, so that a pending end check of an earlier one is void.
    quint64 epoch_ = 0;
    bool stopCheckPending_ = false;
    // The decoder read the whole media and all the frames its codecs held have come: playback
    // may start short of the cache target.
    bool drained_ = false;
    bool drainCheckPending_ = false;
    // A seek started while paused ends paused.
    State resumeState_ = Playing;
    bool audioUnavailableLogged_ = false;
    // Media time up to which sound went to the output, and since when the output has been too
    // full to take the rest of a block (0: it is not).
    qint64 audioWrittenEnd_ = 0;
    qint64 audioFullSince_ = 0;
    bool audioEndPushed_ = false;
    // What the output held when last looked at for the end, and since when.
    qint64 audioBufferedSeen_ = 0;
    qint64 audioBufferedSeenAt_ = 0;
};
