// Marks memory that pools hand out or keep for the address sanitizer, so
// that a use of a piece not handed out, freed or written past its end is
// caught as with the heap. Nothing in builds without the sanitizer.
#pragma once

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define QY_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QY_ASAN 1
#endif
#endif

#ifdef QY_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#endif

inline void qyPoison(const void* begin, std::size_t bytes) noexcept {
#ifdef QY_ASAN
    ASAN_POISON_MEMORY_REGION(begin, bytes);
#else
    (void)begin;
    (void)bytes;
#endif
}

inline void qyUnpoison(const void* begin, std::size_t bytes) noexcept {
#ifdef QY_ASAN
    ASAN_UNPOISON_MEMORY_REGION(begin, bytes);
#else
    (void)begin;
    (void)bytes;
#endif
}

// Pooled nodes hold blocks of the heap: the leak checker looks for pointers
// to them in this memory too.
inline void qyHoldsPointers(const void* begin, std::size_t bytes) noexcept {
#ifdef QY_ASAN
    __lsan_register_root_region(begin, bytes);
#else
    (void)begin;
    (void)bytes;
#endif
}
