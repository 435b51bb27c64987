// The media decoder against a plain libavcodec loop on the same bytes, side by side in one run:
//   decoder: MultimediaDecoder with its workers on their threads, decoding the 10-second 720p
//            H.264 and AAC file to QVideoFrames (a YUV420P surface, so no scaling) and float
//            audio blocks, the next packet requested as soon as frames arrive (no clock);
//   plain:   the same bytes read from memory by libavformat and both streams decoded with
//            avcodec_send_packet/avcodec_receive_frame on one thread, video with FFmpeg's own
//            thread count as in the decoder, audio on the calling thread as in the decoder; each
//            frame is given the form the decoder hands on (video packed into a YUV420P
//            QVideoFrame, audio interleaved to float), so both sides do the same output work;
//   bare:    the plain loop dropping the decoded frames as they come, for reference.
//
//   bench_mediadecode [rounds (5)]
//
// The sides run `rounds` times in turn; the median time of each counts. The ratio is the
// decoder's time over the plain loop's (lower is better); the goal is at most 1.5x.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QThread>
#include <QVideoFrame>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "multimedia/multimediadecoder.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace {

struct Memory {
    const QByteArray* bytes;
    qint64 position = 0;
};

int readMemory(void* opaque, uint8_t* buffer, int size) {
    auto* memory = static_cast<Memory*>(opaque);
    const qint64 left = memory->bytes->size() - memory->position;
    if (left <= 0) {
        return AVERROR_EOF;
    }
    const int count = int(qMin<qint64>(left, size));
    memcpy(buffer, memory->bytes->constData() + memory->position, count);
    memory->position += count;
    return count;
}

int64_t seekMemory(void* opaque, int64_t offset, int whence) {
    auto* memory = static_cast<Memory*>(opaque);
    if (whence == AVSEEK_SIZE) {
        return memory->bytes->size();
    }
    const qint64 base = whence == SEEK_CUR   ? memory->position
                        : whence == SEEK_END ? memory->bytes->size()
                                             : 0;
    memory->position = base + offset;
    return memory->position;
}

// What the decoder's adapter makes of a video frame: one tightly packed copy in a QVideoFrame.
QVideoFrame packVideo(const AVFrame* frame) {
    const auto format = static_cast<AVPixelFormat>(frame->format);
    const int size = av_image_get_buffer_size(format, frame->width, frame->height, 1);
    QVideoFrame videoFrame(size, QSize(frame->width, frame->height), frame->width,
                           QVideoFrame::Format_YUV420P);
    if (videoFrame.map(QAbstractVideoBuffer::WriteOnly)) {
        av_image_copy_to_buffer(videoFrame.bits(), size, frame->data, frame->linesize, format,
                                frame->width, frame->height, 1);
        videoFrame.unmap();
    }
    return videoFrame;
}

// What the audio decoder makes of an audio frame: its samples interleaved as 32-bit floats.
QByteArray interleaveAudio(AVFrame* frame, SwrContext** resampler) {
    if (!*resampler) {
        swr_alloc_set_opts2(resampler, &frame->ch_layout, AV_SAMPLE_FMT_FLT, frame->sample_rate,
                            &frame->ch_layout, static_cast<AVSampleFormat>(frame->format),
                            frame->sample_rate, 0, nullptr);
        swr_init(*resampler);
    }
    QByteArray data(frame->nb_samples * frame->ch_layout.nb_channels * 4, '\0');
    auto* output = reinterpret_cast<uint8_t*>(data.data());
    swr_convert(*resampler, &output, frame->nb_samples,
                const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
    return data;
}

// Returns the number of video frames decoded. With `present` each frame gets the decoder's
// output form; without, frames are dropped as they come.
int plainLoop(const QByteArray& bytes, bool present) {
    Memory memory{&bytes};
    auto* ioBuffer = static_cast<unsigned char*>(av_malloc(65536));
    AVIOContext* io =
        avio_alloc_context(ioBuffer, 65536, 0, &memory, readMemory, nullptr, seekMemory);
    AVFormatContext* format = avformat_alloc_context();
    format->pb = io;
    avformat_open_input(&format, nullptr, nullptr, nullptr);
    avformat_find_stream_info(format, nullptr);
    AVCodecContext* contexts[2] = {};
    int indexes[2] = {av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0),
                      av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0)};
    for (int i = 0; i < 2; ++i) {
        const AVCodecParameters* parameters = format->streams[indexes[i]]->codecpar;
        const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
        contexts[i] = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(contexts[i], parameters);
        // As the decoder: FFmpeg chooses the video codec's threads; audio decodes on one.
        if (i == 0) {
            av_opt_set(contexts[i], "threads", "auto", 0);
        }
        avcodec_open2(contexts[i], codec, nullptr);
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwrContext* resampler = nullptr;
    int videoFrames = 0;
    const auto drain = [&](int i) {
        while (avcodec_receive_frame(contexts[i], frame) == 0) {
            videoFrames += i == 0;
            if (present && i == 0) {
                packVideo(frame);
            } else if (present) {
                interleaveAudio(frame, &resampler);
            }
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        for (int i = 0; i < 2; ++i) {
            if (packet->stream_index == indexes[i]) {
                avcodec_send_packet(contexts[i], packet);
                drain(i);
            }
        }
        av_packet_unref(packet);
    }
    for (int i = 0; i < 2; ++i) {
        avcodec_send_packet(contexts[i], nullptr);
        drain(i);
        avcodec_free_context(&contexts[i]);
    }
    swr_free(&resampler);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avformat_close_input(&format);
    av_freep(&io->buffer);
    avio_context_free(&io);
    return videoFrames;
}

int decoderPipeline(const QByteArray& bytes) {
    QThread thread;
    thread.setObjectName(QStringLiteral("MultimediaDecoderThread"));
    int videoFrames = 0;
    {
        MultimediaDecoder decoder;
        decoder.moveToThread(&thread);
        thread.start();
        decoder.setMaximumFrameSize(QSize(1280, 1024));
        decoder.setAcceptableFormats({QVideoFrame::Format_YUV420P});
        QEventLoop loop;
        QObject::connect(&decoder, &MultimediaDecoder::audioFramesReady, &loop, [&] {
            decoder.audioDecoder().getReadyFrames();
            emit decoder.requestNextFrame();
        });
        QObject::connect(&decoder, &MultimediaDecoder::videoFramesReady, &loop, [&] {
            videoFrames += decoder.videoAdapter().getReadyFrames().size();
            emit decoder.requestNextFrame();
            if (videoFrames >= 250) {
                loop.quit();
            }
        });
        QObject::connect(&decoder, &MultimediaDecoder::stateChanged, &loop, [&] {
            if (decoder.state() == MultimediaDecoder::Ready) {
                emit decoder.requestNextFrame();
            } else if (decoder.state() == MultimediaDecoder::Error) {
                loop.quit();
            }
        });
        emit decoder.setMultimedia(bytes);
        loop.exec();
        thread.quit();
        thread.wait();
    }
    return videoFrames;
}

}  // namespace

double median(std::vector<qint64> times) {
    std::sort(times.begin(), times.end());
    const size_t middle = times.size() / 2;
    return times.size() % 2 ? times[middle] : (times[middle - 1] + times[middle]) / 2.0;
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    av_log_set_level(AV_LOG_QUIET);
    const int rounds = qMax(1, argc > 1 ? std::atoi(argv[1]) : 5);
    QFile file(QStringLiteral(NUVARO_MEDIA_DIR "/h264_aac_10s_720p.mp4"));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "missing media fixture\n");
        return 1;
    }
    const QByteArray bytes = file.readAll();
    std::vector<qint64> decoderTimes;
    std::vector<qint64> plainTimes;
    std::vector<qint64> bareTimes;
    int decoderFrames = 0;
    int plainFrames = 0;
    int bareFrames = 0;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        decoderFrames = decoderPipeline(bytes);
        decoderTimes.push_back(timer.nsecsElapsed());
        timer.restart();
        plainFrames = plainLoop(bytes, true);
        plainTimes.push_back(timer.nsecsElapsed());
        timer.restart();
        bareFrames = plainLoop(bytes, false);
        bareTimes.push_back(timer.nsecsElapsed());
    }
    const double decoder = median(decoderTimes);
    const double plain = median(plainTimes);
    const double bare = median(bareTimes);
    std::printf("decoder: %d frames in %.1f ms\n", decoderFrames, decoder / 1e6);
    std::printf("plain:   %d frames in %.1f ms\n", plainFrames, plain / 1e6);
    std::printf("bare:    %d frames in %.1f ms (%.2fx)\n", bareFrames, bare / 1e6, decoder / bare);
    std::printf("decode time ratio: %.2fx\n", decoder / plain);
    return decoderFrames == plainFrames && plainFrames == bareFrames ? 0 : 1;
}
