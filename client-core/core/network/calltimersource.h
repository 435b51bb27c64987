#pragma once

#include <QtGlobal>
#include <functional>
#include <memory>

// A repeating timer of a call's signal transport or key agreement. It fires on the thread that
// made it, with the interval it was last started with, until it is stopped.
class CallTimer {
public:
    virtual ~CallTimer() = default;

    // (Re)starts the timer: the first time-out comes ms from now.
    virtual void start(int ms) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    virtual int interval() const = 0;
};

// The clock and timers that a call's signal transport and key agreement run on: Qt's by default;
// tests hand in a clock of their own, so that limits of seconds pass in no time.
class CallTimerSource {
public:
    virtual ~CallTimerSource() = default;

    // Milliseconds since the epoch.
    virtual qint64 currentMSecsSinceEpoch() const = 0;
    // onTimeout runs at every time-out of the new timer.
    virtual std::unique_ptr<CallTimer> createTimer(std::function<void()> onTimeout) = 0;

    // QTimer and the system clock; shared by everyone who takes it.
    static std::shared_ptr<CallTimerSource> real();
};
