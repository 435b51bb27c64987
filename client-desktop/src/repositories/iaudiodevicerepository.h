#pragma once

#include <QObject>
#include <QString>

#include "core/controllers/audiorecorderandplayergeneratedinterface.h"

// The GUI side's door to the voice-message recorder and player. Every answer is a signal on the
// GUI thread, labelled with what the request named. Registered under this type.
class IAudioDeviceRepository : public QObject {
    Q_OBJECT
public:
    explicit IAudioDeviceRepository(QObject* parent);
    ~IAudioDeviceRepository() override;

    virtual void requestStartRecord(const QString& fileName) = 0;
    virtual void requestStopRecord() = 0;
    virtual void requestCancelRecord() = 0;
    virtual void requestStartPlay(qint64 chatId, qint64 messageId, const QString& fileName) = 0;
    virtual void requestStopPlay() = 0;
    // The labels only name the answer: whatever plays is paused or resumed.
    virtual void requestPausePlay(qint64 chatId, qint64 messageId, const QString& fileName) = 0;
    virtual void requestResumePlay(qint64 chatId, qint64 messageId, const QString& fileName) = 0;
    // position: percent of the file's duration.
    virtual void requestSeekPlay(float position) = 0;

signals:
    void recordStarted(QString fileName, CoreApi::AudioRecorderAndPlayerResult result);
    void recordStopped(QString fileName, CoreApi::AudioRecorderAndPlayerResult result);
    // Never emitted by the repository: a cancel ends as recordStopped.
    void recordCanceled(QString fileName, CoreApi::AudioRecorderAndPlayerResult result);
    void playStarted(qint64 chatId, qint64 messageId, QString fileName,
                     CoreApi::AudioRecorderAndPlayerResult result);
    void playStopped(qint64 chatId, qint64 messageId, QString fileName,
                     CoreApi::AudioRecorderAndPlayerResult result);
    void playPaused(qint64 chatId, qint64 messageId, QString fileName,
                    CoreApi::AudioRecorderAndPlayerResult result);
    void playResumed(qint64 chatId, qint64 messageId, QString fileName,
                     CoreApi::AudioRecorderAndPlayerResult result);
    void playProgressChanged(qint64 chatId, qint64 messageId, QString fileName, float progress);
};
