/*
 * Drives an audio processor and player from a 20 ms timer instead of sound hardware. Each tick()
 * runs on thread_, cuts the next frame from input_ for the processor, then appends what the player
 * supplies to played_. dataLock_ guards the buffers, position and counters shared with the test's
 * thread, while the base's inputLock_ and playerLock_ cover just the copying of the two pointers.
 * setActive() starts and stops the timer on its own thread.
 */
#include "seamaudiodevice.h"

#include <QFile>
#include <QMutexLocker>
#include <QTimer>
#include <cstring>

#include "core/rtaudio/audioinputprocessorinterface.h"
#include "core/rtaudio/audioplayerinterface.h"

namespace {
constexpr int kFrameSamples = 320;
// 320 samples of 2 bytes; at 16 kHz that is 20 ms, matching the timer interval.
constexpr int kFrameBytes = 640;
}  // namespace

SeamAudioDevice::SeamAudioDevice(QByteArray pcm, bool loop)
    : timer_(new QTimer), input_(std::move(pcm)), loop_(loop) {
    thread_.setObjectName(QStringLiteral("seam audio"));
    timer_->setInterval(20);
    timer_->setTimerType(Qt::PreciseTimer);
    // The timer has no parent because an object with one cannot be moved to another thread;
    // deleteLater on finished() frees it instead.
    timer_->moveToThread(&thread_);
    QObject::connect(
        timer_, &QTimer::timeout, timer_, [this] { tick(); }, Qt::DirectConnection);
    QObject::connect(&thread_, &QThread::finished, timer_, &QObject::deleteLater);
    thread_.start();
}

SeamAudioDevice::~SeamAudioDevice() {
    // Must come before quit(): stopping the timer blocks on thread_'s event loop, which has to be
    // running still.
    setActive(false, false);
    thread_.quit();
    thread_.wait();
}

void SeamAudioDevice::setInput(QByteArray pcm, bool loop) {
    QMutexLocker locker(&dataLock_);
    input_ = std::move(pcm);
    loop_ = loop;
    position_ = 0;
}

bool SeamAudioDevice::setInputFile(const QString& path, bool loop) {
    QFile file(path);
    // An unreadable file leaves the current input and position as they were.
    if (!file.open(QIODevice::ReadOnly)) return false;
    setInput(file.readAll(), loop);
    return true;
}

void SeamAudioDevice::setActive(bool active, bool fromCall) {
    // Repeating the current state ends here, so it is not counted.
    if (active == getActive()) return;
    AudioInputOutputBase::setActive(active, fromCall);
    {
        // Released before the blocking call below: a running tick() needs dataLock_, and holding
        // it would deadlock both threads.
        QMutexLocker locker(&dataLock_);
        ++(active ? activations_ : deactivations_);
    }
    // Once this returns false, no tick runs any more; from a tick itself it stops at once.
    const auto connection =
        QThread::currentThread() == &thread_ ? Qt::DirectConnection : Qt::BlockingQueuedConnection;
    QMetaObject::invokeMethod(
        timer_, [this, active] { active ? timer_->start() : timer_->stop(); }, connection);
}

void SeamAudioDevice::tick() {
    std::shared_ptr<AudioInputProcessorInterface> processor;
    {
        QMutexLocker locker(&inputLock_);
        // The copy keeps the processor alive through the tick and lets it be called with no lock
        // held.
        processor = inputProcessor_;
    }
    short frame[kFrameSamples];
    bool haveFrame = false;
    if (processor) {
        QMutexLocker locker(&dataLock_);
        // Wrapping happens only between frames. A looped 1000-byte buffer gives 640 bytes, then
        // 360 plus 280 of silence, then starts over; an empty one gives no frame.
        if (loop_ && position_ >= input_.size()) position_ = 0;
        if (position_ < input_.size()) {
            const int bytes = qMin(kFrameBytes, input_.size() - position_);
            std::memset(frame, 0, sizeof(frame));
            std::memcpy(frame, input_.constData() + position_, size_t(bytes));
            position_ += bytes;
            // Counted before processFrame() runs, so a test seeing the new count may still be
            // ahead of the processor.
            ++framesFed_;
            haveFrame = true;
        }
    }
    if (haveFrame) {
        if (isProcessingEnabled()) {
            // Preprocessed in place as two halves of 160 samples, 10 ms each.
            preprocess(frame, frame);
            preprocess(frame + kFrameSamples / 2, frame + kFrameSamples / 2);
        }
        processor->processFrame(frame, kFrameSamples);
    }

    std::shared_ptr<AudioPlayerInterface> player;
    {
        QMutexLocker locker(&playerLock_);
        player = player_;
    }
    if (player) {
        bool status = false;
        const short* samples = player->needSamples(kFrameSamples, &status);
        QMutexLocker locker(&dataLock_);
        if (samples) {
            for (int i = 0; i < kFrameSamples; ++i) played_.append(samples[i]);
        } else {
            // A player with nothing to give adds 320 zeros, so played_ keeps pace with the ticks.
            played_.resize(played_.size() + kFrameSamples);
        }
    }
}

int SeamAudioDevice::framesFed() const {
    QMutexLocker locker(&dataLock_);
    return framesFed_;
}

bool SeamAudioDevice::inputFinished() const {
    QMutexLocker locker(&dataLock_);
    // An empty unlooped input counts as finished from the start.
    return !loop_ && position_ >= input_.size();
}

QVector<qint16> SeamAudioDevice::played() const {
    QMutexLocker locker(&dataLock_);
    // A copy of its own: a shared one would be read here while the recording thread, seeing it
    // unshared again only through a relaxed count, appends in place.
    return QVector<qint16>(played_.cbegin(), played_.cend());
}

void SeamAudioDevice::clearPlayed() {
    QMutexLocker locker(&dataLock_);
    played_.clear();
}

int SeamAudioDevice::activations() const {
    QMutexLocker locker(&dataLock_);
    return activations_;
}

int SeamAudioDevice::deactivations() const {
    QMutexLocker locker(&dataLock_);
    return deactivations_;
}
