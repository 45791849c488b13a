// Test hook of the pool: its blocks come from mapped regions, not from
// operator new, so a test that makes allocations fail reaches them here.
#pragma once

#include <atomic>
#include <cstddef>

namespace qydetail {

// Null in the program. When set, QyPool::allocateBlock asks it about each
// block it would hand out (size as requested) and, when it returns true,
// throws std::bad_alloc as if no memory were left.
extern std::atomic<bool (*)(std::size_t size)> blockFailureHook;

}  // namespace qydetail
