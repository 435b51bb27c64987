/*
 * Plays and captures call or voice-message audio through PulseAudio streams. open connects a
 * playback and a capture stream; from then on the main loop's callbacks drive the audio. write
 * pulls 320-sample frames from the player, while read stores captured bytes in captureRing_ and
 * handleRead passes them to the input processor, with or without preprocessing. open and close
 * work on the streams under the PulseContext lock, and the current player or processor is copied
 * under its slot's lock before use.
 */
#include "core/rtaudio/audioinputoutputpulse.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/proplist.h>
#include <pulse/stream.h>

#include <QDebug>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QThread>
#include <algorithm>
#include <cstring>

#include "core/rtaudio/audioinputprocessorinterface.h"
#include "core/rtaudio/audioplayerinterface.h"
#include "core/rtaudio/pulsecontext.h"

namespace {

// 256 ms of 16 kHz mono at two bytes a sample, more than twelve 20 ms frames.
constexpr int kRingBytes = 8192;
constexpr int kFrameSamples = 320;
constexpr int kFrameBytes = 640;
// 10 ms, the 160 samples that preprocess takes at a time.
constexpr int kHalfBytes = 320;
constexpr int kRate = 16000;
constexpr pa_stream_flags_t kPlaybackFlags = pa_stream_flags_t(
    PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_ADJUST_LATENCY);
constexpr pa_stream_flags_t kCaptureFlags = PA_STREAM_ADJUST_LATENCY;

// Takes `bytes` from the ring into `out`, joining the two parts; false when it holds fewer.
bool takeJoined(CoreApi::RingBuffer& ring, int bytes, void* out) {
    char* first;
    char* second;
    int firstLength;
    int secondLength;
    // get also consumes the bytes it hands out; they lie in two parts when they cross the end of
    // the ring.
    ring.get(bytes, &first, &firstLength, &second, &secondLength);
    if (firstLength + secondLength != bytes) return false;
    std::memcpy(out, first, firstLength);
    if (secondLength > 0) std::memcpy(static_cast<char*>(out) + firstLength, second, secondLength);
    return true;
}

void dropAll(CoreApi::RingBuffer& ring) {
    char* first;
    char* second;
    int firstLength;
    int secondLength;
    ring.get(ring.getBytesInBuffer(), &first, &firstLength, &second, &secondLength);
}

// Called with the main-loop lock held, which it releases: disconnects a stream that is still
// connected, after the server has had 20 ms for what was written last, and releases it.
void closeStream(PulseContext* pulse, pa_stream* stream, bool drain) {
    // A stream that never became ready, or has failed, skips the drain and the disconnect and is
    // just released.
    if (pa_stream_get_state(stream) == PA_STREAM_READY) {
        if (drain) {
            if (pa_operation* draining = pa_stream_drain(stream, nullptr, nullptr)) {
                // Drops our reference to the operation without awaiting its end; the sleep below
                // limits the wait instead.
                pa_operation_unref(draining);
            }
        }
        // The loop must run meanwhile.
        pulse->unlock();
        QThread::msleep(20);
        pulse->lock();
        pa_stream_disconnect(stream);
    }
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_unref(stream);
    pulse->unlock();
}

const char* errorText(pa_context* context) {
    return pa_strerror(pa_context_errno(context));
}

void logStream(pa_stream* stream, const char* specTitle, const char* bufferTitle) {
    const pa_sample_spec* spec = pa_stream_get_sample_spec(stream);
    // After connecting, these are the sizes the server granted, which can differ from those
    // requested. The attributes are null when the stream failed to connect.
    const pa_buffer_attr* attr = pa_stream_get_buffer_attr(stream);
    if (spec) {
        qDebug() << specTitle;
        qDebug() << "\tchannels: " << int(spec->channels);
        qDebug() << "\trate: " << spec->rate;
        qDebug() << "\tformat: " << int(spec->format);
    }
    if (attr) {
        qDebug() << bufferTitle;
        qDebug() << "\tMax length: " << attr->maxlength;
        qDebug() << "\tTarget length: " << attr->tlength;
        qDebug() << "\tPre-buffering: " << attr->prebuf;
        qDebug() << "\tMinimum request: " << attr->minreq;
        qDebug() << "\tFragment size: " << attr->fragsize;
    }
}

}  // namespace

AudioInputOutputPulse::AudioInputOutputPulse(const QString& playbackDevice,
                                             const QString& captureDevice)
    : playbackDevice_(playbackDevice),
      captureDevice_(captureDevice),
      captureRing_(kRingBytes),
      processedRing_(kRingBytes) {}

AudioInputOutputPulse::~AudioInputOutputPulse() {
    setActive(false, false);
}

void AudioInputOutputPulse::setActive(bool active, bool fromCall) {
    if (active == getActive()) return;
    if (!active) {
        // The streams close before the base is told, and on activation the base is told before
        // they open, so the audio callbacks run only between the two.
        close();
        AudioInputOutputBase::setActive(false, fromCall);
        return;
    }
    AudioInputOutputBase::setActive(true, fromCall);
    active_ = open();
}

void AudioInputOutputPulse::reset() {
    // Called at the start of open, while no stream exists whose callback could be using the rings;
    // leftovers of the last session would otherwise be heard first.
    captureRing_.reset();
    processedRing_.reset();
}

QList<QPair<QString, QString>> AudioInputOutputPulse::getDeviceNames(Direction direction) {
    PulseContext* pulse = pulseContext();
    return direction == Playback ? pulse->getSinkNames() : pulse->getSourceNames();
}

bool AudioInputOutputPulse::containsDeviceName(const QString& name, Direction direction) {
    if (direction != Playback && direction != Capture) return false;
    const QList<QPair<QString, QString>> devices = getDeviceNames(direction);
    return std::any_of(devices.cbegin(), devices.cend(),
                       [&name](const QPair<QString, QString>& d) { return d.first == name; });
}

// An empty result stands for the server's default device.
QString AudioInputOutputPulse::chooseDevice(const QString& configured, Direction direction) {
    // A configured device that has been unplugged also ends up at the default, instead of making
    // the connection fail.
    if (configured.isEmpty() ||
        configured.compare(QLatin1String("Default"), Qt::CaseInsensitive) == 0 ||
        !containsDeviceName(configured, direction)) {
        return QString();
    }
    return configured;
}

bool AudioInputOutputPulse::failOpen(bool locked, void* properties) {
    PulseContext* pulse = pulseContext();
    // The text is copied first, because the calls made by close could replace the context's last
    // error.
    const QByteArray text = pulse->context() ? QByteArray(errorText(pulse->context()))
                                             : QByteArrayLiteral("no context");
    // Released here when the caller held it, since close takes the lock itself. close then
    // releases whichever streams were already created.
    if (locked) pulse->unlock();
    qWarning("PULSE\topen: failed to open input/output: %s", text.constData());
    close();
    if (properties) pa_proplist_free(static_cast<pa_proplist*>(properties));
    return false;
}

bool AudioInputOutputPulse::open() {
    reset();
    pa_proplist* properties = pa_proplist_new();
    if (properties) {
        pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Nuvaro");
        // Asks the server for an echo-cancelling filter on this stream; the phone role tells it
        // that the stream belongs to a call.
        pa_proplist_sets(properties, "filter.want", "echo-cancel");
        pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "phone");
    }
    PulseContext* pulse = pulseContext();
    pa_context* context = pulse->context();
    const int channels = context ? pulse->getServerChannelCount() : 0;
    if (!context || channels <= 0) return failOpen(false, properties);

    const QString sink = chooseDevice(playbackDevice_, Playback);
    const QString source = chooseDevice(captureDevice_, Capture);
    qDebug("Pulse\tp=%s c=%s", sink.isEmpty() ? "Default" : qPrintable(sink),
           source.isEmpty() ? "Default" : qPrintable(source));
    const QByteArray sinkName = sink.toUtf8();
    const QByteArray sourceName = source.toUtf8();

    // Held until both streams are set up: the loop runs on its own thread, and calls on its
    // objects from this one need the lock.
    pulse->lock();
    // Set before the write callback is installed, since write sizes its output by it.
    playbackChannels_ = channels;
    const pa_sample_spec playbackSpec{PA_SAMPLE_S16LE, kRate, uint8_t(channels)};
    const QByteArray playbackStreamName =
        QByteArray::number(QRandomGenerator::global()->generate());
    playback_ = pa_stream_new_with_proplist(context, playbackStreamName.constData(), &playbackSpec,
                                            nullptr, properties);
    if (!playback_) return failOpen(true, properties);
    pa_stream_set_state_callback(playback_, &AudioInputOutputPulse::streamStateChanged, this);
    pa_stream_set_underflow_callback(playback_, &AudioInputOutputPulse::streamUnderflowCallback,
                                     this);
    pa_stream_set_write_callback(playback_, &AudioInputOutputPulse::outputStreamWriteCallback,
                                 this);
    // 20 ms for all channels: with two channels the target is 1280 bytes and the minimum request
    // 640, which is 10 ms. The fields set to -1 are left to the server.
    const uint32_t target = uint32_t(kFrameBytes * channels);
    const pa_buffer_attr playbackAttr{uint32_t(-1), target, uint32_t(-1), target / 2, uint32_t(-1)};
    if (pa_stream_connect_playback(playback_, sink.isEmpty() ? nullptr : sinkName.constData(),
                                   &playbackAttr, kPlaybackFlags, nullptr, nullptr) < 0) {
        return failOpen(true, properties);
    }
    // wait gives up the lock until a callback signals. That signal may come from another event, so
    // the state is tested again; the loop ends once the stream is ready, failed or terminated.
    while (pa_stream_get_state(playback_) == PA_STREAM_UNCONNECTED ||
           pa_stream_get_state(playback_) == PA_STREAM_CREATING) {
        pulse->wait();
    }
    logStream(playback_, "\nPlayback sample spec: ", "\nPlayback buffer information: ");

    // Capture is mono whatever the server's channel count, because processors get mono frames.
    const pa_sample_spec captureSpec{PA_SAMPLE_S16LE, kRate, 1};
    const QByteArray captureStreamName = QByteArray::number(QRandomGenerator::global()->generate());
    capture_ = pa_stream_new(context, captureStreamName.constData(), &captureSpec, nullptr);
    if (!capture_) return failOpen(true, properties);
    pa_stream_set_state_callback(capture_, &AudioInputOutputPulse::streamStateChanged, this);
    pa_stream_set_read_callback(capture_, &AudioInputOutputPulse::inputStreamReadCallback, this);
    // Asks for fragments of 640 bytes, one 20 ms frame; a source may still deliver larger ones,
    // which read copes with.
    const pa_buffer_attr captureAttr{uint32_t(-1), uint32_t(-1), uint32_t(-1), uint32_t(-1),
                                     uint32_t(kFrameBytes)};
    if (pa_stream_connect_record(capture_, source.isEmpty() ? nullptr : sourceName.constData(),
                                 &captureAttr, kCaptureFlags) < 0) {
        return failOpen(true, properties);
    }
    while (pa_stream_get_state(capture_) == PA_STREAM_UNCONNECTED ||
           pa_stream_get_state(capture_) == PA_STREAM_CREATING) {
        pulse->wait();
    }
    logStream(capture_, "\nCapture sample spec: ", "\nCapture buffer information: ");
    pulse->unlock();
    if (properties) pa_proplist_free(properties);
    return true;
}

void AudioInputOutputPulse::close() {
    // Only open and close change the stream references, both on the caller's thread.
    if (!playback_ && !capture_) return;
    PulseContext* pulse = pulseContext();
    pulse->lock();
    pa_stream* playback = playback_;
    pa_stream* capture = capture_;
    // Cleared under the lock before the streams are shut down: a callback that still comes in
    // finds that its stream is not the current one, and returns.
    playback_ = nullptr;
    capture_ = nullptr;
    pulse->unlock();

    if (playback) {
        // closeStream expects the lock held and releases it, so it is taken anew for each stream.
        pulse->lock();
        pa_stream_set_write_callback(playback, nullptr, nullptr);
        pa_stream_set_underflow_callback(playback, nullptr, nullptr);
        closeStream(pulse, playback, true);
    }
    if (capture) {
        pulse->lock();
        pa_stream_set_read_callback(capture, nullptr, nullptr);
        closeStream(pulse, capture, false);
    }
}

void AudioInputOutputPulse::streamStateChanged(pa_stream*, void*) {
    // Wakes open, which waits for the stream to leave its connecting states.
    pulseContext()->signal();
}

void AudioInputOutputPulse::streamUnderflowCallback(pa_stream* stream, void* self) {
    pulseContext()->signal();
    const bool ours = stream == static_cast<AudioInputOutputPulse*>(self)->playback_;
    qDebug() << (ours ? "playback stream " : "unknown stream ") << "streamUnderflowCallback";
}

void AudioInputOutputPulse::outputStreamWriteCallback(pa_stream* stream, size_t bytes, void* self) {
    static_cast<AudioInputOutputPulse*>(self)->write(stream, bytes);
    pulseContext()->signal();
}

void AudioInputOutputPulse::inputStreamReadCallback(pa_stream* stream, size_t bytes, void* self) {
    auto* device = static_cast<AudioInputOutputPulse*>(self);
    device->read(stream, bytes);
    pulseContext()->signal();
    // Passes on what the last piece of read left in the ring.
    device->handleRead();
}

void AudioInputOutputPulse::write(pa_stream* stream, size_t bytes) {
    if (!stream || stream != playback_) return;
    std::shared_ptr<AudioPlayerInterface> player;
    {
        QMutexLocker locker(&playerLock_);
        // The copy keeps the player alive while it is used, and lets another thread change the
        // slot without waiting for needSamples.
        player = player_;
    }
    pa_context* context = pulseContext()->context();
    // Without a player the request is answered with silence, so that the stream doesn't run dry.
    if (!player) {
        void* buffer = nullptr;
        // In: the bytes wanted; out: the bytes the buffer holds, which may be fewer. What is
        // cleared and written is therefore the returned size.
        size_t size = bytes;
        if (pa_stream_begin_write(stream, &buffer, &size) < 0 || !buffer) {
            qWarning("PULSE\twrite: failed to allocate buffer: %s", errorText(context));
            return;
        }
        std::memset(buffer, 0, size);
        if (pa_stream_write(stream, buffer, size, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
            qWarning("PULSE\twrite: failed to write to playback stream: %s", errorText(context));
        }
        return;
    }
    bool echo = false;
    {
        QMutexLocker locker(&processingLock_);
        echo = echoEnabled_;
    }
    // Signed, because whole frames are written: a mono request of 1000 bytes takes two frames of
    // 640 and ends at -280, which an unsigned count would turn into a huge remainder.
    long long remaining = static_cast<long long>(bytes);
    while (remaining > 0) {
        bool status = false;
        const short* samples = player->needSamples(kFrameSamples, &status);
        // A player with nothing to give yields a frame of silence, and the loop still advances.
        if (!samples) {
            std::memset(frame_, 0, sizeof(frame_));
            samples = frame_;
        }
        // The echo canceller gets the mono frame that is about to be played, silence included, as
        // its reference.
        if (echo) updateEchoBuffer(samples, kFrameSamples);
        if (playbackChannels_ == 1) {
            void* buffer = nullptr;
            size_t size = kFrameBytes;
            if (pa_stream_begin_write(stream, &buffer, &size) < 0 || !buffer) {
                qWarning("PULSE\twrite: failed to allocate buffer: %s", errorText(context));
                return;
            }
            size = std::min<size_t>(size, kFrameBytes);
            std::memcpy(buffer, samples, size);
            if (pa_stream_write(stream, buffer, size, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
                qWarning("PULSE\twrite: failed to write to playback stream: %s",
                         errorText(context));
                return;
            }
            remaining -= static_cast<long long>(size);
        } else {
            // Each mono sample is repeated for each channel: with two channels, samples 5, 7
            // become 5, 5, 7, 7, and the frame grows to 1280 bytes.
            interleaved_.resize(size_t(kFrameSamples * playbackChannels_));
            for (int i = 0; i < kFrameSamples; ++i) {
                std::fill_n(interleaved_.begin() + i * playbackChannels_, playbackChannels_,
                            samples[i]);
            }
            const size_t size = interleaved_.size() * sizeof(short);
            // Without a free function the server's library copies the data.
            if (pa_stream_write(stream, interleaved_.data(), size, nullptr, 0, PA_SEEK_RELATIVE) <
                0) {
                qWarning("PULSE\twrite: failed to write to playback stream: %s",
                         errorText(context));
                return;
            }
            remaining -= static_cast<long long>(size);
        }
    }
}

void AudioInputOutputPulse::read(pa_stream* stream, size_t) {
    if (!stream || stream != capture_) return;
    const void* data = nullptr;
    size_t size = 0;
    if (pa_stream_peek(stream, &data, &size) < 0) {
        qWarning("PULSE\tread: failed to peek: %s", errorText(pulseContext()->context()));
        return;
    }
    // Nothing was peeked, so there is nothing to drop. A hole is different: its data is null but
    // its size is not 0, and it must be dropped like audio.
    if (size == 0) return;
    if (!isInputSet()) {
        // Nobody listens: the audio goes, and so does anything left from an earlier listener,
        // so that the next one starts with fresh audio.
        dropAll(captureRing_);
        dropAll(processedRing_);
        pa_stream_drop(stream);
        return;
    }
    // A source that cannot go below its own latency (2 s for some) hands over fragments far
    // larger than the ring: they go in as far as it has room, each piece passed on as frames
    // before the next, so that none of it is overwritten unheard.
    static const char silence[kRingBytes] = {};
    const char* bytes = static_cast<const char*>(data);
    size_t left = size;
    while (left > 0) {
        const int room = captureRing_.capacity() - captureRing_.getBytesInBuffer();
        // With 8192 bytes of room, a fragment of 64000 goes in as 8192 first; unprocessed,
        // handleRead takes twelve frames and leaves 512, so 7680 fit next. The lower bound of one
        // frame keeps the loop moving if the processor was removed meanwhile and the ring stays
        // full; the oldest bytes then give way.
        const int piece = int(std::min<size_t>(left, size_t(std::max(room, kFrameBytes))));
        // A hole in the stream: as much silence.
        captureRing_.putDroppingOldest(bytes ? bytes : silence, piece);
        if (bytes) bytes += piece;
        left -= size_t(piece);
        // The last piece is left to the read callback, which calls handleRead once after this
        // method.
        if (left > 0) handleRead();
    }
    // Ends the peek and frees the fragment; the data pointer is invalid afterwards, so this comes
    // after the copying.
    pa_stream_drop(stream);
}

void AudioInputOutputPulse::handleRead() {
    std::shared_ptr<AudioInputProcessorInterface> processor;
    {
        QMutexLocker locker(&inputLock_);
        processor = inputProcessor_;
    }
    // The captured bytes stay in the ring here; the next read discards them if there is still no
    // processor.
    if (!processor) return;
    if (!isProcessingEnabled()) {
        // Fewer than 640 bytes stay in the ring and begin the next frame.
        while (captureRing_.getBytesInBuffer() >= kFrameBytes) {
            takeJoined(captureRing_, kFrameBytes, frame_);
            processor->processFrame(frame_, kFrameSamples);
        }
        return;
    }
    while (captureRing_.getBytesInBuffer() >= kHalfBytes) {
        takeJoined(captureRing_, kHalfBytes, half_);
        preprocess(half_, processedHalf_);
        // Two processed halves make one frame for the processor: 1280 captured bytes become four
        // halves and two processFrame calls. A single half waits here for the next read.
        processedRing_.putDroppingOldest(reinterpret_cast<const char*>(processedHalf_), kHalfBytes);
        while (processedRing_.getBytesInBuffer() >= kFrameBytes) {
            takeJoined(processedRing_, kFrameBytes, frame_);
            processor->processFrame(frame_, kFrameSamples);
        }
    }
}
