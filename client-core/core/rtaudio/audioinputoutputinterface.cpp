/*
 * Keeps the two slots of the audio device, one for an input processor and one for a player, and
 * decides who may occupy them. The single setters share install, the removers share removeIfHeld,
 * and calls place both objects together through setInputProcessorAndPlayer. Each slot is read and
 * changed under its own mutex, while onDisplaced is called on the ousted object after the locks
 * are released.
 */
#include "core/rtaudio/audioinputoutputinterface.h"

#include <QMutexLocker>

#include "core/rtaudio/audioinputprocessorinterface.h"
#include "core/rtaudio/audioplayerinterface.h"

namespace {

// The rule shared by both slots: a high-priority occupant yields only to another high-priority
// object; an empty pointer always clears the slot.
template <typename T, typename Callback>
bool install(QMutex& lock, std::shared_ptr<T>& slot, std::shared_ptr<T> incoming,
             const Callback& onReplaced) {
    std::shared_ptr<T> displaced;
    {
        QMutexLocker locker(&lock);
        if (slot && incoming) {
            if (slot->isHighPriority() && !incoming->isHighPriority()) return false;
            // Runs under the slot's non-recursive lock, so the callback must not call back into
            // methods that take it. It also runs when the same object is installed again, whereas
            // onDisplaced does not.
            if (onReplaced) onReplaced(slot);
            if (slot != incoming) displaced = slot;
        }
        slot = std::move(incoming);
    }
    // Called without the lock, so the ousted object may use the device; the local pointer keeps it
    // alive until then.
    if (displaced) displaced->onDisplaced();
    return true;
}

template <typename T>
bool removeIfHeld(QMutex& lock, std::shared_ptr<T>& slot, const std::shared_ptr<T>& own) {
    QMutexLocker locker(&lock);
    // An empty pointer would equal an empty slot, so it is refused to avoid reporting a removal.
    if (!own || slot != own) return false;
    slot.reset();
    return true;
}

}  // namespace

AudioInputOutputInterface::~AudioInputOutputInterface() = default;

void AudioInputOutputInterface::setPlaybackDeviceId(const QString&) {}

void AudioInputOutputInterface::setCaptureDeviceId(const QString&) {}

bool AudioInputOutputInterface::setInputProcessor(
    std::shared_ptr<AudioInputProcessorInterface> processor, InputReplaced onReplaced) {
    return install(inputLock_, inputProcessor_, std::move(processor), onReplaced);
}

bool AudioInputOutputInterface::setPlayer(std::shared_ptr<AudioPlayerInterface> player,
                                          PlayerReplaced onReplaced) {
    return install(playerLock_, player_, std::move(player), onReplaced);
}

bool AudioInputOutputInterface::setInputProcessorAndPlayer(
    std::shared_ptr<AudioInputProcessorInterface> processor, InputReplaced onInputReplaced,
    std::shared_ptr<AudioPlayerInterface> player, PlayerReplaced onPlayerReplaced) {
    // Checked before a lock is taken or a slot touched, so a refusal changes nothing. Unlike the
    // single setters, this one can't clear a slot with an empty pointer.
    if (!processor || !player || !processor->isHighPriority() || !player->isHighPriority()) {
        return false;
    }
    std::shared_ptr<AudioInputProcessorInterface> displacedProcessor;
    std::shared_ptr<AudioPlayerInterface> displacedPlayer;
    {
        QMutexLocker input(&inputLock_);
        if (inputProcessor_ && onInputReplaced) onInputReplaced(inputProcessor_);
        if (inputProcessor_ != processor) displacedProcessor = inputProcessor_;
        inputProcessor_ = std::move(processor);
        // The input lock stays held until the player is in place too, so nobody taking both locks
        // sees half a pair.
        QMutexLocker output(&playerLock_);
        if (player_ && onPlayerReplaced) onPlayerReplaced(player_);
        if (player_ != player) displacedPlayer = player_;
        player_ = std::move(player);
    }
    // Their owners learn that a call took the device; nothing else tells them.
    if (displacedProcessor) displacedProcessor->onDisplaced();
    if (displacedPlayer) displacedPlayer->onDisplaced();
    return true;
}

bool AudioInputOutputInterface::removeInputProcessor(
    const std::shared_ptr<AudioInputProcessorInterface>& processor) {
    return removeIfHeld(inputLock_, inputProcessor_, processor);
}

bool AudioInputOutputInterface::removePlayer(const std::shared_ptr<AudioPlayerInterface>& player) {
    return removeIfHeld(playerLock_, player_, player);
}

bool AudioInputOutputInterface::isInputSet() {
    QMutexLocker locker(&inputLock_);
    return bool(inputProcessor_);
}

bool AudioInputOutputInterface::isOutputSet() {
    QMutexLocker locker(&playerLock_);
    return bool(player_);
}

bool AudioInputOutputInterface::isHighPrioritySet() {
    {
        // The two locks are taken one after the other, so the slots are looked at in turn and not
        // as one snapshot.
        QMutexLocker locker(&inputLock_);
        if (inputProcessor_ && inputProcessor_->isHighPriority()) return true;
    }
    QMutexLocker locker(&playerLock_);
    return player_ && player_->isHighPriority();
}

bool AudioInputOutputInterface::getLoudSpeaker() {
    return false;
}
