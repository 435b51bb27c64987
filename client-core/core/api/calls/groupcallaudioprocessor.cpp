/*
 * Strips the two-byte frame number off each received packet and queues the rest in the group
 * player, as long as a player is set and stop has not been called.
 */
#include "groupcallaudioprocessor.h"

#include "core/rtaudio/audioplayeropusgroup.h"

namespace {

constexpr int kFrameNumberSize = 2;

}  // namespace

GroupCallAudioProcessor::GroupCallAudioProcessor(QObject* parent) : QObject(parent) {}

GroupCallAudioProcessor::~GroupCallAudioProcessor() = default;

void GroupCallAudioProcessor::setPlayer(std::shared_ptr<AudioPlayerOpusGroup> player) {
    player_ = std::move(player);
}

void GroupCallAudioProcessor::start() {
    stopped_ = false;
}

void GroupCallAudioProcessor::stop() {
    stopped_ = true;
}

void GroupCallAudioProcessor::onIncomingPacket(QByteArray packet) {
    // A packet of exactly two bytes has a number but no payload, so it is dropped too.
    if (stopped_ || !player_ || packet.size() <= kFrameNumberSize) {
        return;
    }
    // Bytes 0x01 0x02 give frame 258. The quint8 casts keep a byte of 0x80 or above from being
    // sign-extended over the other one.
    const auto frameNumber = quint16((quint8(packet.at(0)) << 8) | quint8(packet.at(1)));
    player_->addFrameToBuffer(packet.constData() + kFrameNumberSize,
                              packet.size() - kFrameNumberSize, frameNumber);
}
