#pragma once

#include <QByteArray>
#include <QObject>
#include <memory>

class AudioPlayerOpusGroup;

// Hands each voice packet of a group call to the group player: its first two bytes are the
// relay's frame number (big-endian), the rest the payload. Lives on the call-context thread.
class GroupCallAudioProcessor : public QObject {
    Q_OBJECT
public:
    explicit GroupCallAudioProcessor(QObject* parent = nullptr);
    ~GroupCallAudioProcessor() override;

    void setPlayer(std::shared_ptr<AudioPlayerOpusGroup> player);
    std::shared_ptr<AudioPlayerOpusGroup> player() const { return player_; }
    void start();
    void stop();

public slots:
    void onIncomingPacket(QByteArray packet);

private:
    std::shared_ptr<AudioPlayerOpusGroup> player_;
    bool stopped_ = false;
};
