#pragma once

// Tells ThreadSanitizer about hand-overs it cannot see: Qt is built without it, so the order
// that Qt's event queue, mutexes and semaphores give between threads is invisible to it. A
// release on one thread and an acquire of the same address on another order everything before
// the first before everything after the second. Nothing in other builds.

#if defined(__SANITIZE_THREAD__)
#define NUVARO_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define NUVARO_TSAN 1
#endif
#endif

#ifdef NUVARO_TSAN
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace nuvaro {
namespace tsan {

inline void release(void* address) {
#ifdef NUVARO_TSAN
    __tsan_release(address);
#else
    (void)address;
#endif
}

inline void acquire(void* address) {
#ifdef NUVARO_TSAN
    __tsan_acquire(address);
#else
    (void)address;
#endif
}

// Makes the hand-overs through Qt's locks, thread joins and event queues visible (tsanqthooks.cpp);
// installed once at start-up by the posting helpers.
#ifdef NUVARO_TSAN
void installQtHooks();
#endif

}  // namespace tsan
}  // namespace nuvaro
