/*
 * Copies decoded FFmpeg frames into Qt video frames without converting their pixels. addFrames
 * queues the input and emits process; onProcess then works through the queue, and each finished
 * frame is announced with ready and waits for getReadyFrames. Both lists share one lock, which is
 * held for list operations but not during the pixel copy. A stream must be set through init first,
 * since its time base is needed to turn timestamps into times.
 */
#include "multimedia/ffmpegqtvideoadapter.h"

#include <QLoggingCategory>

#include "multimedia/ffmpeglibrary.h"
#include "multimedia/multimediadecoder.h"

extern "C" {
#include <libavutil/imgutils.h>
}

namespace {
Q_LOGGING_CATEGORY(lcFFmpegQtVideoAdapter, "app.FFmpegQtVideoAdapter", QtWarningMsg)

// Qt names its 32-bit formats by the 32-bit word (0xAARRGGBB for ARGB32); FFmpeg names them by
// the bytes in memory, which on little-endian machines come in the word's reverse order.
struct FormatPair {
    QVideoFrame::PixelFormat qt;
    AVPixelFormat ffmpeg;
};
// Searched in both directions, so a format may appear only once on either side. For example, the
// ARGB32 word 0xAARRGGBB lies in memory as BB GG RR AA, which FFmpeg calls BGRA.
constexpr FormatPair kFormatPairs[] = {
    {QVideoFrame::Format_ARGB32, AV_PIX_FMT_BGRA},
    {QVideoFrame::Format_RGB32, AV_PIX_FMT_BGR0},
    {QVideoFrame::Format_RGB24, AV_PIX_FMT_RGB24},
    {QVideoFrame::Format_RGB565, AV_PIX_FMT_RGB565LE},
    {QVideoFrame::Format_RGB555, AV_PIX_FMT_RGB555LE},
    {QVideoFrame::Format_BGRA32, AV_PIX_FMT_ARGB},
    {QVideoFrame::Format_BGR32, AV_PIX_FMT_0RGB},
    {QVideoFrame::Format_BGR24, AV_PIX_FMT_BGR24},
    {QVideoFrame::Format_BGR565, AV_PIX_FMT_BGR565LE},
    {QVideoFrame::Format_BGR555, AV_PIX_FMT_BGR555LE},
    {QVideoFrame::Format_YUV420P, AV_PIX_FMT_YUV420P},
    {QVideoFrame::Format_UYVY, AV_PIX_FMT_UYVY422},
    {QVideoFrame::Format_YUYV, AV_PIX_FMT_YUYV422},
    {QVideoFrame::Format_NV12, AV_PIX_FMT_NV12},
    {QVideoFrame::Format_NV21, AV_PIX_FMT_NV21},
    {QVideoFrame::Format_ABGR32, AV_PIX_FMT_RGBA},
    {QVideoFrame::Format_YUV422P, AV_PIX_FMT_YUV422P},
};
}  // namespace

FFmpegQtVideoAdapter::FFmpegQtVideoAdapter(QObject* parent) : MultimediaThreadWorker(parent) {
    connect(this, &MultimediaThreadWorker::init, this, &FFmpegQtVideoAdapter::onInit);
    // When process is emitted from a thread other than the one this object lives in, Qt queues the
    // call, so the conversion runs in the object's own thread.
    connect(this, &FFmpegQtVideoAdapter::process, this, &FFmpegQtVideoAdapter::onProcess);
}

FFmpegQtVideoAdapter::~FFmpegQtVideoAdapter() {
    reset();
}

QVideoFrame::PixelFormat FFmpegQtVideoAdapter::ffmpegFormatToQt(AVPixelFormat format) {
    for (const FormatPair& pair : kFormatPairs) {
        if (pair.ffmpeg == format) {
            return pair.qt;
        }
    }
    return QVideoFrame::Format_Invalid;
}

AVPixelFormat FFmpegQtVideoAdapter::ffmpegFormatFromQt(QVideoFrame::PixelFormat format) {
    for (const FormatPair& pair : kFormatPairs) {
        if (pair.qt == format) {
            return pair.ffmpeg;
        }
    }
    return AV_PIX_FMT_NONE;
}

// Formats without a counterpart are left out, so the result can be shorter than the input, or
// empty. The order of the rest is kept.
QList<AVPixelFormat> FFmpegQtVideoAdapter::convertQtFormatsToFFmpeg(
    const QList<QVideoFrame::PixelFormat>& formats) {
    QList<AVPixelFormat> result;
    for (const QVideoFrame::PixelFormat format : formats) {
        const AVPixelFormat converted = ffmpegFormatFromQt(format);
        if (converted != AV_PIX_FMT_NONE) {
            result.append(converted);
        }
    }
    return result;
}

void FFmpegQtVideoAdapter::addFrames(const QList<ffmpeg::Frame>& frames) {
    {
        QMutexLocker locker(&lock_);
        inFrames_.append(frames);
    }
    // Emitted after the lock is released, because a direct call of onProcess takes the same lock
    // again in getNextFrame.
    emit process();
}

QList<QVideoFrame> FFmpegQtVideoAdapter::getReadyFrames() {
    QMutexLocker locker(&lock_);
    QList<QVideoFrame> frames;
    // The swap takes the whole list and leaves an empty one in a single locked step, so no frame
    // is delivered twice or lost between reading and clearing.
    frames.swap(outFrames_);
    return frames;
}

// May run while a frame is being converted: that frame is then no longer first in the queue, and
// addQFrame drops its result.
void FFmpegQtVideoAdapter::clearPending() {
    QMutexLocker locker(&lock_);
    inFrames_.clear();
    outFrames_.clear();
}

void FFmpegQtVideoAdapter::reset() {
    clearPending();
}

// Frames queued before this point are discarded by the reset. Ready is set last, because onProcess
// converts only in that state and needs the stream by then.
void FFmpegQtVideoAdapter::onInit(AVStream* stream) {
    reset();
    if (!stream) {
        qCCritical(lcFFmpegQtVideoAdapter).noquote() << "onInit"
                                                     << "Video stream is not set.";
        setState(Error);
        return;
    }
    if (stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) {
        qCCritical(lcFFmpegQtVideoAdapter).noquote() << "onInit"
                                                     << "Stream is not valid format.";
        setState(Error);
        return;
    }
    setStream(stream);
    setState(Ready);
}

// One pass empties the queue, so passes posted by further addFrames calls may find nothing and
// simply return. In the Error state neither branch below runs, and queued frames stay until they
// are cleared.
void FFmpegQtVideoAdapter::onProcess() {
    if (state() == Idle) {
        // A pass posted before a reset finds nothing to do.
        if (!getNextFrame()) {
            return;
        }
        qCCritical(lcFFmpegQtVideoAdapter).noquote() << "onProcess"
                                                     << "Calling in insufficient state.";
        setState(Error);
        return;
    }
    while (state() == Ready) {
        AVStream* videoStream = stream();
        if (!videoStream) {
            qCCritical(lcFFmpegQtVideoAdapter).noquote() << "onProcess"
                                                         << "Video stream is not set.";
            setState(Error);
            return;
        }
        // The frame stays in the queue while it is converted. This shared pointer keeps it alive
        // even if the queue is cleared meanwhile.
        const ffmpeg::Frame frame = getNextFrame();
        if (!frame) {
            return;
        }
        const auto format = static_cast<AVPixelFormat>(frame->format);
        const QVideoFrame::PixelFormat qtFormat = ffmpegFormatToQt(format);
        int lineSizes[4] = {};
        // Alignment 1 means lines without padding: a 640 x 480 YUV420P frame takes 307200 + 2 *
        // 76800 = 460800 bytes. An invalid format gives a negative size, which is refused below.
        const int size =
            ffmpeg::lib::av_image_get_buffer_size(format, frame->width, frame->height, 1);
        if (qtFormat == QVideoFrame::Format_Invalid || size <= 0 ||
            ffmpeg::lib::av_image_fill_linesizes(lineSizes, format, frame->width) < 0) {
            qCCritical(lcFFmpegQtVideoAdapter).noquote() << "onProcess"
                                                         << "Pixel format is not compatible.";
            setState(Error);
            return;
        }
        // Lines are packed without gaps, so the first plane's line is the format's own width.
        QVideoFrame videoFrame(size, QSize(frame->width, frame->height), lineSizes[0], qtFormat);
        if (videoFrame.map(QAbstractVideoBuffer::WriteOnly)) {
            // The source lines may be padded, as frame->linesize tells. The copy drops that
            // padding, and its alignment must match the one used for the size, or the data would
            // not fit the buffer.
            ffmpeg::lib::av_image_copy_to_buffer(videoFrame.bits(), size, frame->data,
                                                 frame->linesize, format, frame->width,
                                                 frame->height, 1);
            videoFrame.unmap();
        }
        // Without a timestamp the Qt frame keeps its unset start and end times.
        if (frame->pts != AV_NOPTS_VALUE) {
            // QVideoFrame counts in microseconds, so 40 ms becomes 40000.
            const qint64 start =
                MultimediaDecoder::streamTimeBaseToMilliseconds(videoStream, frame->pts) * 1000;
            videoFrame.setStartTime(start);
            videoFrame.setEndTime(start + MultimediaDecoder::streamTimeBaseToMilliseconds(
                                              videoStream, frame->pkt_duration) *
                                              1000);
        }
        addQFrame(frame, videoFrame);
    }
}

// Only looks at the first frame; addQFrame removes it once its result is ready. An empty pointer
// means the queue is empty.
ffmpeg::Frame FFmpegQtVideoAdapter::getNextFrame() const {
    QMutexLocker locker(&lock_);
    return inFrames_.isEmpty() ? ffmpeg::Frame() : inFrames_.first();
}

void FFmpegQtVideoAdapter::addQFrame(const ffmpeg::Frame& input, const QVideoFrame& videoFrame) {
    {
        QMutexLocker locker(&lock_);
        // Compares the pointers, not the contents. The caller still holds the input frame, so its
        // address cannot have been reused by a newer one. A mismatch means the queue was cleared
        // during the conversion, and the outdated result must not reach the output.
        if (inFrames_.isEmpty() || inFrames_.first() != input) {
            return;
        }
        inFrames_.removeFirst();
        outFrames_.append(videoFrame);
    }
    // Sent for each frame with the lock released, so a directly connected receiver can call
    // getReadyFrames at once.
    emit ready();
}
