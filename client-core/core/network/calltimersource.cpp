/*
 * Backs the call timer interfaces with QTimer and the system clock. Each timer forwards its
 * time-outs to the callback given at its creation.
 */
#include "calltimersource.h"

#include <QDateTime>
#include <QTimer>

namespace {

class RealCallTimer : public CallTimer {
public:
    explicit RealCallTimer(std::function<void()> onTimeout) {
        // Qt's default coarse timers may be off by 5 percent, or 50 ms in a second.
        timer_.setTimerType(Qt::PreciseTimer);
        // The connection ends with timer_, so the callback cannot run after this object is
        // destroyed.
        QObject::connect(&timer_, &QTimer::timeout,
                         [callback = std::move(onTimeout)] { callback(); });
    }

    void start(int ms) override { timer_.start(ms); }
    void stop() override { timer_.stop(); }
    bool isActive() const override { return timer_.isActive(); }
    int interval() const override { return timer_.interval(); }

private:
    QTimer timer_;
};

class RealCallTimerSource : public CallTimerSource {
public:
    qint64 currentMSecsSinceEpoch() const override { return QDateTime::currentMSecsSinceEpoch(); }
    std::unique_ptr<CallTimer> createTimer(std::function<void()> onTimeout) override {
        return std::make_unique<RealCallTimer>(std::move(onTimeout));
    }
};

}  // namespace

std::shared_ptr<CallTimerSource> CallTimerSource::real() {
    static const std::shared_ptr<CallTimerSource> source = std::make_shared<RealCallTimerSource>();
    return source;
}
