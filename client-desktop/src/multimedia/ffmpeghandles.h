#pragma once

#include <QSharedPointer>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

// The one place that frees FFmpeg handles: each kind is held by a shared pointer whose deleter
// is its library's own release function.
namespace ffmpeg {

using Packet = QSharedPointer<AVPacket>;
using Frame = QSharedPointer<AVFrame>;
using CodecContext = QSharedPointer<AVCodecContext>;
using ResampleContext = QSharedPointer<SwrContext>;
using ScaleContext = QSharedPointer<SwsContext>;
using FormatContext = QSharedPointer<AVFormatContext>;
using IoContext = QSharedPointer<AVIOContext>;

Packet makePacket();
Frame makeFrame();
CodecContext makeCodecContext(const AVCodec* codec);
// Take ownership of handles made by a library call.
ResampleContext adoptResampleContext(SwrContext* context);
ScaleContext adoptScaleContext(SwsContext* context);
// For a context that avformat_open_input opened: closed with avformat_close_input, so the
// demuxer's own state goes with it.
FormatContext adoptFormatContext(AVFormatContext* context);
// Frees the context's current buffer (libavformat may have replaced the one it was given).
IoContext adoptIoContext(AVIOContext* context);

// The empty packet queued at the end of the media: it makes a codec give up the frames it
// still holds. Demuxed packets are never empty (the decoder drops those).
Packet makeDrainPacket();
bool isDrainPacket(const AVPacket* packet);

// The text of an FFmpeg error code.
QString errorText(int error);

} // namespace ffmpeg
