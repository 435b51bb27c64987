#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QVector>
#include <memory>

#include "core/rtaudio/audioinputprocessorinterface.h"
#include "core/rtaudio/ringbuffer.h"

struct OpusEncoder;
class OggOpusFile;

namespace CoreApi {
class FileGeneratedInterface;
}

// Records a voice message: 20 ms frames of the microphone become Opus packets of an Ogg Opus
// file, and the stop writes the file's level meter, duration and loudness gain. The capture
// thread only measures and encodes; the packets are written on the recorder's own thread, so
// the capture thread never waits for the container.
class AudioInputOpusRecorder : public QObject, public AudioInputProcessorInterface {
    Q_OBJECT
public:
    explicit AudioInputOpusRecorder(QObject* parent = nullptr);
    ~AudioInputOpusRecorder() override;

    void processFrame(float* samples, int count) override;
    void processFrame(short* samples, int count) override;
    void reset() override;
    int getEncodingBitrate() override;
    void setDebugPacketsSendDropLevel(int percent) override;
    void onDisplaced() override;

    // The file must not be open yet.
    bool start(std::unique_ptr<CoreApi::FileGeneratedInterface>&& file);
    // On the recorder's thread; emits finished before it returns when a file was recording.
    void stop(bool forCancel);
    // The 20 ms frames of the running or last recording.
    int recordedFrames();

    // Gain in dB that brings the loudest frame to -12 dB of full scale, at most 20 dB either way.
    static float calculateDecoderGain(const QVector<float>& levels);
    // The 60 level bytes of the frame levels.
    static QByteArray calculateResultEnergyLevels(const QVector<float>& levels, float scale);

signals:
    void finished(bool succeed, bool forCancel);
    // Another processor took the device's input: no more frames reach this recorder.
    void displaced();

protected:
    // One 320-sample frame into at most `maxBytes`; the size, or a negative Opus error.
    virtual int encodeFrame(const short* frame, unsigned char* out, int maxBytes);

private:
    struct EncoderDeleter {
        void operator()(OpusEncoder* encoder) const;
    };

    void recordFrame(const short* frame);
    // Writes the packets the capture thread queued. On the recorder's thread.
    void writeQueued();

    // Guards the recording state; the capture thread holds it only to measure and encode.
    QMutex lock_;
    QMutex encoderLock_;
    // Guards the file; the capture thread never takes it.
    QMutex fileLock_;
    CoreApi::RingBuffer staging_;
    QVector<float> frameLevels_;
    std::unique_ptr<OpusEncoder, EncoderDeleter> encoder_;
    QVector<short> silentFrame_;
    QByteArray packetBuffer_;
    QList<QByteArray> queued_;
    bool writeScheduled_ = false;
    bool recording_ = false;
    bool failed_ = false;
    // Counts the starts: a stop queued for one recording leaves the next alone.
    quint64 recordingNumber_ = 0;
    int lastBitrate_ = 0;
    QString fileName_;
    std::shared_ptr<OggOpusFile> file_;
};
