#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QtTest>
#include <cmath>
#include <memory>

#include "logcapture.h"
#include "mediatestsupport.h"
#include "monitorrecorder.h"
#include "multimedia/multimediaplayer.h"
#include "pulsetestdaemon.h"

namespace {

constexpr int kWait = 60000;
// Set in the child run that has no sound server to reach.
constexpr char kNoAudioChild[] = "NUVARO_PLAYER_NO_AUDIO_CHILD";
// Set in the child run on a screen scaled by kScale.
constexpr char kScaledChild[] = "NUVARO_PLAYER_SCALED_CHILD";
constexpr int kScale = 8;

// A surface that also notes how much the player held queued when the first frame came.
class WatchedSurface : public RecordingSurface {
public:
    explicit WatchedSurface(MultimediaPlayer& player)
        : RecordingSurface({QVideoFrame::Format_YUV420P}), player_(player) {}
    bool present(const QVideoFrame& frame) override {
        if (frames.isEmpty()) {
            // The frame shown has just left the queue.
            videoQueuedAtFirst = player_.videoCacheCount() + 1;
            audioQueuedAtFirst = maxAudioQueued;
            RecordingSurface::present(frame);
            if (onFirst) onFirst();
            return true;
        }
        return RecordingSurface::present(frame);
    }
    int videoQueuedAtFirst = -1;
    int audioQueuedAtFirst = -1;
    int maxAudioQueued = 0;
    std::function<void()> onFirst;

private:
    MultimediaPlayer& player_;
};

struct PlayerRig {
    PlayerRig() : surface(player) {
        av_log_set_level(AV_LOG_ERROR);
        QObject::connect(&player, &MultimediaPlayer::audioCacheCountChanged, [this] {
            if (surface.frames.isEmpty()) {
                surface.maxAudioQueued = qMax(surface.maxAudioQueued, player.audioCacheCount());
            }
        });
        player.setVideoSurface(&surface);
    }
    // The player signals while it goes, after the surface and a test's own counters are gone.
    ~PlayerRig() { QObject::disconnect(&player, nullptr, nullptr, nullptr); }
    bool load(const QString& file) {
        player.setMultimedia(mediaFixture(file));
        QTRY_VERIFY_WITH_TIMEOUT_RETURN(player.state() != MultimediaPlayer::Idle, kWait);
        return player.state() == MultimediaPlayer::Loaded;
    }
    bool waitFor(MultimediaPlayer::State state) {
        QTRY_VERIFY_WITH_TIMEOUT_RETURN(player.state() == state, kWait);
        return true;
    }
    MultimediaPlayer player;
    WatchedSurface surface;
};

// Samples of the recording that lie in 10 ms windows carrying sound.
int soundingSamples(const QVector<qint16>& samples) {
    constexpr int kWindow = 160;
    int sounding = 0;
    for (int begin = 0; begin + kWindow <= samples.size(); begin += kWindow) {
        double sum = 0;
        for (int i = begin; i < begin + kWindow; ++i) sum += double(samples[i]) * samples[i];
        if (std::sqrt(sum / kWindow) > 100) sounding += kWindow;
    }
    return sounding;
}

}  // namespace

// The media player over the real decoder: the start with full queues, the clock to the last
// frame, pausing and seeking, the volume, refused media, sound reaching a PulseAudio null sink
// and playback without any sound server.
class TestMultimediaPlayer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void playsToTheEnd_data();
    void playsToTheEnd();
    void soundReachesTheSpeaker();
    void positionFollowsTheSound_data();
    void positionFollowsTheSound();
    void pauseHoldsWhileFramesArrive();
    void seekWhilePausedEndsPaused();
    void seekPositionIsClamped_data();
    void seekPositionIsClamped();
    void volumeAndCallingErrors();
    void mediaBeforeAnySurfaceFails_data();
    void mediaBeforeAnySurfaceFails();
    void videoEndsWithoutSoundServer();
    void videoAtTheScreensPixels();

private:
    std::unique_ptr<PulseTestDaemon> pulse_;
};

void TestMultimediaPlayer::initTestCase() {
    if (qEnvironmentVariableIsSet(kNoAudioChild)) {
        return;
    }
    pulse_ = std::make_unique<PulseTestDaemon>(1);
    QVERIFY2(pulse_->start(), qPrintable(pulse_->errorString()));
    pulse_->applyToThisProcess();
}

void TestMultimediaPlayer::playsToTheEnd_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("frames");
    QTest::addColumn<bool>("audio");
    QTest::addColumn<int>("codecThreads");

    for (const CodecThreads& threads : codecThreadCounts()) {
        QTest::addRow("H.264 and AAC, 2 s, %s", threads.name)
            << "h264_aac_2s.mp4" << 50 << true << threads.count;
        QTest::addRow("VP9 and Opus, %s", threads.name)
            << "vp9_opus.webm" << 25 << true << threads.count;
        QTest::addRow("video only, %s", threads.name)
            << "video_only.mp4" << 25 << false << threads.count;
        // Fewer frames than the start waits for, most of them only given up at the end.
        QTest::addRow("six frames, %s", threads.name)
            << "six_frames.mp4" << 6 << false << threads.count;
    }
}

void TestMultimediaPlayer::playsToTheEnd() {
    QFETCH(QString, file);
    QFETCH(int, frames);
    QFETCH(bool, audio);
    QFETCH(int, codecThreads);
    const ScopedCodecThreadCount threads(codecThreads);

    PlayerRig rig;
    QSignalSpy durations(&rig.player, &MultimediaPlayer::durationChanged);
    QVERIFY(rig.load(file));
    QVERIFY(rig.player.duration() > 0);
    QVERIFY(!durations.isEmpty());
    QCOMPARE(rig.player.hasAudio(), audio);
    QVERIFY(rig.player.hasVideo());

    rig.player.play();
    QCOMPARE(rig.player.state(), MultimediaPlayer::Playing);
    QVERIFY(rig.surface.frames.isEmpty());
    QVERIFY(rig.waitFor(MultimediaPlayer::Stopped));

    QCOMPARE(rig.surface.frames.size(), frames);
    QVERIFY(!rig.surface.isActive());
    if (frames >= MultimediaPlayer::kCacheTarget) {
        QVERIFY2(rig.surface.videoQueuedAtFirst >= MultimediaPlayer::kCacheTarget,
                 qPrintable(QString::number(rig.surface.videoQueuedAtFirst)));
    }
    if (audio) {
        QVERIFY2(rig.surface.audioQueuedAtFirst >= MultimediaPlayer::kCacheTarget,
                 qPrintable(QString::number(rig.surface.audioQueuedAtFirst)));
    }
    qint64 previous = -1;
    for (const QVideoFrame& frame : qAsConst(rig.surface.frames)) {
        QVERIFY(frame.startTime() > previous);
        previous = frame.startTime();
    }
    QVERIFY(rig.player.position() >= rig.surface.frames.last().startTime() / 1000);
}

void TestMultimediaPlayer::soundReachesTheSpeaker() {
    MonitorRecorder recorder(pulse_->server(), QStringLiteral("spk.monitor"));
    QVERIFY2(recorder.start(), qPrintable(recorder.errorString()));
    PlayerRig rig;
    QVERIFY(rig.load(QStringLiteral("opus.ogg")));
    QVERIFY(rig.player.hasAudio());
    QVERIFY(!rig.player.hasVideo());
    const qint64 duration = rig.player.duration();
    rig.player.play();
    QVERIFY(rig.waitFor(MultimediaPlayer::Stopped));
    QVERIFY(rig.surface.frames.isEmpty());
    QVERIFY(rig.player.position() > duration - 100);

    // The recorder takes 16 kHz; the null sink may run slower than the clock, so amounts count.
    const int half = int(duration * 16 / 2);
    QVERIFY2(
        recorder.waitFor(
            [half](const QVector<qint16>& samples) { return soundingSamples(samples) >= half; },
            30000),
        qPrintable(QString::number(soundingSamples(recorder.samples()))));
}

void TestMultimediaPlayer::positionFollowsTheSound_data() {
    QTest::addColumn<QString>("file");
    QTest::newRow("MP3") << "tone.mp3";
    QTest::newRow("Vorbis") << "vorbis.ogg";
    // Blocks that fill the output exactly.
    QTest::newRow("WAV") << "tone_44k.wav";
    QTest::newRow("AAC") << "audio_only.m4a";
    // Less sound than the server waits for before it starts a stream.
    QTest::newRow("short WAV") << "tone.wav";
}

// The shown position against the sound the sink has played, sampled as it goes: the test server
// starts a new stream only at its sink's next wake-up, up to 2 s on, and then neither may run
// ahead of the other.
void TestMultimediaPlayer::positionFollowsTheSound() {
    QFETCH(QString, file);
    constexpr int kSlackMs = 150;
    MonitorRecorder recorder(pulse_->server(), QStringLiteral("spk.monitor"));
    QVERIFY2(recorder.start(), qPrintable(recorder.errorString()));
    PlayerRig rig;
    QVERIFY(rig.load(file));
    const qint64 duration = rig.player.duration();
    const auto heardMs = [&] { return soundingSamples(recorder.samples()) / 16; };

    qint64 worstAhead = 0;
    qint64 worstBehind = 0;
    const auto sample = [&] {
        const qint64 heard = heardMs();
        worstAhead = qMax(worstAhead, rig.player.position() - heard);
        worstBehind = qMax(worstBehind, heard - rig.player.position());
    };
    QTimer sampler;
    connect(&sampler, &QTimer::timeout, this, sample);
    connect(&rig.player, &MultimediaPlayer::positionChanged, this, sample);
    sampler.start(20);
    rig.player.play();
    QVERIFY(rig.waitFor(MultimediaPlayer::Stopped));
    sampler.stop();
    const qint64 heardAtEnd = heardMs();
    QVERIFY2(worstAhead <= kSlackMs, qPrintable(QString::number(worstAhead)));
    QVERIFY2(worstBehind <= kSlackMs, qPrintable(QString::number(worstBehind)));
    // It ends with the sound, all of it.
    QVERIFY2(heardAtEnd >= duration - kSlackMs, qPrintable(QString::number(heardAtEnd)));
    QVERIFY(rig.player.position() >= duration - 100);
}

void TestMultimediaPlayer::pauseHoldsWhileFramesArrive() {
    PlayerRig rig;
    QVERIFY(rig.load(QStringLiteral("h264_aac_2s.mp4")));
    // Counts what still comes once paused: what the presentation asked for is on its way.
    int arrivals = 0;
    int audio = 0;
    int video = 0;
    const auto count = [&] {
        if (rig.player.state() == MultimediaPlayer::Paused) {
            arrivals +=
                (rig.player.audioCacheCount() > audio) + (rig.player.videoCacheCount() > video);
        }
        audio = rig.player.audioCacheCount();
        video = rig.player.videoCacheCount();
    };
    connect(&rig.player, &MultimediaPlayer::audioCacheCountChanged, this, count);
    connect(&rig.player, &MultimediaPlayer::videoCacheCountChanged, this, count);
    rig.surface.onFirst = [&] { rig.player.pause(); };
    rig.player.play();
    QTRY_VERIFY_WITH_TIMEOUT(!rig.surface.frames.isEmpty(), kWait);
    // On a busy machine all that was asked for can be in before the first frame is shown and the
    // pause taken: then the caches hold it. Either way decoded media waits while paused.
    const auto waiting = [&] {
        return rig.player.audioCacheCount() + rig.player.videoCacheCount() > 0;
    };
    QTRY_VERIFY_WITH_TIMEOUT(arrivals > 0 || waiting(), 10000);
    QTest::qWait(300);
    QVERIFY(waiting());
    QCOMPARE(rig.player.state(), MultimediaPlayer::Paused);
    QCOMPARE(rig.surface.frames.size(), 1);

    rig.player.play();
    QVERIFY(rig.waitFor(MultimediaPlayer::Stopped));
    QCOMPARE(rig.surface.frames.size(), 50);
}

void TestMultimediaPlayer::seekWhilePausedEndsPaused() {
    PlayerRig rig;
    QVERIFY(rig.load(QStringLiteral("h264_aac_2s.mp4")));
    rig.player.play();
    QTRY_VERIFY_WITH_TIMEOUT(!rig.surface.frames.isEmpty(), kWait);
    rig.player.pause();
    const int shown = rig.surface.frames.size();

    QSignalSpy states(&rig.player, &MultimediaPlayer::stateChanged);
    rig.player.setPosition(1000);
    QCOMPARE(rig.player.state(), MultimediaPlayer::Seeking);
    QCOMPARE(rig.player.position(), 1000);
    QTRY_VERIFY_WITH_TIMEOUT(rig.player.state() != MultimediaPlayer::Seeking, kWait);
    QCOMPARE(rig.player.state(), MultimediaPlayer::Paused);
    QCOMPARE(states.count(), 2);
    QCOMPARE(rig.surface.frames.size(), shown);
    QVERIFY(rig.player.videoCacheCount() >= MultimediaPlayer::kCacheTarget);
    QVERIFY(rig.player.position() <= 1000);

    // Playing on from there shows the frames after the seek in order.
    rig.player.play();
    QVERIFY(rig.waitFor(MultimediaPlayer::Stopped));
    QVERIFY(rig.surface.frames.at(shown).startTime() <= 1000 * 1000);
    QCOMPARE(rig.surface.frames.last().startTime(), 1960 * 1000);
}

void TestMultimediaPlayer::seekPositionIsClamped_data() {
    QTest::addColumn<qint64>("asked");
    QTest::addColumn<bool>("toEnd");

    QTest::newRow("before the start") << qint64(-5) << false;
    QTest::newRow("beyond the end") << qint64(100000) << true;
}

void TestMultimediaPlayer::seekPositionIsClamped() {
    QFETCH(qint64, asked);
    QFETCH(bool, toEnd);

    PlayerRig rig;
    QVERIFY(rig.load(QStringLiteral("h264_aac_2s.mp4")));
    rig.player.play();
    QTRY_VERIFY_WITH_TIMEOUT(!rig.surface.frames.isEmpty(), kWait);
    rig.player.setPosition(asked);
    QCOMPARE(rig.player.position(), toEnd ? rig.player.duration() : 0);
    QCOMPARE(rig.player.state(), MultimediaPlayer::Seeking);
    QVERIFY(rig.waitFor(MultimediaPlayer::Stopped));
}

void TestMultimediaPlayer::volumeAndCallingErrors() {
    testlog::LogCapture log("app.MultimediaPlayer", testlog::LogCapture::Match::Exact);
    MultimediaPlayer player;
    QSignalSpy volumes(&player, &MultimediaPlayer::volumeChanged);
    QCOMPARE(player.volume(), 100);
    player.setVolume(150);
    QCOMPARE(player.volume(), 100);
    QCOMPARE(volumes.count(), 0);
    player.setVolume(40);
    player.setVolume(40);
    QCOMPARE(volumes.count(), 1);
    player.setVolume(-1);
    QCOMPARE(player.volume(), 0);
    player.setVolume(150);
    player.setVolume(150);
    QCOMPARE(player.volume(), 100);
    QCOMPARE(volumes.count(), 3);

    QSignalSpy states(&player, &MultimediaPlayer::stateChanged);
    player.play();
    player.pause();
    player.stop();
    QCOMPARE(player.state(), MultimediaPlayer::Idle);
    QCOMPARE(states.count(), 0);
    QCOMPARE(log.count(QStringLiteral("play Play called in insufficient state!")), 1);
    QCOMPARE(log.count(QStringLiteral("pause Pause called in insufficient state!")), 1);
    QCOMPARE(log.count(QStringLiteral("stop Stop called in insufficient state!")), 1);
}

void TestMultimediaPlayer::mediaBeforeAnySurfaceFails_data() {
    QTest::addColumn<QString>("file");
    QTest::newRow("video") << "h264_aac_2s.mp4";
    QTest::newRow("audio only") << "opus.ogg";
}

void TestMultimediaPlayer::mediaBeforeAnySurfaceFails() {
    QFETCH(QString, file);
    MultimediaPlayer player;
    player.setMultimedia(mediaFixture(file));
    QTRY_COMPARE_WITH_TIMEOUT(player.state(), MultimediaPlayer::Error, kWait);
    QVERIFY(player.multimedia().isEmpty());
    player.play();
    QCOMPARE(player.state(), MultimediaPlayer::Error);
    // The viewer's slider still seeks: the error stays, rather than a seek that never ends.
    player.setPosition(500);
    QCOMPARE(player.state(), MultimediaPlayer::Error);
}

void TestMultimediaPlayer::videoEndsWithoutSoundServer() {
    if (!qEnvironmentVariableIsSet(kNoAudioChild)) {
        // The sound server is reached once per process: the case runs in a process of its own.
        QTemporaryDir dir;
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kNoAudioChild), QStringLiteral("1"));
        environment.insert(QStringLiteral("PULSE_SERVER"), "unix:" + dir.filePath("nowhere"));
        environment.remove(QStringLiteral("PULSE_SINK"));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("videoEndsWithoutSoundServer")});
        QVERIFY(child.waitForFinished(kWait * 2));
        const QByteArray output = child.readAll();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 output.constData());
        return;
    }
    testlog::LogCapture log("app.MultimediaPlayer", testlog::LogCapture::Match::Exact);
    PlayerRig rig;
    QVERIFY(rig.load(QStringLiteral("h264_aac_2s.mp4")));
    rig.player.play();
    QVERIFY(rig.waitFor(MultimediaPlayer::Stopped));
    QCOMPARE(rig.surface.frames.size(), 50);
    QCOMPARE(log.count(QStringLiteral("Audio output is not set!")), 1);
}

// The offscreen screen's 800x600 pixels are 100x75 logical ones at a scale factor of 8: a
// 160x120 video still fits the screen's pixels and comes whole. Before, the player bounded
// frames by the logical size and the video came at 100x75.
void TestMultimediaPlayer::videoAtTheScreensPixels() {
    if (!qEnvironmentVariableIsSet(kScaledChild)) {
        // The scale factor is read once, when the application starts.
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kScaledChild), QStringLiteral("1"));
        // A video alone: no sound server is needed.
        environment.insert(QString::fromLatin1(kNoAudioChild), QStringLiteral("1"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(kScale));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("videoAtTheScreensPixels")});
        QVERIFY(child.waitForFinished(kWait * 2));
        const QByteArray output = child.readAll();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 output.constData());
        return;
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    QVERIFY(screen);
    QCOMPARE(screen->geometry().size() * kScale, QSize(800, 600));
    PlayerRig rig;
    QVERIFY(rig.load(QStringLiteral("video_only.mp4")));
    rig.player.play();
    QTRY_VERIFY_WITH_TIMEOUT(!rig.surface.frames.isEmpty(), kWait);
    QCOMPARE(rig.surface.frames.first().size(), QSize(160, 120));
}

QTEST_MAIN(TestMultimediaPlayer)
#include "tst_multimediaplayer.moc"
