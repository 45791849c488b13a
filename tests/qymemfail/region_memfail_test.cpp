// Region frontiers when the heap runs out. This program replaces the global
// operator new so that a test can make every allocation fail.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "qycore/qyregion.h"

namespace {

bool failing = false;

void* allocate(std::size_t size) {
    if (failing) throw std::bad_alloc();
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

constexpr std::size_t kMB = 1024 * 1024;

// The first take of the process sets up the helper's state. Its memory comes
// from mapped regions, not the heap, so an empty heap must not end the
// process (take may only fail with std::bad_alloc, when no address space is
// left).
TEST(QyRegionMemoryTest, TakingNeedsNoHeap) {
    // Never destroyed, as every frontier.
    static auto* frontier = new QyRegionFrontier(8 * kMB);
    failing = true;
    char* first = nullptr;
    char* second = nullptr;
    EXPECT_NO_THROW(first = frontier->take(kMB));
    EXPECT_NO_THROW(second = frontier->take(kMB));
    failing = false;
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(second, first + kMB);
    std::memset(first, 0x33, 2 * kMB);
    EXPECT_EQ(second[kMB - 1], 0x33);
}

}  // namespace
