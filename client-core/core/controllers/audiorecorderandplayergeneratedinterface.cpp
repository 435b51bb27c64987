/*
 * Registers the result codes and delegates of the voice-message interface with Qt's meta-type
 * system, so that calls carrying them can be queued or invoked by name, and prints the result
 * codes for the log. Registration happens in the constructor, so it is done before a slot of the
 * object can be invoked.
 */
#include "core/controllers/audiorecorderandplayergeneratedinterface.h"

#include <QDebug>

namespace CoreApi {

QDebug operator<<(QDebug debug, AudioRecorderAndPlayerResult result) {
    // Puts the stream's quoting and spacing back on return, so the settings below touch this one
    // value.
    QDebugStateSaver saver(debug);
    debug.noquote().nospace();
    switch (result) {
        case AudioRecorderAndPlayerResult::Ok:
            return debug << "Ok";
        case AudioRecorderAndPlayerResult::Busy:
            return debug << "Busy";
        case AudioRecorderAndPlayerResult::Interrupted:
            return debug << "Interrupted";
        case AudioRecorderAndPlayerResult::GeneralError:
            return debug << "GeneralError";
        case AudioRecorderAndPlayerResult::NotStarted:
            return debug << "NotStarted";
        case AudioRecorderAndPlayerResult::NotPaused:
            return debug << "NotPaused";
    }
    // Reached by a number outside the enumerators, such as 9 cast to the type.
    return debug << "::CoreApi::AudioRecorderAndPlayerResult(<Invalid>)";
}

AudioRecorderAndPlayerGeneratedInterface::AudioRecorderAndPlayerGeneratedInterface(
    bool dropQueuedCalls)
    : CoreComponent(dropQueuedCalls) {
    qRegisterMetaType<AudioRecorderAndPlayerResult>("CoreApi::AudioRecorderAndPlayerResult");
    qRegisterMetaType<CurrentPlayingInfo>("CoreApi::CurrentPlayingInfo");
    // One delegate type under each name the slots use, so they can be invoked by name.
    for (const char* name :
         {"CoreApi::RecordStarted", "CoreApi::RecordStoped", "CoreApi::RecordCanceled",
          "CoreApi::PlayStarted", "CoreApi::PlayStoped", "CoreApi::PlayPaused",
          "CoreApi::PlayResumed"}) {
        qRegisterMetaType<RecordStarted>(name);
    }
    // A float and a bool delegate are types of their own, so each gets its own registration.
    qRegisterMetaType<ProgressChanged>("CoreApi::ProgressChanged");
    qRegisterMetaType<SpeakerSet>("CoreApi::SpeakerSet");
}

}  // namespace CoreApi
