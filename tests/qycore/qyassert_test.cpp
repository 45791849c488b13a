#include "qycore/qyassert.h"
#include "qycore/qypool.h"
#include "qycore/qyregion.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>

// In the Release TU beside this one.
int evaluationsWhereNDebugIsSet();

namespace {

constexpr std::size_t kMB = 1024 * 1024;

}  // namespace

// A broken invariant is told with its expression, file and line, and the
// process ends; the pool's and the regions' own checks are among those
// compiled into the test build.
TEST(QyAssertDeathTest, ABrokenInvariantIsToldAndAborts) {
    ASSERT_TRUE(KEL_ASSERTIONS) << "the test build checks the invariants";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto* slot = static_cast<char*>(QyPool::allocate(48));
    auto* block = static_cast<char*>(QyPool::allocateBlock(4000));
    const struct {
        const char* what;
        std::function<void()> run;
        const char* told;
    } cases[] = {
        {"a condition that does not hold", [] { KEL_ASSERT(1 + 1 == 3); },
         "qyassert_test.cpp:[0-9]+: invariant broken: 1 \\+ 1 == 3"},
        {"a slot the pool did not hand out", [slot] { QyPool::deallocate(slot + 8, 40); },
         "qypool.cpp:[0-9]+: invariant broken: .* % kStep == 0"},
        {"a block the pool did not hand out",
         [block] { QyPool::deallocateBlock(block + 16, 3984); },
         "qypool.cpp:[0-9]+: invariant broken: .* % kBlockStep == 0"},
        {"a piece larger than the regions",
         [] {
             QyRegionFrontier frontier(2 * kMB);
             frontier.take(4 * kMB);
         },
         "qyregion.cpp:[0-9]+: invariant broken: bytes <= regionBytes"},
        {"a region of part of a huge page", [] { qyReserveRegion(2 * kMB + 4096); },
         "qyregion.cpp:[0-9]+: invariant broken: .*bytes % kHugePage == 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_DEATH(c.run(), c.told);
    }
    QyPool::deallocateBlock(block, 4000);
    QyPool::deallocate(slot, 48);
}

// Where NDEBUG is set (Release) the checks are gone and their conditions
// are not evaluated.
TEST(QyAssertTest, NothingIsCheckedWhereNDebugIsSet) {
    EXPECT_EQ(evaluationsWhereNDebugIsSet(), 0);
}
