// Reference tables when memory runs out.
#include <gtest/gtest.h>

#include <new>

#include "failingnew.h"
#include "kel/model/reftable.h"

namespace {

constexpr std::int32_t kKind = 1;

TEST(KelReferenceTableMemoryTest, FailedGrowthKeepsEveryEntryFound) {
    // The index pages of a table are pieces of this size.
    constexpr std::size_t kPiece = 32 * 1024;
    KelReferenceTable table;
    // An id far beyond the others goes to the map.
    table[KelLIdent(70000, kKind)];
    for (std::uint32_t id = 1; id <= 1000; ++id)
        table[KelLIdent(id, kKind)];
    table[KelLIdent(65535, kKind)];
    ASSERT_TRUE(table.contains(KelLIdent(70000, kKind)));
    // This id makes the array grow by two pages, the first over 70000;
    // the second cannot be had.
    memfail::failSize = kPiece;
    memfail::failAfter = 1;
    memfail::failed = false;
    EXPECT_THROW(table[KelLIdent(80000, kKind)], std::bad_alloc);
    memfail::failSize = 0;
    ASSERT_TRUE(memfail::failed);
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
