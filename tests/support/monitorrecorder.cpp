/*
 * Records PCM from a PulseAudio source on a background thread and lets the test's thread wait for
 * what was heard. start() opens the stream and launches run(), which reads fixed chunks, appends
 * them to samples_ under lock_ and wakes the waiters on grown_; waitFor() then tests its predicate
 * again. stopping_ asks the thread to end, and ended_ tells waiters that no more samples will
 * come.
 */
#include "monitorrecorder.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <QDeadlineTimer>
#include <QMutexLocker>
#include <algorithm>

#include "tonedetector.h"

MonitorRecorder::MonitorRecorder(const QString& server, const QString& source, int channels)
    : server_(server), source_(source), channels_(channels) {}

MonitorRecorder::~MonitorRecorder() {
    stop();
}

bool MonitorRecorder::start() {
    const pa_sample_spec spec{PA_SAMPLE_S16LE, 16000, uint8_t(channels_)};
    // Bytes in 20 ms: 320 frames of 2 bytes per channel at 16 kHz, the amount run() reads at once.
    // Two channels give 1280.
    const uint32_t fragment = uint32_t(640 * channels_);
    const pa_buffer_attr attr{uint32_t(-1), uint32_t(-1), uint32_t(-1), uint32_t(-1), fragment};
    int error = 0;
    stream_ = pa_simple_new(server_.toUtf8().constData(), "nuvaro-test-recorder", PA_STREAM_RECORD,
                            source_.toUtf8().constData(), "monitor", &spec, nullptr, &attr, &error);
    if (!stream_) {
        error_ = QString::fromUtf8(pa_strerror(error));
        return false;
    }
    thread_ = std::thread([this] { run(); });
    return true;
}

void MonitorRecorder::stop() {
    stopping_ = true;
    // The thread reads from stream_, so it must be gone before the stream is freed.
    if (thread_.joinable()) thread_.join();
    if (stream_) {
        pa_simple_free(stream_);
        stream_ = nullptr;
    }
}

void MonitorRecorder::run() {
    QVector<qint16> chunk(320 * channels_);
    while (!stopping_) {
        int error = 0;
        if (pa_simple_read(stream_, chunk.data(), size_t(chunk.size()) * sizeof(qint16), &error) <
            0) {
            break;
        }
        QMutexLocker locker(&lock_);
        // Copied in, never shared: += makes an empty samples_ share the chunk's buffer, and the
        // next read's detach then reads it outside the lock while clear() writes it.
        const int at = samples_.size();
        samples_.resize(at + chunk.size());
        std::copy(chunk.cbegin(), chunk.cend(), samples_.begin() + at);
        grown_.wakeAll();
    }
    QMutexLocker locker(&lock_);
    // Set under the lock and followed by a wake, so a waiter returns false now and not at its
    // deadline.
    ended_ = true;
    grown_.wakeAll();
}

QVector<qint16> MonitorRecorder::samples() const {
    QMutexLocker locker(&lock_);
    // A copy of its own: a shared one would be read here while the recording thread, seeing it
    // unshared again only through a relaxed count, appends in place.
    return QVector<qint16>(samples_.cbegin(), samples_.cend());
}

int MonitorRecorder::sampleCount() const {
    QMutexLocker locker(&lock_);
    return samples_.size();
}

void MonitorRecorder::clear() {
    QMutexLocker locker(&lock_);
    samples_.clear();
}

bool MonitorRecorder::waitFor(const std::function<bool(const QVector<qint16>&)>& predicate,
                              int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    QMutexLocker locker(&lock_);
    // The predicate runs with lock_ held, so it must not call back into the recorder. It is tested
    // before the deadline, so samples already there count even with a timeout of 0.
    while (!predicate(samples_)) {
        if (ended_ || deadline.hasExpired()) return false;
        grown_.wait(&lock_, deadline);
    }
    return true;
}

bool MonitorRecorder::waitForSamples(int count, int timeoutMs) {
    return waitFor([count](const QVector<qint16>& s) { return s.size() >= count; }, timeoutMs);
}

bool MonitorRecorder::waitForLeadingTone(double tone, const QList<double>& candidates,
                                         int timeoutMs) {
    return waitFor(
        [&](const QVector<qint16>& s) { return ToneDetector::leads(s, tone, candidates); },
        timeoutMs);
}
