#include "multimedia/ffmpeghandles.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

extern "C" {
#include <libavutil/opt.h>
}

namespace ffmpeg {

Packet makePacket() {
    AVPacket* packet = av_packet_alloc();
    return packet ? Packet(packet, [](AVPacket* p) { av_packet_free(&p); }) : Packet();
}

Frame makeFrame() {
    AVFrame* frame = av_frame_alloc();
    return frame ? Frame(frame, [](AVFrame* f) { av_frame_free(&f); }) : Frame();
}

CodecContext makeCodecContext(const AVCodec* codec) {
    AVCodecContext* context = avcodec_alloc_context3(codec);
    return context ? CodecContext(context, [](AVCodecContext* c) { avcodec_free_context(&c); })
                   : CodecContext();
}

ResampleContext adoptResampleContext(SwrContext* context) {
    return context ? ResampleContext(context, [](SwrContext* c) { swr_free(&c); })
                   : ResampleContext();
}

ScaleContext adoptScaleContext(SwsContext* context) {
    return context ? ScaleContext(context, [](SwsContext* c) { sws_freeContext(c); })
                   : ScaleContext();
}

FormatContext adoptFormatContext(AVFormatContext* context) {
    return context ? FormatContext(context, [](AVFormatContext* c) { avformat_close_input(&c); })
                   : FormatContext();
}

IoContext adoptIoContext(AVIOContext* context) {
    return context ? IoContext(context,
                               [](AVIOContext* c) {
                                   av_freep(&c->buffer);
                                   avio_context_free(&c);
                               })
                   : IoContext();
}

Packet makeDrainPacket() {
    return makePacket();
}

bool isDrainPacket(const AVPacket* packet) {
    return !packet->data && packet->size == 0;
}

bool frameSizeAllowed(int width, int height) {
    return width >= 0 && height >= 0 && width <= kMaxFrameSide && height <= kMaxFrameSide &&
           qint64(width) * height <= kMaxFramePixels;
}

AVDictionary** boundedStreamOptions(const AVFormatContext* context) {
    const unsigned count = context->nb_streams;
    auto** options = static_cast<AVDictionary**>(av_calloc(qMax(1u, count), sizeof(AVDictionary*)));
    if (!options) return nullptr;
    const QByteArray pixels = QByteArray::number(kMaxFramePixels);
    for (unsigned i = 0; i < count; ++i)
        av_dict_set(&options[i], "max_pixels", pixels.constData(), 0);
    return options;
}

void freeStreamOptions(AVDictionary** options, unsigned count) {
    if (!options) return;
    for (unsigned i = 0; i < count; ++i) av_dict_free(&options[i]);
    av_free(options);
}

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
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) {
        opened.failure = OpenedDecoder::NoCodec;
        return opened;
    }
    CodecContext context = makeCodecContext(codec);
    if (!context) {
        opened.failure = OpenedDecoder::NoContext;
        return opened;
    }
    opened.error = avcodec_parameters_to_context(context.data(), stream->codecpar);
    if (opened.error < 0) {
        opened.failure = OpenedDecoder::Parameters;
        return opened;
    }
    context->pkt_timebase = stream->time_base;
    if (!frameSizeAllowed(context->width, context->height)) {
        opened.failure = OpenedDecoder::TooLarge;
        return opened;
    }
    context->max_pixels = kMaxFramePixels;
    // Tests force the thread count, so that the few-core case runs on any machine.
    bool forced = false;
    const int forcedThreads = qEnvironmentVariableIntValue("NUVARO_TEST_CODEC_THREADS", &forced);
    if (forced && forcedThreads > 0) {
        context->thread_count = forcedThreads;
    } else if (threads) {
        // Frames are always reference-counted in this FFmpeg: no option asks for it.
        av_opt_set(context.data(), "threads", "auto", 0);
    }
    if (avcodec_open2(context.data(), codec, nullptr) < 0) {
        opened.failure = OpenedDecoder::NotOpened;
        return opened;
    }
    opened.codec = codec;
    opened.context = context;
    return opened;
}

QString errorText(int error) {
    char text[64] = {};
    av_strerror(error, text, sizeof(text));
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
        default:
            return kind + QStringLiteral(" codec context not opened!");
    }
}

}  // namespace ffmpeg
