/*
 * Holds a T in place, in an aligned byte buffer, beside a flag that tells whether an object lives
 * there. Filling goes through construct() or assign(), which build a new object or assign over the
 * live one, and reset() ends its lifetime. The flag must match the buffer's state, since value(),
 * reset() and the destructor act on it alone.
 */
#pragma once

#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace utility {

class bad_optional_access : public std::logic_error {
public:
    bad_optional_access() : std::logic_error("bad optional access") {}
};

// A value or nothing.
template <typename T>
class optional {
public:
    optional() noexcept {}
    optional(const T& value) { construct(value); }
    optional(T&& value) { construct(std::move(value)); }

    optional(const optional& other) {
        if (other.engaged) {
            construct(*other.ptr());
        }
    }
    // The source keeps its (moved-from) value and still reports one present.
    optional(optional&& other) noexcept(std::is_nothrow_move_constructible_v<T>) {
        if (other.engaged) {
            construct(std::move(*other.ptr()));
        }
    }

    optional& operator=(const optional& other) {
        if (this == &other) {
            return *this;
        }
        if (other.engaged) {
            assign(*other.ptr());
        } else {
            reset();
        }
        return *this;
    }
    // Both traits are needed: assign() constructs when this side is empty and assigns when it
    // holds a value.
    optional& operator=(optional&& other) noexcept(
        std::is_nothrow_move_constructible_v<T>&& std::is_nothrow_move_assignable_v<T>) {
        if (this == &other) {
            return *this;
        }
        if (other.engaged) {
            assign(std::move(*other.ptr()));
        } else {
            reset();
        }
        return *this;
    }

    ~optional() { reset(); }

    bool has_value() const noexcept { return engaged; }
    explicit operator bool() const noexcept { return engaged; }

    T& value() & {
        if (!engaged) {
            throw bad_optional_access();
        }
        return *ptr();
    }
    const T& value() const& {
        if (!engaged) {
            throw bad_optional_access();
        }
        return *ptr();
    }

    // Unchecked access: only while a value is present.
    T& operator*() & { return *ptr(); }
    const T& operator*() const& { return *ptr(); }
    T* operator->() { return ptr(); }
    const T* operator->() const { return ptr(); }

    void reset() noexcept {
        if (engaged) {
            ptr()->~T();
            engaged = false;
        }
    }

private:
    // Requires empty storage, because building over a live object would skip its destructor.
    template <typename U>
    void construct(U&& value) {
        ::new (static_cast<void*>(storage)) T(std::forward<U>(value));
        // Set last, so a T constructor that throws leaves this side empty and no destructor runs
        // on raw bytes.
        engaged = true;
    }

    template <typename U>
    void assign(U&& value) {
        if (engaged) {
            *ptr() = std::forward<U>(value);
        } else {
            construct(std::forward<U>(value));
        }
    }

    // The buffer's address is that of a byte array; std::launder yields a usable pointer to the T
    // built in it.
    T* ptr() noexcept { return std::launder(reinterpret_cast<T*>(storage)); }
    const T* ptr() const noexcept { return std::launder(reinterpret_cast<const T*>(storage)); }

    bool engaged = false;
    // Raw bytes instead of a T member, so an empty optional constructs no T.
    alignas(T) unsigned char storage[sizeof(T)];
};

}  // namespace utility
