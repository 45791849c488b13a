#include "qycore/qyregion.h"
#include "qycore/qypool.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kMB = 1024 * 1024;
constexpr std::size_t kPiece = 256 * 1024;

// Frontiers must outlive the helper's requests: like the pool's, they are
// never destroyed.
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

bool resident(const char* p, std::size_t bytes) {
    std::vector<unsigned char> pages(bytes / 4096);
    if (::mincore(const_cast<char*>(p), bytes, pages.data()) != 0) return false;
    for (unsigned char page : pages)
        if (!(page & 1)) return false;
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

// The helper touches memory ahead of the frontier while it is being used:
// what is handed out is zero-filled, distinct across regions, and what has
// been written there stays (the helper never writes into handed memory).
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

// Memory the helper has made resident ahead of the frontier is zeros and
// usable once handed out.
TEST(QyRegionTest, MemoryMadeResidentAheadIsZeroAndUsable) {
    QyRegionFrontier& f = newFrontier(64 * kMB);
    bool zero = false;
    const auto pieces = takeAndMark(f, 16 * kMB, zero);
    ASSERT_TRUE(zero);
    // The huge page after the next one is asked for; wait for it.
    char* ahead = pieces.back() + kPiece + 2 * kMB;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!resident(ahead, 2 * kMB) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(resident(ahead, 2 * kMB)) << "the helper did not touch the memory ahead";
    for (std::size_t done = 0; done < 4 * kMB; done += kPiece) {
        char* p = f.take(kPiece);
        ASSERT_EQ(p, ahead - 2 * kMB + done);
        EXPECT_TRUE(allZero(p, kPiece)) << done;
        std::memset(p, 0x5a, kPiece);
        EXPECT_EQ(p[kPiece - 1], 0x5a);
    }
}

// A child forked while the parent's helper is busy has no helper of its
// own at first: it must still take memory (from the parent's frontiers and
// the pool) without waiting for one, and start its own.
TEST(QyRegionTest, ForkedChildTakesMemoryWhileParentsHelperIsBusy) {
    QyRegionFrontier& f = newFrontier(16 * kMB);
    for (int round = 0; round < 3; ++round) {
        bool zero = false;
        // Enough to keep the helper busy ahead of the frontier at the fork.
        const auto held = takeAndMark(f, 16 * kMB, zero);
        ASSERT_TRUE(zero);
        std::fflush(nullptr);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            bool ok = marksKept(held);
            bool fresh = false;
            const auto more = takeAndMark(f, 8 * kMB, fresh);
            ok = ok && fresh && marksKept(more);
            QyRegionFrontier& g = newFrontier(8 * kMB);
            const auto other = takeAndMark(g, 6 * kMB, fresh);
            ok = ok && fresh && marksKept(other);
            std::vector<void*> nodes;
            for (int i = 0; i < 20000; ++i) {
                void* p = QyPool::allocate(48);
                std::memset(p, i & 0xff, 48);
                nodes.push_back(p);
            }
            for (int i = 0; i < 20000; ++i)
                ok = ok && static_cast<unsigned char*>(nodes[i])[47] == (i & 0xff);
            std::_Exit(ok ? 0 : 1);
        }
        // A child that hangs is killed, so that the test fails rather than waits.
        int status = 0;
        pid_t done = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while ((done = ::waitpid(child, &status, WNOHANG)) == 0 &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (done == 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            FAIL() << "the child hung in round " << round;
        }
        ASSERT_EQ(done, child);
        ASSERT_TRUE(WIFEXITED(status)) << round;
        EXPECT_EQ(WEXITSTATUS(status), 0) << round;
        EXPECT_TRUE(marksKept(held)) << round;
    }
}
