#include "lazycallholder.h"

void LazyCallHolder::lazyCall(unsigned key, const std::function<void()>& fn) {
    std::call_once(onceFlags[key], fn);
}
