/*
 * Reads packets from media files with libavformat and hands them to the decoders one by one, with
 * no player or demuxing decoder in between. A decoder is started by emitting its init signal with
 * a stream, then takes packets through addPacket and gives results through getReadyFrames; an
 * empty packet marks the end. The audio results are checked as soon as a call returns, while the
 * video ones are awaited, because video decoding goes on after the call. Streams belong to the
 * opened file, which therefore has to outlive the decoder using them.
 */
#include <QtTest>

#include "mediatestsupport.h"

// The audio and video decoders on their own, fed packets by hand on this thread: time
// conversion, refusals, blocks, asking for more input, draining at the end and seeking.
class TestDecodeWorkers : public QObject {
    Q_OBJECT
private slots:
    void timeConversion_data();
    void timeConversion();
    void refusesStreamOfOtherKind();
    void audioBlocks();
    void videoAsksOnceAndDrains();
    void clearPendingDropsDecodedFrames();
};

namespace {
// A fixture opened straight from its file, for packets to feed the workers with.
struct OpenedMedia {
    explicit OpenedMedia(const QString& name) {
        const QByteArray path = QByteArray(NUVARO_MEDIA_DIR "/") + name.toUtf8();
        // The stream search runs only if opening succeeded. Either failure aborts the whole run,
        // so the tests need not check the context.
        if (avformat_open_input(&context, path.constData(), nullptr, nullptr) < 0 ||
            avformat_find_stream_info(context, nullptr) < 0) {
            qFatal("cannot open %s", path.constData());
        }
    }
    // Frees the streams too, so pointers from stream() end here. The tests declare the media
    // before the decoder, which is thus destroyed first.
    ~OpenedMedia() { avformat_close_input(&context); }
    // Lets FFmpeg pick the stream of that type; null if the file has none.
    AVStream* stream(AVMediaType type) const {
        const int index = av_find_best_stream(context, type, -1, -1, nullptr, 0);
        return index < 0 ? nullptr : context->streams[index];
    }
    // Reads on from the current position to the end, dropping packets of other streams. Nothing
    // rewinds the file, so a second call would return an empty list: keep the list to feed it
    // again.
    QList<ffmpeg::Packet> packets(const AVStream* stream) const {
        QList<ffmpeg::Packet> result;
        for (;;) {
            ffmpeg::Packet packet = ffmpeg::makePacket();
            if (av_read_frame(context, packet.data()) < 0) {
                return result;
            }
            if (packet->stream_index == stream->index) {
                result.append(packet);
            }
        }
    }
    // Must start as null: avformat_open_input then allocates the context itself.
    AVFormatContext* context = nullptr;
};
}  // namespace

void TestDecodeWorkers::timeConversion_data() {
    QTest::addColumn<int>("num");
    QTest::addColumn<int>("den");
    QTest::addColumn<qint64>("time");
    QTest::addColumn<qint64>("milliseconds");
    QTest::newRow("90 kHz") << 1 << 90000 << qint64(90000) << qint64(1000);
    QTest::newRow("ms base") << 1 << 1000 << qint64(6500) << qint64(6500);
    // 1023 ticks of 1/44100 s are 23.197 ms, cut to 23. In the next row, -270000 / 90000 gives -3
    // s, so times before zero keep their sign.
    QTest::newRow("44.1 kHz, truncated") << 1 << 44100 << qint64(1023) << qint64(23);
    QTest::newRow("before the start") << 1 << 90000 << qint64(-270000) << qint64(-3000);
}

void TestDecodeWorkers::timeConversion() {
    QFETCH(int, num);
    QFETCH(int, den);
    QFETCH(qint64, time);
    QFETCH(qint64, milliseconds);
    // Only the time base is filled in, as the conversions need nothing else from the stream.
    AVStream stream{};
    stream.time_base = AVRational{num, den};
    QCOMPARE(MultimediaDecoder::streamTimeBaseToMilliseconds(&stream, time), milliseconds);
    // Going back cannot restore the fraction cut off: 23 ms at 44.1 kHz gives about 1014 ticks, 9
    // short of 1023. The allowance is roughly one millisecond in ticks, here 44100 / 1000 + 1 =
    // 45.
    QVERIFY(qAbs(MultimediaDecoder::millisecondsToStreamTimeBase(&stream, milliseconds) - time) <=
            den / 1000 + 1);
    QCOMPARE(MultimediaDecoder::streamTimeBaseToMilliseconds(nullptr, time), 0);
    QCOMPARE(MultimediaDecoder::millisecondsToStreamTimeBase(nullptr, milliseconds), 0);
}

void TestDecodeWorkers::refusesStreamOfOtherKind() {
    OpenedMedia media(QStringLiteral("h264_aac_2s.mp4"));
    VideoDecoder video;
    // Has to come before the emit that logs it. An expected message that never arrives also fails
    // the test, so the wording is checked as well.
    QTest::ignoreMessage(QtCriticalMsg, "initCodec Stream is not valid format.");
    emit video.init(media.stream(AVMEDIA_TYPE_AUDIO));
    QTRY_COMPARE(video.state(), MultimediaThreadWorker::Error);

    AudioDecoder audio;
    QSignalSpy errors(&audio, &MultimediaThreadWorker::error);
    QTest::ignoreMessage(QtCriticalMsg, "onInit Stream is not valid format.");
    emit audio.init(media.stream(AVMEDIA_TYPE_VIDEO));
    // Compared without waiting: the audio decoder has already refused when the emit returns.
    QCOMPARE(audio.state(), MultimediaThreadWorker::Error);
    QCOMPARE(errors.count(), 1);
    QTest::ignoreMessage(QtCriticalMsg, "onInit Audio stream is not set.");
    // A null stream is refused with a message of its own, and the decoder stays in the error
    // state.
    emit audio.init(nullptr);
    QCOMPARE(audio.state(), MultimediaThreadWorker::Error);
}

void TestDecodeWorkers::audioBlocks() {
    OpenedMedia media(QStringLiteral("tone.wav"));
    AVStream* stream = media.stream(AVMEDIA_TYPE_AUDIO);
    AudioDecoder audio;
    emit audio.init(stream);
    QCOMPARE(audio.state(), MultimediaThreadWorker::Ready);
    QSignalSpy empty(&audio, &AudioDecoder::inQueueEmpty);
    const QList<ffmpeg::Packet> packets = media.packets(stream);
    for (const ffmpeg::Packet& packet : packets) {
        audio.addPacket(packet);
    }
    QCOMPARE(audio.inQueueCount(), 0);
    // Each packet is decoded within addPacket, so the queue runs empty, and says so, once per
    // packet.
    QCOMPARE(empty.count(), packets.size());
    const QList<AudioDecoder::Frame> blocks = audio.getReadyFrames();
    QVERIFY(!blocks.isEmpty());
    QCOMPARE(blocks.first().start, 0);
    qint64 samples = 0;
    for (int i = 0; i < blocks.size(); ++i) {
        QCOMPARE(blocks[i].sampleRate, 8000);
        QCOMPARE(blocks[i].channelCount, 1);
        if (i > 0) {
            // Blocks join without gap or overlap, so rounding must not build up from one block to
            // the next.
            QCOMPARE(blocks[i].start, blocks[i - 1].end);
        }
        // Four bytes per sample: one channel of 32-bit floats. The sum of 8000 at 8000 Hz is
        // exactly one second.
        samples += blocks[i].data.size() / 4;
    }
    QCOMPARE(samples, 8000);
    // A 440 Hz tone at FFmpeg's default amplitude of 1/8, as float samples.
    const auto* data = reinterpret_cast<const float*>(blocks.first().data.constData());
    // The peak checks the scale: 1/8 is 0.125, inside the limits, while samples left in 16-bit
    // range would reach about 4096.
    float peak = 0;
    for (int i = 0; i < blocks.first().data.size() / 4; ++i) {
        peak = qMax(peak, qAbs(data[i]));
    }
    QVERIFY(peak > 0.1f && peak < 0.2f);
    // The end: nothing held back, the drain packet leaves the queue.
    audio.addPacket(ffmpeg::makePacket());
    QCOMPARE(audio.inQueueCount(), 0);
    QCOMPARE(audio.state(), MultimediaThreadWorker::Ready);
    QVERIFY(audio.getReadyFrames().isEmpty());
}

void TestDecodeWorkers::videoAsksOnceAndDrains() {
    OpenedMedia media(QStringLiteral("six_frames.mp4"));
    AVStream* stream = media.stream(AVMEDIA_TYPE_VIDEO);
    VideoDecoder video;
    emit video.init(stream);
    QTRY_COMPARE(video.state(), MultimediaThreadWorker::Ready);
    // Created once the decoder is ready, so it counts only requests that follow the first packet.
    QSignalSpy needMore(&video, &VideoDecoder::needMoreData);
    const QList<ffmpeg::Packet> packets = media.packets(stream);
    QCOMPARE(packets.size(), 6);

    video.addPacket(packets.first());
    QTRY_COMPARE(video.inQueueCount(), 0);
    QTRY_COMPARE(needMore.count(), 1);

    QList<ffmpeg::Frame> frames;
    for (int i = 1; i < packets.size(); ++i) {
        // One packet at a time, waiting until it is taken. Frames are collected as they come,
        // including one left from the first packet.
        video.addPacket(packets[i]);
        QTRY_COMPARE(video.inQueueCount(), 0);
        frames.append(video.getReadyFrames());
    }
    // If all six were out already, the drain below would prove nothing.
    QVERIFY2(frames.size() < 6, "the codec holds frames back");
    video.addPacket(ffmpeg::makePacket());
    QTRY_COMPARE(video.inQueueCount(), 0);
    frames.append(video.getReadyFrames());
    QCOMPARE(frames.size(), 6);
    for (int i = 1; i < frames.size(); ++i) {
        // Strictly rising times show that frames leave in display order and that none is handed
        // out twice.
        QVERIFY(frames[i]->pts > frames[i - 1]->pts);
    }
    QCOMPARE(video.state(), MultimediaThreadWorker::Ready);
}

void TestDecodeWorkers::clearPendingDropsDecodedFrames() {
    OpenedMedia media(QStringLiteral("video_only.mp4"));
    AVStream* stream = media.stream(AVMEDIA_TYPE_VIDEO);
    VideoDecoder video;
    emit video.init(stream);
    QTRY_COMPARE(video.state(), MultimediaThreadWorker::Ready);
    const QList<ffmpeg::Packet> packets = media.packets(stream);
    for (const ffmpeg::Packet& packet : packets) {
        video.addPacket(packet);
    }
    // Waits until at least three packets have been taken, so that clearPending interrupts decoding
    // already under way. With 50 packets, the count must fall below 48.
    QTRY_VERIFY(video.inQueueCount() < packets.size() - 2);
    // Called as for a seek: it has to empty the queue and discard finished frames before it
    // returns.
    video.clearPending();
    QCOMPARE(video.inQueueCount(), 0);
    QVERIFY(video.getReadyFrames().isEmpty());
    // Passes still queued find nothing of the old place; the renewed codec decodes afresh.
    QCoreApplication::processEvents();
    QVERIFY(video.getReadyFrames().isEmpty());
    QCOMPARE(video.state(), MultimediaThreadWorker::Ready);
    // The same packets again from the first one, as if playback had jumped back to the start.
    for (const ffmpeg::Packet& packet : packets) {
        video.addPacket(packet);
    }
    video.addPacket(ffmpeg::makePacket());
    QTRY_COMPARE(video.inQueueCount(), 0);
    // One frame per packet: a leftover from before the clearing would give more, a codec not
    // properly renewed or drained would give fewer.
    QCOMPARE(video.getReadyFrames().size(), packets.size());
}

QTEST_GUILESS_MAIN(TestDecodeWorkers)
#include "tst_decodeworkers.moc"
