#pragma once

#include <QMutex>
#include <QString>
#include <functional>
#include <memory>

class AudioInputProcessorInterface;
class AudioPlayerInterface;

// The process's audio device: 16 kHz mono, 20 ms frames of 320 samples. It holds at most one
// input processor and one player; the priority rule decides who may take a slot.
class AudioInputOutputInterface {
public:
    // Called, with the slot's lock held, with the object a successful installation displaces.
    using InputReplaced = std::function<void(std::shared_ptr<AudioInputProcessorInterface>)>;
    using PlayerReplaced = std::function<void(std::shared_ptr<AudioPlayerInterface>)>;

    virtual ~AudioInputOutputInterface();

    virtual void setPlaybackDeviceId(const QString& name);
    virtual void setCaptureDeviceId(const QString& name);
    // False, and nothing changes, when a low-priority processor would displace a high-priority
    // one. An empty pointer clears the slot.
    virtual bool setInputProcessor(std::shared_ptr<AudioInputProcessorInterface> processor,
                                   InputReplaced onReplaced);
    virtual bool setPlayer(std::shared_ptr<AudioPlayerInterface> player, PlayerReplaced onReplaced);
    // Both at once, for calls: only a high-priority pair is installed.
    virtual bool setInputProcessorAndPlayer(std::shared_ptr<AudioInputProcessorInterface> processor,
                                            InputReplaced onInputReplaced,
                                            std::shared_ptr<AudioPlayerInterface> player,
                                            PlayerReplaced onPlayerReplaced);
    // Clear the slot only while it holds this very object, under the slot's lock; whether they
    // did. An owner that lent the device an object takes back its own and never what displaced
    // it.
    virtual bool removeInputProcessor(
        const std::shared_ptr<AudioInputProcessorInterface>& processor);
    virtual bool removePlayer(const std::shared_ptr<AudioPlayerInterface>& player);
    virtual bool isInputSet();
    virtual bool isOutputSet();
    // Whether a high-priority (call) processor or player holds a slot.
    virtual bool isHighPrioritySet();
    // `fromCall` is true from the call model, false from the voice-message controller.
    virtual void setActive(bool active, bool fromCall) = 0;
    virtual bool getActive() = 0;
    virtual void setMicMuted(bool muted) = 0;
    virtual void setLoudSpeaker(bool on) = 0;
    virtual void setTmpMuteMode(bool on) = 0;
    virtual bool getLoudSpeaker();
    virtual void setEchoParams(bool enabled, int suppressionMode, bool delayAgnostic,
                               bool extendedFilter) = 0;
    virtual void setAGCParams(bool enabled, int targetLevelDbfs, int compressionGainDb,
                              bool limiterOff) = 0;
    virtual void setDenoiseEnabled(bool enabled) = 0;
    virtual int audioPathDelay() = 0;
    virtual void updateEchoBuffer(const float* samples, int count) = 0;
    virtual void updateEchoBuffer(const short* samples, int count) = 0;
    // One 10 ms half: 160 samples in, 160 out.
    virtual void preprocess(const float* input, float* output) = 0;
    virtual void preprocess(const short* input, short* output) = 0;

protected:
    std::shared_ptr<AudioInputProcessorInterface> inputProcessor_;
    std::shared_ptr<AudioPlayerInterface> player_;
    // Lock order: input before player.
    QMutex inputLock_;
    QMutex playerLock_;
};
