#pragma once

#include <QList>
#include <QMutex>

#include "multimedia/ffmpeghandles.h"
#include "multimedia/multimediathreadworker.h"

// Turns the packets of one video stream into decoded frames, one frame at most per pass.
// Runs on "VideoDecoderThread"; the queue operations may be called from any thread.
class VideoDecoder : public MultimediaThreadWorker {
    Q_OBJECT
public:
    explicit VideoDecoder(QObject* parent = nullptr);
    ~VideoDecoder() override;

    void addPacket(const ffmpeg::Packet& packet);
    int inQueueCount() const;
    QList<ffmpeg::Frame> getReadyFrames();
    // Empties both lists and, with a stream, renews the codec (a seek).
    void clearPending();
    void reset();

signals:
    void ready();
    void process();
    void needMoreData();
    void inQueueEmpty();

private slots:
    void onInit(AVStream* stream);
    void onProcess();

private:
    void initCodec();
    void freeCodec();
    ffmpeg::Packet getNextPacket() const;
    // `empty` tells whether no packet is left, seen in the same locked step.
    bool removeInPacket(const ffmpeg::Packet& packet, bool* empty = nullptr);
    // Goes past a packet the codec refused as damaged: the media goes on after it.
    void skipCorruptPacket(const ffmpeg::Packet& packet, bool drain, int result);
    void addOutFrame(const ffmpeg::Frame& frame);
    bool addDecodedFrame(const ffmpeg::Packet& packet, const ffmpeg::Frame& frame, bool consume);

    // Guards the codec: a seek renews it from the decoder's thread during a pass.
    QMutex codecLock_;
    const AVCodec* codec_ = nullptr;
    ffmpeg::CodecContext codecContext_;
    // The packet the codec has taken; a packet it refused is sent again after a receive.
    ffmpeg::Packet sentPacket_;
    // A packet marked corrupt went to the codec and its frame has not been answered for yet.
    bool corruptSent_ = false;
    mutable QMutex queueLock_;
    QList<ffmpeg::Packet> inPackets_;
    QList<ffmpeg::Frame> outFrames_;
};
