/*
 * Runs timers against a clock that is only a number, now_. Timers enter themselves in the source's
 * list when made and leave it when destroyed, so the source must outlive them. fireNext() moves
 * the clock to the earliest active timer and runs its callback; advance() repeats that up to a
 * target time, and fireDue() is an advance by nothing.
 */
#include "manualcalltimersource.h"

#include <algorithm>
#include <limits>

class ManualCallTimerSource::Timer : public CallTimer {
public:
    Timer(ManualCallTimerSource* source, std::function<void()> onTimeout)
        : source_(source), onTimeout_(std::move(onTimeout)) {
        source_->timers_.push_back(this);
    }
    ~Timer() override {
        auto& list = source_->timers_;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }

    // Starting an active timer again simply replaces its due time and puts it behind others due at
    // the same moment.
    void start(int ms) override {
        interval_ = ms;
        active_ = true;
        due_ = source_->now_ + ms;
        order_ = ++source_->sequence_;
    }
    void stop() override { active_ = false; }
    bool isActive() const override { return active_; }
    int interval() const override { return interval_; }

    void fire() {
        // Repeating: due again one interval on, unless the callback restarts or stops it.
        due_ = source_->now_ + interval_;
        // Set before the callback runs, so that a start() or stop() in it has the last word. A
        // callback that leaves a zero-interval timer running keeps it due now, and advance() would
        // not come to an end.
        order_ = ++source_->sequence_;
        onTimeout_();
    }

    ManualCallTimerSource* source_;
    std::function<void()> onTimeout_;
    bool active_ = false;
    int interval_ = 0;
    qint64 due_ = 0;
    quint64 order_ = 0;
};

ManualCallTimerSource::ManualCallTimerSource(qint64 start) : now_(start) {}

ManualCallTimerSource::~ManualCallTimerSource() {
    // Timers that outlive the source would point at it.
    Q_ASSERT(timers_.empty());
}

std::unique_ptr<CallTimer> ManualCallTimerSource::createTimer(std::function<void()> onTimeout) {
    return std::make_unique<Timer>(this, std::move(onTimeout));
}

ManualCallTimerSource::Timer* ManualCallTimerSource::earliest() const {
    Timer* best = nullptr;
    for (Timer* timer : timers_) {
        // Equal due times are settled by start order: of two timers due at 100, the one started
        // first fires first.
        if (timer->active_ && (!best || timer->due_ < best->due_ ||
                               (timer->due_ == best->due_ && timer->order_ < best->order_))) {
            best = timer;
        }
    }
    return best;
}

bool ManualCallTimerSource::anyActive() const {
    return earliest() != nullptr;
}

qint64 ManualCallTimerSource::nextDue() const {
    Timer* timer = earliest();
    // With no active timer the largest value stands for "not due".
    return timer ? timer->due_ : std::numeric_limits<qint64>::max();
}

bool ManualCallTimerSource::fireNext() {
    Timer* timer = earliest();
    if (!timer) {
        return false;
    }
    // A timer started with a negative delay is due in the past; the clock does not go back for it.
    now_ = std::max(now_, timer->due_);
    timer->fire();
    return true;
}

void ManualCallTimerSource::advance(qint64 ms) {
    const qint64 target = now_ + ms;
    // Looked up anew each round, as callbacks may start or stop timers. From 0, advance(1000) with
    // a timer of 400 fires at 400 and 800, then leaves the clock at 1000 with 1200 due next.
    while (anyActive() && nextDue() <= target) {
        fireNext();
    }
    now_ = target;
}

void ManualCallTimerSource::fireDue() {
    advance(0);
}
