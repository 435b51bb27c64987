#pragma once

#include <QList>
#include <QMutex>
#include <QVideoFrame>

#include "multimedia/ffmpeghandles.h"
#include "multimedia/multimediathreadworker.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

// Copies converted frames into QVideoFrames with their presentation times, and translates pixel
// formats between Qt and FFmpeg. Runs on "VideoDecoderThread" after the scaler.
class FFmpegQtVideoAdapter : public MultimediaThreadWorker {
    Q_OBJECT
public:
    explicit FFmpegQtVideoAdapter(QObject* parent = nullptr);
    ~FFmpegQtVideoAdapter() override;

    void addFrames(const QList<ffmpeg::Frame>& frames);
    // Called by the player on the GUI thread.
    QList<QVideoFrame> getReadyFrames();
    void clearPending();
    void reset();

    static QVideoFrame::PixelFormat ffmpegFormatToQt(AVPixelFormat format);
    static AVPixelFormat ffmpegFormatFromQt(QVideoFrame::PixelFormat format);
    // In order, without the formats FFmpeg cannot express.
    static QList<AVPixelFormat> convertQtFormatsToFFmpeg(
        const QList<QVideoFrame::PixelFormat>& formats);

signals:
    void ready();
    void process();

private slots:
    void onInit(AVStream* stream);
    void onProcess();

private:
    ffmpeg::Frame getNextFrame() const;
    void addQFrame(const ffmpeg::Frame& input, const QVideoFrame& videoFrame);

    mutable QMutex lock_;
    QList<ffmpeg::Frame> inFrames_;
    QList<QVideoFrame> outFrames_;
};
