// This program replaces the global operator new, so that a test can make
// allocations fail: one of a given size, or every one while failEvery is set.
#pragma once

#include <cstddef>

namespace memfail {

// Allocations of failSize are counted down; the one that reaches zero
// fails, sets failed and clears failSize.
extern std::size_t failSize;
extern int failAfter;
extern bool failed;
extern bool failEvery;

}  // namespace memfail
