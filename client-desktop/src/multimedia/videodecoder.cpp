#include "multimedia/videodecoder.h"

#include <QLoggingCategory>

#include "multimedia/ffmpeglibrary.h"

namespace {
Q_LOGGING_CATEGORY(lcVideoDecoder, "app.VideoDecoder", QtWarningMsg)
}  // namespace

VideoDecoder::VideoDecoder(QObject* parent) : MultimediaThreadWorker(parent) {
    connect(this, &MultimediaThreadWorker::init, this, &VideoDecoder::onInit, Qt::QueuedConnection);
    connect(this, &VideoDecoder::process, this, &VideoDecoder::onProcess, Qt::QueuedConnection);
}

VideoDecoder::~VideoDecoder() {
    reset();
}

void VideoDecoder::addPacket(const ffmpeg::Packet& packet) {
    {
        QMutexLocker locker(&queueLock_);
        inPackets_.append(packet);
    }
    // Outside the lock: a pass on the caller's own thread runs at once.
    emit process();
}

int VideoDecoder::inQueueCount() const {
    QMutexLocker locker(&queueLock_);
    return inPackets_.size();
}

QList<ffmpeg::Frame> VideoDecoder::getReadyFrames() {
    QMutexLocker locker(&queueLock_);
    QList<ffmpeg::Frame> frames;
    frames.swap(outFrames_);
    return frames;
}

void VideoDecoder::clearPending() {
    {
        QMutexLocker locker(&queueLock_);
        inPackets_.clear();
        outFrames_.clear();
    }
    if (stream()) {
        freeCodec();
        initCodec();
    }
}

void VideoDecoder::reset() {
    setState(Idle);
    freeCodec();
    QMutexLocker locker(&queueLock_);
    inPackets_.clear();
    outFrames_.clear();
}

void VideoDecoder::onInit(AVStream* stream) {
    reset();
    setStream(stream);
    initCodec();
    if (state() == Idle) {
        setState(Ready);
    }
}

void VideoDecoder::initCodec() {
    QMutexLocker locker(&codecLock_);
    const ffmpeg::OpenedDecoder opened = ffmpeg::openDecoder(stream(), AVMEDIA_TYPE_VIDEO, true);
    if (opened.failure != ffmpeg::OpenedDecoder::None) {
        qCCritical(lcVideoDecoder).noquote()
            << "initCodec" << ffmpeg::openFailureText(opened, QStringLiteral("Video"));
        setState(Error);
        return;
    }
    codec_ = opened.codec;
    codecContext_ = opened.context;
    sentPacket_.reset();
    corruptSent_ = false;
}

void VideoDecoder::freeCodec() {
    QMutexLocker locker(&codecLock_);
    codec_ = nullptr;
    codecContext_.reset();
    sentPacket_.reset();
    corruptSent_ = false;
}

void VideoDecoder::onProcess() {
    if (state() == Idle) {
        // A pass posted before a reset finds nothing to do.
        if (inQueueCount() == 0) {
            return;
        }
        qCCritical(lcVideoDecoder).noquote() << "onProcess"
                                             << "Calling in insufficient state.";
        setState(Error);
        return;
    }
    if (state() == Error) {
        return;
    }
    const ffmpeg::Packet packet = getNextPacket();
    if (!packet) {
        return;
    }
    const bool drain = ffmpeg::isDrainPacket(packet.data());
    const ffmpeg::Frame frame = ffmpeg::makeFrame();
    bool sent = false;
    bool skipped = false;
    int result = 0;
    {
        QMutexLocker locker(&codecLock_);
        // A seek that emptied the queue meanwhile leaves this packet to the old place.
        if (!codecContext_ || getNextPacket() != packet) {
            return;
        }
        sent = sentPacket_ == packet;
        if (!sent) {
            result = ffmpeg::lib::avcodec_send_packet(codecContext_.data(),
                                                      drain ? nullptr : packet.data());
            if (result == 0 || (drain && result == AVERROR_EOF)) {
                sentPacket_ = packet;
                sent = true;
                corruptSent_ = corruptSent_ || (packet->flags & AV_PKT_FLAG_CORRUPT);
            } else if (result == AVERROR_INVALIDDATA &&
                       ((packet->flags & AV_PKT_FLAG_CORRUPT) || corruptSent_)) {
                // A frame-threaded codec answers for a packet sent before, and has taken this one.
                corruptSent_ = false;
                skipped = true;
            } else if (result != AVERROR(EAGAIN)) {
                qCCritical(lcVideoDecoder).noquote()
                    << "onProcess"
                    << "Codec context error:" << ffmpeg::errorText(result);
                setState(Error);
                return;
            }
        }
        if (!skipped) {
            result = ffmpeg::lib::avcodec_receive_frame(codecContext_.data(), frame.data());
            if (result == AVERROR_EOF && drain) {
                sentPacket_.reset();
            }
        }
    }
    if (skipped) {
        // The part of a packet the demuxer could read at a cut or a damaged place: the media
        // goes on after it, as the audio does.
        skipCorruptPacket(packet, drain, result);
        return;
    }
    if (result == 0) {
        if (frame->pts == AV_NOPTS_VALUE) {
            if (frame->best_effort_timestamp != AV_NOPTS_VALUE) {
                frame->pts = frame->best_effort_timestamp;
            } else if (!drain && packet->pts != AV_NOPTS_VALUE) {
                frame->pts = packet->pts;
            } else if (!drain && packet->dts != AV_NOPTS_VALUE) {
                frame->pts = packet->dts;
            } else {
                qCWarning(lcVideoDecoder).noquote() << "onProcess"
                                                    << "Frame doesn't have presentation timestamp.";
            }
        }
        AVStream* videoStream = stream();
        if (videoStream && videoStream->codecpar->width == 0 &&
            videoStream->codecpar->height == 0) {
            videoStream->codecpar->width = frame->width;
            videoStream->codecpar->height = frame->height;
        }
        // A refused packet stays at the head and goes again; the drain packet stays until the
        // codec has given up its last frame.
        addDecodedFrame(packet, frame, sent && !drain);
        if (inQueueCount() > 0) {
            emit process();
        }
        return;
    }
    if (result == AVERROR(EAGAIN) && !sent) {
        // A frame-threaded codec can refuse a packet while no frame is ready yet: the receive
        // has taken in what it held, so the packet stays at the head and goes again next pass.
        emit process();
        return;
    }
    if (result == AVERROR(EAGAIN)) {
        // Emptiness from the removal itself: counted later, it could see the packet the decoder
        // adds on inQueueEmpty, and the codec would wait for a request never made.
        bool empty = false;
        removeInPacket(packet, &empty);
        if (empty) {
            emit needMoreData();
        }
        return;
    }
    if (result == AVERROR_EOF && drain) {
        removeInPacket(packet);
        return;
    }
    if (result == AVERROR_INVALIDDATA && corruptSent_) {
        // The frame of a corrupt packet, given up late by a frame-threaded codec: the frames
        // after it still come, the drain's too.
        corruptSent_ = false;
        skipCorruptPacket(packet, drain, result);
        return;
    }
    qCCritical(lcVideoDecoder).noquote() << "onProcess"
                                         << "Codec context error:" << ffmpeg::errorText(result);
    setState(Error);
}

void VideoDecoder::skipCorruptPacket(const ffmpeg::Packet& packet, bool drain, int result) {
    qCWarning(lcVideoDecoder).noquote() << "onProcess"
                                        << "Corrupt packet skipped:" << ffmpeg::errorText(result);
    bool empty = false;
    // The drain goes again: the codec still holds the frames after the corrupt one.
    if (!drain) {
        removeInPacket(packet, &empty);
    }
    if (empty) {
        emit needMoreData();
    } else {
        emit process();
    }
}

ffmpeg::Packet VideoDecoder::getNextPacket() const {
    QMutexLocker locker(&queueLock_);
    return inPackets_.isEmpty() ? ffmpeg::Packet() : inPackets_.first();
}

bool VideoDecoder::removeInPacket(const ffmpeg::Packet& packet, bool* empty) {
    QMutexLocker locker(&queueLock_);
    const bool removed = !inPackets_.isEmpty() && inPackets_.first() == packet;
    if (removed) {
        inPackets_.removeFirst();
        if (inPackets_.isEmpty()) {
            emit inQueueEmpty();
        }
    }
    if (empty) {
        *empty = inPackets_.isEmpty();
    }
    return removed;
}

void VideoDecoder::addOutFrame(const ffmpeg::Frame& frame) {
    QMutexLocker locker(&queueLock_);
    outFrames_.append(frame);
}

bool VideoDecoder::addDecodedFrame(const ffmpeg::Packet& packet, const ffmpeg::Frame& frame,
                                   bool consume) {
    {
        QMutexLocker locker(&queueLock_);
        // A seek emptied the queue meanwhile: the frame belongs to the old place.
        if (inPackets_.isEmpty() || inPackets_.first() != packet) {
            return false;
        }
        if (consume) {
            inPackets_.removeFirst();
            if (inPackets_.isEmpty()) {
                emit inQueueEmpty();
            }
        }
        outFrames_.append(frame);
    }
    emit ready();
    return true;
}
