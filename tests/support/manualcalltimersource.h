#pragma once

#include <QtGlobal>
#include <functional>
#include <memory>
#include <vector>

#include "core/network/calltimersource.h"

// A clock that moves only when the test moves it, with timers that fire in due order as it
// passes them: limits of seconds pass in no time and every run is the same.
class ManualCallTimerSource : public CallTimerSource {
public:
    explicit ManualCallTimerSource(qint64 start = 1700000000000);
    ~ManualCallTimerSource() override;

    qint64 currentMSecsSinceEpoch() const override { return now_; }
    std::unique_ptr<CallTimer> createTimer(std::function<void()> onTimeout) override;

    // Moves the clock to the earliest due timer and fires it; false when no timer runs.
    bool fireNext();
    // Fires, in order, every timer due up to now + ms and leaves the clock there.
    void advance(qint64 ms);
    // Fires every timer due at the current time (the zero-delay ones).
    void fireDue();
    bool anyActive() const;
    qint64 nextDue() const;

private:
    class Timer;
    Timer* earliest() const;

    qint64 now_;
    quint64 sequence_ = 0;
    std::vector<Timer*> timers_;
};
