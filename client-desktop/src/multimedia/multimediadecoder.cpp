/*
 * Opens media held in a byte array through FFmpeg and feeds its packets to the audio and video
 * workers. A load goes from the memory buffer to the I/O context, the format context and the
 * chosen streams, then starts the workers, whose reports move the state to Ready. A request reads
 * on until a packet belongs to a chosen stream, or is counted for later while the workers still
 * hold input. Decoded video passes through this object on its way to the scaler and again to the
 * adapter. A mutex covers what other threads may read; the state is atomic.
 */
#include "multimedia/multimediadecoder.h"

#include <QLoggingCategory>
#include <QMutexLocker>
#include <QSet>
#include <functional>

#include "multimedia/ffmpeglibrary.h"
#include "utils/ioutils.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

namespace {
Q_LOGGING_CATEGORY(lcMultimediaDecoder, "app.MultimediaDecoder", QtWarningMsg)

constexpr int kIoBufferSize = 65536;
// The bytes come from other users: only the audio and video demuxers behind the playable
// extensions may read them (GIF too), never playlists, subtitles, streaming manifests or raw data.
constexpr char kDemuxers[] =
    "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,ogg,mp3,wav,flac,asf,avi,mpeg,mpegts,flv,gif";
// Limits on what probing may consume before it settles the stream parameters: 2 MiB of data and,
// as AV_TIME_BASE stands for one second, five seconds of media.
constexpr int64_t kProbeSize = 2 * 1024 * 1024;
constexpr int64_t kMaxAnalyzeDuration = 5 * AV_TIME_BASE;

// Media never opens further files or URLs.
int refuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
    // The out parameter stays untouched; the negative code tells libavformat that the open failed.
    return AVERROR(EPERM);
}
}  // namespace

MultimediaDecoder::MultimediaDecoder(QObject* parent) : QObject(parent) {
    // Connecting before the workers change threads is fine: an automatic connection chooses direct
    // or queued delivery at each emission, by the thread its receiver lives in at that time.
    makeConnections();
    startSubthreads();
}

MultimediaDecoder::~MultimediaDecoder() {
    // With both threads ended, resetWorkers() calls the workers directly from here instead of
    // queueing to an event loop that no longer runs.
    audioThread_.quit();
    audioThread_.wait();
    videoThread_.quit();
    videoThread_.wait();
    // The workers are destroyed after this object's own part: nothing of theirs may call back.
    audioDecoder_.disconnect(this);
    videoDecoder_.disconnect(this);
    scaler_.disconnect(this);
    adapter_.disconnect(this);
    // The streams belong to the format context, so the workers let go of theirs before reset()
    // frees it.
    resetWorkers();
    reset();
}

// With a time base of 1/16384, 24576 ticks are 1.5 seconds, so the result is 1500. Fractions of a
// millisecond are cut off.
qint64 MultimediaDecoder::streamTimeBaseToMilliseconds(const AVStream* stream, qint64 time) {
    if (!stream || stream->time_base.den == 0) {
        return 0;
    }
    return static_cast<qint64>(double(stream->time_base.num) / stream->time_base.den * time * 1000);
}

qint64 MultimediaDecoder::millisecondsToStreamTimeBase(const AVStream* stream,
                                                       qint64 milliseconds) {
    // The time base is a divisor here, so a zero numerator must be refused too; in the other
    // direction it merely gives 0. As an example, 1500 ms in a time base of 1/16384 become 24576
    // ticks.
    if (!stream || stream->time_base.num == 0 || stream->time_base.den == 0) {
        return 0;
    }
    return static_cast<qint64>(double(milliseconds) / 1000 /
                               (double(stream->time_base.num) / stream->time_base.den));
}

qint64 MultimediaDecoder::duration() const {
    QMutexLocker locker(&lock_);
    if (!formatContext_) {
        return 0;
    }
    // The container's duration is preferred. It counts in AV_TIME_BASE units, which are
    // microseconds, so 12345678 becomes 12345 ms.
    if (formatContext_->duration != AV_NOPTS_VALUE) {
        return formatContext_->duration / 1000;
    }
    // A stream's duration is in that stream's own time base, hence the conversion. Sound is asked
    // before video.
    if (audioStream_ && audioStream_->duration != AV_NOPTS_VALUE) {
        return streamTimeBaseToMilliseconds(audioStream_, audioStream_->duration);
    }
    if (videoStream_ && videoStream_->duration != AV_NOPTS_VALUE) {
        return streamTimeBaseToMilliseconds(videoStream_, videoStream_->duration);
    }
    qCWarning(lcMultimediaDecoder).noquote() << "duration"
                                             << "Multimedia duration not found.";
    return 0;
}

bool MultimediaDecoder::hasAudio() const {
    QMutexLocker locker(&lock_);
    return audioStream_;
}

bool MultimediaDecoder::hasVideo() const {
    QMutexLocker locker(&lock_);
    return videoStream_;
}

QByteArray MultimediaDecoder::multimedia() const {
    QMutexLocker locker(&lock_);
    return multimedia_;
}

QSize MultimediaDecoder::maximumFrameSize() const {
    QMutexLocker locker(&lock_);
    return maximumFrameSize_;
}

// onSetMultimedia() hands the size to the scaler, so a change made after that counts from the next
// load on.
void MultimediaDecoder::setMaximumFrameSize(const QSize& size) {
    QMutexLocker locker(&lock_);
    maximumFrameSize_ = size;
}

QList<QVideoFrame::PixelFormat> MultimediaDecoder::acceptableFormats() const {
    QMutexLocker locker(&lock_);
    return acceptableFormats_;
}

// Has to be called before a load: onSetMultimedia() copies the list near its start and ends in
// Error if it is empty, even for media with sound alone.
void MultimediaDecoder::setAcceptableFormats(const QList<QVideoFrame::PixelFormat>& formats) {
    QMutexLocker locker(&lock_);
    acceptableFormats_ = formats;
}

// The class connects its own signals to its own slots, so that emitting setMultimedia,
// requestNextFrame or seekPosition from another thread queues the work to the decoder's thread, in
// the order of emission.
void MultimediaDecoder::makeConnections() {
    connect(this, &MultimediaDecoder::stateChanged, this, &MultimediaDecoder::onStateChanged);
    connect(this, &MultimediaDecoder::setMultimedia, this, &MultimediaDecoder::onSetMultimedia);
    connect(this, &MultimediaDecoder::requestNextFrame, this, &MultimediaDecoder::decodeNextFrame);
    connect(this, &MultimediaDecoder::seekPosition, this, &MultimediaDecoder::onSeekPosition);
    connect(&audioDecoder_, &MultimediaThreadWorker::stateChanged, this,
            &MultimediaDecoder::onSubthreadStateChanged);
    connect(&audioDecoder_, &AudioDecoder::needMoreData, this, &MultimediaDecoder::decodeNextFrame);
    connect(&audioDecoder_, &AudioDecoder::ready, this, &MultimediaDecoder::audioFramesReady);
    // Either worker's empty queue may release a deferred request; the slot itself makes sure that
    // both are empty.
    connect(&audioDecoder_, &AudioDecoder::inQueueEmpty, this,
            &MultimediaDecoder::processPendingDecodeRequests);
    connect(&videoDecoder_, &MultimediaThreadWorker::stateChanged, this,
            &MultimediaDecoder::onSubthreadStateChanged);
    connect(&videoDecoder_, &VideoDecoder::needMoreData, this, &MultimediaDecoder::decodeNextFrame);
    // Each stage announces its frames and this object carries them to the next one. The player's
    // afterPipeline() follows the same route, so a change to it has to be repeated there.
    connect(&videoDecoder_, &VideoDecoder::ready, this, &MultimediaDecoder::onVideoFramesDecoded);
    connect(&videoDecoder_, &VideoDecoder::inQueueEmpty, this,
            &MultimediaDecoder::processPendingDecodeRequests);
    connect(&scaler_, &MultimediaThreadWorker::stateChanged, this,
            &MultimediaDecoder::onSubthreadStateChanged);
    connect(&scaler_, &VideoScaler::ready, this, &MultimediaDecoder::onVideoFramesScaled);
    connect(&adapter_, &FFmpegQtVideoAdapter::ready, this, &MultimediaDecoder::videoFramesReady);
    connect(&adapter_, &MultimediaThreadWorker::stateChanged, this,
            &MultimediaDecoder::onSubthreadStateChanged);
}

void MultimediaDecoder::setState(State state) {
    // A repeated state is silent. The new value is stored before the signal goes out, so a
    // directly connected slot reads it through state().
    if (state_ == state) {
        return;
    }
    state_ = state;
    emit stateChanged();
}

// Decoding, scaling and copying of video take turns on one thread, while sound has its own. An
// object must be moved from the thread it lives in, which holds because the constructor makes this
// call right after the workers were built.
void MultimediaDecoder::startSubthreads() {
    audioThread_.setObjectName(QStringLiteral("AudioDecoderThread"));
    audioDecoder_.moveToThread(&audioThread_);
    audioThread_.start();
    videoThread_.setObjectName(QStringLiteral("VideoDecoderThread"));
    videoDecoder_.moveToThread(&videoThread_);
    scaler_.moveToThread(&videoThread_);
    adapter_.moveToThread(&videoThread_);
    videoThread_.start();
}

void MultimediaDecoder::onStateChanged() {}

int MultimediaDecoder::readPacket(void* opaque, uint8_t* buffer, int size) {
    const qint64 read =
        static_cast<QIODevice*>(opaque)->read(reinterpret_cast<char*>(buffer), size);
    // libavformat takes 0 for an error; the end of the bytes is its own code.
    if (read <= 0) {
        return AVERROR_EOF;
    }
    // Near the end of the data this is less than was asked for, which libavformat accepts. The
    // cast loses nothing, as read() returns at most size.
    return static_cast<int>(read);
}

int64_t MultimediaDecoder::seek(void* opaque, int64_t offset, int whence) {
    auto* device = static_cast<QIODevice*>(opaque);
    qint64 position = 0;
    switch (whence) {
        case SEEK_SET:
            position = offset;
            break;
        case SEEK_CUR:
            position = device->pos() + offset;
            break;
        case SEEK_END:
            // The offset is usually negative here: in 1000 bytes, -128 leads to position 872.
            position = device->size() + offset;
            break;
        // Not a move but a question: libavformat asks for the total size this way, and the read
        // position must stay where it is.
        case AVSEEK_SIZE:
            return device->size();
        default:
            return -1;
    }
    // A position the buffer refuses is reported as a negative value, which libavformat takes for a
    // failed seek.
    return device->seek(position) ? device->pos() : -1;
}

void MultimediaDecoder::resetWorkers() {
    // On each worker's own thread, and before the media its stream belongs to is released.
    const auto onThread = [](QObject* worker, const std::function<void()>& call) {
        // A blocking call queued to the caller's own thread would deadlock, and one queued to a
        // stopped thread would not return, so both cases are called directly.
        if (worker->thread() == QThread::currentThread() || !worker->thread()->isRunning()) {
            call();
        } else {
            // Blocks until the worker has let go of its stream, since callers go on to free the
            // format context right after.
            QMetaObject::invokeMethod(worker, call, Qt::BlockingQueuedConnection);
        }
    };
    onThread(&audioDecoder_, [this] {
        audioDecoder_.reset();
        audioDecoder_.detach();
    });
    // One call covers all three video workers because they share a thread.
    onThread(&videoDecoder_, [this] {
        videoDecoder_.reset();
        videoDecoder_.detach();
        scaler_.reset();
        scaler_.detach();
        adapter_.reset();
        adapter_.detach();
    });
}

void MultimediaDecoder::reset() {
    QMutexLocker locker(&lock_);
    // Set without stateChanged, so listeners hear nothing of the short Idle between two loads.
    state_ = Idle;
    pendingDecodeRequests_ = 0;
    audioStream_ = nullptr;
    videoStream_ = nullptr;
    // The format context reads through the I/O context its pb points to, so it has to be closed
    // first.
    formatContext_.reset();
    ioContext_.reset();
}

void MultimediaDecoder::onSetMultimedia(QByteArray multimedia) {
    // A format context is stored only after all checks of initFormatContext() have passed, and
    // streams are looked for after that. Without one, no worker has been given a stream since the
    // last reset.
    if (formatContext_) {
        resetWorkers();
    }
    reset();
    QList<QVideoFrame::PixelFormat> formats;
    {
        // Copied once, so that the check and the later conversion see the same list even if the
        // surface changes meanwhile.
        QMutexLocker locker(&lock_);
        formats = acceptableFormats_;
    }
    if (formats.isEmpty()) {
        qCCritical(lcMultimediaDecoder).noquote() << "onSetMultimedia"
                                                  << "Acceptable video formats are not set.";
        setState(Error);
        return;
    }
    {
        QMutexLocker locker(&lock_);
        multimedia_ = multimedia;
    }
    // QBuffer ignores setData() while it is open, so the previous load's buffer is closed first.
    if (buffer_.isOpen()) {
        buffer_.close();
    }
    buffer_.setData(multimedia);
    if (!buffer_.open(QIODevice::ReadOnly)) {
        qCCritical(lcMultimediaDecoder).noquote() << "onSetMultimedia"
                                                  << "Multimedia buffer failed to open.";
        setState(Error);
        return;
    }
    initIOContext();
    // The steps of a load return nothing and report failure through the state, so it is checked
    // after each one before the next relies on its result.
    if (state_ == Error) {
        return;
    }
    initFormatContext();
    if (state_ == Error) {
        return;
    }
    findStreams();
    if (state_ == Error) {
        return;
    }
    // Formats without an FFmpeg counterpart drop out here, so a list that was not empty may become
    // so.
    const QList<AVPixelFormat> converted = FFmpegQtVideoAdapter::convertQtFormatsToFFmpeg(formats);
    if (converted.isEmpty()) {
        qCCritical(lcMultimediaDecoder).noquote()
            << "onSetMultimedia"
            << "No acceptable formats for video presentation.";
        setState(Error);
        return;
    }
    // The load ends with the state still Idle. The workers start up on their own threads, and
    // onSubthreadStateChanged() sets Ready when those that have a stream report it.
    if (audioStream_) {
        emit audioDecoder_.init(audioStream_);
    }
    if (videoStream_) {
        // Set ahead of init, so that the scaler has its limit and formats when it starts on the
        // stream.
        scaler_.setMaximumFrameSize(maximumFrameSize());
        scaler_.setAcceptableFormats(converted);
        emit videoDecoder_.init(videoStream_);
        emit scaler_.init(videoStream_);
        emit adapter_.init(videoStream_);
    }
}

void MultimediaDecoder::initIOContext() {
    // The buffer must come from FFmpeg's allocator, because libavformat may free it and put one of
    // another size in its place.
    auto* ioBuffer = static_cast<unsigned char*>(ffmpeg::lib::av_malloc(kIoBufferSize));
    if (!ioBuffer) {
        qCCritical(lcMultimediaDecoder).noquote() << "initIOContext"
                                                  << "IO buffer allocation failed.";
        setState(Error);
        return;
    }
    // The 0 and the missing write callback make the context read-only. The address of buffer_
    // comes back as opaque in readPacket() and seek(), so buffer_ has to outlive the context.
    AVIOContext* context = ffmpeg::lib::avio_alloc_context(ioBuffer, kIoBufferSize, 0, &buffer_,
                                                           &readPacket, nullptr, &seek);
    if (!context) {
        // No context has taken the buffer over, so it is still ours to free.
        ffmpeg::lib::av_free(ioBuffer);
        qCCritical(lcMultimediaDecoder).noquote() << "initIOContext"
                                                  << "IO context initialize failed.";
        setState(Error);
        return;
    }
    QMutexLocker locker(&lock_);
    ioContext_ = ffmpeg::adoptIoContext(context);
}

void MultimediaDecoder::initFormatContext() {
    if (!ioContext_) {
        qCCritical(lcMultimediaDecoder).noquote() << "initFormatContext"
                                                  << "IO context is empty.";
        setState(Error);
        return;
    }
    AVFormatContext* context = ffmpeg::lib::avformat_alloc_context();
    if (!context) {
        qCCritical(lcMultimediaDecoder).noquote()
            << "initFormatContext"
            << "Failed to open multimedia:" << ffmpeg::errorText(AVERROR(ENOMEM));
        setState(Error);
        return;
    }
    // Fills in missing presentation times where libavformat can work them out; the player
    // schedules by these times.
    context->flags |= AVFMT_FLAG_GENPTS;
    // With pb set beforehand the open reads from memory, which is why no URL is passed to it.
    context->pb = ioContext_.data();
    context->io_open = &refuseNestedOpen;
    // The context frees its option strings along with itself, so it needs heap copies instead of
    // the constant.
    context->format_whitelist = ffmpeg::lib::av_strdup(kDemuxers);
    context->protocol_whitelist = ffmpeg::lib::av_strdup("");
    context->probesize = kProbeSize;
    context->max_analyze_duration = kMaxAnalyzeDuration;
    // avformat_open_input frees the context when it fails.
    int result = ffmpeg::lib::avformat_open_input(&context, nullptr, nullptr, nullptr);
    if (result < 0) {
        qCCritical(lcMultimediaDecoder).noquote()
            << "initFormatContext"
            << "Failed to open multimedia:" << ffmpeg::errorText(result);
        setState(Error);
        return;
    }
    // From here on the handle closes the context on the early returns below. The member is set at
    // the very end, so media refused on the way leaves formatContext_ null.
    ffmpeg::FormatContext formatContext = ffmpeg::adoptFormatContext(context);
    // Makes libavformat attach stream-wide side data to the next packet of each stream;
    // onSeekPosition() asks for it again.
    ffmpeg::lib::av_format_inject_global_side_data(context);
    // The header's frame size, before any frame is decoded (probing decodes some).
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVCodecParameters* parameters = context->streams[i]->codecpar;
        // Applied to every video stream, not just the one chosen later, since probing may decode
        // frames from any of them.
        if (parameters->codec_type == AVMEDIA_TYPE_VIDEO &&
            !ffmpeg::frameSizeAllowed(parameters->width, parameters->height)) {
            qCCritical(lcMultimediaDecoder).noquote()
                << "initFormatContext"
                << "Frames are larger than allowed:" << parameters->width << "x"
                << parameters->height;
            setState(Error);
            return;
        }
    }
    // Probing may add streams, while the options array has one entry for each stream that existed
    // when it was built, so it has to be freed with the earlier count. That happens before the
    // result is looked at, so that both outcomes release it.
    const unsigned streams = context->nb_streams;
    AVDictionary** options = ffmpeg::boundedStreamOptions(context);
    result = ffmpeg::lib::avformat_find_stream_info(context, options);
    ffmpeg::freeStreamOptions(options, streams);
    if (result < 0) {
        qCCritical(lcMultimediaDecoder).noquote()
            << "initFormatContext"
            << "Failed to get stream info:" << ffmpeg::errorText(result);
        setState(Error);
        return;
    }
    ffmpeg::lib::av_dump_format(context, 0, nullptr, 0);
    QMutexLocker locker(&lock_);
    formatContext_ = formatContext;
}

void MultimediaDecoder::findStreams() {
    QMutexLocker locker(&lock_);
    if (!formatContext_) {
        // Unlocked before setState(): the mutex is not recursive, and a directly connected slot
        // that calls a getter such as duration() would block on it.
        locker.unlock();
        qCCritical(lcMultimediaDecoder).noquote() << "findStreams"
                                                  << "Format context isn't initialized.";
        setState(Error);
        return;
    }
    // The two -1 leave the choice to libavformat, with neither a wanted nor a related stream. A
    // negative result means there is none of this kind, which is fine as long as the other kind
    // exists.
    const int audio = ffmpeg::lib::av_find_best_stream(formatContext_.data(), AVMEDIA_TYPE_AUDIO,
                                                       -1, -1, nullptr, 0);
    if (audio >= 0) {
        audioStream_ = formatContext_->streams[audio];
    }
    const int video = ffmpeg::lib::av_find_best_stream(formatContext_.data(), AVMEDIA_TYPE_VIDEO,
                                                       -1, -1, nullptr, 0);
    if (video >= 0) {
        videoStream_ = formatContext_->streams[video];
        // Probing may have found the size the header left out.
        const AVCodecParameters* parameters = videoStream_->codecpar;
        if (!ffmpeg::frameSizeAllowed(parameters->width, parameters->height)) {
            locker.unlock();
            qCCritical(lcMultimediaDecoder).noquote()
                << "findStreams"
                << "Frames are larger than allowed:" << parameters->width << "x"
                << parameters->height;
            setState(Error);
            return;
        }
    }
    if (!audioStream_ && !videoStream_) {
        locker.unlock();
        qCCritical(lcMultimediaDecoder).noquote() << "findStreams"
                                                  << "No multimedia streams found.";
        setState(Error);
    }
}

// Joins the four workers' reports into one state. Ready needs just the workers whose stream
// exists, so a sound file does not wait for the video side, and it can follow only from Idle: a
// late report cannot pull a running decoder back. A failure counts from any of the four.
void MultimediaDecoder::onSubthreadStateChanged() {
    const bool audio = audioStream_;
    const bool video = videoStream_;
    const auto ready = [](const MultimediaThreadWorker& worker) {
        return worker.state() == MultimediaThreadWorker::Ready;
    };
    if (state_ == Idle && (audio || video) && (!audio || ready(audioDecoder_)) &&
        (!video || (ready(videoDecoder_) && ready(scaler_) && ready(adapter_)))) {
        setState(Ready);
    }
    const auto failed = [](const MultimediaThreadWorker& worker) {
        return worker.state() == MultimediaThreadWorker::Error;
    };
    if (failed(audioDecoder_) || failed(videoDecoder_) || failed(scaler_) || failed(adapter_)) {
        setState(Error);
    }
}

void MultimediaDecoder::decodeNextFrame() {
    if (state_ == Ready) {
        // The first request books the read-ahead. It reads one packet itself and leaves 4 pending,
        // so it alone can lead to five packets, each of the later ones waiting for empty queues.
        setState(Decoding);
        // Served like deferred requests: one packet each time the input queues run empty.
        pendingDecodeRequests_ += kReadAheadPackets;
    }
    // Deferred, not dropped: the count remembers the request until processPendingDecodeRequests()
    // can serve it. This keeps the input queues short however fast requests arrive.
    if (audioDecoder_.inQueueCount() > 0 || videoDecoder_.inQueueCount() > 0) {
        ++pendingDecodeRequests_;
        return;
    }
    if (state_ == Idle) {
        qCWarning(lcMultimediaDecoder).noquote() << "decodeNextFrame"
                                                 << "Decode called in wrong state.";
        return;
    }
    if (state_ == Finished || state_ == Error) {
        return;
    }
    // Goes on until a packet reaches a worker, because a file may carry streams that nobody
    // decodes. Their packets, like empty ones, are let go at the end of the turn.
    for (;;) {
        const ffmpeg::Packet packet = ffmpeg::makePacket();
        // A failed allocation is given an FFmpeg error code, so that it takes the same path as a
        // failed read.
        const int result = packet ? ffmpeg::lib::av_read_frame(formatContext_.data(), packet.data())
                                  : AVERROR(ENOMEM);
        if (result == AVERROR_EOF) {
            // Finished means that reading is over, while the workers may still hold packets and
            // frames. The player checks for those itself before it stops.
            setState(Finished);
            // The codecs give up the frames they still hold.
            if (audioStream_) {
                audioDecoder_.addPacket(ffmpeg::makeDrainPacket());
            }
            if (videoStream_) {
                videoDecoder_.addPacket(ffmpeg::makeDrainPacket());
            }
            return;
        }
        if (result < 0) {
            qCCritical(lcMultimediaDecoder).noquote()
                << "decodeNextFrame"
                << "Read packet from stream failed:" << ffmpeg::errorText(result);
            setState(Error);
            return;
        }
        // A packet that reaches the end of the bytes may be all a cut file kept of it: the
        // demuxer marks such a packet corrupt only for some containers, and the workers skip a
        // corrupt packet their codec refuses, so that the media ends there instead of failing.
        if (packet->pos >= 0 && packet->pos + packet->size >= buffer_.size()) {
            packet->flags |= AV_PKT_FLAG_CORRUPT;
        }
        // An empty packet would read to a codec as the end of its input.
        const bool empty = packet->size == 0;
        if (!empty && audioStream_ && packet->stream_index == audioStream_->index) {
            audioDecoder_.addPacket(packet);
            return;
        }
        if (!empty && videoStream_ && packet->stream_index == videoStream_->index) {
            videoDecoder_.addPacket(packet);
            return;
        }
        if (state_ == Idle) {
            qCWarning(lcMultimediaDecoder).noquote() << "decodeNextFrame"
                                                     << "Decode called in wrong state.";
            return;
        }
        if (state_ == Finished || state_ == Error) {
            return;
        }
    }
}

void MultimediaDecoder::processPendingDecodeRequests() {
    // Each worker reports for itself, so both queues are checked. One report serves one request,
    // and the next waits until the packet just read has been used up.
    if (pendingDecodeRequests_ > 0 && audioDecoder_.inQueueCount() == 0 &&
        videoDecoder_.inQueueCount() == 0) {
        // Taken off before the call, as decodeNextFrame() counts the request again if a queue has
        // filled in the meantime.
        --pendingDecodeRequests_;
        decodeNextFrame();
    }
}

void MultimediaDecoder::onSeekPosition(qlonglong position) {
    if (!formatContext_) {
        qCCritical(lcMultimediaDecoder).noquote() << "onSeekPosition"
                                                  << "Multimedia context isn't set.";
        setState(Error);
        return;
    }
    // With video present the seek goes by the video stream; sound then continues from wherever
    // reading resumes.
    AVStream* reference = videoStream_ ? videoStream_ : audioStream_;
    if (!reference) {
        qCCritical(lcMultimediaDecoder).noquote() << "onSeekPosition"
                                                  << "Reference steam isn't found.";
        setState(Error);
        return;
    }
    // For a target of 10000 ms this asks for a point from 7000 to 10000, as close to 10000 as
    // possible. The upper bound equals the target, so that reading resumes at or before it. Near
    // the start the lower bound turns negative, which does no harm.
    const int result =
        ffmpeg::lib::avformat_seek_file(formatContext_.data(), reference->index,
                                        millisecondsToStreamTimeBase(reference, position - 3000),
                                        millisecondsToStreamTimeBase(reference, position),
                                        millisecondsToStreamTimeBase(reference, position), 0);
    if (result < 0) {
        qCCritical(lcMultimediaDecoder).noquote() << "onSeekPosition"
                                                  << "Multimedia seek failed.";
        setState(Error);
        return;
    }
    // Without this, decodeNextFrame() would refuse to read after a seek back from the end. A
    // decoder that is still Ready stays so, and books its read-ahead with the next request.
    if (state_ == Finished) {
        setState(Decoding);
    }
    // Material from before the seek is dropped along the whole chain before seekSuccess tells the
    // player to expect new frames.
    audioDecoder_.clearPending();
    videoDecoder_.clearPending();
    scaler_.clearPending();
    adapter_.clearPending();
    ffmpeg::lib::av_format_inject_global_side_data(formatContext_.data());
    emit seekSuccess();
}

// The signal carries no frames; they are fetched here, on the decoder's thread, and passed on.
void MultimediaDecoder::onVideoFramesDecoded() {
    scaler_.addFrames(videoDecoder_.getReadyFrames());
}

// Second and last stop of the video here: the adapter's ready signal is forwarded straight to
// videoFramesReady.
void MultimediaDecoder::onVideoFramesScaled() {
    adapter_.addFrames(scaler_.getReadyFrames());
}

bool MultimediaDecoder::isSupportedMultimedia(const QString& fileName) {
    const QString extension = IoUtils::getFileExtension(fileName);
    // Judged by the name alone. A demuxer found here may still be missing from kDemuxers, in which
    // case the load itself ends in Error.
    if (ffmpeg::lib::av_find_input_format(extension.toUtf8().constData())) {
        return true;
    }
    // Extensions whose formats libavformat names otherwise; compared with their case.
    static const QSet<QString> extraExtensions{
        QStringLiteral("3ga"), QStringLiteral("mp2"),  QStringLiteral("mp3"),
        QStringLiteral("wma"), QStringLiteral("wav"),  QStringLiteral("flac"),
        QStringLiteral("m4r"), QStringLiteral("m4p"),  QStringLiteral("opus"),
        QStringLiteral("avi"), QStringLiteral("mp4"),  QStringLiteral("wmv"),
        QStringLiteral("mov"), QStringLiteral("qt"),   QStringLiteral("vob"),
        QStringLiteral("mpg"), QStringLiteral("mpeg"), QStringLiteral("3gp"),
        QStringLiteral("flv"), QStringLiteral("webm"), QStringLiteral("ogg"),
        QStringLiteral("ogv"), QStringLiteral("mkv"),  QStringLiteral("mts"),
    };
    // An mkv file, for one, is accepted here, since libavformat calls its demuxer matroska.
    return extraExtensions.contains(extension);
}
