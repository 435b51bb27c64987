#pragma once

#include <QMetaType>
#include <QString>

#include "core/components/corecomponent.h"
#include "core/controllers/delegatemetatypes.h"
#include "core/utils/delegate.h"

class QDebug;

namespace CoreApi {

// The outcome of every voice-message step.
enum class AudioRecorderAndPlayerResult : qint32 {
    Ok = 0,
    // The audio device holds a call's processor or player, or a recording holds the device.
    Busy = 1,
    // Ended by a newer playback, or the player reported an interrupted stop.
    Interrupted = 2,
    // The recorder or the player could not start, or failed when it finished.
    GeneralError = 3,
    // The recording or playback the request is about is not running.
    NotStarted = 4,
    // A resume while the playback is not paused.
    NotPaused = 5,
};

QDebug operator<<(QDebug debug, AudioRecorderAndPlayerResult result);

using RecordStarted = Delegate<CoreApi::AudioRecorderAndPlayerResult>;
using RecordStoped = Delegate<CoreApi::AudioRecorderAndPlayerResult>;
using RecordCanceled = Delegate<CoreApi::AudioRecorderAndPlayerResult>;
using PlayStarted = Delegate<CoreApi::AudioRecorderAndPlayerResult>;
using PlayStoped = Delegate<CoreApi::AudioRecorderAndPlayerResult>;
// Delivered for every value, and kept.
using ProgressChanged = Delegate<float>;
using PlayPaused = Delegate<CoreApi::AudioRecorderAndPlayerResult>;
using PlayResumed = Delegate<CoreApi::AudioRecorderAndPlayerResult>;
using SpeakerSet = Delegate<bool>;

struct CurrentPlayingInfo {
    // The file the player has open; empty when it has none.
    QString fileName;
    bool isPlaying = false;
    bool isPaused = false;
    // From 0 to 1.
    float progress = 0;
};

// The voice-message facade: records one message at a time into a container file and plays one
// container file at a time. Every answer except the playing info comes through a delegate.
class AudioRecorderAndPlayerGeneratedInterface : public CoreComponent {
    Q_OBJECT
public:
    explicit AudioRecorderAndPlayerGeneratedInterface(bool dropQueuedCalls);
    ~AudioRecorderAndPlayerGeneratedInterface() override = default;

    virtual CoreApi::CurrentPlayingInfo getCurrentPlayingInfo() = 0;

public slots:
    virtual void startRecord(const QString& fileName, CoreApi::RecordStarted started,
                             CoreApi::RecordStoped stoped, CoreApi::RecordCanceled canceled) = 0;
    virtual void stopRecord() = 0;
    virtual void cancelRecord() = 0;
    virtual void startPlay(const QString& fileName, CoreApi::PlayStarted started,
                           CoreApi::PlayStoped stoped, CoreApi::ProgressChanged progress) = 0;
    virtual void stopPlay() = 0;
    virtual void pausePlay(CoreApi::PlayPaused paused) = 0;
    virtual void resumePlay(CoreApi::PlayResumed resumed) = 0;
    virtual void setPlayLoudSpeaker(bool val, CoreApi::SpeakerSet set) = 0;
    // `progress` is a percentage of the file's duration, 0 to 100.
    virtual void seekPlay(float progress) = 0;
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::AudioRecorderAndPlayerResult)
Q_DECLARE_METATYPE(CoreApi::CurrentPlayingInfo)
Q_DECLARE_METATYPE(CoreApi::RecordStarted)
Q_DECLARE_METATYPE(CoreApi::ProgressChanged)
