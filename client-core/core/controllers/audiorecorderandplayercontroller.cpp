#include "core/controllers/audiorecorderandplayercontroller.h"

#include <QDebug>
#include <QLoggingCategory>
#include <cmath>

#include "core/components/statedispatcherinterface.h"
#include "core/cryptocontainer/filegeneratedinterface.h"
#include "core/cryptocontainer/filesysteminterface.h"
#include "core/rtaudio/audioinputopusrecorder.h"
#include "core/rtaudio/audioinputoutputinterface.h"
#include "core/rtaudio/audioplayeroggopusfile.h"
#include "core/utils/audio_utils.h"
#include "core/utils/corethreadpool.h"
#include "core/utils/logger.h"

namespace {

const QLoggingCategory& lcAudio() {
    static const QLoggingCategory category("c.audio.cn");
    return category;
}

using Result = CoreApi::AudioRecorderAndPlayerResult;

const char* boolText(bool value) {
    return value ? "true" : "false";
}

}  // namespace

AudioRecorderAndPlayerController::AudioRecorderAndPlayerController(
    const std::shared_ptr<CoreThread>& thread,
    const std::shared_ptr<AudioInputOutputInterface>& audioIO,
    const std::shared_ptr<CoreApi::FileSystemInterface>& fileSystem,
    const std::shared_ptr<CoreApi::StateDispatcherInterface>& stateDispatcher)
    : AudioRecorderAndPlayerGeneratedInterface(true),
      audioIO_(audioIO),
      fileSystem_(fileSystem),
      recorder_(std::make_shared<AudioInputOpusRecorder>()),
      player_(std::make_shared<AudioPlayerOggOpusFile>()),
      stateDispatcher_(stateDispatcher) {
    if (thread) {
        moveToThread(thread.get());
        recorder_->moveToThread(thread.get());
        player_->moveToThread(thread.get());
    }
}

AudioRecorderAndPlayerController::~AudioRecorderAndPlayerController() = default;

bool AudioRecorderAndPlayerController::doInitialize() {
    if (!audioIO_ || !fileSystem_ || !stateDispatcher_) {
        return false;
    }
    connections_ << connect(player_.get(), &AudioPlayerOggOpusFile::finished, this,
                            &AudioRecorderAndPlayerController::onAudioPlayerFinished)
                 << connect(recorder_.get(), &AudioInputOpusRecorder::finished, this,
                            &AudioRecorderAndPlayerController::onAudioRecorderFinished)
                 << connect(player_.get(), &AudioPlayerOggOpusFile::paused, this,
                            &AudioRecorderAndPlayerController::onAudioPlayerPausedChanged)
                 // Queued: the installer of the call's processor and player is still running.
                 << connect(recorder_.get(), &AudioInputOpusRecorder::displaced, this,
                            &AudioRecorderAndPlayerController::onRecorderDisplaced,
                            Qt::QueuedConnection)
                 << connect(player_.get(), &AudioPlayerOggOpusFile::displaced, this,
                            &AudioRecorderAndPlayerController::onPlayerDisplaced,
                            Qt::QueuedConnection)
                 // Emitted on the audio thread: each value arrives here queued, in order.
                 << connect(player_.get(), &AudioPlayerOggOpusFile::progressChanged, this,
                            [this](float progress) { progressCallback_.callImpl(progress); });
    return AudioRecorderAndPlayerGeneratedInterface::doInitialize();
}

void AudioRecorderAndPlayerController::doDeinitialize() {
    for (CoreApi::RecordStoped* callback :
         {&recordStoppedCallback_, &recordCanceledCallback_, &playStoppedCallback_,
          &playPausedCallback_, &playResumedCallback_}) {
        callback->function = nullptr;
    }
    progressCallback_.function = nullptr;
    if (isRecording_ && !recordedFileName_.isEmpty()) {
        // The report removes the partial file, our recorder and the recording bit.
        recorder_->stop(true);
    }
    // Nothing may go on sounding once the container is closed: the report removes our player
    // and clears the playing bit.
    stopPlayInternal(true);
    isRecording_ = false;
    isPlaying_ = false;
    isPaused_ = false;
    playDuration_ = 0;
    AudioRecorderAndPlayerGeneratedInterface::doDeinitialize();
}

// ---- Recording -----------------------------------------------------------------------------

void AudioRecorderAndPlayerController::startRecord(const QString& fileName,
                                                   CoreApi::RecordStarted started,
                                                   CoreApi::RecordStoped stoped,
                                                   CoreApi::RecordCanceled canceled) {
    qCDebug(lcAudio()).noquote() << objectName() << "startRecord"
                                 << QStringLiteral("\"%1\"").arg(fileName);
    NUVARO_DCHECK(!fileName.isEmpty(), "Name should not be empty");
    stopRecordInternal();
    std::unique_ptr<CoreApi::FileGeneratedInterface> file =
        fileSystem_->getFileDescriptor(fileName);
    if (!audioIO_->setInputProcessor(recorder_, {})) {
        started.callOnce(Result::Busy);
        return;
    }
    const bool recording = recorder_->start(std::move(file));
    NUVARO_DCHECK(recording, "Can't start record");
    audioIO_->setActive(true, false);
    if (recording && !audioIO_->getActive()) {
        // No sound server: nothing would reach the recorder and an empty note would be sent.
        qCWarning(lcAudio()).noquote() << objectName() << "startRecord: the device did not open";
        resetInputCallbcks();
        recordedFileName_ = fileName;
        // Its report removes the file and our recorder.
        recorder_->stop(true);
        started.callOnce(Result::GeneralError);
        return;
    }
    started.callOnce(recording ? Result::Ok : Result::GeneralError);
    if (!recording) {
        resetInputCallbcks();
        return;
    }
    recordedFileName_ = fileName;
    recordStoppedCallback_ = stoped;
    recordCanceledCallback_ = canceled;
    isRecording_ = true;
    stateDispatcher_->setRecordingAudioMsgState(true);
}

void AudioRecorderAndPlayerController::stopRecord() {
    qCDebug(lcAudio()).noquote() << objectName() << "stopRecord";
    stopRecordInternal();
    resetInputCallbcks();
    stateDispatcher_->setRecordingAudioMsgState(false);
}

void AudioRecorderAndPlayerController::cancelRecord() {
    cancelRecordInternal();
    resetInputCallbcks();
    stateDispatcher_->setRecordingAudioMsgState(false);
}

void AudioRecorderAndPlayerController::stopRecordInternal() {
    if (!isRecording_) {
        recordStoppedCallback_.callOnce(Result::NotStarted);
        return;
    }
    removeOwnRecorder();
    // A voice message playing meanwhile would stop where it is, for good.
    if (!isPlaying_) {
        deactivateUnlessCall();
    }
    stopRecordAndCallback();
}

void AudioRecorderAndPlayerController::cancelRecordInternal() {
    if (!isRecording_) {
        recordCanceledCallback_.callOnce(Result::NotStarted);
        return;
    }
    cancelRecordAndCallback();
}

void AudioRecorderAndPlayerController::stopRecordAndCallback() {
    isRecording_ = false;
    // Reports before it returns.
    recorder_->stop(false);
}

void AudioRecorderAndPlayerController::cancelRecordAndCallback() {
    isRecording_ = false;
    recorder_->stop(true);
}

// The recorder holds its own lock while it reports: nothing here calls into it.
void AudioRecorderAndPlayerController::onAudioRecorderFinished(bool result, bool forCancel) {
    const Result answer = result ? Result::Ok : Result::GeneralError;
    if (forCancel) {
        removeRecordedFile();
        recordCanceledCallback_.callOnce(answer);
    } else if (result && !recordedAudio()) {
        // Nothing reached the recorder (the sound server went away, or the stop came first):
        // such a note would claim a length it lacks.
        qCWarning(lcAudio()).noquote() << objectName() << "the recording holds no sound";
        removeRecordedFile();
        recordStoppedCallback_.callOnce(Result::GeneralError);
    } else {
        recordStoppedCallback_.callOnce(answer);
    }
    removeOwnRecorder();
    stateDispatcher_->setRecordingAudioMsgState(false);
}

// A call took the microphone: the note would stand still while the panel counts on, and go
// out cut without a word. It ends here as by a stop, keeping what was recorded.
void AudioRecorderAndPlayerController::onRecorderDisplaced() {
    // The notice comes queued: one about a recording stopped meanwhile must not end the next.
    // While a call holds the device no new recording can start, so it still holds it here.
    if (!isRecording_ || !audioIO_->isHighPrioritySet()) {
        return;
    }
    qCWarning(lcAudio()).noquote() << objectName() << "a call took the microphone: recording ends";
    stopRecordAndCallback();
    resetInputCallbcks();
    stateDispatcher_->setRecordingAudioMsgState(false);
}

bool AudioRecorderAndPlayerController::recordedAudio() const {
    const std::shared_ptr<CoreApi::FileGeneratedInterface> file(
        fileSystem_->getFileDescriptor(recordedFileName_).release());
    return CoreApi::AudioUtils::getDuration(file) > 0;
}

void AudioRecorderAndPlayerController::removeRecordedFile() {
    NUVARO_DCHECK(!recordedFileName_.isEmpty(), "Name should not be empty");
    if (!fileSystem_->removeFile(recordedFileName_)) {
        NUVARO_DCHECK(false, "Error removing file");
    }
    recordedFileName_.clear();
}

void AudioRecorderAndPlayerController::resetInputCallbcks() {
    recordStoppedCallback_.function = nullptr;
    recordCanceledCallback_.function = nullptr;
}

// ---- Playback ------------------------------------------------------------------------------

void AudioRecorderAndPlayerController::startPlay(const QString& fileName,
                                                 CoreApi::PlayStarted started,
                                                 CoreApi::PlayStoped stoped,
                                                 CoreApi::ProgressChanged progress) {
    qCDebug(lcAudio()).noquote() << objectName() << "startPlay";
    signalStopPlayIfNeeded(Result::Interrupted);
    if (isRecording_) {
        // The recording holds the device.
        started.callOnce(Result::Busy);
        return;
    }
    if (isPlaying_) {
        stopPlayInternal(true);
    }
    const QString name = objectName();
    const bool installed =
        audioIO_->setPlayer(player_, [name](std::shared_ptr<AudioPlayerInterface> old) {
            qCDebug(lcAudio()).noquote()
                << name << "Player replaced lambda. Old Player" << quintptr(old.get());
        });
    if (!installed) {
        started.callOnce(Result::Busy);
        return;
    }
    audioIO_->setActive(true, false);
    if (!audioIO_->getActive()) {
        // No sound server: nothing would ask the player for sound, and the message would stay
        // "playing" for good.
        qCWarning(lcAudio()).noquote() << objectName() << "startPlay: the device did not open";
        removeOwnPlayer();
        started.callOnce(Result::GeneralError);
        return;
    }
    std::unique_ptr<CoreApi::FileGeneratedInterface> file =
        fileSystem_->getFileDescriptor(fileName);
    {
        const std::shared_ptr<CoreApi::FileGeneratedInterface> probe(
            fileSystem_->getFileDescriptor(fileName).release());
        playDuration_ = CoreApi::AudioUtils::getDuration(probe);
    }
    const bool playing = player_->start(std::move(file));
    NUVARO_DCHECK(playing, "Can't start playing");
    started.callOnce(playing ? Result::Ok : Result::GeneralError);
    if (!playing) {
        resetOutputCallbacks();
        return;
    }
    stateDispatcher_->setPlayingAudioMsgState(true);
    playStoppedCallback_ = stoped;
    progressCallback_ = progress;
    isPlaying_ = true;
    isPaused_ = false;
}

void AudioRecorderAndPlayerController::stopPlay() {
    qCDebug(lcAudio()).noquote() << objectName() << "stopPlay";
    stateDispatcher_->setPlayingAudioMsgState(false);
    if (isPlaying_) {
        removeOwnPlayer();
    } else {
        signalStopPlayIfNeeded(Result::NotStarted);
    }
    stopPlayInternal(false);
    deactivateUnlessCall();
}

void AudioRecorderAndPlayerController::stopPlayInternal(bool interrupted) {
    if (!isPlaying_) {
        return;
    }
    // On the player's own thread: it reports before it returns.
    player_->stop(interrupted);
    isPlaying_ = false;
}

// Also the player's own end of file, reported on this thread.
void AudioRecorderAndPlayerController::onAudioPlayerFinished(bool result, bool interrupted) {
    qCDebug(lcAudio()).noquote() << objectName() << "AudioRecorderAndPlayer::onAudioPlayerFinished"
                                 << boolText(result);
    signalStopPlayIfNeeded(interrupted ? Result::Interrupted
                           : result    ? Result::Ok
                                       : Result::GeneralError);
    removeOwnPlayer();
    stateDispatcher_->setPlayingAudioMsgState(false);
    // The player has closed its file: nothing plays or waits in a pause any more.
    isPlaying_ = false;
    isPaused_ = false;
}

// A call took the speaker: nothing plays any more, so the message must not read as playing.
void AudioRecorderAndPlayerController::onPlayerDisplaced() {
    // As for the recorder: a stale notice must not end a later playback.
    if (!isPlaying_ || !audioIO_->isHighPrioritySet()) {
        return;
    }
    qCWarning(lcAudio()).noquote() << objectName() << "a call took the speaker: playback ends";
    stateDispatcher_->setPlayingAudioMsgState(false);
    // Reports Interrupted before it returns.
    stopPlayInternal(true);
}

void AudioRecorderAndPlayerController::signalStopPlayIfNeeded(Result result) {
    if (!playStoppedCallback_.function) {
        return;
    }
    playStoppedCallback_.callOnce(result);
    resetOutputCallbacks();
}

void AudioRecorderAndPlayerController::resetOutputCallbacks() {
    playStoppedCallback_.function = nullptr;
    progressCallback_.function = nullptr;
}

void AudioRecorderAndPlayerController::pausePlay(CoreApi::PlayPaused paused) {
    if (!isPlaying_) {
        paused.callOnce(Result::NotStarted);
        return;
    }
    stateDispatcher_->setPlayingAudioMsgState(false);
    qCDebug(lcAudio()).noquote() << objectName() << "AudioRecorderAndPlayer::pausePlay";
    isPaused_ = true;
    playPausedCallback_ = paused;
    player_->pause();
}

void AudioRecorderAndPlayerController::resumePlay(CoreApi::PlayResumed resumed) {
    if (!isPlaying_) {
        resumed.callOnce(Result::NotStarted);
        return;
    }
    if (!isPaused_) {
        resumed.callOnce(Result::NotPaused);
        return;
    }
    qCDebug(lcAudio()).noquote() << objectName() << "AudioRecorderAndPlayer::resumePlay";
    playResumedCallback_ = resumed;
    player_->resume();
    stateDispatcher_->setPlayingAudioMsgState(true);
}

// The player reports inside its pause and resume.
void AudioRecorderAndPlayerController::onAudioPlayerPausedChanged(bool value) {
    qCDebug(lcAudio()).noquote() << objectName()
                                 << "AudioRecorderAndPlayer::onAudioPlayerPausedChanged"
                                 << boolText(value);
    if (value && playPausedCallback_.function) {
        playPausedCallback_.callOnce(Result::Ok);
        stateDispatcher_->setPlayingAudioMsgState(false);
    } else if (!value && playResumedCallback_.function) {
        isPaused_ = false;
        stateDispatcher_->setPlayingAudioMsgState(true);
        playResumedCallback_.callOnce(Result::Ok);
    }
}

void AudioRecorderAndPlayerController::seekPlay(float progress) {
    NUVARO_DCHECK(isPlaying_, "Can't seek something that is not playing");
    const float ms = float(playDuration_) / 100.0f * progress;
    // A progress that is not a number seeks to the start; beyond the 32-bit range the ends hold.
    const double bounded = std::isnan(ms) ? 0.0 : qBound(-2147483648.0, double(ms), 2147483647.0);
    player_->seek(int(bounded));
}

void AudioRecorderAndPlayerController::setPlayLoudSpeaker(bool val, CoreApi::SpeakerSet set) {
    audioIO_->setLoudSpeaker(val);
    set.callOnce(true);
}

CoreApi::CurrentPlayingInfo AudioRecorderAndPlayerController::getCurrentPlayingInfo() {
    CoreApi::CurrentPlayingInfo info;
    if (isPlaying_) {
        info.fileName = player_->getCurrentPlayingFile();
        info.isPlaying = true;
        info.isPaused = isPaused_;
        info.progress = player_->getProgress();
    }
    return info;
}

// ---- The shared device ---------------------------------------------------------------------

void AudioRecorderAndPlayerController::removeOwnRecorder() {
    audioIO_->removeInputProcessor(recorder_);
}

void AudioRecorderAndPlayerController::removeOwnPlayer() {
    audioIO_->removePlayer(player_);
}

// The call model installs and activates on this same thread, so no call can slip in between
// the check and the deactivation.
void AudioRecorderAndPlayerController::deactivateUnlessCall() {
    if (!audioIO_->isHighPrioritySet()) {
        audioIO_->setActive(false, false);
    }
}
