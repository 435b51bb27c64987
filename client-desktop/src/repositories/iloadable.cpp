/*
 * Keeps error text paired with the error state: every other mark clears it.
 */
#include "repositories/iloadable.h"

ILoadable::~ILoadable() = default;

void ILoadable::markError(const QString& text) {
    state_ = Error;
    errorText_ = text;
}

void ILoadable::setState(State state) {
    state_ = state;
    errorText_.clear();
}
