#pragma once

#include "core/utils/delegate.h"
#include "core/utils/qnochildeventsobject.h"

// Routes a model's result signal to the pending request's delegate. A controller keeps one per
// kind of request; a newer request replaces the pending delegate without calling it.
template <typename... Args>
class DelegateProxy : public QNoChildEventsObject {
public:
    explicit DelegateProxy(QObject* parent) : QNoChildEventsObject(parent) {}
    // The pending delegate is dropped uncalled.
    ~DelegateProxy() override = default;

    // Connected to the model's result signal.
    void callOnce(Args... args) { delegate.callOnce(std::forward<Args>(args)...); }

    Delegate<Args...> delegate;
};
