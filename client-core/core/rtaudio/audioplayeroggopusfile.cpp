/*
 * Feeds an Ogg Opus voice message to the audio device through a ring of decoded samples. A pull on
 * the device's thread copies out of the ring and, when it runs low, queues fetchNewData on the
 * object's own thread, which reads packets, decodes them and refills it. The file is guarded by
 * lock_, which a pull does not take, so a slow read does not hold up the device; the two sides
 * meet in atomics and the ring. Reaching the end of the stream only sets flags, and the file is
 * closed after a later pull has run dry.
 */
#include "core/rtaudio/audioplayeroggopusfile.h"

#include <opus.h>

#include <QMutexLocker>
#include <QThread>
#include <cstring>
#include <limits>

#include "core/cryptocontainer/filegeneratedinterface.h"
#include "core/rtaudio/oggopusfile.h"

namespace {

// At 16 kHz mono with 2 bytes a sample this is 240 ms, twice the level kept ahead, so a refill
// that starts below 3840 bytes has room for a whole 120 ms packet.
constexpr int kRingBytes = 7680;
// Decoded audio kept ahead of playback: 120 ms.
constexpr int kAheadBytes = 3840;
// 120 ms at 16 kHz mono, the longest packet Opus allows; fetchNewData grows the buffer when a
// higher rate or a second channel needs more.
constexpr int kDecodeSamples = 1920;

}  // namespace

AudioPlayerOggOpusFile::AudioPlayerOggOpusFile(QObject* parent)
    : QObject(parent), ring_(kRingBytes, 0), decodeBuffer_(kDecodeSamples, 0) {
    highPriority_ = false;
    silence_.reserve(kAheadBytes);
    output_.reserve(kAheadBytes);
}

AudioPlayerOggOpusFile::~AudioPlayerOggOpusFile() {
    finish(true, false);
}

void AudioPlayerOggOpusFile::DecoderDeleter::operator()(OpusDecoder* decoder) const {
    opus_decoder_destroy(decoder);
}

int AudioPlayerOggOpusFile::ringCount() const {
    return ring_.capacity() - ring_.freeSpace();
}

// start and seek call this with lock_ held, which keeps fetchNewData from putting samples
// meanwhile; ringLock_ keeps out a pull.
void AudioPlayerOggOpusFile::resetRing() {
    QMutexLocker locker(&ringLock_);
    ring_.reset();
    // An empty read ends the ring's first-read skip while it holds nothing, so the audio put
    // next is played from its first sample.
    char* first = nullptr;
    char* second = nullptr;
    int firstLength = 0;
    int secondLength = 0;
    ring_.get(0, &first, &firstLength, &second, &secondLength);
}

bool AudioPlayerOggOpusFile::start(std::unique_ptr<CoreApi::FileGeneratedInterface>&& file) {
    QMutexLocker locker(&lock_);
    // The new file is opened before the old one is touched, so a failed open leaves the current
    // playback running.
    auto ogg = std::make_shared<OggOpusFile>(
        std::shared_ptr<CoreApi::FileGeneratedInterface>(std::move(file)));
    if (ogg->open(CoreApi::FileOpenMode::Read) != 0) {
        return false;
    }
    // The file playing so far is replaced without a signal.
    playing_ = false;
    if (file_) {
        file_->close();
    }
    file_ = ogg;
    sampleRate_ = int(ogg->head().inputSampleRate);
    channelCount_ = ogg->head().channelCount;
    {
        QMutexLocker decoderLocker(&decoderLock_);
        decoder_.reset();
        int error = OPUS_OK;
        // Opus takes only 8, 12, 16, 24 or 48 kHz and one or two channels, so a header with other
        // values fails here. The previous file is already closed by then, and nothing plays after
        // the false return.
        std::unique_ptr<OpusDecoder, DecoderDeleter> decoder(
            opus_decoder_create(sampleRate_, channelCount_, &error));
        if (!decoder || error != OPUS_OK ||
            opus_decoder_ctl(decoder.get(), OPUS_SET_GAIN(ogg->head().outputGain)) != OPUS_OK) {
            file_->close();
            file_.reset();
            return false;
        }
        decoder_ = std::move(decoder);
    }
    pendingOffset_ = 0;
    pendingSamples_ = 0;
    resetRing();
    paused_ = false;
    endReached_ = false;
    endSucceeded_ = true;
    starved_ = false;
    // The product is formed in 64 bits because at 16 kHz an int would overflow after about 134 s.
    // A duration of 2500 ms gives 40000 samples.
    totalSamples_ = unsigned(qMin<qint64>(qint64(qMax(0, ogg->getDuration())) * sampleRate_ / 1000,
                                          std::numeric_limits<unsigned>::max()));
    playedSamples_ = 0;
    progress_ = 0;
    // Set last, once all the state a pull reads is in place. The ring is still empty, so the first
    // pull gets silence and queues the first fetch.
    playing_ = true;
    return true;
}

short* AudioPlayerOggOpusFile::needSamples(int count, bool* idle) {
    if (idle != nullptr) {
        *idle = false;
    }
    const int bytes = qMax(0, count) * sampleWidth_ / 8;
    silence_.fill('\0', bytes);
    // Only these cases report idle. A ring that holds too little also yields silence further down,
    // but leaves idle false.
    if (stopping_ || !playing_ || paused_) {
        if (idle != nullptr) {
            *idle = true;
        }
        return reinterpret_cast<short*>(silence_.data());
    }
    output_.fill('\0', bytes);
    bool taken = false;
    int left = 0;
    {
        QMutexLocker locker(&ringLock_);
        char* first = nullptr;
        char* second = nullptr;
        int firstLength = 0;
        int secondLength = 0;
        left = ring_.get(bytes, &first, &firstLength, &second, &secondLength);
        // A request that wraps past the ring's end comes in two pieces, for example 640 bytes as
        // 400 and 240. One that cannot be filled whole is answered with silence.
        if (firstLength + secondLength == bytes && bytes > 0) {
            std::memcpy(output_.data(), first, size_t(firstLength));
            if (secondLength > 0) {
                std::memcpy(output_.data() + firstLength, second, size_t(secondLength));
            }
            taken = true;
        }
    }
    lastRequest_ = bytes;
    starved_ = !taken;
    if (!taken) {
        // Refilling, or the stream has ended and its audio is all played.
        scheduleFetch();
        return reinterpret_cast<short*>(silence_.data());
    }
    playedSamples_ += unsigned(bytes / 2);
    const unsigned total = totalSamples_;
    const float progress = total == 0 ? 0.0f : qMin(1.0f, float(playedSamples_) / float(total));
    progress_ = progress;
    emit progressChanged(progress);
    if (left < kAheadBytes) {
        scheduleFetch();
    }
    return reinterpret_cast<short*>(output_.data());
}

// The exchange lets one fetch be queued at a time, however many pulls ask. A request made while a
// fetch is pending is dropped, and a later pull repeats it.
void AudioPlayerOggOpusFile::scheduleFetch() {
    if (!fetching_.exchange(true)) {
        QMetaObject::invokeMethod(this, "fetchNewData", Qt::QueuedConnection);
    }
}

void AudioPlayerOggOpusFile::fetchNewData() {
    bool ended = false;
    bool succeed = true;
    {
        QMutexLocker locker(&lock_);
        if (!file_ || !playing_) {
            fetching_ = false;
            return;
        }
        const auto endWith = [this](bool result) {
            endSucceeded_ = result;
            endReached_ = true;
        };
        const auto failWith = [this, &endWith](const char* reason) {
            qWarning("voice message %s: %s", reason, qUtf8Printable(file_->fileName()));
            endWith(false);
        };
        // Each turn either moves pending samples into the ring or decodes one packet, so the end
        // is noticed only after everything decoded earlier has been put.
        while (!endReached_ && ringCount() < kAheadBytes) {
            if (pendingSamples_ > 0) {
                const int fit = qMin(pendingSamples_ * 2, ring_.freeSpace()) / 2;
                if (fit == 0) {
                    break;
                }
                ring_.put(reinterpret_cast<char*>(decodeBuffer_.data() + pendingOffset_), fit * 2);
                pendingOffset_ += fit;
                pendingSamples_ -= fit;
                continue;
            }
            if (file_->atEnd()) {
                endWith(true);
                break;
            }
            QByteArray packet;
            if (!file_->readPacket(packet)) {
                failWith("ends before its end of stream");
                break;
            }
            if (packet.isEmpty()) {
                // The end-of-stream packet.
                endWith(true);
                break;
            }
            QMutexLocker decoderLocker(&decoderLock_);
            const auto* data = reinterpret_cast<const unsigned char*>(packet.constData());
            const int samples = opus_decoder_get_nb_samples(decoder_.get(), data, packet.size());
            if (samples <= 0) {
                failWith("holds a packet that does not decode");
                break;
            }
            // Opus counts samples per channel, while the buffer holds the channels interleaved:
            // 320 samples of stereo need 640 entries.
            const int needed = samples * channelCount_;
            if (decodeBuffer_.size() < needed) {
                decodeBuffer_.resize(needed);
            }
            const int decoded =
                opus_decode(decoder_.get(), data, packet.size(), decodeBuffer_.data(), samples, 0);
            if (decoded < 0) {
                failWith("holds a packet that does not decode");
                break;
            }
            pendingOffset_ = 0;
            pendingSamples_ = decoded * channelCount_;
        }
        // What is left after the end is played first; a pull that finds too little asks again.
        if (endReached_ && starved_ && ringCount() < lastRequest_ && pendingSamples_ == 0) {
            ended = true;
            succeed = endSucceeded_;
        }
        fetching_ = false;
    }
    // finish takes lock_, which is not recursive, so it has to wait until the block above has
    // released it.
    if (ended) {
        finish(succeed, false);
    }
}

bool AudioPlayerOggOpusFile::closeLocked() {
    if (!file_ || !file_->isOpen()) {
        return false;
    }
    playing_ = false;
    file_->close();
    file_.reset();
    paused_ = false;
    return true;
}

// While this waits for lock_, stopping_ makes pulls return silence. The signal is sent only if a
// file was really closed, so a repeated stop stays quiet, and after unlocking, so a directly
// connected slot may call back into the player.
void AudioPlayerOggOpusFile::finish(bool succeed, bool interrupted) {
    stopping_ = true;
    bool closed = false;
    {
        QMutexLocker locker(&lock_);
        closed = closeLocked();
    }
    stopping_ = false;
    fetching_ = false;
    if (closed) {
        emit finished(succeed, interrupted);
    }
}

void AudioPlayerOggOpusFile::stop(bool interrupted) {
    // The file is closed on the thread that also runs fetchNewData; from elsewhere the stop is
    // queued and has not happened yet when this returns.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, interrupted] { finish(true, interrupted); }, Qt::QueuedConnection);
        return;
    }
    finish(true, interrupted);
}

void AudioPlayerOggOpusFile::pause() {
    bool changed = false;
    {
        QMutexLocker locker(&lock_);
        if (playing_) {
            // The exchange yields the old value, so pausing twice signals once.
            changed = !paused_.exchange(true);
        }
    }
    if (changed) {
        emit paused(true);
    }
}

void AudioPlayerOggOpusFile::resume() {
    bool changed = false;
    {
        QMutexLocker locker(&lock_);
        if (playing_) {
            changed = paused_.exchange(false);
        }
    }
    if (changed) {
        emit paused(false);
    }
}

bool AudioPlayerOggOpusFile::isPaused() const {
    return paused_;
}

bool AudioPlayerOggOpusFile::seek(int ms) {
    QMutexLocker locker(&lock_);
    if (!file_ || !file_->isOpen()) {
        return false;
    }
    const bool sought = file_->seek(ms);
    if (sought) {
        // Samples decoded from the old position are thrown away and the end flags cleared, so a
        // message that had reached its end but is not closed yet plays on from the new place.
        pendingOffset_ = 0;
        pendingSamples_ = 0;
        endReached_ = false;
        endSucceeded_ = true;
        resetRing();
        playedSamples_ = unsigned(qint64(ms) * sampleRate_ / 1000);
    }
    return sought;
}

float AudioPlayerOggOpusFile::getProgress() const {
    return progress_;
}

// Changes only the reported value, not the position; the next pull that gets audio overwrites it.
void AudioPlayerOggOpusFile::updateProgress(float progress) {
    {
        QMutexLocker locker(&lock_);
        progress_ = progress;
    }
    emit progressChanged(progress);
}

QByteArray AudioPlayerOggOpusFile::getMeterResult() {
    QMutexLocker locker(&lock_);
    return file_ ? file_->getComment(QByteArrayLiteral("METER")) : QByteArray();
}

int AudioPlayerOggOpusFile::getDuration() {
    QMutexLocker locker(&lock_);
    return file_ ? file_->getDuration() : 0;
}

QString AudioPlayerOggOpusFile::getCurrentPlayingFile() {
    QMutexLocker locker(&lock_);
    return file_ ? file_->fileName() : QString();
}

unsigned int AudioPlayerOggOpusFile::playedSamples() const {
    return playedSamples_;
}

// The file is the only source of audio, so the packet and delay calls of the interface have
// nothing to act on.
void AudioPlayerOggOpusFile::addFrameToBuffer(const char*, int, unsigned short) {}
void AudioPlayerOggOpusFile::reset() {}
void AudioPlayerOggOpusFile::setMinDelay(bool) {}
int AudioPlayerOggOpusFile::getCurrentDelay() {
    return 0;
}
int AudioPlayerOggOpusFile::getDesiredDelay() {
    return 0;
}
int AudioPlayerOggOpusFile::getBitrate() {
    return 0;
}
int AudioPlayerOggOpusFile::getLostCount() {
    return 0;
}
void AudioPlayerOggOpusFile::setTmpMuteMode(bool) {}

// Only passes the news on: the file stays open until someone calls stop.
void AudioPlayerOggOpusFile::onDisplaced() {
    emit displaced();
}
