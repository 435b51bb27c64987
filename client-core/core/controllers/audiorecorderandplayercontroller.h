#pragma once

#include <QString>
#include <memory>

#include "core/controllers/audiorecorderandplayergeneratedinterface.h"

class AudioInputOpusRecorder;
class AudioInputOutputInterface;
class AudioPlayerOggOpusFile;
class CoreThread;

namespace CoreApi {
class FileSystemInterface;
class StateDispatcherInterface;
}  // namespace CoreApi

// The voice-message facade. It owns one recorder and one player for its whole life and lends
// them to the shared audio device only while a recording or a playback runs; a call's processor
// and player outrank both. Everything, the reports of the recorder and the player included,
// runs on the controller's thread, so it takes no lock of its own.
class AudioRecorderAndPlayerController : public CoreApi::AudioRecorderAndPlayerGeneratedInterface {
    Q_OBJECT
public:
    AudioRecorderAndPlayerController(
        const std::shared_ptr<CoreThread>& thread,
        const std::shared_ptr<AudioInputOutputInterface>& audioIO,
        const std::shared_ptr<CoreApi::FileSystemInterface>& fileSystem,
        const std::shared_ptr<CoreApi::StateDispatcherInterface>& stateDispatcher);
    ~AudioRecorderAndPlayerController() override;

    CoreApi::CurrentPlayingInfo getCurrentPlayingInfo() override;

public slots:
    void startRecord(const QString& fileName, CoreApi::RecordStarted started,
                     CoreApi::RecordStoped stoped, CoreApi::RecordCanceled canceled) override;
    void stopRecord() override;
    void cancelRecord() override;
    void startPlay(const QString& fileName, CoreApi::PlayStarted started,
                   CoreApi::PlayStoped stoped, CoreApi::ProgressChanged progress) override;
    void stopPlay() override;
    void pausePlay(CoreApi::PlayPaused paused) override;
    void resumePlay(CoreApi::PlayResumed resumed) override;
    void setPlayLoudSpeaker(bool val, CoreApi::SpeakerSet set) override;
    void seekPlay(float progress) override;

protected:
    bool doInitialize() override;
    void doDeinitialize() override;

    std::shared_ptr<AudioInputOutputInterface> audioIO_;
    std::shared_ptr<CoreApi::FileSystemInterface> fileSystem_;
    CoreApi::RecordStoped recordStoppedCallback_;
    CoreApi::RecordCanceled recordCanceledCallback_;
    CoreApi::PlayStoped playStoppedCallback_;
    CoreApi::ProgressChanged progressCallback_;
    CoreApi::PlayPaused playPausedCallback_;
    CoreApi::PlayResumed playResumedCallback_;
    std::shared_ptr<AudioInputOpusRecorder> recorder_;
    std::shared_ptr<AudioPlayerOggOpusFile> player_;
    std::shared_ptr<CoreApi::StateDispatcherInterface> stateDispatcher_;
    bool isRecording_ = false;
    bool isPlaying_ = false;
    bool isPaused_ = false;
    qint64 playDuration_ = 0;
    QString recordedFileName_;

private slots:
    void onAudioPlayerFinished(bool result, bool interrupted);
    void onAudioRecorderFinished(bool result, bool forCancel);
    void onAudioPlayerPausedChanged(bool value);
    void onRecorderDisplaced();
    void onPlayerDisplaced();

private:
    void stopRecordInternal();
    void cancelRecordInternal();
    void stopRecordAndCallback();
    void cancelRecordAndCallback();
    void stopPlayInternal(bool interrupted);
    void resetInputCallbcks();
    void resetOutputCallbacks();
    void signalStopPlayIfNeeded(CoreApi::AudioRecorderAndPlayerResult result);
    void removeRecordedFile();
    // Whether the finished recording holds any sound.
    bool recordedAudio() const;
    // Takes back only our own recorder or player: a call may hold the slot by now.
    void removeOwnRecorder();
    void removeOwnPlayer();
    // Never under a call: its streams stay open whatever voice message ends.
    void deactivateUnlessCall();
};
