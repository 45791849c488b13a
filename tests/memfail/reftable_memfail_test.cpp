// Reference tables when memory runs out. This program replaces the global
// operator new so that a test can make one allocation of a given size fail.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "kel/model/reftable.h"
#include "qycore/qypool.h"

namespace {

// Allocations of failSize are counted down; the one that reaches zero fails.
std::size_t failSize = 0;
int failAfter = 0;
bool failed = false;

void* allocate(std::size_t size) {
    if (failSize != 0 && size == failSize && --failAfter < 0) {
        failSize = 0;
        failed = true;
        throw std::bad_alloc();
    }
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

constexpr std::int32_t kKind = 1;

TEST(KelReferenceTableMemoryTest, FailedGrowthKeepsEveryEntryFound) {
    // The index pages of a table are pieces of this size.
    constexpr std::size_t kPiece = 32 * 1024;
    if (QyPool::isPooled()) GTEST_SKIP() << "pieces come from mapped regions in this build";
    KelReferenceTable table;
    // An id far beyond the others goes to the map.
    table[KelLIdent(70000, kKind)];
    for (std::uint32_t id = 1; id <= 1000; ++id)
        table[KelLIdent(id, kKind)];
    table[KelLIdent(65535, kKind)];
    ASSERT_TRUE(table.contains(KelLIdent(70000, kKind)));
    // This id makes the array grow by two pages, the first over 70000;
    // the second cannot be had.
    failSize = kPiece;
    failAfter = 1;
    failed = false;
    EXPECT_THROW(table[KelLIdent(80000, kKind)], std::bad_alloc);
    failSize = 0;
    ASSERT_TRUE(failed);
    EXPECT_TRUE(table.contains(KelLIdent(70000, kKind)));
    EXPECT_NE(table.findList(KelLIdent(70000, kKind)), nullptr);
    EXPECT_FALSE(table.contains(KelLIdent(80000, kKind)));
    EXPECT_EQ(table.size(), 1002u);
    std::size_t walked = 0;
    for (auto it = table.begin(); it != table.end(); ++it)
        ++walked;
    EXPECT_EQ(walked, 1002u);
    // With memory back, the same id is stored and both are found.
    table[KelLIdent(80000, kKind)];
    EXPECT_TRUE(table.contains(KelLIdent(70000, kKind)));
    EXPECT_TRUE(table.contains(KelLIdent(80000, kKind)));
    EXPECT_EQ(table.size(), 1003u);
}

}  // namespace
