#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <cstddef>
#include <vector>

#include "core/rtaudio/audioiobase.h"
#include "core/rtaudio/ringbuffer.h"

struct pa_stream;

// The audio device on a PulseAudio server: activating it opens one playback stream, which pulls
// 20 ms frames from the installed player, and one capture stream, cut into 20 ms frames for the
// installed processor. Stream callbacks run on the PulseAudio main-loop thread; setActive, open
// and close run on the caller's thread.
class AudioInputOutputPulse : public CoreApi::AudioInputOutputBase {
public:
    // A fixed type, so that any int a caller passes is a value of it (containsDeviceName refuses).
    enum Direction : int { Playback = 0, Capture = 1 };

    // "Default" (in any case) or a name the server does not know stands for the server's
    // default device, which PULSE_SINK and PULSE_SOURCE can choose.
    AudioInputOutputPulse(const QString& playbackDevice, const QString& captureDevice);
    ~AudioInputOutputPulse() override;

    void setActive(bool active, bool fromCall) override;

    bool open();
    void close();
    void reset();

    // (name, description) pairs of the server's sinks or sources.
    QList<QPair<QString, QString>> getDeviceNames(Direction direction);
    bool containsDeviceName(const QString& name, Direction direction);

    static void streamStateChanged(pa_stream* stream, void* self);
    static void streamUnderflowCallback(pa_stream* stream, void* self);
    static void outputStreamWriteCallback(pa_stream* stream, size_t bytes, void* self);
    static void inputStreamReadCallback(pa_stream* stream, size_t bytes, void* self);

private:
    void write(pa_stream* stream, size_t bytes);
    void read(pa_stream* stream, size_t bytes);
    void handleRead();
    QString chooseDevice(const QString& configured, Direction direction);
    bool failOpen(bool locked, void* properties);

    QString playbackDevice_;
    pa_stream* playback_ = nullptr;
    QString captureDevice_;
    pa_stream* capture_ = nullptr;
    CoreApi::RingBuffer captureRing_;
    CoreApi::RingBuffer processedRing_;
    // Channels of the open playback stream.
    int playbackChannels_ = 1;
    // Main-loop thread only: a frame joined from the rings, and one spread over the channels.
    short frame_[320];
    short half_[160];
    short processedHalf_[160];
    std::vector<short> interleaved_;
};
