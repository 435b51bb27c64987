#pragma once

#include "core/utils/logger.h"

#include <QByteArray>
#include <QReadWriteLock>

#include <functional>
#include <initializer_list>
#include <utility>

using FSMReadLocker = QReadLocker;
using FSMWriteLocker = QWriteLocker;

// A state value guarded by a non-recursive read-write lock; a transition succeeds only from the
// state it expects. The owner's enumeration defines the states.
template <typename State, typename ReadLocker = FSMReadLocker,
          typename WriteLocker = FSMWriteLocker>
class FiniteStateMachine {
public:
    using Handler = std::pair<State, std::function<void()>>;

    explicit FiniteStateMachine(State initial, QByteArray name = QByteArray())
        : state_(initial), name_(std::move(name)) {}
    FiniteStateMachine(const FiniteStateMachine&) = delete;
    FiniteStateMachine& operator=(const FiniteStateMachine&) = delete;

    State state() const {
        ReadLocker locker(&lock_);
        return state_;
    }

    bool is(State state) const {
        ReadLocker locker(&lock_);
        return state_ == state;
    }

    // From expected to next; false (state unchanged) from any other state.
    bool exchange(State expected, State next) {
        WriteLocker locker(&lock_);
        return exchangeImpl(expected, next);
    }

    // From any state of the list to next; any other state is left as it is. True when moved.
    bool moveFrom(std::initializer_list<State> from, State next) {
        WriteLocker locker(&lock_);
        for (const State candidate : from) {
            if (state_ == candidate) {
                state_ = next;
                return true;
            }
        }
        return false;
    }

    // Calls, in list order, every handler of the current state; true when one was called. The
    // read lock is held meanwhile: a handler must not change this machine.
    bool dispatch(std::initializer_list<Handler> handlers) const {
        ReadLocker locker(&lock_);
        bool called = false;
        for (const Handler& handler : handlers) {
            if (handler.first == state_ && handler.second) {
                handler.second();
                called = true;
            }
        }
        return called;
    }

    void reset(State state) {
        WriteLocker locker(&lock_);
        hardReset(state);
    }

protected:
    // Both are called with the write lock held.
    virtual bool exchangeImpl(State expected, State next) {
        if (state_ != expected && state_ != next) {
            NUVARO_DCHECK(false, "Wrong state expected");
        }
        if (state_ != expected) {
            return false;
        }
        state_ = next;
        return true;
    }

    virtual void hardReset(State state) { state_ = state; }

private:
    mutable QReadWriteLock lock_;
    State state_;
    QByteArray name_;
};
