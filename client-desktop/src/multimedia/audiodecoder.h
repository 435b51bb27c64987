#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QMutex>

#include "multimedia/ffmpeghandles.h"
#include "multimedia/multimediathreadworker.h"

// Turns the packets of one audio stream into blocks of interleaved 32-bit float samples.
// Runs on "AudioDecoderThread"; the queue operations may be called from any thread.
class AudioDecoder : public MultimediaThreadWorker {
    Q_OBJECT
public:
    struct Frame {
        int sampleRate = 0;
        int channelCount = 0;
        int sampleSize = 32;
        qint64 start = 0;
        qint64 end = 0;
        int sampleType = 0;
        QByteArray data;
        qint64 writeOffset = 0;
    };

    explicit AudioDecoder(QObject* parent = nullptr);
    ~AudioDecoder() override;

    void addPacket(const ffmpeg::Packet& packet);
    int inQueueCount() const;
    QList<Frame> getReadyFrames();
    // Empties both lists; the codec forgets what it held, on its next pass.
    void clearPending();
    void reset();

signals:
    void ready();
    void process();
    void inQueueEmpty();
    void needMoreData();

private slots:
    void onInit(AVStream* stream);
    void onProcess();

private:
    bool skipsCorruptPacket(const ffmpeg::Packet& packet, int result, bool* askForMore);
    ffmpeg::Packet getNextPacket() const;
    // `empty` tells whether no packet is left, seen in the same locked step.
    bool removeInPacket(const ffmpeg::Packet& packet, bool* empty = nullptr);
    void addOutFrame(const Frame& frame);
    void addDecodedFrame(const ffmpeg::Packet& packet, const Frame& frame);
    void initSwrContext(AVFrame* frame);
    QByteArray resampleFrame(AVFrame* frame);

    qint64 lastEndTime_ = 0;
    const AVCodec* codec_ = nullptr;
    ffmpeg::ResampleContext resampler_;
    // What the resampler was made for.
    AVChannelLayout resamplerLayout_{};
    int resamplerFormat_ = -1;
    int resamplerRate_ = 0;
    // Guards the codec context: a reset or seek reaches it from another thread.
    mutable QMutex codecLock_;
    ffmpeg::CodecContext codecContext_;
    bool flushCodec_ = false;
    // The packet the codec has taken; a packet it refused is sent again after a receive.
    ffmpeg::Packet sentPacket_;
    mutable QMutex lock_;
    QList<ffmpeg::Packet> inPackets_;
    QList<Frame> outFrames_;
};

Q_DECLARE_METATYPE(AudioDecoder::Frame)
