#pragma once

#include <QList>
#include <QMutex>
#include <QSize>

#include "multimedia/ffmpeghandles.h"
#include "multimedia/multimediathreadworker.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

// Shrinks decoded frames larger than the screen and converts them to a format the video
// surface accepts. Runs on "VideoDecoderThread" after the video decoder.
class VideoScaler : public MultimediaThreadWorker {
    Q_OBJECT
public:
    explicit VideoScaler(QObject* parent = nullptr);
    ~VideoScaler() override;

    void setMaximumFrameSize(const QSize& size);
    void setAcceptableFormats(const QList<AVPixelFormat>& formats);

    void addFrames(const QList<ffmpeg::Frame>& frames);
    QList<ffmpeg::Frame> getReadyFrames();
    void clearPending();
    void reset();

    // The size a frame of the given size is shown at: fitted into the maximum keeping its
    // aspect ratio (a too wide landscape frame by its width alone), sides rounded up.
    static QSize targetSize(const QSize& frameSize, const QSize& maximumSize);

signals:
    void ready();
    void process();

private slots:
    void onInit(AVStream* stream);
    void onProcess();

private:
    bool needScaling(const AVFrame* frame);
    void initScaleContext(const AVFrame* frame);
    ffmpeg::Frame scaleFrame(const AVFrame* frame);
    ffmpeg::Frame getNextFrame() const;
    void addScaledFrame(const ffmpeg::Frame& input, const ffmpeg::Frame& output);

    QSize maximumFrameSize_{-1, -1};
    QSize targetSize_{-1, -1};
    AVPixelFormat targetFormat_ = AV_PIX_FMT_NONE;
    QList<AVPixelFormat> acceptableFormats_;
    ffmpeg::ScaleContext scaleContext_;
    // The source the scale context and target size were made for.
    QSize sourceSize_{-1, -1};
    int sourceFormat_ = AV_PIX_FMT_NONE;
    mutable QMutex lock_;
    QList<ffmpeg::Frame> inFrames_;
    QList<ffmpeg::Frame> outFrames_;
};
