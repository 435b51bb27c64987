#pragma once

#include <QList>
#include <QMutex>
#include <QString>
#include <QVector>
#include <QWaitCondition>
#include <atomic>
#include <functional>
#include <thread>

struct pa_simple;

// Records a PulseAudio source (a sink's monitor, say) of a given server at 16 kHz, on a thread of
// its own, independently of the client's audio code.
class MonitorRecorder {
public:
    MonitorRecorder(const QString& server, const QString& source, int channels = 1);
    ~MonitorRecorder();
    MonitorRecorder(const MonitorRecorder&) = delete;
    MonitorRecorder& operator=(const MonitorRecorder&) = delete;

    bool start();
    void stop();
    QString errorString() const { return error_; }

    // Interleaved samples recorded so far.
    QVector<qint16> samples() const;
    int sampleCount() const;
    void clear();
    // Waits until the predicate holds for the samples recorded so far (checked after each
    // chunk); false on timeout or when recording ended.
    bool waitFor(const std::function<bool(const QVector<qint16>&)>& predicate, int timeoutMs);
    // Waits until at least `count` samples have been recorded.
    bool waitForSamples(int count, int timeoutMs);
    // Waits until the tone leads every other candidate over the newest full second.
    bool waitForLeadingTone(double tone, const QList<double>& candidates, int timeoutMs);

private:
    void run();

    QString server_;
    QString source_;
    int channels_;
    QString error_;
    pa_simple* stream_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    bool ended_ = false;
    mutable QMutex lock_;
    QWaitCondition grown_;
    QVector<qint16> samples_;
};
