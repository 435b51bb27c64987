/*
 * Wraps raw FFmpeg handles in shared pointers and opens stream decoders on top of them. A failed
 * allocation gives an empty pointer, so callers test the pointer itself and no deleter is ever set
 * up for null. Opening a decoder is a chain of steps that stops at the first failure and records
 * which step it was; the log text is later built from that record. The frame size bound is applied
 * both to the size a stream declares and, through codec options, to the frames met while decoding.
 */
#include "multimedia/ffmpeghandles.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include "multimedia/ffmpeglibrary.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace ffmpeg {

// The deleter works on its own copy of the pointer, because av_packet_free takes the address of a
// pointer and sets it to null. The other deleters that pass an address do the same.
Packet makePacket() {
    AVPacket* packet = ffmpeg::lib::av_packet_alloc();
    return packet ? Packet(packet, [](AVPacket* p) { ffmpeg::lib::av_packet_free(&p); }) : Packet();
}

Frame makeFrame() {
    AVFrame* frame = ffmpeg::lib::av_frame_alloc();
    return frame ? Frame(frame, [](AVFrame* f) { ffmpeg::lib::av_frame_free(&f); }) : Frame();
}

CodecContext makeCodecContext(const AVCodec* codec) {
    AVCodecContext* context = ffmpeg::lib::avcodec_alloc_context3(codec);
    return context ? CodecContext(context,
                                  [](AVCodecContext* c) { ffmpeg::lib::avcodec_free_context(&c); })
                   : CodecContext();
}

ResampleContext adoptResampleContext(SwrContext* context) {
    return context ? ResampleContext(context, [](SwrContext* c) { ffmpeg::lib::swr_free(&c); })
                   : ResampleContext();
}

ScaleContext adoptScaleContext(SwsContext* context) {
    return context ? ScaleContext(context, [](SwsContext* c) { ffmpeg::lib::sws_freeContext(c); })
                   : ScaleContext();
}

FormatContext adoptFormatContext(AVFormatContext* context) {
    return context ? FormatContext(
                         context, [](AVFormatContext* c) { ffmpeg::lib::avformat_close_input(&c); })
                   : FormatContext();
}

IoContext adoptIoContext(AVIOContext* context) {
    return context ? IoContext(context,
                               [](AVIOContext* c) {
                                   // The buffer goes first: avio_context_free releases only the
                                   // context, after which the field that points to the buffer can
                                   // no longer be read.
                                   ffmpeg::lib::av_freep(&c->buffer);
                                   ffmpeg::lib::avio_context_free(&c);
                               })
                   : IoContext();
}

// A newly allocated packet has null data and size 0, the form avcodec_send_packet takes as the end
// of the stream, so nothing more has to be set.
Packet makeDrainPacket() {
    return makePacket();
}

bool isDrainPacket(const AVPacket* packet) {
    return !packet->data && packet->size == 0;
}

bool frameSizeAllowed(int width, int height) {
    // Negative sides are refused. 8192 x 8192 gives 67108864 pixels and passes, while 8193 x 1
    // fails on its side alone. The product is widened before multiplying, so it cannot overflow
    // int.
    return width >= 0 && height >= 0 && width <= kMaxFrameSide && height <= kMaxFrameSide &&
           qint64(width) * height <= kMaxFramePixels;
}

AVDictionary** boundedStreamOptions(const AVFormatContext* context) {
    const unsigned count = context->nb_streams;
    // At least one slot is allocated, so that a null result means failed allocation and not a
    // context without streams. The slots must start as null, since av_dict_set creates a
    // dictionary only where it finds none.
    auto** options =
        static_cast<AVDictionary**>(ffmpeg::lib::av_calloc(qMax(1u, count), sizeof(AVDictionary*)));
    if (!options) return nullptr;
    const QByteArray pixels = QByteArray::number(kMaxFramePixels);
    for (unsigned i = 0; i < count; ++i)
        ffmpeg::lib::av_dict_set(&options[i], "max_pixels", pixels.constData(), 0);
    return options;
}

// The count must be the one the array was made with. avformat_find_stream_info can add streams, so
// nb_streams read again afterwards may be larger than the array.
void freeStreamOptions(AVDictionary** options, unsigned count) {
    if (!options) return;
    for (unsigned i = 0; i < count; ++i) ffmpeg::lib::av_dict_free(&options[i]);
    ffmpeg::lib::av_free(options);
}

// The codec and context are handed out only when every step succeeded. On an early return the
// local shared pointer frees a context that was already allocated.
OpenedDecoder openDecoder(const AVStream* stream, AVMediaType kind, bool threads) {
    OpenedDecoder opened;
    if (!stream) {
        opened.failure = OpenedDecoder::NoStream;
        return opened;
    }
    if (stream->codecpar->codec_type != kind) {
        opened.failure = OpenedDecoder::WrongKind;
        return opened;
    }
    const AVCodec* codec = ffmpeg::lib::avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) {
        opened.failure = OpenedDecoder::NoCodec;
        return opened;
    }
    CodecContext context = makeCodecContext(codec);
    if (!context) {
        opened.failure = OpenedDecoder::NoContext;
        return opened;
    }
    opened.error = ffmpeg::lib::avcodec_parameters_to_context(context.data(), stream->codecpar);
    if (opened.error < 0) {
        opened.failure = OpenedDecoder::Parameters;
        return opened;
    }
    context->pkt_timebase = stream->time_base;
    // The size is known only after the parameters were copied above. Audio passes as 0 x 0; so
    // does video whose size is not yet known, which max_pixels then bounds during decoding.
    if (!frameSizeAllowed(context->width, context->height)) {
        opened.failure = OpenedDecoder::TooLarge;
        return opened;
    }
    // Set before avcodec_open2, because a codec may already read dimensions from its extradata
    // while it opens.
    context->max_pixels = kMaxFramePixels;
    // Tests force the thread count, so that the few-core case runs on any machine.
    bool forced = false;
    // A forced count wins even when the caller asked for no threads. Text that is not a number,
    // zero and negative values are ignored.
    const int forcedThreads = qEnvironmentVariableIntValue("NUVARO_TEST_CODEC_THREADS", &forced);
    if (forced && forcedThreads > 0) {
        context->thread_count = forcedThreads;
    } else if (threads) {
        // Frames are always reference-counted in this FFmpeg: no option asks for it.
        ffmpeg::lib::av_opt_set(context.data(), "threads", "auto", 0);
    }
    if (ffmpeg::lib::avcodec_open2(context.data(), codec, nullptr) < 0) {
        opened.failure = OpenedDecoder::NotOpened;
        return opened;
    }
    opened.codec = codec;
    opened.context = context;
    return opened;
}

QString errorText(int error) {
    // Zeroed so that the text is empty when the library cannot be opened and av_strerror writes
    // nothing.
    char text[64] = {};
    ffmpeg::lib::av_strerror(error, text, sizeof(text));
    return QString::fromUtf8(text).trimmed();
}

QString openFailureText(const OpenedDecoder& opened, const QString& kind) {
    switch (opened.failure) {
        case OpenedDecoder::NoStream:
            return kind + QStringLiteral(" stream is not set.");
        case OpenedDecoder::WrongKind:
            return QStringLiteral("Stream is not valid format.");
        case OpenedDecoder::NoCodec:
            return kind + QStringLiteral(" codec not found.");
        case OpenedDecoder::NoContext:
            return kind + QStringLiteral(" codec context allocation failed.");
        case OpenedDecoder::TooLarge:
            return kind + QStringLiteral(" frames are larger than allowed.");
        case OpenedDecoder::Parameters:
            return kind + QStringLiteral(" codec context set parameters failed: ") +
                   errorText(opened.error);
        // Covers NotOpened, but None would land here too, so ask for the text only after a failed
        // open.
        default:
            return kind + QStringLiteral(" codec context not opened!");
    }
}

}  // namespace ffmpeg
