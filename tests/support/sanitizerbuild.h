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
