#pragma once

#include <QAbstractVideoSurface>
#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include "multimedia/multimediadecoder.h"

// QTRY_ macros return void; this one returns false from a bool function.
#define QTRY_VERIFY_WITH_TIMEOUT_RETURN(expr, timeout)   \
    do {                                                 \
        QElapsedTimer timer;                             \
        timer.start();                                   \
        while (!(expr) && timer.elapsed() < (timeout)) { \
            QTest::qWait(10);                            \
        }                                                \
        if (!(expr)) {                                   \
            QTest::qFail(#expr, __FILE__, __LINE__);     \
            return false;                                \
        }                                                \
    } while (false)

// The checked-in media files (scripts/make-media-fixtures.sh).
inline QByteArray mediaFixture(const QString& name) {
    QFile file(QStringLiteral(NUVARO_MEDIA_DIR "/") + name);
    if (!file.open(QIODevice::ReadOnly)) {
        qFatal("missing media fixture %s", qPrintable(name));
    }
    return file.readAll();
}

// The codecs' thread counts the decoding tests run under: a frame-threaded codec behaves
// differently with each, and FFmpeg's own choice (3 on two cores) depends on the machine.
struct CodecThreads {
    const char* name;
    int count;  // 0: FFmpeg's choice
};
inline QVector<CodecThreads> codecThreadCounts() {
    return {{"1 codec thread", 1},
            {"2 codec threads", 2},
            {"3 codec threads", 3},
            {"codec threads by FFmpeg", 0}};
}
// Global data: every test function runs under each count.
inline void codecThreadCountRows() {
    QTest::addColumn<int>("codecThreads");
    for (const CodecThreads& threads : codecThreadCounts()) {
        QTest::newRow(threads.name) << threads.count;
    }
}
inline void forceCodecThreadCount(int threads) {
    if (threads > 0) {
        qputenv("NUVARO_TEST_CODEC_THREADS", QByteArray::number(threads));
    } else {
        qunsetenv("NUVARO_TEST_CODEC_THREADS");
    }
}
// Forces the count for a scope; the environment's own setting comes back after it.
class ScopedCodecThreadCount {
public:
    explicit ScopedCodecThreadCount(int threads)
        : set_(qEnvironmentVariableIsSet("NUVARO_TEST_CODEC_THREADS")),
          saved_(qgetenv("NUVARO_TEST_CODEC_THREADS")) {
        forceCodecThreadCount(threads);
    }
    ~ScopedCodecThreadCount() {
        if (set_) {
            qputenv("NUVARO_TEST_CODEC_THREADS", saved_);
        } else {
            qunsetenv("NUVARO_TEST_CODEC_THREADS");
        }
    }

private:
    bool set_;
    QByteArray saved_;
};

// A video surface that records what it is given and offers the formats a test chooses.
class RecordingSurface : public QAbstractVideoSurface {
public:
    explicit RecordingSurface(QList<QVideoFrame::PixelFormat> formats) : formats_(formats) {}
    QList<QVideoFrame::PixelFormat> supportedPixelFormats(
        QAbstractVideoBuffer::HandleType type) const override {
        return type == QAbstractVideoBuffer::NoHandle ? formats_
                                                      : QList<QVideoFrame::PixelFormat>();
    }
    bool present(const QVideoFrame& frame) override {
        frames.append(frame);
        return true;
    }
    QList<QVideoFrame> frames;

private:
    QList<QVideoFrame::PixelFormat> formats_;
};

// The decoder as the player runs it: on "MultimediaDecoderThread", driven through its signals,
// its frames collected on this thread. With pulling on, every batch of frames asks for the next
// packet at once (no presentation clock).
class DecoderHarness : public QObject {
public:
    explicit DecoderHarness(QList<QVideoFrame::PixelFormat> formats = {QVideoFrame::Format_YUV420P},
                            QSize maximum = QSize(1280, 1024))
        : surface(formats) {
        // FFmpeg's own description of each opened file stays out of the test log.
        av_log_set_level(AV_LOG_ERROR);
        thread.setObjectName(QStringLiteral("MultimediaDecoderThread"));
        decoder.moveToThread(&thread);
        thread.start();
        decoder.setMaximumFrameSize(maximum);
        decoder.setAcceptableFormats(surface.supportedPixelFormats(QAbstractVideoBuffer::NoHandle));
        connect(&decoder, &MultimediaDecoder::audioFramesReady, this, [this] {
            const auto blocks = decoder.audioDecoder().getReadyFrames();
            audio.append(blocks);
            if (pulling) {
                emit decoder.requestNextFrame();
            }
        });
        connect(&decoder, &MultimediaDecoder::videoFramesReady, this, [this] {
            const auto frames = decoder.videoAdapter().getReadyFrames();
            for (const QVideoFrame& frame : frames) {
                surface.present(frame);
            }
            if (pulling) {
                emit decoder.requestNextFrame();
            }
        });
        connect(&decoder, &MultimediaDecoder::stateChanged, this, [this] {
            if (pulling && decoder.state() == MultimediaDecoder::Ready) {
                emit decoder.requestNextFrame();
            }
        });
    }
    ~DecoderHarness() override {
        thread.quit();
        thread.wait();
    }

    // Returns once the decoder has run the load (the workers may still be initialising).
    void load(const QByteArray& bytes) {
        emit decoder.setMultimedia(bytes);
        QMetaObject::invokeMethod(
            &decoder, [] {}, Qt::BlockingQueuedConnection);
    }

    // Every event already posted along the chain has run: decoder, worker threads, this thread.
    void settle() {
        for (int round = 0; round < 4; ++round) {
            QMetaObject::invokeMethod(
                &decoder, [] {}, Qt::BlockingQueuedConnection);
            QMetaObject::invokeMethod(
                &decoder.audioDecoder(), [] {}, Qt::BlockingQueuedConnection);
            QMetaObject::invokeMethod(
                &decoder.videoAdapter(), [] {}, Qt::BlockingQueuedConnection);
            QCoreApplication::processEvents();
        }
    }

    // Loads and pulls until the end of the media has been read and the codecs have drained.
    bool decodeToEnd(const QByteArray& bytes) {
        pulling = true;
        load(bytes);
        return waitForEnd();
    }
    bool waitForEnd() {
        const auto done = [this] {
            return decoder.state() == MultimediaDecoder::Finished &&
                   decoder.audioDecoder().inQueueCount() == 0 && videoQueueEmpty();
        };
        QTRY_VERIFY_WITH_TIMEOUT_RETURN(done() || decoder.state() == MultimediaDecoder::Error,
                                        60000);
        settle();
        return decoder.state() == MultimediaDecoder::Finished;
    }

    qint64 audioSamples() const {
        qint64 samples = 0;
        for (const auto& block : audio) {
            samples += block.data.size() / (4 * qMax(1, block.channelCount));
        }
        return samples;
    }

    QThread thread;
    MultimediaDecoder decoder;
    RecordingSurface surface;
    QList<AudioDecoder::Frame> audio;
    bool pulling = false;

private:
    bool videoQueueEmpty() { return decoder.videoDecoder().inQueueCount() == 0; }
};
