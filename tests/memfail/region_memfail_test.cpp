// Region frontiers when the heap runs out.
#include <gtest/gtest.h>

#include <cstring>
#include <new>

#include "failingnew.h"
#include "qycore/qyregion.h"

namespace {

constexpr std::size_t kMB = 1024 * 1024;

// The memory of a frontier comes from mapped regions, not the heap, so an
// empty heap must not end the process (take may only fail with
// std::bad_alloc, when no address space is left).
TEST(QyRegionMemoryTest, TakingNeedsNoHeap) {
    // Never destroyed, as every frontier.
    static auto* frontier = new QyRegionFrontier(8 * kMB);
    memfail::failEvery = true;
    char* first = nullptr;
    char* second = nullptr;
    EXPECT_NO_THROW(first = frontier->take(kMB));
    EXPECT_NO_THROW(second = frontier->take(kMB));
    memfail::failEvery = false;
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(second, first + kMB);
    std::memset(first, 0x33, 2 * kMB);
    EXPECT_EQ(second[kMB - 1], 0x33);
}

}  // namespace
