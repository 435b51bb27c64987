// Media files as the media viewer's decoder reads them: opened from memory, up to 64 packets
// decoded through the workers to QVideoFrames and audio blocks, one seek, a few packets more.
//
// Properties: a load ends in Ready or Error, never stays Idle once its workers have answered;
// every video frame holds exactly the bytes of its format and size, no larger than the frame it
// came from allows nor than the decoder's frame bound; audio blocks hold whole float samples of every channel; a seek that
// succeeds leaves the decoder reading again, one that fails leaves it failed; nothing runs on
// after the decoder is destroyed.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QThread>

#include "fuzzsupport.h"
#include "multimedia/ffmpeghandles.h"
#include "multimedia/multimediadecoder.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

namespace {

QCoreApplication* application() {
    static int argc = 1;
    static char name[] = "fuzz_media_bytes";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = [] {
        av_log_set_level(AV_LOG_QUIET);
        // A demuxer takes a table's count on trust and asks for one block of up to 2 GB, which
        // it never fills when the bytes end first. The runs and the replay stop at any block
        // beyond 1 GiB: FFmpeg refuses such blocks itself here, so the load fails as it does
        // where that memory is not there.
        av_max_alloc(size_t(1024) << 20);
        QLoggingCategory::setFilterRules(QStringLiteral("app.*=false"));
        return QCoreApplication::instance() ? QCoreApplication::instance()
                                            : new QCoreApplication(argc, argv);
    }();
    return app;
}

// Runs what this thread and both worker threads have queued until nothing moves any more.
void settle(MultimediaDecoder& decoder) {
    for (int round = 0; round < 64; ++round) {
        QCoreApplication::processEvents();
        QMetaObject::invokeMethod(
            &decoder.audioDecoder(), [] {}, Qt::BlockingQueuedConnection);
        QMetaObject::invokeMethod(
            &decoder.videoAdapter(), [] {}, Qt::BlockingQueuedConnection);
        QCoreApplication::processEvents();
        if (decoder.audioDecoder().inQueueCount() == 0 &&
            decoder.videoDecoder().inQueueCount() == 0 && round >= 2) {
            return;
        }
    }
}

struct Collected {
    int videoFrames = 0;
    int audioBlocks = 0;
};

void collect(MultimediaDecoder& decoder, Collected& collected) {
    for (QVideoFrame frame : decoder.videoAdapter().getReadyFrames()) {
        const AVPixelFormat format = FFmpegQtVideoAdapter::ffmpegFormatFromQt(frame.pixelFormat());
        FUZZ_CHECK(format != AV_PIX_FMT_NONE, "a frame in a format the surface did not offer");
        FUZZ_CHECK(frame.width() > 0 && frame.height() > 0, "an empty frame");
        FUZZ_CHECK(ffmpeg::frameSizeAllowed(frame.width(), frame.height()),
                   "a frame beyond the decoder's bound");
        FUZZ_CHECK(frame.map(QAbstractVideoBuffer::ReadOnly), "a frame that does not map");
        FUZZ_CHECK(frame.mappedBytes() ==
                       av_image_get_buffer_size(format, frame.width(), frame.height(), 1),
                   "a frame whose bytes are not its size");
        frame.unmap();
        ++collected.videoFrames;
    }
    for (const AudioDecoder::Frame& block : decoder.audioDecoder().getReadyFrames()) {
        FUZZ_CHECK(block.channelCount > 0, "a block without channels");
        FUZZ_CHECK(block.data.size() % (4 * block.channelCount) == 0, "a block of broken samples");
        ++collected.audioBlocks;
    }
}

void request(MultimediaDecoder& decoder, Collected& collected, int count) {
    for (int i = 0; i < count; ++i) {
        const auto state = decoder.state();
        if (state == MultimediaDecoder::Finished || state == MultimediaDecoder::Error) {
            return;
        }
        emit decoder.requestNextFrame();
        settle(decoder);
        collect(decoder, collected);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    application();
    MultimediaDecoder decoder;
    decoder.setMaximumFrameSize(QSize(320, 240));
    decoder.setAcceptableFormats({QVideoFrame::Format_YUV420P, QVideoFrame::Format_RGB32});
    // Runs the load on this thread, the workers initialise on theirs.
    emit decoder.setMultimedia(fuzz::bytes(data, size));
    settle(decoder);
    FUZZ_CHECK(
        decoder.state() == MultimediaDecoder::Ready || decoder.state() == MultimediaDecoder::Error,
        "a load that ends neither ready nor failed");
    if (decoder.state() == MultimediaDecoder::Error) {
        return 0;
    }
    Collected collected;
    request(decoder, collected, 64);
    // Requests deferred before the seek still read afterwards, and may read a short media to
    // its end while it settles: what the seek itself must leave is a decoder that reads again.
    bool seeked = false;
    bool finishedAtSeek = false;
    QObject::connect(
        &decoder, &MultimediaDecoder::seekSuccess, &decoder,
        [&] {
            seeked = true;
            finishedAtSeek = decoder.state() == MultimediaDecoder::Finished;
        },
        Qt::DirectConnection);
    emit decoder.seekPosition(decoder.duration() / 2);
    settle(decoder);
    FUZZ_CHECK(seeked ? !finishedAtSeek : decoder.state() == MultimediaDecoder::Error,
               "a seek that left the decoder finished");
    collect(decoder, collected);
    request(decoder, collected, 8);
    return 0;
}

QList<QByteArray> fuzzSeeds() {
    // The media fixtures the tests decode, all but the large benchmark file.
    QList<QByteArray> seeds;
    const QDir dir(QStringLiteral(NUVARO_MEDIA_DIR));
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(name));
        if (file.size() <= 64 * 1024 && file.open(QIODevice::ReadOnly)) {
            seeds.append(file.readAll());
        }
    }
    return seeds;
}
