/*
 * Presents decoded sound and video at their times, while the decoder runs on a thread of its own.
 * Its signals fill two queues, and startPlayback() starts the clock once enough is buffered. That
 * clock is syncTimestamp_, the wall time at which position 0 would have been shown, or zero while
 * nothing is presented. Two single-shot timers then take due blocks and frames off the queues, and
 * each removal asks for more material if the queue is short. Load numbers and epochs mark work
 * under way, so that answers belonging to earlier media or positions are ignored.
 */
#include "multimedia/multimediaplayer.h"

#include <QAbstractVideoSurface>
#include <QAudioDeviceInfo>
#include <QAudioFormat>
#include <QAudioOutput>
#include <QDateTime>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QScreen>
#include <QTimer>
#include <QVideoSurfaceFormat>
#include <functional>

namespace {
Q_LOGGING_CATEGORY(lcMultimediaPlayer, "app.MultimediaPlayer", QtWarningMsg)

// Runs `last` once an event posted now has passed every hop in turn: each hop's thread handles
// what was queued to it before.
void passAlong(QList<QObject*> hops, std::function<void()> last) {
    // The last call runs on the thread of the final hop. A caller that needs another thread has to
    // queue once more, as afterPipeline() does.
    if (hops.isEmpty()) {
        last();
        return;
    }
    QObject* next = hops.takeFirst();
    // The remaining hops are captured by value, because this call returns before the next hop
    // runs.
    QMetaObject::invokeMethod(
        next, [hops, last] { passAlong(hops, last); }, Qt::QueuedConnection);
}
}  // namespace

MultimediaPlayer::MultimediaPlayer(QObject* parent) : QObject(parent) {
    startDecodeThread();
    makeConnections();
    // Without a screen the decoder keeps its default limit of -1 by -1, an invalid QSize.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // In the screen's own pixels: under a scale factor its geometry is in logical ones, and a
        // video as large as the screen would be decoded at a fraction of what it shows.
        decoder_.setMaximumFrameSize(screen->geometry().size() * screen->devicePixelRatio());
    }
}

MultimediaPlayer::~MultimediaPlayer() {
    // Timers and sound are stopped first, then the decoder's thread, so that decoder_ is destroyed
    // with no event loop left that could run its slots.
    reset();
    decoderThread_.quit();
    decoderThread_.wait();
}

void MultimediaPlayer::makeConnections() {
    connect(this, &MultimediaPlayer::stateChanged, this, &MultimediaPlayer::onStateChanged);
    connect(this, &MultimediaPlayer::audioCacheCountChanged, this,
            &MultimediaPlayer::onCacheCountChanged);
    connect(this, &MultimediaPlayer::videoCacheCountChanged, this,
            &MultimediaPlayer::onCacheCountChanged);
    // Read on the decoder thread in the same step as the change, handed over whole.
    connect(
        &decoder_, &MultimediaDecoder::stateChanged, &decoder_,
        [this] {
            MediaInfo info;
            // The load number is read and written on the decoder thread and travels inside the
            // report, so that takeMediaInfo() can compare it with the latest request.
            info.load = loadRunning_;
            info.state = decoder_.state();
            // Duration, streams and bytes are gathered for Ready alone; a report of another state
            // carries just that state.
            if (info.state == MultimediaDecoder::Ready) {
                info.duration = decoder_.duration();
                info.audio = decoder_.hasAudio();
                info.video = decoder_.hasVideo();
                info.bytes = decoder_.multimedia();
            }
            QMetaObject::invokeMethod(
                this, [this, info] { takeMediaInfo(info); }, Qt::QueuedConnection);
        },
        Qt::DirectConnection);
    connect(&decoder_, &MultimediaDecoder::audioFramesReady, this,
            &MultimediaPlayer::onAudioFramesReady);
    connect(&decoder_, &MultimediaDecoder::videoFramesReady, this,
            &MultimediaPlayer::onVideoFramesReady);
    connect(&decoder_, &MultimediaDecoder::seekSuccess, this, &MultimediaPlayer::onSeekSuccess);
    // Each presentation starts its timer again with the wait until the next look, so a slow turn
    // cannot pile up timeouts.
    audioTimer_.setSingleShot(true);
    connect(&audioTimer_, &QTimer::timeout, this, &MultimediaPlayer::presentAudioFrame);
    videoTimer_.setSingleShot(true);
    connect(&videoTimer_, &QTimer::timeout, this, &MultimediaPlayer::presentVideoFrame);
}

void MultimediaPlayer::startDecodeThread() {
    if (decoderThread_.isRunning()) {
        return;
    }
    decoderThread_.setObjectName(QStringLiteral("MultimediaDecoderThread"));
    // From here on, decoder signals emitted by the player are queued to this thread instead of
    // running their slots in place.
    decoder_.moveToThread(&decoderThread_);
    decoderThread_.start(QThread::InheritPriority);
}

// ---- Public operations -------------------------------------------------------------------------

void MultimediaPlayer::play() {
    // A stopped player is not accepted here; setPosition() brings it back, since it resumes with
    // Playing. The clock does not start in this method: the state change calls startPlayback(),
    // which may first have to wait for material.
    if (state_ != Loaded && state_ != Paused) {
        qCWarning(lcMultimediaPlayer).noquote() << "play"
                                                << "Play called in insufficient state!";
        return;
    }
    setState(Playing);
}

void MultimediaPlayer::pause() {
    if (state_ != Playing) {
        qCWarning(lcMultimediaPlayer).noquote() << "pause"
                                                << "Pause called in insufficient state!";
        return;
    }
    setState(Paused);
}

void MultimediaPlayer::stop() {
    if (state_ != Playing) {
        qCWarning(lcMultimediaPlayer).noquote() << "stop"
                                                << "Stop called in insufficient state!";
        return;
    }
    setState(Stopped);
}

void MultimediaPlayer::setPosition(qint64 position) {
    // Media that failed stays failed until other media is set: a seek would hide the error
    // behind a seek that never ends.
    if (state_ == Error) {
        return;
    }
    // In media of 5000 ms, 7000 becomes 5000 and -10 becomes 0.
    const qint64 clamped = qBound<qint64>(0, position, duration());
    // A seek during a seek keeps the first one's choice. Otherwise Seeking would count as not
    // paused, and paused media would start to play.
    if (state_ != Seeking) {
        resumeState_ = state_ == Paused ? Paused : Playing;
    }
    // Stop and drain checks still under way for the old position carry the old number and will be
    // ignored.
    ++epoch_;
    drained_ = false;
    drainCheckPending_ = false;
    setCurrentPosition(clamped);
    // Has to come before the queues are cleared. The change stops the clock, so the signals of
    // clearFramesCash() find no presentation running and do not request packets from the old
    // position.
    setState(Seeking);
    clearFramesCash();
    if (audioOutput_) {
        // The output object stays until onSeekSuccess() releases it. Until then the null device
        // says that there is nothing to write to.
        audioOutput_->stop();
        audioDevice_ = nullptr;
    }
    emit decoder_.seekPosition(clamped);
}

void MultimediaPlayer::setVolume(int volume) {
    // Clamped before the comparison, so that asking for 150 at a volume of 100 changes nothing and
    // emits nothing.
    volume = qBound(0, volume, 100);
    if (volume == volume_) {
        return;
    }
    volume_ = volume;
    setAudioOutputVolume();
    emit volumeChanged();
}

void MultimediaPlayer::setMultimedia(const QByteArray& multimedia) {
    reset();
    // Raised at once, so reports of the previous load that are still queued no longer match and
    // are dropped in takeMediaInfo().
    const quint64 load = ++loadsRequested_;
    // Emitted on the decoder thread, where it runs at once: what the decoder reports from then
    // on belongs to this load.
    QMetaObject::invokeMethod(
        &decoder_,
        [this, load, multimedia] {
            loadRunning_ = load;
            emit decoder_.setMultimedia(multimedia);
        },
        Qt::QueuedConnection);
}

void MultimediaPlayer::setVideoSurface(QAbstractVideoSurface* surface) {
    if (surface_ == surface) {
        return;
    }
    surface_ = surface;
    // The decoder refuses to load without formats, so a surface has to be set before the first
    // media. A null surface leaves the last formats in place.
    if (surface) {
        decoder_.setAcceptableFormats(
            surface->supportedPixelFormats(QAbstractVideoBuffer::NoHandle));
    }
}

// ---- State -------------------------------------------------------------------------------------

void MultimediaPlayer::setState(State state) {
    if (state_ == state) {
        return;
    }
    state_ = state;
    // onStateChanged() is connected on the same thread, so it has run when this returns and may
    // already have moved the state further.
    emit stateChanged();
}

void MultimediaPlayer::onStateChanged() {
    switch (state_) {
        case Loaded:
            emit durationChanged();
            // The first request sets the decoder going, so material can gather in the queues
            // before play() is called.
            emit decoder_.requestNextFrame();
            break;
        case Playing:
            startPlayback();
            break;
        case Paused:
        case Seeking:
            stopPlaybackTimers();
            break;
        case Stopped:
            // Also zeroes the clock. The timers need no stopping, as their slots return without
            // starting them again once the state is no longer Playing.
            stopVideoSurface();
            break;
        case Idle:
        case Error:
            break;
    }
}

void MultimediaPlayer::takeMediaInfo(const MediaInfo& info) {
    // A report of media replaced since.
    if (info.load != loadsRequested_) {
        return;
    }
    if (info.state == MultimediaDecoder::Ready) {
        media_ = info;
    } else {
        // Taking over the whole report would wipe the duration and streams learned at Ready.
        media_.state = info.state;
    }
    onDecoderStateChanged();
}

void MultimediaPlayer::onDecoderStateChanged() {
    switch (media_.state) {
        case MultimediaDecoder::Ready:
            setState(Loaded);
            setDuration(media_.duration);
            break;
        case MultimediaDecoder::Finished:
            // A start that was waiting for more packets gets none from now on, so startPlayback()
            // has to look again and may begin with shorter queues.
            startPlayback();
            break;
        case MultimediaDecoder::Error:
            setState(Error);
            break;
        case MultimediaDecoder::Idle:
        case MultimediaDecoder::Decoding:
            break;
    }
}

void MultimediaPlayer::reset() {
    // Idle comes first, so that frames still arriving from the previous media are turned away by
    // the ready slots.
    setState(Idle);
    setDuration(0);
    setCurrentPosition(0);
    // The clock has to be zero before the queues are cleared; otherwise their change signals would
    // ask the decoder for more packets.
    stopPlaybackTimers();
    clearFramesCash();
    audioTimer_.stop();
    releaseAudioOutput();
    videoTimer_.stop();
    media_ = MediaInfo();
    // Voids checks still travelling through the workers. Their late answers fail the epoch
    // comparison, so the flags below can be cleared now.
    ++epoch_;
    stopCheckPending_ = false;
    drained_ = false;
    drainCheckPending_ = false;
    resumeState_ = Playing;
    audioUnavailableLogged_ = false;
}

void MultimediaPlayer::setDuration(qint64 duration) {
    if (duration_ == duration) {
        return;
    }
    duration_ = duration;
    emit durationChanged();
}

void MultimediaPlayer::setCurrentPosition(qint64 position) {
    if (currentPosition_ == position) {
        return;
    }
    currentPosition_ = position;
    emit positionChanged();
}

// ---- Clock -------------------------------------------------------------------------------------

bool MultimediaPlayer::presentationStarted() const {
    return syncTimestamp_ != 0;
}

void MultimediaPlayer::updateSyncTimestamp() {
    // Started at wall time 1000000 from position 4000, the clock is 996000, and a block that
    // starts at 4500 is due at 1000500.
    syncTimestamp_ = QDateTime::currentMSecsSinceEpoch() - currentPosition_;
}

void MultimediaPlayer::startPlaybackTimers() {
    if (hasAudio()) {
        // start() without a value reuses the timer's last interval, which is 0 at first and at
        // most kMaxSleepMs later.
        audioTimer_.start();
    }
    if (hasVideo()) {
        videoTimer_.start();
    }
}

void MultimediaPlayer::stopPlaybackTimers() {
    syncTimestamp_ = 0;
    // Cleared together with the clock: a left-over time would make presentAudioFrame() push the
    // next start back by the whole length of the pause.
    audioFullSince_ = 0;
    if (audioTimer_.isActive()) {
        audioTimer_.stop();
    }
    if (videoTimer_.isActive()) {
        videoTimer_.stop();
    }
}

// Called for each batch of frames as well as for state changes, so it returns early when the clock
// already runs or nothing is meant to play.
void MultimediaPlayer::startPlayback() {
    if (presentationStarted()) {
        return;
    }
    // Only play() leaves Paused: frames that keep arriving do not.
    if (state_ != Playing && state_ != Seeking) {
        return;
    }
    // With both kinds present this becomes the video's count once the sound has reached
    // kCacheTarget, and 0 before that, so the single comparison below covers both queues.
    int buffered = 0;
    if (hasAudio()) {
        buffered = audioQueue_.size();
        if (hasVideo()) {
            buffered = audioQueue_.size() >= kCacheTarget ? videoQueue_.size() : 0;
        }
    } else if (hasVideo()) {
        buffered = videoQueue_.size();
    }
    // While short of the target, one more packet is requested, and its frames lead back here.
    // drained_ lifts the demand, because a short file may not have enough material to reach it.
    if (buffered < kCacheTarget && !drained_) {
        if (decoderFinished()) {
            checkDrained();
        } else {
            emit decoder_.requestNextFrame();
        }
        return;
    }
    if (state_ == Seeking) {
        // The decoder may land before the requested position, so the shown one is corrected to the
        // first material that arrived.
        updateCurrentPosition();
        // A seek made while paused ends here. Its material waits in the queues, but clock and
        // timers stay off until play().
        if (resumeState_ == Paused) {
            setState(Paused);
            return;
        }
    }
    // Set before setState(Playing), which can lead straight back into this method through
    // onStateChanged(); the running clock makes that inner call return at once.
    updateSyncTimestamp();
    startPlaybackTimers();
    setState(Playing);
}

// Takes the earlier of the first block and the first frame, except that a sound start of 0 gives
// way to the video. Sound at 9200 and video at 9000 give 9000; sound at 0 and video at 40 give 40.
// QVideoFrame counts in microseconds, hence the divisions. With both queues empty the result is 0.
void MultimediaPlayer::updateCurrentPosition() {
    qint64 position = 0;
    if (!videoQueue_.isEmpty() && audioQueue_.isEmpty()) {
        position = videoQueue_.first().startTime() / 1000;
    } else if (videoQueue_.isEmpty() && !audioQueue_.isEmpty()) {
        position = audioQueue_.first().start;
    } else if (!videoQueue_.isEmpty()) {
        position = audioQueue_.first().start;
        const qint64 video = videoQueue_.first().startTime() / 1000;
        if (position == 0 || video < position) {
            position = video;
        }
    }
    setCurrentPosition(position);
}

void MultimediaPlayer::clearFramesCash() {
    // Remembered first, so that both queues are already empty when either signal goes out and a
    // slot cannot see one of them still full.
    const bool audio = !audioQueue_.isEmpty();
    const bool video = !videoQueue_.isEmpty();
    audioQueue_.clear();
    videoQueue_.clear();
    if (audio) {
        emit audioCacheCountChanged();
    }
    if (video) {
        emit videoCacheCountChanged();
    }
}

void MultimediaPlayer::checkStopped() {
    if (!decoderFinished() || !audioQueue_.isEmpty() || !videoQueue_.isEmpty() ||
        stopCheckPending_) {
        return;
    }
    // The codecs give up their last frames after the last packet was read: the media has ended
    // only once their input is used up and what they gave has come all the way here.
    if (codecsHoldInput() || soundStillPlaying()) {
        return;
    }
    // The timers call this method again and again; the flag keeps one check under way at a time.
    // confirmStopped() repeats the tests after the round through the workers.
    stopCheckPending_ = true;
    const quint64 epoch = epoch_;
    afterPipeline([this, epoch] { confirmStopped(epoch); });
}

bool MultimediaPlayer::codecsHoldInput() {
    return decoder_.audioDecoder().inQueueCount() > 0 || decoder_.videoDecoder().inQueueCount() > 0;
}

// Each hop lets one stage finish what was queued to it: the decoder passes frames to the scaler,
// the video thread scales, the decoder passes them to the adapter, the video thread copies, and
// the decoder forwards the ready signal. The final call then reaches the player behind that
// signal. The adapter can stand for the scaler too, since they share a thread.
void MultimediaPlayer::afterPipeline(std::function<void()> call) {
    QObject* decoder = &decoder_;
    QObject* video = &decoder_.videoAdapter();
    // Decoded frames go to the scaler, then to the adapter, each through the decoder thread.
    passAlong({decoder, video, decoder, video, decoder},
              [this, call] { QMetaObject::invokeMethod(this, call, Qt::QueuedConnection); });
}

// Reading the last packet is not the end of what comes: the codecs then give up the frames they
// held back (frame threading holds one per thread), so a start short of the target waits for them.
void MultimediaPlayer::checkDrained() {
    if (drainCheckPending_) {
        return;
    }
    drainCheckPending_ = true;
    const quint64 epoch = epoch_;
    if (codecsHoldInput()) {
        // A drain that yields no frame tells nothing here: look again shortly.
        QTimer::singleShot(kMaxSleepMs, this, [this, epoch] {
            // A seek or reset has already cleared the flag, and it may by now belong to a newer
            // check, so it is left alone.
            if (epoch != epoch_) {
                return;
            }
            drainCheckPending_ = false;
            startPlayback();
        });
        return;
    }
    afterPipeline([this, epoch] {
        if (epoch != epoch_) {
            return;
        }
        drainCheckPending_ = false;
        // The round is complete, so what the codecs gave is in the queues. With drained_ set,
        // startPlayback() accepts whatever is there, even nothing.
        drained_ = decoderFinished();
        startPlayback();
    });
}

void MultimediaPlayer::confirmStopped(quint64 epoch) {
    // Cleared before the tests, so that a check which fails here can be started again by the next
    // timer turn.
    stopCheckPending_ = false;
    // Asked again because frames, a pause or a seek may have come in while the check was on its
    // way.
    if (epoch != epoch_ || state_ != Playing || !decoderFinished() || !audioQueue_.isEmpty() ||
        !videoQueue_.isEmpty()) {
        return;
    }
    // The shown position trails the sound by what the output holds, so at the end it is moved to
    // the end of what was written.
    if (audioDevice_ && audioWrittenEnd_ > currentPosition_) {
        setCurrentPosition(audioWrittenEnd_);
    }
    setState(Stopped);
}

// ---- Material from the decoder -----------------------------------------------------------------

void MultimediaPlayer::onCacheCountChanged() {
    // Until the clock runs, startPlayback() does the asking, so this slot stays out of it.
    if (!presentationStarted()) {
        return;
    }
    // A packet feeds one kind, so two short queues ask twice. Requests the decoder cannot serve at
    // once are counted there.
    if (hasAudio() && audioQueue_.size() < kCacheTarget) {
        emit decoder_.requestNextFrame();
    }
    if (hasVideo() && videoQueue_.size() < kCacheTarget) {
        emit decoder_.requestNextFrame();
    }
}

void MultimediaPlayer::onAudioFramesReady() {
    if (state_ == Idle || state_ == Error) {
        return;
    }
    audioQueue_.append(decoder_.audioDecoder().getReadyFrames());
    emit audioCacheCountChanged();
    initAudioOutput();
    startPlayback();
}

void MultimediaPlayer::onVideoFramesReady() {
    if (state_ == Idle || state_ == Error) {
        return;
    }
    videoQueue_.append(decoder_.videoAdapter().getReadyFrames());
    emit videoCacheCountChanged();
    startPlayback();
}

void MultimediaPlayer::onSeekSuccess() {
    if (state_ != Seeking) {
        return;
    }
    // Made again from the first block after the seek.
    releaseAudioOutput();
    // Frames from before the seek may have arrived since setPosition() cleared the queues, so they
    // are cleared once more.
    clearFramesCash();
    startPlayback();
}

// ---- Audio -------------------------------------------------------------------------------------

void MultimediaPlayer::initAudioOutput() {
    // One output serves until it is released. It takes channel count and sample rate from the
    // first block queued at that time.
    if (audioOutput_ || audioQueue_.isEmpty()) {
        return;
    }
    const AudioDecoder::Frame& head = audioQueue_.first();
    QAudioFormat format;
    format.setChannelCount(head.channelCount);
    format.setSampleRate(head.sampleRate);
    format.setSampleSize(32);
    format.setSampleType(QAudioFormat::Float);
    format.setCodec(QStringLiteral("audio/pcm"));
    audioOutput_.reset(new QAudioOutput(QAudioDeviceInfo::defaultOutputDevice(), format));
    audioOutput_->setBufferSize(kAudioBufferBytes);
    setAudioOutputVolume();
    // A null device is dealt with in presentAudioFrame(), which then lets the blocks pass by the
    // clock.
    audioDevice_ = audioOutput_->start();
    // Nothing has been written yet, so the written end begins at the start of the first block, and
    // followTheSound() counts on from there.
    audioWrittenEnd_ = head.start;
    audioFullSince_ = 0;
    audioEndPushed_ = false;
    audioBufferedSeenAt_ = 0;
}

void MultimediaPlayer::releaseAudioOutput() {
    // The device belongs to the output, so the pointer is dropped before the output is destroyed.
    audioDevice_ = nullptr;
    audioFullSince_ = 0;
    if (audioOutput_) {
        audioOutput_->stop();
        audioOutput_.reset();
    }
}

void MultimediaPlayer::setAudioOutputVolume() {
    if (audioOutput_) {
        // QAudioOutput expects 0.0 to 1.0, so 75 becomes 0.75. A volume set while there is no
        // output is applied when initAudioOutput() creates one.
        audioOutput_->setVolume(volume_ / 100.0);
    }
}

void MultimediaPlayer::presentAudioFrame() {
    if (state_ != Playing) {
        return;
    }
    if (audioFullSince_ != 0) {
        // The sound server took nothing of the block meanwhile: the sound stood still, and so
        // does the clock.
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // Moving the clock delays sound and video alike: after 40 ms of standstill, the next block
        // and the next frame are both due 40 ms later. The mark then moves to now, so the same
        // time is not added twice.
        syncTimestamp_ += now - audioFullSince_;
        audioFullSince_ = now;
    }
    if (audioQueue_.isEmpty()) {
        if (decoderFinished() && audioDevice_ && !audioEndPushed_) {
            // The server waits for a full buffer before it starts a stream: the last of the
            // sound, or all of a short file, would wait for good.
            audioEndPushed_ = true;
            audioOutput_->suspend();
            audioOutput_->resume();
        }
        followTheSound();
        checkStopped();
        // Started again even with an empty queue, as blocks may still arrive and the end of the
        // media needs further looks.
        audioTimer_.start(kMaxSleepMs);
        return;
    }
    const qint64 delay =
        syncTimestamp_ + audioQueue_.first().start - QDateTime::currentMSecsSinceEpoch();
    if (delay > 1) {
        followTheSound();
        // Sleeps until 1 ms before the block is due, capped at kMaxSleepMs: a block due in 5 ms
        // gives 4, if the cap allows. The regular waking also keeps the shown position moving.
        audioTimer_.start(int(qMin<qint64>(delay, kMaxSleepMs + 1) - 1));
        return;
    }
    initAudioOutput();
    if (!audioDevice_) {
        // Without a device the blocks pass on the clock, so that the video goes on.
        if (!audioUnavailableLogged_) {
            qCCritical(lcMultimediaPlayer).noquote() << "presentAudioFrame"
                                                     << "Audio output is not set!";
            audioUnavailableLogged_ = true;
        }
    } else {
        // A reference, not a copy: writeOffset has to stay in the queued block, so that the next
        // turn continues where this write ended.
        AudioDecoder::Frame& head = audioQueue_.first();
        const qint64 size =
            qMin<qint64>(head.data.size() - head.writeOffset, audioOutput_->bufferSize());
        const qint64 written = audioDevice_->write(head.data.constData() + head.writeOffset, size);
        // The output is started anew and the block is given up: it leaves the queue below with its
        // rest unwritten, so a failing write cannot hold playback at the same block.
        if (written < 0 || (written == 0 && audioOutput_->state() == QAudio::StoppedState)) {
            audioOutput_->stop();
            audioDevice_ = audioOutput_->start();
            audioFullSince_ = 0;
        } else {
            head.writeOffset += written;
            const int bytesPerSecond = audioOutput_->format().bytesForDuration(1000000);
            if (bytesPerSecond > 0) {
                // At 48000 Hz in stereo, 32-bit samples make 384000 bytes per second. With 38400
                // bytes of a block that starts at 2000 written, the written end is 2100.
                audioWrittenEnd_ = head.start + head.writeOffset * 1000 / bytesPerSecond;
            }
            if (head.writeOffset < head.data.size()) {
                // A full output is no failure: the rest goes once it has played some.
                if (audioFullSince_ == 0) {
                    audioFullSince_ = QDateTime::currentMSecsSinceEpoch();
                }
                followTheSound();
                audioTimer_.start(kMaxSleepMs);
                return;
            }
            audioFullSince_ = 0;
        }
    }
    // Taken off before the change signal below, so that its slot sees the shorter queue and asks
    // for more.
    const AudioDecoder::Frame head = audioQueue_.takeFirst();
    if (audioDevice_) {
        followTheSound();
    } else if (head.start > currentPosition_) {
        setCurrentPosition(head.start);
    }
    qCDebug(lcMultimediaPlayer).noquote()
        << "presentAudioFrame"
        << "AUDIO PRESENTATION" << head.start << head.end << delay << audioQueue_.size();
    emit audioCacheCountChanged();
    // The delay is negative when the block was late, which shortens the wait: a block of 20 ms
    // handled 5 ms late gives 15, subject to the cap.
    const qint64 next = delay + (head.end - head.start);
    audioTimer_.start(next <= 0 ? 0 : int(qMin<qint64>(next, kMaxSleepMs)));
    checkStopped();
}

qint64 MultimediaPlayer::audioBufferedMs() const {
    if (!audioOutput_) {
        return 0;
    }
    // Held at 0 or above, in case the output reports more free bytes than the buffer size.
    const int buffered = qMax(0, audioOutput_->bufferSize() - audioOutput_->bytesFree());
    // durationForBytes() answers in microseconds.
    return audioOutput_->format().durationForBytes(buffered) / 1000;
}

// What is shown is what has been heard: the sound written less what the output still holds.
void MultimediaPlayer::followTheSound() {
    if (!audioDevice_) {
        return;
    }
    const qint64 heard = audioWrittenEnd_ - audioBufferedMs();
    // With 2100 written and 60 ms still buffered, 2040 has been heard. The position moves forward
    // only, so a growing buffer cannot make it jump back.
    if (heard > currentPosition_) {
        setCurrentPosition(heard);
    }
}

// Keeps the last buffered amount and the time it was first seen, which is why it is not const.
// While the amount keeps changing the sound counts as playing; once it has stood still for
// kStuckOutputMs the answer is no and the media may end.
bool MultimediaPlayer::soundStillPlaying() {
    const qint64 buffered = audioBufferedMs();
    if (!audioDevice_ || buffered <= 0) {
        return false;
    }
    // A server that has stopped taking sound would hold the end for good.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (buffered != audioBufferedSeen_ || audioBufferedSeenAt_ == 0) {
        audioBufferedSeen_ = buffered;
        audioBufferedSeenAt_ = now;
    }
    return now - audioBufferedSeenAt_ < kStuckOutputMs;
}

// ---- Video -------------------------------------------------------------------------------------

bool MultimediaPlayer::startVideoSurface(const QVideoFrame& frame) {
    // An active surface is left as it is, so its size and format come from the first frame shown
    // after it was last stopped.
    if (surface_->isActive()) {
        return true;
    }
    return surface_->start(
        QVideoSurfaceFormat(frame.size(), frame.pixelFormat(), QAbstractVideoBuffer::NoHandle));
}

void MultimediaPlayer::stopVideoSurface() {
    if (surface_) {
        surface_->stop();
    }
    // Ends the presentation for sound as well, and lets a later startPlayback() begin anew.
    syncTimestamp_ = 0;
}

void MultimediaPlayer::presentVideoFrame() {
    if (!surface_) {
        qCCritical(lcMultimediaPlayer).noquote() << "presentVideoFrame"
                                                 << "Video surface is not set!";
        return;
    }
    if (state_ != Playing) {
        return;
    }
    if (videoQueue_.isEmpty()) {
        checkStopped();
        // Looks again later, as frames may still be on their way from the decoder.
        videoTimer_.start(kMaxSleepMs);
        return;
    }
    // Done before the frame is due, so that the time a surface takes to start does not delay the
    // first picture more than necessary.
    if (!startVideoSurface(videoQueue_.first())) {
        qCCritical(lcMultimediaPlayer).noquote()
            << "presentVideoFrame"
            << "Failed to start video surface!" << surface_->error();
        return;
    }
    const qint64 start = videoQueue_.first().startTime() / 1000;
    // The same clock as for the sound, which keeps the two together: when a full output moves it,
    // the frames wait as well.
    const qint64 delay = syncTimestamp_ + start - QDateTime::currentMSecsSinceEpoch();
    if (delay > 1) {
        videoTimer_.start(int(qMin<qint64>(delay, kMaxSleepMs + 1) - 1));
        return;
    }
    // QVideoFrame shares its data, so keeping a copy past its removal from the queue does not copy
    // the picture.
    const QVideoFrame frame = videoQueue_.takeFirst();
    qCDebug(lcMultimediaPlayer).noquote()
        << "presentVideoFrame"
        << "VIDEO PRESENTATION" << start << frame.endTime() / 1000 << delay << videoQueue_.size();
    // With sound playing, the position is what has been heard.
    if (start > currentPosition_ && (!audioDevice_ || audioQueue_.isEmpty())) {
        // Once the sound queue is empty the video carries the position on, as in a film whose
        // sound ends first.
        setCurrentPosition(start);
    }
    emit videoCacheCountChanged();
    // A refused frame is logged and passed over, and playback continues with the next one.
    if (!surface_->present(frame)) {
        qCWarning(lcMultimediaPlayer).noquote() << "presentVideoFrame"
                                                << "Frame failed to present!" << surface_->error();
    }
    // A frame of 40 ms shown 10 ms late leaves a wait of 30, subject to the cap. Late frames are
    // not skipped: the wait drops to 0, so they follow one another until the video has caught up.
    const qint64 next = delay + (frame.endTime() - frame.startTime()) / 1000;
    videoTimer_.start(next < 1 ? 0 : int(qMin<qint64>(next, kMaxSleepMs)));
    checkStopped();
}
