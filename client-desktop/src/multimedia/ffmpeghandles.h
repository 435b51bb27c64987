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

// The largest frame a video decoder allocates: a stream declaring more is refused before its
// first frame, and a codec meeting a larger one fails it (its own max_pixels).
constexpr int kMaxFrameSide = 8192;
constexpr qint64 kMaxFramePixels = qint64(kMaxFrameSide) * kMaxFrameSide;
// Whether a frame of width x height stays within both bounds; 0 x 0 (not yet known) does.
bool frameSizeAllowed(int width, int height);
// The options that give every decoder opened for the streams the frame bound: one dictionary
// per stream, as avformat_find_stream_info takes them; freed by freeStreamOptions.
AVDictionary** boundedStreamOptions(const AVFormatContext* context);
void freeStreamOptions(AVDictionary** options, unsigned count);

// A decoder opened for a stream, or the step at which opening failed.
struct OpenedDecoder {
    enum Failure { None, NoStream, WrongKind, NoCodec, NoContext, Parameters, NotOpened, TooLarge };
    Failure failure = None;
    int error = 0;  // the FFmpeg code of a Parameters failure
    const AVCodec* codec = nullptr;
    CodecContext context;
};
// With threads, FFmpeg chooses how many the codec decodes with.
OpenedDecoder openDecoder(const AVStream* stream, AVMediaType kind, bool threads);

// The text of an FFmpeg error code.
QString errorText(int error);

// The log text of a failed open; `kind` is "Audio" or "Video".
QString openFailureText(const OpenedDecoder& opened, const QString& kind);

}  // namespace ffmpeg
