/*
 * Sizes, times and colours of video frames are checked along two paths: some tests hand frames
 * straight to VideoScaler or FFmpegQtVideoAdapter, others decode fixture media through
 * DecoderHarness and look at what reaches its surface. A worker used directly is first initialised
 * with the stream of a StreamFixture, then gets its frames and gives back the ready ones.
 * kTranslated drives both the format tables test and the colour test. Where the bytes of an output
 * frame are examined, the frame is mapped first and unmapped afterwards.
 */
#include <QtTest>

#include "mediatestsupport.h"

extern "C" {
#include <libavutil/imgutils.h>
}

// Scaling to the screen and the copy into QVideoFrames: pixel-format pairs checked by colour,
// line lengths, target sizes, pass-through and mid-stream changes of size.
class TestVideoConversion : public QObject {
    Q_OBJECT
private slots:
    void formatTables();
    void targetSize_data();
    void targetSize();
    void passesFittingFramesThrough();
    void adapterTimes();
    void colourBars_data();
    void colourBars();
    void resolutionChange_data();
    void resolutionChange();
};

namespace {
// The order counts: colourBars_data() pairs entry i with entry i of its own list of byte counts,
// so a format added here needs its count at the same place there. Qt formats missing here are
// expected to translate to AV_PIX_FMT_NONE.
const QList<QVideoFrame::PixelFormat> kTranslated{
    QVideoFrame::Format_ARGB32, QVideoFrame::Format_RGB32,   QVideoFrame::Format_RGB24,
    QVideoFrame::Format_RGB565, QVideoFrame::Format_RGB555,  QVideoFrame::Format_BGRA32,
    QVideoFrame::Format_BGR32,  QVideoFrame::Format_BGR24,   QVideoFrame::Format_BGR565,
    QVideoFrame::Format_BGR555, QVideoFrame::Format_YUV420P, QVideoFrame::Format_UYVY,
    QVideoFrame::Format_YUYV,   QVideoFrame::Format_NV12,    QVideoFrame::Format_NV21,
    QVideoFrame::Format_ABGR32, QVideoFrame::Format_YUV422P,
};

// Channels from 0 to 255, or -1 in all three for a format that pixel() does not read.
struct Rgb {
    int r, g, b;
};

// Limited-range BT.601: luma 16 is black, 235 is white and chroma 128 is neutral. For y = 235 and
// u = v = 128, c is 1.164 * 219 = 254.9 and each channel becomes 255.
Rgb fromYuv(int y, int u, int v) {
    const double c = 1.164 * (y - 16);
    // Adding 0.5 before the cut to int rounds to nearest; results outside the range, which
    // saturated colours produce, are held at 0 or 255.
    const auto clamp = [](double x) { return qBound(0, int(x + 0.5), 255); };
    return {clamp(c + 1.596 * (v - 128)), clamp(c - 0.392 * (u - 128) - 0.813 * (v - 128)),
            clamp(c + 2.017 * (u - 128))};
}

// Reads a pixel as Qt defines the format: 32-bit formats by their 32-bit word, the 16-bit ones
// by their 16-bit word, planes one after the other.
Rgb pixel(const uchar* bits, int bytesPerLine, int width, int height, QVideoFrame::PixelFormat f,
          int x, int y) {
    // Right for packed formats and for the luma plane. The chroma planes below are found from
    // width and height instead, which holds only for lines without padding and an even width.
    const uchar* line = bits + y * bytesPerLine;
    quint32 word = 0;
    quint16 half = 0;
    switch (f) {
        case QVideoFrame::Format_ARGB32:
        case QVideoFrame::Format_RGB32:
            // The row is plain bytes, so the word is copied out rather than read through a cast
            // pointer, which would break alignment and aliasing rules.
            memcpy(&word, line + 4 * x, 4);
            return {int(word >> 16 & 255), int(word >> 8 & 255), int(word & 255)};
        case QVideoFrame::Format_BGRA32:
        case QVideoFrame::Format_BGR32:
            memcpy(&word, line + 4 * x, 4);
            return {int(word >> 8 & 255), int(word >> 16 & 255), int(word >> 24 & 255)};
        case QVideoFrame::Format_ABGR32:
            memcpy(&word, line + 4 * x, 4);
            return {int(word & 255), int(word >> 8 & 255), int(word >> 16 & 255)};
        case QVideoFrame::Format_RGB24:
            return {line[3 * x], line[3 * x + 1], line[3 * x + 2]};
        case QVideoFrame::Format_BGR24:
            return {line[3 * x + 2], line[3 * x + 1], line[3 * x]};
        case QVideoFrame::Format_RGB565:
            memcpy(&half, line + 2 * x, 2);
            // Shifting up leaves the low bits zero, so full red reads 31 << 3 = 248 and full green
            // 63 << 2 = 252, not 255. The tolerance in colourBars() covers the gap.
            return {(half >> 11 & 31) << 3, (half >> 5 & 63) << 2, (half & 31) << 3};
        case QVideoFrame::Format_BGR565:
            memcpy(&half, line + 2 * x, 2);
            return {(half & 31) << 3, (half >> 5 & 63) << 2, (half >> 11 & 31) << 3};
        case QVideoFrame::Format_RGB555:
            memcpy(&half, line + 2 * x, 2);
            return {(half >> 10 & 31) << 3, (half >> 5 & 31) << 3, (half & 31) << 3};
        case QVideoFrame::Format_BGR555:
            memcpy(&half, line + 2 * x, 2);
            return {(half & 31) << 3, (half >> 5 & 31) << 3, (half >> 10 & 31) << 3};
        case QVideoFrame::Format_YUYV: {
            // Two neighbouring pixels share four bytes, Y0 U Y1 V. For x = 5 the pair starts at
            // byte 8, its luma is pair[2] and its chroma pair[1] and pair[3].
            const uchar* pair = line + 4 * (x / 2);
            return fromYuv(pair[(x % 2) * 2], pair[1], pair[3]);
        }
        case QVideoFrame::Format_UYVY: {
            // The same sharing with chroma first, U Y0 V Y1, so luma sits at the odd bytes.
            const uchar* pair = line + 4 * (x / 2);
            return fromYuv(pair[1 + (x % 2) * 2], pair[0], pair[2]);
        }
        case QVideoFrame::Format_YUV420P:
        case QVideoFrame::Format_YUV422P: {
            // 4:2:0 halves the chroma lines as well as the columns, 4:2:2 only the columns. At
            // 64x32 the U plane starts at 2048 in both, and V at 2560 for YUV420P but 3072 for
            // YUV422P.
            const int chromaHeight = f == QVideoFrame::Format_YUV420P ? height / 2 : height;
            const int cy = f == QVideoFrame::Format_YUV420P ? y / 2 : y;
            const uchar* u = bits + width * height;
            const uchar* v = u + (width / 2) * chromaHeight;
            return fromYuv(line[x], u[cy * (width / 2) + x / 2], v[cy * (width / 2) + x / 2]);
        }
        case QVideoFrame::Format_NV12:
        case QVideoFrame::Format_NV21: {
            // One chroma plane with two bytes for each 2x2 block, on lines as long as the luma
            // lines. At 64x32 the pixel (8, 16) has its pair at 2048 + 8 * 64 + 8 = 2568. NV21
            // stores V before U.
            const uchar* uv = bits + width * height + (y / 2) * width + (x / 2) * 2;
            return f == QVideoFrame::Format_NV12 ? fromYuv(line[x], uv[0], uv[1])
                                                 : fromYuv(line[x], uv[1], uv[0]);
        }
        default:
            // -1 is within the tolerance of 0 but not of 255, and each bar has a channel at 255,
            // so an unread format fails the colour check.
            return {-1, -1, -1};
    }
}

// One video stream to initialise workers with, without any media.
struct StreamFixture {
    // The stream belongs to the context. Its type and time base are set by hand, as no file is
    // opened to fill them in.
    StreamFixture() {
        context = avformat_alloc_context();
        stream = avformat_new_stream(context, nullptr);
        stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
        // 90 kHz ticks: a pts of 90000 is one second and a duration of 3600 is 40 ms.
        stream->time_base = AVRational{1, 90000};
    }
    // Frees the stream too. The tests declare the fixture before the worker, so the worker is
    // destroyed first.
    ~StreamFixture() { avformat_free_context(context); }
    AVFormatContext* context;
    AVStream* stream;
};

// A flat grey frame with its own buffer, luma 100 and neutral chroma, for tests that look at sizes
// and times and not at the picture.
ffmpeg::Frame yuvFrame(int width, int height, qint64 pts) {
    ffmpeg::Frame frame = ffmpeg::makeFrame();
    frame->width = width;
    frame->height = height;
    frame->format = AV_PIX_FMT_YUV420P;
    frame->pts = pts;
    frame->pkt_duration = 3600;
    // Needs format, width and height set beforehand. Alignment 0 leaves the choice to libavutil,
    // so linesize can be larger than the width.
    av_frame_get_buffer(frame.data(), 0);
    for (int plane = 0; plane < 3; ++plane) {
        // Filling by linesize includes the padding at the line ends. Planes 1 and 2 have half the
        // lines of plane 0.
        memset(frame->data[plane], plane ? 128 : 100,
               frame->linesize[plane] * (plane ? height / 2 : height));
    }
    return frame;
}
}  // namespace

// Checks the translation both ways. The round trip also shows that no two formats of kTranslated
// share an FFmpeg format, as the way back could return only one of them.
void TestVideoConversion::formatTables() {
    for (const QVideoFrame::PixelFormat format : kTranslated) {
        const AVPixelFormat ffmpegFormat = FFmpegQtVideoAdapter::ffmpegFormatFromQt(format);
        QVERIFY(ffmpegFormat != AV_PIX_FMT_NONE);
        QCOMPARE(FFmpegQtVideoAdapter::ffmpegFormatToQt(ffmpegFormat), format);
    }
    // Walks the plain numbers of the enum, so that formats without a translation are tested too
    // and one added to the adapter alone is noticed.
    for (int value = 0; value <= QVideoFrame::Format_User; ++value) {
        const auto format = QVideoFrame::PixelFormat(value);
        if (!kTranslated.contains(format)) {
            QCOMPARE(FFmpegQtVideoAdapter::ffmpegFormatFromQt(format), AV_PIX_FMT_NONE);
        }
    }
    QCOMPARE(FFmpegQtVideoAdapter::ffmpegFormatToQt(AV_PIX_FMT_GRAY8), QVideoFrame::Format_Invalid);
    // Formats without a translation are left out, while order and duplicates stay: five go in, and
    // NV12, RGB24 and NV12 come out.
    const QList<AVPixelFormat> converted = FFmpegQtVideoAdapter::convertQtFormatsToFFmpeg(
        {QVideoFrame::Format_YV12, QVideoFrame::Format_NV12,
         QVideoFrame::Format_ARGB32_Premultiplied, QVideoFrame::Format_RGB24,
         QVideoFrame::Format_NV12});
    QCOMPARE(converted, (QList<AVPixelFormat>{AV_PIX_FMT_NV12, AV_PIX_FMT_RGB24, AV_PIX_FMT_NV12}));
}

void TestVideoConversion::targetSize_data() {
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<QSize>("maximum");
    QTest::addColumn<QSize>("target");

    const QSize desk(1280, 1024);
    QTest::newRow("wide") << QSize(2560, 1440) << desk << QSize(1280, 720);
    // Only the width is held to the maximum here: 1500 * 1280 / 1600 = 1200 lines, more than the
    // 1024 of the maximum. The 4:3 row below does the same with 1440 lines over 1080.
    QTest::newRow("landscape fitted by width alone")
        << QSize(1600, 1500) << desk << QSize(1280, 1200);
    // Portrait frames are fitted by height: 1500 * 1024 / 2000 = 768.
    QTest::newRow("portrait") << QSize(1500, 2000) << desk << QSize(768, 1024);
    // 1000 * 1024 / 1700 is 602.4, and the expected width is the next whole pixel. In the same way
    // 607.5 becomes 608 in the portrait full HD row.
    QTest::newRow("tall, rounded up") << QSize(1000, 1700) << desk << QSize(603, 1024);
    QTest::newRow("fits") << QSize(800, 600) << desk << QSize(800, 600);
    // A single line cannot be mapped as 4:2:0: two at least.
    QTest::newRow("thin, two lines at least") << QSize(4096, 2) << desk << QSize(1280, 2);
    QTest::newRow("one pixel") << QSize(1, 1) << desk << QSize(2, 2);
    const QSize fullHd(1920, 1080);
    QTest::newRow("4K") << QSize(3840, 2160) << fullHd << QSize(1920, 1080);
    QTest::newRow("portrait full HD") << QSize(1080, 1920) << fullHd << QSize(608, 1080);
    QTest::newRow("4:3") << QSize(4000, 3000) << fullHd << QSize(1920, 1440);
}

void TestVideoConversion::targetSize() {
    QFETCH(QSize, frame);
    QFETCH(QSize, maximum);
    QFETCH(QSize, target);
    QCOMPARE(VideoScaler::targetSize(frame, maximum), target);
}

// Comparing the AVFrame pointers tells a frame handed on as it is from one scaled into a new
// frame.
void TestVideoConversion::passesFittingFramesThrough() {
    StreamFixture fixture;
    VideoScaler scaler;
    scaler.setMaximumFrameSize(QSize(1280, 1024));
    scaler.setAcceptableFormats({AV_PIX_FMT_YUV420P});
    // The signal initialises the worker before it returns, as the state is checked on the next
    // line. Limits and formats are set before it.
    emit scaler.init(fixture.stream);
    QCOMPARE(scaler.state(), MultimediaThreadWorker::Ready);

    const ffmpeg::Frame fitting = yuvFrame(800, 600, 1);
    const ffmpeg::Frame large = yuvFrame(2560, 1440, 2);
    // A size that fits, one that does not and the first again: a target kept from the large frame
    // would show in the third.
    scaler.addFrames({fitting, large, fitting});
    const QList<ffmpeg::Frame> out = scaler.getReadyFrames();
    QCOMPARE(out.size(), 3);
    QCOMPARE(out[0].data(), fitting.data());
    QVERIFY(out[1].data() != large.data());
    QCOMPARE(QSize(out[1]->width, out[1]->height), QSize(1280, 720));
    // Scaling writes to another frame, so pts and duration have to be carried over or playback
    // would lose its timing.
    QCOMPARE(out[1]->pts, 2);
    QCOMPARE(out[1]->pkt_duration, 3600);
    // Back to the small size: its own target again, no copy.
    QCOMPARE(out[2].data(), fitting.data());
}

// Qt counts in microseconds: 90000 ticks of 1/90000 s start at 1000000, and 3600 ticks later is
// 1040000.
void TestVideoConversion::adapterTimes() {
    StreamFixture fixture;
    FFmpegQtVideoAdapter adapter;
    emit adapter.init(fixture.stream);
    adapter.addFrames({yuvFrame(64, 48, 90000)});
    const QList<QVideoFrame> frames = adapter.getReadyFrames();
    QCOMPARE(frames.size(), 1);
    QCOMPARE(frames[0].startTime(), 1000000);
    QCOMPARE(frames[0].endTime(), 1040000);
    // map() is not const, so it is called on a copy, which shares the buffer with the original.
    QVideoFrame frame = frames[0];
    QCOMPARE(frame.pixelFormat(), QVideoFrame::Format_YUV420P);
    QVERIFY(frame.map(QAbstractVideoBuffer::ReadOnly));
    // The line is as long as the picture is wide: any padding of the source frame is left behind.
    QCOMPARE(frame.bytesPerLine(), 64);
    frame.unmap();
}

void TestVideoConversion::colourBars_data() {
    QTest::addColumn<QVideoFrame::PixelFormat>("format");
    QTest::addColumn<int>("bytesPerPixel");
    // Bytes per pixel in the first plane, in the order of kTranslated. Planar formats count 1,
    // because bytesPerLine() without a plane tells of luma alone.
    const QList<int> bytes{4, 4, 3, 2, 2, 4, 4, 3, 2, 2, 1, 2, 2, 1, 1, 4, 1};
    for (int i = 0; i < kTranslated.size(); ++i) {
        QTest::newRow(qPrintable(QStringLiteral("format %1").arg(int(kTranslated[i]))))
            << kTranslated[i] << bytes[i];
    }
}

// The surface takes one format, so the decoded picture has to arrive in it, whatever the file
// holds.
void TestVideoConversion::colourBars() {
    QFETCH(QVideoFrame::PixelFormat, format);
    QFETCH(int, bytesPerPixel);

    DecoderHarness harness({format});
    QVERIFY(harness.decodeToEnd(mediaFixture(QStringLiteral("colourbars.mp4"))));
    QVERIFY(!harness.surface.frames.isEmpty());
    QVideoFrame frame = harness.surface.frames.first();
    QCOMPARE(frame.pixelFormat(), format);
    QCOMPARE(frame.size(), QSize(64, 32));
    QVERIFY(frame.map(QAbstractVideoBuffer::ReadOnly));
    QCOMPARE(frame.bytesPerLine(), 64 * bytesPerPixel);
    // Alignment 1 means no padding: 64x32 takes 3072 bytes as YUV420P and 6144 as RGB24.
    QCOMPARE(frame.mappedBytes(),
             av_image_get_buffer_size(FFmpegQtVideoAdapter::ffmpegFormatFromQt(format), 64, 32, 1));
    const QList<Rgb> bars{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    for (int bar = 0; bar < bars.size(); ++bar) {
        // Bars are 16 pixels wide. Sampling at x = 8, 24, 40 and 56 on the middle line keeps clear
        // of the edges, where compression and shared chroma mix neighbouring colours.
        const Rgb got = pixel(frame.bits(), frame.bytesPerLine(), 64, 32, format, bar * 16 + 8, 16);
        const Rgb want = bars[bar];
        QVERIFY2(
            qAbs(got.r - want.r) <= 40 && qAbs(got.g - want.g) <= 40 && qAbs(got.b - want.b) <= 40,
            qPrintable(
                QStringLiteral("bar %1: %2 %3 %4").arg(bar).arg(got.r).arg(got.g).arg(got.b)));
    }
    frame.unmap();
}

void TestVideoConversion::resolutionChange_data() {
    QTest::addColumn<QVideoFrame::PixelFormat>("format");
    QTest::addColumn<QSize>("maximum");
    QTest::addColumn<QSize>("small");
    QTest::addColumn<QSize>("large");
    QTest::newRow("converted") << QVideoFrame::Format_RGB32 << QSize(1280, 1024) << QSize(160, 120)
                               << QSize(320, 240);
    // The 160x120 part fits into 200x200 and keeps its size; the 320x240 part is shrunk to
    // 200x150.
    QTest::newRow("large one shrunk")
        << QVideoFrame::Format_YUV420P << QSize(200, 200) << QSize(160, 120) << QSize(200, 150);
}

void TestVideoConversion::resolutionChange() {
    QFETCH(QVideoFrame::PixelFormat, format);
    QFETCH(QSize, maximum);
    QFETCH(QSize, small);
    QFETCH(QSize, large);

    DecoderHarness harness({format}, maximum);
    QVERIFY(harness.decodeToEnd(mediaFixture(QStringLiteral("resolution_change.ts"))));
    // Frames from before and after the change are counted together, so one lost at the switch is
    // noticed.
    QCOMPARE(harness.surface.frames.size(), 20);
    QCOMPARE(harness.surface.frames.first().size(), small);
    QCOMPARE(harness.surface.frames.last().size(), large);
    for (QVideoFrame frame : qAsConst(harness.surface.frames)) {
        QVERIFY(frame.map(QAbstractVideoBuffer::ReadOnly));
        // Each frame is measured against its own size. As RGB32 that is 76800 bytes for 160x120
        // and 307200 for 320x240, so a buffer kept from the earlier size would not match.
        QCOMPARE(frame.mappedBytes(),
                 av_image_get_buffer_size(FFmpegQtVideoAdapter::ffmpegFormatFromQt(format),
                                          frame.width(), frame.height(), 1));
        frame.unmap();
    }
}

QTEST_GUILESS_MAIN(TestVideoConversion)
#include "tst_videoconversion.moc"
