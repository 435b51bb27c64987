/*
 * Runs real media fixtures through the decoder and checks what comes out at the far end: frames on
 * a recording surface and audio blocks collected by DecoderHarness. A load completes
 * asynchronously, so the tests wait for a state with the QTRY macros before they look at results.
 * Output then flows only in answer to requestNextFrame, which a test either emits itself or leaves
 * to the harness by setting pulling. Frames and blocks pile up in the harness until a test clears
 * them, which matters wherever one harness seeks or loads again.
 */
#include <QAudioFormat>
#include <QtTest>

#include "mediatestsupport.h"
#include "peakmemory.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

// The fixture cut in the middle of one of its larger video packets in its second half, as a
// file whose index comes first reads when its transfer stopped there.
QByteArray cutInsideVideoPacket(const QString& name) {
    // The demuxer opens the file by path while the cut is made in the loaded bytes; both are the
    // same file, so a packet's position can be used as an index into the array.
    const QByteArray path = QByteArray(NUVARO_MEDIA_DIR "/") + name.toUtf8();
    const QByteArray bytes = mediaFixture(name);
    AVFormatContext* context = nullptr;
    // On failure avformat_open_input frees the context itself, so there is nothing to close. The
    // empty result makes the caller's isEmpty check fail.
    if (avformat_open_input(&context, path.constData(), nullptr, nullptr) < 0) return {};
    qint64 cut = -1;
    int largest = 0;
    const int video = av_find_best_stream(context, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    AVPacket* packet = av_packet_alloc();
    // A negative stream index means that there is no video; the loop is then skipped and cut stays
    // at -1.
    while (video >= 0 && av_read_frame(context, packet) >= 0) {
        // The largest video packet past the middle wins, the first one among equals. In a file of
        // 100000 bytes, a packet of 4000 bytes at 60000 sets the cut to 62000, and a later one of
        // 3000 leaves it there. An unknown position is -1 and never passes the test.
        if (packet->stream_index == video && packet->pos > bytes.size() / 2 &&
            packet->size > largest) {
            largest = packet->size;
            cut = packet->pos + packet->size / 2;
        }
        // Each successful read hands over a new reference, so packets that were not chosen must be
        // released too before the packet is reused.
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&context);
    return cut > 0 ? bytes.left(cut) : QByteArray();
}

}  // namespace

// The media decoder as the player drives it: loading, packet requests through the workers to
// presented frames and audio blocks, errors, seeking and reloading.
class TestMultimediaDecoder : public QObject {
    Q_OBJECT
private slots:
    // These are global rows: every test below runs once for each codec thread count. init() runs
    // before each test row, so the count is in force before the test builds its harness.
    void initTestCase_data() { codecThreadCountRows(); }
    void init() {
        QFETCH_GLOBAL(int, codecThreads);
        forceCodecThreadCount(codecThreads);
    }
    void decodesWholeMedia_data();
    void decodesWholeMedia();
    void truncatedMediaEnds_data();
    void truncatedMediaEnds();
    void audioOnlyLeavesVideoWorkersIdle();
    void readAheadStaysBounded_data();
    void readAheadStaysBounded();
    void refusedMedia_data();
    void refusedMedia();
    void seekStartsBeforeTargetWithoutOldFrames();
    void seekAfterEndReadsOn();
    void reloadDuringDecoding();
    void duration();
};

void TestMultimediaDecoder::decodesWholeMedia_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("videoFrames");
    QTest::addColumn<int>("sampleRate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("frameSamples");

    // A frame count of 0 means no video, and a sample rate of 0 no audio. The last column is the
    // allowed error of the sample total, not an expected block size.
    QTest::newRow("H.264 and AAC, 2 s") << "h264_aac_2s.mp4" << 50 << 44100 << 1 << 1024;
    QTest::newRow("VP9 and Opus") << "vp9_opus.webm" << 25 << 48000 << 1 << 960;
    QTest::newRow("Ogg Opus") << "opus.ogg" << 0 << 48000 << 1 << 960;
    QTest::newRow("WAV") << "tone.wav" << 0 << 8000 << 1 << 4096;
    QTest::newRow("audio only") << "audio_only.m4a" << 0 << 44100 << 1 << 1024;
    QTest::newRow("video only") << "video_only.mp4" << 25 << 0 << 0 << 0;
    QTest::newRow("YUYV422 raw video") << "yuyv422.mov" << 5 << 0 << 0 << 0;
    QTest::newRow("RGB24 raw video") << "rgb24.mov" << 5 << 0 << 0 << 0;
    QTest::newRow("resolution change") << "resolution_change.ts" << 20 << 0 << 0 << 0;
    // Fewer frames than the codec holds back: only draining at the end shows them.
    QTest::newRow("six frames") << "six_frames.mp4" << 6 << 0 << 0 << 0;
}

void TestMultimediaDecoder::decodesWholeMedia() {
    QFETCH(QString, file);
    QFETCH(int, videoFrames);
    QFETCH(int, sampleRate);
    QFETCH(int, channels);
    QFETCH(int, frameSamples);

    DecoderHarness harness;
    QVERIFY(harness.decodeToEnd(mediaFixture(file)));

    QCOMPARE(harness.surface.frames.size(), videoFrames);
    // Starting at -1 lets the first frame begin at 0 while still demanding strictly rising times,
    // so a frame shown twice fails as well.
    qint64 previous = -1;
    for (const QVideoFrame& frame : qAsConst(harness.surface.frames)) {
        QVERIFY2(frame.startTime() > previous, qPrintable(QString::number(frame.startTime())));
        QVERIFY(frame.endTime() >= frame.startTime());
        previous = frame.startTime();
    }

    // Checks both directions: media with sound must deliver blocks, and media without sound must
    // deliver none.
    QCOMPARE(harness.audio.isEmpty(), sampleRate == 0);
    if (sampleRate == 0) {
        return;
    }
    qint64 previousStart = -1;
    for (const AudioDecoder::Frame& block : qAsConst(harness.audio)) {
        QCOMPARE(block.sampleRate, sampleRate);
        QCOMPARE(block.channelCount, channels);
        QCOMPARE(block.sampleSize, 32);
        QCOMPARE(block.sampleType, int(QAudioFormat::Float));
        QCOMPARE(block.writeOffset, 0);
        QVERIFY(block.start > previousStart);
        QVERIFY(block.end > block.start);
        previousStart = block.start;
    }
    // The duration is in milliseconds: 2000 ms at 44100 Hz gives 88200 samples. Multiplying before
    // dividing keeps the fraction of a second.
    const qint64 expected = harness.decoder.duration() * sampleRate / 1000;
    QVERIFY2(
        qAbs(harness.audioSamples() - expected) <= frameSamples,
        qPrintable(
            QStringLiteral("%1 samples, %2 expected").arg(harness.audioSamples()).arg(expected)));
}

void TestMultimediaDecoder::truncatedMediaEnds_data() {
    QTest::addColumn<bool>("inVideo");
    QTest::newRow("cut in an audio packet") << false;
    QTest::newRow("cut in a video packet") << true;
}

void TestMultimediaDecoder::truncatedMediaEnds() {
    QFETCH(bool, inVideo);
    const QByteArray bytes = inVideo ? cutInsideVideoPacket(QStringLiteral("h264_aac_2s.mp4"))
                                     : mediaFixture(QStringLiteral("truncated.mp4"));
    // Guards against a fixture that could not be opened or had no suitable packet; loading empty
    // bytes would test something other than a cut.
    QVERIFY(!bytes.isEmpty());
    DecoderHarness harness;
    harness.pulling = true;
    harness.load(bytes);
    // The frames before the cut are shown and the media ends there: the packet the cut leaves
    // partial is skipped, not taken for a failure of the media, however many frames the video
    // codec holds back (one a processor).
    QTRY_VERIFY_WITH_TIMEOUT(harness.decoder.state() == MultimediaDecoder::Finished ||
                                 harness.decoder.state() == MultimediaDecoder::Error,
                             30000);
    harness.settle();
    QCOMPARE(harness.decoder.state(), MultimediaDecoder::Finished);
    QVERIFY(!harness.audio.isEmpty());
    QVERIFY(!harness.surface.frames.isEmpty());
    // The complete two-second fixture gives 50 frames, so a smaller number shows that the cut
    // really cost some.
    QVERIFY(harness.surface.frames.size() < 50);
}

void TestMultimediaDecoder::audioOnlyLeavesVideoWorkersIdle() {
    DecoderHarness harness;
    harness.load(mediaFixture(QStringLiteral("audio_only.m4a")));
    QTRY_COMPARE(harness.decoder.state(), MultimediaDecoder::Ready);
    QVERIFY(harness.decoder.hasAudio());
    QVERIFY(!harness.decoder.hasVideo());
    // Only the worker for the stream that exists is made ready. The three video stages must stay
    // untouched, not merely have run out of work.
    QCOMPARE(harness.decoder.audioDecoder().state(), MultimediaThreadWorker::Ready);
    QCOMPARE(harness.decoder.videoDecoder().state(), MultimediaThreadWorker::Idle);
    QCOMPARE(harness.decoder.videoScaler().state(), MultimediaThreadWorker::Idle);
    QCOMPARE(harness.decoder.videoAdapter().state(), MultimediaThreadWorker::Idle);
}

void TestMultimediaDecoder::readAheadStaysBounded_data() {
    QTest::addColumn<QString>("file");

    // One block per packet.
    QTest::newRow("Ogg Opus") << "opus.ogg";
    // Frame threads hold packets back: the decoder asks for those on top of the requests.
    QTest::newRow("video only") << "video_only.mp4";
}

void TestMultimediaDecoder::readAheadStaysBounded() {
    QFETCH(QString, file);

    DecoderHarness harness;
    // Pulling is not switched on here, so the single request below is the only one the test makes.
    harness.load(mediaFixture(file));
    QTRY_COMPARE(harness.decoder.state(), MultimediaDecoder::Ready);
    // One request brings its own output and the read-ahead's, no more: the media is far longer.
    emit harness.decoder.requestNextFrame();
    const int expected = 1 + MultimediaDecoder::kReadAheadPackets;
    // Each fixture has only one kind of stream, so the sum counts that stream's output whichever
    // it is.
    const auto delivered = [&] { return harness.audio.size() + harness.surface.frames.size(); };
    QTRY_COMPARE_WITH_TIMEOUT(delivered(), expected, 10000);
    // The count could match just while passing through the expected value. Settling several times
    // gives surplus output the chance to arrive before the second comparison.
    for (int round = 0; round < 5; ++round) {
        harness.settle();
    }
    QCOMPARE(delivered(), expected);
    // Still decoding rather than finished: the output stopped at the read-ahead limit and not
    // because the media ran out. The empty input queues show that no further packets were read and
    // left waiting.
    QCOMPARE(harness.decoder.state(), MultimediaDecoder::Decoding);
    QCOMPARE(harness.decoder.audioDecoder().inQueueCount(), 0);
    QCOMPARE(harness.decoder.videoDecoder().inQueueCount(), 0);
}

void TestMultimediaDecoder::refusedMedia_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<QVideoFrame::PixelFormat>>("formats");
    QTest::addColumn<QString>("message");

    const QList<QVideoFrame::PixelFormat> yuv{QVideoFrame::Format_YUV420P};
    QByteArray garbage(4096, '\0');
    for (int i = 0; i < garbage.size(); ++i) {
        // A fixed formula gives the same bytes on every run. The largest product, 4095 * 7919, is
        // about 32 million and fits an int.
        garbage[i] = char((i * 7919) >> 3);
    }
    QTest::newRow("garbage") << garbage << yuv << "Failed to open multimedia:";
    // Readable by libavformat, but not by the audio and video demuxers it may use.
    QTest::newRow("subtitles") << QByteArray("1\n00:00:01,000 --> 00:00:02,000\nHello\n\n") << yuv
                               << "Failed to open multimedia:";
    QTest::newRow("playlist") << QByteArray(
                                     "#EXTM3U\n#EXT-X-VERSION:3\n#EXTINF:1,\nfile:///etc/passwd\n")
                              << yuv << "Failed to open multimedia:";
    // 35 bytes whose logical screen the GIF decoder would fill: a gigabyte from one click.
    const auto gif = [](const char* screen) {
        return QByteArray("GIF89a") + QByteArray::fromHex(screen) +
               QByteArray::fromHex("800000000000ffffff2c00000000010001000002024401003b");
    };
    QTest::newRow("GIF screen 16000 x 16000")
        << gif("803e803e") << yuv << "Frames are larger than allowed:";
    // Only 16386 pixels in all, yet refused: a single overlong side is enough, whatever the area.
    QTest::newRow("GIF screen 8193 x 2")
        << gif("01200200") << yuv << "Frames are larger than allowed:";
    // The media itself is good, as decodesWholeMedia shows; here and in the next row only the list
    // of formats causes the refusal. An empty list and a list without a usable entry give
    // different messages.
    QTest::newRow("no formats") << mediaFixture(QStringLiteral("h264_aac_2s.mp4"))
                                << QList<QVideoFrame::PixelFormat>()
                                << "Acceptable video formats are not set.";
    QTest::newRow("no translatable formats")
        << mediaFixture(QStringLiteral("h264_aac_2s.mp4"))
        << QList<QVideoFrame::PixelFormat>{QVideoFrame::Format_ARGB32_Premultiplied,
                                           QVideoFrame::Format_YV12}
        << "No acceptable formats for video presentation.";
}

void TestMultimediaDecoder::refusedMedia() {
    QFETCH(QByteArray, bytes);
    QFETCH(QList<QVideoFrame::PixelFormat>, formats);
    QFETCH(QString, message);

    DecoderHarness harness(formats);
    // Must be registered before the load that logs it. The test also fails if the message never
    // comes, so this checks the text of the error. Escaping keeps its full stops literal.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QRegularExpression::escape(message)));
    // The peak is measured rather than the current use, since a large buffer may be freed again
    // before the error is seen. The limit is 64 MiB, while a 16000 x 16000 screen at four bytes a
    // pixel would need about 1000000 kB.
    QVERIFY(resetPeakMemory());
    const qint64 before = peakMemoryKb();
    harness.load(bytes);
    QTRY_COMPARE(harness.decoder.state(), MultimediaDecoder::Error);
    harness.settle();
    const qint64 growth = peakMemoryKb() - before;
    QVERIFY2(growth < 64 * 1024, qPrintable(QStringLiteral("grew by %1 kB").arg(growth)));
    if (message.startsWith(QLatin1String("Failed to open"))) {
        // Nothing of the failed context is kept.
        QCOMPARE(harness.decoder.duration(), 0);
    }
}

void TestMultimediaDecoder::seekStartsBeforeTargetWithoutOldFrames() {
    DecoderHarness harness;
    harness.load(mediaFixture(QStringLiteral("h264_aac_10s_720p.mp4")));
    QTRY_COMPARE(harness.decoder.state(), MultimediaDecoder::Ready);
    // Frames decoded and still waiting in the workers when the seek comes.
    for (int i = 0; i < 60; ++i) {
        emit harness.decoder.requestNextFrame();
    }
    QTRY_VERIFY(!harness.surface.frames.isEmpty());
    QSignalSpy seeked(&harness.decoder, &MultimediaDecoder::seekSuccess);
    emit harness.decoder.seekPosition(6500);
    // The spy counts on the decoder's thread: a wait() begun after the signal would miss it.
    QTRY_COMPARE(seeked.count(), 1);
    // Frames shown before the seek are dropped only after it has succeeded, so anything recorded
    // from here on must belong to the new position.
    harness.surface.frames.clear();
    harness.pulling = true;
    emit harness.decoder.requestNextFrame();
    QTRY_VERIFY(harness.surface.frames.size() >= 10);
    const qint64 first = harness.surface.frames.first().startTime();
    // Seeking takes milliseconds, but frame times are microseconds. Decoding resumes at a key
    // frame, so the first frame may lie up to three seconds before the target, but not after it.
    QVERIFY2(first >= 3500000 && first <= 6500000, qPrintable(QString::number(first)));
    // An old frame that comes first fails the range above; one that slips in later from an earlier
    // position fails here.
    for (const QVideoFrame& frame : qAsConst(harness.surface.frames)) {
        QVERIFY2(frame.startTime() >= first, qPrintable(QString::number(frame.startTime())));
    }
    QCOMPARE(harness.decoder.state(), MultimediaDecoder::Decoding);
}

void TestMultimediaDecoder::seekAfterEndReadsOn() {
    DecoderHarness harness;
    QVERIFY(harness.decodeToEnd(mediaFixture(QStringLiteral("video_only.mp4"))));
    harness.surface.frames.clear();
    QSignalSpy seeked(&harness.decoder, &MultimediaDecoder::seekSuccess);
    emit harness.decoder.seekPosition(200);
    QTRY_COMPARE(seeked.count(), 1);
    // The seek must bring the decoder back from Finished, or the request below would have nothing
    // to read.
    QCOMPARE(harness.decoder.state(), MultimediaDecoder::Decoding);
    emit harness.decoder.requestNextFrame();
    QVERIFY(harness.waitForEnd());
    QVERIFY(!harness.surface.frames.isEmpty());
    // The first frame is at 0 and not at 200 ms, because reading goes back to the key frame before
    // the target.
    QCOMPARE(harness.surface.frames.first().startTime(), 0);
}

void TestMultimediaDecoder::reloadDuringDecoding() {
    DecoderHarness harness;
    harness.pulling = true;
    harness.load(mediaFixture(QStringLiteral("h264_aac_10s_720p.mp4")));
    QTRY_VERIFY(harness.surface.frames.size() >= 5);
    // Video media replaced by audio-only media while frames are in flight.
    harness.load(mediaFixture(QStringLiteral("audio_only.m4a")));
    QVERIFY(harness.waitForEnd());
    // The video stages set up for the first media must be returned to Idle, just as if the
    // audio-only media had been loaded first.
    QCOMPARE(harness.decoder.videoDecoder().state(), MultimediaThreadWorker::Idle);
    QCOMPARE(harness.decoder.videoScaler().state(), MultimediaThreadWorker::Idle);
    QCOMPARE(harness.decoder.videoAdapter().state(), MultimediaThreadWorker::Idle);

    // A failed load, then media that opens: the old failure is not the new media's.
    harness.surface.frames.clear();
    harness.audio.clear();
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("Failed to open multimedia:"));
    harness.load(QByteArray(64, 'x'));
    QTRY_COMPARE(harness.decoder.state(), MultimediaDecoder::Error);
    harness.load(mediaFixture(QStringLiteral("h264_aac_2s.mp4")));
    QVERIFY(harness.waitForEnd());
    // Exactly 50, counted since the clearing above: neither the failed load nor the earlier 720p
    // media adds a frame.
    QCOMPARE(harness.surface.frames.size(), 50);
}

void TestMultimediaDecoder::duration() {
    DecoderHarness harness;
    // Without any media the duration is 0, the same value that refusedMedia expects after a failed
    // open.
    QCOMPARE(harness.decoder.duration(), 0);
    harness.load(mediaFixture(QStringLiteral("h264_aac_10s_720p.mp4")));
    QTRY_COMPARE(harness.decoder.state(), MultimediaDecoder::Ready);
    // The container's duration need not be exactly ten seconds: 10040 ms passes, 10150 ms does
    // not.
    QVERIFY(qAbs(harness.decoder.duration() - 10000) <= 100);
}

// Frames go to a recording surface and sound to a list, so no window system is needed.
QTEST_GUILESS_MAIN(TestMultimediaDecoder)
#include "tst_multimediadecoder.moc"
