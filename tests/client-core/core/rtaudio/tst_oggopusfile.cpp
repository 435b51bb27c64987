/*
 * Checks the reader and writer of Ogg Opus voice messages, from single pages and comments up to
 * seeking and damaged input. Messages are made either with writeMessage(), which goes through
 * OggOpusFile, or page by page with OggBuilder, for files the writer would not produce. They are
 * then read back through OggOpusFile, AudioUtils or the opus command line tools. Two units recur:
 * page positions count samples at 48 kHz, 960 for each 20 ms packet, while the reader's pos(),
 * seek() and getDuration() use milliseconds.
 */
#include <QtTest>

#include "core/utils/audio_utils.h"
#include "voicemessagetestsupport.h"

using CoreApi::AudioUtils;
using CoreApi::FileOpenMode;
using namespace voicetest;

namespace {

// Every packet left, in order; stops at the first failed read.
QList<QByteArray> readAll(OggOpusFile& reader) {
    QList<QByteArray> packets;
    QByteArray packet;
    // The empty packet that ends a stream is read successfully too, so the list for a complete
    // file is one longer than its audio.
    while (reader.readPacket(packet)) {
        packets << packet;
    }
    return packets;
}

// A small valid message built without OggOpusFile, for damaging.
QByteArray builtMessage() {
    // Gives three pages: the identification header, the comments and the audio. The rows for
    // damaged files cut this message by page index and rely on that layout. The positions 960 and
    // 1920 are the ends of the two packets.
    const QList<QByteArray> audio = sizedPackets(2, 40);
    return OggBuilder()
        .packet(1, opusHead())
        .flush(1)
        .packet(1, opusTags({"METER=" + sampleMeter(), "DURATION=0000000040"}))
        .flush(1)
        .packet(1, audio[0], 960)
        .packet(1, audio[1], 1920)
        .flush(1)
        .bytes();
}

// Seek targets the table cannot know in advance.
constexpr int kFirstAudioPageEnd = -100;

}  // namespace

class TestOggOpusFile : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void toneReadByOpusTools();
    void commentsRewrittenInPlace_data();
    void commentsRewrittenInPlace();
    void readOnlyFileRefusesRewrite();
    void commentNames();
    void packetsReadBackInOrder_data();
    void packetsReadBackInOrder();
    void seekLandsOnThePacketHoldingTheTime_data();
    void seekLandsOnThePacketHoldingTheTime();
    void damagedFilesDoNotOpen_data();
    void damagedFilesDoNotOpen();
    void commentHeaderLengthsBeyondTheBytes_data();
    void commentHeaderLengthsBeyondTheBytes();
    void stereoHeaderKeepsDefaults();
    void openAndModeRefusals();

private:
    // Shared by all tests. If its creation fails in initTestCase(), Qt Test runs none of the test
    // functions.
    std::unique_ptr<Container> c_;
};

void TestOggOpusFile::initTestCase() {
    c_ = std::make_unique<Container>();
    QVERIFY(c_->isCreated());
}

void TestOggOpusFile::toneReadByOpusTools() {
    const QList<QByteArray> packets = tonePackets(125, 440);
    QCOMPARE(packets.size(), 125);
    int duration = -1;
    int position = -1;
    // Both values are taken inside the callback, while the writer is still open and after all
    // packets are in. 125 packets of 20 ms make 2500 ms.
    QVERIFY(writeMessage(c_->file("/voice/tone"), packets, [&](OggOpusFile& writer) {
        duration = writer.getDuration();
        position = writer.pos();
    }));
    QCOMPARE(duration, 2500);
    QCOMPARE(position, 2500);

    // Each header alone on its page; the stream ends on the final position.
    const QByteArray bytes = c_->bytes("/voice/tone");
    const QList<PageInfo> pages = pagesOf(bytes);
    QVERIFY(pages.size() >= 3);
    // Flag 0x02 marks the first page of a stream and 0x04 the last.
    QCOMPARE(pages.at(0).flags, quint8(0x02));
    QCOMPARE(pages.at(0).granule, 0);
    QCOMPARE(pages.at(1).flags, quint8(0x00));
    QCOMPARE(pages.at(1).granule, 0);
    QCOMPARE(pages.last().flags, quint8(0x04));
    // 125 packets * 960 = 120000, which at 48 kHz is again 2.5 s.
    QCOMPARE(pages.last().granule, 120000);

    const QString copy = c_->tempPath("tone.opus");
    {
        // The inner block closes the file, so all bytes are on disk before the tools read it.
        QFile out(copy);
        QVERIFY(out.open(QIODevice::WriteOnly));
        QCOMPARE(out.write(bytes), qint64(bytes.size()));
    }
    const ToolRun info = runTool("opusinfo", {copy});
    QVERIFY2(info.found, "opusinfo is missing: run scripts/install-deps.sh");
    // Its two warnings (pre-skip 0, the empty last packet) belong to the format and exit 1.
    QVERIFY2(info.exitCode == 1, qPrintable(info.output));
    // Exactly two, so that a defect which adds a warning of its own is noticed even though the
    // exit code stays 1.
    QCOMPARE(info.output.count("WARNING"), 2);
    QVERIFY2(info.output.contains("Implausibly low preskip"), qPrintable(info.output));
    QVERIFY2(info.output.contains("Invalid zero byte packet"), qPrintable(info.output));
    QCOMPARE(info.output.count("New logical stream"), 1);
    QVERIFY2(info.output.contains("Opus stream 1"), qPrintable(info.output));
    QVERIFY2(info.output.contains("Channels: 1"), qPrintable(info.output));
    QVERIFY2(info.output.contains("Original sample rate: 16000 Hz"), qPrintable(info.output));
    QVERIFY2(info.output.contains("Playback length: 0m:02.500s"), qPrintable(info.output));

    const QString raw = c_->tempPath("tone.raw");
    const ToolRun decode = runTool("opusdec", {"--quiet", "--rate", "48000", copy, raw});
    QVERIFY2(decode.found, "opusdec is missing: run scripts/install-deps.sh");
    QVERIFY2(decode.exitCode == 0, qPrintable(decode.output));
    // 120000 mono samples of 2 bytes. The exact size shows that nothing was trimmed from the start
    // or the end and that the raw output has no header.
    QCOMPARE(QFileInfo(raw).size(), qint64(120000 * 2));
}

void TestOggOpusFile::commentsRewrittenInPlace_data() {
    QTest::addColumn<QByteArray>("meter");
    QTest::addColumn<QByteArray>("duration");
    QTest::addColumn<QByteArray>("storedMeter");
    QTest::addColumn<qint64>("storedDuration");
    QTest::newRow("same lengths") << sampleMeter() << QByteArray("0000002500") << sampleMeter()
                                  << qint64(2500);
    // Left as written at the start; the length read is the audio's all the same.
    QTest::newRow("other lengths")
        << sampleMeter().left(59) << QByteArray("2500") << zeroMeter() << qint64(2500);
}

void TestOggOpusFile::commentsRewrittenInPlace() {
    QFETCH(QByteArray, meter);
    QFETCH(QByteArray, duration);
    QFETCH(QByteArray, storedMeter);
    QFETCH(qint64, storedDuration);
    const QList<QByteArray> packets = tonePackets(125, 440);
    const QString plain = QStringLiteral("/rewrite/plain-%1").arg(QTest::currentDataTag());
    const QString path = QStringLiteral("/rewrite/%1").arg(QTest::currentDataTag());
    // This copy is left alone and serves as the size the rewritten file must have.
    QVERIFY(writeMessage(c_->file(plain), packets));
    QVERIFY(writeMessage(c_->file(path), packets, [&](OggOpusFile& writer) {
        // The gain of the identification header goes out with the rewrite.
        writer.setOutputGain(10);
        writer.replaceComment("METER", meter);
        writer.replaceComment("DURATION", duration);
    }));

    // An equal size shows that the header was overwritten where it stood and no audio had to move.
    QCOMPARE(c_->bytes(path).size(), c_->bytes(plain).size());
    const auto file = c_->file(path);
    QCOMPARE(AudioUtils::getAudioLevels(file), storedMeter);
    QCOMPARE(AudioUtils::getDuration(file), storedDuration);
    OggOpusFile reader(file);
    QCOMPARE(reader.open(FileOpenMode::Read), 0);
    // The gain is expected in both rows, so it reaches the file even when the comments offered
    // with it do not fit.
    QCOMPARE(reader.head().outputGain, qint16(10));
    // All audio packets survive the rewrite, followed by the empty packet that ends the stream.
    QCOMPARE(readAll(reader), packets + QList<QByteArray>{QByteArray()});
}

void TestOggOpusFile::readOnlyFileRefusesRewrite() {
    QVERIFY(writeMessage(c_->file("/voice/readonly"), sizedPackets(5, 30),
                         [](OggOpusFile& w) { w.replaceComment("DURATION", "0000000100"); }));
    const QByteArray before = c_->bytes("/voice/readonly");
    {
        OggOpusFile reader(c_->file("/voice/readonly"));
        QCOMPARE(reader.open(FileOpenMode::Read), 0);
        // Has to be announced before the call. Qt Test also fails the function if the message
        // never comes, so this checks the refusal as well as silencing it.
        QTest::ignoreMessage(QtDebugMsg,
                             "OGG\treplaceComment: failed to replace comment with tag (DURATION) "
                             "in read only file");
        reader.replaceComment("DURATION", "0000009999");
        // The refused value has not reached the reader's memory either: 5 packets of 20 ms are
        // still 100 ms.
        QCOMPARE(reader.getDuration(), 100);
    }
    QCOMPARE(c_->bytes("/voice/readonly"), before);
}

void TestOggOpusFile::commentNames() {
    // Names that differ in case are separate entries, while a second entry with exactly the same
    // name is dropped in favour of the first.
    const Comments comments = {{"Duration", "0000001500"},
                               {"DURATION", "1500 ms"},
                               {"DURATION", "0000009999"},
                               {"EMPTY", ""},
                               {"SIGN", "a=b"}};
    QVERIFY(writeMessage(c_->file("/voice/names"), sizedPackets(2, 30), {}, comments));
    OggOpusFile reader(c_->file("/voice/names"));
    QCOMPARE(reader.open(FileOpenMode::Read), 0);
    QCOMPARE(reader.getComment("Duration"), QByteArray("0000001500"));
    // The second DURATION was never added; the first is not a number.
    QCOMPARE(reader.getComment("DURATION"), QByteArray("1500 ms"));
    // The comment "1500 ms" is present but not a plain number, so the duration is 0 although the
    // file holds audio.
    QCOMPARE(reader.getDuration(), 0);
    QCOMPARE(reader.getComment("duration"), QByteArray());
    QCOMPARE(reader.getComment("SIGN"), QByteArray("a=b"));
    QCOMPARE(reader.getComment("EMPTY"), QByteArray());
    // A comment is split at its first equals sign, so "SIGN=a=b" has the name SIGN and the value
    // "a=b". Looking for "SIGN=a" must not match by comparing the beginning of the stored text.
    QCOMPARE(reader.getComment("SIGN=a"), QByteArray());
}

void TestOggOpusFile::packetsReadBackInOrder_data() {
    QTest::addColumn<QList<QByteArray>>("packets");
    QTest::newRow("tone") << tonePackets(125, 440);
    QTest::newRow("one audio page") << sizedPackets(3, 50);
    QTest::newRow("no audio") << QList<QByteArray>();
    // libogg cuts pages inside packets this large.
    QTest::newRow("packets across pages") << sizedPackets(8, 20000);
}

void TestOggOpusFile::packetsReadBackInOrder() {
    QFETCH(QList<QByteArray>, packets);
    const QString path = QStringLiteral("/order/%1").arg(QTest::currentDataTag());
    QVERIFY(writeMessage(c_->file(path), packets));
    // The size picks out the "packets across pages" row, the one with eight packets. A change to
    // that row's count has to be made here too, or the check is skipped.
    if (packets.size() == 8) {
        bool continued = false;
        for (const PageInfo& page : pagesOf(c_->bytes(path))) {
            // Flag 0x01 marks a page that begins with the rest of a packet from the page before.
            // An Ogg page holds at most 65025 bytes, so packets of 20000 do not fit evenly.
            continued = continued || (page.flags & 0x01);
        }
        QVERIFY(continued);
    }

    OggOpusFile reader(c_->file(path));
    QCOMPARE(reader.open(FileOpenMode::Read), 0);
    QCOMPARE(reader.head().inputSampleRate, quint32(16000));
    QCOMPARE(reader.head().channelCount, quint8(1));
    QByteArray packet;
    for (int i = 0; i < packets.size(); ++i) {
        // Still false before the last audio packet, because the empty end packet has yet to be
        // read.
        QVERIFY(!reader.atEnd());
        QVERIFY(reader.readPacket(packet));
        QCOMPARE(packet, packets.at(i));
        // The position is the end of the packet just read: 20 after the first, 40 after the
        // second.
        QCOMPARE(reader.pos(), (i + 1) * 20);
    }
    // The empty end-of-stream packet comes last and takes no time.
    QVERIFY(reader.readPacket(packet));
    QCOMPARE(packet, QByteArray());
    QCOMPARE(reader.pos(), packets.size() * 20);
    QVERIFY(reader.atEnd());
    QVERIFY(!reader.readPacket(packet));
}

void TestOggOpusFile::seekLandsOnThePacketHoldingTheTime_data() {
    QTest::addColumn<int>("packetSize");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("readFirst");
    QTest::addColumn<int>("ms");
    // The packet read next, `count` for the end-of-stream packet, -1 when the seek fails.
    QTest::addColumn<int>("expected");
    // 1234 / 20 = 61.7, so the time lies inside packet 61, which covers 1220 to 1240 ms.
    QTest::newRow("inside a packet") << 200 << 125 << 0 << 1234 << 61;
    QTest::newRow("at a packet start") << 200 << 125 << 0 << 1220 << 61;
    QTest::newRow("back to zero") << 200 << 125 << 70 << 0 << 0;
    QTest::newRow("backwards") << 200 << 125 << 70 << 500 << 25;
    // After 30 packets the reader already stands at 600 ms, so the seek has to leave it there.
    QTest::newRow("where it is") << 200 << 125 << 30 << 600 << 30;
    QTest::newRow("within the page") << 200 << 125 << 2 << 100 << 5;
    // Both the target and the expected packet are placeholders here; the test works them out from
    // the pages.
    QTest::newRow("end of the page read") << 200 << 125 << 1 << kFirstAudioPageEnd << -2;
    QTest::newRow("a later page") << 200 << 125 << 2 << 2000 << 100;
    // The duration itself is a valid target and leads to the end-of-stream packet. One millisecond
    // more is refused.
    QTest::newRow("the end") << 200 << 125 << 3 << 2500 << 125;
    QTest::newRow("past the duration") << 200 << 125 << 0 << 2501 << -1;
    QTest::newRow("negative") << 200 << 125 << 0 << -1 << -1;
    QTest::newRow("across pages, forwards") << 20000 << 10 << 0 << 130 << 6;
    QTest::newRow("across pages, backwards") << 20000 << 10 << 8 << 50 << 2;
}

void TestOggOpusFile::seekLandsOnThePacketHoldingTheTime() {
    QFETCH(int, packetSize);
    QFETCH(int, count);
    QFETCH(int, readFirst);
    QFETCH(int, ms);
    QFETCH(int, expected);
    const QList<QByteArray> packets = sizedPackets(count, packetSize);
    const QString path = QStringLiteral("/seek/%1-%2").arg(packetSize).arg(count);
    // Padded to the ten digits the writer reserves: 125 packets give 0000002500.
    const QByteArray duration = QByteArray::number(count * 20).rightJustified(10, '0');
    QVERIFY(writeMessage(c_->file(path), packets,
                         [&](OggOpusFile& w) { w.replaceComment("DURATION", duration); }));
    if (ms == kFirstAudioPageEnd) {
        const QList<PageInfo> pages = pagesOf(c_->bytes(path));
        // Two header pages and at least two pages of audio, so there is a next page for the seek
        // to move on to.
        QVERIFY(pages.size() > 3);
        // Page 2 is the first with audio. Its position divided by 48 gives milliseconds: a page
        // ending at 48000 would give 1000 ms and packet 50.
        ms = int(pages.at(2).granule / 48);
        expected = ms / 20;
    }

    OggOpusFile reader(c_->file(path));
    QCOMPARE(reader.open(FileOpenMode::Read), 0);
    QByteArray packet;
    for (int i = 0; i < readFirst; ++i) {
        QVERIFY(reader.readPacket(packet));
    }
    QCOMPARE(reader.seek(ms), expected >= 0);
    if (expected < 0) {
        return;
    }
    // The position becomes the start of the packet and not the time asked for: seeking to 1234
    // leaves it at 1220.
    QCOMPARE(reader.pos(), expected * 20);
    // Reading goes on from there to the end.
    QCOMPARE(readAll(reader), packets.mid(expected) + QList<QByteArray>{QByteArray()});
    QVERIFY(reader.atEnd());
}

// Each row gives the bytes of a file and the log line that names the reason for refusing it. The
// lines differ by the stage at which reading the headers stops.
void TestOggOpusFile::damagedFilesDoNotOpen_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("line");
    const QByteArray valid = builtMessage();
    const QList<PageInfo> pages = pagesOf(valid);
    const QList<QByteArray> audio = sizedPackets(1, 40);
    const QByteArray tags = opusTags({"METER=" + sampleMeter(), "DURATION=0000000020"});

    // The length 16 is given because the text contains zero bytes, at which the string would
    // otherwise end.
    QTest::newRow("not ogg") << QByteArray("RIFF\x24\x08\0\0WAVEfmt ", 16) + QByteArray(3000, 'x')
                             << "OGG\tfetchHeaders: read page failed";
    // Page 0 is whole, but only 40 bytes of the comment page remain, too few for the comments it
    // announces.
    QTest::newRow("cut inside page 1")
        << valid.left(pages.at(1).offset + 40) << "OGG\tfetchHeaders: malformed id header";
    // Without page 0 the file starts with the comment page, which lacks the flag for the beginning
    // of a stream.
    QTest::newRow("first page not beginning")
        << valid.mid(pages.at(1).offset) << "OGG\tfetchHeaders: unrecognized format";
    QTest::newRow("two beginnings, one serial")
        << OggBuilder()
               .packet(7, opusHead())
               .flush(7)
               .restart(7)
               .packet(7, opusHead())
               .flush(7)
               .packet(7, tags)
               .flush(7)
               .bytes()
        << "OGG\tfetchHeaders: malformed header in file (%1)";
    QTest::newRow("comment header shares its page")
        << OggBuilder()
               .packet(1, opusHead())
               .flush(1)
               .packet(1, tags)
               .packet(1, audio[0], 960)
               .flush(1)
               .bytes()
        << "OGG\tfetchHeaders: malformed comment header";
    QTest::newRow("mapping family 1")
        << OggBuilder().packet(1, opusHead(2, 1)).flush(1).packet(1, tags).flush(1).bytes()
        << "OGG\tfetchHeaders: id header is malformed";
    // A comment of 70000 bytes is more than one page can hold, so this header runs on into page 2.
    // The cut below leaves 100 bytes of that page.
    const QByteArray longTags = OggBuilder()
                                    .packet(1, opusHead())
                                    .flush(1)
                                    .packet(1, opusTags({"PICTURE=" + QByteArray(70000, 'p')}))
                                    .flush(1)
                                    .bytes();
    QTest::newRow("comment header cut on its second page")
        << longTags.left(pagesOf(longTags).at(2).offset + 100)
        << "OGG\tfetchHeaders: malformed header";
    // The packet keeps its length and place, and just the last letter of its signature is wrong.
    QTest::newRow("no comment header") << OggBuilder()
                                              .packet(1, opusHead())
                                              .flush(1)
                                              .packet(1, "OpusTagz" + tags.mid(8))
                                              .flush(1)
                                              .bytes()
                                       << "OGG\tparse comment failed";
}

void TestOggOpusFile::damagedFilesDoNotOpen() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, line);
    const QString path = QStringLiteral("/damaged/%1").arg(QTest::currentDataTag());
    QVERIFY(c_->put(path, bytes));
    const auto file = c_->file(path);
    {
        OggOpusFile reader(file);
        // One row has %1 in its line because the message contains the path, which is known only
        // here.
        QTest::ignoreMessage(QtDebugMsg, qPrintable(line.replace("%1", path)));
        QTest::ignoreMessage(QtDebugMsg, "OGG\tinternalOpen: failed to fetch headers");
        // All rows end with the same result code, 7, so the log line is what tells the causes
        // apart.
        QCOMPARE(reader.open(FileOpenMode::Read), 7);
        QVERIFY(!reader.isOpen());
        // A failed open has to close the underlying file as well, or the helpers below could not
        // open it again.
        QVERIFY(!file->isOpen());
        QCOMPARE(reader.getComment("METER"), QByteArray());
        QByteArray packet;
        QVERIFY(!reader.readPacket(packet));
    }
    // The same file through the helpers, each of which opens it anew: they turn the failure into
    // empty results.
    QCOMPARE(AudioUtils::getAudioLevels(file), QByteArray());
    QCOMPARE(AudioUtils::getDuration(file), qint64(0));
    QCOMPARE(AudioUtils::getPCM(file), QList<short>());
    QVERIFY(!file->isOpen());
}

void TestOggOpusFile::commentHeaderLengthsBeyondTheBytes_data() {
    QTest::addColumn<QByteArray>("tags");
    QTest::addColumn<QString>("line");
    // The largest 32-bit length, 4294967295, which would read as -1 if taken as a signed number.
    const QByteArray le32max = QByteArray::fromHex("ffffffff");
    // Lengths are stored with the low byte first: 06000000 is 6, the size of the name that
    // follows.
    const QByteArray vendor = QByteArray::fromHex("06000000") + "Nuvaro";
    QTest::newRow("vendor length") << "OpusTags" + le32max + "Nuvaro" + QByteArray(4, '\0')
                                   << "OGG\tparseCommentHeader: incorrent vendor length";
    // The first comment, "A=" with length 2, is complete. The bytes end where the second one's
    // length should be, so the message names index 1.
    QTest::newRow("comment count")
        << "OpusTags" + vendor + le32max + QByteArray::fromHex("02000000") + "A="
        << "OGG\tparseCommentHeader: user comment [1] length is missed";
    // Room reserved for this many comments would take 16 GiB.
    QTest::newRow("comment count of 2^31 - 1")
        << "OpusTags" + vendor + QByteArray::fromHex("ffffff7f") + QByteArray::fromHex("02000000") +
               "A="
        << "OGG\tparseCommentHeader: user comment [1] length is missed";
    QTest::newRow("comment length")
        << "OpusTags" + vendor + QByteArray::fromHex("01000000") + le32max + "A=1"
        << "OGG\tparseCommentHeader: user comment [0] is missed";
    // Two bytes stand where the count needs four.
    QTest::newRow("no comment count")
        << "OpusTags" + vendor + QByteArray(2, '\0')
        << "OGG\tparseCommentHeader: user comment list length is missed";
    // 12 bytes hold the signature and a vendor length but no room for a count. The length is given
    // explicitly because of the zero bytes.
    QTest::newRow("short") << QByteArray("OpusTags\0\0\0\0", 12)
                           << "OGG\tparseCommentHeader: incorrent opus comment length";
}

void TestOggOpusFile::commentHeaderLengthsBeyondTheBytes() {
    QFETCH(QByteArray, tags);
    QFETCH(QString, line);
    const QByteArray audio = sizedPackets(1, 40).first();
    const QString path = QStringLiteral("/lengths/%1").arg(QTest::currentDataTag());
    QVERIFY(c_->put(path, OggBuilder()
                              .packet(1, opusHead())
                              .flush(1)
                              .packet(1, tags)
                              .flush(1)
                              .packet(1, audio, 960)
                              .flush(1)
                              .bytes()));
    // The header is taken as one without comments; the audio still reads.
    OggOpusFile reader(c_->file(path));
    QTest::ignoreMessage(QtDebugMsg, qPrintable(line));
    // Opening succeeds, unlike for the damaged files above: the signature is right and the page is
    // whole, so bad lengths cost the comments and not the audio.
    QCOMPARE(reader.open(FileOpenMode::Read), 0);
    QCOMPARE(reader.getComment("A"), QByteArray());
    QByteArray packet;
    QVERIFY(reader.readPacket(packet));
    QCOMPARE(packet, audio);
}

void TestOggOpusFile::stereoHeaderKeepsDefaults() {
    const QByteArray audio = sizedPackets(1, 40).first();
    QVERIFY(c_->put("/voice/stereo", OggBuilder()
                                         .packet(1, opusHead(2))
                                         .flush(1)
                                         .packet(1, opusTags({"DURATION=0000000020"}))
                                         .flush(1)
                                         .packet(1, audio, 960)
                                         .flush(1)
                                         .bytes()));
    OggOpusFile reader(c_->file("/voice/stereo"));
    QTest::ignoreMessage(QtDebugMsg, "OGG\tparseIdentificationHeader: incorrect channel mapping");
    QCOMPARE(reader.open(FileOpenMode::Read), 0);
    // The identification header is rejected as a whole, so even its channel count is not taken
    // over. Since open() still returns 0, a caller has to look at valid before using these fields.
    QCOMPARE(reader.head().channelCount, quint8(0));
    QCOMPARE(reader.head().inputSampleRate, quint32(48000));
    QVERIFY(!reader.head().valid);
    QCOMPARE(reader.getDuration(), 20);
    QByteArray packet;
    QVERIFY(reader.readPacket(packet));
    QCOMPARE(packet, audio);
}

void TestOggOpusFile::openAndModeRefusals() {
    OggOpusFile nothing;
    QTest::ignoreMessage(QtDebugMsg, "OGG\topen: empty or null file name");
    // The result codes tell the refusals apart: 2 for no file name, 1 for a file that cannot be
    // opened and 5 for one that is already open.
    QCOMPARE(nothing.open(FileOpenMode::Read), 2);

    OggOpusFile missing(c_->file("/voice/missing"));
    QTest::ignoreMessage(QtDebugMsg, "OGG\topen: failed to open file (/voice/missing) result: (1)");
    QCOMPARE(missing.open(FileOpenMode::Read), 1);

    OggOpusFile writer(c_->file("/voice/modes"));
    // The stream's rate and channel count are set before opening for writing.
    writer.initOpusLogicalStream(kRate, 1);
    QCOMPARE(writer.open(FileOpenMode::Write), 0);
    QTest::ignoreMessage(QtDebugMsg, "OGG\topen: file (/voice/modes) has already been opened");
    // The second open is refused but does not disturb the first: the packet written below still
    // ends up in the file.
    QCOMPARE(writer.open(FileOpenMode::Write), 5);
    QByteArray packet;
    QTest::ignoreMessage(QtDebugMsg, "OGG\twrite: read operations not allowed");
    QVERIFY(!writer.readPacket(packet));
    QVERIFY(!writer.seek(0));
    writer.writePacket(sizedPackets(1, 30).first(), kFrame);
    // Closing finishes the stream, which is where the empty last packet read below comes from.
    writer.close();
    QTest::ignoreMessage(QtDebugMsg, "OGG\twrite: file not opened");
    // writePacket() gives no result to check, so a write after closing shows up just in the log.
    // The read at the end confirms that it added nothing.
    writer.writePacket(packet, kFrame);

    OggOpusFile reader(c_->file("/voice/modes"));
    QCOMPARE(reader.open(FileOpenMode::Read), 0);
    QTest::ignoreMessage(QtDebugMsg, "OGG\twrite: write operations not allowed");
    reader.writePacket(sizedPackets(1, 30).first(), kFrame);
    // One packet and the empty end packet: neither the write after closing nor the one on the
    // reader left anything behind, and the refused write did not move the reading position.
    QCOMPARE(readAll(reader), QList<QByteArray>({sizedPackets(1, 30).first(), QByteArray()}));
}

QTEST_GUILESS_MAIN(TestOggOpusFile)
#include "tst_oggopusfile.moc"
