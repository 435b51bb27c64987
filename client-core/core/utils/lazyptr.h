#pragma once

#include <functional>
#include <memory>

// A pointer fetched on first use, so that a component can refer to one created after it. It
// never owns the object: the result stays valid only while the object's owner keeps it. Used on
// its component's thread.
template <typename T>
class LazyPtr {
public:
    using Getter = std::function<std::shared_ptr<T>()>;

    LazyPtr() = default;
    explicit LazyPtr(Getter fetch) : getter(std::move(fetch)) {}

    // The object, fetched again when the cached one is gone; null while the getter yields
    // nothing.
    T* operator->() const {
        if (!getter) {
            return nullptr;
        }
        if (const std::shared_ptr<T> locked = cached.lock()) {
            if (locked.get()) {
                return locked.get();
            }
        }
        const std::shared_ptr<T> fetched = getter();
        cached = fetched;
        return fetched.get();
    }

private:
    mutable std::weak_ptr<T> cached;
    Getter getter;
};
