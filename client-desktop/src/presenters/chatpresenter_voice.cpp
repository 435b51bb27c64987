// Recording voice notes and passing playback commands on.

#include <QDateTime>
#include <QHash>
#include <QLoggingCategory>
#include <iterator>

#include "presenters/chatpresenter.h"
#include "registry.h"
#include "repositories/filerepository.h"
#include "repositories/iaudiodevicerepository.h"

Q_DECLARE_LOGGING_CATEGORY(lcChatPresenter)

namespace {

using Result = CoreApi::AudioRecorderAndPlayerResult;

const char kNoAudioDevices[] = "Audio device repository is unavailable";
const char kRequestError[] = "Audio device repository request error";

// The enum value is used as an index, so the order of the names has to follow the values of the
// enum. Values outside the table, such as -1 or 6, get the invalid text instead of reading past
// its end.
const char* resultName(Result result) {
    static const char* const names[] = {"Ok",           "Busy",       "Interrupted",
                                        "GeneralError", "NotStarted", "NotPaused"};
    const int value = int(result);
    return value >= 0 && value < int(std::size(names))
               ? names[value]
               : "::CoreApi::AudioRecorderAndPlayerResult(<Invalid>)";
}

// The second whose notes were last named in each chat, and how many got a number in it.
struct NamedSecond {
    // The clock never gives -1, so the first note of a chat can't match and gets a name without a
    // number.
    qint64 seconds = -1;
    int numbered = 0;
};

// The table is static and thus shared by all presenters. Two of them that show the same chat, or
// one created anew within the same second, still get different names.
QHash<qint64, NamedSecond>& namedSeconds() {
    static QHash<qint64, NamedSecond> seconds;
    return seconds;
}

}  // namespace

// Logs the missing repository under the name of the operation, so callers only have to test the
// pointer.
IAudioDeviceRepository* ChatPresenter::audioDevices(const char* operation) const {
    auto* repository = Registry::objectAs<IAudioDeviceRepository>();
    if (!repository) {
        qCWarning(lcChatPresenter).noquote() << objectName() << operation << kNoAudioDevices;
    }
    return repository;
}

// A note of the same second would otherwise be written over one that may still be uploading.
QString ChatPresenter::makeVoiceFilePath() {
    const qint64 id = chatId();
    const qint64 seconds = QDateTime::currentSecsSinceEpoch();
    NamedSecond& named = namedSeconds()[id];
    QString name = QStringLiteral("/voice_message_") + QString::number(seconds);
    // Three notes in second 500 of one chat are named voice_message_500, voice_message_500_1 and
    // voice_message_500_2. The first note in second 501 takes the other branch, which stores the
    // new second and sets the count back to 0.
    if (named.seconds == seconds) {
        name += QLatin1Char('_') + QString::number(++named.numbered);
    } else {
        named = {seconds, 0};
    }
    return FileRepository::makeContainerChatDirectory(id).path(QUrl::FullyDecoded) + name +
           QStringLiteral(".ogg");
}

// Clearing the path also makes late start and stop reports of the old recording fail their path
// check, so they can't disturb the next one.
void ChatPresenter::resetVoiceRecord() {
    voiceRecordFilePath_.clear();
    setVoiceRecordState(Idle);
}

void ChatPresenter::setVoiceRecordState(VoiceRecordState state) {
    if (voiceRecordState_ == state) {
        return;
    }
    voiceRecordState_ = state;
    emit voiceRecordStateChanged();
}

// Unlike cancelVoiceRecord, this doesn't wait for a report: the presenter is idle again on return,
// even without a repository, and no cancel signal is emitted from here.
void ChatPresenter::abandonVoiceRecord() {
    if (voiceRecordState_ != Starting && voiceRecordState_ != Recording) {
        return;
    }
    if (IAudioDeviceRepository* repository = audioDevices("abandonVoiceRecord")) {
        repository->requestCancelRecord();
    }
    resetVoiceRecord();
}

// ---- Recording ---------------------------------------------------------------------------------

void ChatPresenter::startVoiceRecord() {
    if (voiceRecordState_ != Idle) {
        return;
    }
    IAudioDeviceRepository* repository = audioDevices("startVoiceRecord");
    if (!repository) {
        return;
    }
    // The path and the state are set before the request, because the reports are checked against
    // both and may not find them if the recorder answers at once.
    voiceRecordFilePath_ = makeVoiceFilePath();
    setVoiceRecordState(Starting);
    repository->requestStartRecord(voiceRecordFilePath_);
}

// Only asks the recorder to stop. The state stays Recording until onVoiceRecordStopped arrives,
// and that state is what tells it to send the note.
void ChatPresenter::finishVoiceRecord() {
    if (voiceRecordState_ != Recording) {
        return;
    }
    if (IAudioDeviceRepository* repository = audioDevices("finishVoiceRecord")) {
        repository->requestStopRecord();
    }
}

void ChatPresenter::cancelVoiceRecord() {
    if (voiceRecordState_ != Recording && voiceRecordState_ != Starting) {
        return;
    }
    if (IAudioDeviceRepository* repository = audioDevices("cancelVoiceRecord")) {
        // The state has to change before the request, so that a stop report that follows discards
        // the note instead of sending it. Without a repository the state is left alone.
        setVoiceRecordState(Cancelling);
        repository->requestCancelRecord();
    }
}

void ChatPresenter::onVoiceRecordStarted(QString filePath, Result result) {
    if (filePath != voiceRecordFilePath_) {
        return;
    }
    if (result == Result::Ok && voiceRecordState_ == Starting) {
        setVoiceRecordState(Recording);
        emit voiceRecordStarted();
        return;
    }
    if (result == Result::Ok && voiceRecordState_ == Cancelling) {
        // Cancelled before the start was confirmed: the cancel's own report follows.
        return;
    }
    // Reached by every failed start, and also by a successful report that comes while the state is
    // neither Starting nor Cancelling. Either way the recording is given up.
    qCWarning(lcChatPresenter).noquote()
        << objectName() << "onVoiceRecordStarted" << kRequestError << resultName(result);
    resetVoiceRecord();
    emit voiceRecordCanceled();
}

// The recorder's stop report looks the same for a finished and a cancelled note, so the state
// decides: Recording sends the file, Cancelling drops it. A failed stop never sends anything.
void ChatPresenter::onVoiceRecordStopped(QString filePath, Result result) {
    if (filePath != voiceRecordFilePath_) {
        return;
    }
    if (result != Result::Ok) {
        qCWarning(lcChatPresenter).noquote()
            << objectName() << "onVoiceRecordStopped" << kRequestError << resultName(result);
        resetVoiceRecord();
        emit voiceRecordCanceled();
        return;
    }
    switch (voiceRecordState_) {
        case Recording:
            if (IChatService* service = chatService("onVoiceRecordStopped")) {
                service->requestSendVoiceChatMessage(chatId(), filePath, QString());
            }
            // The reset comes before the signal, so a slot that starts the next recording finds
            // the state Idle and isn't turned away.
            resetVoiceRecord();
            emit voiceRecordFinished();
            return;
        case Cancelling:
            resetVoiceRecord();
            emit voiceRecordCanceled();
            return;
        case Idle:
        case Starting:
            return;
    }
}

void ChatPresenter::onVoiceRecordCanceled(QString filePath, Result result) {
    if (result != Result::Ok || filePath != voiceRecordFilePath_ ||
        voiceRecordState_ != Recording) {
        qCWarning(lcChatPresenter).noquote()
            << objectName() << "onVoiceRecordCanceled" << kRequestError << resultName(result);
    }
    resetVoiceRecord();
    emit voiceRecordCanceled();
}

// ---- Playback ----------------------------------------------------------------------------------

void ChatPresenter::playVoiceMessage(Int64 messageId, const QUrl& url) {
    if (IAudioDeviceRepository* repository = audioDevices("playVoiceMessage")) {
        // The path is passed fully decoded, since the repository gets a plain string and not a
        // URL: %20 in the URL becomes a space here.
        repository->requestStartPlay(chatId(), messageId, url.path(QUrl::FullyDecoded));
    }
}

// Stopping and seeking name no message, unlike play, pause and resume, so they apply to whatever
// the repository is playing.
void ChatPresenter::stopVoiceMessage() {
    if (IAudioDeviceRepository* repository = audioDevices("stopVoiceMessage")) {
        repository->requestStopPlay();
    }
}

void ChatPresenter::pauseVoiceMessage(Int64 messageId, const QUrl& url) {
    if (IAudioDeviceRepository* repository = audioDevices("pauseVoiceMessage")) {
        repository->requestPausePlay(chatId(), messageId, url.path(QUrl::FullyDecoded));
    }
}

void ChatPresenter::resumeVoiceMessage(Int64 messageId, const QUrl& url) {
    if (IAudioDeviceRepository* repository = audioDevices("resumeVoiceMessage")) {
        repository->requestResumePlay(chatId(), messageId, url.path(QUrl::FullyDecoded));
    }
}

void ChatPresenter::seekVoiceMessage(double position) {
    if (IAudioDeviceRepository* repository = audioDevices("seekVoiceMessage")) {
        repository->requestSeekPlay(float(position));
    }
}
