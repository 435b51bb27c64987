#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSize>
#include <QString>
#include <QThread>
#include <QVideoFrame>

#include "multimedia/audiodecoder.h"
#include "multimedia/ffmpeghandles.h"
#include "multimedia/ffmpegqtvideoadapter.h"
#include "multimedia/videodecoder.h"
#include "multimedia/videoscaler.h"

// Decoding of audio and video attachments for the media viewer, on FFmpeg: opens media held in
// memory, reads one packet per request into the decode workers and seeks. Its slots run on the
// thread it is moved to; the workers run on "AudioDecoderThread" and "VideoDecoderThread".
class MultimediaDecoder : public QObject {
    Q_OBJECT
public:
    enum State : qint32 { Idle = 0, Ready = 1, Decoding = 2, Finished = 3, Error = 4 };
    Q_ENUM(State)

    // Packets read ahead of the requests once decoding starts, so that a frame-threaded codec
    // keeps decoding while frames travel to the player. What is read stays bounded by the
    // requests plus these.
    static constexpr int kReadAheadPackets = 4;

    explicit MultimediaDecoder(QObject* parent = nullptr);
    ~MultimediaDecoder() override;

    // Whether the file name's extension names something the player can open: an input format
    // libavformat knows by that name (in any case), or one of a few more extensions. Any thread.
    static bool isSupportedMultimedia(const QString& fileName);

    static qint64 streamTimeBaseToMilliseconds(const AVStream* stream, qint64 time);
    static qint64 millisecondsToStreamTimeBase(const AVStream* stream, qint64 milliseconds);

    State state() const { return state_; }
    // Milliseconds; 0 when it cannot be determined. Any thread.
    qint64 duration() const;
    bool hasAudio() const;
    bool hasVideo() const;
    QByteArray multimedia() const;

    QSize maximumFrameSize() const;
    void setMaximumFrameSize(const QSize& size);
    QList<QVideoFrame::PixelFormat> acceptableFormats() const;
    void setAcceptableFormats(const QList<QVideoFrame::PixelFormat>& formats);

    AudioDecoder& audioDecoder() { return audioDecoder_; }
    FFmpegQtVideoAdapter& videoAdapter() { return adapter_; }
    VideoDecoder& videoDecoder() { return videoDecoder_; }
    VideoScaler& videoScaler() { return scaler_; }

signals:
    void stateChanged();
    void setMultimedia(QByteArray multimedia);
    void requestNextFrame();
    void audioFramesReady();
    void videoFramesReady();
    void seekSuccess();
    void seekPosition(qlonglong position);

private slots:
    void onStateChanged();
    void decodeNextFrame();
    void processPendingDecodeRequests();
    void onSetMultimedia(QByteArray multimedia);
    void onSubthreadStateChanged();
    void onSeekPosition(qlonglong position);
    void onVideoFramesDecoded();
    void onVideoFramesScaled();

private:
    void makeConnections();
    void setState(State state);
    void startSubthreads();
    void initIOContext();
    void initFormatContext();
    void findStreams();
    void reset();
    void resetWorkers();

    static int readPacket(void* opaque, uint8_t* buffer, int size);
    static int64_t seek(void* opaque, int64_t offset, int whence);

    std::atomic<State> state_{Idle};
    int pendingDecodeRequests_ = 0;
    QSize maximumFrameSize_{-1, -1};
    QBuffer buffer_;
    QByteArray multimedia_;
    ffmpeg::IoContext ioContext_;
    ffmpeg::FormatContext formatContext_;
    AudioDecoder audioDecoder_;
    VideoDecoder videoDecoder_;
    VideoScaler scaler_;
    FFmpegQtVideoAdapter adapter_;
    QThread audioThread_;
    QThread videoThread_;
    AVStream* audioStream_ = nullptr;
    AVStream* videoStream_ = nullptr;
    QList<QVideoFrame::PixelFormat> acceptableFormats_;
    // Guards what other threads read or write while a load runs: the contexts, the streams, the
    // bytes, the maximum size and the acceptable formats.
    mutable QMutex lock_;
};
