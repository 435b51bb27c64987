#pragma once

// Which sanitizer this build runs under, for tests whose measure of memory depends on the
// allocator: clang says it by __has_feature, gcc by its own macros.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NUVARO_ADDRESS_SANITIZER 1
#endif
#if __has_feature(thread_sanitizer)
#define NUVARO_THREAD_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define NUVARO_ADDRESS_SANITIZER 1
#endif
#if defined(__SANITIZE_THREAD__)
#define NUVARO_THREAD_SANITIZER 1
#endif

// The resident memory that holding kib KiB of a program's own costs when it is built like this
// one: the thread sanitizer's shadow is four times the memory it describes; the address
// sanitizer's is an eighth, but its red zones and size classes can triple the many small blocks
// of a Qt program, and its quarantine holds up to 16 MiB of freed memory besides.
constexpr long long sanitizerAllowanceKiB(long long kib) {
#if defined(NUVARO_THREAD_SANITIZER)
    return kib * 5;
#elif defined(NUVARO_ADDRESS_SANITIZER)
    return kib * 3 + 16 * 1024;
#else
    return kib;
#endif
}
