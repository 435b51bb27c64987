/*
 * Decodes queued audio packets into blocks of packed 32-bit float samples with start and end times
 * in milliseconds. addPacket queues a packet and emits process; onProcess gives the head of the
 * queue to the codec, fetches and resamples the frames, and queues the blocks that getReadyFrames
 * hands out. lock_ guards the two queues, codecLock_ the codec with its flush mark and sent
 * packet. Where both are held, codecLock_ is taken first; taking them the other way round could
 * deadlock.
 */
#include "multimedia/audiodecoder.h"

#include <QAudioFormat>
#include <QLoggingCategory>

#include "multimedia/ffmpeglibrary.h"
#include "multimedia/multimediadecoder.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace {
Q_LOGGING_CATEGORY(lcAudioDecoder, "app.AudioDecoder", QtWarningMsg)
}  // namespace

AudioDecoder::AudioDecoder(QObject* parent) : MultimediaThreadWorker(parent) {
    // Registered by name so that a Frame can travel through queued connections.
    qRegisterMetaType<AudioDecoder::Frame>("AudioDecoder::Frame");
    connect(this, &MultimediaThreadWorker::init, this, &AudioDecoder::onInit);
    connect(this, &AudioDecoder::process, this, &AudioDecoder::onProcess);
}

AudioDecoder::~AudioDecoder() {
    // The remembered channel layout is released by hand in reset, so destruction has to go through
    // it too.
    reset();
}

void AudioDecoder::addPacket(const ffmpeg::Packet& packet) {
    {
        QMutexLocker locker(&lock_);
        inPackets_.append(packet);
    }
    // Outside the lock: a pass on the caller's own thread runs at once.
    emit process();
}

int AudioDecoder::inQueueCount() const {
    QMutexLocker locker(&lock_);
    return inPackets_.size();
}

// The swap hands over the blocks gathered so far and leaves the queue empty, so no block is handed
// out twice.
QList<AudioDecoder::Frame> AudioDecoder::getReadyFrames() {
    QMutexLocker locker(&lock_);
    QList<Frame> frames;
    frames.swap(outFrames_);
    return frames;
}

void AudioDecoder::clearPending() {
    {
        QMutexLocker locker(&lock_);
        inPackets_.clear();
        outFrames_.clear();
    }
    // After a seek (or the end of the media) the codec must not keep frames of the old place.
    QMutexLocker codecLocker(&codecLock_);
    // Just a mark: the next pass that has a packet flushes the codec right before using it. The
    // codec itself stays open, unlike in reset.
    flushCodec_ = true;
    sentPacket_.reset();
}

void AudioDecoder::reset() {
    setState(Idle);
    {
        QMutexLocker locker(&lock_);
        inPackets_.clear();
        outFrames_.clear();
    }
    // Waits for a running pass, which holds this lock while it works with the codec.
    QMutexLocker codecLocker(&codecLock_);
    codec_ = nullptr;
    // The start time for frames without a timestamp, so a new stream begins at 0.
    lastEndTime_ = 0;
    codecContext_.reset();
    resampler_.reset();
    ffmpeg::lib::av_channel_layout_uninit(&resamplerLayout_);
    flushCodec_ = false;
    sentPacket_.reset();
}

void AudioDecoder::onInit(AVStream* stream) {
    // Packets and codec of the previous stream go first, so a failed opening leaves no old codec
    // behind.
    reset();
    const ffmpeg::OpenedDecoder opened = ffmpeg::openDecoder(stream, AVMEDIA_TYPE_AUDIO, false);
    if (opened.failure != ffmpeg::OpenedDecoder::None) {
        qCCritical(lcAudioDecoder).noquote() << "onInit" << ffmpeg::openFailureText(opened, QStringLiteral("Audio"));
        setState(Error);
        return;
    }
    const AVCodec* codec = opened.codec;
    const ffmpeg::CodecContext& context = opened.context;
    {
        // The opening ran without the lock; just the handover needs it.
        QMutexLocker codecLocker(&codecLock_);
        codec_ = codec;
        codecContext_ = context;
    }
    // Set before Ready, because a pass converts times with the time base of this stream.
    setStream(stream);
    setState(Ready);
}

void AudioDecoder::onProcess() {
    if (state() == Idle) {
        // A pass posted before a reset finds nothing to do.
        if (inQueueCount() == 0) {
            return;
        }
        qCCritical(lcAudioDecoder).noquote() << "onProcess"
                                             << "Calling in insufficient state.";
        setState(Error);
        return;
    }
    if (state() == Error) {
        return;
    }
    // Just a look: the packet stays at the head until the codec has used it up or it is dropped.
    const ffmpeg::Packet packet = getNextPacket();
    if (!packet) {
        return;
    }
    // A drain packet marks the end of the input. The codec gets a null packet for it, gives out
    // the frames it still holds and then reports AVERROR_EOF.
    const bool drain = ffmpeg::isDrainPacket(packet.data());
    // These three collect what the pass has to start afterwards. They are acted on once codecLock_
    // is released, since process can run onProcess at once on this thread, and that pass takes the
    // same lock.
    bool processAgain = false;
    bool retry = false;
    bool askForMore = false;
    {
        QMutexLocker codecLocker(&codecLock_);
        // A seek that emptied the queue meanwhile leaves this packet to the old place.
        if (!codecContext_ || getNextPacket() != packet) {
            return;
        }
        // Must come before the send: a flush afterwards would throw away the new packet. It also
        // lets a codec that was drained to its end accept packets again.
        if (flushCodec_) {
            ffmpeg::lib::avcodec_flush_buffers(codecContext_.data());
            flushCodec_ = false;
        }
        // A packet the codec accepted in an earlier pass is not sent twice; just its frames are
        // fetched.
        bool sent = sentPacket_ == packet;
        bool skipped = false;
        if (!sent) {
            const int result = ffmpeg::lib::avcodec_send_packet(codecContext_.data(),
                                                                drain ? nullptr : packet.data());
            // AVERROR_EOF on a drain packet means that the codec is draining already, which is as
            // good as accepted.
            if (result == 0 || (drain && result == AVERROR_EOF)) {
                sentPacket_ = packet;
                sent = true;
            } else if (skipsCorruptPacket(packet, result, &askForMore)) {
                // The codec took nothing from this packet, so there are no frames to fetch and the
                // loop below is not entered.
                skipped = true;
            } else if (result != AVERROR(EAGAIN)) {
                // EAGAIN only means that the codec has frames to give first.
                qCCritical(lcAudioDecoder).noquote()
                    << "onProcess"
                    << "Codec context error:" << ffmpeg::errorText(result);
                setState(Error);
                return;
            }
        }
        bool produced = false;
        // One packet can give none, one or several frames. When it gives two, the calls return a
        // frame, a frame and EAGAIN: two blocks go out, and the packet leaves the queue with the
        // first.
        for (; !skipped;) {
            const ffmpeg::Frame frame = ffmpeg::makeFrame();
            const int result =
                ffmpeg::lib::avcodec_receive_frame(codecContext_.data(), frame.data());
            if (result == AVERROR(EAGAIN) && sent) {
                // Emptiness from the removal itself: counted later, it could see the packet the
                // decoder adds on inQueueEmpty, and the codec would wait for a request never made.
                bool empty = false;
                removeInPacket(packet, &empty);
                // A codec may take a packet and give no frame yet. No ready signal follows then,
                // so with an empty queue the request for more data has to come from here.
                askForMore = !produced && empty;
                break;
            }
            if (result == AVERROR(EAGAIN)) {
                // The codec refused the packet and now holds no frame, even when it had none to
                // give (a frame-threaded codec): the packet stays at the head and goes again.
                retry = !produced;
                // Frames came out, so the codec has room again and the waiting packet can be sent
                // in the next pass.
                processAgain = produced;
                break;
            }
            if (result == AVERROR_EOF && drain) {
                removeInPacket(packet);
                sentPacket_.reset();
                break;
            }
            // An AVERROR_EOF without a drain packet ends up here as well and counts as an error.
            if (result < 0) {
                qCCritical(lcAudioDecoder).noquote()
                    << "onProcess"
                    << "Codec context error:" << ffmpeg::errorText(result);
                setState(Error);
                return;
            }
            // Has to run before the block is filled: it can complete the channel layout of the
            // frame, from which the channel count is read below.
            initSwrContext(frame.data());
            if (state() == Error) {
                return;
            }
            Frame block;
            block.sampleRate = frame->sample_rate;
            block.channelCount = frame->ch_layout.nb_channels;
            // Matches the AV_SAMPLE_FMT_FLT output of the resampler: 32-bit floats.
            block.sampleSize = 32;
            block.sampleType = QAudioFormat::Float;
            // A frame without a timestamp starts where the previous block ended.
            block.start =
                frame->pts == AV_NOPTS_VALUE
                    ? lastEndTime_
                    : MultimediaDecoder::streamTimeBaseToMilliseconds(stream(), frame->pts);
            if (frame->pkt_duration > 0) {
                block.end = block.start + MultimediaDecoder::streamTimeBaseToMilliseconds(
                                              stream(), frame->pkt_duration);
            } else if (frame->sample_rate > 0) {
                // Without a duration the length follows from the samples: 1024 at 48000 Hz last
                // 21.33 ms, cut to 21.
                block.end = block.start + static_cast<qint64>(double(frame->nb_samples) /
                                                              frame->sample_rate * 1000);
            } else {
                block.end = block.start;
            }
            block.data = resampleFrame(frame.data());
            // A frame without samples gives no block. Its packet is dropped, and another pass
            // follows if more packets wait.
            if (block.data.isEmpty()) {
                removeInPacket(packet);
                processAgain = inQueueCount() > 0;
                break;
            }
            lastEndTime_ = block.end;
            produced = true;
            // A frame of an accepted packet takes that packet off the queue. Otherwise the packet
            // must stay at the head: a drain packet until the codec reports its end, a refused one
            // until the codec accepts it.
            if (sent && !drain) {
                addDecodedFrame(packet, block);
            } else {
                addOutFrame(block);
                emit ready();
            }
        }
    }
    if (askForMore) {
        emit needMoreData();
    }
    if (processAgain) {
        emit process();
    }
    if (retry) {
        // Through the event loop: passes that nested at once would have no bound.
        QMetaObject::invokeMethod(this, &AudioDecoder::onProcess, Qt::QueuedConnection);
    }
}

bool AudioDecoder::skipsCorruptPacket(const ffmpeg::Packet& packet, int result, bool* askForMore) {
    // The part of a packet the demuxer could read, at a cut or a damaged place of the file: the
    // media goes on after it, as the other stream does, instead of failing at its first damage.
    if (result != AVERROR_INVALIDDATA || !(packet->flags & AV_PKT_FLAG_CORRUPT)) {
        return false;
    }
    qCWarning(lcAudioDecoder).noquote() << "onProcess"
                                        << "Corrupt packet skipped:" << ffmpeg::errorText(result);
    bool empty = false;
    // Left at the head, the packet would be sent and refused again in the next pass. It brings no
    // ready signal either, so an emptied queue is reported for the caller to ask for more.
    removeInPacket(packet, &empty);
    *askForMore = empty;
    return true;
}

// An empty queue gives a null packet, which onProcess takes as nothing to do.
ffmpeg::Packet AudioDecoder::getNextPacket() const {
    QMutexLocker locker(&lock_);
    return inPackets_.isEmpty() ? ffmpeg::Packet() : inPackets_.first();
}

// Removes the packet just while it is still the head, so repeated calls do no harm. With A and B
// queued and three frames from A, the first call removes A and the later ones see B and leave it.
// The emptiness is read under the same lock as the removal.
bool AudioDecoder::removeInPacket(const ffmpeg::Packet& packet, bool* empty) {
    QMutexLocker locker(&lock_);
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

void AudioDecoder::addOutFrame(const Frame& frame) {
    QMutexLocker locker(&lock_);
    outFrames_.append(frame);
}

void AudioDecoder::addDecodedFrame(const ffmpeg::Packet& packet, const Frame& frame) {
    // A packet can yield several blocks: they are kept even once the packet has left the head.
    removeInPacket(packet);
    addOutFrame(frame);
    emit ready();
}

// Prepares a resampler that turns the frame's sample format into packed floats and keeps its rate
// and channels. It is kept from frame to frame while the input form stays the same.
void AudioDecoder::initSwrContext(AVFrame* frame) {
    if (!frame) {
        qCCritical(lcAudioDecoder).noquote() << "initSwrContext"
                                             << "Source frame is empty.";
        setState(Error);
        return;
    }
    // A frame may tell no channel order, or no channels at all. The count then comes from the
    // frame or else from the codec, and the default layout for it is used, such as stereo for 2.
    // It is written into the frame, where the block and the resampler read it.
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame->ch_layout.nb_channels == 0) {
        int channels = frame->ch_layout.nb_channels;
        if (channels <= 0 && codecContext_) {
            channels = codecContext_->ch_layout.nb_channels;
        }
        AVChannelLayout layout;
        ffmpeg::lib::av_channel_layout_default(&layout, channels);
        ffmpeg::lib::av_channel_layout_uninit(&frame->ch_layout);
        ffmpeg::lib::av_channel_layout_copy(&frame->ch_layout, &layout);
        ffmpeg::lib::av_channel_layout_uninit(&layout);
    }
    // One resampler per input form: a frame that changes channels, format or rate mid-stream
    // would otherwise be read with the first frame's planes.
    if (resampler_ &&
        ffmpeg::lib::av_channel_layout_compare(&resamplerLayout_, &frame->ch_layout) == 0 &&
        resamplerFormat_ == frame->format && resamplerRate_ == frame->sample_rate) {
        return;
    }
    resampler_.reset();
    SwrContext* context = nullptr;
    if (ffmpeg::lib::swr_alloc_set_opts2(
            &context, &frame->ch_layout, AV_SAMPLE_FMT_FLT, frame->sample_rate, &frame->ch_layout,
            static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr) < 0 ||
        !context) {
        ffmpeg::lib::swr_free(&context);
        qCCritical(lcAudioDecoder).noquote() << "initSwrContext"
                                             << "Resample context allocation failed.";
        setState(Error);
        return;
    }
    // Adopted before swr_init, so that the return on failure below frees the context.
    ffmpeg::ResampleContext resampler = ffmpeg::adoptResampleContext(context);
    const int result = ffmpeg::lib::swr_init(context);
    if (result < 0) {
        qCCritical(lcAudioDecoder).noquote()
            << "initSwrContext"
            << "Resample context initialization failed:" << ffmpeg::errorText(result);
        setState(Error);
        return;
    }
    // Stored after a successful start, together with the input form that the next frame is
    // compared with. The layout is copied because the frame's own does not outlive the frame.
    resampler_ = resampler;
    ffmpeg::lib::av_channel_layout_uninit(&resamplerLayout_);
    ffmpeg::lib::av_channel_layout_copy(&resamplerLayout_, &frame->ch_layout);
    resamplerFormat_ = frame->format;
    resamplerRate_ = frame->sample_rate;
}

QByteArray AudioDecoder::resampleFrame(AVFrame* frame) {
    if (!resampler_) {
        qCCritical(lcAudioDecoder).noquote() << "resampleFrame"
                                             << "SWR context is empty.";
        setState(Error);
        return QByteArray();
    }
    const int channels = frame->ch_layout.nb_channels;
    // The empty result tells onProcess that there is nothing to play.
    if (frame->nb_samples <= 0 || channels <= 0) {
        return QByteArray();
    }
    // Four bytes for each sample of each channel: 1024 samples in stereo take 1024 * 2 * 4 = 8192
    // bytes. The rate does not change, so the output needs no more samples than the input has.
    QByteArray data(frame->nb_samples * channels * 4, '\0');
    auto* output = reinterpret_cast<uint8_t*>(data.data());
    // Packed output fills one buffer, so one output pointer is enough. The input comes from
    // extended_data, which also reaches the planes of planar audio with more than eight channels.
    const int result = ffmpeg::lib::swr_convert(resampler_.data(), &output, frame->nb_samples,
                                                const_cast<const uint8_t**>(frame->extended_data),
                                                frame->nb_samples);
    if (result < 0) {
        qCCritical(lcAudioDecoder).noquote()
            << "resampleFrame"
            << "Frame resampling is failed:" << ffmpeg::errorText(result);
        setState(Error);
    }
    return data;
}
