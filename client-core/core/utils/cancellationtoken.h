#pragma once

#include <atomic>

namespace CoreApi {

// Held by the work scheduled for a request and by the listener of its result.
class CancellationToken {
public:
    virtual ~CancellationToken();
    virtual bool isCancelled() const = 0;
};

}  // namespace CoreApi

class CancellationTokenImpl : public CoreApi::CancellationToken {
public:
    bool isCancelled() const override;
    // Goes from not cancelled to cancelled for good.
    void notifyCancel();

private:
    std::atomic<bool> cancelled_{false};
};
