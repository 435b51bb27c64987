/*
 * Takes decoded frames through an input list, a scaling pass and an output list. addFrames fills
 * the input and emits process; onProcess then works through the list on the object's own thread
 * and emits ready for each finished frame, which getReadyFrames hands out. A frame that already
 * has the right size and an accepted format goes through unconverted. The accepted formats must be
 * set before init, since onInit ends in Error without them. lock_ guards both lists, the maximum
 * size and the formats.
 */
#include "multimedia/videoscaler.h"

#include <QLoggingCategory>
#include <cmath>

#include "multimedia/ffmpeglibrary.h"

namespace {
Q_LOGGING_CATEGORY(lcVideoScaler, "app.VideoScaler", QtWarningMsg)

// Qt maps a 4:2:0 frame by dividing by half its height: a frame of one line (a 1 x 1 GIF, or a
// thin one shrunk to the screen) would end the process, so frames have two lines at least.
const QSize kMinimumSize(2, 2);

// For example 341.33 becomes 342, while 720.0000000001, a rounding error of the division, stays
// 720 instead of becoming 721.
int roundUp(double side) {
    // A quotient that is an integer up to rounding stays that integer.
    return static_cast<int>(std::ceil(side - 1e-9));
}
}  // namespace

VideoScaler::VideoScaler(QObject* parent) : MultimediaThreadWorker(parent) {
    connect(this, &MultimediaThreadWorker::init, this, &VideoScaler::onInit);
    connect(this, &VideoScaler::process, this, &VideoScaler::onProcess);
}

VideoScaler::~VideoScaler() {
    reset();
}

// The limit is read when a frame of another size or format arrives, so frames like the previous
// one keep their target size until then or until a reset.
void VideoScaler::setMaximumFrameSize(const QSize& size) {
    QMutexLocker locker(&lock_);
    maximumFrameSize_ = size;
}

void VideoScaler::setAcceptableFormats(const QList<AVPixelFormat>& formats) {
    QMutexLocker locker(&lock_);
    acceptableFormats_ = formats;
}

void VideoScaler::addFrames(const QList<ffmpeg::Frame>& frames) {
    {
        QMutexLocker locker(&lock_);
        inFrames_.append(frames);
    }
    // Emitted after the lock is released: on the scaler's own thread the slot runs at once and
    // takes the same non-recursive lock.
    emit process();
}

QList<ffmpeg::Frame> VideoScaler::getReadyFrames() {
    QMutexLocker locker(&lock_);
    QList<ffmpeg::Frame> frames;
    frames.swap(outFrames_);
    return frames;
}

void VideoScaler::clearPending() {
    QMutexLocker locker(&lock_);
    inFrames_.clear();
    outFrames_.clear();
}

// Keeps the maximum size and the accepted formats: onInit calls this first and then relies on
// formats set earlier. Forgetting the source size and format makes the next frame choose its
// target anew.
void VideoScaler::reset() {
    setState(Idle);
    clearPending();
    targetFormat_ = AV_PIX_FMT_NONE;
    targetSize_ = QSize(-1, -1);
    sourceSize_ = QSize(-1, -1);
    sourceFormat_ = AV_PIX_FMT_NONE;
    scaleContext_.reset();
}

QSize VideoScaler::targetSize(const QSize& frameSize, const QSize& maximumSize) {
    double w = frameSize.width();
    double h = frameSize.height();
    const double maxW = maximumSize.width();
    const double maxH = maximumSize.height();
    // With a maximum of 1280 x 1024, a 1920 x 1080 frame is divided by 1.5 to 1280 x 720. A 1500 x
    // 3000 frame exceeds both sides but is taller than wide, so its height decides: 512 x 1024.
    // Smaller frames are not enlarged, apart from the two-line minimum.
    if (w > maxW && (h <= maxH || w > h)) {
        const double factor = w / maxW;
        w /= factor;
        h /= factor;
    } else if (h > maxH) {
        const double factor = h / maxH;
        w /= factor;
        h /= factor;
    }
    return QSize(roundUp(w), roundUp(h)).expandedTo(kMinimumSize);
}

void VideoScaler::onInit(AVStream* stream) {
    reset();
    if (!stream) {
        qCCritical(lcVideoScaler).noquote() << "onInit"
                                            << "Video stream is not set.";
        setState(Error);
        return;
    }
    if (stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) {
        qCCritical(lcVideoScaler).noquote() << "onInit"
                                            << "Stream is not valid format.";
        setState(Error);
        return;
    }
    {
        QMutexLocker locker(&lock_);
        if (acceptableFormats_.isEmpty()) {
            // Released early so that neither the logging nor the state change runs under the lock.
            locker.unlock();
            qCCritical(lcVideoScaler).noquote() << "onInit"
                                                << "Acceptable formats are not set.";
            setState(Error);
            return;
        }
    }
    setStream(stream);
    setState(Ready);
}

void VideoScaler::onProcess() {
    if (state() == Idle) {
        // A pass posted before a reset finds nothing to do.
        if (!getNextFrame()) {
            return;
        }
        qCCritical(lcVideoScaler).noquote() << "onProcess"
                                            << "Calling in insufficient state.";
        setState(Error);
        return;
    }
    // One pass per frame, in a loop rather than nested passes.
    while (state() == Ready) {
        const ffmpeg::Frame frame = getNextFrame();
        if (!frame) {
            return;
        }
        bool acceptable = false;
        {
            QMutexLocker locker(&lock_);
            acceptable = acceptableFormats_.contains(static_cast<AVPixelFormat>(frame->format));
        }
        ffmpeg::Frame result;
        // needScaling must run first, for every frame: besides answering, it drops a scale context
        // made for another source. An accepted format alone is not enough to skip it.
        if (!needScaling(frame.data()) && acceptable) {
            result = frame;
        } else {
            if (!scaleContext_) {
                initScaleContext(frame.data());
            }
            result = scaleFrame(frame.data());
        }
        if (!result) {
            return;
        }
        addScaledFrame(frame, result);
    }
}

// Also renews the target size when the source changes. A negative side in the maximum means no
// limit; even then a 1 x 1 frame gets a 2 x 2 target and so needs scaling.
bool VideoScaler::needScaling(const AVFrame* frame) {
    if (!stream()) {
        return false;
    }
    const QSize frameSize(frame->width, frame->height);
    if (frameSize != sourceSize_ || frame->format != sourceFormat_) {
        // A new size or format: its own target size and scale context.
        QSize maximum;
        {
            QMutexLocker locker(&lock_);
            maximum = maximumFrameSize_;
        }
        sourceSize_ = frameSize;
        sourceFormat_ = frame->format;
        targetSize_ = maximum.width() < 0 || maximum.height() < 0
                          ? frameSize.expandedTo(kMinimumSize)
                          : targetSize(frameSize, maximum);
        // Makes initScaleContext choose the output format again for the new source.
        targetFormat_ = AV_PIX_FMT_NONE;
        scaleContext_.reset();
    }
    return frameSize != targetSize_;
}

void VideoScaler::initScaleContext(const AVFrame* frame) {
    if (targetFormat_ == AV_PIX_FMT_NONE) {
        targetFormat_ = static_cast<AVPixelFormat>(frame->format);
    }
    {
        QMutexLocker locker(&lock_);
        // The frame's own format is kept when accepted; otherwise the first in the list is taken,
        // so the order of the list is a preference.
        if (!acceptableFormats_.contains(targetFormat_) && !acceptableFormats_.isEmpty()) {
            targetFormat_ = acceptableFormats_.first();
        }
    }
    SwsContext* context = nullptr;
    if (frame->width > 0 && frame->height > 0 && targetSize_.width() > 0 &&
        targetSize_.height() > 0) {
        context = ffmpeg::lib::sws_getContext(
            frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
            targetSize_.width(), targetSize_.height(), targetFormat_, SWS_BICUBIC, nullptr, nullptr,
            nullptr);
    }
    if (!context) {
        qCCritical(lcVideoScaler).noquote() << "initScaleContext"
                                            << "Scale context initialization failed.";
        setState(Error);
        return;
    }
    scaleContext_ = ffmpeg::adoptScaleContext(context);
}

ffmpeg::Frame VideoScaler::scaleFrame(const AVFrame* frame) {
    if (!scaleContext_) {
        return ffmpeg::Frame();
    }
    ffmpeg::Frame output = ffmpeg::makeFrame();
    // Preset so that a frame that could not be made takes the same error path as a failed buffer
    // allocation.
    int result = AVERROR(ENOMEM);
    if (output) {
        // av_frame_get_buffer sizes the planes from width, height and format, so these come before
        // it. The time stamps are carried over because the new frame has none.
        output->width = targetSize_.width();
        output->height = targetSize_.height();
        output->format = targetFormat_;
        output->pts = frame->pts;
        output->pkt_duration = frame->pkt_duration;
        result = ffmpeg::lib::av_frame_get_buffer(output.data(), 0);
    }
    if (result < 0) {
        qCCritical(lcVideoScaler).noquote()
            << "scaleFrame"
            << "Failed to acquire image buffer:" << ffmpeg::errorText(result);
        setState(Error);
        return ffmpeg::Frame();
    }
    ffmpeg::lib::sws_scale(scaleContext_.data(), frame->data, frame->linesize, 0, frame->height,
                           output->data, output->linesize);
    return output;
}

// Only looks at the head; addScaledFrame removes it once the result is there.
ffmpeg::Frame VideoScaler::getNextFrame() const {
    QMutexLocker locker(&lock_);
    return inFrames_.isEmpty() ? ffmpeg::Frame() : inFrames_.first();
}

void VideoScaler::addScaledFrame(const ffmpeg::Frame& input, const ffmpeg::Frame& output) {
    {
        QMutexLocker locker(&lock_);
        // clearPending may have emptied the list while this frame was being scaled; the result
        // then belongs to dropped input and is discarded without a ready.
        if (inFrames_.isEmpty() || inFrames_.first() != input) {
            return;
        }
        inFrames_.removeFirst();
        outFrames_.append(output);
    }
    emit ready();
}
