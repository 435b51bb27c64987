/*
 * Relays state and payment-bot consent between the application and the core's state dispatcher.
 * Calls from the application go down to the dispatcher, and two of the dispatcher's signals are
 * passed on as this object's own. Without a dispatcher the calls do nothing and the current state
 * is null.
 */
#include "core/controllers/statedispatchercontroller.h"

#include <QLoggingCategory>

#include "core/components/statedispatcherinterface.h"
#include "core/utils/corethreadpool.h"

Q_LOGGING_CATEGORY(lcStates, "c.state.cn")

namespace CoreApi {

StateDispatcherController::StateDispatcherController(
    const std::shared_ptr<CoreThread>& thread, std::shared_ptr<StateDispatcherInterface> dispatcher)
    : StatesGeneratedInterface(true), dispatcher_(std::move(dispatcher)) {
    if (thread) {
        moveToThread(thread.get());
    }
    // The base was constructed with dropping switched on. The flag and the object's filter on
    // itself are both taken back here, so calls queued before initialisation still run.
    dropQueuedCalls_ = false;
    removeEventFilter(this);
    if (dispatcher_) {
        // Kept for the facade's whole life, not only while it is initialised.
        connect(dispatcher_.get(), &StateDispatcherInterface::callbackStateChanged, this,
                &StatesGeneratedInterface::callbackStateChanged);
        connect(dispatcher_.get(), &StateDispatcherInterface::callbackPaybotConsent, this,
                &StatesGeneratedInterface::callbackPaybotConsent);
    }
}

StateDispatcherController::~StateDispatcherController() = default;

std::shared_ptr<CoreStateGeneratedInterface> StateDispatcherController::getCurrentState() {
    return dispatcher_ ? dispatcher_->getCurrentState() : nullptr;
}

void StateDispatcherController::setToneIsPlayingState(bool isRingOrBeepIsPlaying) {
    if (dispatcher_) {
        dispatcher_->setToneIsPlayingState(isRingOrBeepIsPlaying);
    }
}

void StateDispatcherController::setRingPushRecievedState(bool isRingPushRecieved) {
    if (dispatcher_) {
        dispatcher_->setRingPushRecievedState(isRingPushRecieved);
    }
}

void StateDispatcherController::paybotConsentCompleted(bool success, const QString& consentId,
                                                       const QString& code) {
    if (dispatcher_) {
        // Raised as the dispatcher's own signal, so whoever listens there for the outcome hears it
        // without knowing this facade.
        emit dispatcher_->callbackPaybotConsentCompleted(success, consentId, code);
    }
}

}  // namespace CoreApi
