/*
 * Declares the abstract facade through which the application reads the core state, reports tone
 * and push events, and answers consent requests.
 */
#pragma once

#include <QString>
#include <memory>

#include "core/components/corecomponent.h"
#include "core/components/corestategeneratedinterface.h"

namespace CoreApi {

// The core state word as the application sees it, and the payment-bot consent relay.
class StatesGeneratedInterface : public CoreComponent {
    Q_OBJECT
public:
    explicit StatesGeneratedInterface(bool dropQueuedCalls) : CoreComponent(dropQueuedCalls) {}
    ~StatesGeneratedInterface() override = default;

    // May be null, so callers have to check it before use.
    virtual std::shared_ptr<CoreStateGeneratedInterface> getCurrentState() = 0;

public slots:
    virtual void setToneIsPlayingState(bool isRingOrBeepIsPlaying) = 0;
    virtual void setRingPushRecievedState(bool isRingPushRecieved) = 0;
    virtual void paybotConsentCompleted(bool success, const QString& consentId,
                                        const QString& code) = 0;

signals:
    // Carries shared ownership, so the state object stays alive until a queued receiver has run.
    void callbackStateChanged(std::shared_ptr<CoreStateGeneratedInterface> currentState);
    void callbackPaybotConsent(qlonglong chatId, QString url, QString consentId);
};

}  // namespace CoreApi
