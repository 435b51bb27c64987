#pragma once

#include <QByteArray>
#include <QMutex>
#include <QThread>
#include <QVector>

#include "core/rtaudio/audioiobase.h"

class QTimer;

// An audio device without sound: while active, a timer on a thread of its own feeds the installed
// processor 320-sample frames from a PCM buffer (16 kHz mono, 16-bit) and pulls 320 samples from
// the installed player into a buffer, every 20 ms. For tests of processors and players that
// need the same frames on every run.
class SeamAudioDevice : public CoreApi::AudioInputOutputBase {
public:
    explicit SeamAudioDevice(QByteArray pcm = QByteArray(), bool loop = false);
    ~SeamAudioDevice() override;

    // The input from now on; a buffer that ends leaves the processor without frames, unless
    // looped. A missing file gives false.
    void setInput(QByteArray pcm, bool loop = false);
    bool setInputFile(const QString& path, bool loop = false);

    void setActive(bool active, bool fromCall) override;

    // Frames handed to a processor, samples pulled from players, since construction.
    int framesFed() const;
    bool inputFinished() const;
    QVector<qint16> played() const;
    void clearPlayed();
    // Calls since construction of setActive with true, with false.
    int activations() const;
    int deactivations() const;

private:
    void tick();

    QThread thread_;
    QTimer* timer_;
    mutable QMutex dataLock_;
    QByteArray input_;
    bool loop_ = false;
    int position_ = 0;
    int framesFed_ = 0;
    int activations_ = 0;
    int deactivations_ = 0;
    QVector<qint16> played_;
};
