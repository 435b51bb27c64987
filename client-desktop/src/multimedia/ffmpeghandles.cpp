#include "multimedia/ffmpeghandles.h"

#include <QString>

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

QString errorText(int error) {
    char text[64] = {};
    av_strerror(error, text, sizeof(text));
    return QString::fromUtf8(text).trimmed();
}

} // namespace ffmpeg
