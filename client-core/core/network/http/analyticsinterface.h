#pragma once

#include <QByteArray>
#include <functional>

// Where analytics events go. done runs once the service has accepted the event, and never
// when it was dropped or refused; the caller decides when to try again.
class AnalyticsInterface {
public:
    virtual ~AnalyticsInterface() = default;
    virtual void sendEvent(const QByteArray& json, std::function<void()> done) = 0;
};
