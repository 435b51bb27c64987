#pragma once

#include <functional>
#include <mutex>
#include <unordered_map>

// Runs a function once per key: controllers connect a model's result signal to their proxy at
// the first request of a kind. Each call site uses its own constant key. Used on the owner's
// thread only.
class LazyCallHolder {
public:
    void lazyCall(unsigned key, const std::function<void()>& fn);

private:
    std::unordered_map<unsigned, std::once_flag> onceFlags;
};
