#include "qycore/qyregion.h"
#include "qycore/qyasan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t kMB = 1024 * 1024;
constexpr std::size_t kPiece = 256 * 1024;

// Regions are never given back: like the pool's, their frontiers are never
// destroyed.
QyRegionFrontier& newFrontier(std::size_t regionBytes) {
    static std::vector<QyRegionFrontier*>* kept = new std::vector<QyRegionFrontier*>;
    kept->push_back(new QyRegionFrontier(regionBytes));
    return *kept->back();
}

bool allZero(const char* p, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i)
        if (p[i] != 0) return false;
    return true;
}

// Takes bytes in pieces; each piece must be fresh zeros and is then filled
// with a mark of its own.
std::vector<char*> takeAndMark(QyRegionFrontier& f, std::size_t bytes, bool& zero) {
    std::vector<char*> pieces;
    zero = true;
    for (std::size_t done = 0; done < bytes; done += kPiece) {
        char* p = f.take(kPiece);
        zero = zero && allZero(p, kPiece);
        std::memset(p, static_cast<int>(1 + pieces.size() % 250), kPiece);
        pieces.push_back(p);
    }
    return pieces;
}

bool marksKept(const std::vector<char*>& pieces) {
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const char mark = static_cast<char>(1 + i % 250);
        for (std::size_t at = 0; at < kPiece; at += 4096 - 1)
            if (pieces[i][at] != mark) return false;
    }
    return true;
}

}  // namespace

// What is handed out is zero-filled, distinct across regions, and what has
// been written there stays.
TEST(QyRegionTest, MemoryIsZeroFilledAndKept) {
    QyRegionFrontier& f = newFrontier(8 * kMB);
    bool zero = false;
    const auto pieces = takeAndMark(f, 60 * kMB, zero);
    EXPECT_TRUE(zero);
    EXPECT_EQ(f.taken(), 60 * kMB);
    EXPECT_TRUE(marksKept(pieces));
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        if (pieces[i] != pieces[i - 1] + kPiece) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(pieces[i]) % (2 * kMB), 0u) << i;
        }
    }
}

// Pieces of different sizes: one that does not fit in what is left of a
// region comes from the next region, never from beyond the end.
TEST(QyRegionTest, PieceThatDoesNotFitStartsTheNextRegion) {
    QyRegionFrontier& f = newFrontier(8 * kMB);
    char* region = f.take(64 * 1024);
    std::memset(region, 0x11, 64 * 1024);
    std::vector<char*> pieces;
    for (int i = 0; i < 20; ++i) {
        char* p = f.take(kMB);
        const bool inside = p >= region && p + kMB <= region + 8 * kMB;
        const bool outside = p + kMB <= region || p >= region + 8 * kMB;
        // Checked before the piece is written: a piece beyond the end would
        // overwrite whatever lies there.
        ASSERT_TRUE(inside || outside) << i;
        ASSERT_TRUE(allZero(p, kMB)) << i;
        std::memset(p, 1 + i, kMB);
        pieces.push_back(p);
    }
    EXPECT_NE(pieces[7], pieces[6] + kMB);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(pieces[i][kMB - 1], 1 + i) << i;
    EXPECT_EQ(region[64 * 1024 - 1], 0x11);
}

// Under the address sanitizer the memory of a region not yet handed out is
// poisoned: a piece read past its end is caught, in the region that holds
// it and at the end of a region.
TEST(QyRegionDeathTest, ReadPastAPieceIsCaught) {
#ifndef QY_ASAN
    GTEST_SKIP() << "needs the address sanitizer";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    static volatile char sink;
    (void)sink;
    QyRegionFrontier& f = newFrontier(4 * kMB);
    char* first = f.take(64 * 1024 + 8);
    sink = first[64 * 1024 + 7];
    EXPECT_DEATH(sink = first[64 * 1024 + 8], "use-after-poison");
    char* next = f.take(64 * 1024);
    EXPECT_EQ(next, first + 64 * 1024 + 8);
    EXPECT_DEATH(sink = next[64 * 1024], "use-after-poison");
    // Dropped when the next piece does not fit: the rest of the region.
    char* last = f.take(4 * kMB - 2 * 64 * 1024 - 8 - 16);
    char* fresh = f.take(32);
    EXPECT_NE(fresh, last + 4 * kMB - 2 * 64 * 1024 - 8 - 16);
    EXPECT_DEATH(sink = last[4 * kMB - 2 * 64 * 1024 - 8 - 16], "use-after-poison");
    sink = fresh[31];
#endif
}

// The advice for huge pages over a heap block, whatever its start and size
// (not aligned, too small, none, past the end of the address space), keeps
// what the block holds and leaves it writable.
TEST(QyRegionTest, HugePageAdviceKeepsTheBlockWhateverItsBounds) {
    const std::size_t bytes = 9 * kMB + 3;
    std::vector<char> block(bytes);
    for (std::size_t i = 0; i < bytes; ++i)
        block[i] = static_cast<char>(i % 251);
    const struct {
        std::size_t from;
        std::size_t size;
    } cases[] = {
        {0, bytes}, {1, bytes - 1}, {4097, 4 * kMB - 1},     {3, 4 * kMB + 5},
        {0, 0},     {7, SIZE_MAX},  {5, SIZE_MAX - 4 * kMB},
    };
    for (const auto& c : cases)
        qyAdviseHugePages(block.data() + c.from, c.size);
    qyAdviseHugePages(nullptr, bytes);
    std::size_t changed = 0;
    for (std::size_t i = 0; i < bytes; ++i)
        changed += block[i] != static_cast<char>(i % 251);
    EXPECT_EQ(changed, 0u);
    std::memset(block.data(), 7, bytes);
    EXPECT_EQ(block[bytes - 1], 7);
}
