#pragma once

#include <memory>

#include "core/controllers/statesgeneratedinterface.h"

class CoreThread;

namespace CoreApi {

class StateDispatcherInterface;

// Hands the state word to the application. Never drops queued calls, so the application's state
// calls take effect while the core starts or stops too.
class StateDispatcherController : public StatesGeneratedInterface {
    Q_OBJECT
public:
    StateDispatcherController(const std::shared_ptr<CoreThread>& thread,
                              std::shared_ptr<StateDispatcherInterface> dispatcher);
    ~StateDispatcherController() override;

    std::shared_ptr<CoreStateGeneratedInterface> getCurrentState() override;

public slots:
    void setToneIsPlayingState(bool isRingOrBeepIsPlaying) override;
    void setRingPushRecievedState(bool isRingPushRecieved) override;
    void paybotConsentCompleted(bool success, const QString& consentId,
                                const QString& code) override;

private:
    std::shared_ptr<StateDispatcherInterface> dispatcher_;
};

}  // namespace CoreApi
