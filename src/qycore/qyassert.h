// Checks of the invariants the code relies on: KEL_ASSERT(condition) tells a
// condition that does not hold with its expression, file and line on the
// standard error and aborts. The checks run in the test and fuzz builds and
// are compiled out where NDEBUG is set (Release), unless KEL_ASSERTIONS is
// set to 1; the condition is then not evaluated, so it must change nothing.
#pragma once

#ifndef KEL_ASSERTIONS
#ifdef NDEBUG
#define KEL_ASSERTIONS 0
#else
#define KEL_ASSERTIONS 1
#endif
#endif

// Reports the broken invariant and aborts the process.
[[noreturn]] void qyAssertFailed(const char* expression, const char* file, int line) noexcept;

#if KEL_ASSERTIONS
#define KEL_ASSERT(condition) \
    ((condition) ? static_cast<void>(0) : qyAssertFailed(#condition, __FILE__, __LINE__))
#else
// Not evaluated, but still compiled: what only a check reads is not unused.
#define KEL_ASSERT(condition) static_cast<void>(sizeof((condition) ? 1 : 0))
#endif
