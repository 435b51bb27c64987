#pragma once

#include <functional>
#include <memory>

#include "core/apigeneratedinterface.h"
#include "repositories/iaudiodevicerepository.h"

// The audio device repository over the core's voice-message facade. It holds no recording or
// playback state; answers come through delegates bound to it, so none outlives it.
class AudioDeviceRepository : public IAudioDeviceRepository {
public:
    using Audio = CoreApi::AudioRecorderAndPlayerGeneratedInterface;

    AudioDeviceRepository(std::shared_ptr<CoreApi::ApiGeneratedInterface> api, QObject* parent);
    ~AudioDeviceRepository() override;

    void requestStartRecord(const QString& fileName) override;
    void requestStopRecord() override;
    void requestCancelRecord() override;
    void requestStartPlay(qint64 chatId, qint64 messageId, const QString& fileName) override;
    void requestStopPlay() override;
    void requestPausePlay(qint64 chatId, qint64 messageId, const QString& fileName) override;
    void requestResumePlay(qint64 chatId, qint64 messageId, const QString& fileName) override;
    void requestSeekPlay(float position) override;

private:
    // Runs use with the facade on the API object's thread; a missing facade logs warning.
    void post(const char* warning, std::function<void(Audio*)> use) const;
    using Result = CoreApi::AudioRecorderAndPlayerResult;
    Delegate<Result> recordAnswer(void (IAudioDeviceRepository::*signal)(QString, Result),
                                  const QString& fileName);
    Delegate<Result> playAnswer(void (IAudioDeviceRepository::*signal)(qint64, qint64, QString,
                                                                       Result),
                                qint64 chatId, qint64 messageId, const QString& fileName);

    std::weak_ptr<CoreApi::ApiGeneratedInterface> api_;
};
