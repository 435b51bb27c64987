#pragma once

#include "core/utils/postcall.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <tuple>
#include <type_traits>
#include <utility>

enum class DeliveryMode : std::int32_t {
    None = 0,          // never delivers
    ObjectMethod = 1,  // posted to the receiver's thread, runs only while the receiver lives
    FreeFunction = 2,  // runs at once on the thread that produces the result
};

struct DirectDeliveryTag {
    explicit constexpr DirectDeliveryTag() = default;
};
// Selects the delegate that runs at once on the producing thread, whatever its mode.
inline constexpr DirectDeliveryTag DirectDelivery{};

// The result callback of an asynchronous request: a guarded receiver, a function and the way the
// result reaches the function. A copyable value; copies are independent.
template <typename... Args>
class Delegate {
public:
    using Function = std::function<void(Args...)>;

    // The inert delegate: never delivers.
    Delegate() = default;

    // Calls method on receiver, on the receiver's thread, while the receiver lives.
    template <
        typename Receiver, typename Class,
        std::enable_if_t<std::is_base_of_v<QObject, Receiver> && std::is_base_of_v<Class, Receiver>,
                         int> = 0>
    Delegate(Receiver* object, void (Class::*method)(Args...))
        : receiver(object), guiReceiver(livesOnGuiThread(object)), mode(DeliveryMode::ObjectMethod) {
        if (object && method) {
            function = [object, method](Args... args) {
                (object->*method)(std::forward<Args>(args)...);
            };
        }
    }

    // Runs fn on object's thread while object lives; a null object never delivers.
    Delegate(QObject* object, Function fn)
        : receiver(object),
          guiReceiver(livesOnGuiThread(object)),
          function(std::move(fn)),
          mode(DeliveryMode::ObjectMethod) {}

    // Runs fn wherever and whenever the result is produced.
    explicit Delegate(Function fn) : function(std::move(fn)), mode(DeliveryMode::FreeFunction) {}

    Delegate(DirectDeliveryTag, Function fn)
        : direct(true), function(std::move(fn)), mode(DeliveryMode::FreeFunction) {}

    Delegate(const Delegate&) = default;
    Delegate& operator=(const Delegate&) = default;
    Delegate(Delegate&&) noexcept = default;
    Delegate& operator=(Delegate&&) noexcept = default;
    ~Delegate() = default;

    // Delivers now; may be called any number of times.
    void callImpl(Args... args) const { deliver(function, std::forward<Args>(args)...); }

    // Delivers once: the function is released first, so later calls do nothing, and a function
    // that arms this delegate again while it runs keeps its new function.
    void callOnce(Args... args) const {
        if (!function) {
            return;
        }
        Function fn = std::move(function);
        function = nullptr;
        deliver(std::move(fn), std::forward<Args>(args)...);
    }

    bool direct = false;
    QPointer<QObject> receiver;
    // Known when the delegate is made, where the receiver is alive: a producer on another thread
    // must not ask a receiver that the GUI thread may be deleting.
    bool guiReceiver = false;
    mutable Function function;
    DeliveryMode mode = DeliveryMode::None;

private:
    void deliver(Function fn, Args... args) const {
        if (!fn) {
            return;
        }
        if (direct) {
            if (mode == DeliveryMode::ObjectMethod && receiver.isNull()) {
                return;
            }
            fn(std::forward<Args>(args)...);
            return;
        }
        switch (mode) {
            case DeliveryMode::ObjectMethod:
                if (receiver.isNull()) {
                    return;
                }
                postPlatformDependentObjectMethod(
                    receiver, bind(std::move(fn), std::forward<Args>(args)...), guiReceiver);
                return;
            case DeliveryMode::FreeFunction:
                postPlatformDependentFreeFunction(bind(std::move(fn), std::forward<Args>(args)...));
                return;
            case DeliveryMode::None:
                return;
        }
    }

    // The call keeps its own copy of every argument: a const reference argument reaches the
    // function as a reference to that copy, whatever the caller does with its object meanwhile.
    static std::function<void()> bind(Function fn, Args... args) {
        return [fn = std::move(fn), values = std::make_tuple(std::decay_t<Args>(std::forward<Args>(
                                        args))...)]() mutable { std::apply(fn, values); };
    }
};
