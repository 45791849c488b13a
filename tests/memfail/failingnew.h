// This program replaces the global operator new, so that a test can make
// allocations fail: one of a given size, or every one while failEvery is set.
// A block of the pool (QyPool::allocateBlock) of the given size fails the
// same way; failEvery leaves the pool's blocks alone, as they are not heap.
#pragma once

#include <atomic>
#include <cstddef>

namespace memfail {

// Allocations and pool blocks of failSize are counted down; the one that
// reaches zero fails, sets failed and clears failSize. Any thread may be
// the one.
extern std::atomic<std::size_t> failSize;
extern std::atomic<int> failAfter;
extern std::atomic<bool> failed;
extern std::atomic<bool> failEvery;

}  // namespace memfail
