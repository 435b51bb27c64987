#include <QtTest>
#include <atomic>
#include <thread>
#include <vector>

#include "multimedia/multimediadecoder.h"

// Which attachments the media viewer offers to play: names libavformat knows as input formats,
// in any case, and the extensions of the decoder's own list, in their case.
class TestPlayableMedia : public QObject {
    Q_OBJECT
private slots:
    // First, so that the threads make the first calls of the process.
    void concurrentFirstCallsAgree();
    void playable_data();
    void playable();
};

void TestPlayableMedia::playable_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("playable");

    QTest::newRow("flac") << "song.flac" << true;
    QTest::newRow("format name in upper case") << "clip.WEBM" << true;
    QTest::newRow("mp4 in upper case") << "holiday.MP4" << true;
    QTest::newRow("opus") << "voice.opus" << true;
    QTest::newRow("mkv") << "film.mkv" << true;
    QTest::newRow("m4p from the list") << "voice.m4p" << true;
    QTest::newRow("m4r from the list") << "ring.m4r" << true;
    QTest::newRow("the list keeps its case") << "ring.M4R" << false;
    QTest::newRow("3ga from the list") << "memo.3ga" << true;
    QTest::newRow("a demuxer's name") << "anim.gif" << true;
    QTest::newRow("path with folders") << "/home/u/music.d/track.mp3" << true;
    QTest::newRow("document") << "doc.pdf" << false;
    QTest::newRow("archive") << "backup.zip" << false;
    QTest::newRow("no dot") << "notes" << false;
    QTest::newRow("ending in a dot") << "song." << false;
    QTest::newRow("empty") << "" << false;
}

void TestPlayableMedia::playable() {
    QFETCH(QString, name);
    QFETCH(bool, playable);
    QCOMPARE(MultimediaDecoder::isSupportedMultimedia(name), playable);
}

void TestPlayableMedia::concurrentFirstCallsAgree() {
    // Threads that ask together get the answers that one thread gets.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&wrong] {
            for (int n = 0; n < 200; ++n) {
                if (!MultimediaDecoder::isSupportedMultimedia(QStringLiteral("a.m4p")) ||
                    MultimediaDecoder::isSupportedMultimedia(QStringLiteral("a.M4P")) ||
                    !MultimediaDecoder::isSupportedMultimedia(QStringLiteral("a.ogg"))) {
                    ++wrong;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    QCOMPARE(wrong.load(), 0);
}

QTEST_GUILESS_MAIN(TestPlayableMedia)
#include "tst_playablemedia.moc"
