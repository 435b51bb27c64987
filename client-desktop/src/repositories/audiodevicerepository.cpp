/*
 * Passes recording and playback requests to the core's audio facade and turns its answers into the
 * signals of the base class. Each request first builds the delegates it needs, then posts a task
 * that fetches the facade and calls it. The facade is given only file names; the chat and message
 * ids stay in the delegates, which add them to the signals.
 */
#include "repositories/audiodevicerepository.h"

#include <QLoggingCategory>

#include "core/utils/postcall.h"

Q_LOGGING_CATEGORY(lcAudioDeviceRepository, "app.repositories.audioDeviceRepository",
                   QtWarningMsg)

AudioDeviceRepository::AudioDeviceRepository(std::shared_ptr<CoreApi::ApiGeneratedInterface> api,
                                             QObject* parent)
    : IAudioDeviceRepository(parent), api_(api) {
    setObjectName(QStringLiteral("AudioDeviceRepository"));
}

AudioDeviceRepository::~AudioDeviceRepository() = default;

// Drops the request silently when the API object is already gone. Only the pointer to the warning
// text is copied into the task, so callers must pass a string that lives on, such as a literal.
void AudioDeviceRepository::post(const char* warning, std::function<void(Audio*)> use) const {
    CoreApi::ApiGeneratedInterface* target = nullptr;
    {
        const std::shared_ptr<CoreApi::ApiGeneratedInterface> api = api_.lock();
        if (!api) {
            return;
        }
        target = api.get();
    }
    // The task holds a weak reference, so a waiting request does not keep the API object alive; it
    // is locked again when the task runs.
    postCall(target, [weak = api_, warning, use = std::move(use)] {
        const std::shared_ptr<CoreApi::ApiGeneratedInterface> api = weak.lock();
        if (!api) {
            return;
        }
        const std::shared_ptr<Audio> audio = api->audioRecorderAndPlayer();
        if (!audio) {
            qCWarning(lcAudioDeviceRepository) << warning;
            return;
        }
        // The pointer is held only for the length of this call, so the callback must not keep it.
        use(audio.get());
    });
}

// Taking the signal as a member pointer lets one helper serve the started and stopped answers. The
// result comes without a file name, so the delegate adds the one requested.
Delegate<AudioDeviceRepository::Result> AudioDeviceRepository::recordAnswer(
    void (IAudioDeviceRepository::*signal)(QString, Result), const QString& fileName) {
    return Delegate<Result>(this, [this, signal, fileName](Result result) {
        emit(this->*signal)(fileName, result);
    });
}

// For chat 7 and message 42, a result passed to the delegate for playStarted is emitted as
// playStarted(7, 42, fileName, result).
Delegate<AudioDeviceRepository::Result> AudioDeviceRepository::playAnswer(
    void (IAudioDeviceRepository::*signal)(qint64, qint64, QString, Result), qint64 chatId,
    qint64 messageId, const QString& fileName) {
    return Delegate<Result>(this, [this, signal, chatId, messageId, fileName](Result result) {
        emit(this->*signal)(chatId, messageId, fileName, result);
    });
}

void AudioDeviceRepository::requestStartRecord(const QString& fileName) {
    const CoreApi::RecordStarted started =
        recordAnswer(&IAudioDeviceRepository::recordStarted, fileName);
    const CoreApi::RecordStoped stoped =
        recordAnswer(&IAudioDeviceRepository::recordStopped, fileName);
    // Callers tell a cancel from a finish by their own state.
    const CoreApi::RecordCanceled canceled =
        recordAnswer(&IAudioDeviceRepository::recordStopped, fileName);
    post("Start record failed to acquire audio device",
         [=](Audio* audio) { audio->startRecord(fileName, started, stoped, canceled); });
}

void AudioDeviceRepository::requestStopRecord() {
    // Takes no answer of its own: the delegates for the end of a recording were handed over in
    // requestStartRecord().
    post("Stop record failed to acquire audio device", [](Audio* audio) { audio->stopRecord(); });
}

void AudioDeviceRepository::requestCancelRecord() {
    post("Cancel record failed to acquire audio device",
         [](Audio* audio) { audio->cancelRecord(); });
}

void AudioDeviceRepository::requestStartPlay(qint64 chatId, qint64 messageId,
                                             const QString& fileName) {
    const CoreApi::PlayStarted started =
        playAnswer(&IAudioDeviceRepository::playStarted, chatId, messageId, fileName);
    const CoreApi::PlayStoped stoped =
        playAnswer(&IAudioDeviceRepository::playStopped, chatId, messageId, fileName);
    // Progress carries a float and not a result, so it cannot go through playAnswer().
    const CoreApi::ProgressChanged progress(this, [this, chatId, messageId, fileName](float p) {
        emit playProgressChanged(chatId, messageId, fileName, p);
    });
    post("Start play failed to acquire audio device",
         [=](Audio* audio) { audio->startPlay(fileName, started, stoped, progress); });
}

void AudioDeviceRepository::requestStopPlay() {
    // As with recording, the stopped delegate was handed over when playback started.
    post("Stop play failed to acquire audio device", [](Audio* audio) { audio->stopPlay(); });
}

void AudioDeviceRepository::requestPausePlay(qint64 chatId, qint64 messageId,
                                             const QString& fileName) {
    // Unlike a stop, a pause brings its own delegate, so the signal carries the ids passed to this
    // call and not those given at the start.
    const CoreApi::PlayPaused paused =
        playAnswer(&IAudioDeviceRepository::playPaused, chatId, messageId, fileName);
    post("Pause play failed to acquire audio device",
         [paused](Audio* audio) { audio->pausePlay(paused); });
}

void AudioDeviceRepository::requestResumePlay(qint64 chatId, qint64 messageId,
                                              const QString& fileName) {
    // Here too the ids serve only the signal; the facade gets nothing that tells it which message
    // to resume.
    const CoreApi::PlayResumed resumed =
        playAnswer(&IAudioDeviceRepository::playResumed, chatId, messageId, fileName);
    post("Resume play failed to acquire audio device",
         [resumed](Audio* audio) { audio->resumePlay(resumed); });
}

void AudioDeviceRepository::requestSeekPlay(float position) {
    // The position is handed on unchanged, without a range check or an answer.
    post("Seek play failed to acquire audio device",
         [position](Audio* audio) { audio->seekPlay(position); });
}
