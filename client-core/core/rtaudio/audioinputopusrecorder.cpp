/*
 * Turns microphone samples into an Ogg Opus voice message. processFrame gathers samples in a ring,
 * recordFrame measures and encodes each full 20 ms frame and queues the packet, and writeQueued
 * puts the queue into the file on the recorder's thread. stop writes what is still queued, then
 * the gain, meter and duration computed from the frame levels, and closes the file. Where locks
 * nest, the order is fileLock_, then lock_, then encoderLock_; another order could deadlock the
 * two threads.
 */
#include "core/rtaudio/audioinputopusrecorder.h"

#include <opus.h>

#include <QMutexLocker>
#include <QThread>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/cryptocontainer/filegeneratedinterface.h"
#include "core/rtaudio/oggopusfile.h"

namespace {

constexpr int kSampleRate = 16000;
constexpr int kChannels = 1;
constexpr int kSampleWidth = 16;
constexpr int kFrameSamples = 320;
constexpr int kFrameBytes = kFrameSamples * 2;
constexpr int kStagingBytes = 1280;
constexpr int kPacketBytes = 4000;
constexpr int kMeterBytes = 60;
// 61 min 26 s of 20 ms frames.
constexpr int kReservedLevels = 184320;
// 320 samples at full scale.
constexpr float kLevelDivisor = 10485440.0f;
constexpr float kTargetDb = -12.0f;
constexpr float kGainLimitDb = 20.0f;

const QByteArray kMeter = QByteArrayLiteral("METER");
const QByteArray kDuration = QByteArrayLiteral("DURATION");

}  // namespace

AudioInputOpusRecorder::AudioInputOpusRecorder(QObject* parent)
    : QObject(parent),
      staging_(kStagingBytes),
      silentFrame_(kFrameSamples, 0),
      packetBuffer_(kPacketBytes, '\0') {
    highPriority_ = false;
    // Space set aside now keeps append on the capture thread from reallocating as a recording
    // grows.
    frameLevels_.reserve(kReservedLevels);
}

AudioInputOpusRecorder::~AudioInputOpusRecorder() {
    // A recording still running is completed as a normal stop would, not cancelled.
    stop(false);
}

void AudioInputOpusRecorder::EncoderDeleter::operator()(OpusEncoder* encoder) const {
    opus_encoder_destroy(encoder);
}

bool AudioInputOpusRecorder::start(std::unique_ptr<CoreApi::FileGeneratedInterface>&& file) {
    QMutexLocker fileLocker(&fileLock_);
    if (file_) {
        qWarning("OPUSREC\tRecorder has already been started");
        return false;
    }
    auto ogg = std::make_shared<OggOpusFile>(
        std::shared_ptr<CoreApi::FileGeneratedInterface>(std::move(file)));
    ogg->initOpusLogicalStream(kSampleRate, kChannels);
    ogg->setVendor(QByteArrayLiteral("Nuvaro"));
    // Both placeholders have the length of the final values, 60 bytes and ten digits, which stop
    // puts in their place.
    ogg->addComment(kMeter, QByteArray(kMeterBytes, '\0'));
    ogg->addComment(kDuration, QByteArrayLiteral("0000000000"));
    if (ogg->open(CoreApi::FileOpenMode::Write) != 0) {
        return false;
    }
    // Set after the open has succeeded, because a non-null file_ is what marks the recorder as
    // busy; a failed open leaves it free for another start.
    file_ = ogg;
    fileName_ = ogg->fileName();

    QMutexLocker locker(&lock_);
    ++recordingNumber_;
    failed_ = false;
    frameLevels_.clear();
    // Drops a partial frame the previous recording left behind, so that it doesn't begin this one.
    staging_.reset();
    queued_.clear();
    int error = OPUS_OK;
    std::unique_ptr<OpusEncoder, EncoderDeleter> encoder(
        opus_encoder_create(kSampleRate, kChannels, OPUS_APPLICATION_VOIP, &error));
    if (error != OPUS_OK) {
        // Without an encoder no frame is recorded; the stop still completes the file.
        encoder.reset();
    } else if (encoder) {
        OpusEncoder* e = encoder.get();
        opus_encoder_ctl(e, OPUS_SET_COMPLEXITY(3));
        // 40000 bit/s at 50 frames a second is about 100 bytes a packet; with VBR on, single
        // packets differ.
        opus_encoder_ctl(e, OPUS_SET_BITRATE(40000));
        opus_encoder_ctl(e, OPUS_SET_BANDWIDTH(OPUS_AUTO));
        opus_encoder_ctl(e, OPUS_SET_LSB_DEPTH(kSampleWidth));
        opus_encoder_ctl(e, OPUS_SET_VBR(1));
        opus_encoder_ctl(e, OPUS_SET_SIGNAL(OPUS_SIGNAL_VOICE));
        opus_encoder_ctl(e, OPUS_SET_EXPERT_FRAME_DURATION(OPUS_FRAMESIZE_20_MS));
    }
    {
        QMutexLocker encoderLocker(&encoderLock_);
        // The encoder of the previous recording is destroyed here, under the lock that encoding
        // takes.
        encoder_ = std::move(encoder);
    }
    recording_ = true;
    return true;
}

void AudioInputOpusRecorder::processFrame(float* samples, int count) {
    // Not clamped: values outside -1...1 wrap as the conversion gives them.
    short converted[kFrameSamples];
    // 800 samples go on as pieces of 320, 320 and 160; the short overload keeps the incomplete one
    // in the ring until later samples fill it up.
    for (int done = 0; done < count; done += kFrameSamples) {
        const int piece = qMin(kFrameSamples, count - done);
        for (int i = 0; i < piece; ++i) {
            converted[i] = short(int(32767 * samples[done + i]));
        }
        processFrame(converted, piece);
    }
}

void AudioInputOpusRecorder::processFrame(short* samples, int count) {
    QMutexLocker locker(&lock_);
    if (!recording_ || failed_ || encoder_ == nullptr || count <= 0) {
        return;
    }
    // The ring holds less than one frame between calls; larger pieces go in frame by frame so
    // that its count stays within its capacity.
    const char* bytes = reinterpret_cast<const char*>(samples);
    int left = count * 2;
    // Fewer than 640 bytes remain in the ring after each round, so adding at most 640 stays below
    // its 1280.
    while (left > 0 && !failed_) {
        const int piece = qMin(left, kFrameBytes);
        staging_.put(const_cast<char*>(bytes), piece);
        bytes += piece;
        left -= piece;
        while (staging_.getBytesInBuffer() >= kFrameBytes && !failed_) {
            char* first = nullptr;
            char* second = nullptr;
            int firstLength = 0;
            int secondLength = 0;
            // A frame that crosses the end of the ring comes in two parts; the encoder needs it in
            // one array.
            staging_.get(kFrameBytes, &first, &firstLength, &second, &secondLength);
            short frame[kFrameSamples];
            std::memcpy(frame, first, size_t(firstLength));
            if (secondLength > 0) {
                std::memcpy(reinterpret_cast<char*>(frame) + firstLength, second,
                            size_t(secondLength));
            }
            recordFrame(frame);
        }
    }
}

void AudioInputOpusRecorder::recordFrame(const short* frame) {
    qint64 sum = 0;
    for (int i = 0; i < kFrameSamples; ++i) {
        sum += std::abs(int(frame[i]));
    }
    // Measured on the real signal even while the microphone is muted.
    frameLevels_.append(float(sum) / kLevelDivisor);

    int size = 0;
    {
        QMutexLocker encoderLocker(&encoderLock_);
        auto* out = reinterpret_cast<unsigned char*>(packetBuffer_.data());
        // A muted frame is encoded as silence rather than skipped, so the muted stretch keeps its
        // length in the file.
        size = encodeFrame(micMute_ ? silentFrame_.constData() : frame, out, kPacketBytes);
    }
    if (size < 0) {
        failed_ = true;
        // The stop reaches the container: it runs on the recorder's thread, after the packets
        // queued so far, and only if this recording has not been stopped meanwhile.
        const quint64 recording = recordingNumber_;
        QMetaObject::invokeMethod(
            this,
            [this, recording] {
                // start changes recordingNumber_ while holding both fileLock_ and lock_, so either
                // lock is enough to read it. The lock is released before stop, which takes it
                // again; the mutex is not recursive.
                QMutexLocker fileLocker(&fileLock_);
                if (recording == recordingNumber_) {
                    fileLocker.unlock();
                    stop(true);
                }
            },
            Qt::QueuedConnection);
        return;
    }
    // Packet bits times 50 frames a second: 100 bytes give 40000 bit/s.
    lastBitrate_ = size * 8 * (kSampleRate / kFrameSamples);
    // A deep copy, since the next frame overwrites packetBuffer_.
    queued_.append(QByteArray(packetBuffer_.constData(), size));
    // One pending call serves all packets queued until it runs. writeQueued clears the flag in the
    // same locked step that takes the queue, so a later packet schedules a new call.
    if (!writeScheduled_) {
        writeScheduled_ = true;
        QMetaObject::invokeMethod(
            this, [this] { writeQueued(); }, Qt::QueuedConnection);
    }
}

int AudioInputOpusRecorder::encodeFrame(const short* frame, unsigned char* out, int maxBytes) {
    return opus_encode(encoder_.get(), frame, kFrameSamples, out, maxBytes);
}

void AudioInputOpusRecorder::writeQueued() {
    // Taken before the queue is emptied, so that stop can't close the file between taking the
    // packets and writing them.
    QMutexLocker fileLocker(&fileLock_);
    QList<QByteArray> packets;
    {
        QMutexLocker locker(&lock_);
        packets.swap(queued_);
        writeScheduled_ = false;
    }
    if (!file_) {
        return;
    }
    for (const QByteArray& packet : qAsConst(packets)) {
        file_->writePacket(packet, kFrameSamples);
    }
}

int AudioInputOpusRecorder::recordedFrames() {
    QMutexLocker locker(&lock_);
    return int(frameLevels_.size());
}

void AudioInputOpusRecorder::stop(bool forCancel) {
    QMutexLocker fileLocker(&fileLock_);
    // A second stop, or one without a recording, returns here and emits nothing.
    if (!file_ || !file_->isOpen()) {
        return;
    }
    QList<QByteArray> packets;
    bool failed = false;
    {
        // From here on frames are not recorded, so the levels are this thread's alone.
        QMutexLocker locker(&lock_);
        recording_ = false;
        // Packets whose scheduled write has not run yet are taken over here; that write will then
        // find an empty queue or no file.
        packets.swap(queued_);
        writeScheduled_ = false;
        failed = failed_;
    }
    for (const QByteArray& packet : qAsConst(packets)) {
        file_->writePacket(packet, kFrameSamples);
    }
    if (!forCancel) {
        const float gain = calculateDecoderGain(frameLevels_);
        // The Opus header holds the gain in 1/256 dB: -6 dB becomes -1536, and the 20 dB limit
        // becomes 5120, well within qint16.
        file_->setOutputGain(qint16(gain * 256));
        // Below 60 frames, 1.2 s, the meter keeps its zero bytes.
        if (frameLevels_.size() < kMeterBytes) {
            qDebug("OPUSREC\tNot enough data to fill levels buffer: size=%d",
                   int(frameLevels_.size()));
        } else {
            // Scales the loudest frame to 127 unless the gain was limited. For a loudest level of
            // 0.5 the gain is about -5.98 dB, the scale about 254, and 0.5 * 254 is 127. At the 20
            // dB limit quieter recordings stay below 127.
            const float scale = float(std::pow(10.0, (gain - kTargetDb) / 20.0) * 127);
            file_->replaceComment(kMeter, calculateResultEnergyLevels(frameLevels_, scale));
        }
        file_->replaceComment(kDuration,
                              QByteArray::number(file_->getDuration()).rightJustified(10, '0'));
    }
    file_->close();
    file_.reset();
    // Released before the signal, because a directly connected slot may call start or stop, which
    // lock it again.
    fileLocker.unlock();
    emit finished(!failed, forCancel);
}

float AudioInputOpusRecorder::calculateDecoderGain(const QVector<float>& levels) {
    float loudest = 0;
    for (const float level : levels) {
        loudest = qMax(loudest, level);
    }
    // An empty or silent recording gets no gain; the logarithm of 0 would be minus infinity.
    if (loudest <= 0) {
        return 0;
    }
    // A loudest level of 0.01 is -40 dB and would need 28 dB, which is limited to 20.
    const float gain = kTargetDb - 20.0f * std::log10(loudest);
    return qBound(-kGainLimitDb, gain, kGainLimitDb);
}

QByteArray AudioInputOpusRecorder::calculateResultEnergyLevels(const QVector<float>& levels,
                                                               float scale) {
    QByteArray bytes(kMeterBytes, '\0');
    const int n = levels.size();
    // Rounded to the nearest; a remainder of exactly half rounds down.
    const int chunk = n / kMeterBytes + (n % kMeterBytes > kMeterBytes / 2 ? 1 : 0);
    if (chunk == 0) {
        return bytes;
    }
    // 100 frames give chunks of 2, so 50 bytes are filled and the last ten stay 0; the second
    // condition ends the loop there.
    for (int i = 0; i < kMeterBytes && i * chunk < n; ++i) {
        const int from = i * chunk;
        // The last chunk may be shorter and is averaged over the frames it has.
        const int to = qMin(from + chunk, n);
        float sum = 0;
        for (int f = from; f < to; ++f) {
            sum += levels[f];
        }
        bytes[i] = char(int(sum / float(to - from) * scale));
    }
    return bytes;
}

void AudioInputOpusRecorder::reset() {}

int AudioInputOpusRecorder::getEncodingBitrate() {
    QMutexLocker locker(&lock_);
    return lastBitrate_;
}

void AudioInputOpusRecorder::setDebugPacketsSendDropLevel(int) {}

void AudioInputOpusRecorder::onDisplaced() {
    // Announces the loss and leaves the file open; the recording still has to be ended with stop.
    emit displaced();
}
